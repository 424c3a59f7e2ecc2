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

} // namespace linkcheck
