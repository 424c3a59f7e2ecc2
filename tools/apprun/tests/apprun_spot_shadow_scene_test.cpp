// apprun --scene spot-shadows as a user runs it: the shadow system's hand-overs along the camera's
// flight every 60 frames, the held shadows with their soft edges, and the pooled maps with their
// casters drawn over the last picture.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_spot_shadow_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kSpotShadowSceneWidth = 640;
// The shortest flight the scene makes: the same path, quicker.
constexpr u32 kSpotShadowSceneFrames = kSpotShadowsShortestFlight;

struct SpotShadowSceneLine {
    u32 holding, started, finished, cut, shared, queried, visible;
};

TEST(SpotShadowsSceneTest, NoMoreShadowsThanMapsHoldOneAndEveryHandOverFadesFirst) {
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
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        auto field = [&](u32 k) { return static_cast<u32>(std::stoul((*it)[k])); };
        lines[field(1)] = {field(2), field(3), field(4), field(5), field(6), field(7), field(8)};
    }
    ASSERT_EQ(lines.size(), kSpotShadowSceneFrames / kSpotShadowsLineFrames) << result.out;
    SpotShadowSceneLine last{};
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kSpotShadowsLineFrames, 0u);
        EXPECT_LE(l.holding, kSpotShadowsMaps);
        EXPECT_EQ(l.shared, 0u) << "a pooled map bound to two shadows";
        EXPECT_EQ(l.cut, 0u) << "a map taken from a holder in view that had not faded out";
        EXPECT_LE(l.finished, l.started);
        // The boxes of the shadows in view stand over the open floor: the device counts their pixels.
        EXPECT_GT(l.queried, 0u) << "no query answered";
        EXPECT_LE(l.visible, l.queried);
        EXPECT_GT(l.visible, 0u);
        EXPECT_GE(l.started, last.started);
        EXPECT_GE(l.finished, last.finished);
        last = l;
    }
    // The flight passes every light: the first shadows fill the pool, later ones take it over.
    EXPECT_EQ(lines.begin()->second.holding, kSpotShadowsMaps);
    EXPECT_GT(last.finished, 0u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kSpotShadowSceneWidth);
    // Above the quads: the floor, darkened by half where a held shadow falls on it, and the boxes in
    // their own colour (they cast but do not receive). The shadows' edges are soft: the receivers
    // filter their maps by the spot shadow's default kernel, 3 x 3 taps, so an edge pixel is darkened
    // by k / 9 of the half for the k taps under the box, as the 8-bit light mask stores that share.
    auto encoded = [](f64 linear) {
        return static_cast<u32>(std::lround(255.0 * (1.055 * std::pow(linear, 1.0 / 2.4) - 0.055)));
    };
    const f64 floorLinear = static_cast<f64>(kSpotShadowsFloorColour & 0xFFu) / 255.0;
    const u32 lit = encoded(floorLinear), shaded = encoded(floorLinear * 0.5);
    std::vector<u32> penumbraLevels;
    for (u32 k = 1; k < 9; ++k)
        penumbraLevels.push_back(encoded(floorLinear * (1.0 - 0.5 * std::round(255.0 * k / 9.0) / 255.0)));
    u32 litFloor = 0, shadedFloor = 0, darkBox = 0, penumbra = 0, otherGrey = 0;
    for (s32 y = 0; y < kSpotShadowsQuadTop; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 p = pixels[static_cast<size_t>(y) * width + x];
            const u32 r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
            const auto near = [](u32 a, u32 e) { return a + 1 >= e && a <= e + 1; };
            litFloor += near(r, lit) && near(g, lit) && near(b, lit) ? 1 : 0;
            shadedFloor += near(r, shaded) && near(g, shaded) && near(b, shaded) ? 1 : 0;
            darkBox += r == 0 && b == 0 && g > 0 && g < 0xF0u ? 1 : 0;
            if (r == g && g == b && r > shaded + 1 && r + 1 < lit) {
                const bool level = std::any_of(penumbraLevels.begin(), penumbraLevels.end(),
                                               [&](u32 e) { return near(r, e); });
                ++(level ? penumbra : otherGrey);
            }
        }
    EXPECT_GT(litFloor, 10000u);
    EXPECT_GT(shadedFloor, 1000u) << "the held shadows on the floor";
    EXPECT_EQ(darkBox, 0u) << "a box darkened by the floor's shadow behind it";
    EXPECT_GT(penumbra, 300u) << "the shadows' soft edges";
    EXPECT_EQ(otherGrey, 0u) << "a floor grey between lit and shaded that no share of the kernel gives";

    // Each pooled map fills its square: cleared to 1 (full red) where no caster stands, and where the
    // box under its light does, the depth of the box's top (z / w of the shadow's perspective), as
    // the picture stores it (sRGB-encoded).
    const f64 n = kSpotShadowsNear, f = kSpotShadowsFar;
    const f64 top = kSpotShadowsLightHeight - 2.0 * kSpotShadowsBoxHalf;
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
