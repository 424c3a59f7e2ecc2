// apprun --scene sun-shadows --kind ambient and --kind projection as a user runs them: the shares
// each unit computes at the floor points the lines name, and the picture darkened by them.
//
// The ambient kind: a floor pixel inside each ambient shadow keeps 1 - share x a of its colour, a the
// part of the floor's light that is ambient (the sky's), the same wherever the flat floor is lit;
// the pixel beside it in the same checker square (share 0) keeps all of it. So both shadows must
// give the same a from their pixels, and it lies between 0 and 1. The picture stores sRGB.
//
// The projection kind: its cookie takes the sun's light where it is red (share 1) and leaves it where
// it is black (share 0). The floor points come in pairs in one checker square, one under each: the
// one under red keeps a of the other's colour, the same a the ambient kind's world gives.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_ambient_shadow_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_ambient_shadow_scene_test {

constexpr u32 kWidth = 640, kHeight = 480;
// One line, then the frame presenting its picture.
constexpr u32 kFrames = kSunShadowsLineFrames + 1;

f64 srgbDecode(s32 code) {
    const f64 e = std::clamp(code, 0, 255) / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

struct SceneRun {
    ToolRun result;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
};

SceneRun runKind(const char* kind) {
    const std::string name = std::string("apprun_sun_shadows_") + kind;
    const TempFolder dir{name.c_str()};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path(name + ".png");
    SceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "sun-shadows", "--kind", kind,
                                "--frames", std::to_string(kFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {name + ".png"}});
    std::string error;
    if (run.result.exitCode == 0) {
        EXPECT_TRUE(port::gpu::readPng(png, run.width, run.height, run.pixels, error)) << error;
    }
    return run;
}

// The pixel's channels, decoded to linear values.
std::array<f64, 3> linearAt(const SceneRun& run, s32 x, s32 y) {
    const u32 p = run.pixels[static_cast<size_t>(y) * run.width + static_cast<size_t>(x)];
    return {srgbDecode((p >> 16) & 0xFF), srgbDecode((p >> 8) & 0xFF), srgbDecode(p & 0xFF)};
}
// The ambient part a of the light, from the darkened pixel `under`, the pixel `beside` and the share,
// and its bounds when every code may be 3 off.
struct Ambient {
    f64 value, low, high;
};
Ambient ambientPart(const SceneRun& run, s32 ux, s32 uy, s32 bx, s32 by, f64 share) {
    const u32 under = run.pixels[static_cast<size_t>(uy) * run.width + static_cast<size_t>(ux)];
    const u32 beside = run.pixels[static_cast<size_t>(by) * run.width + static_cast<size_t>(bx)];
    // The green channel, the brightest of the floor's grey and the least rounded.
    const s32 u = (under >> 8) & 0xFF, b = (beside >> 8) & 0xFF;
    const auto part = [&](s32 du, s32 db) { return (1.0 - srgbDecode(u + du) / srgbDecode(b + db)) / share; };
    return {part(0, 0), part(3, -3), part(-3, 3)};
}

TEST(SunShadowsAmbientSceneTest, EachShadowDarkensTheFloorsAmbientLightByItsShare) {
    const SceneRun run = runKind("ambient");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.width, kWidth);
    ASSERT_EQ(run.height, kHeight);
    const std::regex line("sun-shadows ambient frame ([0-9]+): shadow ([01]) pixel ([0-9]+) ([0-9]+) share "
                          "([0-9.]+) beside ([0-9]+) ([0-9]+) share ([0-9.]+)\n");
    std::map<u32, Ambient> parts;
    for (const auto& it : apprun_test::sceneLinesOf(run.result.out, line)) {
        const std::vector<std::string>& m = it;
        SCOPED_TRACE(m[0]);
        EXPECT_EQ(std::stoul(m[1]), kSunShadowsLineFrames);
        const u32 shadow = static_cast<u32>(std::stoul(m[2]));
        const s32 x = std::stoi(m[3]), y = std::stoi(m[4]), bx = std::stoi(m[6]), by = std::stoi(m[7]);
        const f64 share = std::stod(m[5]);
        for (const s32 v : {x, bx})
            ASSERT_LT(v, static_cast<s32>(kWidth));
        for (const s32 v : {y, by})
            ASSERT_LT(v, static_cast<s32>(kHeight));
        EXPECT_EQ(std::stod(m[8]), 0.0) << "the pixel beside lies past the shadow";
        // Both shadows take a good part of the light there.
        ASSERT_GT(share, 0.3);
        const auto under = linearAt(run, x, y), beside = linearAt(run, bx, by);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_LT(under[c], beside[c] * 0.95) << "channel " << c << ": darker inside the shadow";
        parts[shadow] = ambientPart(run, x, y, bx, by, share);
    }
    ASSERT_EQ(parts.size(), 2u) << run.result.out;
    for (const auto& [shadow, a] : parts) {
        SCOPED_TRACE(shadow);
        EXPECT_GT(a.value, 0.05);
        EXPECT_LT(a.value, 1.0);
    }
    // The same ambient part from either shadow, within what the codes' rounding allows.
    EXPECT_LE(parts[0].low, parts[1].high);
    EXPECT_LE(parts[1].low, parts[0].high);
}

