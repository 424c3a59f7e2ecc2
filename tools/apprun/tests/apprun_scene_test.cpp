// apprun's showcase scenes as a user runs them: their lines and their last pictures as PNGs. First
// --scene model-lod: the box model drawn through the camera system with the package's model
// programs, its line a frame.
//
// The expectations are the scene's own terms, worked here: the camera backs away from 500 to 4000
// units over frames 0-119 (to 1000 at frame 60, 3000 at frame 80, straight between, whole units),
// the model's level is 1 up to 1000
// units, 2 past 1000 and 4 past 3000, drawn in 4, 2 and 2 primitives, and nothing is drawn from
// frame 100 on. The picture is 640 x 480 through a 40-degree vertical field of view; the box spans
// -100 to 100 on each axis, so its front face (z = 100) bounds it on the screen. The render system
// executes a frame while the next one records: the last picture of a run of n frames is the one
// recorded in frame n - 2.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/ballistic_effect.h"
#include "tests/fixtures/model/leg_slope_fixture.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_bounce_scene.h"
#include "tools/apprun/apprun_constraint_scene.h"
#include "tools/apprun/apprun_effect_scene.h"
#include "tools/apprun/apprun_follow_scene.h"
#include "tools/apprun/apprun_leg_slope_scene.h"
#include "tools/apprun/apprun_lights_scene.h"
#include "tools/apprun/apprun_skin_scene.h"
#include "tools/apprun/apprun_sway_scene.h"
#include "tools/apprun/apprun_wind_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 kWidth = 640, kHeight = 480;
constexpr f64 kHalfFovTangent = 0.36397023426620234; // tan(20 degrees)
constexpr f64 kHalfSize = 100.0;
constexpr u32 kOpaqueBlack = 0xFF000000u;
constexpr u32 kOpaqueWhite = 0xFFFFFFFFu;

u32 scheduledDistance(u32 frame) {
    frame %= 120; // the cycle starts again
    if (frame <= 60)
        return 500 + 500 * frame / 60;
    if (frame <= 80)
        return 1000 + 2000 * (frame - 60) / 20;
    return 3000 + 1000 * (std::min(frame, 119u) - 80) / 39;
}

struct FrameLine {
    long distance = -1, level = -1, draws = -1;
};

std::map<u32, FrameLine> frameLines(const std::string& out) {
    std::map<u32, FrameLine> lines;
    // The box is in view the whole run: its undrawn line ("distance -") is no kind here.
    const std::regex line("model-lod frame ([0-9]+): distance ([0-9]+) level ([0-9]+) draws ([0-9]+)");
    for (const auto& g : apprun_test::sceneLinesOf(out, line))
        lines[static_cast<u32>(std::stoul(g[1]))] = {std::stol(g[2]), std::stol(g[3]), std::stol(g[4])};
    return lines;
}

// The front face's rectangle on the screen with the camera `distance` from the box's centre, in
// pixels (left, top, right, bottom).
struct Rect {
    f64 left, top, right, bottom;
};
Rect boxOnScreen(f64 distance) {
    const f64 ndcY = kHalfSize / ((distance - kHalfSize) * kHalfFovTangent);
    const f64 ndcX = ndcY * kHeight / kWidth;
    return {(1.0 - ndcX) * kWidth / 2, (1.0 - ndcY) * kHeight / 2, (1.0 + ndcX) * kWidth / 2,
            (1.0 + ndcY) * kHeight / 2};
}

// A copy of the build's run data in `dir`, as the build wrote it: what an earlier run in the folder
// wrote there (the shell's settings) is gone, so that every run of the same frames is the same run.
std::string freshRunData(const TempFolder& dir) {
    const std::string data = dir.path("rundata");
    std::filesystem::remove_all(data);
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    return data;
}

// Whether `pixel` (0xAARRGGBB) is of level `level`'s colour: its channel (red, green, blue for
// levels 0, 1, 2) above a sixteenth, the others at most half of it.
bool inLevelColour(u32 pixel, u32 level) {
    const u32 channels[3] = {(pixel >> 16) & 0xFFu, (pixel >> 8) & 0xFFu, pixel & 0xFFu};
    const u32 own = channels[level];
    if (own < 0x10 || (pixel >> 24) != 0xFFu)
        return false;
    for (u32 c = 0; c < 3; ++c)
        if (c != level && 2 * channels[c] > own)
            return false;
    return true;
}

class AppRunModelScene : public ::testing::Test {
protected:
    // A run of `frames` frames on a fresh copy of the build's run data (the shell writes its
    // settings there), with the last picture read back: one run for every test that asks for it.
    ToolRun run(u32 frames, std::vector<u32>& pixels) {
        const std::string data = freshRunData(mDir);
        const std::string png = mDir.path("last.png");
        ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "model-lod", "--frames",
                                        std::to_string(frames), "--png", png},
                                       mDir, {{"rundata"}, {"last.png"}});
        u32 width = 0, height = 0;
        std::string error;
        pixels.clear();
        if (result.exitCode == 0) {
            EXPECT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
        }
        return result;
    }

    const TempFolder mDir{"apprun_scene"};
    const ScopedEnv mVideo{"SDL_VIDEODRIVER", "dummy"};
    // A runtime folder of its own: another apprun running beside this one is another instance.
    const ScopedEnv mRuntime{"PLATFORM_RUNTIME_DIR", mDir.path()};
};

TEST_F(AppRunModelScene, EachFramePrintsTheDistanceTheLevelAndTheDrawsOfTheBox) {
    std::vector<u32> pixels;
    // The cycle and the first frame of the next: the picture presented last is the cycle's end.
    const ToolRun result = run(121, pixels);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, FrameLine> lines = frameLines(result.out);
    ASSERT_EQ(lines.size(), 121u) << result.out;
    for (const auto& [frame, line] : lines) {
        SCOPED_TRACE(frame);
        const u32 distance = scheduledDistance(frame);
        // The model measures the eye the view matrix gives back: within a unit of the camera.
        EXPECT_NEAR(static_cast<f64>(line.distance), distance, 1.0);
        const long level = distance > 3000 ? 4 : distance > 1000 ? 2 : 1;
        EXPECT_EQ(line.level, level);
        // Each part draws twice: its colour and the scene's depth copy.
        EXPECT_EQ(line.draws, frame % 120 >= 100 ? 0 : level == 1 ? 8 : 4);
    }
    // The edges: 1000 units is still level 1, 3000 still level 2.
    EXPECT_EQ(lines.at(60).level, 1);
    EXPECT_EQ(lines.at(61).level, 2);
    EXPECT_EQ(lines.at(80).level, 2);
    EXPECT_EQ(lines.at(81).level, 4);
    EXPECT_EQ(lines.at(99).draws, 4);
    EXPECT_EQ(lines.at(100).draws, 0);
    // The next cycle starts near, the box shown at its finest level again.
    EXPECT_EQ(lines.at(120).distance, 500);
    EXPECT_EQ(lines.at(120).draws, 8);
    // Its parts hidden, the box leaves only the clear colour.
    ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
    for (u32 i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], kOpaqueBlack) << "pixel " << i % kWidth << "," << i / kWidth;
}

