// apprun --scene water as a user runs it: the water's side of the sinking camera, the clear colours
// read back from its maps and its ripples every tenth of the run, and the reflection map shown over
// the last picture. The run is shorter than the program's 600 frames (the scene spreads its dive and
// its ripples over the frames asked), which keeps the debug build's run short.
//
// The references are worked from the scene's terms: the eye sinks from kWaterEyeRange above the
// plane y = 0 and is below it from frame N / 2 on; ripple i starts at frame N i / 64 and needs
// N (1 / 10 + i / 64) updates for its four frames. The renderer executes a frame's record during the
// next frame, so the maps read back at frame F are the ones frame F - 1 drew. The reflection map is
// the view of the camera mirrored in the plane, 320 x 240 at the picture's (kWaterQuadLeft,
// kWaterQuadTop), and the picture stores sRGB.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_water_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace apprun_water_scene_test {

constexpr u32 kWaterSceneFrames = 120;
constexpr u32 kWaterSceneWidth = 640, kWaterSceneHeight = 480;
constexpr u32 kWaterSceneMapWidth = kWaterSceneWidth / 2, kWaterSceneMapHeight = kWaterSceneHeight / 2;
// Lines are a pixel wide either side of where they fall (and the picture is a frame behind the
// eye): a line is looked for this near where it should be.
constexpr f64 kWaterSceneSlack = 2.5;

struct WaterSceneLine {
    u32 frame, place, reflection, refraction, ripples;
    s32 references;
};

bool belowAt(u32 frame) {
    return frame >= kWaterSceneFrames / 2;
}

// The eye's height in frame `frame` (the lines' count, 1 first): from kWaterEyeRange down to as far
// below, through the plane between frames N / 2 - 1 and N / 2.
f64 eyeHeight(u32 frame) {
    const f64 half = kWaterSceneFrames / 2;
    return kWaterEyeRange * (half - 0.5 - frame) / half;
}

// The ripples live after frame `frame`'s move, each ending after `extra` + its length rounded up of
// updates: 0 or 1, as the rounding of its rate falls.
u32 liveRipples(u32 frame, u32 extra) {
    u32 live = 0;
    for (u32 i = 0; i < kWaterRipples; ++i) {
        const u32 start = kWaterSceneFrames * i / 64 + 1;
        const f64 length = kWaterSceneFrames * (0.1 + i / 64.0);
        const u32 updates = static_cast<u32>(std::ceil(length - 1e-9)) + extra;
        // Its last update, in frame start + updates - 1, ends it.
        live += frame >= start && frame + 1 < start + updates ? 1u : 0u;
    }
    return live;
}

u32 srgb(u32 byte) {
    const f64 v = byte / 255.0;
    const f64 e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * e));
}

