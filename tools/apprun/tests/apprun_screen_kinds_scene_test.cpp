// apprun --scene screen-kinds as a user runs it: a line a frame with the units alive on the
// spawned-unit lines, the bloom requests per view and the flare's element positions, and the last
// picture with the flare's quads on the line through its source and the viewport centre.
//
// The expectations are worked from the scene's terms: its three unit-driving elements and the filter
// share one birth schedule, so the units on line 30 are always three for each filter particle, which
// asks once a view; nothing goes to the event line 31; particles are born and die within the run,
// a few at a time. The flare's source stands at its joint, projected by the scene's camera; its
// elements lie at source + 2t (centre - source), t their line positions, each a quad of its colour
// centred there (the picture's target keeps the channels' order, not their values).

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_screen_kinds_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

struct SkSceneLine {
    u32 line30 = 0, line31 = 0;
    std::map<u32, u32> requests; // by view
    std::vector<std::pair<f64, f64>> flare;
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
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "screen-kinds", "--frames",
                                std::to_string(kScreenKindsFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"screen_kinds.png"}});
    const std::string& out = run.result.out;
    const std::regex line("screen-kinds frame ([0-9]+): line 30 ([0-9]+) line 31 ([0-9]+) requests((?: "
                          "[0-9]+:[0-9]+)*| none) flare((?: [-0-9.]+,[-0-9.]+)*| none)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        SkSceneLine l;
        l.line30 = static_cast<u32>(std::stoul((*it)[2]));
        l.line31 = static_cast<u32>(std::stoul((*it)[3]));
        std::istringstream requests((*it)[4].str());
        for (std::string pair; requests >> pair;)
            if (const size_t colon = pair.find(':'); colon != std::string::npos)
                l.requests[static_cast<u32>(std::stoul(pair.substr(0, colon)))] =
                    static_cast<u32>(std::stoul(pair.substr(colon + 1)));
        std::istringstream flare((*it)[5].str());
        for (std::string pair; flare >> pair;)
            if (const size_t comma = pair.find(','); comma != std::string::npos)
                l.flare.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
        run.lines[static_cast<u32>(std::stoul((*it)[1]))] = l;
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

TEST(ScreenKindsSceneTest, ThePictureShowsTheFlaresQuadsOnTheLineThroughTheSourceAndTheCentre) {
    const SkSceneRun run = skSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kSkSceneWidth);
    ASSERT_EQ(run.height, kSkSceneHeight);
    const auto pixel = [&](f64 x, f64 y) {
        return run
            .pixels[static_cast<size_t>(std::lround(y)) * run.width + static_cast<size_t>(std::lround(x))];
    };
    // The picture's red, green and blue (0xAARRGGBB), and the element colour's (RGBA8, red low).
    const auto shown = [](u32 p, u32 c) { return (p >> (16 - 8 * c)) & 0xFFu; };
    const auto given = [](u32 rgba, u32 c) { return (rgba >> (8 * c)) & 0xFFu; };
    for (u32 k = 0; k < Fx::kFlareElements; ++k) {
        SCOPED_TRACE("element " + std::to_string(k));
        const apprun_test::ScenePixel at = skFlareElement(k);
        const u32 p = pixel(at.x, at.y);
        const u32 colour = Fx::kFlareColours[k];
        EXPECT_NE(p & 0xFFFFFFu, kScreenKindsClearColour) << std::hex << p;
        for (u32 a = 0; a < 3; ++a) {
            for (u32 b = 0; b < 3; ++b) {
                if (given(colour, a) > given(colour, b)) {
                    EXPECT_GT(shown(p, a), shown(p, b)) << std::hex << p << " channels " << a << ", " << b;
                }
            }
        }
        // The quad ends within its size of the point: half its cell's share of the quad size on
        // each side (a 64-texel cell spans the size).
        const f64 half = Fx::kFlareSizes[k] * Fx::kCellSide / 64.0 / 2.0;
        EXPECT_EQ(pixel(at.x, at.y - half - 3.0) & 0xFFFFFFu, kScreenKindsClearColour) << "above";
    }
    // Off the line and in the corners the picture is clear.
    const apprun_test::ScenePixel mid = skFlareElement(1);
    for (const u32 p : {pixel(mid.x + 60.0, mid.y + 90.0), pixel(mid.x - 60.0, mid.y - 90.0), run.pixels[0],
                        run.pixels.back()})
        EXPECT_EQ(p & 0xFFFFFFu, kScreenKindsClearColour) << std::hex << p;
}

} // namespace apprun_screen_kinds_scene_test
