// apprun --scene soft-body as a user runs it: the figures the device's simulation passes give
// the cloth and the ball as they fall, land and come to rest, the same run again giving the same
// state, and the picture of the cloth lying over the sphere and the ball on the floor.
//
// The bodies fall from rest at frame kSoftBodyDropFrame: by frame 15 neither has reached anything,
// so their constraints hold as at rest and nothing is inside the floor or the sphere; by frame 60
// the cloth lies on the sphere (its mean height between the sphere's centre and a little over its
// top) and the ball on the floor, both far slower than they fell. Every line keeps every particle
// out of the floor and the sphere to within the collision margin.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_soft_body_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_soft_body_scene_test {

constexpr u32 kSoftSceneFrames = 60;
constexpr u32 kSoftSceneShortFrames = 30;
constexpr u32 kSoftSceneWidth = 640, kSoftSceneHeight = 480;
constexpr f64 kSoftSceneFov = 40.0;

struct BodyFigures {
    f64 height, error, penetration, energy;
};
struct SoftSceneLine {
    BodyFigures cloth, ball;
    std::string state;
};
struct SoftSceneRun {
    ToolRun result;
    std::map<u32, SoftSceneLine> lines;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

SoftSceneRun softSceneRun(u32 frames, bool picture) {
    const TempFolder dir{"apprun_soft_body_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("soft_body.png");
    std::vector<std::string> args = {
        APPRUN_PATH, "--data", data, "--scene", "soft-body", "--frames", std::to_string(frames),
        "--fps",     "1000"};
    if (picture)
        args.insert(args.end(), {"--png", png});
    SoftSceneRun run;
    run.result = runToolShared(args, dir, {{"rundata"}, {"soft_body.png"}});
    const std::string& out = run.result.out;
    const std::string number = "(-?[0-9.]+)";
    const std::string body =
        "height " + number + " error " + number + " penetration " + number + " energy " + number;
    const std::regex line("soft-body frame ([0-9]+): cloth " + body + " ball " + body +
                          " state ([0-9a-f]{8})\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line)) {
        const auto n = [&](u32 i) { return std::stod(it[i]); };
        run.lines[static_cast<u32>(std::stoul(it[1]))] = {
            {n(2), n(3), n(4), n(5)}, {n(6), n(7), n(8), n(9)}, it[10]};
    }
    if (picture && run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

const SoftSceneRun& sceneRun() {
    static const SoftSceneRun run = softSceneRun(kSoftSceneFrames, true);
    return run;
}

TEST(SoftBodySceneTest, TheBodiesFallLandAndComeToRestOutsideWhatTheyHit) {
    const SoftSceneRun& run = sceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), kSoftSceneFrames / kSoftBodyLineFrames) << run.result.out;
    const SoftSceneLine& falling = run.lines.at(15);
    const SoftSceneLine& landed = run.lines.at(30);
    const SoftSceneLine& resting = run.lines.at(60);
    // Falling: below where they hung, their pairs at their rest distances, moving fast.
    EXPECT_LT(falling.cloth.height, kSoftBodyClothHeight - 1.0);
    EXPECT_LT(falling.ball.height, kSoftBodyBallHeight - 1.0);
    EXPECT_LT(falling.cloth.error, 0.01);
    EXPECT_LT(falling.ball.error, 0.01);
    EXPECT_GT(falling.cloth.energy, 1.0e5);
    EXPECT_GT(falling.ball.energy, 1.0e5);
    // Resting: the cloth over the sphere, the ball on the floor, both nearly still.
    EXPECT_GT(resting.cloth.height, kSoftBodySphereRadius);
    EXPECT_LT(resting.cloth.height, 2.0 * kSoftBodySphereRadius + kSoftBodyParticleRadius + 1.0);
    EXPECT_GT(resting.ball.height, kSoftBodyParticleRadius);
    EXPECT_LT(resting.ball.height, kSoftBodyBallRadius + 1.0);
    EXPECT_LT(resting.cloth.energy, landed.cloth.energy / 100.0);
    EXPECT_LT(resting.ball.energy, landed.ball.energy / 10.0);
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_LE(l.cloth.penetration, kSoftBodyMargin);
        EXPECT_LE(l.ball.penetration, kSoftBodyMargin);
    }
    // Every line's state differs from the one before.
    for (auto it = std::next(run.lines.begin()); it != run.lines.end(); ++it)
        EXPECT_NE(it->second.state, std::prev(it)->second.state) << "frame " << it->first;
}

TEST(SoftBodySceneTest, TheSameRunGivesTheSameStateAndFigures) {
    const SoftSceneRun& run = sceneRun();
    const SoftSceneRun again = softSceneRun(kSoftSceneShortFrames, false);
    ASSERT_EQ(again.result.exitCode, 0) << again.result.err;
    ASSERT_EQ(again.lines.size(), kSoftSceneShortFrames / kSoftBodyLineFrames) << again.result.out;
    for (const auto& [frame, l] : again.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(run.lines.count(frame), 1u);
        const SoftSceneLine& first = run.lines.at(frame);
        EXPECT_EQ(l.state, first.state);
        EXPECT_EQ(l.cloth.height, first.cloth.height);
        EXPECT_EQ(l.ball.energy, first.ball.energy);
    }
}

TEST(SoftBodySceneTest, ThePictureShowsTheClothOverTheSphereAndTheBallOnTheFloor) {
    const SoftSceneRun& run = sceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kSoftSceneWidth);
    ASSERT_EQ(run.height, kSoftSceneHeight);
    const f64 eye[3] = {kSoftBodyEye[0], kSoftBodyEye[1], kSoftBodyEye[2]};
    const f64 look[3] = {kSoftBodyTarget[0], kSoftBodyTarget[1], kSoftBodyTarget[2]};
    const auto at = [&](f32 x, f32 y, f32 z) {
        const apprun_test::ScenePixel p = apprun_test::projectScenePoint(
            eye, look, kSoftSceneFov, kSoftSceneWidth, kSoftSceneHeight, Vector3{x, y, z, 0.0f});
        const u32 c = run.pixels[static_cast<size_t>(std::lround(p.y)) * run.width + std::lround(p.x)];
        return std::array<u32, 3>{(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
    };
    // The cloth's lit red on the sphere's top, the ball's blue at its middle, the floor's green in
    // front.
    const auto top = at(0.0f, 2.0f * kSoftBodySphereRadius, 0.0f);
    EXPECT_GT(top[0], top[1] + 40) << top[0] << " " << top[1] << " " << top[2];
    EXPECT_GT(top[0], top[2] + 40);
    const auto ball = at(kSoftBodyBallX, kSoftBodyBallRadius * 0.5f, kSoftBodyBallRadius * 0.5f);
    EXPECT_GT(ball[2], ball[0] + 40) << ball[0] << " " << ball[1] << " " << ball[2];
    const auto floor = at(-150.0f, 0.0f, 150.0f);
    EXPECT_GT(floor[1], floor[0] + 20) << floor[0] << " " << floor[1] << " " << floor[2];
    EXPECT_GT(floor[1], floor[2] + 20);
    // The clear colour above the floor's far edge, as it was set: its bytes red, green, blue from the
    // low one up, the picture's red in bits 16-23; a code for the decode and encode's rounding.
    const u32 corner = run.pixels[0];
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR(static_cast<s32>((corner >> (16 - 8 * c)) & 0xFF),
                    static_cast<s32>((kSoftBodyClearColour >> (8 * c)) & 0xFF), 1)
            << "channel " << c << " of " << std::hex << corner;
}

} // namespace apprun_soft_body_scene_test
