// apprun --scene water as a user runs it: the live ripples, the height map's peak, the reflection
// map's sky and the mirrored sphere every tenth frame, and the rings on the last picture. Forty
// frames are two stones' intervals: a lone ring, then two at once, each seen young and grown.
//
// The references are worked from the scene's terms: stone s falls before the move of frame 20 s
// (0-based) at kWaterStones[s % 4] and lives kWaterRingFrames updates (one more as its rate's
// rounding falls); after n updates its cursor shows frame n / 15 of four and its half size is
// kWaterRingSize + n kWaterRingGrowth, over 32 texels, so ring radius r texels lies r / 16 of the
// half size from its centre. The renderer executes a frame's record during the next frame, so the
// maps read back at a line are one or two frames behind its move.
//
// The mirrored camera keeps its up axis above the water, so it sees the sphere where the main
// camera sees the sphere mirrored in the water (y -> -y), upside down: at row H - y of its map.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_water_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_water_scene_test {

constexpr u32 kWaterSceneFrames = 40;
constexpr u32 kWaterSceneWidth = 640, kWaterSceneHeight = 480;
constexpr f64 kRingRadii[4] = {6, 9, 12, 15};
// The height map's texel on the water: 2000 units over 512 texels.
constexpr f64 kMapTexel = 2000.0 / 512.0;

struct WaterSceneLine {
    u32 frame, ripples, peak;
    f64 x, z;
    u32 sky;
    u32 model;
    f64 u, v;
    u32 shadow;
    f64 su, sv;
};

// Stones fallen by the move of 0-based frame `index`, and whether stone s is live after it
// (`extra`: 0 or 1 more update before it ends).
u32 stonesBy(u32 index) {
    return index / kWaterStoneFrames + 1;
}
bool liveAfter(u32 s, u32 index, u32 extra) {
    const u32 start = kWaterStoneFrames * s;
    return index >= start && index + 1 < start + static_cast<u32>(kWaterRingFrames) + extra;
}

// Half size and ring radius of a stone after `n` updates.
f64 halfSize(f64 n) {
    return kWaterRingSize + n * kWaterRingGrowth;
}
f64 ringRadius(f64 n) {
    const u32 frame = std::min(3u, static_cast<u32>(n * 4.0 / kWaterRingFrames + 1e-9));
    return kRingRadii[frame] / 16.0 * halfSize(n);
}

