// apprun --scene screen-kinds as a user runs it: a line a frame with the units alive on the
// spawned-unit lines, the bloom requests per view and the colour and threshold the bloom filter
// took, the flare's element positions and the generated point lights, and the last picture with the flare's
// quads on the line through its source and the viewport centre, the shaft's slices along their beam and the
// wall lit by those lights alone.
//
// The expectations are worked from the scene's terms: its three unit-driving elements and the filter
// share one birth schedule, so the units on line 30 are always three for each filter particle, which
// asks once a view; nothing goes to the event line 31; particles are born and die within the run,
// a few at a time. The flare's source stands at its joint, projected by the scene's camera; its
// elements lie at source + 2t (centre - source), t their line positions, each a quad of its colour
// centred there (the picture's target keeps the channels' order, not their values). The lights
// stand at their joint with the element's colour (faded with the particle's alpha) and its radii;
// a wall point takes its grey times each light's colour x its range share (whole up to the start,
// none at the end) x n . L, as the picture's sRGB codes.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_screen_kinds_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace apprun_screen_kinds_scene_test {

namespace Fx = effect_fixtures::ScreenKindsFx;

constexpr u32 kSkSceneWidth = 640, kSkSceneHeight = 480;
// The units each filter particle's schedule drives on line 30: a light, a shaft and a wind.
constexpr u32 kSkUnitsPerBirth = 3;

struct SkSceneLight {
    f64 at[3], colour[3], start, end;
};

struct SkSceneLine {
    u32 line30 = 0, line31 = 0;
    std::map<u32, u32> requests; // by view
    std::vector<std::pair<f64, f64>> flare;
    std::vector<SkSceneLight> lights;
    // View 0's first bloom entry.
    bool bloomFound = false;
    f64 bloomColour[3] = {}, bloomThreshold = 0.0;
};

