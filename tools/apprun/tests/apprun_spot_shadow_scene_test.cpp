// apprun --scene spot-shadows as a user runs it: the shadow system's hand-overs along the camera's
// quickest flight, a line a frame, the query counts falling as the camera passes the row, the last
// light's pool on the floor losing its light behind the box with a soft edge, and the pooled maps
// with their casters drawn over the last picture.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_spot_shadow_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr u32 kSpotShadowSceneWidth = 640, kSpotShadowSceneHeight = 480;
// The quickest flight the scene makes: the same path and hand-overs, each fade as quick.
constexpr u32 kSpotShadowSceneFrames = kSpotShadowsShortestFlight;

struct SpotShadowSceneLine {
    u32 holding, started, finished, cut, shared, queried, visible;
};

u32 spotShadowsEncoded(f64 linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return static_cast<u32>(std::lround(
        255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055)));
}

TEST(SpotShadowsSceneTest, NoMoreShadowsThanMapsHoldOneEveryHandOverFadesFirstAndTheLastPoolIsShadowed) {
    const TempFolder dir{"apprun_spot_shadow_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("spot_shadows.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "spot-shadows", "--frames",
                       std::to_string(kSpotShadowSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"spot_shadows.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, SpotShadowSceneLine> lines;
    const std::regex line("spot-shadows frame ([0-9]+): holding ([0-9]+) handovers started ([0-9]+) finished "
                          "([0-9]+) cut ([0-9]+) shared ([0-9]+) queried ([0-9]+) visible ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        auto field = [&](u32 k) { return static_cast<u32>(std::stoul(it[k])); };
        lines[field(1)] = {field(2), field(3), field(4), field(5), field(6), field(7), field(8)};
    }
    const u32 every = spotShadowsLineFrames(kSpotShadowSceneFrames);
    ASSERT_EQ(lines.size(), kSpotShadowSceneFrames / every) << result.out;
    SpotShadowSceneLine last{};
    u32 filled = 0, mostVisible = 0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % every, 0u);
        EXPECT_LE(l.holding, kSpotShadowsMaps);
        EXPECT_EQ(l.shared, 0u) << "a pooled map bound to two shadows";
        EXPECT_EQ(l.cut, 0u) << "a map taken from a holder in view that had not faded out";
        EXPECT_LE(l.finished, l.started);
        EXPECT_LE(l.visible, l.queried);
        EXPECT_GE(l.started, last.started);
        EXPECT_GE(l.finished, last.finished);
        if (filled == 0 && l.holding == kSpotShadowsMaps)
            filled = frame;
        // Once the first answers came back, the boxes of the shadows in view stand over the open
        // floor: the device counts their pixels.
        if (filled != 0) {
            EXPECT_GT(l.queried, 0u) << "no query answered";
            EXPECT_GT(l.visible, 0u);
        }
        mostVisible = std::max(mostVisible, l.visible);
        last = l;
    }
    // The first shadows fill the pool as soon as their queries answer; later ones take it over, and
    // at the flight's end, past the row, fewer shadows are in view than along it.
    EXPECT_GT(filled, 0u) << "the pool never filled";
    EXPECT_LE(filled, kSpotShadowsAnswerFrames + 1);
    EXPECT_GT(last.finished, 0u);
    EXPECT_LT(last.visible, mostVisible) << "the query counts do not fall past the row";
    EXPECT_LT(last.holding, kSpotShadowsMaps);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kSpotShadowSceneWidth);
    ASSERT_EQ(height, kSpotShadowSceneHeight);
    const auto pixel = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };

    // The last light's pool, seen from the flight's end. A floor point (its normal +y) takes the
    // fill's colour x its N . L and the spot's colour x range share x cone share x N . L on its grey,
    // less the share of the spot's light the shadow takes: a point behind the box's top back edge as
    // the light sees it loses the whole spot (its shadow holds a map, faded in), one beyond the edge
    // keeps it all, and between them the 3 x 3 kernel leaves a part.
    const f64 eye[3] = {kSpotShadowsFlight, kSpotShadowsEyeHeight, kSpotShadowsEyeBack};
    const f64 look[3] = {kSpotShadowsFlight + kSpotShadowsLookAhead, 0.0, 0.0};
    const f64 lightX = (kSpotShadowsLights - 1) * 0.5 * kSpotShadowsSpacing;
    const f64 grey = static_cast<f64>(kSpotShadowsFloorColour & 0xFFu) / 255.0;
    const f64 pi = 3.14159265358979;
    const f64 cosOuter = std::cos(kSpotShadowsCone * 0.5 * pi / 180.0);
    const f64 cosInner = std::cos((kSpotShadowsCone - kSpotShadowsSpread) * 0.5 * pi / 180.0);
    // The floor's linear colour at (x, z) in channel k, the spot's light kept by `kept`.
    const auto floorAt = [&](f64 x, f64 z, u32 k, f64 kept) {
        const f64 v[3] = {lightX - x, kSpotShadowsLightHeight, -z};
        const f64 d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const f64 lambert = v[1] / d;
        const f64 range = std::clamp(
            1.0 - (d - kSpotShadowsLightStart) / (kSpotShadowsFar - kSpotShadowsLightStart), 0.0, 1.0);
        const f64 cone = std::clamp((lambert - cosOuter) / (cosInner - cosOuter), 0.0, 1.0);
        return grey * (kSpotShadowsFillColour[k] * kSpotShadowsFillDir[1] +
                       kSpotShadowsLightColour[k] * range * cone * lambert * kept);
    };
    const auto at = [&](f64 x, f64 z) {
        return apprun_test::projectScenePoint(eye, look, kSpotShadowsFov, width, height,
                                              Vector3{static_cast<f32>(x), 0.0f, static_cast<f32>(z), 0.0f});
    };
    // The box's top back edge, kSpotShadowsBoxHalf behind its centre and 2 x kSpotShadowsBoxHalf up,
    // falls on the floor this far behind the light's axis.
    const f64 top = kSpotShadowsLightHeight - 2.0 * kSpotShadowsBoxHalf;
    const f64 edge = (kSpotShadowsBoxOffset[1] - kSpotShadowsBoxHalf) * kSpotShadowsLightHeight / top;
    const f64 across = lightX + kSpotShadowsBoxHalf + 100.0; // beside the box, in the pool
    const struct {
        const char* name;
        f64 z, kept;
    } points[] = {{"behind the box", edge + 30.0, 0.0}, {"beyond the shadow's edge", edge - 30.0, 1.0}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const apprun_test::ScenePixel p = at(across, point.z);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < width && p.y < kSpotShadowsQuadTop) << p.x << "," << p.y;
        const u32 c = pixel(static_cast<u32>(p.x), static_cast<u32>(p.y));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(static_cast<f64>((c >> (16 - 8 * k)) & 0xFFu),
                        spotShadowsEncoded(floorAt(across, point.z, k, point.kept)), 3.0)
                << "channel " << k;
    }
    // Across the edge: pixels between the whole shadow and none, as a kernel's share leaves them.
    std::set<std::pair<u32, u32>> seen;
    u32 soft = 0;
    for (f64 z = edge + 25.0; z >= edge - 25.0; z -= 1.0) {
        const apprun_test::ScenePixel p = at(across, z);
        const u32 x = static_cast<u32>(p.x), y = static_cast<u32>(p.y);
        if (!seen.insert({x, y}).second)
            continue;
        const f64 red = static_cast<f64>((pixel(x, y) >> 16) & 0xFFu);
        const f64 dark = spotShadowsEncoded(floorAt(across, z, 0, 0.0));
        const f64 bright = spotShadowsEncoded(floorAt(across, z, 0, 1.0));
        soft += red > dark + 6.0 && red < bright - 6.0 ? 1 : 0;
    }
    EXPECT_GT(soft, 0u) << "a hard shadow edge";

    // Each pooled map fills its square: cleared to 1 (full red) where no caster stands, and where the
    // box under its light does, the depth of the box's top (z / w of the shadow's perspective), as
    // the picture stores it (sRGB-encoded).
    const f64 n = kSpotShadowsNear, f = kSpotShadowsFar;
    const f64 depth = f / (f - n) * (1.0 - n / top);
    const u32 expected = static_cast<u32>(std::lround(255.0 * (1.055 * std::pow(depth, 1.0 / 2.4) - 0.055)));
    const s32 side = static_cast<s32>(kSpotShadowsMapSize);
    auto red = [&](s32 x, s32 y) {
        return (pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] >> 16) & 0xFFu;
    };
    for (u32 i = 0; i < kSpotShadowsMaps; ++i) {
        SCOPED_TRACE("map " + std::to_string(i));
        const s32 left = kSpotShadowsQuadLeft + static_cast<s32>(i) * kSpotShadowsQuadStep;
        const s32 top = kSpotShadowsQuadTop;
        EXPECT_EQ(red(left + side - 3, top + side - 3), 0xFFu) << "no caster at the far corner";
        u32 boxTop = 0;
        for (s32 y = top; y < top + side; ++y)
            for (s32 x = left; x < left + side; ++x)
                boxTop += red(x, y) + 2 >= expected && red(x, y) <= expected + 2 ? 1 : 0;
        // The top, 200 units wide 300 below the light, spans 74 of the 128 texels of a 60-degree cone.
        EXPECT_GT(boxTop, static_cast<u32>(60 * 60)) << "the box's top at depth " << expected;
        EXPECT_LT(boxTop, static_cast<u32>(80 * 80));
    }
}

} // namespace