// The last picture of each run: inside the box's rectangle its level's colour, outside the clear
// colour (two pixels of edge left out either way). The level's material is textured and lit, so
// "its colour" is its channel: the level's channel lit, the other two at most half of it.
TEST_F(AppRunModelScene, ThePictureShowsTheBoxInTheColourOfItsLevel) {
    const struct {
        u32 frames;
        u32 level; // 0, 1, 2 for levels 1, 2, 4
    } cases[] = {{15, 0}, {60, 0}, {75, 1}, {95, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<u32> pixels;
        const ToolRun result = run(c.frames, pixels);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
        const Rect box = boxOnScreen(scheduledDistance(c.frames - 2));
        u32 inside = 0, wrong = 0;
        for (u32 y = 0; y < kHeight; ++y) {
            for (u32 x = 0; x < kWidth; ++x) {
                const f64 cx = x + 0.5, cy = y + 0.5;
                const bool in =
                    cx > box.left + 2 && cx < box.right - 2 && cy > box.top + 2 && cy < box.bottom - 2;
                const bool out =
                    cx < box.left - 2 || cx > box.right + 2 || cy < box.top - 2 || cy > box.bottom + 2;
                const u32 p = pixels[y * kWidth + x];
                if (in) {
                    ++inside;
                    wrong += inLevelColour(p, c.level) ? 0 : 1;
                } else if (out) {
                    wrong += p != kOpaqueBlack ? 1 : 0;
                }
            }
        }
        EXPECT_GT(inside, 500u);
        EXPECT_EQ(wrong, 0u) << "box " << box.left << "," << box.top << " - " << box.right << ","
                             << box.bottom;
    }
}

TEST_F(AppRunModelScene, ASceneWithoutTheRunDataEndsWithCode2) {
    const ToolRun result = runTool({APPRUN_PATH, "--scene", "model-lod", "--frames", "2"}, mDir);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.err.find("--scene model-lod needs --data"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("model-lod frame"), std::string::npos) << result.out;
}

// apprun --scene wind: the effect system's wind advanced once a frame, its force printed every 60
// frames. The default wind keeps pitch and yaw about +Z within 45 degrees and the speed between 30
// and 40, and its swings never stand still.
// Whether a pixel of the colour lies within one pixel of (x, y) (pixels, y down) in the picture.
bool pictureHasNear(const std::vector<u32>& pixels, f64 x, f64 y, u32 colour) {
    for (s32 dy = -1; dy <= 1; ++dy)
        for (s32 dx = -1; dx <= 1; ++dx) {
            const s32 px = static_cast<s32>(std::floor(x)) + dx, py = static_cast<s32>(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < static_cast<s32>(kWidth) && py < static_cast<s32>(kHeight) &&
                pixels[py * kWidth + px] == colour)
                return true;
        }
    return false;
}

// A scene run on a copy of the build's run data, in a folder of its own. These scenes step one
// frame a frame whatever the rate: the test need not wait for a paced one. A run is made once for
// all the tests that ask for it (a scene's lines and its picture of the same frames).
class AppRunSceneRun : public ::testing::Test {
protected:
    AppRunSceneRun(const char* scene, const char* folder) : mScene(scene), mDir(folder) {}

    ToolRun run(u32 frames, const std::vector<std::string>& extra = {},
                const std::vector<std::string>& writes = {}) {
        const std::string data = freshRunData(mDir);
        std::vector<std::string> arguments = {
            APPRUN_PATH, "--data", data, "--scene", mScene, "--frames", std::to_string(frames),
            "--fps",     "1000"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runToolShared(arguments, mDir, {{"rundata"}, writes});
    }

    // `frames` frames with --png: the run runPicture reads the picture of.
    ToolRun runWithPicture(u32 frames) {
        return run(frames, {"--png", mDir.path("picture.png")}, {"picture.png"});
    }

    // Runs `frames` frames with --png and reads the last picture back: empty, the failure
    // reported, when the run or the file fails or the picture is not the window's size.
    std::vector<u32> runPicture(u32 frames, ToolRun& result) {
        const std::string png = mDir.path("picture.png");
        result = runWithPicture(frames);
        if (result.exitCode != 0) {
            ADD_FAILURE() << result.err;
            return {};
        }
        std::vector<u32> pixels;
        u32 width = 0, height = 0;
        std::string error;
        if (!port::gpu::readPng(png, width, height, pixels, error)) {
            ADD_FAILURE() << error;
            return {};
        }
        if (width != kWidth || height != kHeight) {
            ADD_FAILURE() << "a picture of " << width << "x" << height;
            return {};
        }
        return pixels;
    }

    const char* const mScene;
    const TempFolder mDir;
    const ScopedEnv mVideo{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv mRuntime{"PLATFORM_RUNTIME_DIR", mDir.path()};
};

class AppRunWindScene : public AppRunSceneRun {
protected:
    AppRunWindScene() : AppRunSceneRun("wind", "apprun_wind_scene") {}
};

struct WindLine {
    f64 pitch, yaw, speed;
};

// The force lines by frame, and in `deleted` the frames of the lines of the paused unit's deletion,
// each with what its reference read.
std::map<u32, WindLine> windLines(const std::string& out, std::map<u32, std::string>* deleted = nullptr) {
    std::map<u32, WindLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("wind frame ([0-9]+): pitch " + number + " yaw " + number + " speed " + number);
    const std::regex deletion("wind frame ([0-9]+): deleted the unit on paused line 31; its reference (.*)");
    const auto kinds = apprun_test::sceneLines(out, {line, deletion});
    for (const auto& g : kinds[0])
        lines[static_cast<u32>(std::stoul(g[1]))] = {std::stod(g[2]), std::stod(g[3]), std::stod(g[4])};
    if (deleted != nullptr)
        for (const auto& g : kinds[1])
            (*deleted)[static_cast<u32>(std::stoul(g[1]))] = g[2];
    return lines;
}

TEST_F(AppRunWindScene, EverySixtiethFramePrintsAForceWithinTheWindsRanges) {
    // Up to the frame that deletes the paused unit, a line's frame.
    static_assert(kWindSceneDeleteFrame % kWindSceneLineFrames == 0);
    const ToolRun result = run(kWindSceneDeleteFrame + 1);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<u32, std::string> deleted;
    const std::map<u32, WindLine> lines = windLines(result.out, &deleted);
    ASSERT_EQ(lines.size(), kWindSceneDeleteFrame / kWindSceneLineFrames + 1) << result.out;
    // The unit on the paused line, deleted by its owner once, reads null through its reference (and
    // the address sanitizer sees no read of it).
    const std::map<u32, std::string> once = {{kWindSceneDeleteFrame, "reads null"}};
    EXPECT_EQ(deleted, once) << result.out;
    u32 expectedFrame = 0;
    const WindLine* previous = nullptr;
    for (const auto& [frame, line] : lines) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(frame, expectedFrame);
        expectedFrame += 60;
        // The printed values are rounded to three places.
        EXPECT_LE(std::fabs(line.pitch), 45.001);
        EXPECT_LE(std::fabs(line.yaw), 45.001);
        EXPECT_GE(line.speed, 29.999);
        EXPECT_LE(line.speed, 40.001);
        if (previous != nullptr) {
            EXPECT_FALSE(line.pitch == previous->pitch && line.yaw == previous->yaw &&
                         line.speed == previous->speed);
        }
        previous = &line;
    }
}

// The force as an arrow from the screen's centre, 4 pixels a unit of its x (right) and y (up), with
// barbs of 10 pixels: a run of 62 frames shows the arrow of frame 60, whose line gives the force
// (x = S sin Y, y = -S cos Y sin P about +Z).
TEST_F(AppRunWindScene, ThePictureShowsTheForceAsAnArrowFromTheCentre) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(62, result);
    ASSERT_FALSE(pixels.empty());
    const std::map<u32, WindLine> lines = windLines(result.out);
    ASSERT_EQ(lines.count(60), 1u) << result.out;

    const WindLine& line = lines.at(60);
    const f64 pitch = line.pitch * std::numbers::pi / 180.0, yaw = line.yaw * std::numbers::pi / 180.0;
    const f64 cx = kWidth / 2.0, cy = kHeight / 2.0;
    const f64 tipX = cx + 4.0 * line.speed * std::sin(yaw);
    const f64 tipY = cy + 4.0 * line.speed * std::cos(yaw) * std::sin(pitch); // screen y runs down
    ASSERT_GT(std::hypot(tipX - cx, tipY - cy), 20.0) << "too short an arrow to tell";
    const u32 background = pixels[0];
    ASSERT_NE(background, kOpaqueWhite);
    auto whiteNear = [&](f64 x, f64 y) {
        for (s32 dy = -1; dy <= 1; ++dy)
            for (s32 dx = -1; dx <= 1; ++dx) {
                const s32 px = static_cast<s32>(std::floor(x)) + dx,
                          py = static_cast<s32>(std::floor(y)) + dy;
                if (px >= 0 && py >= 0 && px < static_cast<s32>(kWidth) && py < static_cast<s32>(kHeight) &&
                    pixels[py * kWidth + px] == kOpaqueWhite)
                    return true;
            }
        return false;
    };
    for (const f64 t : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_TRUE(whiteNear(cx + (tipX - cx) * t, cy + (tipY - cy) * t)) << "shaft at " << t;
    // Away from the shaft and the barbs (within 10 pixels of the tip) only the background.
    u32 stray = 0;
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x) {
            const f64 px = x + 0.5, py = y + 0.5;
            const f64 ux = tipX - cx, uy = tipY - cy, length2 = ux * ux + uy * uy;
            const f64 t = std::clamp(((px - cx) * ux + (py - cy) * uy) / length2, 0.0, 1.0);
            const f64 shaft = std::hypot(px - (cx + ux * t), py - (cy + uy * t));
            const f64 tip = std::hypot(px - tipX, py - tipY);
            if (shaft > 3.0 && tip > 13.0)
                stray += pixels[y * kWidth + x] != background ? 1 : 0;
        }
    }
    EXPECT_EQ(stray, 0u);
}

// apprun --scene model-skin: the model fixtures' figure walking in place, one motion frame a frame,
// skinned through the matrix palette. The thighs' turns are the walk's own (figureWalkAngle); where
// a shin stands follows from its thigh's joint and the two turns about x (a positive turn swings a
// hanging limb back, towards -z).
class AppRunSkinScene : public AppRunSceneRun {
protected:
    AppRunSkinScene() : AppRunSceneRun("model-skin", "apprun_skin_scene") {}
};

TEST_F(AppRunSkinScene, EveryFifteenthFramePrintsTheJointsTheMotionFrameAndTheThighsTurns) {
    using namespace model_fixtures;
    const ToolRun result = run(47);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::regex line("model-skin frame ([0-9]+): joints ([0-9]+) motion frame ([0-9]+) left thigh "
                          "(-?[0-9]+\\.[0-9]+) right thigh (-?[0-9]+\\.[0-9]+) palette writes ([0-9]+)");
    std::map<u32, std::vector<std::string>> lines;
    for (const std::vector<std::string>& g : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(g[1]))] = g;
    ASSERT_EQ(lines.size(), 4u) << result.out;
    for (const u32 frame : {0u, 15u, 30u, 45u}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(lines.count(frame), 1u) << result.out;
        const std::vector<std::string>& m = lines.at(frame);
        EXPECT_EQ(std::stoul(m[2]), kFigureJointCount);
        EXPECT_EQ(std::stoul(m[3]), frame);
        const f64 degrees = 180.0 / std::numbers::pi;
        EXPECT_NEAR(std::stod(m[4]), figureWalkAngle(FigureJoint::kLeftThigh, frame) * degrees, 0.01);
        EXPECT_NEAR(std::stod(m[5]), figureWalkAngle(FigureJoint::kRightThigh, frame) * degrees, 0.01);
        EXPECT_EQ(std::stoul(m[6]), frame + 1);
    }
}

// The pictures of frames 0 (legs straight down) and 15 (the left leg forward): the left shin's
// middle shows the figure where it stands in each and the background where it stood in the other;
// the head, which does not move, is the same in both.
TEST_F(AppRunSkinScene, TheFiguresPixelsMoveWithItsWalk) {
    using namespace model_fixtures;
    const f64 eye[3] = {kSkinEye[0], kSkinEye[1], kSkinEye[2]};
    const f64 look[3] = {kSkinTarget[0], kSkinTarget[1], kSkinTarget[2]};
    const auto shinMiddle = [](u32 frame) {
        f32 hip[3];
        figureBindPosition(FigureJoint::kLeftThigh, hip);
        const f64 thigh = figureWalkAngle(FigureJoint::kLeftThigh, frame);
        const f64 shin = thigh + figureWalkAngle(FigureJoint::kLeftShin, frame);
        return Vector3{hip[0], static_cast<f32>(hip[1] - 42.0 * std::cos(thigh) - 20.0 * std::cos(shin)),
                       static_cast<f32>(hip[2] - 42.0 * std::sin(thigh) - 20.0 * std::sin(shin)), 0.0f};
    };
    const auto at = [&](const std::vector<u32>& pixels, const Vector3& p) {
        const apprun_test::ScenePixel s = apprun_test::projectScenePoint(eye, look, 40.0, kWidth, kHeight, p);
        return pixels[static_cast<u32>(s.y) * kWidth + static_cast<u32>(s.x)];
    };
    ToolRun result;
    const std::vector<u32> first = runPicture(2, result); // frame 0
    ASSERT_FALSE(first.empty());
    const std::vector<u32> later = runPicture(17, result); // frame 15
    ASSERT_FALSE(later.empty());
    const Vector3 head{0.0f, 170.0f, 0.0f, 0.0f};
    EXPECT_NE(at(first, head), kOpaqueBlack);
    EXPECT_EQ(at(first, head), at(later, head));
    const Vector3 straight = shinMiddle(0), forward = shinMiddle(15);
    EXPECT_NE(at(first, straight), kOpaqueBlack);
    EXPECT_EQ(at(later, straight), kOpaqueBlack);
    EXPECT_NE(at(later, forward), kOpaqueBlack);
    EXPECT_EQ(at(first, forward), kOpaqueBlack);
    u32 moved = 0;
    for (size_t i = 0; i < first.size(); ++i)
        moved += first[i] != later[i] ? 1 : 0;
    EXPECT_GT(moved, 1000u);
}

// The figure is drawn lit and textured: about its head the checker's light and dark cells show on
// the two faces the camera sees (+x and +z), which the sun from (0.6, 1, 0.4) lights unequally. Drawn
// flat the head would be one colour.
TEST_F(AppRunSkinScene, TheFiguresHeadShowsItsCheckerOnFacesLitUnequally) {
    const f64 eye[3] = {kSkinEye[0], kSkinEye[1], kSkinEye[2]};
    const f64 look[3] = {kSkinTarget[0], kSkinTarget[1], kSkinTarget[2]};
    ToolRun result;
    const std::vector<u32> pixels = runPicture(2, result);
    ASSERT_FALSE(pixels.empty());
    const apprun_test::ScenePixel head =
        apprun_test::projectScenePoint(eye, look, 40.0, kWidth, kHeight, Vector3{0.0f, 170.0f, 0.0f, 0.0f});
    std::map<u32, u32> colours;
    u32 darkest = 255, brightest = 0;
    for (s32 dy = -10; dy <= 10; ++dy)
        for (s32 dx = -10; dx <= 10; ++dx) {
            const u32 p = pixels[static_cast<u32>(head.y + dy) * kWidth + static_cast<u32>(head.x + dx)];
            if (p == kOpaqueBlack)
                continue;
            ++colours[p];
            darkest = std::min(darkest, (p >> 8) & 0xFFu);
            brightest = std::max(brightest, (p >> 8) & 0xFFu);
        }
    EXPECT_GE(colours.size(), 3u);
    EXPECT_GT(brightest, darkest * 3 / 2) << "the checker's cells";
}

