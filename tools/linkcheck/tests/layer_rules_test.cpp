#include "tools/linkcheck/layer_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linkcheck;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Three layers bottom first, and two libraries beside each other in columns of their own.
const char* const kTable = R"(
layer base  -     lib/base
layer mid   -     lib/mid lib/also
layer left  left  top/left
layer right right top/right
layer tools -     tools
)";

std::vector<std::string> faultsOf(const std::string& graphText, const std::string& extraTable = "") {
    std::vector<std::string> errors;
    const LayerTable table = parseLayerTable(std::string(kTable) + extraTable, errors);
    const LinkGraph graph = parseLinkGraph(graphText, errors);
    EXPECT_THAT(errors, IsEmpty());
    return checkLinks(table, graph);
}

TEST(LayerRules, ACleanGraphPasses) {
    EXPECT_THAT(faultsOf("base lib/base\n"
                         "mid lib/mid base ZLIB::ZLIB\n"
                         "also lib/also mid base\n"
                         "left top/left mid\n"
                         "right top/right also base\n"
                         "tool tools left right base\n"),
                IsEmpty());
}

TEST(LayerRules, ALinkToAHigherLayerFailsNamingTheEdge) {
    EXPECT_THAT(faultsOf("base lib/base mid\n"
                         "mid lib/mid\n"),
                ElementsAre("base -> mid: links up, from layer base to layer mid"));
}

TEST(LayerRules, ALinkIntoAnotherColumnFails) {
    EXPECT_THAT(faultsOf("left top/left\n"
                         "right top/right left\n"),
                ElementsAre(HasSubstr("right -> left: links across")));
}

TEST(LayerRules, ACycleInOneLayerFailsNamingItsEdges) {
    const std::vector<std::string> faults = faultsOf("mid lib/mid also\n"
                                                     "also lib/also base mid\n"
                                                     "base lib/base\n");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "cycle: also -> mid -> also");
}

TEST(LayerRules, ALibraryInAFolderOfNoLayerFails) {
    EXPECT_THAT(faultsOf("stray elsewhere/stray\n"), ElementsAre(HasSubstr("stray (elsewhere/stray)")));
}

TEST(LayerRules, AnAllowedEdgeTakesPartInNeitherCheck) {
    const std::string graph = "base lib/base mid\n"
                              "mid lib/mid base\n";
    EXPECT_EQ(faultsOf(graph).size(), 2u); // the upward link and the cycle it closes
    EXPECT_THAT(faultsOf(graph, "allow base mid\n"), IsEmpty());
}

TEST(LayerRules, AFolderTakesTheLayerOfItsLongestTableFolder) {
    std::vector<std::string> errors;
    const LayerTable table = parseLayerTable("layer a - lib\nlayer b - lib/up\n", errors);
    ASSERT_THAT(errors, IsEmpty());
    const struct {
        const char* folder;
        int layer;
    } cases[] = {{"lib", 0},         {"lib/down", 0},  {"lib/up", 1},
                 {"lib/up/more", 1}, {"lib/upper", 0}, {"libx", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(layerOf(table, c.folder), c.layer) << c.folder;
}

TEST(LayerRules, TableFaultsAreReportedWithTheirLine) {
    std::vector<std::string> errors;
    parseLayerTable("layer a - lib\nlayer b - lib\nallow x\n", errors);
    EXPECT_THAT(errors, ElementsAre("line 2: folder lib has a layer already", HasSubstr("line 3: expected")));
}

} // namespace
