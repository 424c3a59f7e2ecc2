// apprun --scene billboards as a user runs it: a line a frame with the live billboards and the
// primitive commands the frame recorded, and the last picture with the squares about the emitter.
//
// The expectations are worked from the scene's terms: two particles are born a frame and each lives
// kHoldFrames + kFadeFrames frames, all of them in front of the camera, so every live particle is one
// command. The picture is 640 x 480 through a 40-degree vertical field of view from the camera at
// (0, kBillboardsLookY, kBillboardsCameraDistance) looking down -z: the emitter at the origin is
// kBillboardsLookY / kBillboardsCameraDistance below the centre in view space.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_billboard_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace Fx = effect_fixtures::BillboardFx;

constexpr u32 kBillboardSceneWidth = 640, kBillboardSceneHeight = 480, kBillboardSceneFrames = 60;
constexpr f64 kBillboardSceneHalfFovTangent = 0.36397023426620234; // tan(20 degrees)
constexpr u32 kBillboardSceneClearPixel = 0xFF000000u | kBillboardsClearColour;

struct BillboardSceneLine {
    u32 live, commands;
};

TEST(BillboardsSceneTest, EveryLiveParticleIsOneCommandAndTheSquaresCoverTheEmitter) {
    const TempFolder dir{"apprun_billboard_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("billboards.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "billboards", "--frames",
                       std::to_string(kBillboardSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"billboards.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, BillboardSceneLine> lines;
    const std::regex line("billboards frame ([0-9]+): live ([0-9]+) commands ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {static_cast<u32>(std::stoul(it[2])),
                                                      static_cast<u32>(std::stoul(it[3]))};
    ASSERT_EQ(lines.size(), kBillboardSceneFrames);
    const u32 life = Fx::kHoldFrames + Fx::kFadeFrames;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Two born a frame, none gone before its life ends (a particle ends in the step its life
        // runs out: life - 1 frames of particles, born two a frame, at most).
        EXPECT_EQ(l.live, 2 * std::min(frame, life - 1));
        EXPECT_EQ(l.commands, l.live);
    }

    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kBillboardSceneWidth);
    ASSERT_EQ(height, kBillboardSceneHeight);
    auto at = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };
    // The emitter's pixel and the squares just above it, where the youngest particles are.
    const f64 scale =
        (kBillboardSceneHeight / 2.0) / (kBillboardsCameraDistance * kBillboardSceneHalfFovTangent);
    const u32 emitterX = kBillboardSceneWidth / 2;
    const u32 emitterY = static_cast<u32>(kBillboardSceneHeight / 2.0 + kBillboardsLookY * scale);
    for (const u32 dy : {0u, 5u, 10u})
        EXPECT_NE(at(emitterX, emitterY - dy), kBillboardSceneClearPixel) << "above the emitter by " << dy;
    // The corners of the screen are far from every square.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{width - 1, 0u}, std::pair{0u, height - 1},
                               std::pair{width - 1, height - 1}})
        EXPECT_EQ(at(x, y), kBillboardSceneClearPixel) << x << "," << y;
}

} // namespace