// apprun --scene effect-data: an effect list built at start and loaded through its loader, its
// elements binding by name the strip, the effect animation and the texture made beside it. Element
// 0 (a Polygon) binds all three, element 1 (a Billboard with no animation name) is unusable with
// 0x1000, element 2 (a Line) binds the strip from its draw block of vertex type 3, element 3 names a
// strip that is nowhere (0x20). The null points and the vertex list are found by their names.
class AppRunEffectScene : public AppRunSceneRun {
protected:
    AppRunEffectScene() : AppRunSceneRun("effect-data", "apprun_effect_scene") {}
};

TEST_F(AppRunEffectScene, PrintsEachElementsBindingAndTheFloatTrackOnce) {
    const ToolRun result = runWithPicture(3); // the picture's run
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string texture = "tex\\effect_data", anim = "fx\\effect_data\\anim",
                      strip = "fx\\effect_data\\strip";
    const std::string lines[] = {
        "effect-data element 0: kind 2 usable 1 bits 0x00000000 names " + texture + "," + anim + "," + strip,
        "effect-data element 1: kind 0 usable 0 bits 0x00001000 names " + texture,
        "effect-data element 2: kind 4 usable 1 bits 0x00000000 names " + strip,
        "effect-data element 3: kind 2 usable 0 bits 0x00000020 names " + texture + "," + anim,
        "effect-data nulls fx\\effect_data\\nulls count 3 type 1",
        "effect-data vertices fx\\effect_data\\vertices vertices 8 bytes 96",
        // Keys (10, 1.0) and (20, 3.0), Linear: before the first key, between, past the last.
        "effect-data track 0 t=5 1.000",
        "effect-data track 0 t=15 2.000",
        "effect-data track 0 t=30 3.000",
    };
    // Those lines and no other: every line the scene prints is one of them.
    std::vector<std::regex> kinds;
    for (const std::string& line : lines)
        kinds.emplace_back(std::regex_replace(line, std::regex("[\\\\.]"), "\\$&"));
    for (const size_t count : apprun_test::expectKnownLines(result.out, kinds))
        EXPECT_EQ(count, 1u);
    size_t from = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const size_t at = result.out.find(line + "\n");
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_GE(at, from) << "out of order";
        from = at;
        // Once, not a frame.
        EXPECT_EQ(result.out.find(line + "\n", at + 1), std::string::npos);
    }
}

// The four tracks as line strips, one band of the screen each, x the time from 0 to 60: at every
// key (and the float track halfway between its keys) the track's colour; every other drawn pixel
// one of the tracks' colours inside that track's band; between the bands and far from a line the
// clear colour.
TEST_F(AppRunEffectScene, ThePictureShowsEachTrackPassingThroughItsKeys) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(3, result);
    ASSERT_FALSE(pixels.empty());

    const auto pixelX = [](f64 t) {
        const f64 clip = kEffectClipLeft + (kEffectClipRight - kEffectClipLeft) * t / kEffectTimeEnd;
        return (clip + 1.0) * kWidth / 2.0;
    };
    const auto pixelY = [](u32 band, f64 value) {
        const EffectSceneTrack& track = kEffectTracks[band];
        const f64 top = 1.0 - band * kEffectBandHeight - kEffectBandMargin;
        const f64 bottom = 1.0 - (band + 1) * kEffectBandHeight + kEffectBandMargin;
        const f64 clip = bottom + (top - bottom) * (value - track.low) / (track.high - track.low);
        return (1.0 - clip) * kHeight / 2.0;
    };
    const auto colourNear = [&](f64 x, f64 y, u32 colour) { return pictureHasNear(pixels, x, y, colour); };
    for (u32 i = 0; i < kEffectTrackCount; ++i) {
        const EffectSceneTrack& track = kEffectTracks[i];
        for (u32 k = 0; k < track.keyCount; ++k) {
            SCOPED_TRACE(::testing::Message() << "track " << i << " key " << k);
            EXPECT_TRUE(colourNear(pixelX(track.keys[k].time), pixelY(i, track.keys[k].value), track.colour));
        }
    }
    EXPECT_TRUE(colourNear(pixelX(15), pixelY(0, 2.0), kEffectTracks[0].colour)) << "float track halfway";
    // The float track holds 3.0 after its last key: nothing at its band's low end there.
    EXPECT_EQ(pixels[static_cast<u32>(pixelY(0, 0.5)) * kWidth + static_cast<u32>(pixelX(40))], kOpaqueBlack);

    u32 drawn[kEffectTrackCount] = {}, stray = 0;
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x) {
            const u32 p = pixels[y * kWidth + x];
            if (p == kOpaqueBlack)
                continue;
            const f64 clip = 1.0 - (y + 0.5) * 2.0 / kHeight;
            const s32 band = static_cast<s32>(std::floor((1.0 - clip) / kEffectBandHeight));
            if (band >= 0 && band < static_cast<s32>(kEffectTrackCount) && p == kEffectTracks[band].colour)
                ++drawn[band];
            else
                ++stray;
        }
    }
    EXPECT_EQ(stray, 0u);
    // At least a pixel a column of the time axis for every line.
    for (u32 i = 0; i < kEffectTrackCount; ++i)
        EXPECT_GT(drawn[i], static_cast<u32>(pixelX(kEffectTimeEnd) - pixelX(0))) << "track " << i;
}

// apprun --scene constraint-order: a chain of three joints along +x from the root, "turn" on joint 0
// turning it by 60 degrees times a weight that falls from 1 by 0.02 a frame (0.98 after its first
// move in frame 0, 0 from frame 50 on, never below), "bend" on joint 2 turning it about joint 1 by
// 90 degrees at weight 1. The model applies joint 0's chain before joint 2's.
class AppRunConstraintScene : public AppRunSceneRun {
protected:
    AppRunConstraintScene() : AppRunSceneRun("constraint-order", "apprun_constraint_scene") {}
};

struct ConstraintLine {
    std::string applied, turnWeight, bendWeight;
};

std::map<u32, ConstraintLine> constraintLines(const std::string& out) {
    std::map<u32, ConstraintLine> lines;
    const std::regex line("constraint-order frame ([0-9]+): applied ([a-z,-]+) weights (-?[0-9]+\\.[0-9]{3}) "
                          "(-?[0-9]+\\.[0-9]{3})");
    for (const auto& g : apprun_test::sceneLinesOf(out, line))
        lines[static_cast<u32>(std::stoul(g[1]))] = {g[2], g[3], g[4]};
    return lines;
}

// The turn's weight after the move of `frame`, as the line prints it.
std::string turnWeightText(u32 frame) {
    const f64 weight = std::max(0.0, 1.0 - kConstraintBlendSpeed * (frame + 1.0));
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", weight);
    return text;
}

TEST_F(AppRunConstraintScene, EachFramePrintsTheChainsInJointOrderAndTheWeightsBlending) {
    const ToolRun result = run(120);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, ConstraintLine> lines = constraintLines(result.out);
    ASSERT_EQ(lines.size(), 120u) << result.out;
    EXPECT_EQ(lines.begin()->first, 0u);
    EXPECT_EQ(lines.rbegin()->first, 119u);
    for (const auto& [frame, line] : lines) {
        SCOPED_TRACE(frame);
        // Once each an evaluation, joint 0's chain first.
        EXPECT_EQ(line.applied, "turn,bend");
        EXPECT_EQ(line.turnWeight, turnWeightText(frame));
        EXPECT_EQ(line.bendWeight, "1.000");
    }
    EXPECT_EQ(lines.at(0).turnWeight, "0.980");
    EXPECT_EQ(lines.at(kConstraintBlendEndFrame - 2).turnWeight, "0.020");
    // The weight lands on 0 and stays: never a step below it.
    for (u32 frame = kConstraintBlendEndFrame; frame < 120; ++frame)
        EXPECT_EQ(lines.at(frame).turnWeight, "0.000") << frame;
}

// The joints as a strip from joint 0 through joint 1 to joint 2: mid-blend (frame 25, the turn at
// weight 0.48) and after it (frame 60, no turn left). Along both segments the line colour, where
// joint 2 would lie unbent and everywhere away from the segments the clear colour.
TEST_F(AppRunConstraintScene, ThePictureShowsJointTwoBentAboutJointOne) {
    const struct {
        u32 frames; // the last picture is the one recorded in frame `frames` - 2
        f64 turnWeight;
    } cases[] = {{27, 1.0 - kConstraintBlendSpeed * 26}, {62, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        ToolRun result;
        const std::vector<u32> pixels = runPicture(c.frames, result);
        ASSERT_FALSE(pixels.empty());

        // The joints in pixels, y down.
        const f64 degree = std::numbers::pi / 180.0;
        const f64 turn = kConstraintTurnDegrees * c.turnWeight * degree;
        const f64 bent = turn + kConstraintBendDegrees * degree;
        struct Point {
            f64 x, y;
        };
        const auto screen = [](f64 x, f64 y) {
            return Point{kWidth / 2.0 + x * kConstraintPixelsPerUnit,
                         kHeight / 2.0 - y * kConstraintPixelsPerUnit};
        };
        const f64 l = kConstraintBoneLength;
        const f64 x1 = kConstraintRootX + l * std::cos(turn), y1 = kConstraintRootY + l * std::sin(turn);
        const Point joints[3] = {screen(kConstraintRootX, kConstraintRootY), screen(x1, y1),
                                 screen(x1 + l * std::cos(bent), y1 + l * std::sin(bent))};
        const Point unbent = screen(x1 + 0.7 * l * std::cos(turn), y1 + 0.7 * l * std::sin(turn));

        const auto lineNear = [&](f64 x, f64 y) {
            return pictureHasNear(pixels, x, y, kConstraintLineColour);
        };
        for (u32 s = 0; s < 2; ++s)
            for (const f64 t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
                const Point& a = joints[s];
                const Point& b = joints[s + 1];
                EXPECT_TRUE(lineNear(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t))
                    << "segment " << s << " at " << t;
            }
        EXPECT_EQ(pixels[static_cast<u32>(unbent.y) * kWidth + static_cast<u32>(unbent.x)],
                  kConstraintClearColour);

        const auto distanceToSegment = [](f64 px, f64 py, const Point& a, const Point& b) {
            const f64 ux = b.x - a.x, uy = b.y - a.y;
            const f64 t = std::clamp(((px - a.x) * ux + (py - a.y) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
            return std::hypot(px - (a.x + ux * t), py - (a.y + uy * t));
        };
        u32 stray = 0;
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                const f64 px = x + 0.5, py = y + 0.5;
                if (distanceToSegment(px, py, joints[0], joints[1]) > 3.0 &&
                    distanceToSegment(px, py, joints[1], joints[2]) > 3.0)
                    stray += pixels[y * kWidth + x] != kConstraintClearColour ? 1 : 0;
            }
        EXPECT_EQ(stray, 0u);
    }
}

// apprun --scene effect-follow: an effect of two elements whose joint slots ride joints 1 and 2 of
// a model that swings them about its root, kFollowDegreesPerFrame a frame each way.
class AppRunFollowScene : public AppRunSceneRun {
protected:
    AppRunFollowScene() : AppRunSceneRun("effect-follow", "apprun_follow_scene") {}
};

TEST_F(AppRunFollowScene, TheSlotsStayOnTheirJointsTheWholeRunAndTheLifeEndsItInTheLastFrame) {
    constexpr u32 kFrames = 120; // one turn of the swing
    const ToolRun result = run(kFrames);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::regex line(
        "effect-follow frame ([0-9]+): slots ([0-9]+) largest distance ([0-9]+\\.[0-9]{3})");
    const std::regex end("effect-follow frame ([0-9]+): ended, life ([0-9]+)");
    const auto kinds = apprun_test::sceneLines(result.out, {line, end});
    std::map<u32, std::string> distances;
    for (const auto& g : kinds[0]) {
        EXPECT_EQ(g[2], "2");
        distances[static_cast<u32>(std::stoul(g[1]))] = g[3];
    }
    // Every tenth frame while the effect lives (every frame but the last), the slots exactly on
    // the joints.
    ASSERT_EQ(distances.size(), (kFrames - 2) / kFollowPrintEvery + 1) << result.out;
    for (const auto& [frame, distance] : distances) {
        EXPECT_EQ(frame % kFollowPrintEvery, 0u);
        EXPECT_LT(frame, kFrames - 1);
        EXPECT_EQ(distance, "0.000") << frame;
    }
    // A life of the run's frames, one step a frame, ends it in the last frame, once.
    ASSERT_EQ(kinds[1].size(), 1u) << result.out;
    EXPECT_EQ(kinds[1][0][1], std::to_string(kFrames - 1));
    EXPECT_EQ(kinds[1][0][2], std::to_string(kFrames));
    const std::string ended = "effect-follow frame " + std::to_string(kFrames - 1) + ": ended, life " +
                              std::to_string(kFrames) + "\n";
    const size_t at = result.out.find(ended);
    EXPECT_NE(at, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(": ended"), at + ended.find(": ended")) << "no end before the last frame";
    EXPECT_EQ(result.out.find("ended", at + ended.size()), std::string::npos);
}

// Frame 38's picture (the last of a 40-frame run): the arms from the root to each joint and a cross
// at each joint, where the slots are; nothing of the cross colour anywhere else.
TEST_F(AppRunFollowScene, ThePictureShowsACrossOnEachSwingingJoint) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(40, result);
    ASSERT_FALSE(pixels.empty());
    // The joints moved 38 frames' swing (the model counts its moves from the first).
    const f64 angle = kFollowDegreesPerFrame * 38.0 * std::numbers::pi / 180.0;
    struct Point {
        f64 x, y;
    };
    const Point tips[2] = {{kFollowArm * std::cos(angle), kFollowArm * std::sin(angle)},
                           {-kFollowArm * std::cos(-angle), -kFollowArm * std::sin(-angle)}};
    const auto screen = [](const Point& p) {
        return Point{kWidth / 2.0 + p.x * kFollowPixelsPerUnit, kHeight / 2.0 - p.y * kFollowPixelsPerUnit};
    };
    const auto colourNear = [&](f64 x, f64 y, u32 colour) { return pictureHasNear(pixels, x, y, colour); };
    u32 crossPixels = 0;
    for (u32 i = 0; i < kWidth * kHeight; ++i)
        crossPixels += pixels[i] == kFollowCrossColour ? 1 : 0;
    u32 nearCrosses = 0;
    for (const Point& tip : tips) {
        const Point c = screen(tip);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The cross's arms, either side of the joint.
        EXPECT_TRUE(colourNear(c.x - kFollowCrossPixels / 2, c.y, kFollowCrossColour));
        EXPECT_TRUE(colourNear(c.x + kFollowCrossPixels / 2, c.y, kFollowCrossColour));
        EXPECT_TRUE(colourNear(c.x, c.y - kFollowCrossPixels / 2, kFollowCrossColour));
        EXPECT_TRUE(colourNear(c.x, c.y + kFollowCrossPixels / 2, kFollowCrossColour));
        // Halfway along the arm, the arm colour.
        const Point mid = screen({tip.x / 2, tip.y / 2});
        EXPECT_TRUE(colourNear(mid.x, mid.y, kFollowArmColour));
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x)
                if (pixels[y * kWidth + x] == kFollowCrossColour &&
                    std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) <= kFollowCrossPixels + 2.0)
                    ++nearCrosses;
    }
    EXPECT_GT(crossPixels, 0u);
    EXPECT_EQ(nearCrosses, crossPixels); // no cross pixel away from a joint
}

