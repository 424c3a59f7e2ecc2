// apprun --scene model-particles as a user runs it: the last picture with the ring's annulus and the
// model square where their particles stand. The ring lies flat towards the camera round its joint,
// from kRingInner to kRingOuter, in kRingColour on a white texture; the direct model particles show
// squares of half side kModelHalfSide[part] round theirs, in the scene's model colour. The unit-mode
// effect's model units draw the same squares kModelParticlesUnitDrop below, in the particles' colour,
// which the units give their material. The picture is taken while the unit-mode effect still plays;
// it stores sRGB.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/model_particles_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_model_particles_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace apprun_model_particles_picture_test {

namespace Fx = effect_fixtures::ModelParticlesFx;

constexpr u32 kMpSceneWidth = 640, kMpSceneHeight = 480;
constexpr u32 kMpPictureFrames = kModelParticlesEndFrame / 2;

// A linear channel byte as the picture stores it.
u32 srgb(u32 byte) {
    const f64 v = byte / 255.0;
    const f64 e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * e));
}

// A pixel (0x00RRGGBB) within `tolerance` of `colour` in every channel.
bool nearColour(u32 pixel, u32 colour, u32 tolerance) {
    for (u32 shift : {0u, 8u, 16u}) {
        const s32 a = static_cast<s32>(pixel >> shift & 0xFFu), b = static_cast<s32>(colour >> shift & 0xFFu);
        if (static_cast<u32>(std::abs(a - b)) > tolerance)
            return false;
    }
    return true;
}

struct MpSceneRun {
    ToolRun result;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

MpSceneRun mpSceneRun() {
    const TempFolder dir{"apprun_model_particles_picture"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("model_particles.png");
    MpSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "model-particles", "--frames",
                                std::to_string(kMpPictureFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"model_particles.png"}});
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// Where a point of the direct effect (at the origin) lies on the picture.
apprun_test::ScenePixel mpScenePoint(f32 x, f32 y) {
    const f64 eye[3] = {0.0, 0.0, kModelParticlesEyeZ};
    const f64 look[3] = {0.0, 0.0, 0.0};
    return apprun_test::projectScenePoint(eye, look, kModelParticlesFov, kMpSceneWidth, kMpSceneHeight,
                                          {x, y, 0.0f, 0.0f});
}

TEST(ModelParticlesPictureTest, ThePictureShowsTheAnnulusWithItsHoleAndTheModelAtItsParticle) {
    const MpSceneRun run = mpSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kMpSceneWidth);
    ASSERT_EQ(run.height, kMpSceneHeight);
    const auto pixel = [&](const apprun_test::ScenePixel& at) {
        return run.pixels[static_cast<size_t>(std::lround(at.y)) * run.width +
                          static_cast<size_t>(std::lround(at.x))] &
               0xFFFFFFu;
    };
    const f32 ringX = Fx::kJointOffset[Fx::kRingElement][0], ringY = Fx::kJointOffset[Fx::kRingElement][1];
    const f32 middle = (Fx::kRingInner + Fx::kRingOuter) / 2.0f;
    // RGBA8 with red in the low byte, as the picture's sRGB 0x00RRGGBB.
    const u32 ring = srgb(Fx::kRingColour & 0xFFu) << 16 | srgb(Fx::kRingColour >> 8 & 0xFFu) << 8 |
                     srgb(Fx::kRingColour >> 16 & 0xFFu);
    for (u32 k = 0; k < 8; ++k) {
        SCOPED_TRACE("direction " + std::to_string(k));
        const f32 a = 0.785398163f * static_cast<f32>(k) + 0.2f;
        const f32 c = std::cos(a), s = std::sin(a);
        // Covered across the band; the hole and the outside show the background.
        const u32 band = pixel(mpScenePoint(ringX + middle * c, ringY + middle * s));
        EXPECT_TRUE(nearColour(band, ring, 8)) << std::hex << band << " for " << ring;
        EXPECT_EQ(pixel(mpScenePoint(ringX + 0.3f * c, ringY + 0.3f * s)), kModelParticlesClearColour);
        EXPECT_EQ(pixel(mpScenePoint(ringX + 1.25f * c, ringY + 1.25f * s)), kModelParticlesClearColour);
    }
    // The model's square round its particle, red over green and blue; past the largest square, the
    // background.
    const f32 modelX = Fx::kJointOffset[Fx::kModelElement][0],
              modelY = Fx::kJointOffset[Fx::kModelElement][1];
    for (const f32 d : {0.0f, 0.25f}) {
        const u32 p = pixel(mpScenePoint(modelX + d, modelY - d));
        EXPECT_NE(p, kModelParticlesClearColour) << std::hex << p;
        EXPECT_GT(p >> 16 & 0xFFu, p >> 8 & 0xFFu) << std::hex << p;
        EXPECT_GT(p >> 16 & 0xFFu, p & 0xFFu) << std::hex << p;
    }
    const f32 past = Fx::kModelHalfSide[Fx::kModelPrimitives - 1] + 0.2f;
    EXPECT_EQ(pixel(mpScenePoint(modelX + past, modelY)), kModelParticlesClearColour);
    EXPECT_EQ(pixel(mpScenePoint(modelX, modelY + past)), kModelParticlesClearColour);
    // The unit-mode squares below, drawn by their model units in the particles' colour at intensity
    // 1; the gap between the two effects' squares and the outside show the background.
    const f32 unitY = modelY - kModelParticlesUnitDrop;
    const u32 particle = srgb(Fx::kModelColour & 0xFFu) << 16 | srgb(Fx::kModelColour >> 8 & 0xFFu) << 8 |
                         srgb(Fx::kModelColour >> 16 & 0xFFu);
    for (const f32 d : {0.0f, 0.25f}) {
        SCOPED_TRACE("unit square at " + std::to_string(d));
        const u32 p = pixel(mpScenePoint(modelX + d, unitY - d));
        EXPECT_TRUE(nearColour(p, particle, 8)) << std::hex << p << " for " << particle;
        EXPECT_NE(p, kModelParticlesClearColour) << std::hex << p;
    }
    EXPECT_EQ(pixel(mpScenePoint(modelX, modelY - kModelParticlesUnitDrop / 2.0f)),
              kModelParticlesClearColour);
    EXPECT_EQ(pixel(mpScenePoint(modelX + past, unitY)), kModelParticlesClearColour);
    EXPECT_EQ(pixel(mpScenePoint(modelX, unitY - past)), kModelParticlesClearColour);
    // The corners are clear.
    EXPECT_EQ(run.pixels[0] & 0xFFFFFFu, kModelParticlesClearColour);
    EXPECT_EQ(run.pixels.back() & 0xFFFFFFu, kModelParticlesClearColour);
}

} // namespace apprun_model_particles_picture_test
