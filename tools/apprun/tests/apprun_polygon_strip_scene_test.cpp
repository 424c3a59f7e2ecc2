// apprun --scene polygon-strip as a user runs it: a line a frame with the strip's cross-sections,
// its resampled points and its commands and the sphere's work reservation and commands, and the last
// picture with the band along the figure eight and the small sphere above its head.
//
// The expectations are worked from the fixture's terms: the strip is one particle born at the first
// step, held at the effect, which steps once a frame, so at frame F it holds min(F, kStripPoints)
// cross-sections (none drawn below two); each rail is then resampled to kStripSamples points a
// segment and each resampled segment is one quad command. The sphere reserves 16 bytes for each of
// its 2 (s1 - s0) + 4 ring points and, with its view-angle fade, 4 bytes more each rounded up to 16;
// the effect reserves the larger of that and the strip's rails, lengths and staging; every frame it
// records one command for each drawn cell of its lattice, (s1 - s0 + 1) (k1 - k0 + 1). The picture is
// 640 x 480 through a 40-degree vertical field of view from (0, kPolygonStripCameraHeight,
// kPolygonStripCameraDistance) looking at the origin.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/polygon_strip_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_polygon_strip_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_polygon_strip_scene_test {

namespace Fx = effect_fixtures::PolygonStripFx;

constexpr u32 kStripSceneWidth = 640, kStripSceneHeight = 480, kStripSceneFrames = 120;
constexpr u32 kStripSceneClearPixel = 0xFF000000u | kPolygonStripClearColour;

struct StripSceneLine {
    u32 particles, sections, points, commands, spheres, sphereWork, spherePoints, sphereCommands, effectWork;
};

struct StripSceneRun {
    ToolRun result;
    std::map<u32, StripSceneLine> lines;
    std::vector<std::string> setUp; // the sphere element's set-up line, once at the start
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

// The scene's run, its lines by frame and its picture.
StripSceneRun runPolygonStripScene() {
    const TempFolder dir{"apprun_polygon_strip_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("polygon_strip.png");
    StripSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "polygon-strip", "--frames",
                                std::to_string(kStripSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"polygon_strip.png"}});
    // One particle: one figure in each list.
    const std::regex line("polygon-strip frame ([0-9]+): strip ([0-9]+) sections ([0-9]+) points ([0-9]+) "
                          "commands ([0-9]+); sphere ([0-9]+) work ([0-9]+) n ([0-9]+) commands ([0-9]+); "
                          "effect work ([0-9]+)\n");
    const std::regex setUp("polygon-strip: the sphere element .*");
    const auto kinds = apprun_test::sceneLines(run.result.out, {line, setUp});
    for (const auto& it : kinds[1])
        run.setUp.push_back(it[0]);
    for (const auto& it : kinds[0]) {
        const auto n = [&](u32 i) { return static_cast<u32>(std::stoul(it[i])); };
        run.lines[n(1)] = {n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9), n(10)};
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// Made once for all the tests of the program, whether they run in one process or one a process.
const StripSceneRun& polygonStripSceneRun() {
    static const StripSceneRun run = runPolygonStripScene();
    return run;
}

// The points each rail of m gathered cross-sections becomes at n samples a segment: two stand as
// one quad, three are raised to four (three segments), more give m - 1 segments.
u32 stripResampledPoints(u32 m, u32 n) {
    if (m < 2)
        return 0;
    if (m == 2)
        return 2;
    return (m == 3 ? 3 : m - 1) * n + 1;
}

TEST(PolygonStripSceneTest, TheStripRecordsAQuadAResampledSegmentAndTheSphereReservesItsRings) {
    const StripSceneRun& run = polygonStripSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<std::string> setUp = {"polygon-strip: the sphere element (shape 2) is drawn above the "
                                            "band's head: segments 0-15 of 16, bands 0-7 of 8"};
    EXPECT_EQ(run.setUp, setUp) << run.result.out;
    ASSERT_EQ(run.lines.size(), kStripSceneFrames) << run.result.out;

    const u32 ringPoints = 2 * (Fx::kSphereLastSegment - Fx::kSphereFirstSegment) + 4;
    const u32 sphereWork = 16 * ringPoints + ((4 * ringPoints + 15) & ~15u);
    const u32 stripWork = (Fx::kStripSamples * 32 + Fx::kStripPoints * 40 + 47) & ~15u;
    const u32 sphereCells = (Fx::kSphereLastSegment - Fx::kSphereFirstSegment + 1) *
                            (Fx::kSphereLastBand - Fx::kSphereFirstBand + 1);
    u32 longest = 0;
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(l.particles, 1u);
        const u32 stored = std::min(frame, Fx::kStripPoints);
        EXPECT_EQ(l.sections, stored < 2 ? 0u : stored);
        EXPECT_EQ(l.points, stripResampledPoints(l.sections, Fx::kStripSamples));
        EXPECT_EQ(l.commands, l.points == 0 ? 0u : l.points - 1);
        EXPECT_EQ(l.spheres, 1u);
        EXPECT_EQ(l.sphereCommands, sphereCells);
        EXPECT_EQ(l.spherePoints, ringPoints);
        EXPECT_EQ(l.sphereWork, sphereWork);
        EXPECT_EQ(l.effectWork, std::max(sphereWork, stripWork));
        longest = std::max(longest, l.sections);
    }
    EXPECT_EQ(longest, Fx::kStripPoints);
}