// apprun --scene lights: four light kinds and a projector drawn by the unit manager through their
// deferred volumes. The camera (40 degrees vertical, 640 x 480) sits inside the point light's
// sphere and outside the other volumes. A bounded volume the camera is outside of draws in one pass
// when it is small on screen (the render system's level-of-detail threshold 0.057 above r^2 / z^2,
// r its bounding radius, z its centre's view depth); otherwise, like a volume around the camera, it
// clears the stencil first, marks it with one draw of its mesh and lights with a second. The sun
// lights the whole screen in one draw. No scene here is lit transparent-deferred, so nothing reaches
// the prepass (9).
class AppRunLightsScene : public AppRunSceneRun {
protected:
    AppRunLightsScene() : AppRunSceneRun("lights", "apprun_lights_scene") {}
};

struct Vec {
    f64 x, y, z;
};
Vec operator+(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(const Vec& a, f64 s) {
    return {a.x * s, a.y * s, a.z * s};
}
f64 dotOf(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec crossOf(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec unit(const Vec& a) {
    return a * (1.0 / std::sqrt(dotOf(a, a)));
}
Vec vec(const f32 (&p)[3]) {
    return {p[0], p[1], p[2]};
}

// The scene's camera: a right-handed look-at with +y up.
// A camera of the tool's 40-degree vertical view looking from `eye` at `target` with +y up.
struct LookCamera {
    LookCamera(const f32 (&eyeAt)[3], const f32 (&targetAt)[3], f64 nearestDepth)
        : eye(vec(eyeAt)), forward(unit(vec(targetAt) - eye)), right(unit(crossOf(forward, {0, 1, 0}))),
          up(crossOf(right, forward)), nearest(nearestDepth) {}
    Vec eye, forward, right, up;
    f64 nearest;

    f64 depth(const Vec& p) const { return dotOf(p - eye, forward); }
    // Pixels, y down; false closer than a unit past the nearest depth or off the screen.
    bool screen(const Vec& p, f64& sx, f64& sy) const {
        const Vec d = p - eye;
        const f64 z = dotOf(d, forward);
        if (z < nearest + 1.0)
            return false;
        const f64 ny = dotOf(d, up) / (z * kHalfFovTangent);
        const f64 nx = dotOf(d, right) / (z * kHalfFovTangent * kWidth / kHeight);
        sx = (1.0 + nx) * kWidth / 2;
        sy = (1.0 - ny) * kHeight / 2;
        return sx >= 2 && sy >= 2 && sx < kWidth - 2 && sy < kHeight - 2;
    }
};

struct LightLine {
    std::string key;
    u32 lightPass, prepass, stencil;
};

// The scene's three kinds of line, of each frame that printed them: each light's volume by its
// name, each model's draws and the shadow region's cover of each model's light sphere.
struct LightsLines {
    std::map<u32, std::map<std::string, LightLine>> volumes;
    std::map<u32, std::map<std::string, u32>> draws;
    std::map<u32, std::map<std::string, f64>> covers;
};

LightsLines lightsLines(const std::string& out) {
    LightsLines lines;
    const std::regex volume(
        "lights frame ([0-9]+): (u[A-Za-z]+) slot 0 key 0x([0-9A-F]{8}) passes 7:([0-9]+) "
        "9:([0-9]+) stencil ([0-9]+)");
    const std::regex draws("lights frame ([0-9]+): model ([a-z]+) draws ([0-9]+)");
    const std::regex cover("lights frame ([0-9]+): region cover ([a-z]+) ([0-9]\\.[0-9]{4})");
    const auto kinds = apprun_test::sceneLines(out, {volume, draws, cover});
    const auto frameOf = [](const std::string& text) { return static_cast<u32>(std::stoul(text)); };
    for (const auto& g : kinds[0])
        lines.volumes[frameOf(g[1])][g[2]] = {g[3], static_cast<u32>(std::stoul(g[4])),
                                              static_cast<u32>(std::stoul(g[5])),
                                              static_cast<u32>(std::stoul(g[6]))};
    for (const auto& g : kinds[1])
        lines.draws[frameOf(g[1])][g[2]] = static_cast<u32>(std::stoul(g[3]));
    for (const auto& g : kinds[2])
        lines.covers[frameOf(g[1])][g[2]] = std::stod(g[3]);
    return lines;
}

TEST_F(AppRunLightsScene, EachLightsVolumeRecordsItsKeyAndPassesAtTheFirstAndTheLastFrame) {
    constexpr u32 kFrames = 6; // the picture's run
    const ToolRun result = runWithPicture(kFrames);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto frames = lightsLines(result.out).volumes;
    ASSERT_EQ(frames.size(), 2u) << result.out;
    EXPECT_LT(frames.begin()->first, kFrames - 1);
    EXPECT_EQ(frames.rbegin()->first, kFrames - 1);

    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const auto stencilPath = [&](const Vec& centre, f64 radius) {
        const f64 z = camera.depth(centre);
        return 0.057 <= radius * radius / (z * z);
    };
    // The spot's sphere: halfway along its range, its radius over the rim and half the range.
    const f64 halfCone = kLightsSpotCone / 2.0 * std::numbers::pi / 180.0;
    const Vec spotCentre = vec(kLightsSpotPos) + vec(kLightsSpotDir) * (kLightsSpotRange / 2.0);
    const f64 spotRadius = std::sqrt(std::tan(halfCone) * std::tan(halfCone) + 0.25) * kLightsSpotRange;
    const Vec cuboidCentre =
        vec(kLightsCuboidPos) + vec(kLightsCuboidDir) * ((kLightsCuboidNear + kLightsCuboidFar) / 2);
    const f64 cuboidRadius = std::hypot(kLightsCuboidWidth / 2, kLightsCuboidHeight / 2,
                                        (kLightsCuboidFar - kLightsCuboidNear) / 2);
    // The camera is inside the point light's sphere and outside the other two volumes.
    const Vec toPoint = camera.eye - vec(kLightsPointPos);
    ASSERT_LT(std::sqrt(dotOf(toPoint, toPoint)), kLightsPointRange);
    ASSERT_GT(std::sqrt(dotOf(camera.eye - spotCentre, camera.eye - spotCentre)), spotRadius);
    ASSERT_GT(std::sqrt(dotOf(camera.eye - cuboidCentre, camera.eye - cuboidCentre)), cuboidRadius);
    const u32 spotClears = stencilPath(spotCentre, spotRadius) ? 1 : 0;
    const u32 cuboidClears = stencilPath(cuboidCentre, cuboidRadius) ? 1 : 0;

    // Mode 0 keys of the infinite, point, spot and cuboid light functions; the light pass's keys:
    // one draw, or the clear and two draws of the stencil path.
    const struct {
        const char* name;
        const char* key;
        u32 clears;
        u32 lightPass;
    } kExpected[] = {
        {"uInfiniteLight", "56272514", 0, 1},
        {"uPointLight", "C1293518", 1, 3},
        {"uSpotLight", "AFB78520", spotClears, spotClears != 0 ? 3u : 1u},
        {"uCuboidLight", "2C113529", cuboidClears, cuboidClears != 0 ? 3u : 1u},
    };
    for (const auto& [frame, lights] : frames) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(lights.size(), std::size(kExpected));
        for (const auto& expected : kExpected) {
            SCOPED_TRACE(expected.name);
            const auto it = lights.find(expected.name);
            ASSERT_NE(it, lights.end()) << result.out;
            EXPECT_EQ(it->second.key, expected.key);
            EXPECT_EQ(it->second.lightPass, expected.lightPass);
            EXPECT_EQ(it->second.prepass, 0u);
            EXPECT_EQ(it->second.stencil, expected.clears);
        }
    }
}

// The floor, the sphere, the torus and the box each record their standard material's opaque pass
// with its copy into the scene's depth and, the scene being lit deferred, the material's G-buffer
// repetition of both: four indexed draws a frame, at both frames that print.
TEST_F(AppRunLightsScene, EachModelRecordsItsMaterialPassAndItsLightingPass) {
    const ToolRun result = runWithPicture(6); // the picture's run
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, std::map<std::string, u32>> frames = lightsLines(result.out).draws;
    ASSERT_EQ(frames.size(), 2u) << result.out;
    EXPECT_EQ(frames.rbegin()->first, 5u);
    for (const auto& [frame, models] : frames) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(models.size(), 4u);
        for (const char* name : {"floor", "sphere", "torus", "box"}) {
            ASSERT_EQ(models.count(name), 1u) << name;
            EXPECT_EQ(models.at(name), 4u) << name;
        }
    }
}

// The outline of each volume where the camera projects it: most of the points the outline passes
// through that lie on the screen show its colour within a pixel (another outline may cross one).
TEST_F(AppRunLightsScene, ThePictureShowsEachVolumesOutlineWhereItProjects) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const auto circle = [](const Vec& centre, const Vec& u, const Vec& v, f64 radius) {
        std::vector<Vec> points;
        for (u32 i = 0; i < kLightsCircleSegments; ++i) {
            const f64 a = 2.0 * std::numbers::pi * i / kLightsCircleSegments;
            points.push_back(centre + u * (radius * std::cos(a)) + v * (radius * std::sin(a)));
        }
        return points;
    };
    // Corners from a centre, two half axes across and a depth axis: bit 0, 1, 2 their signs.
    const auto corners = [](const Vec& nearCentre, const Vec& farCentre, const Vec& nearAcross,
                            const Vec& nearUp, const Vec& farAcross, const Vec& farUp) {
        std::vector<Vec> points;
        for (u32 i = 0; i < 8; ++i) {
            const f64 a = (i & 1) != 0 ? 1.0 : -1.0, b = (i & 2) != 0 ? 1.0 : -1.0;
            points.push_back((i & 4) != 0 ? farCentre + farAcross * a + farUp * b
                                          : nearCentre + nearAcross * a + nearUp * b);
        }
        return points;
    };

    std::vector<Vec> point;
    for (const auto& [u, v] :
         {std::pair<Vec, Vec>{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}})
        for (const Vec& p : circle(vec(kLightsPointPos), u, v, kLightsPointRange))
            point.push_back(p);

    const Vec spotAxis = vec(kLightsSpotDir);
    const Vec spotU = unit(crossOf(spotAxis, std::fabs(spotAxis.y) < 0.9 ? Vec{0, 1, 0} : Vec{1, 0, 0}));
    const Vec spotV = crossOf(spotAxis, spotU);
    const f64 rim = kLightsSpotRange * std::tan(kLightsSpotCone / 2.0 * std::numbers::pi / 180.0);
    std::vector<Vec> spot = circle(vec(kLightsSpotPos) + spotAxis * kLightsSpotRange, spotU, spotV, rim);
    spot.push_back(vec(kLightsSpotPos));

    const Vec cuboidDir = vec(kLightsCuboidDir);
    const Vec cuboidRight = unit(crossOf(cuboidDir, vec(kLightsCuboidUp)));
    const Vec cuboidUp = crossOf(cuboidRight, cuboidDir);
    const Vec across = cuboidRight * (kLightsCuboidWidth / 2), high = cuboidUp * (kLightsCuboidHeight / 2);
    const std::vector<Vec> cuboid =
        corners(vec(kLightsCuboidPos) + cuboidDir * kLightsCuboidNear,
                vec(kLightsCuboidPos) + cuboidDir * kLightsCuboidFar, across, high, across, high);

    const Vec projectorDir = unit(vec(kLightsProjectorDir));
    const Vec projectorRight = unit(crossOf(projectorDir, {0, 1, 0}));
    const Vec projectorUp = crossOf(projectorRight, projectorDir);
    const f64 spread = std::tan(kLightsProjectorFov / 2.0 * std::numbers::pi / 180.0);
    const f64 n = kLightsProjectorNear * spread, f = kLightsProjectorFar * spread;
    const std::vector<Vec> projector =
        corners(vec(kLightsProjectorPos) + projectorDir * kLightsProjectorNear,
                vec(kLightsProjectorPos) + projectorDir * kLightsProjectorFar, projectorRight * n,
                projectorUp * n, projectorRight * f, projectorUp * f);

    // Halfway up each bone.
    const std::vector<Vec> bone = {{kLightsChainX, kLightsBone / 2, 0},
                                   {kLightsChainX, kLightsBone * 1.5, 0}};

    const struct {
        const char* name;
        const std::vector<Vec>* points;
        u32 colour;
        size_t fewestOnScreen;
    } kOutlines[] = {
        {"point", &point, kLightsPointColour, 16},   {"spot", &spot, kLightsSpotColour, 16},
        {"cuboid", &cuboid, kLightsCuboidColour, 8}, {"projector", &projector, kLightsProjectorColour, 8},
        {"bone", &bone, kLightsBoneColour, 2},
    };
    for (const auto& outline : kOutlines) {
        SCOPED_TRACE(outline.name);
        size_t onScreen = 0, shown = 0;
        for (const Vec& p : *outline.points) {
            f64 x = 0, y = 0;
            if (!camera.screen(p, x, y))
                continue;
            ++onScreen;
            shown += pictureHasNear(pixels, x, y, outline.colour) ? 1 : 0;
        }
        EXPECT_GE(onScreen, outline.fewestOnScreen);
        EXPECT_GE(shown * 10, onScreen * 9) << shown << " of " << onScreen;
    }
}

