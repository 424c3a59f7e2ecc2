// apprun --scene haze as a user runs it, for two and for three frames: the haze's noise scrolls
// down, the scattering fog's extinction and in-scattered light toward the far sphere are its
// formula over the scene's own coefficients, and the pictures show it: the sky, black in the fog
// scene, takes the sun's scattered light, and from one frame to the next only the floor behind the
// hot patch wavers, while the near sphere before the haze and the sky stay as they were.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_fog_scene.h"
#include "tools/apprun/tests/fog_scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace apprun_haze_scene_test {

constexpr u32 kWidth = 640, kHeight = 480;

struct HazeRun {
    std::string out;
    std::vector<u32> pixels;
};

HazeRun runHaze(u32 frames) {
    const TempFolder dir{"apprun_haze_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("haze.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "haze", "--frames",
                                          std::to_string(frames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"haze.png"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    HazeRun run{result.out, {}};
    u32 width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(port::gpu::readPng(png, width, height, run.pixels, error)) << error;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    return run;
}

// The pixels of the box from `a` to `b` (inclusive) that differ between the two pictures.
u32 changedIn(const HazeRun& one, const HazeRun& two, s32 x0, s32 y0, s32 x1, s32 y1) {
    u32 changed = 0;
    for (s32 y = std::max(y0, 0); y <= std::min<s32>(y1, kHeight - 1); ++y)
        for (s32 x = std::max(x0, 0); x <= std::min<s32>(x1, kWidth - 1); ++x)
            changed += one.pixels[y * kWidth + x] != two.pixels[y * kWidth + x] ? 1 : 0;
    return changed;
}

TEST(HazeSceneToolTest, TheHazeWaversOnlyTheFloorBehindTheHotPatchAndTheScatteringFogLightsTheSky) {
    const HazeRun two = runHaze(2), three = runHaze(3);
    ASSERT_EQ(two.pixels.size(), size_t{kWidth} * kHeight);
    ASSERT_EQ(three.pixels.size(), size_t{kWidth} * kHeight);
    // The noise scrolls along its direction (down) a little every frame and stays within -1 to 1.
    const std::regex offset("haze frame ([0-9]+): noise offset (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\n");
    const std::regex scatterAny("haze frame ([0-9]+): extinction .*");
    // Under the haze the colour fog still reaches every model as in the fog scene; no line of
    // another kind.
    fog_scene_lines::expectFogLines(two.out, 2, {offset, scatterAny});
    fog_scene_lines::expectFogLines(three.out, 3, {offset, scatterAny});

    std::vector<f64> ys;
    for (auto it = std::sregex_iterator(three.out.begin(), three.out.end(), offset);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stod((*it)[2]), 0.0);
        EXPECT_EQ(std::stod((*it)[4]), 0.0);
        ys.push_back(std::stod((*it)[3]));
    }
    ASSERT_EQ(ys.size(), 3u) << three.out;
    for (size_t i = 0; i < ys.size(); ++i) {
        EXPECT_GE(ys[i], -1.0);
        if (i > 0) {
            EXPECT_LT(ys[i], ys[i - 1]);
        }
    }

    // Toward the far sphere: e^(-E s) and the Rayleigh and Henyey-Greenstein light (g 0).
    const std::regex scatter("haze frame 2: extinction ([0-9.]+) ([0-9.]+) ([0-9.]+) in-scatter ([0-9.]+) "
                             "([0-9.]+) ([0-9.]+) at ([0-9]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(three.out, m, scatter)) << three.out;
    constexpr f64 kPi = 3.14159265358979323846;
    f64 ray[3], distance = 0.0, sunLength = 0.0, cosine = 0.0;
    for (u32 k = 0; k < 3; ++k) {
        ray[k] = kFogSpherePos[kFogSphereCount - 1][k] - kFogEye[k];
        distance += ray[k] * ray[k];
        sunLength += static_cast<f64>(kFogSunDir[k]) * kFogSunDir[k];
    }
    distance = std::sqrt(distance);
    for (u32 k = 0; k < 3; ++k)
        cosine += ray[k] / distance * kFogSunDir[k] / std::sqrt(sunLength);
    EXPECT_EQ(std::stol(m[7]), std::lround(distance));
    for (u32 k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const f64 bR = 1.0 / std::pow(kHazeRayleigh[k], 4.0), bM = 0.00001 / std::pow(kHazeMie[k], 0.84);
        const f64 e = bR + bM, ext = std::exp(-e * distance);
        const f64 phases = 3.0 / (16.0 * kPi) * bR * (1.0 + cosine * cosine) + bM / (4.0 * kPi);
        EXPECT_NEAR(std::stod(m[1 + k]), ext, 0.002);
        EXPECT_NEAR(std::stod(m[4 + k]), kHazeSunColour[k] / e * phases * (1.0 - ext), 0.002);
    }

    const f64 eye[3] = {kFogEye[0], kFogEye[1], kFogEye[2]};
    const f64 look[3] = {kFogTarget[0], kFogTarget[1], kFogTarget[2]};
    const auto at = [&](f32 x, f32 y, f32 z) {
        return apprun_test::projectScenePoint(eye, look, 40.0, kWidth, kHeight, Vector3{x, y, z, 0.0f});
    };
    // The sky takes the scattered light, the same in both frames.
    const u32 sky = three.pixels[10 * kWidth + kWidth / 2];
    for (const u32 shift : {16u, 8u, 0u})
        EXPECT_GT((sky >> shift) & 0xFFu, 60u) << "sky " << std::hex << sky;
    EXPECT_EQ(changedIn(two, three, 0, 0, kWidth - 1, 40), 0u);
    // The near sphere stands before the haze's near distance: untouched.
    const apprun_test::ScenePixel near = at(kFogSpherePos[0][0], kFogSpherePos[0][1], kFogSpherePos[0][2]);
    EXPECT_EQ(changedIn(two, three, static_cast<s32>(near.x) - 20, static_cast<s32>(near.y) - 20,
                        static_cast<s32>(near.x) + 20, static_cast<s32>(near.y) + 20),
              0u);
    // The floor over the far part of the hot patch wavers as the noise moves.
    const f32 top = kHazePatchCentre[1] + kHazePatchHalf[1];
    const apprun_test::ScenePixel a =
        at(kHazePatchCentre[0] - kHazePatchHalf[0] / 2, top, kHazePatchCentre[2] - kHazePatchHalf[2] * 0.9f);
    const apprun_test::ScenePixel b =
        at(kHazePatchCentre[0] + kHazePatchHalf[0] / 2, top, kHazePatchCentre[2] - kHazePatchHalf[2] * 0.3f);
    EXPECT_GT(changedIn(two, three, static_cast<s32>(std::min(a.x, b.x)),
                        static_cast<s32>(std::min(a.y, b.y)), static_cast<s32>(std::max(a.x, b.x)),
                        static_cast<s32>(std::max(a.y, b.y))),
              100u);
}

} // namespace apprun_haze_scene_test
