// apprun --scene ik-chain as a user runs it: every printed line over 400 frames (four steps, one
// sway of the hip; the model tests walk it frame by frame for longer), stance and swing alike,
// against what the IK's ground check, the chain's collisions and the decals must give, and the last
// picture: the three decals on the slope in their colour, the leg and the strand as lines above it.
// A frame of the walk a frame, unpaced.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/ik_chain_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_ik_chain_scene.h"

#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_ik_chain_test {

using namespace model_fixtures;

// The decals' colour (RGBA8, red in the low byte) as the picture holds it (0xAARRGGBB).
constexpr u32 kIkChainSceneDecalColour = (kIkChainDecalColour & 0xFF00FF00u) |
                                         (kIkChainDecalColour & 0xFFu) << 16 |
                                         (kIkChainDecalColour >> 16 & 0xFFu);

constexpr u32 kIkChainSceneFrames = 400;
constexpr u32 kIkChainSceneWidth = 640, kIkChainSceneHeight = 480;
constexpr f64 kIkChainSceneTouch = 1e-3;
constexpr f64 kIkChainSceneFovDegrees = 40.0; // the camera's default, vertical
// Lines are a pixel wide either side of where they fall, and the last picture is of the frame
// before the last: a line is looked for this many pixels round where it should be.
constexpr s64 kIkChainSceneSlack = 4;

struct IkChainSceneLine {
    f64 distance;
    f64 foot[3];
    f64 penetration;
    long slopeContacts, capsuleContacts, nan, batches;
};

using IkChainScenePixel = apprun_test::ScenePixel;

// Where a world point falls on the picture, through the scene's camera.
IkChainScenePixel ikChainSceneScreen(const Vector3& p) {
    const f64 eye[3] = {kIkChainCameraPos[0], kIkChainCameraPos[1], kIkChainCameraPos[2]};
    const f64 look[3] = {0.0, kIkChainLookY, 0.0};
    return apprun_test::projectScenePoint(eye, look, kIkChainSceneFovDegrees, kIkChainSceneWidth,
                                          kIkChainSceneHeight, p);
}

