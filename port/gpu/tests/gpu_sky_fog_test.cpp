// The sky fog on a lit surface, drawn through the device on a floor whose pixels lie at known
// distances and directions from the eye, each chosen pixel compared with the fog computed here in
// double precision from the sky fog block: the colour dimmed by exp(-e s) over s metres, the sun's
// light scattered in by the Rayleigh and Henyey-Greenstein phases toward the sky block's sun added
// by 1 - exp(-e s).

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace port::gpu::sky_fog_test {
namespace {

using testing::floats;

using D3 = std::array<f64, 3>;

constexpr u32 kBase = 0, kEye = 1, kSkyFog = 2, kSky = kSkyFog + kSkyFogRegisters, kRegisters = kSky + 11;
constexpr D3 kAlbedo = {0.1, 0.3, 0.2};
// World units (centimetres): the floor's points lie 5 to 18 cm from the eye.
constexpr D3 kEyeAt = {2.0, 3.0, 4.0};

// The sky's air as its unit derives the fog block from it: scattering per metre (dense, so that
// centimetres fog), the Mie eccentricity, the sun through the air.
struct SkyAir {
    D3 rayleigh = {0.5, 0.8, 1.3};
    f64 mie = 0.3, g = 0.5;
    D3 sun = {2.4, 2.0, 1.6};
    D3 sunDirection = {0.6, 0.6, -0.52915026}; // unit

    f64 extinction(u32 i) const { return 4.0 * std::numbers::pi * (rayleigh[i] + mie); }
    void block(f32 (*r)[4]) const {
        for (u32 i = 0; i < 3; ++i) {
            r[0][i] = static_cast<f32>(sun[i]);
            r[2][i] = static_cast<f32>(extinction(i));
            r[3][i] = static_cast<f32>(1.0 / extinction(i));
            r[4][i] = static_cast<f32>(rayleigh[i] * 0.75);
            r[5][i] = static_cast<f32>(mie * (1.0 - g * g));
        }
        r[6][0] = static_cast<f32>(1.0 + g * g);
        r[6][1] = static_cast<f32>(-2.0 * g);
    }
    // The surface's colour at floor point (x, y) seen through the air; `toSun` false: no sun
    // direction bound, the phases at a right angle to it.
    D3 seen(const D3& albedo, u32 x, u32 y, bool toSun) const {
        const D3 v = {x - kEyeAt[0], y - kEyeAt[1], -kEyeAt[2]};
        const f64 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const f64 mu =
            toSun ? (v[0] * sunDirection[0] + v[1] * sunDirection[1] + v[2] * sunDirection[2]) / length : 0.0;
        const f64 metres = length * 0.01;
        D3 out;
        for (u32 i = 0; i < 3; ++i) {
            const f64 e = extinction(i);
            const f64 rayleighPhase =
                3.0 / (16.0 * std::numbers::pi) * (1.0 + mu * mu) * 4.0 * std::numbers::pi * rayleigh[i];
            const f64 miePhase = (1.0 - g * g) / std::pow(1.0 + g * g - 2.0 * g * mu, 1.5) * mie;
            const f64 through = std::exp(-e * metres);
            out[i] = albedo[i] * through + sun[i] * (rayleighPhase + miePhase) / e * (1.0 - through);
        }
        return out;
    }
};

class SkyFogDraw : public testing::LitFloorDraw {
protected:
    void SetUp() override { openFloor({floats("gViewProjection", 0, 4)}, 0.25f); }
    // The material colour with the sky fog's words; with the sky block or without it.
    void useSkyFog(bool skyBlock) {
        std::vector<ShaderConstant> constants = {floats("gBaseColor", kBase, 1),
                                                 floats("gEyePosition", kEye, 1),
                                                 floats("gSkyFog", kSkyFog, kSkyFogRegisters)};
        if (skyBlock)
            constants.push_back(floats("gSky", kSky, 11));
        usePixelWords("materialstd", constants,
                      {0, kFogWordMark | kFogWordActive << 8 | 1, kFogWordMark | kFogWordSky << 8 | 1});
    }
    void setRegisters(const SkyAir& air) {
        f32 r[kRegisters][4] = {};
        for (u32 k = 0; k < 3; ++k) {
            r[kBase][k] = static_cast<f32>(kAlbedo[k]);
            r[kEye][k] = static_cast<f32>(kEyeAt[k]);
            r[kSky + 7][k] = static_cast<f32>(air.sunDirection[k]);
        }
        r[kBase][3] = 1.0f;
        air.block(r + kSkyFog);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kRegisters), kOk);
    }
};

// Near and far, toward the sun (large x and y) and away from it.
constexpr u32 kSkyFogSamples[][2] = {{2, 3}, {0, 15}, {6, 6}, {15, 0}, {12, 12}, {15, 15}, {9, 14}, {0, 0}};