f64 distanceToSegment(f64 px, f64 py, const apprun_test::ScenePixel& a, const apprun_test::ScenePixel& b) {
    const f64 dx = b.x - a.x, dy = b.y - a.y;
    const f64 length2 = dx * dx + dy * dy;
    const f64 t = length2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

TEST(WaterSceneToolTest, TheSinkingCameraFlipsTheSideAndSwapsTheMapsFogsRipplesEndAndTheMapIsMirrored) {
    const TempFolder dir{"apprun_water_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("water.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "water", "--frames",
                                          std::to_string(kWaterSceneFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"water.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<WaterSceneLine> lines;
    const std::regex line("water frame ([0-9]+): place ([0-9]+) reflection clear ([0-9A-F]{6}) refraction "
                          "clear ([0-9A-F]{6}) ripples ([0-9]+) references (-?[0-9]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto n = [&](u32 i, int base) { return static_cast<u32>(std::stoul(m[i], nullptr, base)); };
        lines.push_back({n(1, 10), n(2, 10), n(3, 16), n(4, 16), n(5, 10), std::stoi(m[6])});
    }
    ASSERT_EQ(lines.size(), 10u) << result.out;

    u32 flips = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const WaterSceneLine& l = lines[k];
        SCOPED_TRACE("frame " + std::to_string(l.frame));
        EXPECT_EQ(l.frame, (k + 1) * kWaterSceneFrames / 10);
        EXPECT_EQ(l.place, belowAt(l.frame) ? 1u : 0u);
        EXPECT_EQ(l.place, eyeHeight(l.frame) < 0.0 ? 1u : 0u);
        flips += k > 0 && lines[k - 1].place != l.place ? 1 : 0;
        // Looking up from below, the mirror shows the water; the refraction looks into the air.
        const bool drawnBelow = belowAt(l.frame - 1);
        EXPECT_EQ(l.reflection, drawnBelow ? kWaterWaterFog : kWaterAirFog);
        EXPECT_EQ(l.refraction, drawnBelow ? kWaterAirFog : kWaterWaterFog);
        EXPECT_GE(l.ripples, liveRipples(l.frame, 0));
        EXPECT_LE(l.ripples, liveRipples(l.frame, 1));
        EXPECT_EQ(l.references, static_cast<s32>(l.ripples));
    }
    EXPECT_EQ(flips, 1u);
    EXPECT_EQ(lines[4].frame, kWaterSceneFrames / 2);
    EXPECT_EQ(lines[4].place, 1u) << "the crossing";
    EXPECT_GT(lines[0].ripples, 0u);
    EXPECT_EQ(lines.back().ripples, 0u);
    EXPECT_EQ(lines.back().references, 0);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWaterSceneWidth);
    ASSERT_EQ(height, kWaterSceneHeight);
    const auto at = [&](s64 x, s64 y) {
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFFu;
    };
    const u32 fog = srgb(kWaterWaterFog >> 16) << 16 | srgb(kWaterWaterFog >> 8 & 0xFF) << 8 |
                    srgb(kWaterWaterFog & 0xFF);
    const auto isFog = [&](u32 p) {
        for (u32 shift : {0u, 8u, 16u}) {
            const s32 d = static_cast<s32>(p >> shift & 0xFF) - static_cast<s32>(fog >> shift & 0xFF);
            if (d < -2 || d > 2)
                return false;
        }
        return true;
    };
    const u32 lineColour = kWaterGridColour & 0xFFFFFFu;

    // The grid through the camera of the picture's frame mirrored in the plane, looking level.
    const f64 mirrored = -eyeHeight(kWaterSceneFrames - 1);
    const f64 eye[3] = {0.0, mirrored, kWaterEyeDistance};
    const f64 look[3] = {0.0, mirrored, 0.0};
    const auto onMap = [&](f64 x, f64 y) {
        apprun_test::ScenePixel p =
            apprun_test::projectScenePoint(eye, look, kWaterFov, kWaterSceneMapWidth, kWaterSceneMapHeight,
                                           Vector3{static_cast<f32>(x), static_cast<f32>(y), 0.0f, 0.0f});
        p.x += kWaterQuadLeft;
        p.y += kWaterQuadTop;
        return p;
    };
    std::vector<std::pair<apprun_test::ScenePixel, apprun_test::ScenePixel>> segments;
    for (u32 c = 0; c < kWaterGridColumns; ++c) {
        const f64 x = -kWaterGridHalfWidth + 2.0 * kWaterGridHalfWidth * c / (kWaterGridColumns - 1);
        segments.push_back({onMap(x, kWaterGridBottom), onMap(x, kWaterGridTop)});
    }
    for (u32 r = 0; r < kWaterGridRows; ++r) {
        const f64 y = kWaterGridBottom + (kWaterGridTop - kWaterGridBottom) * r / (kWaterGridRows - 1);
        segments.push_back({onMap(-kWaterGridHalfWidth, y), onMap(kWaterGridHalfWidth, y)});
    }
    // The mirror from below looks down on the grid: its top line stands inside the map.
    ASSERT_GT(segments.back().first.y, kWaterQuadTop + 4.0);
    ASSERT_LT(segments[kWaterGridColumns].first.y, kWaterQuadTop + kWaterSceneMapHeight - 4.0);

    // Every line's middle and ends are drawn where the mirror puts them.
    const auto drawnNear = [&](const apprun_test::ScenePixel& p) {
        const s64 s = static_cast<s64>(kWaterSceneSlack);
        for (s64 dy = -s; dy <= s; ++dy)
            for (s64 dx = -s; dx <= s; ++dx) {
                const s64 x = std::lround(p.x) + dx, y = std::lround(p.y) + dy;
                if (x >= kWaterQuadLeft && y >= kWaterQuadTop && x < kWaterQuadLeft + kWaterSceneMapWidth &&
                    y < kWaterQuadTop + kWaterSceneMapHeight && at(x, y) == lineColour)
                    return true;
            }
        return false;
    };
    for (const auto& [a, b] : segments)
        for (f64 t : {0.02, 0.5, 0.98}) {
            const apprun_test::ScenePixel p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            EXPECT_TRUE(drawnNear(p)) << p.x << ", " << p.y;
        }
    // Everything else on the map is the water's fog it was cleared to: in particular nothing above
    // the top line, where the camera's own view from below would show the grid's columns.
    u32 linePixels = 0, fogPixels = 0;
    for (s64 y = kWaterQuadTop; y < kWaterQuadTop + static_cast<s64>(kWaterSceneMapHeight); ++y)
        for (s64 x = kWaterQuadLeft; x < kWaterQuadLeft + static_cast<s64>(kWaterSceneMapWidth); ++x) {
            if (isFog(at(x, y))) {
                ++fogPixels;
                continue;
            }
            f64 nearest = 1e9;
            for (const auto& [a, b] : segments)
                nearest =
                    std::min(nearest, distanceToSegment(static_cast<f64>(x), static_cast<f64>(y), a, b));
            ASSERT_LT(nearest, kWaterSceneSlack) << "drawn at " << x << ", " << y;
            ++linePixels;
        }
    EXPECT_GT(linePixels, 1000u);
    EXPECT_GT(fogPixels, kWaterSceneMapWidth * kWaterSceneMapHeight * 3 / 4);
}

} // namespace apprun_water_scene_test
