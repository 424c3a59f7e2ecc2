// apprun --scene tiny-chain as a user runs it: every printed line over 140 frames, in which the
// strand falls, swings onto the ball and off it, held out of the floor and the ball and at its
// length, and the last picture seen from the side and from the front. The run paces 60 frames a
// second, the rate the chain's fixed sub-steps are made for: at a faster rate each frame is shorter
// in time and the strand would barely have fallen.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_tiny_chain_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kTinyChainSceneFrames = 140;
constexpr u32 kTinyChainSceneWidth = 640, kTinyChainSceneHeight = 480;
// A node resting on the ball touches it: its clearance is zero up to the float's rounding.
constexpr f64 kTinyChainSceneTouch = 1e-3;
// Every segment within a per cent of its rest length, the line's three places round it.
constexpr f64 kTinyChainSceneStretch = 1.0;

struct TinyChainSceneLine {
    f64 floor, ball, stretch;
    long nan;
};

TEST(TinyChainSceneTest, EveryLineKeepsTheFallingStrandOutOfTheFloorAndTheBallAtItsLength) {
    using namespace model_fixtures;
    const TempFolder dir{"apprun_tiny_chain_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("tiny_chain.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "tiny-chain", "--frames",
                                          std::to_string(kTinyChainSceneFrames), "--fps", "60", "--png", png},
                                         dir, {{"rundata"}, {"tiny_chain.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, TinyChainSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("tiny-chain frame ([0-9]+): floor clearance " + number + " ball clearance " +
                          number + " stretch " + number + " per cent nan ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]), std::stod(it[3]), std::stod(it[4]),
                                                      std::stol(it[5])};
    ASSERT_EQ(lines.size(), kTinyChainSceneFrames / kTinyChainLineFrames) << result.out;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kTinyChainLineFrames, 0u);
        EXPECT_EQ(l.nan, 0);
        EXPECT_GE(l.floor, 0.0) << "a node sunk into the floor";
        EXPECT_GE(l.ball, -kTinyChainSceneTouch) << "a node sunk into the ball";
        EXPECT_LE(l.stretch, kTinyChainSceneStretch) << "a segment off its rest length";
    }
    // It fell from its rest line at the root's height onto the floor, and has touched the ball.
    EXPECT_GT(lines.at(0).floor, kTinyStrandRootHeight - 2.0 * kTinyStrandRadius);
    EXPECT_LT(lines.at(kTinyChainSceneFrames - kTinyChainLineFrames).floor, 0.5);
    f64 nearestBall = INFINITY;
    for (const auto& [frame, l] : lines)
        nearestBall = std::min(nearestBall, l.ball);
    EXPECT_LT(nearestBall, 0.5);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kTinyChainSceneWidth);
    ASSERT_EQ(height, kTinyChainSceneHeight);
    // The floor's row, the world's height 0, in both views.
    const f64 floorRow = kTinyChainSceneHeight / 2.0 + kTinyChainViewCentreY * kTinyChainPixelsPerUnit;
    // The left half is the view from the side (x across), the right half the view from the front (z).
    const f64 viewCentre[2] = {kTinyChainSceneWidth / 4.0, 3.0 * kTinyChainSceneWidth / 4.0};
    const f64 ballColumn[2] = {
        viewCentre[0] + (kTinyStrandBallX - kTinyChainSideCentreX) * kTinyChainPixelsPerUnit, viewCentre[1]};
    u32 floorPixels[2] = {}, ballPixels[2] = {}, strandPixels[2] = {}, strandBelow = 0;
    f64 ballColumns[2] = {};
    f64 rootRow = INFINITY, rootColumn = 0.0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 p = pixels[static_cast<size_t>(y) * width + x];
            const u32 v = x < width / 2 ? 0 : 1;
            floorPixels[v] += p == kTinyChainFloorColour ? 1 : 0;
            if (p == kTinyChainBallColour) {
                ++ballPixels[v];
                ballColumns[v] += x;
            }
            if (p == kTinyChainStrandColour) {
                ++strandPixels[v];
                // A node's centre rests a radius above the floor: the strand's line stays above it.
                strandBelow +=
                    static_cast<f64>(y) > floorRow - kTinyStrandRadius * kTinyChainPixelsPerUnit / 2.0 ? 1
                                                                                                       : 0;
                if (v == 1 && y < rootRow) {
                    rootRow = y;
                    rootColumn = x;
                }
            }
        }
    for (u32 v = 0; v < 2; ++v) {
        SCOPED_TRACE(v == 0 ? "from the side" : "from the front");
        EXPECT_GE(floorPixels[v],
                  static_cast<u32>(2.0 * kTinyChainViewHalfWidth * kTinyChainPixelsPerUnit) - 4)
            << "the floor across the view";
        // An outline of radius 8 at 3.5 pixels a unit, about the ball's centre.
        ASSERT_GT(ballPixels[v], 100u) << "the ball's outline";
        EXPECT_NEAR(ballColumns[v] / ballPixels[v], ballColumn[v], 1.0) << "the ball's place";
        // Ten nodes, 54 units of strand: from either side more than half of it shows.
        EXPECT_GT(strandPixels[v],
                  static_cast<u32>(0.5 * 9 * kTinyStrandSegment * kTinyChainPixelsPerUnit / 2.0));
    }
    EXPECT_EQ(strandBelow, 0u) << "the strand drawn into the floor";
    // From the front the strand's top is its root, where the swing has it in the frame drawn last (the
    // one before the last run): back to front over kTinyStrandSwingFrames and back.
    const u32 drawn = (kTinyChainSceneFrames - 2) % (2 * kTinyStrandSwingFrames);
    const f64 along = drawn < kTinyStrandSwingFrames ? static_cast<f64>(drawn) / kTinyStrandSwingFrames
                                                     : 2.0 - static_cast<f64>(drawn) / kTinyStrandSwingFrames;
    const f64 rootZ = -kTinyStrandSwing + 2.0 * kTinyStrandSwing * along;
    EXPECT_NEAR(rootRow, floorRow - kTinyStrandRootHeight * kTinyChainPixelsPerUnit, 2.0)
        << "the root's height";
    // A frame of the swing either way and the line's width.
    EXPECT_NEAR(rootColumn, viewCentre[1] + rootZ * kTinyChainPixelsPerUnit,
                2.0 * kTinyStrandSwing / kTinyStrandSwingFrames * kTinyChainPixelsPerUnit + 2.0)
        << "the root's swing";
}

} // namespace
