/*
 * Checks the layer, link and include rules on small tables and graphs written as text. Most tests
 * go through faultsOf or includeFaultsOf, which parse that text together with kTable, expect no
 * parse errors and return only what the check found. Extra table lines, here `allow` edges, are
 * appended to kTable to show how one exception changes the result. Sources are given as a path and
 * a text in memory, so the tests open no files.
 */
#include "tools/linkcheck/layer_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linkcheck;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Three layers bottom first, and two libraries beside each other in columns of their own.
const char* const kTable = R"(
layer base  -     lib/base
layer mid   -     lib/mid lib/also
layer left  left  top/left
layer right right top/right
layer tools -     tools
)";

// kTable ends with a newline, so `extraTable` starts on a line of its own, and the blank line that
// opens the raw string is skipped by the parser. The check on `errors` is an EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> faultsOf(const std::string& graphText, const std::string& extraTable = "") {
    std::vector<std::string> errors;
    const LayerTable table = parseLayerTable(std::string(kTable) + extraTable, errors);
    const LinkGraph graph = parseLinkGraph(graphText, errors);
    EXPECT_THAT(errors, IsEmpty());
    return checkLinks(table, graph);
}

// Covers the links that must pass: one to a name outside the graph (ZLIB::ZLIB), one within a
// layer (also -> mid), and links from a library without a column into both left and right.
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

// left has rank 2 and right rank 3, so this link points down and only the column rule can report
// it.
TEST(LayerRules, ALinkIntoAnotherColumnFails) {
    EXPECT_THAT(faultsOf("left top/left\n"
                         "right top/right left\n"),
                ElementsAre(HasSubstr("right -> left: links across")));
}

// mid and also share a layer, so neither edge is a fault by itself. The search follows the graph's
// sorted names and starts at also, which is why the text begins there although mid is written
// first.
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

// With base -> mid allowed, only mid -> base is left, which points down and closes no cycle.
TEST(LayerRules, AnAllowedEdgeTakesPartInNeitherCheck) {
    const std::string graph = "base lib/base mid\n"
                              "mid lib/mid base\n";
    EXPECT_EQ(faultsOf(graph).size(), 2u); // the upward link and the cycle it closes
    EXPECT_THAT(faultsOf(graph, "allow base mid\n"), IsEmpty());
}

// The cases cover an exact match, a folder below one, and the two near misses: "lib/upper" falls
// back to "lib", and "libx" matches nothing and gives -1.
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

// The second line repeats a folder and the third has two words where `allow` needs three. Both are
// reported, so parsing goes on after a fault.
TEST(LayerRules, TableFaultsAreReportedWithTheirLine) {
    std::vector<std::string> errors;
    parseLayerTable("layer a - lib\nlayer b - lib\nallow x\n", errors);
    EXPECT_THAT(errors, ElementsAre("line 2: folder lib has a layer already", HasSubstr("line 3: expected")));
}

// base <- mid <- top, a library nested in mid's folder that mid links, and one beside them all.
const char* const kIncludeGraph = "base lib/base\n"
                                  "inner lib/mid/inner base\n"
                                  "mid lib/mid inner base\n"
                                  "top top/left mid\n"
                                  "side top/right base\n";

// Runs the include check on a single file against kIncludeGraph. The path decides which library
// the file belongs to; the file need not exist.
std::vector<std::string> includeFaultsOf(const std::string& path, const std::string& text,
                                         const std::string& extraTable = "") {
    std::vector<std::string> errors;
    const LayerTable table = parseLayerTable(std::string(kTable) + extraTable, errors);
    const LinkGraph graph = parseLinkGraph(kIncludeGraph, errors);
    EXPECT_THAT(errors, IsEmpty());
    return checkIncludes(table, graph, {{path, text}});
}

// Each case has one include, so the expected count is 1 or 0. side and top both stand above base
// but do not reach each other, so the include between them passes. The last case names no folder,
// which leaves its header without a library.
TEST(LayerRules, AnIncludeOfAHeaderAboveItsLibraryFails) {
    const struct {
        const char* path;
        const char* line;
        bool fails;
    } cases[] = {
        {"lib/mid/m.cpp", "#include \"lib/base/b.h\"", false},            // down
        {"lib/mid/m.cpp", "#include \"lib/mid/inner/i.h\"", false},       // down, into the nested library
        {"lib/mid/m.cpp", "#include \"lib/mid/sub/own.h\"", false},       // its own folder
        {"lib/base/b.cpp", "#include \"lib/mid/m.h\"", true},             // up
        {"lib/base/b.h", "  #  include \"top/left/t.h\"", true},          // up through another library
        {"lib/mid/inner/i.cpp", "#include \"lib/mid/sub/m.h\"", true},    // up, out of the nested library
        {"top/right/s.cpp", "#include \"top/left/t.h\"", false},          // beside: not this rule's
        {"lib/base/tests/b_test.cpp", "#include \"lib/mid/m.h\"", false}, // a test program
        {"lib/mid/inner/testing/tool.cpp", "#include \"lib/mid/m.h\"", false},
        {"lib/base/b.cpp", "// #include \"lib/mid/m.h\"", false},
        {"lib/base/b.cpp", "#include <lib/mid/m.h>", false},
        {"lib/base/b.cpp", "#define kHeader \"lib/mid/m.h\"", false},
        {"elsewhere/x.cpp", "#include \"lib/mid/m.h\"", false}, // in no library
        {"lib/base/b.cpp", "#include \"m.h\"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(includeFaultsOf(c.path, std::string("// head\n") + c.line + "\n").size(), c.fails ? 1u : 0u)
            << c.path << ": " << c.line;
}

// The include on the first line points down and passes. The blank second line still counts, so the
// fault is at 3.
TEST(LayerRules, AnUpwardIncludeNamesTheFileTheLineAndBothLibraries) {
    EXPECT_THAT(
        includeFaultsOf("lib/mid/inner/i.cpp", "#include \"lib/base/b.h\"\n\n#include \"lib/mid/m.h\"\n"),
        ElementsAre("lib/mid/inner/i.cpp:3: inner includes lib/mid/m.h of mid, a library above it"));
}

// base including from mid is a fault because mid links base. Allowing the pair in either order
// clears it: one names the link, the other the direction of the include.
TEST(LayerRules, AnIncludeAlongAnAllowedEdgeCountsInNeitherDirection) {
    const char* const include = "#include \"lib/mid/m.h\"\n";
    EXPECT_THAT(includeFaultsOf("lib/base/b.cpp", include), SizeIs(1));
    EXPECT_THAT(includeFaultsOf("lib/base/b.cpp", include, "allow mid base\n"), IsEmpty());
    EXPECT_THAT(includeFaultsOf("lib/base/b.cpp", include, "allow base mid\n"), IsEmpty());
    // An allowed link is no path upward either: top reaches base only through it.
    const char* const twoUp = "#include \"top/left/t.h\"\n";
    // top reaches base through mid, so this include goes up by two links. Allowing top -> mid
    // removes the only link of top; it then reaches nothing, and the include passes although the
    // pair of base and top is not itself allowed.
    EXPECT_THAT(includeFaultsOf("lib/base/b.cpp", twoUp), SizeIs(1));
    EXPECT_THAT(includeFaultsOf("lib/base/b.cpp", twoUp, "allow top mid\n"), IsEmpty());
}

} // namespace
