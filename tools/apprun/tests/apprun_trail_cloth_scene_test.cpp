// apprun --scene trail-cloth as a user runs it: every 30 frames the trail's largest distance from
// its circle and the cloth quads facing away from their corners, and the last picture with the
// ribbon along the arc the trail's joint ran and the cloth's sheet behind its joint.
//
// The expectations are worked from the scene's terms: the trail records its joint's place on the
// circle every kTrailInterval moves, its oldest point sliding along the chord to the next one (at
// most the arc's sagitta off the circle) and its newest fixed point drifting by at most kTrailDrift
// in each axis; the cloth opens once the effect has moved (its first two frames lie flat), then
// draws (S - 1) x (N - 1) quads a frame, each facing its corners. The picture is the one recorded
// in frame index N - 2: the ribbon lies on the joint's places of the moves before, the cloth's
// sheet hangs from the anchor line through its joint's place.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/trail_cloth_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_trail_cloth_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_trail_cloth_scene_test {

namespace Fx = effect_fixtures::TrailClothFx;

constexpr u32 kTcSceneFrames = 120;
constexpr u32 kTcSceneWidth = 640, kTcSceneHeight = 480;

struct TcSceneLine {
    f64 offCircle;
    u32 quads, against;
};

struct TcSceneRun {
    ToolRun result;
    std::map<u32, TcSceneLine> lines;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

TcSceneRun tcSceneRun() {
    const TempFolder dir{"apprun_trail_cloth_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("trail_cloth.png");
    TcSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "trail-cloth", "--frames",
                                std::to_string(kTcSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"trail_cloth.png"}});
    const std::string& out = run.result.out;
    const std::regex line("trail-cloth frame ([0-9]+): trail off circle ([0-9.]+) cloth quads ([0-9]+) "
                          "against ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line))
        run.lines[static_cast<u32>(std::stoul(it[1]))] = {
            std::stod(it[2]), static_cast<u32>(std::stoul(it[3])), static_cast<u32>(std::stoul(it[4]))};
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

TEST(TrailClothSceneTest, TheTrailKeepsToItsCircleAndEveryClothQuadFacesItsCorners) {
    const TcSceneRun run = tcSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), kTcSceneFrames / kTrailClothLineFrames) << run.result.out;
    const f64 angle = 2.0 * std::numbers::pi * Fx::kTrailInterval / effect_fixtures::kTrailClothPathPeriod;
    const f64 slack =
        effect_fixtures::kTrailClothPathRadius * (1.0 - std::cos(angle / 2.0)) + 2.0 * Fx::kTrailDrift;
    const u32 perFrame = (Fx::kClothStrands - 1) * (Fx::kClothNodes - 1);
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_LE(l.offCircle, slack + 1e-4);
        EXPECT_EQ(l.quads, (kTrailClothLineFrames - (frame == kTrailClothLineFrames ? 2 : 0)) * perFrame);
        EXPECT_EQ(l.against, 0u);
    }
}

TEST(TrailClothSceneTest, ThePictureShowsTheRibbonAlongTheArcAndTheClothBehindItsJoint) {
    const TcSceneRun run = tcSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kTcSceneWidth);
    ASSERT_EQ(run.height, kTcSceneHeight);
    const f64 eye[3] = {kTrailClothLookX, kTrailClothEyeY, kTrailClothEyeZ};
    const f64 look[3] = {kTrailClothLookX, kTrailClothLookY, 0.0};
    const auto at = [&](const Vector4& p) {
        const apprun_test::ScenePixel s = apprun_test::projectScenePoint(
            eye, look, kTrailClothFov, kTcSceneWidth, kTcSceneHeight, {p.x, p.y, p.z, 0.0f});
        return run.pixels[static_cast<size_t>(std::lround(s.y)) * run.width +
                          static_cast<size_t>(std::lround(s.x))];
    };
    const auto channel = [](u32 pixel, u32 shift) { return (pixel >> shift) & 0xFFu; };
    // The trail's colour is red and green over blue; the cloth's red alone, however it is lit.
    const auto isTrail = [&](u32 p) {
        return channel(p, 16) > 0xC0 && channel(p, 8) > 0x90 && channel(p, 0) + 0x20 < channel(p, 8);
    };
    const auto isCloth = [&](u32 p) {
        return channel(p, 16) > 0x80 && channel(p, 8) + 0x40 < channel(p, 16);
    };
    const u32 last = kTcSceneFrames - 2;
    // Well inside the ribbon: neither its fading head nor its tail.
    for (u32 back : {6u, 10u, 14u, 18u}) {
        SCOPED_TRACE("move " + std::to_string(last - back));
        EXPECT_TRUE(isTrail(at(effect_fixtures::trailClothEffectPlace(last - back))))
            << std::hex << at(effect_fixtures::trailClothEffectPlace(last - back));
    }
    // The cloth's sheet: a panel of its colour about its joint's place (its strands trail the
    // anchor line through the joint by at most their length, a little over a hundred pixels here),
    // and none of it on the trail's side of the picture.
    const Vector4 place = effect_fixtures::trailClothEffectPlace(last);
    const apprun_test::ScenePixel joint = apprun_test::projectScenePoint(
        eye, look, kTrailClothFov, kTcSceneWidth, kTcSceneHeight,
        {place.x + Fx::kJointOffset[Fx::kClothElement][0], place.y + Fx::kJointOffset[Fx::kClothElement][1],
         place.z + Fx::kJointOffset[Fx::kClothElement][2], 0.0f});
    u32 near = 0, left = 0;
    for (u32 y = 0; y < run.height; ++y)
        for (u32 x = 0; x < run.width; ++x) {
            if (!isCloth(run.pixels[y * run.width + x]))
                continue;
            left += x < kTcSceneWidth / 2 ? 1 : 0;
            near += std::hypot(x - joint.x, y - joint.y) < 150.0 ? 1 : 0;
        }
    EXPECT_GT(near, 3000u) << "cloth pixels about its joint";
    EXPECT_EQ(left, 0u);
    // The circle's centre and the picture's corners are clear.
    for (const u32 p : {at({0.0f, 0.0f, 0.0f, 0.0f}), run.pixels[0], run.pixels.back()})
        EXPECT_EQ(p & 0xFFFFFFu, kTrailClothClearColour) << std::hex << p;
}

} // namespace apprun_trail_cloth_scene_test