TEST(WaterSceneToolTest, StonesMakeRingsThatSpreadAndFadeOnASurfaceReflectingTheSkyAndTheSphere) {
    const TempFolder dir{"apprun_water_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("water.png");
    // With the miss log on: every draw of the scene (the scene-wide passes every scene records among
    // them: the depth quads, the reductions) finds its program in the package.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "water", "--frames",
                       std::to_string(kWaterSceneFrames), "--fps", "1000", "--png", png, "--shader-misses"},
                      dir, {{"rundata"}, {"water.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("no program"), std::string::npos) << result.err;

    std::vector<WaterSceneLine> lines;
    const std::regex line("water frame ([0-9]+): ripples ([0-9]+) peak ([0-9]+) at (-?[0-9]+) (-?[0-9]+) sky "
                          "([0-9A-F]{6}) model ([0-9]+) at ([0-9.]+) ([0-9.]+) shadow ([0-9]+) at ([0-9.]+) "
                          "([0-9.]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        const std::vector<std::string>& m = it;
        auto n = [&](u32 i, int base) { return static_cast<u32>(std::stoul(m[i], nullptr, base)); };
        lines.push_back({n(1, 10), n(2, 10), n(3, 10), std::stod(m[4]), std::stod(m[5]), n(6, 16), n(7, 10),
                         std::stod(m[8]), std::stod(m[9]), n(10, 10), std::stod(m[11]), std::stod(m[12])});
    }
    ASSERT_EQ(lines.size(), kWaterSceneFrames / kWaterLineFrames) << result.out;

    // The mirrored sphere in the reflection map (half the picture's size): centred where the
    // mirrored camera projects the sphere's centre, as large as the disc its angular radius
    // asin(R / d) makes at the map's scale.
    const f64 eye[3] = {kWaterEye[0], kWaterEye[1], kWaterEye[2]};
    const f64 look[3] = {kWaterTarget[0], kWaterTarget[1], kWaterTarget[2]};
    const f64 mapW = kWaterSceneWidth / 2.0, mapH = kWaterSceneHeight / 2.0;
    const apprun_test::ScenePixel mirrored = apprun_test::projectScenePoint(
        eye, look, kWaterFov, mapW, mapH, Vector3{kWaterSphere[0], -kWaterSphere[1], kWaterSphere[2], 0.0f});
    const f64 toSphere =
        std::hypot(kWaterSphere[0] - eye[0], kWaterSphere[1] + eye[1], kWaterSphere[2] - eye[2]);
    const f64 radius = kWaterSphereRadius /
                       std::sqrt(toSphere * toSphere - kWaterSphereRadius * kWaterSphereRadius) /
                       std::tan(kWaterFov * std::numbers::pi / 360.0) * mapH / 2.0;
    const f64 disc = std::numbers::pi * radius * radius;
    for (const WaterSceneLine& l : lines) {
        SCOPED_TRACE(::testing::Message() << "frame " << l.frame);
        EXPECT_NEAR(l.u, mirrored.x / mapW, 0.01);
        EXPECT_NEAR(l.v, 1.0 - mirrored.y / mapH, 0.01);
        EXPECT_NEAR(static_cast<f64>(l.model), disc, 0.1 * disc);
    }

    // The sphere's shadow on the water's mask (half the picture's size, the picture's place):
    // centred about where the sun's direction carries the sphere's centre down to the surface, the
    // ellipse the sun's cylinder cuts from the water (pi R^2 over the sine of the sun's elevation)
    // as large as the camera sees that patch: times the sine of the view's slant over it and the
    // square of the map's focal length over its distance.
    const f64 sunLength = std::hypot(kWaterSunDir[0], kWaterSunDir[1], kWaterSunDir[2]);
    const f64 sunSine = kWaterSunDir[1] / sunLength;
    const f64 toWater = kWaterSphere[1] / sunSine;
    const f64 shadowX = kWaterSphere[0] - toWater * kWaterSunDir[0] / sunLength;
    const f64 shadowZ = kWaterSphere[2] - toWater * kWaterSunDir[2] / sunLength;
    const apprun_test::ScenePixel shade = apprun_test::projectScenePoint(
        eye, look, kWaterFov, mapW, mapH,
        Vector3{static_cast<f32>(shadowX), 0.0f, static_cast<f32>(shadowZ), 0.0f});
    const f64 toShadow = std::hypot(shadowX - eye[0], eye[1], shadowZ - eye[2]);
    const f64 focal = mapH / 2.0 / std::tan(kWaterFov * std::numbers::pi / 360.0);
    const f64 patch = std::numbers::pi * kWaterSphereRadius * kWaterSphereRadius / sunSine;
    const f64 shadowTexels = patch * (eye[1] / toShadow) * (focal / toShadow) * (focal / toShadow);
    for (const WaterSceneLine& l : lines) {
        SCOPED_TRACE(::testing::Message() << "frame " << l.frame);
        EXPECT_NEAR(l.su, shade.x / mapW, 0.02);
        EXPECT_NEAR(l.sv, shade.y / mapH, 0.02);
        EXPECT_NEAR(static_cast<f64>(l.shadow), shadowTexels, 0.1 * shadowTexels);
    }

    for (const WaterSceneLine& l : lines) {
        SCOPED_TRACE(::testing::Message() << "frame " << l.frame);
        const u32 index = l.frame - 1;
        u32 live[2] = {0, 0};
        for (u32 extra = 0; extra < 2; ++extra)
            for (u32 s = 0; s < stonesBy(index); ++s)
                live[extra] += liveAfter(s, index, extra) ? 1u : 0u;
        EXPECT_TRUE(l.ripples == live[0] || l.ripples == live[1]) << l.ripples;
        // The mirror holds the sky it was cleared to above the water.
        EXPECT_EQ(l.sky, kWaterAirFog);
        // A ring younger than a stone's interval is always on the water, its height well above
        // the faded ones'.
        EXPECT_GE(l.peak, 100u);
        // The peak lies on the ring of a live stone, as far from its centre as its frame's ring
        // after the updates the map was drawn at.
        bool onRing = false;
        for (u32 s = 0; s < stonesBy(index); ++s) {
            const f32* at = kWaterStones[s % kWaterStoneCount];
            const f64 d = std::hypot(l.x - at[0], l.z - at[1]);
            for (u32 behind = 0; behind <= 2; ++behind) {
                const s64 n = static_cast<s64>(index) - kWaterStoneFrames * s - behind + 1;
                if (n < 1 || n > static_cast<s64>(kWaterRingFrames))
                    continue;
                const f64 size = halfSize(static_cast<f64>(n));
                onRing =
                    onRing || std::fabs(d - ringRadius(static_cast<f64>(n))) <= 1.5 * size / 16.0 + kMapTexel;
            }
        }
        EXPECT_TRUE(onRing) << "peak at " << l.x << "," << l.z;
    }
    // The rings spread: a stone's peak moves away from its centre between the two lines of its
    // interval.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const f32* at = kWaterStones[(lines[i].frame - 1) / kWaterStoneFrames % kWaterStoneCount];
        EXPECT_LT(std::hypot(lines[i].x - at[0], lines[i].z - at[1]),
                  std::hypot(lines[i + 1].x - at[0], lines[i + 1].z - at[1]))
            << "frames " << lines[i].frame << " and " << lines[i + 1].frame;
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWaterSceneWidth);
    ASSERT_EQ(height, kWaterSceneHeight);
    const auto pixel = [&](const apprun_test::ScenePixel& p) {
        const s32 x = std::clamp(static_cast<s32>(std::lround(p.x)), 0, static_cast<s32>(width) - 1);
        const s32 y = std::clamp(static_cast<s32>(std::lround(p.y)), 0, static_cast<s32>(height) - 1);
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFFu;
    };
    const auto project = [&](f64 x, f64 z) {
        return apprun_test::projectScenePoint(eye, look, kWaterFov, width, height,
                                              Vector3{static_cast<f32>(x), 0.0f, static_cast<f32>(z), 0.0f});
    };
    // The water is drawn: blue over the black the picture is cleared to.
    for (const auto& [x, z] : {std::pair<f64, f64>{0, 600}, {-500, 200}, {500, -300}}) {
        const u32 p = pixel(project(x, z));
        EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << std::hex << p << " at " << x << "," << z;
        EXPECT_GT(p & 0xFF, 0x40u) << std::hex << p << " at " << x << "," << z;
    }
    // The newest stone's ring shades the water differently from the calm at its centre.
    const u32 last = (kWaterSceneFrames - 1) / kWaterStoneFrames;
    const f32* at = kWaterStones[last % kWaterStoneCount];
    const f64 n = static_cast<f64>(kWaterSceneFrames - 1 - kWaterStoneFrames * last);
    const u32 calm = pixel(project(at[0], at[1]));
    u32 shaded = 0;
    for (const auto& [dx, dz] : {std::pair<f64, f64>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const u32 p = pixel(project(at[0] + dx * ringRadius(n - 1), at[1] + dz * ringRadius(n - 1)));
        u32 difference = 0;
        for (const u32 shift : {0u, 8u, 16u})
            difference += static_cast<u32>(
                std::abs(static_cast<s32>((p >> shift) & 0xFF) - static_cast<s32>((calm >> shift) & 0xFF)));
        shaded += difference >= 6 ? 1u : 0u;
    }
    EXPECT_GE(shaded, 3u) << "calm " << std::hex << calm;

    // Bubbles float within their patch and nowhere else: near their colour over about the share of
    // the tile their 16 dots of radius 3.5 texels cover (of 64 x 64), none on the water beside it.
    const auto bubbleShare = [&](f64 cx, f64 cz) {
        u32 bubbly = 0, seen = 0;
        for (f64 dz = -0.8; dz <= 0.8; dz += 0.02)
            for (f64 dx = -0.8; dx <= 0.8; dx += 0.02) {
                if (dx * dx + dz * dz > 0.64)
                    continue;
                const u32 p =
                    pixel(project(cx + dx * kWaterBubblePatchRadius, cz + dz * kWaterBubblePatchRadius));
                bool near = true;
                for (const u32 shift : {0u, 8u, 16u})
                    near = near && ((p >> shift) & 0xFF) + 24 >= ((kWaterBubbleColour >> shift) & 0xFF);
                bubbly += near ? 1u : 0u;
                ++seen;
            }
        return static_cast<f64>(bubbly) / seen;
    };
    const f64 cover = 16.0 * std::numbers::pi * 3.5 * 3.5 / (64.0 * 64.0);
    const f64 inside = bubbleShare(kWaterBubblePatch[0], kWaterBubblePatch[1]);
    EXPECT_GT(inside, 0.5 * cover);
    EXPECT_LT(inside, 1.5 * cover);
    EXPECT_LT(bubbleShare(kWaterBubblePatch[0], kWaterBubblePatch[1] - 2.5 * kWaterBubblePatchRadius), 0.01);
}

} // namespace apprun_water_scene_test
