// linkcheck LAYERS GRAPH [ROOT]: checks the link graph the build wrote against the layer table
// and, given the source tree's root, the includes of every library's files against the graph;
// prints every fault and exits 1 when there is one.
#include "tools/linkcheck/layer_rules.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Returns false, with `out` untouched, only when the file cannot be opened. An empty file counts
// as read and gives an empty text.
bool readFile(const char* path, std::string& out) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Every header and source under the libraries' folders, paths from `root`.
std::vector<linkcheck::SourceFile> librarySources(const std::filesystem::path& root,
                                                  const linkcheck::LinkGraph& graph) {
    namespace fs = std::filesystem;
    static const std::set<std::string> kSuffixes = {".h", ".hpp", ".inl", ".cpp", ".cc"};
    // Library folders may nest, so one file can be found by several walks. The set keeps it once,
    // which avoids repeated faults, and gives a sorted order.
    std::set<std::string> paths;
    for (const auto& entry : graph) {
        const fs::path folder = root / entry.second.folder;
        std::error_code error;
        // A library whose folder is not in the tree is skipped; the error_code overload keeps a
        // failed lookup from throwing.
        if (!fs::is_directory(folder, error))
            continue;
        // Paths are stored relative to `root` with forward slashes, the form that libraryOf
        // compares with the folders of the graph.
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(folder, error))
            if (file.is_regular_file() && kSuffixes.count(file.path().extension().string()))
                paths.insert(file.path().lexically_relative(root).generic_string());
    }
    std::vector<linkcheck::SourceFile> files;
    for (const std::string& path : paths) {
        linkcheck::SourceFile file{path, {}};
        if (readFile((root / path).c_str(), file.text))
            files.push_back(std::move(file));
    }
    return files;
}

} // namespace

// Exits 2 for wrong usage, an unreadable input or a malformed line, 1 when a rule is broken and 0
// otherwise. Input errors go to stderr, faults to stdout.
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: linkcheck LAYERS GRAPH [ROOT]\n");
        return 2;
    }
    std::string tableText, graphText;
    if (!readFile(argv[1], tableText) || !readFile(argv[2], graphText)) {
        std::fprintf(stderr, "linkcheck: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    std::vector<std::string> errors;
    const linkcheck::LayerTable table = linkcheck::parseLayerTable(tableText, errors);
    for (const std::string& error : errors)
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    // Both parsers append to one list, so this count marks where the graph's errors begin: after
    // two table errors they start at index 2 and are printed under the graph's file name.
    const size_t tableErrors = errors.size();
    const linkcheck::LinkGraph graph = linkcheck::parseLinkGraph(graphText, errors);
    for (size_t i = tableErrors; i < errors.size(); ++i)
        std::fprintf(stderr, "%s: %s\n", argv[2], errors[i].c_str());
    // Stops only after both inputs are parsed, so one run shows the errors of both, and no check
    // runs on a partly read table or graph.
    if (!errors.empty())
        return 2;
    std::vector<std::string> faults = linkcheck::checkLinks(table, graph);
    if (argc == 4) {
        const std::vector<std::string> includes =
            linkcheck::checkIncludes(table, graph, librarySources(argv[3], graph));
        faults.insert(faults.end(), includes.begin(), includes.end());
    }
    for (const std::string& fault : faults)
        std::printf("linkcheck: %s\n", fault.c_str());
    if (faults.empty())
        std::printf("linkcheck: %zu libraries, every link points down%s\n", graph.size(),
                    argc == 4 ? ", and so does every include" : "");
    return faults.empty() ? 0 : 1;
}
