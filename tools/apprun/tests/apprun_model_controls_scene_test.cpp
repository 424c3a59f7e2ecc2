// apprun --scene model-controls as a user runs it: every line over two of the controller's colours
// and a half period of the curves (frames 0 to 20, every 5) and the last picture. The driven
// square's material takes the controller's factor and the other square's keeps its white; the
// curve target holds, texel for texel, the two linear curves of the frame before; the sky model's
// primitives are drawn in the sky option, the option before comes back after them and its two fog
// factors are in the fog block its draw leaves; the view's fog share and colour are the fog unit's;
// the driven square is drawn as the white one times its factor, under the same light, and the sky
// model's square unlit through the view's fog by its two rates (the picture stores sRGB).

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_model_controls_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_model_controls_test {

constexpr u32 kMcFrames = 22;
constexpr u32 kMcWidth = 320, kMcHeight = 240;
constexpr f64 kMcHalfFovTangent = 0.36397023426620234; // tan(20 degrees)
// Three places printed, and float rounding under them.
constexpr f64 kMcNear = 2e-3;
// A picture channel of a lit colour against the same light times a factor: one code of rounding.
constexpr s32 kMcCode = 1;
// The sky shading option of its switch.
constexpr u32 kMcSkyOption = 1203;

// The sky's square against the formula: two codes of rounding through the sRGB encoding.
constexpr s32 kMcSkyCodes = 2;

s32 mcSrgbCode(f64 v) {
    const f64 e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<s32>(std::lround(255.0 * std::clamp(e, 0.0, 1.0)));
}

f64 mcCurvePeak(u32 frame) {
    return (1.0 + std::sin(2.0 * std::numbers::pi * (frame % kModelCtlCurvePeriod) / kModelCtlCurvePeriod)) /
           2.0;
}

u32 mcPixelAt(const std::vector<u32>& pixels, f64 worldX) {
    const f64 scale = (kMcHeight / 2.0) / (kModelCtlCameraDistance * kMcHalfFovTangent);
    const u32 x = static_cast<u32>(kMcWidth / 2.0 + worldX * scale);
    return pixels[static_cast<size_t>(kMcHeight / 2) * kMcWidth + x];
}

s32 mcChannel(u32 argb, u32 c) {
    return static_cast<s32>(argb >> (16 - 8 * c) & 0xFFu);
}

TEST(ModelControlsSceneTest, TheControllerRecoloursOnlyItsTargetAndTheCurvesReachTheirTarget) {
    const TempFolder dir{"apprun_model_controls_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("model_controls.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "model-controls", "--frames", std::to_string(kMcFrames),
         "--fps", "60", "--size", std::to_string(kMcWidth) + "x" + std::to_string(kMcHeight), "--png", png},
        dir, {{"rundata"}, {"model_controls.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string n = "(-?[0-9]+\\.[0-9]{3})";
    const std::regex materialLine("model-controls frame ([0-9]+) material-control: driven " + n + " " + n +
                                  " " + n + " other " + n + " " + n + " " + n + "\n");
    const std::regex curveLine("model-controls frame ([0-9]+) vtx-displacement: row0 " + n + " " + n + " " +
                               n + " row3 " + n + " " + n + " " + n + "\n");
    const std::regex skyLine(
        "model-controls frame ([0-9]+) sky: option ([0-9]+) restored (yes|no) fog ([^\n]*)\n");
    const std::regex viewFogLine("model-controls frame ([0-9]+) view-fog: share " + n + " colour " + n + " " +
                                 n + " " + n + "\n");
    std::map<u32, std::vector<f64>> materials, curves, viewFogs;
    std::map<u32, std::string> skies;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), skyLine);
         it != std::sregex_iterator(); ++it) {
        const u32 frame = static_cast<u32>(std::stoul((*it)[1]));
        EXPECT_EQ(std::stoul((*it)[2]), kMcSkyOption) << (*it)[0];
        EXPECT_EQ((*it)[3], "yes") << "the option before the sky's draw comes back after it";
        skies[frame] = (*it)[4];
    }
    for (const auto& [re, into] : {std::pair{&materialLine, &materials}, std::pair{&curveLine, &curves},
                                   std::pair{&viewFogLine, &viewFogs}})
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), *re);
             it != std::sregex_iterator(); ++it) {
            std::vector<f64>& values = (*into)[static_cast<u32>(std::stoul((*it)[1]))];
            for (size_t i = 2; i < it->size(); ++i)
                values.push_back(std::stod((*it)[i]));
        }
    const size_t printed = (kMcFrames + kModelCtlLineEvery - 1) / kModelCtlLineEvery;
    ASSERT_EQ(materials.size(), printed) << result.out;
    ASSERT_EQ(curves.size(), printed) << result.out;
    ASSERT_EQ(skies.size(), printed) << result.out;
    ASSERT_EQ(viewFogs.size(), printed) << result.out;
    // Linear over the range, along the view direction, times the density.
    const f64 share = std::clamp(static_cast<f64>(kModelCtlCameraDistance - kModelCtlFogStart) /
                                     (kModelCtlFogEnd - kModelCtlFogStart),
                                 0.0, 1.0) *
                      kModelCtlFogDensity;
    for (const auto& [frame, v] : viewFogs) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_NEAR(v[0], share, kMcNear);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(v[1 + c], kModelCtlFogColour[c], kMcNear);
    }
    char fog[32];
    std::snprintf(fog, sizeof fog, "%.3f %.3f", kModelCtlFogMul, kModelCtlFogAdd);
    for (const auto& [frame, written] : skies)
        EXPECT_EQ(written, fog) << "frame " << frame << ": the sky's fog factors, multiplied then added";

    const f64 columns[3] = {0.0, static_cast<f64>(kModelCtlCurveWidth / 3) / (kModelCtlCurveWidth - 1), 1.0};
    for (u32 f = 0; f < kMcFrames; f += kModelCtlLineEvery) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_EQ(materials.count(f), 1u);
        ASSERT_EQ(curves.count(f), 1u);
        const std::vector<f64>& m = materials[f];
        const f32* factor = kModelCtlColours[(f / kModelCtlPhaseFrames) % 3];
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_NEAR(m[c], factor[c], kMcNear) << "the driven material, channel " << c;
            EXPECT_NEAR(m[3 + c], 1.0, kMcNear) << "a material no controller selects, channel " << c;
        }
        const std::vector<f64>& v = curves[f];
        for (u32 c = 0; c < 3; ++c) {
            if (f == 0) {
                // Nothing was copied before the first frame.
                EXPECT_EQ(v[c], 0.0);
                EXPECT_EQ(v[3 + c], 0.0);
                continue;
            }
            const f64 s = mcCurvePeak(f - 1), t = columns[c];
            EXPECT_NEAR(v[c], s * t, kMcNear) << "row 0 at t " << t;
            EXPECT_NEAR(v[3 + c], (1.0 - s) + (2.0 * s - 1.0) * t, kMcNear) << "row 3 at t " << t;
        }
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kMcWidth);
    ASSERT_EQ(height, kMcHeight);
    // The picture is the one recorded in the frame before the last.
    const f32* factor = kModelCtlColours[((kMcFrames - 2) / kModelCtlPhaseFrames) % 3];
    const u32 driven = mcPixelAt(pixels, kModelCtlCentres[0]);
    const u32 other = mcPixelAt(pixels, kModelCtlCentres[1]);
    const u32 sky = mcPixelAt(pixels, kModelCtlCentres[2]);
    const u32 clear = pixels[0];
    EXPECT_EQ(clear & 0xFFFFFFu, kModelCtlClearColour);
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_GT(mcChannel(other, c), 128) << "the white square, lit";
        EXPECT_NEAR(mcChannel(driven, c), std::lround(mcChannel(other, c) * factor[c]), kMcCode);
        // Unlit white, dimmed by m s, with a s of the fog's colour over it.
        const f64 expected = 1.0 - kModelCtlFogMul * share + kModelCtlFogAdd * share * kModelCtlFogColour[c];
        EXPECT_NEAR(mcChannel(sky, c), mcSrgbCode(expected), kMcSkyCodes) << "the sky model's square";
    }
}

} // namespace apprun_model_controls_test
