/*
 * Reads a layer table and a link graph from text, then reports the links and includes that go
 * against them. Both parsers split their input through eachLine, add malformed lines to the
 * caller's error list and carry on with the next line. Folder matching rests on holds(), which
 * layerOf uses to place a library in a layer and libraryOf uses to place a file in a library.
 * checkLinks judges each edge by layer and then searches the same edges for cycles, while
 * checkIncludes works out which libraries reach which as it needs them. The checks return their
 * findings as text, and no state outlives a call.
 */
#include "tools/linkcheck/layer_rules.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace linkcheck {

namespace {

// Drops everything from the first `#`, even inside a word, and splits the rest at white space.
// Without a `#`, find gives npos and substr keeps the whole line. A blank line or a pure comment
// gives an empty list, which both parsers skip.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Blank and comment lines are counted and passed on as well, so the number in an error is the
// line's place in the text.
template <typename Each> void eachLine(const std::string& text, Each each) {
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);)
        each(++number, words(line));
}

// The slash check makes a match end at a whole folder name: "lib/up" holds "lib/up" and
// "lib/up/more", but not "lib/upper".
bool holds(const std::string& folder, const std::string& inner) {
    return inner == folder || (inner.size() > folder.size() && inner.compare(0, folder.size(), folder) == 0 &&
                               inner[folder.size()] == '/');
}

} // namespace

LayerTable parseLayerTable(const std::string& text, std::vector<std::string>& errors) {
    LayerTable table;
    eachLine(text, [&](int number, const std::vector<std::string>& w) {
        const std::string at = "line " + std::to_string(number) + ": ";
        if (w.empty())
            return;
        if (w[0] == "layer" && w.size() >= 4) {
            // Taken before the push, so the index is both the layer's place in `layers` and its
            // rank: the first layer line gets 0, the next 1. checkLinks relies on this order to
            // tell up from down.
            const int index = static_cast<int>(table.layers.size());
            table.layers.push_back({w[1], w[2], index});
            // emplace does not overwrite, so a folder listed twice stays in its first layer and
            // the second listing becomes an error.
            for (size_t i = 3; i < w.size(); ++i)
                if (!table.folderLayer.emplace(w[i], index).second)
                    errors.push_back(at + "folder " + w[i] + " has a layer already");
        } else if (w[0] == "allow" && w.size() == 3) {
            // The names are not compared with any library; an edge that matches none has no
            // effect.
            table.allowed.emplace(w[1], w[2]);
        } else {
            errors.push_back(at + "expected \"layer NAME COLUMN FOLDER...\" or \"allow FROM TO\"");
        }
    });
    return table;
}

LinkGraph parseLinkGraph(const std::string& text, std::vector<std::string>& errors) {
    LinkGraph graph;
    eachLine(text, [&](int number, const std::vector<std::string>& w) {
        if (w.empty())
            return;
        if (w.size() < 2) {
            errors.push_back("line " + std::to_string(number) + ": expected \"LIBRARY FOLDER LINKED...\"");
            return;
        }
        // A library named on a second line takes that line's folder and links in place of the
        // earlier ones. Linked names are kept even when no line defines them, and the checks pass
        // over those.
        Library& library = graph[w[0]];
        library.folder = w[1];
        library.links.assign(w.begin() + 2, w.end());
    });
    return graph;
}

int layerOf(const LayerTable& table, const std::string& folder) {
    int found = -1;
    size_t length = 0;
    for (const auto& [tableFolder, index] : table.folderLayer) {
        // "lib" and "lib/up" both hold "lib/up/more"; comparing lengths lets the 6-character
        // folder win over the 3-character one.
        if (holds(tableFolder, folder) && tableFolder.size() >= length) {
            found = index;
            length = tableFolder.size();
        }
    }
    return found;
}

