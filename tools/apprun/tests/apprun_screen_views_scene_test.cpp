// apprun --scene screen-views as a user runs it: the view from above rendered into its own target
// (read back at the boxes' tops and a corner past the floor), the texture blend's target against
// the cross-fade of its two sources by the factor it drew with, the capture's image of the green
// box, and the screen maps sharing the scene copy, on every printed frame.

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_screen_views_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace {

constexpr u32 kViewsTestFrames = 12;

TEST(ScreenViewsSceneTest, TheViewFromAboveTheBlendAndTheSharedSceneCopyShowOnEveryPrintedFrame) {
    const TempFolder dir{"apprun_screen_views_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "screen-views", "--frames",
                                          std::to_string(kViewsTestFrames), "--size", "320x240"},
                                         dir, {{"rundata"}, {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    // Frame 1, then every kViewsLineFrames, and the last.
    const std::vector<u32> printed = {1, 11};

    const std::regex keys(
        "screen-views frame ([0-9]+): uScreenSpace keys ([0-9]+) target ([0-9]+) x ([0-9]+)\n");
    std::vector<u32> frames;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), keys); it != std::sregex_iterator(); ++it) {
        frames.push_back(std::stoul((*it)[1]));
        EXPECT_GE(std::stoul((*it)[2]), 1u);
        EXPECT_EQ(std::stoul((*it)[3]), kViewsTopTarget);
        EXPECT_EQ(std::stoul((*it)[4]), kViewsTopTarget);
    }
    EXPECT_EQ(frames, printed) << out;

    // A box's top faces straight up: its colour times the sun's share at that normal; the target
    // keeps linear codes. Past the floor the target keeps its clear colour.
    const f64 sunLength = std::sqrt(0.3 * 0.3 + 1.0 + 0.6 * 0.6);
    const f64 up = 1.0 / sunLength;
    const std::regex texel(
        "screen-views frame ([0-9]+): uScreenSpace texel ([a-z]+) at ([0-9]+) ([0-9]+) colour "
        "([0-9]+) ([0-9]+) ([0-9]+)\n");
    std::map<std::string, u32> seen;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), texel); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        SCOPED_TRACE(name + " frame " + std::string((*it)[1]));
        ++seen[name];
        u32 want = 0;
        if (name == "corner") {
            want = ((kViewsTopClear & 0xFFu) << 16) | (kViewsTopClear & 0xFF00u) |
                   ((kViewsTopClear >> 16) & 0xFFu);
        } else {
            u32 b = 0;
            while (b < kViewsBoxCount && name != kViewsBoxNames[b])
                ++b;
            ASSERT_LT(b, kViewsBoxCount);
            for (u32 k = 0; k < 3; ++k) {
                const f64 code = ((kViewsBoxColours[b] >> (8 * k)) & 0xFFu) * up;
                want |= static_cast<u32>(std::lround(code)) << (8 * k);
            }
        }
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stol((*it)[5 + k]), static_cast<long>((want >> (8 * (2 - k))) & 0xFFu), 3)
                << "channel " << k;
    }
    for (const char* name : {"red", "green", "blue", "corner"})
        EXPECT_EQ(seen[name], printed.size()) << name;

    // The target holds the sources crossed by the factor of the frame before.
    const std::regex blend("screen-views frame ([0-9]+): uTextureBlend factor ([0-9]\\.[0-9]{4}) texel "
                           "([0-9]+) ([0-9]+) ([0-9]+)\n");
    u32 blends = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), blend); it != std::sregex_iterator();
         ++it, ++blends) {
        const u32 frame = std::stoul((*it)[1]);
        const f64 factor = std::stod((*it)[2]);
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_NEAR(factor, static_cast<f64>((frame - 1) % kViewsBlendCycle) / (kViewsBlendCycle - 1), 1e-4);
        const u32 from[3] = {(kViewsBlendSource0 >> 16) & 0xFFu, (kViewsBlendSource0 >> 8) & 0xFFu,
                             kViewsBlendSource0 & 0xFFu};
        const u32 to[3] = {(kViewsBlendSource1 >> 16) & 0xFFu, (kViewsBlendSource1 >> 8) & 0xFFu,
                           kViewsBlendSource1 & 0xFFu};
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stod((*it)[3 + k]), from[k] + (static_cast<f64>(to[k]) - from[k]) * factor, 1.5)
                << "channel " << k;
    }
    EXPECT_EQ(blends, printed.size()) << out;

    // The capture's box looks along +z at the green box: the box covers its share of the image's
    // width in each direction, (half / capture half) x 32 texels a side within a texel, and the
    // depth axis runs from the far face to the near one, the box's whole depth.
    const std::regex capture(
        "screen-views frame [0-9]+: uISC covered ([0-9]+) of ([0-9]+) axis (-?[0-9]+\\.[0-9]+) "
        "(-?[0-9]+\\.[0-9]+) (-?[0-9]+\\.[0-9]+)\n");
    const f64 side = kViewsBoxHalf / kViewsCaptureHalf * 32.0;
    u32 captures = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), capture); it != std::sregex_iterator();
         ++it, ++captures) {
        EXPECT_EQ(std::stoul((*it)[2]), 32u * 32u);
        EXPECT_GE(std::stod((*it)[1]), (side - 1.0) * (side - 1.0));
        EXPECT_LE(std::stod((*it)[1]), (side + 1.0) * (side + 1.0));
        EXPECT_NEAR(std::stod((*it)[3]), 0.0, 1e-3);
        EXPECT_NEAR(std::stod((*it)[4]), 0.0, 1e-3);
        EXPECT_NEAR(std::stod((*it)[5]), -2.0 * kViewsCaptureHalf, 1e-2);
    }
    EXPECT_EQ(captures, printed.size()) << out;

    const std::regex map(
        "screen-views frame [0-9]+: uScreenMap texture ([0-9]+) x ([0-9]+) shared (yes|no)\n");
    u32 maps = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), map); it != std::sregex_iterator();
         ++it, ++maps) {
        EXPECT_EQ(std::stoul((*it)[1]), kViewsSceneCopy[0]);
        EXPECT_EQ(std::stoul((*it)[2]), kViewsSceneCopy[1]);
        EXPECT_EQ((*it)[3], "yes");
    }
    EXPECT_EQ(maps, printed.size()) << out;
}

} // namespace
