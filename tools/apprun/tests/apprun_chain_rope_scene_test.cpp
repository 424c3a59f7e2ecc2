// apprun --scene chain-rope as a user runs it: every line of the swing and of the settling after it
// (frames 0 to 240, every 10) and the last picture. The rope is springs: hanging at rest each link
// stretches by the weight of the free nodes below it over the spring, which the test works out; while
// the hip swings the stretch may grow by what the swing adds, a few times the weight, never without
// bound, and the rope still hangs out on the side it came from as the hip passes the centre.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_chain_rope_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_chain_rope_test {

constexpr u32 kCrFrames = 242;
constexpr u32 kCrWidth = 320, kCrHeight = 240;
// Settled: two swings' time after the swing ends.
constexpr u32 kCrSettledFrom = kRopeSwingFrames + 120;
// Three places printed, and float rounding under them.
constexpr f64 kCrNear = 2e-3;

struct CrLine {
    f64 hip, tipX, tipY, hang, stretch;
    long nan;
};

TEST(ChainRopeSceneTest, TheRopeTrailsTheSwingAndSettlesHangingAsItsSpringsHoldTheWeight) {
    const TempFolder dir{"apprun_chain_rope_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("chain_rope.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "chain-rope", "--frames", std::to_string(kCrFrames), "--fps",
         "1000", "--size", std::to_string(kCrWidth) + "x" + std::to_string(kCrHeight), "--png", png},
        dir, {{"rundata"}, {"chain_rope.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string n = "(-?[0-9]+\\.[0-9]{3})";
    const std::regex line("chain-rope frame ([0-9]+): hip " + n + " tip " + n + " " + n + " hang " + n +
                          " stretch " + n + " nan ([0-9]+)\n");
    std::map<u32, CrLine> lines;
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]), std::stod(it[3]), std::stod(it[4]),
                                                      std::stod(it[5]), std::stod(it[6]), std::stol(it[7])};
    ASSERT_EQ(lines.size(), (kCrFrames + kRopeLineEvery - 1) / kRopeLineEvery) << result.out;

    // At rest link j (from the top, 1 first) carries the free nodes j to kRopeNodes - 1.
    const f64 weight = 1.0 * kRopeGravity; // mass 1
    const u32 free = kRopeNodes - 1;
    const f64 topStretch = free * weight / kRopeSpring / kRopeSegment * 100.0;
    f64 restHang = free * kRopeSegment;
    for (u32 below = 1; below <= free; ++below)
        restHang += below * weight / kRopeSpring;
    const f64 fixedY = kRopeHipHeight - kRopeSegment / 2;

    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kRopeLineEvery, 0u);
        EXPECT_EQ(l.nan, 0);
        EXPECT_NEAR(l.tipY, fixedY - l.hang, kCrNear) << "the tip joint is where the hang says";
        EXPECT_LE(l.hang, free * kRopeSegment * (1.0 + l.stretch / 100.0) + kCrNear)
            << "the tip hangs further than its links reach";
        EXPECT_LE(l.stretch, 5.0 * topStretch) << "the swing pulls a link far past the weight it holds";
        if (frame >= kCrSettledFrom) {
            EXPECT_EQ(l.hip, 0.0);
            EXPECT_LE(std::abs(l.tipX), 1.0) << "the settled rope hangs straight under the hip";
            EXPECT_NEAR(l.stretch, topStretch, 0.02) << "the top link holds the free nodes' weight";
            EXPECT_NEAR(l.hang, restHang, 0.02);
        }
    }
    // Passing the centre, the hip leaves the rope out on the side it came from.
    EXPECT_GT(lines.at(kRopePeriod / 2).tipX, kRopeSwing / 2);
    EXPECT_LT(lines.at(kRopePeriod).tipX, -kRopeSwing / 2);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kCrWidth);
    ASSERT_EQ(height, kCrHeight);
    // The picture is the one recorded in the frame before the last, a printed one: the settled rope,
    // nearly straight from the fixed node to the tip.
    const CrLine& drawn = lines.at(kCrFrames - 2);
    const auto pixel = [&](f64 x, f64 y) {
        return std::pair{kCrWidth / 2.0 + x * kRopePixelsPerUnit,
                         kCrHeight / 2.0 - (y - kRopeViewCentreY) * kRopePixelsPerUnit};
    };
    const auto near = [&](f64 x, f64 y, s32 reach) {
        const auto [px, py] = pixel(x, y);
        for (s32 dy = -reach; dy <= reach; ++dy)
            for (s32 dx = -reach; dx <= reach; ++dx)
                if (pixels[static_cast<size_t>(py + dy) * kCrWidth + static_cast<size_t>(px + dx)] ==
                    kRopeColour)
                    return true;
        return false;
    };
    for (f64 along : {0.25, 0.5, 0.75}) {
        const f64 x = along * drawn.tipX, y = fixedY + along * (drawn.tipY - fixedY);
        EXPECT_TRUE(near(x, y, 2)) << along << " of the way down";
        EXPECT_FALSE(near(x + 20.0, y, 2)) << "beside the rope";
    }
}

} // namespace apprun_chain_rope_test