// The projector lays its checker on the floor it covers: where the floor lies inside its cone and
// nearer than its far plane (the floor points whose depth along its axis is 400 + 0.6 (z + 250) up
// to kLightsProjectorFar, about the axis) the picture shows the checker's white and black squares,
// which neither the floor's grey checker nor its lights give; away from the projector the floor has
// neither.
TEST_F(AppRunLightsScene, TheProjectorsCheckerShowsOnTheFloorItCovers) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const Vec axis = unit(vec(kLightsProjectorDir));
    // A floor point well inside: 550 along the axis, 100 from it (the cone reaches 147 there).
    const Vec inside{0, 0, 20};
    ASSERT_LT(dotOf(inside - vec(kLightsProjectorPos), axis) + 0.6 * 30, kLightsProjectorFar);
    const auto count = [&](const Vec& centre) {
        u32 white = 0, black = 0;
        for (s32 i = -6; i <= 6; ++i)
            for (s32 k = -3; k <= 3; ++k) {
                f64 x = 0, y = 0;
                if (!camera.screen(centre + Vec{i * 10.0, 0, k * 10.0}, x, y))
                    continue;
                const u32 p = pixels[static_cast<u32>(y) * kWidth + static_cast<u32>(x)] & 0xFFFFFFu;
                white += p == 0xFFFFFFu ? 1 : 0;
                black += p == 0 ? 1 : 0;
            }
        return std::pair<u32, u32>{white, black};
    };
    const auto [white, black] = count(inside);
    EXPECT_GE(white, 10u);
    EXPECT_GE(black, 10u);
    const auto [farWhite, farBlack] = count(Vec{-450, 0, 450});
    EXPECT_EQ(farWhite + farBlack, 0u);
}

// Each bounded light lays its pool on the floor through its volume, in its own colour over the
// white sun: the point light's (1, 1, 0.5) from the volume around the camera (the stencil path from
// inside), the spot's (0.5, 1, 1) from the stencil path from outside, the cuboid's (1, 0.5, 1) from
// one draw. Under each, summed over a patch of the floor (its checker's black squares add nothing;
// the outlines' saturated pixels are left out), the channel the light lacks falls clearly behind
// the two it has; where no pool reaches the floor is grey.
TEST_F(AppRunLightsScene, EachLightsPoolTintsTheFloorUnderItInItsColour) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const auto patch = [&](const Vec& centre) {
        std::array<f64, 3> sum{};
        for (s32 i = -3; i <= 3; ++i)
            for (s32 k = -3; k <= 3; ++k) {
                f64 x = 0, y = 0;
                if (!camera.screen(centre + Vec{i * 8.0, 0, k * 8.0}, x, y))
                    continue;
                const u32 p = pixels[static_cast<u32>(y) * kWidth + static_cast<u32>(x)];
                const u32 c[3] = {(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu};
                const bool outline = std::max({c[0], c[1], c[2]}) == 255 && std::min({c[0], c[1], c[2]}) == 0;
                for (u32 ch = 0; ch < 3 && !outline; ++ch)
                    sum[ch] += c[ch];
            }
        return sum;
    };
    const struct {
        const char* name;
        Vec centre;
        u32 lacking; // the channel the light has least of: 0 red, 1 green, 2 blue
    } pools[] = {{"point", {150, 0, 570}, 2}, {"spot", {-230, 0, 110}, 0}, {"cuboid", {400, 0, 80}, 1}};
    for (const auto& pool : pools) {
        SCOPED_TRACE(pool.name);
        const auto sum = patch(pool.centre);
        SCOPED_TRACE(testing::Message() << "sums " << sum[0] << " " << sum[1] << " " << sum[2]);
        for (u32 ch = 0; ch < 3; ++ch) {
            if (ch != pool.lacking) {
                EXPECT_LT(sum[pool.lacking], 0.93 * sum[ch]) << "channel " << ch;
            }
        }
    }
    // Beyond every light's reach: the point light's range, the spot's cone and the cuboid's box.
    const Vec away{-550, 0, -200};
    ASSERT_GT(std::sqrt(dotOf(away - vec(kLightsPointPos), away - vec(kLightsPointPos))), kLightsPointRange);
    const auto sum = patch(away);
    SCOPED_TRACE(testing::Message() << "away " << sum[0] << " " << sum[1] << " " << sum[2]);
    EXPECT_GT(sum[0], 0.0);
    EXPECT_NEAR(sum[0], sum[1], 0.01 * sum[0]);
    EXPECT_NEAR(sum[0], sum[2], 0.01 * sum[0]);
}

// The sphere lit by its lights: its top, facing the sun and the spot above it, far brighter than
// its lower front, which faces away from both. Points on the camera's side of the sphere, off the
// spot's outline.
TEST_F(AppRunLightsScene, TheSpheresTopFacingItsLightsIsBrighterThanItsLowerFront) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const auto pixelAt = [&](const Vec& normal) {
        const Vec p = vec(kLightsSpherePos) + unit(normal) * kLightsSphereRadius;
        f64 x = 0, y = 0;
        EXPECT_TRUE(camera.screen(p, x, y));
        return pixels[static_cast<u32>(y) * kWidth + static_cast<u32>(x)];
    };
    const auto channel = [](u32 pixel, u32 shift) { return static_cast<s32>((pixel >> shift) & 0xFFu); };
    const auto brightness = [&](u32 pixel) {
        return channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0);
    };
    const u32 top = pixelAt({0.15, 0.85, 0.5});
    const u32 lowerFront = pixelAt({-0.3, -0.5, 0.8});
    SCOPED_TRACE(testing::Message() << std::hex << "top " << top << " lower front " << lowerFront);
    EXPECT_GT(brightness(top), brightness(lowerFront) + 120);
}

