// apprun --scene ik-leg as a user runs it: every printed line over 400 frames (four steps, one sway
// of the carrier; the model tests walk the path frame by frame for longer), stance and swing alike,
// against what the IK, its ground check and the toe's rotation limit must give, and the last picture
// seen from the side. A frame of the path a frame, unpaced.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/ik_leg_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_ik_leg_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_ik_leg_test {

constexpr u32 kIkLegSceneFrames = 400;
constexpr u32 kIkLegSceneWidth = 640, kIkLegSceneHeight = 480;
// A held foot is on the slope up to the float rounding of the cast and the solve.
constexpr f64 kIkLegSceneTouch = 1e-3;
// Lines are drawn a pixel wide on either side of where they fall; the last picture is of the frame
// before the last, and the foot moves under a pixel a frame.
constexpr f64 kIkLegSceneSlack = 3.0;

struct IkLegSceneLine {
    f64 distance;
    f64 ankle[3];
    f64 toeTurn;
    long nan;
};

struct IkLegScenePixel {
    f64 x, y;
};

IkLegScenePixel ikLegSceneScreen(f64 x, f64 y) {
    return {kIkLegSceneWidth / 2.0 + x * kIkLegPixelsPerUnit,
            kIkLegSceneHeight / 2.0 - (y - kIkLegViewCentreY) * kIkLegPixelsPerUnit};
}

TEST(IkLegSceneToolTest,
     EveryLineHoldsTheFootOnTheSlopeInTheStanceOnTheTargetInTheSwingAndThePictureShowsIt) {
    using namespace model_fixtures;
    const TempFolder dir{"apprun_ik_leg_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("ik_leg.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "ik-leg", "--frames",
                                          std::to_string(kIkLegSceneFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"ik_leg.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, IkLegSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]{6})";
    const std::regex line("ik-leg frame ([0-9]+): foot distance " + number + " ankle " + number + " " +
                          number + " " + number + " toe turn ([0-9]+\\.[0-9]{3}) nan ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]),
                                                      {std::stod(it[3]), std::stod(it[4]), std::stod(it[5])},
                                                      std::stod(it[6]),
                                                      std::stol(it[7])};
    ASSERT_EQ(lines.size(), kIkLegSceneFrames / kIkLegLineFrames) << result.out;
    const Vector3 normal = legSlopeNormal();
    u32 stance = 0, swing = 0;
    f64 highest = 0.0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kIkLegLineFrames, 0u);
        EXPECT_EQ(l.nan, 0);
        // The rotation limit runs after the look-at; the line's three places round it up.
        EXPECT_LE(l.toeTurn, kIkLegToeLimitDegrees + 1e-2);
        const Vector3 target = ikLegTargetAt(frame);
        EXPECT_NEAR(l.ankle[0], target.x, kIkLegSceneTouch);
        EXPECT_NEAR(l.ankle[2], target.z, kIkLegSceneTouch);
        if (target.y < legSlopeHeight(target.x)) {
            // The ground check lifts a target below the slope onto it.
            ++stance;
            EXPECT_LE(std::fabs(l.distance), kIkLegSceneTouch) << "the ground check let the foot go";
        } else {
            // Above the slope the target is in reach: the ankle is on it, lifted by the swing.
            ++swing;
            EXPECT_NEAR(l.ankle[1], target.y, kIkLegSceneTouch);
            EXPECT_NEAR(l.distance, target.x * normal.x + target.y * normal.y + target.z * normal.z,
                        kIkLegSceneTouch);
            highest = std::max(highest, l.distance);
        }
    }
    // Both phases are in the figures, the swing's lift (0.16 at its top) with them.
    EXPECT_GT(stance, lines.size() / 2);
    EXPECT_GT(swing, lines.size() / 5);
    EXPECT_GT(highest, 0.1);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kIkLegSceneWidth);
    ASSERT_EQ(height, kIkLegSceneHeight);
    const f64 tan = std::tan(kLegSlopeDegrees * std::numbers::pi / 180.0);
    // The slope's line on the screen: its row at a column.
    const auto slopeRow = [&](f64 column) {
        const f64 x = (column - kIkLegSceneWidth / 2.0) / kIkLegPixelsPerUnit;
        return ikLegSceneScreen(x, tan * x).y;
    };
    u32 ground = 0, bone = 0, foot = 0, groundOffLine = 0;
    f64 footFar = 0.0, footLeft = INFINITY, footRight = -INFINITY;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 p = pixels[static_cast<size_t>(y) * width + x];
            const f64 off = std::fabs(static_cast<f64>(y) - slopeRow(x));
            if (p == kIkLegGroundColour) {
                ++ground;
                groundOffLine += off > kIkLegSceneSlack ? 1u : 0u;
            } else if (p == kIkLegBoneColour) {
                ++bone;
            } else if (p == kIkLegFootColour) {
                ++foot;
                footFar = std::max(footFar, off);
                footLeft = std::min(footLeft, static_cast<f64>(x));
                footRight = std::max(footRight, static_cast<f64>(x));
            }
        }
    // The slope crosses the whole picture.
    EXPECT_GT(ground, width / 2) << "the slope";
    EXPECT_EQ(groundOffLine, 0u) << "slope pixels away from the slope's line";
    // Thigh and shin, each half a unit.
    EXPECT_GT(bone, static_cast<u32>(kIkLegBone * kIkLegPixelsPerUnit)) << "the leg";
    // The foot lies on the slope from the ankle, where the path's target put it, to the toe.
    ASSERT_GT(foot, static_cast<u32>(0.5 * kIkLegToeLength * kIkLegPixelsPerUnit)) << "the foot";
    EXPECT_LE(footFar, kIkLegSceneSlack) << "foot pixels off the slope's line";
    const Vector3 ankle = ikLegTargetAt(kIkLegSceneFrames - 2);
    EXPECT_NEAR(footLeft, ikLegSceneScreen(ankle.x, 0.0).x, kIkLegSceneSlack) << "the ankle";
    EXPECT_NEAR(footRight - footLeft, kIkLegToeLength * kIkLegPixelsPerUnit * std::cos(std::atan(tan)),
                2.0 * kIkLegSceneSlack)
        << "the toe";
}

} // namespace apprun_ik_leg_test