TEST(IkChainSceneToolTest, EveryLineStandsOrLiftsTheFootKeepsTheStrandOutAndDrawsTheDecalsAsOneBatch) {
    const TempFolder dir{"apprun_ik_chain_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("ik_chain.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "ik-chain", "--frames",
                                          std::to_string(kIkChainSceneFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"ik_chain.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, IkChainSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]{6})", place = "(-?[0-9]+\\.[0-9]{3})";
    const std::regex line("ik-chain frame ([0-9]+): foot distance " + number + " foot " + place + " " +
                          place + " " + place + " penetration " + number +
                          " contacts ([0-9]+) ([0-9]+) nan ([0-9]+) decal batches ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {
            std::stod(it[2]), {std::stod(it[3]), std::stod(it[4]), std::stod(it[5])},
            std::stod(it[6]), std::stol(it[7]),
            std::stol(it[8]), std::stol(it[9]),
            std::stol(it[10])};
    ASSERT_EQ(lines.size(), kIkChainSceneFrames / kIkChainLineFrames) << result.out;
    // The foot's place is printed to three places in scene units.
    const f64 footSlack = kIkChainSceneTouch * kIkChainScale + 5e-4;
    u32 stance = 0, swing = 0, slopeTouched = 0;
    f64 highest = 0.0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kIkChainLineFrames, 0u);
        const Vector3 target = ikChainTargetAt(frame - 1);
        if (target.y < ikChainSlopeHeight(target.x)) {
            // The ground check lifts a target below the slope onto it, where the walk puts it.
            ++stance;
            EXPECT_LE(std::fabs(l.distance), kIkChainSceneTouch) << "the ground check let the foot go";
            EXPECT_NEAR(l.foot[0], target.x, footSlack);
            EXPECT_NEAR(l.foot[2], target.z, footSlack);
        } else {
            // A target above the slope is reached: the foot rises with the swing.
            ++swing;
            EXPECT_NEAR(l.foot[1], target.y, footSlack) << "a target above the slope is reached";
            EXPECT_GE(l.distance, -kIkChainSceneTouch);
            highest = std::max(highest, l.distance);
        }
        EXPECT_LE(std::fabs(l.penetration), kIkChainSceneTouch);
        EXPECT_LE(l.slopeContacts, static_cast<long>(kIkChainNodes));
        EXPECT_LE(l.capsuleContacts, static_cast<long>(kIkChainNodes));
        slopeTouched += l.slopeContacts != 0 ? 1u : 0u;
        EXPECT_EQ(l.nan, 0);
        EXPECT_EQ(l.batches, 1);
    }
    // Both phases are in the figures, the swing's lift (0.16 at its top) with them, and the strand
    // reaches the slope it is held out of.
    EXPECT_GT(stance, lines.size() / 2);
    EXPECT_GT(swing, lines.size() / 5);
    EXPECT_GT(highest, 0.1);
    EXPECT_GT(slopeTouched, 0u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kIkChainSceneWidth);
    ASSERT_EQ(height, kIkChainSceneHeight);
    const auto colourAt = [&](const IkChainScenePixel& at) {
        const s64 x = std::lround(at.x), y = std::lround(at.y);
        if (x < 0 || y < 0 || x >= static_cast<s64>(width) || y >= static_cast<s64>(height))
            return 0u;
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    };
    // Each decal's centre shows its colour, and halfway between two decals the slope shows none.
    for (u32 d = 0; d < kIkChainDecals; ++d) {
        SCOPED_TRACE("decal " + std::to_string(d));
        EXPECT_EQ(colourAt(ikChainSceneScreen(ikChainDecalCentre(d))), kIkChainSceneDecalColour);
    }
    const Vector3 a = ikChainDecalCentre(0), b = ikChainDecalCentre(1);
    const f32 mx = 0.5f * (a.x + b.x);
    EXPECT_NE(colourAt(ikChainSceneScreen(Vector3{mx, ikChainSlopeHeight(mx), a.z, 0.0f})),
              kIkChainSceneDecalColour);
    u32 decal = 0, leg = 0, strand = 0, ground = 0;
    for (const u32 p : pixels) {
        decal += p == kIkChainSceneDecalColour ? 1u : 0u;
        leg += p == kIkChainSceneLegColour ? 1u : 0u;
        strand += p == kIkChainSceneStrandColour ? 1u : 0u;
        ground += p == kIkChainSceneGroundColour ? 1u : 0u;
    }
    // Three squares of 30 seen from about 250 away cover some hundreds of pixels each.
    EXPECT_GT(decal, 3u * 100u) << "the decals";
    EXPECT_GT(ground, width) << "the slope's outline";
    // The leg (90 long) and the strand hanging from the hip are lines of some tens of pixels.
    EXPECT_GT(leg, 50u) << "the leg";
    EXPECT_GT(strand, 50u) << "the strand";
    // The hip's line ends where the fixture's walk puts the hip, at the frame before the last.
    const IkChainScenePixel hip = ikChainSceneScreen(ikChainHipAt(kIkChainSceneFrames - 2));
    bool hipSeen = false;
    for (s64 dy = -kIkChainSceneSlack; dy <= kIkChainSceneSlack && !hipSeen; ++dy)
        for (s64 dx = -kIkChainSceneSlack; dx <= kIkChainSceneSlack && !hipSeen; ++dx)
            hipSeen = colourAt({hip.x + static_cast<f64>(dx), hip.y + static_cast<f64>(dy)}) ==
                      kIkChainSceneLegColour;
    EXPECT_TRUE(hipSeen) << "no leg line at the hip (" << hip.x << ", " << hip.y << ")";
}

} // namespace apprun_ik_chain_test
