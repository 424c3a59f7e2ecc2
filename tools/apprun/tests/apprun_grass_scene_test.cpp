// apprun --scene grass as a user runs it: the grass field scene until the line after the marks'
// list filled (the camera holds its last pose from before then), its line every 60 frames, and the
// last picture against the field's place on it, worked out from the scene's camera. A frame a frame,
// unpaced.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/grass_field_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_grass_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_grass_test {

using namespace model_fixtures;

// Up to the first line after the marks' list is full, which shows it evicting.
constexpr u32 kGrassSceneFrames = (kGrassMarksFullFrame / kGrassLineFrames + 1) * kGrassLineFrames + 1;
constexpr u32 kGrassSceneLines = (kGrassSceneFrames + kGrassLineFrames - 1) / kGrassLineFrames;
static_assert((kGrassSceneLines - 1) * kGrassLineFrames > kGrassMarksFullFrame);
static_assert(kGrassSceneFrames - 1 > kGrassCameraMoveFrames); // the last picture's pose is held
constexpr u32 kGrassSceneWidth = 640, kGrassSceneHeight = 480;
// How far past its cluster square a blade may reach on the picture's plane: its width either side
// and its height above, with room for its sway.
constexpr f32 kGrassReach = 2.0f * kGrassBladeHalfWidth;
constexpr f32 kGrassReachUp = 2.0f * kGrassBoxTop;
// Pixels of rounding and of the edge of a blade's coverage.
constexpr f64 kGrassEdgeSlack = 2.0;

struct GrassSceneLine {
    u32 blocks;
    u32 draws[3];
    u32 indices[3];
    u32 marks;
};

struct GrassSceneRun {
    ToolRun result;
    std::map<u32, GrassSceneLine> lines;
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string pngError;
};

// The run, made once a build for the tests that ask for it.
GrassSceneRun runGrassScene() {
    const TempFolder dir{"apprun_grass_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("grass.png");
    GrassSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "grass", "--frames",
                                std::to_string(kGrassSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"grass.png"}});
    const std::string n = "([0-9]+)";
    const std::regex line("grass frame " + n + ": blocks " + n + " draws " + n + "/" + n + "/" + n +
                          " indices " + n + "/" + n + "/" + n + " marks " + n + "\n");
    const std::string& out = run.result.out;
    for (const auto& it : apprun_test::sceneLinesOf(out, line)) {
        const auto at = [&](u32 i) { return static_cast<u32>(std::stoul(it[i])); };
        run.lines[at(1)] = {at(2), {at(3), at(4), at(5)}, {at(6), at(7), at(8)}, at(9)};
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

apprun_test::ScenePixel project(u32 frame, const Vector3& p) {
    const GrassCameraPose pose = grassCameraAt(frame);
    const f64 eye[3] = {pose.eye.x, pose.eye.y, pose.eye.z};
    const f64 look[3] = {pose.target.x, pose.target.y, pose.target.z};
    return apprun_test::projectScenePoint(eye, look, kGrassCameraFov, kGrassSceneWidth, kGrassSceneHeight, p);
}

// The blocks of the field whose centre the camera of `frame` sees on the picture.
u32 blocksInSight(u32 frame) {
    const f32 h = grassFieldHalf(kGrassSceneSide);
    const u32 perSide = kGrassSceneSide * rGrass2::kBlockRow;
    u32 seen = 0;
    for (u32 row = 0; row < perSide; ++row)
        for (u32 column = 0; column < perSide; ++column) {
            const Vector3 centre{-h + (column + 0.5f) * kGrassBlockSide, 0.5f * kGrassBoxTop,
                                 -h + (row + 0.5f) * kGrassBlockSide, 0.0f};
            const apprun_test::ScenePixel p = project(frame, centre);
            seen += p.x >= 0.0 && p.x < kGrassSceneWidth && p.y >= 0.0 && p.y < kGrassSceneHeight ? 1 : 0;
        }
    return seen;
}

// Where the field, its blades at their farthest reach, can fall on the last picture.
struct PixelBox {
    f64 left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
};
PixelBox fieldReach() {
    const f32 h = grassFieldHalf(kGrassSceneSide) + kGrassReach;
    PixelBox box;
    for (const f32 x : {-h, h})
        for (const f32 y : {0.0f, kGrassReachUp})
            for (const f32 z : {-h, h}) {
                const apprun_test::ScenePixel p = project(kGrassSceneFrames - 1, Vector3{x, y, z, 0.0f});
                box.left = std::min(box.left, p.x);
                box.right = std::max(box.right, p.x);
                box.top = std::min(box.top, p.y);
                box.bottom = std::max(box.bottom, p.y);
            }
    return box;
}

TEST(GrassSceneToolTest, TheLinesCountTheCollectedBlocksAndTheMarksKeptAndNothingIsDrawnOffTheField) {
    const GrassSceneRun run = runGrassScene();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), kGrassSceneLines) << run.result.out;
    const GrassIndexLayout* layouts[3] = {&grassIndexLayout(GrassIndexBuffer::Blade0),
                                          &grassIndexLayout(GrassIndexBuffer::Blade1),
                                          &grassIndexLayout(GrassIndexBuffer::Blade2)};
    for (const auto& [frame, line] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kGrassLineFrames, 0u);
        // The first marks, then the trail's each frame, until the list is full.
        EXPECT_EQ(line.marks, std::min(grassMarksMadeBy(frame), sGrass::kMaxMarks));
        // The generated sets are drawn from the fourth collection on, one a frame here; then the
        // list takes every block in sight, up to its end.
        const u32 seen = blocksInSight(frame);
        if (frame == 0)
            EXPECT_EQ(line.blocks, 0u);
        else if (seen >= uGrass2::kMaxItems)
            EXPECT_EQ(line.blocks, uGrass2::kMaxItems) << seen << " block centres in sight";
        else
            EXPECT_GE(line.blocks, seen);
        EXPECT_LE(line.blocks, uGrass2::kMaxItems);
        for (u32 l = 0; l < 3; ++l) {
            EXPECT_EQ(line.indices[l] % layouts[l]->itemIndices, 0u) << "level " << l;
            EXPECT_LE(line.draws[l] * layouts[l]->itemIndices, line.indices[l]) << "level " << l;
            EXPECT_LE(line.indices[l], line.draws[l] * layouts[l]->itemsPerDraw * layouts[l]->itemIndices);
        }
    }

    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kGrassSceneWidth);
    ASSERT_EQ(run.height, kGrassSceneHeight);
    const PixelBox reach = fieldReach();
    ASSERT_GT(reach.left, 0.0);
    ASSERT_LT(reach.right, static_cast<f64>(kGrassSceneWidth));
    u32 outside = 0;
    for (u32 y = 0; y < run.height; ++y)
        for (u32 x = 0; x < run.width; ++x) {
            const bool beyond = x + kGrassEdgeSlack < reach.left || x > reach.right + kGrassEdgeSlack ||
                                y + kGrassEdgeSlack < reach.top || y > reach.bottom + kGrassEdgeSlack;
            if (beyond && run.pixels[static_cast<size_t>(y) * run.width + x] != kGrassClearColour)
                ++outside;
        }
    EXPECT_EQ(outside, 0u) << "pixels drawn beyond the field's rectangle";
}

