#include "tools/linkcheck/layer_rules.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace linkcheck {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

template <typename Each> void eachLine(const std::string& text, Each each) {
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);)
        each(++number, words(line));
}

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
            const int index = static_cast<int>(table.layers.size());
            table.layers.push_back({w[1], w[2], index});
            for (size_t i = 3; i < w.size(); ++i)
                if (!table.folderLayer.emplace(w[i], index).second)
                    errors.push_back(at + "folder " + w[i] + " has a layer already");
        } else if (w[0] == "allow" && w.size() == 3) {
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
        if (holds(tableFolder, folder) && tableFolder.size() >= length) {
            found = index;
            length = tableFolder.size();
        }
    }
    return found;
}

std::vector<std::string> checkLinks(const LayerTable& table, const LinkGraph& graph) {
    std::vector<std::string> faults;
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
            if (to == name || !graph.count(to) || table.allowed.count({name, to}))
                continue;
            edges[name].push_back(to);
            const int from = layer[name], into = layer[to];
            if (from < 0 || into < 0)
                continue;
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
        for (const std::string& to : edges[name]) {
            if (state[to] == 1) {
                std::string cycle;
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
    for (const auto& entry : graph)
        if (state[entry.first] == 0)
            visit(entry.first);
    return faults;
}

} // namespace linkcheck
