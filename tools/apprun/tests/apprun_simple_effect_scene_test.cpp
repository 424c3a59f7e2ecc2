// apprun --scene simple-effect as a user runs it: the meta set's two objects with the positions its
// records give, a line a frame with the simple effect's particles, its quads and the meta set's live
// objects, and the last picture with a square on every vertex of the three rings.
//
// The expectations are worked from the scene's terms: the simple effect makes one particle a vertex
// of the ring and, with every vertex in front of the camera, draws each as one quad every frame. The
// picture is 640 x 480 through a 40-degree vertical field of view from the camera at
// (0, 0, kSimpleEffectCameraDistance) looking at the origin; the billboard vertex spans `size` world
// units for the 64-texel cell, so each square is kSimpleEffectSize across at the ring's depth.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_simple_effect_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_simple_effect_scene_test {

constexpr u32 kSimpleSceneWidth = 640, kSimpleSceneHeight = 480, kSimpleSceneFrames = 120;
constexpr f64 kSimpleSceneFov = 40.0;
// The move line apprun gives its showcase scenes' units.
constexpr u32 kSimpleSceneLine = 8;
constexpr u32 kSimpleSceneClearPixel = 0xFF000000u | kSimpleEffectClearColour;
static_assert(kSimpleEffectCellSide == 64, "the squares' size below assumes the 64-texel cell");

struct SimpleSceneLine {
    u32 particles, drawn, objects;
};

struct SimpleSceneObject {
    std::string className;
    f64 x, y, z;
    u32 line;
};

struct SimpleSceneRun {
    ToolRun result;
    std::map<u32, SimpleSceneObject> objects;
    std::map<u32, SimpleSceneLine> lines;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

// The scene's run (made once for both tests), its lines and its picture.
SimpleSceneRun simpleSceneRun() {
    const TempFolder dir{"apprun_simple_effect_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("simple_effect.png");
    SimpleSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "simple-effect", "--frames",
                                std::to_string(kSimpleSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"simple_effect.png"}});
    const std::string& out = run.result.out;
    const std::regex object("simple-effect: meta-set object ([0-9]+) ([A-Za-z]+) at \\(([-0-9.e]+), "
                            "([-0-9.e]+), ([-0-9.e]+)\\) line ([0-9]+)\n");
    const std::regex line("simple-effect frame ([0-9]+): particles ([0-9]+) drawn ([0-9]+); meta-set objects "
                          "([0-9]+)\n");
    const auto kinds = apprun_test::sceneLines(out, {object, line});
    for (const auto& it : kinds[0])
        run.objects[static_cast<u32>(std::stoul(it[1]))] = {
            it[2], std::stod(it[3]), std::stod(it[4]), std::stod(it[5]), static_cast<u32>(std::stoul(it[6]))};
    for (const auto& it : kinds[1]) {
        const auto n = [&](u32 i) { return static_cast<u32>(std::stoul(it[i])); };
        run.lines[n(1)] = {n(2), n(3), n(4)};
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

TEST(SimpleEffectSceneTest, TheMetaSetsUnitsTakeTheirRecordsAndEveryVertexIsOneQuadEachFrame) {
    const SimpleSceneRun run = simpleSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.objects.size(), kSimpleEffectMetaUnits) << run.result.out;
    for (const auto& [k, o] : run.objects) {
        SCOPED_TRACE("meta-set object " + std::to_string(k));
        EXPECT_EQ(o.className, "uSimpleEffect");
        EXPECT_NEAR(o.x, kSimpleEffectMetaPositions[k].x, 1e-4);
        EXPECT_NEAR(o.y, kSimpleEffectMetaPositions[k].y, 1e-4);
        EXPECT_NEAR(o.z, kSimpleEffectMetaPositions[k].z, 1e-4);
        EXPECT_EQ(o.line, kSimpleSceneLine);
    }
    ASSERT_EQ(run.lines.size(), kSimpleSceneFrames) << run.result.out;
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(l.particles, kSimpleEffectRingVertices);
        EXPECT_EQ(l.drawn, kSimpleEffectRingVertices);
        EXPECT_EQ(l.objects, kSimpleEffectMetaUnits);
    }
}