// The field's blades show inside its picture. The nearest 512 blocks are drawn, so the far end of
// the square stays bare: a share of its pixels, not all, differ from the background.
TEST(GrassSceneToolTest, EveryCollectedBlockIsDrawnAndTheBladesShowInsideTheField) {
    const GrassSceneRun run = runGrassScene();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    u32 levels[3] = {};
    for (const auto& [frame, line] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_GE(line.draws[0] + line.draws[1] + line.draws[2], line.blocks) << "a block not drawn";
        for (u32 l = 0; l < 3; ++l)
            levels[l] += line.draws[l];
    }
    // The camera comes down from near the field to far from it.
    for (u32 l = 0; l < 3; ++l)
        EXPECT_GT(levels[l], 0u) << "level " << l;
    ASSERT_EQ(run.pixels.size(), size_t{kGrassSceneWidth} * kGrassSceneHeight) << run.pngError;
    // Inside the ground square's picture, away from its edges, blades hide the background.
    const f32 h = grassFieldHalf(kGrassSceneSide);
    apprun_test::ScenePixel corners[4];
    const f32 cx[4] = {-h, h, h, -h}, cz[4] = {-h, -h, h, h};
    for (u32 i = 0; i < 4; ++i)
        corners[i] = project(kGrassSceneFrames - 1, Vector3{cx[i], 0.0f, cz[i], 0.0f});
    // The side of each edge the square lies on.
    f64 twiceArea = 0.0;
    for (u32 i = 0; i < 4; ++i)
        twiceArea += corners[i].x * corners[(i + 1) % 4].y - corners[(i + 1) % 4].x * corners[i].y;
    const f64 side = twiceArea > 0.0 ? 1.0 : -1.0;
    u32 inside = 0, covered = 0, green = 0;
    for (u32 y = 0; y < kGrassSceneHeight; ++y)
        for (u32 x = 0; x < kGrassSceneWidth; ++x) {
            f64 depth = INFINITY;
            for (u32 i = 0; i < 4; ++i) {
                const apprun_test::ScenePixel& a = corners[i];
                const apprun_test::ScenePixel& b = corners[(i + 1) % 4];
                const f64 cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
                depth = std::min(depth, side * cross / std::hypot(b.x - a.x, b.y - a.y));
            }
            if (depth < 3.0 * kGrassEdgeSlack)
                continue;
            ++inside;
            const u32 pixel = run.pixels[static_cast<size_t>(y) * kGrassSceneWidth + x];
            if (pixel == kGrassClearColour)
                continue;
            ++covered;
            // Every blade type of the field is a green (the types' colours and their ranges).
            const u32 r = (pixel >> 16) & 0xFFu, g = (pixel >> 8) & 0xFFu, b = pixel & 0xFFu;
            green += g > r && g > b + 20 ? 1 : 0;
        }
    ASSERT_GT(inside, 10000u);
    EXPECT_GE(covered, inside / 8) << covered << " of " << inside << " pixels inside the field";
    EXPECT_EQ(green, covered) << "blades drawn in another colour than their types'";
}

} // namespace apprun_grass_test
