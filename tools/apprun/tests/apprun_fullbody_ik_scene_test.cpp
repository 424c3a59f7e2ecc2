// apprun --scene fullbody-ik as a user runs it: both hands' distances to their points and whether
// every joint matrix is finite every 10 frames over the walk's first cycle, and the last picture:
// the body's bones as lines with a hand on each point's cross while the body has walked on. The run
// paces 60 frames a second, a frame of the walk a frame.

#include "engine/app/unit/unit_manager.h"
#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/fbik_walk_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_fullbody_ik_scene.h"

#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_fullbody_ik_test {

using namespace model_fixtures;

// The walk's first cycle, over which both points stay in reach of their shoulders.
constexpr u32 kFullbodyIkSceneFrames = kFbikWalkCycleFrames;
constexpr u32 kFullbodyIkSceneWidth = 640, kFullbodyIkSceneHeight = 480;
constexpr f64 kFullbodyIkSceneTouch = 1e-3;
constexpr f64 kFullbodyIkSceneFovDegrees = 40.0; // the camera's default, vertical
// Lines are a pixel wide either side of where they fall, and the last picture is of the frame
// before the last: a line is looked for this many pixels round where it should be.
constexpr s64 kFullbodyIkSceneSlack = 4;

struct FullbodyIkSceneLine {
    f64 right, left;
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

// The walk alone after `frames` frames of the forward motion, the body in a unit manager of its own.
FbikWalkFigures fullbodyIkSceneWalkAlone(u32 frames) {
    FbikWalkRig rig;
    EXPECT_TRUE(rig.ready());
    sUnit manager(1, 16);
    auto* body = new uModel();
    EXPECT_TRUE(manager.add(0, body));
    rig.pose(*body, kFbikWalkForward);
    for (u32 f = 0; f < frames; ++f)
        manager.move();
    return measureFbikWalk(*body);
}

TEST(FullbodyIkSceneToolTest, EveryTenthFrameBothHandsAreOnTheirPointsAndTheLastPictureShowsThem) {
    const TempFolder dir{"apprun_fullbody_ik_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("fullbody_ik.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "fullbody-ik", "--frames",
                       std::to_string(kFullbodyIkSceneFrames), "--fps", "60", "--png", png},
                      dir, {{"rundata"}, {"fullbody_ik.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, FullbodyIkSceneLine> lines;
    const std::regex line("fullbody-ik frame ([0-9]+): right hand ([0-9]+\\.[0-9]{6}) left hand "
                          "([0-9]+\\.[0-9]{6}) finite (yes|no)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it)
        lines[static_cast<u32>(std::stoul((*it)[1]))] = {std::stod((*it)[2]), std::stod((*it)[3]),
                                                         (*it)[4] == "yes"};
    ASSERT_EQ(lines.size(), kFullbodyIkSceneFrames / kFullbodyIkLineFrames) << result.out;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kFullbodyIkLineFrames, 0u);
        EXPECT_LE(l.right, kFullbodyIkSceneTouch);
        EXPECT_LE(l.left, kFullbodyIkSceneTouch);
        EXPECT_TRUE(l.finite);
    }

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
    // The body walked on: the planted foot stands where the walk alone puts it at the frame before
    // the last (the IK's feet follow the motion), well past the points.
    const u32 drawn = kFullbodyIkSceneFrames - 1;
    const FbikWalkFigures alone = fullbodyIkSceneWalkAlone(drawn);
    const Vector3& ankle = alone.ankle[fbikWalkPlantedFoot(drawn - 1)];
    ASSERT_GT(ankle.z, kFbikWalkHandPoint[kFbikWalkRight].z + kFbikWalkStepLength / 2.0f);
    EXPECT_TRUE(seenNear(ankle, kFullbodyIkSceneBoneColour))
        << "no bone at the planted ankle (" << ankle.x << ", " << ankle.y << ", " << ankle.z << ")";
    // Nor is the body still at its start: no bone where the planted ankle stood at the first frame.
    const FbikWalkFigures first = fullbodyIkSceneWalkAlone(1);
    EXPECT_FALSE(seenNear(first.ankle[fbikWalkPlantedFoot(0)], kFullbodyIkSceneBoneColour));
}

} // namespace apprun_fullbody_ik_test