struct SkSceneRun {
    ToolRun result;
    std::map<u32, SkSceneLine> lines;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

SkSceneRun skSceneRun() {
    const TempFolder dir{"apprun_screen_kinds_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("screen_kinds.png");
    SkSceneRun run;
    // No frame count: without a display the scene runs its own kScreenKindsFrames.
    run.result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "screen-kinds", "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"screen_kinds.png"}});
    const std::string& out = run.result.out;
    const std::regex line("screen-kinds frame ([0-9]+): line 30 ([0-9]+) line 31 ([0-9]+) requests((?: "
                          "[0-9]+:[0-9]+)*| none) bloom( [-0-9.,:]+| none) flare((?: [-0-9.]+,[-0-9.]+)*| "
                          "none) lights((?: [-0-9.,:]+)*| none)\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line)) {
        SkSceneLine l;
        l.line30 = static_cast<u32>(std::stoul(it[2]));
        l.line31 = static_cast<u32>(std::stoul(it[3]));
        std::istringstream requests(it[4]);
        for (std::string pair; requests >> pair;)
            if (const size_t colon = pair.find(':'); colon != std::string::npos)
                l.requests[static_cast<u32>(std::stoul(pair.substr(0, colon)))] =
                    static_cast<u32>(std::stoul(pair.substr(colon + 1)));
        std::istringstream flare(it[6]);
        for (std::string pair; flare >> pair;)
            if (const size_t comma = pair.find(','); comma != std::string::npos)
                l.flare.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
        std::istringstream lights(it[7]);
        for (std::string light; lights >> light;) {
            SkSceneLight v{};
            if (std::sscanf(light.c_str(), "%lf,%lf,%lf:%lf,%lf,%lf:%lf,%lf", &v.at[0], &v.at[1], &v.at[2],
                            &v.colour[0], &v.colour[1], &v.colour[2], &v.start, &v.end) == 8)
                l.lights.push_back(v);
        }
        l.bloomFound = std::sscanf(it[5].c_str(), " %lf,%lf,%lf:%lf", &l.bloomColour[0], &l.bloomColour[1],
                                   &l.bloomColour[2], &l.bloomThreshold) == 4;
        run.lines[static_cast<u32>(std::stoul(it[1]))] = l;
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// Where the flare's element k lies on the picture.
apprun_test::ScenePixel skFlareElement(u32 k) {
    const f64 eye[3] = {0.0, 0.0, kScreenKindsEyeZ};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const apprun_test::ScenePixel source = apprun_test::projectScenePoint(
        eye, look, kScreenKindsFov, kSkSceneWidth, kSkSceneHeight,
        {Fx::kJointOffset[Fx::kFlareElement][0], Fx::kJointOffset[Fx::kFlareElement][1],
         Fx::kJointOffset[Fx::kFlareElement][2], 0.0f});
    const f64 t = Fx::kFlareLinePositions[k];
    return {source.x + 2.0 * t * (kSkSceneWidth / 2.0 - source.x),
            source.y + 2.0 * t * (kSkSceneHeight / 2.0 - source.y)};
}

TEST(ScreenKindsSceneTest, UnitsAndRequestsFollowTheLiveParticlesAndTheFlareLiesOnItsLine) {
    const SkSceneRun run = skSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), kScreenKindsFrames) << run.result.out;

    u32 least = ~0u, most = 0;
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(l.line31, 0u);
        ASSERT_FALSE(l.requests.empty());
        const u32 perView = l.requests.begin()->second;
        for (const auto& [view, count] : l.requests)
            EXPECT_EQ(count, perView) << "view " << view;
        EXPECT_EQ(l.line30, kSkUnitsPerBirth * perView);
        EXPECT_LE(perView, Fx::kCapacity);
        least = std::min(least, perView);
        most = std::max(most, perView);

        // The bloom filter took the request's parameters: the element's colour by its alpha, both
        // faded with the particle's weight, and its threshold.
        ASSERT_TRUE(l.bloomFound);
        EXPECT_NEAR(l.bloomThreshold, Fx::kBloomThreshold, 1e-4);
        const f64 weight = l.bloomColour[0] / (Fx::kBloomColour[0] * Fx::kBloomColour[3]);
        EXPECT_GT(weight, 0.0);
        EXPECT_LE(weight, 1.0 + 1e-3);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(l.bloomColour[k], weight * Fx::kBloomColour[k] * Fx::kBloomColour[3], 1e-3) << k;

        // A light for every light particle; those of the particles fading dimmer, in the same hue.
        EXPECT_EQ(l.lights.size(), perView);
        for (const SkSceneLight& light : l.lights) {
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(light.at[k], Fx::kJointOffset[Fx::kLightElement][k], 1e-3) << k;
            EXPECT_NEAR(light.start, Fx::kLightNear, 1e-3);
            EXPECT_NEAR(light.end, Fx::kLightFar, 1e-3);
            const f64 fade = light.colour[0] / ((Fx::kLightColour & 0xFFu) / 255.0);
            EXPECT_GT(fade, 0.0);
            EXPECT_LE(fade, 1.0 + 1e-3);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(light.colour[k], fade * ((Fx::kLightColour >> (8 * k)) & 0xFFu) / 255.0, 1e-3)
                    << k;
        }

        ASSERT_EQ(l.flare.size(), Fx::kFlareElements);
        for (u32 k = 0; k < Fx::kFlareElements; ++k) {
            EXPECT_NEAR(l.flare[k].first, skFlareElement(k).x, 0.02) << "element " << k;
            EXPECT_NEAR(l.flare[k].second, skFlareElement(k).y, 0.02) << "element " << k;
        }
    }
    // Born from the first frame, dying and replaced within the run, a few at a time.
    EXPECT_EQ(run.lines.at(1).requests.begin()->second, Fx::kBirthCount);
    EXPECT_LT(least, most);
}

u32 skEncodedSrgb(f64 linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return static_cast<u32>(std::lround(
        255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055)));
}