TEST(SunShadowsAmbientSceneTest, TheProjectionShadowsCookieTakesTheSunsLightWhereItIsRed) {
    const SceneRun run = runKind("projection");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.width, kWidth);
    ASSERT_EQ(run.height, kHeight);
    const std::regex line("sun-shadows projection frame ([0-9]+): floor ([0-9]+) pixel ([0-9]+) ([0-9]+) "
                          "shadowed ([0-9]\\.[0-9]{4})");
    const auto lines = apprun_test::sceneLinesOf(run.result.out, line);
    ASSERT_EQ(lines.size(), kSunShadowsProjectionPoints) << run.result.out;
    struct Point {
        s32 x, y;
        f64 share;
    };
    std::vector<Point> points;
    for (u32 k = 0; k < lines.size(); ++k) {
        const std::vector<std::string>& m = lines[k];
        SCOPED_TRACE(m[0]);
        EXPECT_EQ(std::stoul(m[1]), kSunShadowsLineFrames);
        EXPECT_EQ(std::stoul(m[2]), k) << "the floor points in order";
        const Point p{std::stoi(m[3]), std::stoi(m[4]), std::stod(m[5])};
        ASSERT_LT(p.x, static_cast<s32>(kWidth));
        ASSERT_LT(p.y, static_cast<s32>(kHeight));
        // The cookie is red or black, point sampled and unfaded on the floor: all or nothing.
        EXPECT_TRUE(p.share == 0.0 || p.share == 1.0) << p.share;
        points.push_back(p);
    }

    // The ambient kind's part of the floor's light, from its own run.
    const SceneRun ambientRun = runKind("ambient");
    ASSERT_EQ(ambientRun.result.exitCode, 0) << ambientRun.result.err;
    const std::regex ambientLine("sun-shadows ambient frame ([0-9]+): shadow ([01]) pixel ([0-9]+) ([0-9]+) "
                                 "share ([0-9.]+) beside ([0-9]+) ([0-9]+) share ([0-9.]+)");
    f64 low = 0.0, high = 1.0;
    for (const auto& m : apprun_test::sceneLinesOf(ambientRun.result.out, ambientLine)) {
        const Ambient a = ambientPart(ambientRun, std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[6]),
                                      std::stoi(m[7]), std::stod(m[5]));
        low = std::max(low, a.low);
        high = std::min(high, a.high);
    }
    ASSERT_LT(low, high) << "the ambient kind's shadows agree on the part";

    // Each pair across the cookie's edge, one point under red and one under black, in one square of
    // the floor's checker: the red one keeps a of the other's light, as its green code allows.
    u32 pairs = 0;
    for (size_t k = 0; k + 1 < points.size(); k += 2) {
        SCOPED_TRACE("floor points " + std::to_string(k) + " and " + std::to_string(k + 1));
        const Point& under = points[k].share > points[k + 1].share ? points[k] : points[k + 1];
        const Point& open = points[k].share > points[k + 1].share ? points[k + 1] : points[k];
        ASSERT_EQ(under.share, 1.0);
        ASSERT_EQ(open.share, 0.0);
        const u32 u =
            (run.pixels[static_cast<size_t>(under.y) * run.width + static_cast<size_t>(under.x)] >> 8) &
            0xFFu;
        const u32 o =
            (run.pixels[static_cast<size_t>(open.y) * run.width + static_cast<size_t>(open.x)] >> 8) & 0xFFu;
        const s32 us = static_cast<s32>(u), os = static_cast<s32>(o);
        const f64 keptLow = srgbDecode(us - 3) / srgbDecode(os + 3);
        const f64 keptHigh = srgbDecode(us + 3) / srgbDecode(os - 3);
        EXPECT_LT(keptHigh, 0.95) << "the sun's light is taken: green " << u << " against " << o;
        EXPECT_LE(keptLow, high) << "green " << u << " against " << o;
        EXPECT_GE(keptHigh, low) << "green " << u << " against " << o;
        ++pairs;
    }
    EXPECT_EQ(pairs, 2u);
}

} // namespace apprun_ambient_shadow_scene_test
