// apprun --scene rope-path as a user runs it: a line every 30 frames with the rope's root against
// its joint, the rope's largest node step and the loop quads' distance from the spline, and the
// last picture with the rope hanging from the stopped joint and the quads round the loop.
//
// The picture is 640 x 480 through a 40-degree vertical field of view from the camera at
// (0, kRopePathLookY, kRopePathCameraDistance) looking down -z; every quad lies in the plane z = 0.
// The rope's quads follow one another down the whole rope a fifth of a quad apart; the loop's are
// spread round it with gaps a little wider than a quad.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/rope_path_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_rope_path_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace rope_path_scene_test {

namespace Fx = effect_fixtures::RopePathFx;

constexpr u32 kRopePathSceneWidth = 640, kRopePathSceneHeight = 480;
// The joint's swing and the 60 frames in which the rope comes to rest under it.
constexpr u32 kRopePathSceneFrames = Fx::kSwingFrames + 60;
constexpr f64 kRopePathSceneHalfFovTangent = 0.36397023426620234; // tan(20 degrees)
constexpr u32 kRopePathSceneClearPixel = 0xFF000000u | kRopePathClearColour;

struct RopePathSceneLine {
    double root, step, path;
};

TEST(RopePathSceneTest, TheRopeFollowsAndSettlesTheLoopQuadsRideTheSplineAndBothShow) {
    const TempFolder dir{"apprun_rope_path_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("rope_path.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "rope-path", "--frames",
                       std::to_string(kRopePathSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"rope_path.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, RopePathSceneLine> lines;
    const std::regex line("rope-path frame ([0-9]+): root distance (\\S+) largest step (\\S+) path "
                          "distance (\\S+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]), std::stod(it[3]), std::stod(it[4])};
    ASSERT_EQ(lines.size(), kRopePathSceneFrames / 30) << result.out;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % 30, 0u);
        EXPECT_EQ(l.root, 0.0);
        EXPECT_LT(l.path, 5e-5);
        // The joint swings for its frames and the rope with it.
        if (frame <= Fx::kSwingFrames) {
            EXPECT_GT(l.step, 1e-2);
        }
    }
    EXPECT_LT(lines.at(kRopePathSceneFrames).step, 1e-4);

    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kRopePathSceneWidth);
    ASSERT_EQ(height, kRopePathSceneHeight);
    const f64 scale = (kRopePathSceneHeight / 2.0) / (kRopePathCameraDistance * kRopePathSceneHalfFovTangent);
    auto lit = [&](f64 x, f64 y) {
        const u32 px = static_cast<u32>(std::lround(kRopePathSceneWidth / 2.0 + x * scale));
        const u32 py =
            static_cast<u32>(std::lround(kRopePathSceneHeight / 2.0 - (y - kRopePathLookY) * scale));
        return pixels[static_cast<size_t>(py) * width + px] != kRopePathSceneClearPixel;
    };
    // Down the rope under the stopped joint, from just below the root to just above its end.
    const f64 jointX = effect_fixtures::ropePathSwingX(Fx::kSwingFrames), jointY = Fx::kJointRest[1];
    for (f64 down = 0.2; down < Fx::kRopeLength - 0.2; down += 0.25)
        EXPECT_TRUE(lit(jointX, jointY - down)) << "the rope " << down << " below its root";
    // Beside the rope, inside the loop, and at the screen's corners: the background.
    EXPECT_FALSE(lit(jointX + 0.6, jointY - 1.0));
    EXPECT_FALSE(lit(jointX - 0.6, jointY - 1.0));
    auto at = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{width - 1, 0u}, std::pair{0u, height - 1},
                               std::pair{width - 1, height - 1}})
        EXPECT_EQ(at(x, y), kRopePathSceneClearPixel) << x << "," << y;
    // Round the loop: quads of 0.4 some 0.72 apart cover about half of it, and off it, a quad's
    // width outside, nothing.
    const effect_fixtures::RopePathLoopReference loop;
    constexpr u32 kSamples = 96;
    u32 onLoop = 0, outside = 0;
    for (u32 i = 0; i < kSamples; ++i) {
        const auto p = loop.at(loop.total() * i / kSamples);
        onLoop += lit(p[0], p[1]) ? 1 : 0;
        const f64 dx = p[0] - Fx::kLoopCentre[0], dy = p[1] - Fx::kLoopCentre[1];
        const f64 out = (std::hypot(dx, dy) + Fx::kPathQuadSide) / std::hypot(dx, dy);
        outside += lit(Fx::kLoopCentre[0] + dx * out, Fx::kLoopCentre[1] + dy * out) ? 1 : 0;
    }
    EXPECT_GT(onLoop, kSamples * 4 / 10);
    EXPECT_EQ(outside, 0u);
}

} // namespace rope_path_scene_test
