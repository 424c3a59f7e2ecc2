// apprun --scene particle-projection as a user runs it: the view position the projection effect
// computes over itself, its particles growing in number and in the texture they cover, and the
// floor where the projector lays that texture: the texel's colour over the lit floor by its alpha,
// the floor beyond the projector's square untouched. The picture stores sRGB: pixels are compared
// linear.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_particle_projection_scene.h"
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

constexpr u32 kProjectionTestFrames = 21;
constexpr u32 kProjectionTestWidth = 320, kProjectionTestHeight = 240;

f64 projectionTestLinear(u32 code) {
    const f64 c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(ParticleProjectionSceneTest, TheSquaresSeenFromAboveAreCastOnTheFloorUnderThemAndNowhereElse) {
    const TempFolder dir{"apprun_particle_projection_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("projection.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "particle-projection", "--frames",
         std::to_string(kProjectionTestFrames), "--size",
         std::to_string(kProjectionTestWidth) + "x" + std::to_string(kProjectionTestHeight), "--png", png},
        dir, {{"rundata"}, {"projection.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;

    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("particle-projection frame ([0-9]+): view " + n + " " + n + " " + n +
                          " live ([0-9]+) covered ([0-9]+) of ([0-9]+)\n");
    std::map<u32, std::array<u32, 2>> frames; // live, covered
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const u32 frame = std::stoul((*it)[1]);
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Straight above the effect at the origin, the view's distance along its downward direction.
        EXPECT_NEAR(std::stod((*it)[2]), 0.0, 1e-3);
        EXPECT_NEAR(std::stod((*it)[3]), kProjectionViewDistance, 1e-3);
        EXPECT_NEAR(std::stod((*it)[4]), 0.0, 1e-3);
        EXPECT_EQ(std::stoul((*it)[7]), kProjectionTextureSide * kProjectionTextureSide);
        frames[frame] = {static_cast<u32>(std::stoul((*it)[5])), static_cast<u32>(std::stoul((*it)[6]))};
    }
    // No line of another kind: the frame lines and the texels at the sample points of each.
    const auto counts = apprun_test::expectKnownLines(
        out, {line, std::regex("particle-projection frame ([0-9]+): texel at " + n + " " + n +
                               " colour ([0-9]+) ([0-9]+) ([0-9]+) alpha ([0-9]+)")});
    EXPECT_EQ(counts[1], counts[0] * kProjectionSampleCount);
    // Frame 0, every kProjectionLineFrames, and the last.
    std::vector<u32> printed;
    for (const auto& entry : frames)
        printed.push_back(entry.first);
    ASSERT_EQ(printed, (std::vector<u32>{0, kProjectionLineFrames, kProjectionTestFrames - 1})) << out;
    // Two squares a frame, none old enough to die; the first texture is read before any was drawn.
    const f64 texelsPerUnit = kProjectionTextureSide / kProjectionViewSide;
    u32 before = 0;
    for (const auto& [frame, f] : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(f[0], effect_fixtures::BillboardOptions{}.countPerFrame * (frame + 1));
        if (frame == 0) {
            EXPECT_EQ(f[1], 0u);
            continue;
        }
        EXPECT_GT(f[1], before);
        // No more than every square seen whole, flat.
        EXPECT_LE(f[1], f[0] * texelsPerUnit * texelsPerUnit * effect_fixtures::BillboardFx::kSize *
                            effect_fixtures::BillboardFx::kSize);
        before = f[1];
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kProjectionTestWidth);
    ASSERT_EQ(height, kProjectionTestHeight);
    const f64 eye[3] = {kProjectionEye[0], kProjectionEye[1], kProjectionEye[2]};
    const f64 look[3] = {kProjectionLook[0], kProjectionLook[1], kProjectionLook[2]};
    const auto floorAt = [&](f64 x, f64 z) {
        const apprun_test::ScenePixel p =
            apprun_test::projectScenePoint(eye, look, kProjectionFov, width, height,
                                           Vector3{static_cast<f32>(x), 0.0f, static_cast<f32>(z), 0.0f});
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height);
        const u32 argb = pixels[static_cast<u32>(p.y) * width + static_cast<u32>(p.x)];
        return std::array<f64, 3>{projectionTestLinear((argb >> 16) & 0xFF),
                                  projectionTestLinear((argb >> 8) & 0xFF),
                                  projectionTestLinear(argb & 0xFF)};
    };
    // The floor straight under a white sun of 1.
    const f64 lit[3] = {((kProjectionFloorColour >> 16) & 0xFF) / 255.0,
                        ((kProjectionFloorColour >> 8) & 0xFF) / 255.0,
                        (kProjectionFloorColour & 0xFF) / 255.0};
    const std::array<f64, 3> beyond = floorAt(kProjectionViewSide / 2.0 + 1.5, 0.0);
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR(beyond[c], lit[c], 0.02) << "beyond the projector, channel " << c;

    // The last frame's texels at the sample points, laid over the floor by their alpha.
    const std::regex texel("particle-projection frame " + std::to_string(kProjectionTestFrames - 1) +
                           ": texel at " + n + " " + n +
                           " colour ([0-9]+) ([0-9]+) ([0-9]+) alpha ([0-9]+)\n");
    u32 samples = 0, opaque = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), texel); it != std::sregex_iterator();
         ++it, ++samples) {
        const f64 x = std::stod((*it)[1]), z = std::stod((*it)[2]);
        SCOPED_TRACE("at " + std::to_string(x) + " " + std::to_string(z));
        const f64 a = std::stod((*it)[6]) / 255.0;
        opaque += a == 1.0 ? 1 : 0;
        const std::array<f64, 3> got = floorAt(x, z);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], lit[c] * (1.0 - a) + std::stod((*it)[3 + c]) / 255.0 * a, 0.03)
                << "channel " << c;
    }
    EXPECT_EQ(samples, kProjectionSampleCount) << out;
    // The squares pile up over the effect: its middle is covered.
    EXPECT_GE(opaque, 1u);
}

} // namespace