TEST(SimpleEffectSceneTest, ThePictureShowsASquareOfTheElementsSizeOnEveryVertexOfTheThreeRings) {
    const SimpleSceneRun run = simpleSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kSimpleSceneWidth);
    ASSERT_EQ(run.height, kSimpleSceneHeight);
    const auto at = [&](f64 x, f64 y) {
        return run
            .pixels[static_cast<size_t>(std::lround(y)) * run.width + static_cast<size_t>(std::lround(x))];
    };
    // The squares' yellow, whatever the output's gamma does to it: red and green high, blue well
    // below them.
    static_assert((kSimpleEffectColour & 0xFFu) == 0xFF && ((kSimpleEffectColour >> 16) & 0xFFu) < 0x40);
    const auto isSquare = [](u32 pixel) {
        const u32 red = (pixel >> 16) & 0xFFu, green = (pixel >> 8) & 0xFFu, blue = pixel & 0xFFu;
        return red >= 0xE0 && green >= 0xC0 && blue + 0x40 < green;
    };

    const f64 eye[3] = {0.0, 0.0, kSimpleEffectCameraDistance};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const auto project = [&](const Vector3& p) {
        return apprun_test::projectScenePoint(eye, look, kSimpleSceneFov, kSimpleSceneWidth,
                                              kSimpleSceneHeight, p);
    };
    // Half a square in pixels at the rings' depth.
    const f64 unit = project({1.0f, 0.0f, 0.0f, 0.0f}).x - project({}).x;
    const f64 half = kSimpleEffectSize / 2.0 * unit;
    ASSERT_GT(half, 6.0) << "the squares are too small to probe inside and out";

    std::vector<Vector3> centres{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Vector3& p : kSimpleEffectMetaPositions)
        centres.push_back(p);
    for (u32 ring = 0; ring < centres.size(); ++ring) {
        const Vector3& c = centres[ring];
        const apprun_test::ScenePixel middle = project(c);
        EXPECT_EQ(at(middle.x, middle.y), kSimpleSceneClearPixel) << "inside ring " << ring;
        for (u32 k = 0; k < kSimpleEffectRingVertices; ++k) {
            SCOPED_TRACE("ring " + std::to_string(ring) + " vertex " + std::to_string(k));
            const Vector3 v = simpleEffectRingVertex(k);
            const apprun_test::ScenePixel p = project({c.x + v.x, c.y + v.y, c.z + v.z, 0.0f});
            EXPECT_TRUE(isSquare(at(p.x, p.y))) << std::hex << at(p.x, p.y);
            // Its edges: just inside on both axes, and clear just outside.
            for (const f64 s : {-1.0, 1.0}) {
                EXPECT_TRUE(isSquare(at(p.x + s * (half - 3.0), p.y))) << "x side " << s;
                EXPECT_TRUE(isSquare(at(p.x, p.y + s * (half - 3.0)))) << "y side " << s;
                EXPECT_EQ(at(p.x + s * (half + 3.0), p.y), kSimpleSceneClearPixel) << "x side " << s;
                EXPECT_EQ(at(p.x, p.y + s * (half + 3.0)), kSimpleSceneClearPixel) << "y side " << s;
            }
        }
    }
    // The corners of the screen are far from every ring.
    for (const auto& [x, y] :
         {std::pair{0u, 0u}, std::pair{kSimpleSceneWidth - 1, 0u}, std::pair{0u, kSimpleSceneHeight - 1},
          std::pair{kSimpleSceneWidth - 1, kSimpleSceneHeight - 1}})
        EXPECT_EQ(at(x, y), kSimpleSceneClearPixel) << x << "," << y;
}

} // namespace apprun_simple_effect_scene_test