// The sphere is shiny (kLightsSphereSpecular at kLightsSpherePower): where the sun's direction and
// the way to the eye make equal angles with its normal, it shows the sun's highlight, white x the
// sun's colour, over the diffuse light: no channel there falls below the highlight alone.
TEST_F(AppRunLightsScene, TheShinySphereShowsTheSunsHighlightWhereItMirrorsTheSun) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const Vec centre = vec(kLightsSpherePos), toSun = unit(vec(kLightsSunDir));
    Vec n{0, 1, 0}, p{};
    for (u32 i = 0; i < 20; ++i) {
        p = centre + n * kLightsSphereRadius;
        n = unit(toSun + unit(camera.eye - p));
    }
    f64 x = 0, y = 0;
    ASSERT_TRUE(camera.screen(p, x, y));
    u32 brightest = 0;
    for (s32 dy = -6; dy <= 6; ++dy)
        for (s32 dx = -6; dx <= 6; ++dx) {
            const u32 pixel = pixels[static_cast<u32>(y + dy) * kWidth + static_cast<u32>(x + dx)];
            brightest =
                std::max(brightest, std::min({(pixel >> 16) & 0xFFu, (pixel >> 8) & 0xFFu, pixel & 0xFFu}));
        }
    // The main target stores sRGB; the highlight's linear value is the sun's colour at its peak.
    const f64 sun = kLightsSunColour;
    const u32 highlight = static_cast<u32>(std::lround(255.0 * (1.055 * std::pow(sun, 1.0 / 2.4) - 0.055)));
    EXPECT_GE(brightest, highlight) << "about " << x << "," << y;
}

// The shadow region about the box takes kLightsRegionCover of the sun's light from the box alone:
// the scene prints each model's cover (the box's, none of the others'), and the brightest pixels of
// the box's front face (its checker's white squares; nothing but the sun reaches that face) are the
// box's colour x the sun's diffuse light there x (1 - cover), stored as sRGB, within 3 codes.
TEST_F(AppRunLightsScene, TheShadowRegionTakesItsCoverOfTheSunsLightFromTheBoxAlone) {
    ToolRun result;
    const std::vector<u32> pixels = runPicture(6, result);
    ASSERT_FALSE(pixels.empty());
    // Both frames that print, the first lit one and the last: the region holds the box alone.
    const std::map<u32, std::map<std::string, f64>> frames = lightsLines(result.out).covers;
    ASSERT_EQ(frames.size(), 2u) << result.out;
    ASSERT_EQ(frames.rbegin()->first, 5u);
    for (const auto& [frame, covers] : frames) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(covers.size(), 4u) << result.out;
        for (const char* other : {"floor", "sphere", "torus"})
            EXPECT_EQ(covers.at(other), 0.0) << other;
        EXPECT_NEAR(covers.at("box"), kLightsRegionCover, 1e-4);
    }
    const f64 cover = frames.at(5).at("box");

    const LookCamera camera(kLightsEye, kLightsTarget, kLightsNearestDepth);
    const Vec front = vec(kLightsBoxPos) + Vec{0, 0, kLightsBoxHalf};
    std::array<u32, 3> brightest{};
    for (s32 i = -4; i <= 4; ++i)
        for (s32 k = -4; k <= 4; ++k) {
            f64 x = 0, y = 0;
            ASSERT_TRUE(camera.screen(front + Vec{i * 12.0, k * 12.0, 0}, x, y));
            const u32 p = pixels[static_cast<u32>(y) * kWidth + static_cast<u32>(x)];
            for (u32 ch = 0; ch < 3; ++ch)
                brightest[ch] = std::max(brightest[ch], (p >> (16 - 8 * ch)) & 0xFFu);
        }
    const f64 facing = dotOf(unit(vec(kLightsSunDir)), {0, 0, 1});
    const auto srgb = [](f64 v) {
        return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
    };
    for (u32 ch = 0; ch < 3; ++ch) {
        const f64 albedo = static_cast<f64>((kLightsBoxColour >> (16 - 8 * ch)) & 0xFFu) / 255.0;
        EXPECT_NEAR(brightest[ch], srgb(albedo * kLightsSunColour * facing * (1.0 - cover)), 3.0)
            << "channel " << ch << "; without the region " << srgb(albedo * kLightsSunColour * facing);
    }
}

// apprun --scene wind-sway: a swing model of 16 plates under a directional and a point wind, and a
// 64 x 64 wind field stepping every third frame. Every 60 frames the scene prints the wind rows the
// model recorded for plate 0, then at three probe points the winds' getForceAt beside the force of
// each recorded row. The reference forces are worked here from the rows by the winds' formulas:
//   directional: d (sin(p . d f + phase) + 1) A, d the row's centre;
//   point: (p - c) / |p - c| A max(0, 1 - |p - c| / r) (sin(f |p - c| + phase) + 1), c and r the
//   row's centre and its w.
struct SwayRow {
    f64 wave[3] = {}, centre[4] = {}, axis[4] = {};
};
struct SwayProbe {
    Vec directional{}, directionalFromRow{}, point{}, pointFromRow{}, field{};
};
struct SwayFrame {
    s32 directional = -1, points = -1, total = -1;
    std::map<u32, SwayRow> rows;
    std::map<u32, SwayProbe> probes;
    s64 steps = -1, arrows = -1;
    f64 longest = -1.0;
};

// The scene's lines by frame; a line that does not read as one of its kinds fails the test.
std::map<u32, SwayFrame> swayLines(const std::string& out) {
    std::map<u32, SwayFrame> frames;
    // Apart from apprun's own, the scene prints only its frame lines, each read below.
    apprun_test::expectKnownLines(out, {std::regex("wind-sway frame .*")});
    std::istringstream lines(out);
    const std::string prefix = "wind-sway frame ";
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind(prefix, 0) != 0)
            continue;
        std::istringstream in(text.substr(prefix.size()));
        u32 frame = 0;
        char colon = 0;
        std::string kind, word;
        in >> frame >> colon >> kind;
        SwayFrame& f = frames[frame];
        auto vec3 = [&](const char* name, Vec& v) {
            in >> word >> v.x >> v.y >> v.z;
            return word == name;
        };
        bool read = false;
        if (kind == "primitive") {
            u32 primitive = 99;
            in >> primitive >> word >> f.directional >> f.points >> f.total;
            read = primitive == 0 && word == "winds";
        } else if (kind == "row") {
            u32 j = 0;
            std::string waveWord, centreWord, axisWord;
            SwayRow row;
            in >> j >> waveWord >> row.wave[0] >> row.wave[1] >> row.wave[2] >> centreWord >> row.centre[0] >>
                row.centre[1] >> row.centre[2] >> row.centre[3] >> axisWord >> row.axis[0] >> row.axis[1] >>
                row.axis[2] >> row.axis[3];
            read = waveWord == "wave" && centreWord == "centre" && axisWord == "axis";
            f.rows[j] = row;
        } else if (kind == "probe") {
            u32 i = 0;
            SwayProbe probe;
            in >> i;
            read = vec3("directional", probe.directional) && vec3("row", probe.directionalFromRow) &&
                   vec3("point", probe.point) && vec3("row", probe.pointFromRow) &&
                   vec3("field", probe.field);
            f.probes[i] = probe;
        } else if (kind == "field") {
            std::string arrowsWord, longestWord;
            in >> word >> f.steps >> arrowsWord >> f.arrows >> longestWord >> f.longest;
            read = word == "steps" && arrowsWord == "arrows" && longestWord == "longest";
        }
        EXPECT_TRUE(read && !in.fail()) << text;
    }
    return frames;
}

class AppRunSwayScene : public AppRunSceneRun {
protected:
    AppRunSwayScene() : AppRunSceneRun("wind-sway", "apprun_sway_scene") {}

    // The one run the scene's tests share: its lines every 60 frames up to frame 180, and the
    // picture of frame 180.
    static constexpr u32 kRunFrames = 182;

    // The run, which shows frame 180's picture, with frame 180's lines in `frame`: empty, the
    // failure reported, when either is missing.
    std::vector<u32> pictureOfFrame180(SwayFrame& frame) {
        ToolRun result;
        std::vector<u32> pixels = runPicture(kRunFrames, result);
        const std::map<u32, SwayFrame> frames = swayLines(result.out);
        if (pixels.empty() || frames.count(180) == 0) {
            ADD_FAILURE() << result.out;
            return {};
        }
        frame = frames.at(180);
        return pixels;
    }
};

Vec swayDirectionalForce(const SwayRow& row, const Vec& p) {
    const Vec d{row.centre[0], row.centre[1], row.centre[2]};
    return d * ((std::sin(dotOf(p, d) * row.wave[1] + row.wave[2]) + 1.0) * row.wave[0]);
}

Vec swayPointForce(const SwayRow& row, const Vec& p) {
    const Vec offset = p - Vec{row.centre[0], row.centre[1], row.centre[2]};
    const f64 distance = std::sqrt(dotOf(offset, offset));
    const f64 fade = std::clamp(1.0 - distance / row.centre[3], 0.0, 1.0);
    return offset * (row.wave[0] * fade * (std::sin(row.wave[1] * distance + row.wave[2]) + 1.0) / distance);
}

void expectSwayNear(const Vec& actual, const Vec& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5) << what;
}

TEST_F(AppRunSwayScene, EverySixtiethFrameTheWindsForcesAgreeWithTheRowsPlateZeroRecorded) {
    const ToolRun result = runWithPicture(kRunFrames);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, SwayFrame> frames = swayLines(result.out);
    ASSERT_EQ(frames.size(), 4u) << result.out;
    u32 expectedFrame = 0;
    std::vector<f64> phases;
    for (const auto& [frame, f] : frames) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(frame, expectedFrame);
        expectedFrame += kSwayLineFrames;
        // Both winds reach plate 0 (the point wind no other plate): the directional one first.
        ASSERT_EQ(f.directional, 1);
        ASSERT_EQ(f.points, 2);
        ASSERT_EQ(f.total, 2);
        ASSERT_EQ(f.rows.size(), 2u);
        const SwayRow& directional = f.rows.at(0);
        const SwayRow& point = f.rows.at(1);
        // The rows are the winds' own, at the swing file's frequency factor of 1.
        EXPECT_EQ(directional.wave[0], kSwayDirectionalAmplification);
        EXPECT_FLOAT_EQ(directional.wave[1], kSwayDirectionalFrequency);
        EXPECT_EQ(point.wave[0], kSwayPointAmplification);
        EXPECT_FLOAT_EQ(point.wave[1], kSwayPointFrequency);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(directional.centre[k], kSwayDirection[k]);
            EXPECT_EQ(point.centre[k], kSwayPointPos[k]);
        }
        EXPECT_EQ(directional.centre[3], 0.0);
        EXPECT_EQ(point.centre[3], kSwayPointRange);
        phases.push_back(directional.wave[2]);

        ASSERT_EQ(f.probes.size(), 3u);
        for (const auto& [i, probe] : f.probes) {
            SCOPED_TRACE(i);
            const Vec p = vec(kSwayProbes[i]);
            const Vec fromDirectional = swayDirectionalForce(directional, p);
            const Vec fromPoint = swayPointForce(point, p);
            expectSwayNear(probe.directional, fromDirectional, "directional getForceAt");
            expectSwayNear(probe.point, fromPoint, "point getForceAt");
            expectSwayNear(probe.directionalFromRow, fromDirectional, "the scene's directional row force");
            expectSwayNear(probe.pointFromRow, fromPoint, "the scene's point row force");
        }
        // One step each time the accumulated frames pass the interval of 2: frames 2, 5, 8, ...
        EXPECT_EQ(f.steps, static_cast<s64>((frame + 1) / 3));
        EXPECT_EQ(f.arrows, static_cast<s64>(kSwayArrows * kSwayArrows));
    }
    // The sway moves on between the lines.
    for (size_t k = 1; k < phases.size(); ++k)
        EXPECT_NE(phases[k], phases[k - 1]) << "line " << k;
}

