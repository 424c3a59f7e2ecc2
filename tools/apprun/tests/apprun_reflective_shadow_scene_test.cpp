// apprun --scene sun-shadows --kind reflective as a user runs it: the unit's figures (the map's
// texels holding the floor's flux, the light camera fitted around the view) and the wall's face,
// which neither the sun nor any ambient light reaches, lit in the floor's colour by the bounce.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_reflective_shadow_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kWidth = 640, kHeight = 480;
// The first frame whose map is read back prints, and its picture is presented by the next.
constexpr u32 kFrames = 3;

TEST(ReflectiveShadowSceneTest, TheMapHoldsTheFloorsFluxAndTheWallFacingTheFloorTakesItsBounce) {
    const TempFolder dir{"apprun_reflective_shadow_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("reflective.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "sun-shadows", "--kind", "reflective",
                       "--frames", std::to_string(kFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"reflective.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::regex line("sun-shadows reflective frame ([0-9]+): map texels with flux ([0-9]+) of ([0-9]+), "
                          "light camera ([0-9.]+) wide");
    // One line, of frame 2: the first whose map is read back.
    const auto lines = apprun_test::sceneLinesOf(result.out, line);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const std::vector<std::string> m(lines[0].begin() + 1, lines[0].end());
    ASSERT_EQ(m[0], "2");
    EXPECT_EQ(std::stoul(m[2]), kReflectiveMapSize * kReflectiveMapSize);
    // The light camera spans the sphere about the view's frustum box (near to far, the field's
    // half-widths at the far plane): 2 sqrt(fx^2 + fy^2 + ((far - near) / 2)^2).
    const f64 fy = kReflectiveFar * std::tan(kReflectiveFov * std::numbers::pi / 360.0);
    const f64 fx = fy * kWidth / kHeight, fz = (kReflectiveFar - kReflectiveNear) / 2.0;
    const f64 lightWidth = 2.0 * std::sqrt(fx * fx + fy * fy + fz * fz);
    EXPECT_NEAR(std::stod(m[3]), lightWidth, 0.5);
    // Every texel the floor covers seen from the sun holds flux (the wall standing on it takes some
    // of them, lit on its back), nothing else does: the floor's square foreshortened by the sun's
    // height, in texels, give or take the texels its outline crosses.
    const f64 texel = lightWidth / kReflectiveMapSize;
    const f64 sun =
        std::sqrt(kReflectiveSunDir[0] * kReflectiveSunDir[0] + kReflectiveSunDir[1] * kReflectiveSunDir[1] +
                  kReflectiveSunDir[2] * kReflectiveSunDir[2]);
    const f64 side = 2.0 * kReflectiveFloorHalf / texel;
    const f64 covered = side * side * kReflectiveSunDir[1] / sun;
    EXPECT_NEAR(static_cast<f64>(std::stoul(m[1])), covered, 4.0 * side);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const f64 eye[3] = {kReflectiveEye[0], kReflectiveEye[1], kReflectiveEye[2]};
    const f64 look[3] = {kReflectiveLook[0], kReflectiveLook[1], kReflectiveLook[2]};
    // Points on the wall's face, low and high, left and right: its grey takes the floor's orange.
    const Vector3 onWall[] = {{kReflectiveWallX, 20.0f, 0.0f, 0.0f},
                              {kReflectiveWallX, 120.0f, 0.0f, 0.0f},
                              {kReflectiveWallX, 60.0f, -90.0f, 0.0f},
                              {kReflectiveWallX, 60.0f, 90.0f, 0.0f}};
    for (const Vector3& p : onWall) {
        const apprun_test::ScenePixel at =
            apprun_test::projectScenePoint(eye, look, kReflectiveFov, width, height, p);
        SCOPED_TRACE(::testing::Message()
                     << "wall point " << p.y << ", " << p.z << " at " << at.x << ", " << at.y);
        ASSERT_TRUE(at.x >= 0 && at.y >= 0 && at.x < width && at.y < height);
        // The brightest of the pixel and its neighbours: a checker square's dark edge may fall on it.
        u32 r = 0, g = 0, b = 0;
        for (s32 dy = -2; dy <= 2; ++dy)
            for (s32 dx = -2; dx <= 2; ++dx) {
                const u32 pixel =
                    pixels[static_cast<size_t>(at.y + dy) * width + static_cast<size_t>(at.x + dx)];
                if (((pixel >> 16) & 0xFFu) > r) {
                    r = (pixel >> 16) & 0xFFu;
                    g = (pixel >> 8) & 0xFFu;
                    b = pixel & 0xFFu;
                }
            }
        EXPECT_GE(r, 24u) << "lit by the bounce";
        EXPECT_GT(r, g + g / 2) << "in the floor's red";
        EXPECT_GE(g, b);
    }
}

} // namespace