TEST(ScreenKindsSceneTest, ThePictureShowsTheFlareTheSlicesAndTheWallLitByTheGeneratedLights) {
    const SkSceneRun run = skSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kSkSceneWidth);
    ASSERT_EQ(run.height, kSkSceneHeight);
    ASSERT_EQ(run.lines.count(kScreenKindsFrames), 1u);
    const SkSceneLine& last = run.lines.at(kScreenKindsFrames);
    const auto pixel = [&](f64 x, f64 y) {
        return run
            .pixels[static_cast<size_t>(std::lround(y)) * run.width + static_cast<size_t>(std::lround(x))];
    };
    // The picture's red, green and blue (0xAARRGGBB), and a colour's (RGBA8, red low).
    const auto shown = [](u32 p, u32 c) { return (p >> (16 - 8 * c)) & 0xFFu; };
    const auto given = [](u32 rgba, u32 c) { return (rgba >> (8 * c)) & 0xFFu; };
    const auto sameOrder = [&](u32 p, u32 colour) {
        for (u32 a = 0; a < 3; ++a)
            for (u32 b = 0; b < 3; ++b)
                if (given(colour, a) > given(colour, b)) {
                    EXPECT_GT(shown(p, a), shown(p, b)) << std::hex << p << " channels " << a << ", " << b;
                }
    };
    const f64 eye[3] = {0.0, 0.0, kScreenKindsEyeZ};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const auto onPicture = [&](f64 x, f64 y, f64 z) {
        return apprun_test::projectScenePoint(
            eye, look, kScreenKindsFov, kSkSceneWidth, kSkSceneHeight,
            {static_cast<f32>(x), static_cast<f32>(y), static_cast<f32>(z), 0.0f});
    };

    // Each flare element's quad, of its colour at its centre, where the glow is whole.
    for (u32 k = 0; k < Fx::kFlareElements; ++k) {
        SCOPED_TRACE("element " + std::to_string(k));
        const apprun_test::ScenePixel at = skFlareElement(k);
        const u32 p = pixel(at.x, at.y);
        EXPECT_NE(p & 0xFFFFFFu, kScreenKindsClearColour) << std::hex << p;
        sameOrder(p, Fx::kFlareColours[k]);
    }
    // The near slice, at the beam's start, in the shaft's colour; its far slice, a quarter as opaque,
    // above it; nothing beyond the far slice's glow.
    const f32* shaft = Fx::kJointOffset[Fx::kShaftSliceElement];
    const apprun_test::ScenePixel nearSlice = onPicture(shaft[0], shaft[1] + Fx::kShaftNear, shaft[2]);
    const apprun_test::ScenePixel farSlice = onPicture(shaft[0], shaft[1] + Fx::kShaftFar, shaft[2]);
    const apprun_test::ScenePixel pastFar =
        onPicture(shaft[0], shaft[1] + Fx::kShaftFar + Fx::kShaftFarWidth, shaft[2]);
    sameOrder(pixel(nearSlice.x, nearSlice.y), Fx::kShaftColour);
    EXPECT_GT(shown(pixel(nearSlice.x, nearSlice.y), 0), shown(pixel(farSlice.x, farSlice.y), 0));
    EXPECT_GT(shown(pixel(farSlice.x, farSlice.y), 0), 0u);
    EXPECT_EQ(pixel(pastFar.x, pastFar.y) & 0xFFFFFFu, kScreenKindsClearColour);

    // The wall, lit by the lights of the last frame alone: points about the lights' joint, far from
    // the flare and the slices, and one past their reach (and the corners) left dark.
    ASSERT_FALSE(last.lights.empty());
    const f64 grey = static_cast<f64>(kScreenKindsWallColour & 0xFFu) / 255.0;
    const f32* light = Fx::kJointOffset[Fx::kLightElement];
    const struct {
        const char* name;
        f64 x, y;
    } points[] = {
        {"below the lights", light[0], light[1] - 6.0},
        {"beside them", light[0] + 5.0, light[1]},
        {"below and beside", light[0] + 3.0, light[1] - 4.0},
        {"past their reach", light[0] - 12.0, light[1] + 9.0},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const f64 at[3] = {point.x, point.y, kScreenKindsWallZ};
        f64 lit[3] = {};
        for (const SkSceneLight& l : last.lights) {
            const f64 v[3] = {l.at[0] - at[0], l.at[1] - at[1], l.at[2] - at[2]};
            const f64 d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const f64 lambert = std::max(0.0, v[2] / d);
            const f64 range = std::clamp(1.0 - (d - l.start) / (l.end - l.start), 0.0, 1.0);
            for (u32 k = 0; k < 3; ++k)
                lit[k] += l.colour[k] * range * lambert;
        }
        const apprun_test::ScenePixel p = onPicture(at[0], at[1], at[2]);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < kSkSceneWidth && p.y < kSkSceneHeight) << p.x << "," << p.y;
        const u32 c = pixel(p.x, p.y);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(static_cast<f64>(shown(c, k)), skEncodedSrgb(grey * lit[k]), 3.0) << "channel " << k;
    }
    for (const u32 p : {run.pixels[0], run.pixels.back()})
        EXPECT_EQ(p & 0xFFFFFFu, kScreenKindsClearColour) << std::hex << p;
}

} // namespace apprun_screen_kinds_scene_test