// The field's plan: 16 x 16 cells from column and row 2 in steps of 4, 0.7 pixels a world unit
// from the screen's centre (+x right, +z up), each an arrow along the field's wind (x right, z up)
// 10 pixels a unit with barbs of 5. A run of 182 frames shows the arrows of frame 180.
TEST_F(AppRunSwayScene, ThePictureShowsAnArrowOfTheFieldsWindAtEachPlanCell) {
    SwayFrame f;
    const std::vector<u32> pixels = pictureOfFrame180(f);
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(f.arrows, static_cast<s64>(kSwayArrows * kSwayArrows));

    const f64 halfGrid = kSwayFieldPitch * kSwayFieldCells / 2.0;
    auto screenOf = [&](f64 x, f64 z, f64& sx, f64& sy) {
        sx = kWidth / 2.0 + x * kSwayPlanPixelsPerUnit;
        sy = kHeight / 2.0 - z * kSwayPlanPixelsPerUnit;
    };
    std::vector<std::pair<f64, f64>> tails;
    u32 tailsShown = 0;
    for (u32 row = 0; row < kSwayArrows; ++row)
        for (u32 column = 0; column < kSwayArrows; ++column) {
            const f64 x =
                -halfGrid + (kSwayArrowFirstCell + kSwayArrowCellStep * column + 0.5) * kSwayFieldPitch;
            const f64 z =
                -halfGrid + (kSwayArrowFirstCell + kSwayArrowCellStep * row + 0.5) * kSwayFieldPitch;
            f64 sx = 0, sy = 0;
            screenOf(x, z, sx, sy);
            tails.emplace_back(sx, sy);
            tailsShown += pictureHasNear(pixels, sx, sy, kSwayArrowColour) ? 1 : 0;
        }
    EXPECT_EQ(tailsShown, kSwayArrows * kSwayArrows);

    // Each probe lies on a plan cell: its arrow runs along the field's wind printed there.
    u32 longProbes = 0;
    for (const auto& [i, probe] : f.probes) {
        SCOPED_TRACE(i);
        f64 sx = 0, sy = 0;
        screenOf(kSwayProbes[i][0], kSwayProbes[i][2], sx, sy);
        const f64 dx = probe.field.x * kSwayArrowPixelsPerUnit, dy = -probe.field.z * kSwayArrowPixelsPerUnit;
        if (std::hypot(dx, dy) < 6.0)
            continue;
        ++longProbes;
        for (const f64 t : {0.25, 0.5, 0.75, 1.0})
            EXPECT_TRUE(pictureHasNear(pixels, sx + dx * t, sy + dy * t, kSwayArrowColour))
                << "shaft at " << t;
    }
    EXPECT_GE(longProbes, 1u) << "no probe's arrow long enough to follow";

    // Beyond the longest arrow and its barbs from every tail, nothing is drawn in the arrows' colour.
    const f64 reach = f.longest + kSwayArrowBarbPixels + 2.0;
    u32 stray = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            if (pixels[y * kWidth + x] != kSwayArrowColour)
                continue;
            bool near = false;
            for (const auto& [tx, ty] : tails)
                near = near || std::hypot(x + 0.5 - tx, y + 0.5 - ty) <= reach;
            stray += near ? 0 : 1;
        }
    EXPECT_EQ(stray, 0u);
}

// The plates sway: each plate's far corners are pushed by kSwaySwingWeight times the force of its
// winds there (both rows for plate 0, the directional row for the others, as frame 180 printed
// them), its near corners stay. Points inside each swayed plate show its colour; just past the
// swayed far edge, where the plate would lie unswayed, the ground shows.
TEST_F(AppRunSwayScene, ThePlatesFarEdgesSwayByTheirWindsForce) {
    SwayFrame f;
    const std::vector<u32> pixels = pictureOfFrame180(f);
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(f.total, 2);
    const LookCamera camera(kSwayEye, kSwayTarget, 1.0);
    const u32 plateColour = 0xFF000000u | kSwayPlateColour;
    const f64 h = kSwayPlateHalf;
    u32 pastEdges = 0;
    for (u32 i = 0; i < kSwayPrimitives; ++i) {
        SCOPED_TRACE(i);
        const f64 x = kSwayPlateFirst + kSwayPlatePitch * (i % 4),
                  z = kSwayPlateFirst + kSwayPlatePitch * (i / 4);
        auto swayed = [&](const Vec& p) {
            Vec force = swayDirectionalForce(f.rows.at(0), p);
            if (i == 0)
                force = force + swayPointForce(f.rows.at(1), p);
            return p + force * kSwaySwingWeight;
        };
        const Vec farLeft = swayed({x - h, 0, z - h}), farRight = swayed({x + h, 0, z - h});
        const Vec nearLeft{x - h, 0, z + h}, nearRight{x + h, 0, z + h};
        auto inside = [&](f64 u, f64 v) { // u across, v from the near edge to the far one
            return (nearLeft * (1 - u) + nearRight * u) * (1 - v) + (farLeft * (1 - u) + farRight * u) * v;
        };
        for (const f64 u : {0.2, 0.5, 0.8})
            for (const f64 v : {0.2, 0.5, 0.85}) {
                f64 sx = 0, sy = 0;
                ASSERT_TRUE(camera.screen(inside(u, v), sx, sy));
                EXPECT_TRUE(pictureHasNear(pixels, sx, sy, plateColour)) << u << " " << v;
            }
        // Where the far edge's middle moved towards the camera by more than a few units, a point
        // two units past it (inside the plate unswayed) is the ground's.
        const Vec middle = (farLeft + farRight) * 0.5;
        if (middle.z - (z - h) < 5.0)
            continue;
        ++pastEdges;
        f64 sx = 0, sy = 0;
        ASSERT_TRUE(camera.screen(middle - Vec{0, 0, 2.0}, sx, sy));
        EXPECT_EQ(pixels[static_cast<u32>(sy) * kWidth + static_cast<u32>(sx)], kSwayClearColour);
    }
    // Frame 180's wind moves a few far edges well forward.
    EXPECT_GE(pastEdges, 3u);
}

// apprun --scene particle-bounce: a burst of ballistic particles from kLaunchHeight every
// kBounceBurstFrames frames, each bouncing kBounces times on the plane y = kGroundHeight and stopping
// at the next contact. The oldest
// particle's first line gives its first step (it left (0, kLaunchHeight) and stepped once in frame
// 0); from there its path is the closed form of the steps, k steps into a flight at o with step v
// at o + k v - k (k - 1) / 2 g up, a contact where a step crosses the plane, and a bounce leaving
// kBounceClearance above the contact with the incoming step mirrored and scaled by kBounceFactor.
class AppRunBounceScene : public AppRunSceneRun {
protected:
    AppRunBounceScene() : AppRunSceneRun("particle-bounce", "apprun_bounce_scene") {}
};

struct BounceLine {
    u32 live = 0;
    bool any = false;
    f64 x = 0, height = 0;
    u32 contacts = 0;
};

std::map<u32, BounceLine> bounceLines(const std::string& out) {
    std::map<u32, BounceLine> lines;
    const std::regex line("particle-bounce frame ([0-9]+): live ([0-9]+) first (none|x (-?[0-9]+\\.[0-9]{5}) "
                          "height (-?[0-9]+\\.[0-9]{5}) contacts ([0-9]+))");
    for (const auto& g : apprun_test::sceneLinesOf(out, line)) {
        BounceLine l;
        l.live = static_cast<u32>(std::stoul(g[2]));
        l.any = g[3] != "none";
        if (l.any) {
            l.x = std::stod(g[4]);
            l.height = std::stod(g[5]);
            l.contacts = static_cast<u32>(std::stoul(g[6]));
        }
        lines[static_cast<u32>(std::stoul(g[1]))] = l;
    }
    return lines;
}

// The side view of a particle's path (x, y), stepped a frame at a time.
struct BouncePath {
    f64 ox, oy, vx, vy; // the flight's start and first step
    f64 x, y;
    u32 steps = 0, contacts = 0;
    bool stopped = false;

    void step() {
        namespace B = effect_fixtures::Ballistic;
        const f64 sx = vx, sy = vy - B::kGravity * steps;
        ++steps;
        if (y + sy >= B::kGroundHeight) {
            x += sx;
            y += sy;
            return;
        }
        const f64 t = (y - B::kGroundHeight) / -sy;
        const f64 cx = x + t * sx;
        ++contacts;
        if (contacts > B::kBounces) {
            x = cx;
            y = B::kGroundHeight;
            stopped = true;
            return;
        }
        ox = x = cx;
        oy = y = B::kGroundHeight + B::kBounceClearance;
        vx = sx * B::kBounceFactor;
        vy = -sy * B::kBounceFactor;
        steps = 0;
    }
};

TEST_F(AppRunBounceScene, TheFirstParticleFollowsItsBallisticPathThroughTwoBouncesToItsStop) {
    namespace B = effect_fixtures::Ballistic;
    const ToolRun result = run(200);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, BounceLine> lines = bounceLines(result.out);
    ASSERT_EQ(lines.size(), 200u) << result.out;
    // Every line, whichever particle is the oldest then: at most a burst alive, never below the
    // plane, and no contact past the stopping one.
    for (const auto& [f, line] : lines) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_LE(line.live, lines.at(0).live);
        EXPECT_EQ(line.any, line.live > 0);
        if (line.any) {
            EXPECT_GE(line.height, B::kGroundHeight - 1e-4);
            EXPECT_LE(line.contacts, B::kBounces + 1);
        }
    }
    const BounceLine& first = lines.at(0);
    ASSERT_TRUE(first.any);
    EXPECT_EQ(first.live, 6u) << "one burst of the fixture's count";
    EXPECT_EQ(first.contacts, 0u);
    BouncePath path{0.0, B::kLaunchHeight, first.x, first.height - B::kLaunchHeight, first.x, first.height};
    path.steps = 1;
    const f64 speed = std::hypot(path.vx, path.vy);
    EXPECT_LE(speed, B::kSpeedBase + B::kSpeedRange + 1e-4)
        << "the step's side view is no longer than the step";
    EXPECT_GT(path.vy, 0.0);

    u32 frame = 1;
    u32 contactFrames[B::kBounces + 1] = {};
    for (; frame < 200 && !path.stopped; ++frame) {
        path.step();
        const BounceLine& line = lines.at(frame);
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(line.any);
        EXPECT_NEAR(line.x, path.x, 3e-3);
        EXPECT_NEAR(line.height, path.y, 3e-3);
        ASSERT_EQ(line.contacts, path.contacts);
        if (path.contacts > 0 && contactFrames[path.contacts - 1] == 0)
            contactFrames[path.contacts - 1] = frame;
        EXPECT_GE(line.height, B::kGroundHeight - 1e-4) << "never below the plane";
    }
    ASSERT_TRUE(path.stopped) << "the first particle stops within the run";
    // The three contacts in order, each flight shorter than the one before.
    EXPECT_LT(contactFrames[0], contactFrames[1]);
    EXPECT_LT(contactFrames[1] - contactFrames[0], contactFrames[0]);
    EXPECT_LT(contactFrames[2] - contactFrames[1], contactFrames[1] - contactFrames[0]);
    // Stopped, it is gone the next frame; the whole burst stops before the next leaves.
    EXPECT_LT(lines.at(frame).live, first.live);
    const BounceLine& empty = lines.at(kBounceBurstFrames - 1);
    EXPECT_FALSE(empty.any);
    EXPECT_EQ(empty.live, 0u);

    // The next burst leaves the same joint, its first particle on a flight of its own.
    const BounceLine& next = lines.at(kBounceBurstFrames);
    ASSERT_TRUE(next.any);
    EXPECT_EQ(next.live, first.live);
    EXPECT_EQ(next.contacts, 0u);
    BouncePath again{0.0, B::kLaunchHeight, next.x, next.height - B::kLaunchHeight, next.x, next.height};
    again.steps = 1;
    EXPECT_LE(std::hypot(again.vx, again.vy), B::kSpeedBase + B::kSpeedRange + 1e-4);
    EXPECT_TRUE(again.vx != path.vx || again.vy != path.vy) << "drawn anew, not the first flight again";
    for (u32 f = kBounceBurstFrames + 1; f < 200; ++f) {
        again.step();
        const BounceLine& line = lines.at(f);
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_TRUE(line.any);
        EXPECT_EQ(line.live, first.live);
        EXPECT_NEAR(line.x, again.x, 3e-3);
        EXPECT_NEAR(line.height, again.y, 3e-3);
    }
}

