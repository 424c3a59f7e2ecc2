// apprun --scene fullbody-ik as a user runs it, its whole 300 frames: every fifth frame both hands'
// distances to their points and their shoulders', whether the solve pulled the body for each, and
// whether every joint matrix is finite, held to the full-body IK's rule through the walk's first
// cycle, where the points stay in reach, and on past them, where the solve pulls the body back;
// and the last picture: the body's bones as lines with a hand on each point's cross while its feet
// have walked on. The run steps a frame of the walk a frame, however fast it is paced.

#include "engine/app/unit/unit_manager.h"
#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/fbik_walk_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_fullbody_ik_scene.h"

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

namespace apprun_fullbody_ik_test {

using namespace model_fixtures;

// The scene's own length: the first cycle in reach, the points passed, the body pulled back.
constexpr u32 kFullbodyIkSceneFrames = 300;
constexpr u32 kFullbodyIkSceneWidth = 640, kFullbodyIkSceneHeight = 480;
constexpr f64 kFullbodyIkSceneTouch = 1e-3;
// How far beyond the straight arm the solve's final pose may leave a pulled point over this run
// (its collars turn by the spine's shares, not the whole turn its iterations reckoned with).
constexpr f64 kFullbodyIkScenePulledPast = 0.01;
constexpr f64 kFullbodyIkSceneFovDegrees = 40.0; // the camera's default, vertical
// Lines are a pixel wide either side of where they fall, and the last picture is of the frame
// before the last: a line is looked for this many pixels round where it should be.
constexpr s64 kFullbodyIkSceneSlack = 4;

struct FullbodyIkSceneHand {
    f64 hand, shoulder;
    bool pulled;
};
struct FullbodyIkSceneLine {
    FullbodyIkSceneHand side[2];
    bool finite;
};

using FullbodyIkScenePixel = apprun_test::ScenePixel;

// Where a world point falls on the picture, through the scene's camera.
FullbodyIkScenePixel fullbodyIkSceneScreen(const Vector3& p) {
    const f64 eye[3] = {kFullbodyIkCameraPos[0], kFullbodyIkCameraPos[1], kFullbodyIkCameraPos[2]};
    const f64 look[3] = {kFullbodyIkLook[0], kFullbodyIkLook[1], kFullbodyIkLook[2]};
    return apprun_test::projectScenePoint(eye, look, kFullbodyIkSceneFovDegrees, kFullbodyIkSceneWidth,
                                          kFullbodyIkSceneHeight, p);
}

// The walk alone after each of frames 1 to `frames` of the forward motion, the body in a unit
// manager of its own: entry f - 1 after f frames.
std::vector<FbikWalkFigures> fullbodyIkSceneWalkAlone(u32 frames) {
    FbikWalkRig rig;
    EXPECT_TRUE(rig.ready());
    sUnit manager(1, 16);
    auto* body = new uModel();
    EXPECT_TRUE(manager.add(0, body));
    rig.pose(*body, kFbikWalkForward);
    std::vector<FbikWalkFigures> out;
    for (u32 f = 0; f < frames; ++f) {
        manager.move();
        out.push_back(measureFbikWalk(*body));
    }
    return out;
}

TEST(FullbodyIkSceneToolTest,
     EveryFifthFrameTheHandsHoldTheirPointsAsFarAsTheArmsReachAndTheLastPictureShowsThem) {
    const TempFolder dir{"apprun_fullbody_ik_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("fullbody_ik.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "fullbody-ik", "--frames",
                       std::to_string(kFullbodyIkSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"fullbody_ik.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, FullbodyIkSceneLine> lines;
    const std::string hand = "hand ([0-9]+\\.[0-9]{6}) shoulder ([0-9]+\\.[0-9]{6}) pulled (yes|no)";
    const std::regex line("fullbody-ik frame ([0-9]+): right " + hand + " left " + hand +
                          " finite (yes|no)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        FullbodyIkSceneLine& l = lines[static_cast<u32>(std::stoul(it[1]))];
        for (const u32 side : {kFbikWalkRight, kFbikWalkLeft})
            l.side[side] = {std::stod(it[2 + 3 * side]), std::stod(it[3 + 3 * side]),
                            it[4 + 3 * side] == "yes"};
        l.finite = it[8] == "yes";
    }
    ASSERT_EQ(lines.size(), kFullbodyIkSceneFrames / kFullbodyIkLineFrames) << result.out;
    const std::vector<FbikWalkFigures> alone = fullbodyIkSceneWalkAlone(kFullbodyIkSceneFrames);
    const f64 arm = kFbikWalkArmLength;
    u32 heldLines = 0, pulledLines = 0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(frame % kFullbodyIkLineFrames, 0u);
        EXPECT_TRUE(l.finite);
        for (const u32 side : {kFbikWalkRight, kFbikWalkLeft}) {
            SCOPED_TRACE("side " + std::to_string(side));
            const FullbodyIkSceneHand& h = l.side[side];
            // The limb reaches a point within the arm's length of the shoulder; one beyond it, the
            // straight arm points at.
            EXPECT_LE(h.hand, std::max(h.shoulder - arm, 0.0) + kFullbodyIkSceneTouch)
                << "shoulder " << h.shoulder;
            // The solve pulls the body until its iterations have the point in reach.
            EXPECT_LE(h.shoulder, arm + kFullbodyIkScenePulledPast);
            // Where the walk alone keeps the point well in reach of its shoulder nothing pulls;
            // where it leaves it well out of reach (more than the collar's swing makes up), the
            // solve pulls. In between the collar's swing decides.
            const f64 walked = alone[frame - 1].pointToShoulder[side];
            if (walked <= arm - kFbikWalkReachMargin) {
                EXPECT_FALSE(h.pulled) << "the walk alone keeps the point " << walked << " from the shoulder";
                ++heldLines;
            }
            if (walked >= arm + kFbikWalkReachMargin) {
                EXPECT_TRUE(h.pulled) << "the walk alone leaves the point " << walked << " from the shoulder";
                ++pulledLines;
            }
        }
    }
    // Both phases are in the run: the first cycle in reach, and long enough past the points.
    EXPECT_GE(heldLines, 2u * kFbikWalkCycleFrames / kFullbodyIkLineFrames);
    EXPECT_GT(pulledLines, 2u * 10u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kFullbodyIkSceneWidth);
    ASSERT_EQ(height, kFullbodyIkSceneHeight);
    const auto colourAt = [&](const FullbodyIkScenePixel& at) {
        const s64 x = std::lround(at.x), y = std::lround(at.y);
        if (x < 0 || y < 0 || x >= static_cast<s64>(width) || y >= static_cast<s64>(height))
            return 0u;
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    };
    const auto seenNear = [&](const Vector3& place, u32 colour) {
        const FullbodyIkScenePixel at = fullbodyIkSceneScreen(place);
        for (s64 dy = -kFullbodyIkSceneSlack; dy <= kFullbodyIkSceneSlack; ++dy)
            for (s64 dx = -kFullbodyIkSceneSlack; dx <= kFullbodyIkSceneSlack; ++dx)
                if (colourAt({at.x + static_cast<f64>(dx), at.y + static_cast<f64>(dy)}) == colour)
                    return true;
        return false;
    };
    u32 bones = 0, crosses = 0;
    for (const u32 p : pixels) {
        bones += p == kFullbodyIkSceneBoneColour ? 1u : 0u;
        crosses += p == kFullbodyIkScenePointColour ? 1u : 0u;
    }
    // A body some 170 tall seen from about 350 away: its 59 bones make some hundreds of pixels.
    EXPECT_GT(bones, 500u) << "the bones";
    // Two crosses of three lines 12 long: some tens of pixels each.
    EXPECT_GT(crosses, 2u * 20u) << "the crosses";
    for (const u32 side : {kFbikWalkRight, kFbikWalkLeft}) {
        SCOPED_TRACE("side " + std::to_string(side));
        // The cross's centre shows its colour, and a hand's bones end beside it.
        EXPECT_EQ(colourAt(fullbodyIkSceneScreen(kFbikWalkHandPoint[side])), kFullbodyIkScenePointColour);
        EXPECT_TRUE(seenNear(kFbikWalkHandPoint[side], kFullbodyIkSceneBoneColour)) << "no bone at the point";
    }
    // The body walked on while its upper body was held back: the legs reach on past the points by
    // more than two steps (the walk goes to the right of the picture), toward where the walk alone
    // plants its feet, which the dragged hips no longer let them reach.
    const Vector3& point = kFbikWalkHandPoint[kFbikWalkLeft];
    const f64 pastX =
        fullbodyIkSceneScreen({point.x, kFbikWalkAnkleHeight, point.z + 2.0f * kFbikWalkStepLength, 0.0f}).x;
    s64 rightmost = -1;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] == kFullbodyIkSceneBoneColour)
                rightmost = std::max<s64>(rightmost, x);
    EXPECT_GT(static_cast<f64>(rightmost), pastX);
    // Nor is the body still at its start: no bone where the planted ankle stood at the first frame.
    EXPECT_FALSE(seenNear(alone[0].ankle[fbikWalkPlantedFoot(0)], kFullbodyIkSceneBoneColour));
}

} // namespace apprun_fullbody_ik_test
