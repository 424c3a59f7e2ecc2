// apprun --scene sun-shadows as a user runs it, for each directional kind: the figures the unit
// computed (the stable cascades' ends once and the sub-texel probe every kSunShadowsLineFrames
// frames, the light-space range and cascades, the uniform map's reach and width), the stable map
// with its casters drawn over the last picture, and the sunlit floor losing the sun in a marker's
// shadow.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_sun_shadows_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kSunShadowsSceneWidth = 640;
// The flight, then the frame at its end and the one presenting that frame's picture, the last.
constexpr u32 kSunShadowsSceneFrames = kSunShadowsFlightFrames + 2;
// The kinds that do not fly: the picture shown at the end is the one recorded a frame before, after
// the first frame's maps.
constexpr u32 kStandingKindFrames = 4;

struct SceneRun {
    std::string out;
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
};

// The scene of kind `kind` run headless for `frames` frames (the stable kind to its flight's end;
// the others stand there from the start), its picture read back.
void runScene(const char* kind, SceneRun& run, u32 frames = kSunShadowsSceneFrames) {
    const TempFolder dir{"apprun_sun_shadows_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("sun_shadows.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "sun-shadows", "--kind", kind, "--frames",
                       std::to_string(frames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"sun_shadows.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    run.out = result.out;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, run.width, run.height, run.pixels, error)) << error;
    ASSERT_EQ(run.width, kSunShadowsSceneWidth);
}

// The floor under the finest cascade's marker, seen from the flight's end: the point whose ray to
// the sun passes through the marker's centre lies in its shadow; one nearer the camera on x = 0
// (where no row box stands: the columns straddle it) is lit, its ray to the sun rising behind the
// marker towards the camera. The floor (its normal +y) takes the sun's colour x N . L on its grey
// where lit, and nothing of it where the marker covers the sun: the scene has no ambient light.
// `firstEnd` is the finest stable cascade's far end, which places the marker; `neighbours` checks
// the pixels around the two as well.
// `penumbra`: the shadow's far edge (up the picture from the shadowed point) is soft: the first
// pixel out of the shadow lies strictly between the shadowed and the lit floor.
void expectTheFloorLosesTheSunInTheMarkersShadow(const SceneRun& run, f32 firstEnd, bool neighbours,
                                                 bool penumbra = false) {
    const u32 width = run.width, height = run.height;
    const f32 forwardLength = std::hypot(kSunShadowsEyeHeight, kSunShadowsLookAhead);
    const f32 forward[3] = {0.0f, -kSunShadowsEyeHeight / forwardLength,
                            -kSunShadowsLookAhead / forwardLength};
    const f32 eye[3] = {0.0f, kSunShadowsEyeHeight, -kSunShadowsFlight};
    const f32 along = (kSunShadowsNear + firstEnd) * 0.5f;
    const f32 centre[3] = {eye[0], eye[1] + forward[1] * along, eye[2] + forward[2] * along};
    const f32 drop = centre[1] / kSunShadowsSunDir[1];
    const f32 shadowed[3] = {centre[0] - kSunShadowsSunDir[0] * drop, 0.0f,
                             centre[2] - kSunShadowsSunDir[2] * drop};
    const f32 lit[3] = {0.0f, 0.0f, eye[2] - 50.0f};
    // A floor point's pixel: the camera's right is +x, its up (0, -forward z, forward y).
    const f32 tanHalf = std::tan(kSunShadowsFov * 0.5f * 3.14159265f / 180.0f);
    const f32 aspect = static_cast<f32>(width) / static_cast<f32>(height);
    auto pixelOf = [&](const f32* p, s32& x, s32& y) {
        const f32 d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        const f32 depth = d[1] * forward[1] + d[2] * forward[2];
        const f32 up = -d[1] * forward[2] + d[2] * forward[1];
        x = static_cast<s32>((d[0] / (depth * tanHalf * aspect) + 1.0f) * 0.5f * static_cast<f32>(width));
        y = static_cast<s32>((1.0f - up / (depth * tanHalf)) * 0.5f * static_cast<f32>(height));
    };
    s32 sx = 0, sy = 0, lx = 0, ly = 0;
    pixelOf(shadowed, sx, sy);
    pixelOf(lit, lx, ly);
    ASSERT_TRUE(ly > sy && ly < static_cast<s32>(height) - 2 && sy > 2) << sy << " " << ly;
    // The main target stores sRGB.
    auto encoded = [](f64 linear) {
        return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
    };
    const f64 grey = static_cast<f64>((kSunShadowsFloorColour >> 16) & 0xFFu) / 255.0;
    const f64 lambert = kSunShadowsSunDir[1];
    const s32 reach = neighbours ? 1 : 0;
    for (s32 y = -reach; y <= reach; ++y)
        for (s32 x = -reach; x <= reach; ++x) {
            SCOPED_TRACE(::testing::Message() << "offset " << x << ", " << y);
            const u32 litPixel =
                run.pixels[static_cast<size_t>(ly + y) * width + static_cast<size_t>(lx + x)];
            const u32 shadowedPixel =
                run.pixels[static_cast<size_t>(sy + y) * width + static_cast<size_t>(sx + x)];
            for (u32 k = 0; k < 3; ++k) {
                const u32 shift = 16 - 8 * k;
                EXPECT_NEAR(static_cast<f64>((litPixel >> shift) & 0xFFu),
                            encoded(grey * kSunShadowsSunColour[k] * lambert), 3.0)
                    << "the lit floor, channel " << k;
                EXPECT_NEAR(static_cast<f64>((shadowedPixel >> shift) & 0xFFu), 0.0, 3.0)
                    << "the floor in the marker's shadow, channel " << k;
            }
        }
    if (!penumbra)
        return;
    const f64 litRed = encoded(grey * kSunShadowsSunColour[0] * lambert);
    auto red = [&](s32 y) {
        return static_cast<f64>((run.pixels[static_cast<size_t>(y) * width + static_cast<size_t>(sx)] >> 16) &
                                0xFFu);
    };
    s32 y = sy;
    while (y > 0 && red(y) <= 3.0)
        --y;
    ASSERT_GT(y, 0) << "the shadow ends up the picture";
    EXPECT_GT(red(y), 3.0);
    EXPECT_LT(red(y), litRed - 3.0) << "the first pixel out of the shadow, row " << y;
    // and the floor beyond it is lit again
    s32 beyond = y;
    while (beyond > y - 8 && red(beyond) < litRed - 3.0)
        --beyond;
    EXPECT_NEAR(red(beyond), litRed, 3.0) << "row " << beyond;
}

TEST(SunShadowsSceneTest, PrintsTheSplitsAStillSubTexelProbeDrawsEachCascadeInItsBandAndShadowsTheFloor) {
    SceneRun run;
    runScene("stable", run);
    if (::testing::Test::HasFatalFailure())
        return;
    const std::string& out = run.out;
    const u32 width = run.width;
    const std::vector<u32>& pixels = run.pixels;
    // The split blend 0.3 between uniform and logarithmic splits of 1 to 1000: ends
    // 0.3 (1 + 999 k / 3) + 0.7 * 1000^(k / 3).
    const std::regex ends("sun-shadows cascades: ([0-9.]+) ([0-9.]+) ([0-9.]+)");
    const std::regex line("sun-shadows frame ([0-9]+): sub-texel step changed ([0-9]+) matrices");
    const auto kinds = apprun_test::sceneLines(out, {ends, line});
    ASSERT_EQ(kinds[0].size(), 1u) << "printed once\n" << out;
    const std::vector<std::string>& m = kinds[0][0];
    EXPECT_EQ(m[1], "107.2");
    EXPECT_EQ(m[2], "270.1");
    EXPECT_EQ(m[3], "1000");

    std::map<u32, u32> probes;
    for (const auto& it : kinds[1])
        probes[static_cast<u32>(std::stoul(it[1]))] = static_cast<u32>(std::stoul(it[2]));
    ASSERT_EQ(probes.size(), kSunShadowsSceneFrames / kSunShadowsLineFrames) << out;
    for (const auto& [frame, changed] : probes) {
        EXPECT_EQ(frame % kSunShadowsLineFrames, 0u);
        EXPECT_EQ(changed, 0u) << "frame " << frame;
    }

    auto red = [&](s32 x, s32 y) {
        return (pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] >> 16) & 0xFFu;
    };
    // Each band: cleared to 1 (full red) in its corners, which no caster reaches; the marker at the
    // cascade's centre nearer than that; and casters covering a fair part of it.
    const s32 side = static_cast<s32>(kSunShadowsMapSize) / kSunShadowsQuadReduction;
    for (u32 i = 0; i < kSunShadowsCascades; ++i) {
        SCOPED_TRACE("band " + std::to_string(i));
        const s32 left = kSunShadowsQuadLeft;
        const s32 top = kSunShadowsQuadTop + static_cast<s32>(i) * side;
        EXPECT_EQ(red(left + 1, top + 1), 0xFFu);
        EXPECT_EQ(red(left + side - 2, top + 1), 0xFFu);
        // The marker spans some 24 texels, 6 pixels of the quad.
        for (s32 y = -1; y <= 1; ++y)
            for (s32 x = -1; x <= 1; ++x)
                EXPECT_LT(red(left + side / 2 + x, top + side / 2 + y), 0xF0u)
                    << "the marker at the band's centre, " << x << ", " << y;
        u32 nearer = 0;
        for (s32 y = top; y < top + side; ++y)
            for (s32 x = left; x < left + side; ++x)
                nearer += red(x, y) < 0xF0u ? 1 : 0;
        // The rows of boxes fill a good part of the band's lower half, never the whole band.
        EXPECT_GT(nearer, static_cast<u32>(side * side / 50));
        EXPECT_LT(nearer, static_cast<u32>(side * side / 2));
    }
    expectTheFloorLosesTheSunInTheMarkersShadow(run, std::stof(m[1]), true);
}

// The other kinds print what their unit computed, once, and shadow the same floor point: the
// light-space shadow its covered range and its cascades' ends, the range's end the last; the uniform
// shadow its reach and the floor width its map covers.
TEST(SunShadowsSceneTest, TheLightSpaceAndUniformKindsPrintTheirRangesAndShadowTheFloor) {
    const f32 firstEnd = 107.2f; // the stable cascades', which place the markers for every kind
    {
        SCOPED_TRACE("light-space");
        SceneRun run;
        runScene("light-space", run, kStandingKindFrames);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::regex figures("sun-shadows light-space: covered ([0-9.]+) to ([0-9.]+), cascades end "
                                 "([0-9.]+) ([0-9.]+) ([0-9.]+)");
        const auto lines = apprun_test::sceneLinesOf(run.out, figures);
        ASSERT_EQ(lines.size(), 1u) << "printed once\n" << run.out;
        const std::vector<std::string>& m = lines[0];
        const f32 nearEnd = std::stof(m[1]), farEnd = std::stof(m[2]);
        const f32 e[3] = {std::stof(m[3]), std::stof(m[4]), std::stof(m[5])};
        EXPECT_LT(nearEnd, farEnd);
        EXPECT_LT(nearEnd, e[0]);
        EXPECT_LT(e[0], e[1]);
        EXPECT_LT(e[1], e[2]);
        EXPECT_FLOAT_EQ(e[2], farEnd);
        expectTheFloorLosesTheSunInTheMarkersShadow(run, firstEnd, true);
    }
    {
        SCOPED_TRACE("uniform");
        SceneRun run;
        runScene("uniform", run, kStandingKindFrames);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::regex figures("sun-shadows uniform: reach ([0-9.]+), map width ([0-9.]+)");
        const auto lines = apprun_test::sceneLinesOf(run.out, figures);
        ASSERT_EQ(lines.size(), 1u) << "printed once\n" << run.out;
        // The projection the unit computed: its depth reaches the view distance past the focus and
        // the distance back to the eye; its view is twice the half size wide.
        EXPECT_NEAR(std::stof(lines[0][1]), kSunShadowsUniformReach + kSunShadowsUniformBack, 0.05);
        EXPECT_NEAR(std::stof(lines[0][2]), 2.0f * kSunShadowsUniformHalfSize, 0.01);
        // One variance map, blurred: the marker's centre is in full shadow, its edges soft.
        expectTheFloorLosesTheSunInTheMarkersShadow(run, firstEnd, false, true);
    }
}
} // namespace
