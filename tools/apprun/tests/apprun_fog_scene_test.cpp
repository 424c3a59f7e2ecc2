// apprun --scene fog as a user runs it: the fog unit reaches every model's draw, the spheres' depths
// and fog shares are the fog's linear formula over the scene's own terms, and the picture shows it:
// the near sphere and floor keep their colours, the far sphere and the floor past the fog's end
// take the fog colour whole, the middle sphere is fogged toward the colour curves' value at its
// share, and the floor inside the fog volume toward the volume's colour by the path inside it. The picture
// stores sRGB, so the fog colour shows as its encoding.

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
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_fog_scene_test {

using fog_scene_lines::expectedFor;
using fog_scene_lines::Expected;
using fog_scene_lines::expectFogLines;

constexpr u32 kFrames = 4;
constexpr u32 kWidth = 640, kHeight = 480;

u32 srgbCode(f64 v) {
    const f64 e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * std::clamp(e, 0.0, 1.0)));
}
f64 srgbDecode(u32 code) {
    const f64 e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// The largest channel difference between a picture pixel and the fog colour's codes.
u32 offFog(u32 pixel) {
    u32 most = 0;
    for (u32 c = 0; c < 3; ++c) {
        const s32 code = static_cast<s32>((pixel >> (16 - 8 * c)) & 0xFFu);
        most = std::max(most, static_cast<u32>(std::abs(code - static_cast<s32>(srgbCode(kFogColour[c])))));
    }
    return most;
}

TEST(FogSceneToolTest, NearModelsKeepTheirColoursAndFarOnesTakeTheFogColour) {
    const TempFolder dir{"apprun_fog_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("fog.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "fog", "--frames",
                                          std::to_string(kFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"fog.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    expectFogLines(result.out, kFrames);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const f64 eye[3] = {kFogEye[0], kFogEye[1], kFogEye[2]};
    const f64 look[3] = {kFogTarget[0], kFogTarget[1], kFogTarget[2]};
    const auto pixelAt = [&](f32 x, f32 y, f32 z) {
        const apprun_test::ScenePixel p =
            apprun_test::projectScenePoint(eye, look, 40.0, kWidth, kHeight, Vector3{x, y, z, 0.0f});
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight);
        return pixels[static_cast<u32>(p.y) * kWidth + static_cast<u32>(p.x)];
    };
    const auto sphereAt = [&](u32 s) {
        return pixelAt(kFogSpherePos[s][0], kFogSpherePos[s][1], kFogSpherePos[s][2]);
    };
    // Before the fog's start the colours are the material's own; past its end, the fog's.
    const u32 nearOff = offFog(sphereAt(0)), middleOff = offFog(sphereAt(1)), farOff = offFog(sphereAt(2));
    SCOPED_TRACE(testing::Message() << "sphere channels off the fog " << nearOff << " " << middleOff << " "
                                    << farOff);
    EXPECT_GT(nearOff, 40u);
    EXPECT_LE(farOff, 3u);
    EXPECT_GT(middleOff, farOff);
    // The middle sphere's point nearest the eye against the same point of the near sphere (the same
    // normal and texel under the same sun), moved toward the curves' colour at its share: the curves
    // run straight from kFogNearColour to kFogColour.
    {
        const Expected e = expectedFor(1);
        f64 toCentre[3], length = 0;
        for (u32 k = 0; k < 3; ++k) {
            toCentre[k] = kFogSpherePos[1][k] - kFogEye[k];
            length += toCentre[k] * toCentre[k];
        }
        length = std::sqrt(length);
        f32 onMiddle[3], onNear[3];
        for (u32 k = 0; k < 3; ++k) {
            const f64 offset = -kFogSphereRadius * toCentre[k] / length;
            onMiddle[k] = static_cast<f32>(kFogSpherePos[1][k] + offset);
            onNear[k] = static_cast<f32>(kFogSpherePos[0][k] + offset);
        }
        const u32 middle = pixelAt(onMiddle[0], onMiddle[1], onMiddle[2]);
        const u32 near = pixelAt(onNear[0], onNear[1], onNear[2]);
        for (u32 c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            const u32 shift = 16 - 8 * c;
            const f64 curve = kFogNearColour[c] + (kFogColour[c] - kFogNearColour[c]) * e.share;
            const f64 lit = srgbDecode((near >> shift) & 0xFFu);
            const f64 expected = lit + (curve - lit) * e.share;
            EXPECT_NEAR(static_cast<f64>((middle >> shift) & 0xFFu), static_cast<f64>(srgbCode(expected)),
                        4.0);
        }
        // The curves' colour there is warm, unlike the fog's end colour.
        EXPECT_GT((middle >> 16) & 0xFFu, middle & 0xFFu);
    }
    // The fog volume: a floor point inside the box against one of the same checker square at the
    // same depth whose view ray passes beside the box, moved toward the volume's colour by the path
    // from where the ray enters the box to the floor (the box reaches below the floor, so its back
    // faces lie behind it).
    {
        const f64 inside[3] = {260.0, 0.0, -150.0}, outside[3] = {150.0, 0.0, -150.0};
        f64 enter = 0.0;
        for (u32 k = 0; k < 3; ++k) {
            const f64 along = inside[k] - kFogEye[k];
            const f64 t0 = (kFogVolumeCentre[k] - kFogVolumeHalf[k] - kFogEye[k]) / along;
            const f64 t1 = (kFogVolumeCentre[k] + kFogVolumeHalf[k] - kFogEye[k]) / along;
            enter = std::max(enter, std::min(t0, t1));
        }
        ASSERT_LT(enter, 1.0);
        f64 depth = 0, length = 0;
        for (u32 k = 0; k < 3; ++k) {
            const f64 forward = kFogTarget[k] - kFogEye[k];
            depth += (inside[k] - kFogEye[k]) * forward;
            length += forward * forward;
        }
        depth /= std::sqrt(length);
        const f64 h = std::clamp((1.0 - enter) * depth / kFogVolumeRange, 0.0, 1.0);
        EXPECT_GT(h, 0.3);
        const u32 in = pixelAt(static_cast<f32>(inside[0]), 0.0f, static_cast<f32>(inside[2]));
        const u32 out = pixelAt(static_cast<f32>(outside[0]), 0.0f, static_cast<f32>(outside[2]));
        for (u32 c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "volume, channel " << c);
            const u32 shift = 16 - 8 * c;
            const f64 beside = srgbDecode((out >> shift) & 0xFFu);
            const f64 expected = beside + (kFogVolumeColour[c] - beside) * h;
            EXPECT_NEAR(static_cast<f64>((in >> shift) & 0xFFu), static_cast<f64>(srgbCode(expected)), 4.0);
        }
    }
    // The floor: clear before the fog's start, the fog colour past its end.
    EXPECT_GT(offFog(pixelAt(300.0f, 0.0f, 200.0f)), 40u);
    EXPECT_LE(offFog(pixelAt(-600.0f, 0.0f, -8000.0f)), 3u);
}

} // namespace apprun_fog_scene_test
