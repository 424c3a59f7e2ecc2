#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace linkcheck {

// One layer of the table: a rank (its line in the table, bottom first), a column ("-" for none)
// and the folders it holds.
struct Layer {
    std::string name;
    std::string column;
    int rank = 0;
};

// The layer table: every folder's layer, and the edges allowed against the rules for now.
struct LayerTable {
    std::vector<Layer> layers;
    std::map<std::string, int> folderLayer; // folder -> index into layers
    std::set<std::pair<std::string, std::string>> allowed;
};

// A project library: the folder its CMakeLists.txt sits in and the project libraries it links.
struct Library {
    std::string folder;
    std::vector<std::string> links;
};
using LinkGraph = std::map<std::string, Library>;

// Reads the table: "layer NAME COLUMN FOLDER..." lines bottom first, "allow FROM TO" lines; `#`
// starts a comment. Each fault found goes to `errors` with its line number.
LayerTable parseLayerTable(const std::string& text, std::vector<std::string>& errors);

// Reads the graph the build writes: "LIBRARY FOLDER LINKED..." a line.
LinkGraph parseLinkGraph(const std::string& text, std::vector<std::string>& errors);

// The layer of `folder`: the longest table folder that is it or holds it; -1 for none.
int layerOf(const LayerTable& table, const std::string& folder);

// Every rule the graph breaks, one line each, naming the edge: a library in a folder of no layer, a
// link to a higher layer, a link from one column into another, a cycle. Allowed edges take part in neither
// check.
std::vector<std::string> checkLinks(const LayerTable& table, const LinkGraph& graph);

// A source file: its path from the repository (as includes name it) and its text.
struct SourceFile {
    std::string path;
    std::string text;
};

// The library a file or folder belongs to: the one whose folder is the longest that holds it;
// empty for none, and for a file under a tests, testing or bench folder, whose programs may
// link above the library they sit in.
std::string libraryOf(const LinkGraph& graph, const std::string& path);

// Every #include "..." in `files` of a header that belongs to a library above the including one
// (one that links it, directly or through others), a line each naming the file, the line and the
// two libraries. Allowed edges count in neither direction.
std::vector<std::string> checkIncludes(const LayerTable& table, const LinkGraph& graph,
                                       const std::vector<SourceFile>& files);

} // namespace linkcheck