TEST_F(SkyFogDraw, TheSurfaceTakesTheSkysInScatteredLightByItsDistanceAndItsAngleToTheSun) {
    u32 towardSun[2] = {};
    for (const bool skyBlock : {true, false}) {
        SCOPED_TRACE(skyBlock ? "the sky block's sun" : "no sky block: no sun direction");
        const SkyAir air;
        useSkyFog(skyBlock);
        setRegisters(air);
        drawFloor();
        for (const auto& s : kSkyFogSamples)
            expectPixel(s[0], s[1], air.seen(kAlbedo, s[0], s[1], skyBlock));
        towardSun[skyBlock ? 0 : 1] = testing::channel(mBack->pixel(15, 15), 16);
    }
    // Looking nearly at the sun the air shines brighter than the same air seen across the light.
    EXPECT_GT(towardSun[0], towardSun[1] + 40);
}

TEST_F(SkyFogDraw, AirThatTakesNothingOutLeavesTheColourAsItIs) {
    SkyAir air;
    air.rayleigh = {0, 0, 0};
    air.mie = 0.0;
    useSkyFog(true);
    f32 r[kRegisters][4] = {};
    for (u32 k = 0; k < 3; ++k) {
        r[kBase][k] = static_cast<f32>(kAlbedo[k]);
        r[kEye][k] = static_cast<f32>(kEyeAt[k]);
    }
    r[kBase][3] = 1.0f;
    // The block of such air: no extinction, its reciprocal infinite, no scattering.
    for (u32 k = 0; k < 3; ++k) {
        r[kSkyFog][k] = 2.0f;
        r[kSkyFog + 3][k] = INFINITY;
    }
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kRegisters), kOk);
    drawFloor();
    for (const auto& s : kSkyFogSamples)
        expectPixel(s[0], s[1], kAlbedo);
}

// The four-pixel form gives each lane the one-pixel form's bits and leaves the lanes past its count
// as they were: with and without a sun, cosines past 1 either way (views longer than a unit), the
// Mie base under its floor, a channel of air that takes nothing out and negative distances.
TEST(SkyFogColours4, EachLaneIsTheOnePixelColour) {
    const f32 plainBlock[kSkyFogRegisters][4] = {{1.2f, 1.1f, 0.9f, 0.0f},      {},
                                                 {2e-5f, 4e-5f, 9e-5f, 0.0f},   {5e4f, 2.5e4f, 1.1e4f, 0.0f},
                                                 {1.5e-6f, 3e-6f, 7e-6f, 0.0f}, {2e-6f, 2e-6f, 2e-6f, 0.0f},
                                                 {1.5776f, -1.52f, 0.0f, 0.0f}};
    f32 clearRed[kSkyFogRegisters][4], sharp[kSkyFogRegisters][4];
    std::memcpy(clearRed, plainBlock, sizeof plainBlock);
    std::memcpy(sharp, plainBlock, sizeof plainBlock);
    clearRed[2][0] = 0.0f;
    clearRed[3][0] = INFINITY;
    sharp[6][0] = 0.1f;
    sharp[6][1] = -2.0f;
    const f32 sun[3] = {0.48f, 0.8f, 0.36f};
    // view[axis][pixel]: nearly toward the sun, away, aside, and toward it longer than a unit.
    const f32 unitViews[3][4] = {
        {0.5f, -0.6f, 0.1f, 0.9f}, {0.78f, -0.8f, 0.0f, 1.2f}, {0.36f, -0.2f, 0.9f, 0.3f}};
    const f32 longAway[3][4] = {
        {-0.5f, -0.9f, 0.9f, 0.0f}, {-0.4f, -1.2f, 1.0f, 0.7f}, {0.2f, -0.3f, 0.9f, 0.4f}};
    const f32 near[4] = {3.0f, 120.0f, 2500.0f, 40000.0f}, negative[4] = {-5.0f, 0.0f, -0.0f, 7.5f};
    const struct Case {
        const char* name;
        const f32 (*block)[4];
        const f32* sun;
        const f32 (*view)[4];
        const f32* metres;
    } cases[] = {
        {"toward and away from the sun", plainBlock, sun, unitViews, near},
        {"no sun", plainBlock, nullptr, unitViews, near},
        {"cosines past 1 either way", plainBlock, sun, longAway, near},
        {"a channel that takes nothing out", clearRed, sun, unitViews, near},
        {"the Mie base under its floor", sharp, sun, unitViews, near},
        {"negative and zero distances", plainBlock, sun, longAway, negative},
    };
    for (const Case& c : cases)
        for (u32 count = 1; count <= 4; ++count) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << count << " pixels");
            f32 lanes[3][4];
            for (u32 i = 0; i < 3; ++i)
                for (u32 k = 0; k < 4; ++k)
                    lanes[i][k] = 0.1f * static_cast<f32>(i + 1) + 0.05f * static_cast<f32>(k);
            f32 before[3][4];
            std::memcpy(before, lanes, sizeof lanes);
            skyFogColours4(c.block, c.sun, c.metres, c.view, lanes, count);
            for (u32 k = 0; k < 4; ++k) {
                f32 one[3] = {before[0][k], before[1][k], before[2][k]};
                if (k < count) {
                    const f32 view[3] = {c.view[0][k], c.view[1][k], c.view[2][k]};
                    skyFogColour(c.block, c.sun, c.metres[k], view, one);
                }
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_EQ(std::bit_cast<u32>(lanes[i][k]), std::bit_cast<u32>(one[i]))
                        << "pixel " << k << " channel " << i;
            }
        }
}

} // namespace
} // namespace port::gpu::sky_fog_test