TEST(PolygonStripSceneTest, TheBandStandsAlongTheLastStretchOfTheEightOrangeAtItsHeadBlueAtItsTail) {
    const StripSceneRun& run = polygonStripSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kStripSceneWidth);
    ASSERT_EQ(run.height, kStripSceneHeight);
    const auto at = [&](u32 x, u32 y) { return run.pixels[static_cast<size_t>(y) * run.width + x]; };
    const auto red = [](u32 pixel) { return (pixel >> 16) & 0xFFu; };
    const auto blue = [](u32 pixel) { return pixel & 0xFFu; };

    const f64 eye[3] = {0.0, kPolygonStripCameraHeight, kPolygonStripCameraDistance};
    const f64 look[3] = {0.0, 0.0, 0.0};
    // The pixel of the band's middle line (y 0) where the effect stood after `moves` moves.
    const auto pixelAt = [&](u32 moves) {
        const Vector4 p = effect_fixtures::polygonStripEffectPlace(moves);
        const apprun_test::ScenePixel s =
            apprun_test::projectScenePoint(eye, look, 40.0, run.width, run.height, {p.x, p.y, p.z, 0.0f});
        return at(static_cast<u32>(std::clamp(s.x, 0.0, run.width - 1.0)),
                  static_cast<u32>(std::clamp(s.y, 0.0, run.height - 1.0)));
    };
    // The last move was move kStripSceneFrames - 1; the band reaches kStripPoints - 1 steps back.
    const u32 head = kStripSceneFrames - 1;
    const u32 tail = head - (Fx::kStripPoints - 1);
    struct BandPoint {
        u32 back; // moves behind the head
        bool headward;
    };
    // Away from the eight's crossing, where the head and the middle of the band meet.
    for (const BandPoint b :
         {BandPoint{8, true}, BandPoint{20, true}, BandPoint{70, false}, BandPoint{85, false}}) {
        SCOPED_TRACE("moves back " + std::to_string(b.back));
        const u32 pixel = pixelAt(head - b.back);
        EXPECT_NE(pixel, kStripSceneClearPixel);
        if (pixel == kStripSceneClearPixel)
            continue;
        if (b.headward)
            EXPECT_GT(red(pixel), blue(pixel) + 0x30) << std::hex << pixel;
        else
            EXPECT_GT(blue(pixel), red(pixel) + 0x30) << std::hex << pixel;
    }
    // The stretch before the tail has fallen off: the first quarter turn is bare.
    for (const u32 moves : {tail / 2, tail - 8})
        EXPECT_EQ(pixelAt(moves), kStripSceneClearPixel) << "move " << moves;
    // Inside the lobes, between their near and far sides, nothing stands.
    for (const f32 x : {-1.5f, 1.5f}) {
        const apprun_test::ScenePixel s =
            apprun_test::projectScenePoint(eye, look, 40.0, run.width, run.height, {x, 0.0f, 0.0f, 0.0f});
        EXPECT_EQ(at(static_cast<u32>(s.x), static_cast<u32>(s.y)), kStripSceneClearPixel) << "x " << x;
    }
}

