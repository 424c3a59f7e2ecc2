// apprun --scene effect-emitter as a user runs it, over 31 frames: the emitter keeps its effect
// where it stands as it slides and then holds; every unit the effect's particles carry follows it
// (the point lights and light shafts at their joints, in their element's colour faded by the
// particle, the line winds along the path their particles took, with the capsule wave's force);
// the last picture shows the wall lit about the lights and dark past their reach.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_effect_emitter_scene.h"
#include "tools/apprun/apprun_screen_kinds_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace EeTestFx = effect_fixtures::ScreenKindsFx;

constexpr u32 kEffectEmitterTestFrames = 31;
constexpr u32 kEffectEmitterTestWidth = 320, kEffectEmitterTestHeight = 240;

std::vector<f64> effectEmitterNumbers(const std::string& text) {
    std::vector<f64> out;
    static const std::regex number("-?[0-9]+\\.[0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

// An RGBA8 colour's channel (red low) in [0, 1].
f64 effectEmitterChannel(u32 rgba, u32 c) {
    return static_cast<f64>(rgba >> (8 * c) & 0xFFu) / 255.0;
}

TEST(EffectEmitterSceneTest, TheKeptEffectAndEveryUnitItsParticlesCarryFollowTheEmitter) {
    const TempFolder dir{"apprun_effect_emitter_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("effect_emitter.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "effect-emitter", "--frames",
         std::to_string(kEffectEmitterTestFrames), "--size",
         std::to_string(kEffectEmitterTestWidth) + "x" + std::to_string(kEffectEmitterTestHeight), "--png",
         png},
        dir, {{"rundata"}, {"effect_emitter.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::regex head("^effect-emitter frame ([0-9]+): (emitter|light|spot|shaft|wind|point "
                          "wind|direction wind|decal) (.*)$");
    std::map<u32, f64> effectX;
    std::map<u32, u32> emitters;
    std::map<u32, std::vector<std::vector<f64>>> lights;
    u32 shafts = 0, spots = 0, winds = 0, pointWinds = 0, directionWinds = 0, decals = 0;
    std::stringstream in(result.out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (text.rfind("effect-emitter", 0) != 0)
            continue;
        ASSERT_TRUE(std::regex_match(text, m, head)) << text;
        const u32 frame = static_cast<u32>(std::stoul(m[1]));
        const std::string kind = m[2];
        const std::vector<f64> v = effectEmitterNumbers(m[3]);
        SCOPED_TRACE(text);
        if (kind == "emitter") {
            ASSERT_EQ(v.size(), 6u);
            EXPECT_EQ(frame % kEffectEmitterLineFrames, 0u);
            EXPECT_NEAR(v[0], effectEmitterX(frame), 1e-4);
            EXPECT_NE(text.find(" kept 1"), std::string::npos) << "the emitter keeps its effect";
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(v[3 + k], v[k], 1e-4) << "the kept effect stands at the emitter";
            effectX[frame] = v[3];
            ++emitters[frame];
            continue;
        }
        ASSERT_EQ(effectX.count(frame), 1u) << "the emitter's line comes first";
        const f64 x = effectX.at(frame);
        if (kind == "light") {
            // At the light's joint, its element's colour times one fade for all channels, its radii.
            ASSERT_EQ(v.size(), 8u);
            const f32* joint = EeTestFx::kJointOffset[EeTestFx::kLightElement];
            EXPECT_NEAR(v[0], x + joint[0], 1e-3);
            EXPECT_NEAR(v[1], joint[1], 1e-3);
            EXPECT_NEAR(v[2], joint[2], 1e-3);
            const f64 fade = v[3] / effectEmitterChannel(EeTestFx::kLightColour, 0);
            EXPECT_GT(fade, 0.0);
            EXPECT_LE(fade, 1.0 + 1e-4);
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[3 + c], fade * effectEmitterChannel(EeTestFx::kLightColour, c), 2e-3);
            EXPECT_EQ(v[6], EeTestFx::kLightNear);
            EXPECT_EQ(v[7], EeTestFx::kLightFar);
            lights[frame].push_back(v);
        } else if (kind == "spot") {
            // At its joint, along the joint's -z, its colour faded as a whole, its radii and cone.
            ASSERT_EQ(v.size(), 13u);
            const f32* joint = EeTestFx::kOthersJointOffset[EeTestFx::kSpotOther];
            EXPECT_NEAR(v[0], x + joint[0], 1e-3);
            EXPECT_NEAR(v[1], joint[1], 1e-3);
            EXPECT_NEAR(v[2], joint[2], 1e-3);
            const f64 fade = v[4] / effectEmitterChannel(EeTestFx::kSpotColour, 1);
            EXPECT_GT(fade, 0.0);
            EXPECT_LE(fade, 1.0 + 1e-4);
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[3 + c], fade * effectEmitterChannel(EeTestFx::kSpotColour, c), 2e-3);
            EXPECT_EQ(v[6], EeTestFx::kLightNear);
            EXPECT_EQ(v[7], EeTestFx::kLightFar);
            EXPECT_NEAR(v[8], 0.0, 1e-4);
            EXPECT_NEAR(v[9], 0.0, 1e-4);
            EXPECT_NEAR(v[10], -1.0, 1e-4);
            EXPECT_EQ(v[11], EeTestFx::kSpotCone);
            EXPECT_EQ(v[12], EeTestFx::kSpotSpread);
            ++spots;
        } else if (kind == "decal") {
            // pieces, area, then the pieces' box: the whole square lies on the wall's face about the
            // point its particle was cast from (where its joint was at its birth, on the slide).
            if (text.find("pieces 0") != std::string::npos)
                continue;
            ASSERT_EQ(v.size(), 7u);
            const f32* joint = EeTestFx::kOthersJointOffset[EeTestFx::kDecalOther];
            const f64 side = 2.0 * EeTestFx::kDecalHalf;
            EXPECT_NEAR(v[0], side * side, 1e-3) << "the square's area, whole on the wall";
            EXPECT_NEAR(v[3], kScreenKindsWallZ, 1e-4);
            EXPECT_NEAR(v[6], kScreenKindsWallZ, 1e-4);
            EXPECT_NEAR(v[4] - v[1], side, 1e-3);
            EXPECT_NEAR(v[5] - v[2], side, 1e-3);
            EXPECT_NEAR((v[2] + v[5]) / 2.0, joint[1], 1e-3);
            const f64 centre = (v[1] + v[4]) / 2.0;
            EXPECT_GE(centre, kEffectEmitterFrom + joint[0] - 1e-3);
            EXPECT_LE(centre, x + joint[0] + 1e-3) << "cast from where the slide has been";
            ++decals;
        } else if (kind == "shaft") {
            ASSERT_EQ(v.size(), 7u);
            const f32* joint = EeTestFx::kJointOffset[EeTestFx::kShaftUnitElement];
            EXPECT_NEAR(v[0], x + joint[0], 1e-3);
            EXPECT_NEAR(v[1], joint[1], 1e-3);
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[3 + c], effectEmitterChannel(EeTestFx::kShaftColour, c), 2e-3);
            EXPECT_GT(v[6], 0.0);
            EXPECT_LE(v[6], 1.0);
            ++shafts;
        } else if (kind == "point wind") {
            // centre, radius, amplification, phase, frequency, probe point, force: the radial wave.
            ASSERT_EQ(v.size(), 13u);
            const f32* joint = EeTestFx::kOthersJointOffset[EeTestFx::kPointWindOther];
            EXPECT_NEAR(v[0], x + joint[0], 1e-3);
            EXPECT_NEAR(v[1], joint[1], 1e-3);
            const f64 d[3] = {v[7] - v[0], v[8] - v[1], v[9] - v[2]};
            const f64 L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const f64 fall = std::clamp(1.0 - L / v[3], 0.0, 1.0);
            const f64 k = v[4] * fall * (std::sin(v[6] * L + v[5]) + 1.0) / L;
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[10 + c], d[c] * k, 0.05) << "force channel " << c;
            ++pointWinds;
        } else if (kind == "direction wind") {
            // direction, amplification, phase, frequency, probe point, force: the plane wave.
            ASSERT_EQ(v.size(), 12u);
            const f64 along = v[6] * v[0] + v[7] * v[1] + v[8] * v[2];
            const f64 wave = (std::sin(along * v[5] + v[4]) + 1.0) * v[3];
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[9 + c], v[c] * wave, 0.05) << "force channel " << c;
            EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), 1.0, 1e-3) << "the joint's axis";
            ++directionWinds;
        } else {
            // tail, axis, radii, amplification, phase, frequency, probe point, force.
            ASSERT_EQ(v.size(), 17u);
            const f32* joint = EeTestFx::kJointOffset[EeTestFx::kWindElement];
            // The segment runs along the path its particle's joint took, ending where it is now.
            EXPECT_NEAR(v[1], joint[1], 1e-3);
            EXPECT_NEAR(v[0] + v[3], x + joint[0], 1e-3) << "the head at the particle";
            EXPECT_GE(v[0], kEffectEmitterFrom + joint[0] - 1e-3);
            EXPECT_LE(v[0] + v[3], kEffectEmitterTo + joint[0] + 1e-3);
            EXPECT_NEAR(v[4], 0.0, 1e-4);
            const f64 t0 = v[0], t1 = v[1], t2 = v[2], a0 = v[3], a1 = v[4], a2 = v[5];
            const f64 r0 = v[6], r1 = v[7], amplification = v[8], phase = v[9], frequency = v[10];
            const f64 p[3] = {v[11], v[12], v[13]};
            const f64 vv = a0 * a0 + a1 * a1 + a2 * a2;
            f64 t = ((p[0] - t0) * a0 + (p[1] - t1) * a1 + (p[2] - t2) * a2) / vv;
            t = !(t < 1.0) ? 1.0 : t > 0.0 ? t : 0.0; // a 0/0 of a still segment reads as 1
            const f64 d[3] = {p[0] - (t0 + a0 * t), p[1] - (t1 + a1 * t), p[2] - (t2 + a2 * t)};
            const f64 L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const f64 R = r0 + (r1 - r0) * t;
            const f64 fall = std::clamp(1.0 - L / R, 0.0, 1.0);
            const f64 k = amplification * fall * (std::sin(frequency * L + phase) + 1.0) / L;
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(v[14 + c], d[c] * k, 0.05) << "force channel " << c;
            ++winds;
        }
    }
    ASSERT_EQ(effectX.size(), (kEffectEmitterTestFrames - 1) / kEffectEmitterLineFrames + 1) << result.out;
    for (const auto& [frame, n] : emitters)
        EXPECT_EQ(n, 2u) << "both emitters at frame " << frame;
    EXPECT_GT(lights.size(), effectX.size() / 2) << "lights alive in most printed frames";
    EXPECT_GT(shafts, 0u);
    EXPECT_GT(winds, 0u);
    EXPECT_GT(spots, 0u);
    EXPECT_GT(decals, 0u);
    EXPECT_GT(pointWinds, 0u);
    EXPECT_GT(directionWinds, 0u);

    // The wall under the lights is lit in their colour's order (red over green over blue); past their
    // reach it stays dark, and so do the picture's corners.
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kEffectEmitterTestWidth);
    ASSERT_EQ(height, kEffectEmitterTestHeight);
    const f64 eye[3] = {0.0, 0.0, kScreenKindsEyeZ};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const auto pixel = [&](f64 x, f64 y) {
        const apprun_test::ScenePixel at = apprun_test::projectScenePoint(
            eye, look, kScreenKindsFov, width, height,
            {static_cast<f32>(x), static_cast<f32>(y), kScreenKindsWallZ, 0.0f});
        EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x < width && at.y < height) << at.x << "," << at.y;
        return pixels[static_cast<size_t>(std::lround(at.y)) * width +
                      static_cast<size_t>(std::lround(at.x))];
    };
    const auto channel = [](u32 p, u32 c) { return p >> (16 - 8 * c) & 0xFFu; };
    const f32* joint = EeTestFx::kJointOffset[EeTestFx::kLightElement];
    const u32 lit = pixel(kEffectEmitterTo + joint[0], joint[1] - 2.0);
    EXPECT_GT(channel(lit, 0), channel(lit, 1)) << std::hex << lit;
    EXPECT_GT(channel(lit, 1), channel(lit, 2)) << std::hex << lit;
    const u32 dark = pixel(kEffectEmitterTo + joint[0] - 14.0, joint[1] + 9.0);
    EXPECT_EQ(dark & 0xFFFFFFu, kScreenKindsClearColour) << std::hex << dark;
    EXPECT_EQ(pixels.front() & 0xFFFFFFu, kScreenKindsClearColour);
    // The spot's disc on the wall, where its axis meets it, in its green; past the cone's edge
    // (its half angle over the joint's distance from the wall) the wall is dark again.
    const f32* spot = EeTestFx::kOthersJointOffset[EeTestFx::kSpotOther];
    const u32 disc = pixel(kEffectEmitterTo + spot[0], spot[1]);
    EXPECT_GT(channel(disc, 1), channel(disc, 0)) << std::hex << disc;
    EXPECT_GT(channel(disc, 1), channel(disc, 2)) << std::hex << disc;
    const f64 edge =
        (spot[2] - kScreenKindsWallZ) * std::tan(EeTestFx::kSpotCone * 0.5 * 3.14159265358979 / 180.0);
    const u32 past = pixel(kEffectEmitterTo + spot[0], spot[1] - 1.5 * edge);
    EXPECT_LT(channel(past, 1), channel(disc, 1) / 4) << std::hex << past;
    // The decal cast from where the slide ended, in its blue, where its glow is whole.
    const f32* decal = EeTestFx::kOthersJointOffset[EeTestFx::kDecalOther];
    const u32 stuck = pixel(kEffectEmitterTo + decal[0], decal[1]);
    EXPECT_GT(channel(stuck, 2), channel(stuck, 1)) << std::hex << stuck;
    EXPECT_GT(channel(stuck, 1), channel(stuck, 0)) << std::hex << stuck;
}

} // namespace
