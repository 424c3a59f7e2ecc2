// linkcheck LAYERS GRAPH: checks the link graph the build wrote against the layer table; prints
// every fault and exits 1 when there is one.
#include "tools/linkcheck/layer_rules.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool readFile(const char* path, std::string& out) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linkcheck LAYERS GRAPH\n");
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
    const size_t tableErrors = errors.size();
    const linkcheck::LinkGraph graph = linkcheck::parseLinkGraph(graphText, errors);
    for (size_t i = tableErrors; i < errors.size(); ++i)
        std::fprintf(stderr, "%s: %s\n", argv[2], errors[i].c_str());
    if (!errors.empty())
        return 2;
    const std::vector<std::string> faults = linkcheck::checkLinks(table, graph);
    for (const std::string& fault : faults)
        std::printf("linkcheck: %s\n", fault.c_str());
    if (faults.empty())
        std::printf("linkcheck: %zu libraries, every link points down\n", graph.size());
    return faults.empty() ? 0 : 1;
}