// The sphere of radius kSphereRadius stands kSphereLift above the place of the last move: lit grey
// about its centre, as wide as its projected diameter (its rim fades with the angle to the view),
// and clear a little beyond it.
TEST(PolygonStripSceneTest, TheSmallSphereStandsAboveTheBandsHead) {
    const StripSceneRun& run = polygonStripSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kStripSceneWidth);
    ASSERT_EQ(run.height, kStripSceneHeight);
    const auto at = [&](f64 x, f64 y) {
        return run.pixels[static_cast<size_t>(std::clamp(y, 0.0, run.height - 1.0)) * run.width +
                          static_cast<size_t>(std::clamp(x, 0.0, run.width - 1.0))];
    };
    // The sphere's colour on the white texture: a light grey.
    const auto sphereLike = [](u32 pixel) {
        const u32 r = (pixel >> 16) & 0xFFu, g = (pixel >> 8) & 0xFFu, b = pixel & 0xFFu;
        return std::min({r, g, b}) >= 0xC0u && std::max({r, g, b}) - std::min({r, g, b}) <= 0x18u;
    };
    const f64 eye[3] = {0.0, kPolygonStripCameraHeight, kPolygonStripCameraDistance};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const Vector4 head = effect_fixtures::polygonStripEffectPlace(kStripSceneFrames - 1);
    const auto pixelOf = [&](f32 dx, f32 dy) {
        return apprun_test::projectScenePoint(eye, look, 40.0, run.width, run.height,
                                              {head.x + dx, head.y + Fx::kSphereLift + dy, head.z, 0.0f});
    };
    const f32 r = Fx::kSphereRadius;
    for (const auto& [dx, dy] :
         {std::pair{0.0f, 0.0f}, {-0.5f * r, 0.0f}, {0.5f * r, 0.0f}, {0.0f, 0.5f * r}, {0.0f, -0.5f * r}}) {
        const apprun_test::ScenePixel s = pixelOf(dx, dy);
        EXPECT_TRUE(sphereLike(at(s.x, s.y))) << dx << " " << dy << ": " << std::hex << at(s.x, s.y);
    }
    // Above and to the upper sides, where neither the sphere nor the band reaches.
    for (const auto& [dx, dy] : {std::pair{0.0f, 1.7f * r}, {-1.2f * r, 1.2f * r}, {1.2f * r, 1.2f * r}}) {
        const apprun_test::ScenePixel s = pixelOf(dx, dy);
        EXPECT_EQ(at(s.x, s.y), kStripSceneClearPixel) << dx << " " << dy;
    }
    // Across the centre's row: the lit run is no wider than the diameter, and most of it.
    const apprun_test::ScenePixel c = pixelOf(0.0f, 0.0f);
    const f64 diameter = pixelOf(r, 0.0f).x - pixelOf(-r, 0.0f).x;
    u32 lit = 0;
    for (u32 x = 0; x < run.width; ++x)
        lit += sphereLike(at(x, c.y)) ? 1u : 0u;
    EXPECT_LE(lit, diameter + 2.0);
    EXPECT_GE(lit, 0.75 * diameter);
}

} // namespace apprun_polygon_strip_scene_test
