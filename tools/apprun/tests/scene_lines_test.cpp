// The scene-line reader every scene test parses its run with: each kind's lines in order, apprun's
// own lines passed over, and any other line a failure naming it.

#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

const char kRun[] = "apprun: windows on dummy; headless\n"
                    "demo frame 0: level 1\n"
                    "demo set-up 4\n"
                    "demo frame 1: level 2\n"
                    "frames              2\n"
                    "frame ms mean/p99   1.000 / 2.000 over 1 frames\n"
                    "frame work ms mean/p99 0.500 / 1.000 over 1 frames\n"
                    "scene texture infos 3\n";

TEST(SceneLinesTest, EachKindGetsItsLinesInOrderAndApprunsOwnArePassedOver) {
    const auto lines = apprun_test::sceneLines(
        kRun, {std::regex("demo frame ([0-9]+): level ([0-9]+)"), std::regex("demo set-up ([0-9]+)\n")});
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0], (std::vector<std::string>{"demo frame 0: level 1", "0", "1"}));
    EXPECT_EQ(lines[0][1][2], "2");
    ASSERT_EQ(lines[1].size(), 1u);
    EXPECT_EQ(lines[1][0][1], "4");
    // The one-kind and count-only forms give the same.
    const auto frames = apprun_test::sceneLinesOf("demo frame 0: level 1\ndemo frame 1: level 2\n",
                                                  std::regex("demo frame ([0-9]+): level ([0-9]+)"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1][1], "1");
    EXPECT_EQ(
        apprun_test::expectKnownLines(kRun, {std::regex("demo set-up [0-9]+"), std::regex("demo frame .*")}),
        (std::vector<size_t>{1, 2}));
}

TEST(SceneLinesTest, ALineOfNoKnownKindFailsNamingIt) {
    const struct {
        const char* out;
        const char* named;
    } cases[] = {
        {"demo frame 0: level 1\ndemo frame 1: level x\n", "demo frame 1: level x"}, // a changed shape
        {"demo frame 0: level 1\ndemo frame 0: extra\n", "demo frame 0: extra"},     // a new kind
        {"framesx 2\n", "framesx 2"},                                                // not apprun's summary
        {"demo frame 0: level 1 \n", "demo frame 0: level 1 "}, // the whole line, not a prefix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_NONFATAL_FAILURE(
            apprun_test::expectKnownLines(c.out, {std::regex("demo frame ([0-9]+): level ([0-9]+)")}),
            c.named);
    }
}

} // namespace
