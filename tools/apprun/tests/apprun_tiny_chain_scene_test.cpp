// apprun --scene tiny-chain as a user runs it: every printed line over 150 frames, in which the
// strand falls, swings onto the ball and off it, held out of the floor and the ball and at its
// length, and the last picture seen from the side. The run paces 60 frames a second, the
// rate the chain's fixed sub-steps are made for: at a faster rate each frame is shorter in time and
// the strand would barely have fallen.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_tiny_chain_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kTinyChainSceneFrames = 150;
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
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it)
        lines[static_cast<u32>(std::stoul((*it)[1]))] = {std::stod((*it)[2]), std::stod((*it)[3]),
                                                         std::stod((*it)[4]), std::stol((*it)[5])};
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
    // The floor's row, the world's height 0.
    const f64 floorRow = kTinyChainSceneHeight / 2.0 + kTinyChainViewCentreY * kTinyChainPixelsPerUnit;
    u32 floorPixels = 0, ballPixels = 0, strandPixels = 0, strandBelow = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 p = pixels[static_cast<size_t>(y) * width + x];
            floorPixels += p == kTinyChainFloorColour ? 1 : 0;
            ballPixels += p == kTinyChainBallColour ? 1 : 0;
            if (p == kTinyChainStrandColour) {
                ++strandPixels;
                // A node's centre rests a radius above the floor: the strand's line stays above it.
                strandBelow +=
                    static_cast<f64>(y) > floorRow - kTinyStrandRadius * kTinyChainPixelsPerUnit / 2.0 ? 1
                                                                                                       : 0;
            }
        }
    EXPECT_GE(floorPixels, width - 2) << "the floor across the picture";
    EXPECT_GT(ballPixels, 100u) << "the ball's outline";
    // Ten nodes, 54 units of strand at 6 pixels a unit.
    EXPECT_GT(strandPixels, 200u);
    EXPECT_EQ(strandBelow, 0u) << "the strand drawn into the floor";
}

} // namespace
