// apprun --scene sky-fog as a user runs it: the sky's fog unit belongs to the sky on every printed
// frame, the share of light it lets through falls with distance as the air's extinction has it
// (Beer-Lambert: the far share is the near share raised to the ratio of the distances), and in the
// picture a pair's pale and dark box differ by their own difference times that share: the light
// the air lays in is the same on both. The picture stores sRGB: pixels are compared linear.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_sky_fog_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kSkyFogTestFrames = 11;
constexpr u32 kSkyFogTestWidth = 320, kSkyFogTestHeight = 240;

f64 skyFogTestLinear(u32 code) {
    const f64 c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(SkyFogSceneTest, TheSkysFogTakesTheBoxesLightByDistanceAsItsExtinctionGives) {
    const TempFolder dir{"apprun_sky_fog_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("sky_fog.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "sky-fog", "--frames", std::to_string(kSkyFogTestFrames),
         "--size", std::to_string(kSkyFogTestWidth) + "x" + std::to_string(kSkyFogTestHeight), "--png", png},
        dir, {{"rundata"}, {"sky_fog.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;

    const std::string n = "([0-9]+\\.[0-9]+)";
    const std::regex line(
        "sky-fog frame ([0-9]+): uSkyFog owner (yes|no) pair ([a-z]+) distance ([0-9]+) transmittance " + n +
        " " + n + " " + n + "\n");
    // Frame by frame, pair by pair.
    std::map<u32, std::map<std::string, std::array<f64, 3>>> shares;
    for (const auto& it : apprun_test::sceneLinesOf(out, line)) {
        const std::string pair = it[3];
        EXPECT_EQ(it[2], "yes");
        u32 p = 0;
        while (p < kSkyFogPairCount && pair != kSkyFogPairNames[p])
            ++p;
        ASSERT_LT(p, kSkyFogPairCount) << pair;
        EXPECT_NEAR(std::stod(it[4]), kSkyFogDistances[p], 0.5);
        shares[std::stoul(it[1])][pair] = {std::stod(it[5]), std::stod(it[6]), std::stod(it[7])};
    }
    ASSERT_EQ(shares.size(), 2u) << out;
    EXPECT_EQ(shares.begin()->first, 0u);
    EXPECT_EQ(shares.rbegin()->first, kSkyFogTestFrames - 1);
    for (const auto& [frame, pairs] : shares) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(pairs.size(), kSkyFogPairCount);
        const std::array<f64, 3>& near = pairs.at(kSkyFogPairNames[0]);
        for (u32 p = 0; p < kSkyFogPairCount; ++p)
            for (u32 c = 0; c < 3; ++c) {
                const f64 t = pairs.at(kSkyFogPairNames[p])[c];
                EXPECT_GT(t, 0.0);
                EXPECT_LT(t, 1.0);
                EXPECT_NEAR(t, std::pow(near[c], kSkyFogDistances[p] / kSkyFogDistances[0]), 2e-4)
                    << kSkyFogPairNames[p] << " channel " << c;
                // Clear air takes the more the shorter the wave: blue most, red least.
                if (c > 0) {
                    EXPECT_LT(t, pairs.at(kSkyFogPairNames[p])[c - 1]);
                }
            }
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kSkyFogTestWidth);
    ASSERT_EQ(height, kSkyFogTestHeight);
    const f64 eye[3] = {0.0, 0.0, 0.0};
    const f64 look[3] = {kSkyFogLook[0], kSkyFogLook[1], kSkyFogLook[2]};
    // The middle of a box's face toward the eye.
    const auto faceOf = [&](u32 p, bool pale) {
        const f64 d = kSkyFogDistances[p];
        const f64 across = (kSkyFogPairAcross[p] + (pale ? -0.5 : 0.5) * kSkyFogPairGap) * d;
        const apprun_test::ScenePixel at = apprun_test::projectScenePoint(
            eye, look, kSkyFogFov, width, height,
            Vector3{static_cast<f32>(across), static_cast<f32>(-kSkyFogBoxHalf * d),
                    static_cast<f32>(-d + kSkyFogBoxHalf * d), 0.0f});
        EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x < width && at.y < height);
        const u32 argb = pixels[static_cast<u32>(at.y) * width + static_cast<u32>(at.x)];
        return std::array<f64, 3>{skyFogTestLinear((argb >> 16) & 0xFF), skyFogTestLinear((argb >> 8) & 0xFF),
                                  skyFogTestLinear(argb & 0xFF)};
    };
    const auto& last = shares.rbegin()->second;
    std::array<f64, 3> nearGap{};
    for (u32 p = 0; p < kSkyFogPairCount; ++p) {
        SCOPED_TRACE(kSkyFogPairNames[p]);
        const std::array<f64, 3> pale = faceOf(p, true), dark = faceOf(p, false);
        for (u32 c = 0; c < 3; ++c) {
            const f64 gap = pale[c] - dark[c];
            if (p == 0) {
                ASSERT_GT(gap, 0.02) << "channel " << c;
                nearGap[c] = gap;
                continue;
            }
            EXPECT_NEAR(gap / nearGap[c], last.at(kSkyFogPairNames[p])[c] / last.at(kSkyFogPairNames[0])[c],
                        0.04)
                << "channel " << c;
        }
    }
}

} // namespace