// Frame 100's picture (the last of a 102-frame run): the plane as a line across the screen, the
// first particle's cross where its line puts it and its trail through the places its earlier lines
// gave, and nothing of a particle below the plane.
TEST_F(AppRunBounceScene, ThePictureShowsThePlaneAndEachParticleWithItsArcs) {
    namespace B = effect_fixtures::Ballistic;
    ToolRun result;
    const std::vector<u32> pixels = runPicture(102, result);
    ASSERT_FALSE(pixels.empty());
    const std::map<u32, BounceLine> lines = bounceLines(result.out);
    ASSERT_TRUE(lines.count(100) && lines.at(100).any) << result.out;
    ASSERT_GE(lines.at(100).contacts, 1u) << "the picture shows a bounce";
    const auto screenX = [](f64 x) { return kWidth / 2.0 + x * kBouncePixelsPerUnit; };
    const auto screenY = [](f64 y) {
        return kHeight / 2.0 - (y - kBounceViewCentreY) * kBouncePixelsPerUnit;
    };
    const f64 groundRow = screenY(B::kGroundHeight);
    for (const f64 x : {5.0, kWidth / 4.0, kWidth / 2.0, kWidth - 5.0})
        EXPECT_TRUE(pictureHasNear(pixels, x, groundRow, kBounceGroundColour)) << x;

    const f64 cx = screenX(lines.at(100).x), cy = screenY(lines.at(100).height);
    EXPECT_TRUE(pictureHasNear(pixels, cx - kBounceCrossPixels / 2, cy, kBounceCrossColour));
    EXPECT_TRUE(pictureHasNear(pixels, cx + kBounceCrossPixels / 2, cy, kBounceCrossColour));
    EXPECT_TRUE(pictureHasNear(pixels, cx, cy - kBounceCrossPixels / 2, kBounceCrossColour));
    EXPECT_TRUE(pictureHasNear(pixels, cx, cy + kBounceCrossPixels / 2, kBounceCrossColour));
    // The trail passes through every place the first particle was, before and after its bounce.
    for (const u32 frame : {5u, 20u, 40u, 60u, 75u, 90u}) {
        const BounceLine& then = lines.at(frame);
        EXPECT_TRUE(pictureHasNear(pixels, screenX(then.x), screenY(then.height), kBounceTrailColour))
            << "frame " << frame;
    }
    u32 crossPixels = 0, trailPixels = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            const u32 c = pixels[y * kWidth + x];
            if (c != kBounceCrossColour && c != kBounceTrailColour)
                continue;
            (c == kBounceCrossColour ? crossPixels : trailPixels) += 1;
            EXPECT_LT(y, groundRow) << x << "," << y;
        }
    EXPECT_GT(crossPixels, 4 * kBounceCrossPixels) << "more than one cross";
    EXPECT_GT(trailPixels, crossPixels);
}

// apprun --scene leg-slope: the leg fixture's ankle goal walks from x -stride to +stride over 60
// frames and back, a little below the heel height over a slope through the origin; the hip stands
// at (0, pelvis height - hip drop). The ground adjustment puts the foot on the cast from the hip
// through the goal, the heel height short of the slope, its up axis along the slope's normal.
class LegSlopeSceneTest : public AppRunSceneRun {
protected:
    LegSlopeSceneTest() : AppRunSceneRun("leg-slope", "apprun_leg_slope_scene") {}
};

struct LegSlopeSceneLine {
    f64 x, y, heightError, tilt;
    long nan;
};

std::map<u32, LegSlopeSceneLine> legSlopeSceneLines(const std::string& out) {
    std::map<u32, LegSlopeSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("leg-slope frame ([0-9]+): foot " + number + " " + number + " height error " +
                          number + " tilt " + number + " degrees nan ([0-9]+)");
    for (const auto& g : apprun_test::sceneLinesOf(out, line))
        lines[static_cast<u32>(std::stoul(g[1]))] = {std::stod(g[2]), std::stod(g[3]), std::stod(g[4]),
                                                     std::stod(g[5]), std::stol(g[6])};
    return lines;
}

struct LegSlopeScenePoint {
    f64 x, y;
};

const f64 kLegSlopeSceneTan = std::tan(model_fixtures::kLegSlopeDegrees * std::numbers::pi / 180.0);
const LegSlopeScenePoint kLegSlopeSceneHip = {0.0, model_fixtures::kLegSlopePelvisHeight -
                                                       model_fixtures::kLegSlopeHipDrop};

// Where the foot stands at `frame`: on the ray from the hip through the motion's goal, the heel
// height before the ray meets the slope y = tan(angle) x.
LegSlopeScenePoint legSlopeSceneFoot(u32 frame) {
    using namespace model_fixtures;
    const u32 step = kLegSlopeStepFrames, f = frame % (2 * step);
    const f64 s = f < step ? f64(f) / step : 2.0 - f64(f) / step;
    const f64 gx = -kLegSlopeStride + 2.0 * kLegSlopeStride * s;
    const f64 gy = kLegSlopeSceneTan * gx + kLegSlopeHeel - kLegSlopeSink;
    const f64 len = std::hypot(gx - kLegSlopeSceneHip.x, gy - kLegSlopeSceneHip.y);
    const f64 dx = (gx - kLegSlopeSceneHip.x) / len, dy = (gy - kLegSlopeSceneHip.y) / len;
    const f64 t =
        (kLegSlopeSceneTan * kLegSlopeSceneHip.x - kLegSlopeSceneHip.y) / (dy - kLegSlopeSceneTan * dx);
    return {kLegSlopeSceneHip.x + dx * (t - kLegSlopeHeel), kLegSlopeSceneHip.y + dy * (t - kLegSlopeHeel)};
}

// One loop of the walk, there and back, and the line of the frame that starts the next.
TEST_F(LegSlopeSceneTest, EveryThirtiethFrameTheFootStandsOnTheSlopeTurnedToItsNormal) {
    const ToolRun result = run(2 * model_fixtures::kLegSlopeStepFrames + 1);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, LegSlopeSceneLine> lines = legSlopeSceneLines(result.out);
    ASSERT_EQ(lines.size(), 2 * model_fixtures::kLegSlopeStepFrames / kLegSlopeLineFrames + 1) << result.out;
    for (const auto& [frame, line] : lines) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(frame % kLegSlopeLineFrames, 0u);
        // The foot is stood on the slope at its heel height and turned to its normal exactly: what
        // is left is the float rounding of the printed places (a float's cosine step near 1 is
        // 0.02 degrees).
        EXPECT_LE(line.heightError, 1e-5);
        EXPECT_LE(line.tilt, 0.02);
        EXPECT_EQ(line.nan, 0);
        const LegSlopeScenePoint foot = legSlopeSceneFoot(frame);
        EXPECT_NEAR(line.x, foot.x, 2e-4);
        EXPECT_NEAR(line.y, foot.y, 2e-4);
    }
    // The walk reaches both ends of the stride.
    EXPECT_LT(lines.at(0).x, -0.9 * model_fixtures::kLegSlopeStride);
    EXPECT_GT(lines.at(60).x, 0.9 * model_fixtures::kLegSlopeStride);
}

// The picture recorded in frame 30 (the last of a run of 32): the slope, the leg bent forward at
// the knee and the foot flat on the slope, the heel height above it.
TEST_F(LegSlopeSceneTest, ThePictureShowsTheLegWithItsFootFlatOnTheSlope) {
    using namespace model_fixtures;
    ToolRun result;
    const std::vector<u32> pixels = runPicture(32, result);
    ASSERT_FALSE(pixels.empty());
    const auto screen = [](f64 x, f64 y) {
        return LegSlopeScenePoint{kWidth / 2.0 + x * kLegSlopePixelsPerUnit,
                                  kHeight / 2.0 - (y - kLegSlopeViewCentreY) * kLegSlopePixelsPerUnit};
    };
    const auto lineNear = [&](const LegSlopeScenePoint& a, const LegSlopeScenePoint& b, f64 t, u32 colour) {
        return pictureHasNear(pixels, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, colour);
    };
    const f64 c = 1.0 / std::sqrt(1.0 + kLegSlopeSceneTan * kLegSlopeSceneTan), sn = kLegSlopeSceneTan * c;

    // The slope, edge-on, across the screen.
    const LegSlopeScenePoint left = screen(-0.9, -0.9 * kLegSlopeSceneTan),
                             right = screen(0.9, 0.9 * kLegSlopeSceneTan);
    for (const f64 t : {0.0, 0.25, 0.5, 0.75, 1.0})
        EXPECT_TRUE(lineNear(left, right, t, kLegSlopeGroundColour)) << "slope at " << t;

    // The bones: the knee where the two bones of the leg meet, forward of the line from the hip to
    // the foot.
    const LegSlopeScenePoint foot = legSlopeSceneFoot(30);
    const f64 ux = foot.x - kLegSlopeSceneHip.x, uy = foot.y - kLegSlopeSceneHip.y, d = std::hypot(ux, uy);
    const f64 out = std::sqrt(kLegSlopeBone * kLegSlopeBone - d * d / 4.0);
    const LegSlopeScenePoint knee = {kLegSlopeSceneHip.x + ux / 2.0 - uy / d * out,
                                     kLegSlopeSceneHip.y + uy / 2.0 + ux / d * out};
    ASSERT_GT(knee.x, 0.0);
    const LegSlopeScenePoint joints[] = {screen(0.0, kLegSlopePelvisHeight),
                                         screen(kLegSlopeSceneHip.x, kLegSlopeSceneHip.y),
                                         screen(knee.x, knee.y), screen(foot.x, foot.y)};
    for (u32 b = 0; b < 3; ++b)
        for (const f64 t : {0.2, 0.5, 0.8})
            EXPECT_TRUE(lineNear(joints[b], joints[b + 1], t, kLegSlopeBoneColour))
                << "bone " << b << " at " << t;

    // The foot along the slope's direction, and the gap of the heel height between it and the slope.
    const LegSlopeScenePoint heel =
        screen(foot.x - c * kLegSlopeFootHalf * 0.9, foot.y - sn * kLegSlopeFootHalf * 0.9);
    const LegSlopeScenePoint toe =
        screen(foot.x + c * kLegSlopeFootHalf * 0.9, foot.y + sn * kLegSlopeFootHalf * 0.9);
    for (const f64 t : {0.0, 0.5, 1.0})
        EXPECT_TRUE(lineNear(heel, toe, t, kLegSlopeFootColour)) << "foot at " << t;
    for (const f64 t : {0.1, 0.9}) {
        const f64 x = foot.x + c * kLegSlopeFootHalf * (2.0 * t - 1.0) + sn * kLegSlopeHeel / 2.0;
        const f64 y = foot.y + sn * kLegSlopeFootHalf * (2.0 * t - 1.0) - c * kLegSlopeHeel / 2.0;
        const LegSlopeScenePoint gap = screen(x, y);
        EXPECT_EQ(pixels[static_cast<u32>(gap.y) * kWidth + static_cast<u32>(gap.x)], kLegSlopeClearColour)
            << "under the foot at " << t;
    }
}

} // namespace