std::vector<std::string> checkLinks(const LayerTable& table, const LinkGraph& graph) {
    std::vector<std::string> faults;
    // Filled for the whole graph before any edge is judged, because a link may lead to a library
    // that comes later in the map. A library without a layer is reported once here and keeps -1.
    std::map<std::string, int> layer;
    for (const auto& [name, library] : graph) {
        layer[name] = layerOf(table, library.folder);
        if (layer[name] < 0)
            faults.push_back(name + " (" + library.folder + "): the folder has no layer");
    }

    // The edges that count: between two project libraries, not allowed for now.
    std::map<std::string, std::vector<std::string>> edges;
    for (const auto& [name, library] : graph) {
        for (const std::string& to : library.links) {
            // Skips a link to itself, a name that is no project library (such as ZLIB::ZLIB) and
            // an allowed edge.
            if (to == name || !graph.count(to) || table.allowed.count({name, to}))
                continue;
            // Recorded before the layer check below, so a library without a layer still takes part
            // in the cycle search.
            edges[name].push_back(to);
            const int from = layer[name], into = layer[to];
            if (from < 0 || into < 0)
                continue;
            // Equal ranks pass the first test, so libraries of one layer may link each other. The
            // column test then applies only when both sides have one: with left at rank 2 and
            // right at rank 3, right -> left goes down but is still reported as across, while "-"
            // mixes with every column.
            const Layer& a = table.layers[from];
            const Layer& b = table.layers[into];
            const std::string edge = name + " -> " + to + ": ";
            if (b.rank > a.rank)
                faults.push_back(edge + "links up, from layer " + a.name + " to layer " + b.name);
            else if (a.column != "-" && b.column != "-" && b.column != a.column)
                faults.push_back(edge + "links across, from layer " + a.name + " into column " + b.column);
        }
    }

    // Depth-first: an edge back to a library still on the path closes a cycle.
    std::map<std::string, int> state; // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        state[name] = 1;
        path.push_back(name);
        // edges[name] adds an empty entry for a library without edges. The recursion may add more
        // while this loop runs, which is fine because std::map does not move its elements on
        // insertion.
        for (const std::string& to : edges[name]) {
            if (state[to] == 1) {
                std::string cycle;
                // State 1 means `to` is on the path, so find succeeds, and the cycle is the path
                // from there on. With the path also, mid and an edge back to also, the text
                // becomes "also -> mid -> also".
                for (auto it = std::find(path.begin(), path.end(), to); it != path.end(); ++it)
                    cycle += *it + " -> ";
                faults.push_back("cycle: " + cycle + to);
            } else if (state[to] == 0) {
                visit(to);
            }
        }
        path.pop_back();
        state[name] = 2;
    };
    // One start may not reach every library, so each one still unseen begins a search of its own.
    for (const auto& entry : graph)
        if (state[entry.first] == 0)
            visit(entry.first);
    return faults;
}

std::string libraryOf(const LinkGraph& graph, const std::string& path) {
    std::string found;
    size_t length = 0;
    for (const auto& [name, library] : graph) {
        if (holds(library.folder, path) && library.folder.size() >= length) {
            found = name;
            length = library.folder.size();
        }
    }
    if (found.empty())
        return found;
    // Only the part below the library's folder is examined, so a library whose own folder lies
    // under one of these names still owns its files. For "lib/base/tests/b_test.cpp" the rest is
    // "/tests/b_test.cpp", whose second part ends the search.
    std::istringstream rest(path.substr(length));
    for (std::string part; std::getline(rest, part, '/');)
        if (part == "tests" || part == "testing" || part == "bench")
            return "";
    return found;
}

std::vector<std::string> checkIncludes(const LayerTable& table, const LinkGraph& graph,
                                       const std::vector<SourceFile>& files) {
    // Who reaches whom through links that count.
    std::map<std::string, std::set<std::string>> below;
    // Collects the libraries that `name` links, directly or through others, and keeps the set for
    // later calls. With top linking mid and mid linking base, reach(top) is {mid, base}. The
    // returned references stay valid while `below` grows, because std::map leaves its elements in
    // place.
    std::function<const std::set<std::string>&(const std::string&)> reach =
        [&](const std::string& name) -> const std::set<std::string>& {
        // The empty entry goes in before the recursion, so a cycle in the links meets it and
        // returns instead of recursing without end.
        auto [it, fresh] = below.try_emplace(name);
        if (!fresh)
            return it->second;
        std::set<std::string> found;
        const auto library = graph.find(name);
        if (library != graph.end())
            for (const std::string& to : library->second.links) {
                if (to == name || !graph.count(to) || table.allowed.count({name, to}))
                    continue;
                found.insert(to);
                const std::set<std::string>& further = reach(to);
                found.insert(further.begin(), further.end());
            }
        return below[name] = std::move(found);
    };

    std::vector<std::string> faults;
    for (const SourceFile& file : files) {
        const std::string from = libraryOf(graph, file.path);
        if (from.empty())
            continue;
        std::istringstream in(file.text);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            // White space may stand before and after the `#`, but nothing else may come before it,
            // so an include behind `//` is passed over.
            const size_t hash = line.find_first_not_of(" \t");
            if (hash == std::string::npos || line[hash] != '#')
                continue;
            const size_t directive = line.find_first_not_of(" \t", hash + 1);
            if (directive == std::string::npos || line.compare(directive, 7, "include") != 0)
                continue;
            // An include in angle brackets has no quote and is skipped below.
            const size_t open = line.find('"', directive + 7);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                continue;
            const std::string header = line.substr(open + 1, close - open - 1);
            const size_t slash = header.rfind('/');
            // A header named without a folder, such as "m.h", is taken to belong to no library and
            // is not judged.
            const std::string to =
                slash == std::string::npos ? "" : libraryOf(graph, header.substr(0, slash));
            if (to.empty() || to == from || table.allowed.count({from, to}) ||
                table.allowed.count({to, from}))
                continue;
            // The include is a fault only when the header's library reaches the including one. Two
            // libraries with no path between them pass.
            if (reach(to).count(from))
                faults.push_back(file.path + ":" + std::to_string(number) + ": " + from + " includes " +
                                 header + " of " + to + ", a library above it");
        }
    }
    return faults;
}

} // namespace linkcheck
