// The fog term of the lit surfaces, drawn through the device on a floor whose pixels lie at known
// distances from the eye and known heights, each chosen pixel compared with the fog computed here
// in double precision from the fog block: the colour moved toward the fog colour by the distance
// share x density, then toward the height colour by the height share x its density; the fog
// table's colour and density curve, the diffuse blend and the fog volumes. And the fog volumes'
// depth routine.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_lit_floor.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace port::gpu::fog_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::windowedParameters;

using D3 = std::array<f64, 3>;

f64 clamp01(f64 x) {
    return std::clamp(x, 0.0, 1.0);
}

constexpr u32 kBase = 0, kEye = 1, kViewDirection = 2, kFog = 3, kRegisters = 8;

u32 fogWord(u32 field, u32 value) {
    return kFogWordMark | field << 8 | value;
}

// The fog's parameters as a unit sets them and the kinds its options select.
struct Fog {
    D3 colour = {0.6, 0.7, 0.9};
    f64 density = 0.8, start = 4.0, scale = 1.0 / 12.0;
    D3 heightColour = {0.9, 0.5, 0.2};
    f64 heightDensity = 0.9, heightStart = 12.0, heightEnd = 2.0;
    u32 distance = 0, height = 0;
    bool ray = true;

    void block(f32 (*r)[4]) const {
        for (u32 k = 0; k < 3; ++k) {
            r[0][k] = static_cast<f32>(colour[k]);
            r[2][k] = static_cast<f32>(heightColour[k]);
        }
        r[0][3] = static_cast<f32>(density);
        r[1][0] = static_cast<f32>(heightStart);
        r[1][1] = static_cast<f32>(1.0 / (heightEnd - heightStart));
        r[1][2] = static_cast<f32>(start);
        r[1][3] = static_cast<f32>(scale);
        r[2][3] = static_cast<f32>(heightDensity);
    }
    f64 distanceShare(f64 d) const {
        switch (distance) {
        case 1:
        case 4:
            return clamp01((d - start) * scale);
        case 2:
            return 1.0 - std::exp(-d * scale);
        case 3:
            return 1.0 - std::exp(-(d * scale) * (d * scale));
        case 5:
            return 1.0 - std::exp(-std::max(0.0, d - start) * scale);
        case 6: {
            const f64 x = std::max(0.0, d - start) * scale;
            return 1.0 - std::exp(-x * x);
        }
        default:
            return 0.0;
        }
    }
    f64 heightShare(f64 y) const {
        const f64 t = clamp01((y - heightStart) / (heightEnd - heightStart));
        switch (height) {
        case 1:
            return t;
        case 2:
            return t * t * (3.0 - 2.0 * t);
        default:
            return 0.0;
        }
    }
    D3 applied(const D3& albedo, f64 d, f64 y) const {
        const f64 a = clamp01(distanceShare(d) * density);
        const f64 h = clamp01(heightShare(y) * heightDensity);
        D3 out = albedo;
        for (u32 k = 0; k < 3; ++k) {
            out[k] += (colour[k] - out[k]) * a;
            out[k] += (heightColour[k] - out[k]) * h;
        }
        return out;
    }
};

// The lit floor drawn through a material colour with the fog block and words.
class FogDraw : public testing::LitFloorDraw {
protected:
    void SetUp() override {
        // Every point at depth 0.25.
        openFloor({floats("gViewProjection", 0, 4)}, 0.25f);
    }
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, std::vector<u32> words) {
        words.insert(words.begin(), 0); // output 0 stored as computed
        usePixelWords(routine, constants, std::move(words));
    }
    static std::vector<ShaderConstant> fogConstants() {
        return {floats("gBaseColor", kBase, 1),
                floats("gEyePosition", kEye, 1),
                floats("gViewDirection", kViewDirection, 1),
                floats("gFogColor", kFog, 1),
                floats("gFogRange", kFog + 1, 1),
                floats("gFogHeightColor", kFog + 2, 1),
                floats("gFogHeightMap", kFog + 3, 1),
                floats("gFogValue", kFog + 4, 1)};
    }
    static std::vector<u32> fogWords(const Fog& fog) {
        return {fogWord(kFogWordActive, fog.ray ? 1 : 0), fogWord(kFogWordDistance, fog.distance),
                fogWord(kFogWordHeight, fog.height)};
    }
    void setRegisters(const Fog& fog) {
        f32 r[kRegisters][4] = {};
        for (u32 k = 0; k < 4; ++k)
            r[kBase][k] = static_cast<f32>(kAlbedo[k < 3 ? k : 0]);
        r[kBase][3] = 1.0f;
        for (u32 k = 0; k < 3; ++k) {
            r[kEye][k] = static_cast<f32>(kEyeAt[k]);
            r[kViewDirection][k] = static_cast<f32>(kLook[k]);
        }
        fog.block(r + kFog);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kRegisters), kOk);
    }
    // The distance from the eye to floor point (x, y): along the ray or the view direction.
    static f64 distanceTo(u32 x, u32 y, bool ray) {
        const D3 v = {x - kEyeAt[0], y - kEyeAt[1], -kEyeAt[2]};
        if (ray)
            return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const f64 l = std::sqrt(kLook[0] * kLook[0] + kLook[1] * kLook[1] + kLook[2] * kLook[2]);
        return (v[0] * kLook[0] + v[1] * kLook[1] + v[2] * kLook[2]) / l;
    }

    static constexpr D3 kAlbedo = {0.1, 0.3, 0.2};
    static constexpr D3 kEyeAt = {2.0, 3.0, 4.0};
    static constexpr D3 kLook = {0.5, 0.5, -0.4};
};

// Near and far from the eye, high and low on the floor.
constexpr u32 kSamples[][2] = {{2, 3}, {3, 12}, {6, 6}, {9, 14}, {12, 2}, {15, 15}, {14, 9}, {0, 15}};

TEST_F(FogDraw, EachFogKindMovesThePixelTowardItsColourAsTheFormulaSays) {
    const struct {
        const char* name;
        u32 distance, height;
        bool ray;
    } cases[] = {
        {"linear over the range", 1, 0, true},
        {"linear, along the view direction", 1, 0, false},
        {"exponent", 2, 0, true},
        {"exponent squared", 3, 0, true},
        {"the curve's range without its table", 4, 0, true},
        {"exponent from the start", 5, 0, true},
        {"exponent squared from the start", 6, 0, true},
        {"height, linear", 0, 1, true},
        {"height, smooth", 0, 2, true},
        {"distance and height together", 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fog fog;
        fog.distance = c.distance;
        fog.height = c.height;
        fog.ray = c.ray;
        // Exponent kinds scale by 1 / (exponent density)^4 as the colour fog sets it.
        if (c.distance == 2 || c.distance == 3 || c.distance == 5 || c.distance == 6)
            fog.scale = 1.0 / std::pow(2.0, 4.0);
        usePixel("materialstd", fogConstants(), fogWords(fog));
        setRegisters(fog);
        drawFloor();
        for (const auto& s : kSamples)
            expectPixel(s[0], s[1], fog.applied(kAlbedo, distanceTo(s[0], s[1], c.ray), s[1]));
        // The farthest sample is fogged, so the case tests what it names.
        if (c.distance != 0) {
            EXPECT_GT(fog.distanceShare(distanceTo(15, 15, c.ray)), 0.2);
        }
    }
}

TEST_F(FogDraw, TheModelColourIsFoggedAsTheMaterialsAre) {
    Fog fog;
    fog.distance = 1;
    fog.height = 1;
    std::vector<ShaderConstant> constants = fogConstants();
    usePixel("modelcolor", constants, fogWords(fog));
    setRegisters(fog);
    drawFloor();
    for (const auto& s : kSamples)
        expectPixel(s[0], s[1], fog.applied(kAlbedo, distanceTo(s[0], s[1], true), s[1]));
}

// A program that selects no distance type (the curve entries name theirs) has no distance fog.
TEST_F(FogDraw, AProgramWithTheHeightFormAloneFogsByHeightAlone) {
    Fog fog;
    fog.height = 1;
    usePixel("materialstd", fogConstants(), {fogWord(kFogWordActive, 1), fogWord(kFogWordHeight, 1)});
    setRegisters(fog);
    drawFloor();
    for (const auto& s : kSamples)
        expectPixel(s[0], s[1], fog.applied(kAlbedo, distanceTo(s[0], s[1], true), s[1]));
}

TEST_F(FogDraw, WithoutFogTheColourStaysAsItIs) {
    Fog fog;
    fog.distance = 1;
    fog.height = 2;
    const Fog zeros = [] {
        Fog z;
        z.colour = z.heightColour = {0, 0, 0};
        z.density = z.heightDensity = z.start = z.scale = z.heightStart = 0;
        z.heightEnd = 1;
        return z;
    }();
    std::vector<ShaderConstant> noBlock = fogConstants();
    noBlock.resize(3);
    const struct {
        const char* name;
        std::vector<ShaderConstant> constants;
        std::vector<u32> words;
        Fog registers;
    } cases[] = {
        {"the no-fog entry selected: no fog words", fogConstants(), {}, fog},
        {"distance none and height none",
         fogConstants(),
         {fogWord(kFogWordActive, 1), fogWord(kFogWordDistance, 0), fogWord(kFogWordHeight, 0)},
         fog},
        {"the kinds without the active entry: the no-fog entry over kinds left from before",
         fogConstants(),
         {fogWord(kFogWordDistance, 1), fogWord(kFogWordHeight, 2)},
         fog},
        {"no fog block in the program", noBlock, fogWords(fog), fog},
        {"a block of zeros", fogConstants(), fogWords(fog), zeros},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usePixel("materialstd", c.constants, c.words);
        setRegisters(c.registers);
        drawFloor();
        for (const auto& s : kSamples)
            expectPixel(s[0], s[1], kAlbedo);
    }
}

// The fog table: 256 texels whose red, green and blue are the colour curves and alpha the density
// curve, read point-sampled at the kind's share (as the test sets the sampler).
struct Table {
    std::array<u32, 256> texels{};
    Table() {
        for (u32 i = 0; i < 256; ++i) {
            const u32 r = 255 - i, g = (i * 3) % 256, b = 64 + i / 2, a = (i * i) / 255;
            texels[i] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    // Channel c (0 red .. 3 alpha) in 0-1 at share u.
    f64 at(f64 u, u32 c) const {
        const u32 i = std::min<u32>(255, static_cast<u32>(clamp01(u) * 256.0));
        const u32 shift[4] = {16, 8, 0, 24};
        return ((texels[i] >> shift[c]) & 0xFF) / 255.0;
    }
};

class FogTableDraw : public FogDraw {
protected:
    // A texture of `width` x 1 texels at `sampler`, clamped and point-sampled.
    void useTexels(u32 sampler, const u32* texels, u32 width) {
        Held<Texture>& held = mTextures[sampler];
        ASSERT_EQ(mDevice->createTexture(width, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, texels, 4 * width);
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(sampler, st, 3), kOk);
    }
    static ShaderConstant sampler(const char* name, u32 at) {
        return {name, ShaderRegisterSet::Sampler, at, 1, ShaderDataType::Sampler2D};
    }
    // The material's base map at sampler 0, left unbound (white), as the fogged programs list it
    // before the fog's samplers.
    static std::vector<ShaderConstant> withBaseMap(std::vector<ShaderConstant> constants) {
        constants.push_back(sampler("MaterialSampler__MaterialBaseMap", 0));
        return constants;
    }
    Held<Texture> mTextures[3];
};

TEST_F(FogTableDraw, TheTableGivesTheCurveKindsShareAndTheColourCurvesTheFogColour) {
    const Table table;
    const struct {
        const char* name;
        u32 distance;
        bool colour, bound;
    } cases[] = {
        {"the density curve alone: the table's alpha at the range share", 4, false, true},
        {"the colour curves over the linear kind", 1, true, true},
        {"the colour curves over an exponent kind", 2, true, true},
        {"both curves", 4, true, true},
        {"no table bound: the curve kind as the linear one, the block's colour", 4, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fog fog;
        fog.distance = c.distance;
        if (c.distance == 2)
            fog.scale = 1.0 / 16.0;
        std::vector<ShaderConstant> constants = withBaseMap(fogConstants());
        constants.push_back(sampler("FogTableSampler__FogTableTexture", 1));
        std::vector<u32> words = {0, 0}; // the base map's and the table's decode words
        for (const u32 w : fogWords(fog))
            words.push_back(w);
        if (c.colour)
            words.push_back(fogWord(kFogWordColour, 1));
        usePixel("materialstd", constants, words);
        if (c.bound)
            useTexels(1, table.texels.data(), 256);
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        setRegisters(fog);
        drawFloor();
        for (const auto& s : kSamples) {
            const f64 u = fog.distanceShare(distanceTo(s[0], s[1], true));
            Fog expected = fog;
            if (c.bound && c.colour)
                expected.colour = {table.at(u, 0), table.at(u, 1), table.at(u, 2)};
            // The curve kind's share is the table's alpha where one is bound.
            const f64 a = clamp01((c.bound && c.distance == 4 ? table.at(u, 3) : u) * fog.density);
            D3 out = kAlbedo;
            for (u32 k = 0; k < 3; ++k)
                out[k] += (expected.colour[k] - out[k]) * a;
            expectPixel(s[0], s[1], out);
        }
    }
}

// A sky model's draw: the base colour unlit (the harmonics bound would light any other surface),
// through the view's fog by the sky's two rates m and a: with k x colour + F the fog of a colour,
// colour x saturate(1 - m (1 - k)) + a x F. Rates 1 and 1 fog it as any surface.
TEST_F(FogDraw, TheSkyModelStaysUnlitAndTakesTheFogByItsTwoRates) {
    constexpr u32 kSkyRates = 8, kHarmonics = 9;
    const D3 light = {0.5, 0.25, 0.75};
    constexpr f64 kAlpha = 0.5;
    const struct {
        const char* name;
        bool sky, fogged, rates;
        f64 multiplied, added;
    } cases[] = {
        {"the plain model, lit and fogged", false, true, true, 0.5, 0.25},
        {"rates 1 and 1: fogged as any surface", true, true, true, 1.0, 1.0},
        {"half the dimming, a quarter of the fog's colour", true, true, true, 0.5, 0.25},
        {"rates 0 and 0: clear", true, true, true, 0.0, 0.0},
        {"rates past 1: the colour all taken, the fog's colour one and a half times", true, true, true, 3.0,
         1.5},
        {"negative rates: the colour kept whole, less than nothing laid over", true, true, true, -1.0, -0.5},
        {"no fog selected: the colour alone", true, false, true, 0.5, 0.25},
        {"no rates in the program: clear", true, true, false, 0.5, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fog fog;
        fog.distance = 1;
        fog.height = 1;
        std::vector<ShaderConstant> constants = fogConstants();
        if (c.rates)
            constants.push_back(floats("gSkyModelFog", kSkyRates, 1));
        constants.push_back(floats("gHarmonics", kHarmonics, 7));
        std::vector<u32> words = c.fogged ? fogWords(fog) : std::vector<u32>{};
        if (c.sky)
            words.push_back(kSkyModelWordMark | kSkyModelShading);
        usePixel("modelcolor", constants, words);
        f32 r[kHarmonics + 7][4] = {};
        for (u32 k = 0; k < 3; ++k) {
            r[kBase][k] = static_cast<f32>(kAlbedo[k]);
            r[kEye][k] = static_cast<f32>(kEyeAt[k]);
            r[kViewDirection][k] = static_cast<f32>(kLook[k]);
            r[kHarmonics + k][3] = static_cast<f32>(light[k]);
        }
        r[kBase][3] = static_cast<f32>(kAlpha);
        fog.block(r + kFog);
        r[kSkyRates][0] = static_cast<f32>(c.multiplied);
        r[kSkyRates][1] = static_cast<f32>(c.added);
        r[kHarmonics + 6][3] = 1.0f;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kHarmonics + 7), kOk);
        drawFloor();
        for (const auto& s : kSamples) {
            const f64 d = distanceTo(s[0], s[1], true);
            D3 expected = kAlbedo;
            if (!c.sky) {
                for (u32 k = 0; k < 3; ++k)
                    expected[k] *= light[k];
                expected = fog.applied(expected, d, s[1]);
            } else if (c.fogged && c.rates) {
                const D3 f = fog.applied({0, 0, 0}, d, s[1]), w = fog.applied({1, 1, 1}, d, s[1]);
                for (u32 k = 0; k < 3; ++k)
                    expected[k] =
                        std::max(0.0, kAlbedo[k] * clamp01(1.0 - c.multiplied * (1.0 - (w[k] - f[k]))) +
                                          c.added * f[k]);
            }
            expectPixel(s[0], s[1], expected);
            // The fog leaves alpha alone.
            EXPECT_NEAR(static_cast<f64>(channel(mBack->pixel(s[0], s[1]), 24)), std::round(kAlpha * 255.0),
                        1.0);
        }
    }
}

// The diffuse blend: the fog colour times the surface's light by the factor (c4.x), here the
// harmonics' constant term alone, so the light is the same at every pixel.
TEST_F(FogDraw, TheDiffuseBlendDarkensTheFogByTheLightTheSurfaceTakes) {
    constexpr u32 kHarmonics = 9;
    const D3 light = {0.5, 0.25, 0.75};
    for (const f64 factor : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(factor);
        Fog fog;
        fog.distance = 1;
        fog.height = 1;
        std::vector<ShaderConstant> constants = fogConstants();
        constants.push_back(floats("gHarmonics", kHarmonics, 7));
        std::vector<u32> words = fogWords(fog);
        words.push_back(fogWord(kFogWordBlend, 1));
        usePixel("materialstd", constants, words);
        f32 r[kHarmonics + 7][4] = {};
        for (u32 k = 0; k < 3; ++k) {
            r[kBase][k] = static_cast<f32>(kAlbedo[k]);
            r[kEye][k] = static_cast<f32>(kEyeAt[k]);
            r[kViewDirection][k] = static_cast<f32>(kLook[k]);
            r[kHarmonics + k][3] = static_cast<f32>(light[k]);
        }
        r[kBase][3] = 1.0f;
        fog.block(r + kFog);
        r[kFog + 4][0] = static_cast<f32>(factor);
        r[kHarmonics + 6][3] = 1.0f;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kHarmonics + 7), kOk);
        drawFloor();
        for (const auto& s : kSamples) {
            Fog lit = fog;
            D3 albedo = kAlbedo;
            for (u32 k = 0; k < 3; ++k) {
                const f64 shade = 1.0 + (light[k] - 1.0) * factor;
                lit.colour[k] *= shade;
                lit.heightColour[k] *= shade;
                albedo[k] *= light[k];
            }
            expectPixel(s[0], s[1], lit.applied(albedo, distanceTo(s[0], s[1], true), s[1]));
        }
    }
}

// A fog volume: its front (and back) depth at the pixel from the unit's targets (decode mode 10),
// the floor at depth 0.25; the path inside in view depth by the projection's terms (w = z_view
// m23, z / w = m22 / m23 + m32 / w), whole at the height range's length; a left-handed and a
// right-handed projection.
TEST_F(FogTableDraw, AVolumeFogsByThePathInsideItAndNothingOutside) {
    constexpr u32 kProjection = 9;
    for (const f64 m23 : {1.0, -1.0}) {
        SCOPED_TRACE(m23 > 0 ? "left-handed" : "right-handed");
        // m22 / m23 = 1 + (1 - m23) / 2, m32 = -1: view depth 1 / (1 - z), or 1 / (2 - z).
        const f64 ratio = m23 > 0 ? 1.0 : 2.0;
        const auto viewDepth = [&](f64 z) { return -1.0 / (z - ratio); };
        const auto depthTexel = [](f64 depth) {
            const u32 code = static_cast<u32>(std::lround(depth * 16777215.0));
            return 0xFF000000u | code;
        };
        const auto stored = [&](f64 depth) {
            const u32 code = depthTexel(depth) & 0xFFFFFF;
            return code / 16777215.0;
        };
        const struct {
            const char* name;
            f64 front, back; // < 0: no back target
            bool fogged;
            bool backBound = true; // false: the back target listed, no texture set on it
        } cases[] = {
            {"the surface behind the front faces", 0.1, -1, true},
            {"the back faces nearer than the surface", 0.1, 0.2, true},
            {"the back target listed but not bound: to the surface", 0.1, 0.2, true, false},
            {"the surface before the volume", 0.5, -1, false},
            {"the back faces before the front ones", 0.2, 0.1, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Fog fog;
            fog.height = c.back < 0 ? 3 : 4;
            fog.heightStart = 2.0;
            fog.heightEnd = 2.5; // a path of 0.5 fogs whole
            std::vector<ShaderConstant> constants = withBaseMap(fogConstants());
            constants.push_back(floats("gProjection", kProjection, 4));
            constants.push_back(sampler("FogFrontSampler__FogFrontDepth", 1));
            std::vector<u32> words = {0, kEncodeDepth24};
            if (c.back >= 0) {
                constants.push_back(sampler("FogBackSampler__FogBackDepth", 2));
                words.push_back(kEncodeDepth24);
            }
            for (const u32 w : fogWords(fog))
                words.push_back(w);
            usePixel("materialstd", constants, words);
            // The volume covers the pixels of the first and third quarters of the rows; the front
            // target holds its clear over the others.
            const u32 clear = depthTexel(1.0), volumeFront = depthTexel(c.front);
            const u32 front[4] = {volumeFront, clear, volumeFront, clear};
            const u32 back = depthTexel(std::max(0.0, c.back));
            useTexels(1, front, 4);
            if (c.back >= 0 && c.backBound)
                useTexels(2, &back, 1);
            else
                ASSERT_EQ(mDevice->setTexture(2, nullptr), kOk);
            f32 r[kProjection + 4][4] = {};
            for (u32 k = 0; k < 3; ++k) {
                r[kBase][k] = static_cast<f32>(kAlbedo[k]);
                r[kEye][k] = static_cast<f32>(kEyeAt[k]);
            }
            r[kBase][3] = 1.0f;
            fog.block(r + kFog);
            r[kProjection + 2][2] = static_cast<f32>(ratio * m23);
            r[kProjection + 2][3] = static_cast<f32>(m23);
            r[kProjection + 3][2] = -1.0f;
            ASSERT_EQ(mDevice->setPixelShaderConstantF(0, r[0], kProjection + 4), kOk);
            drawFloor();
            const f64 end = c.back >= 0 && c.backBound ? std::min(0.25, stored(c.back)) : 0.25;
            const f64 path = c.fogged ? viewDepth(end) - viewDepth(stored(c.front)) : 0.0;
            const f64 h = clamp01(path / 0.5) * fog.heightDensity;
            if (c.fogged) {
                EXPECT_GT(h, 0.04);
            }
            D3 out = kAlbedo;
            for (u32 k = 0; k < 3; ++k)
                out[k] += (fog.heightColour[k] - out[k]) * h;
            for (const auto& s : kSamples)
                expectPixel(s[0], s[1], (s[0] / 4) % 2 == 0 ? out : kAlbedo);
        }
    }
}

TEST_F(FogDraw, TheVolumeDepthPassWritesTheDepth) {
    usePixel("fogvolumedepth", {}, {});
    drawFloor();
    for (const auto& s : kSamples)
        expectPixel(s[0], s[1], {0.25, 0.25, 0.25});
}

// Into the unit's targets (encode mode 10) the depth as 24 bits, red the high byte.
TEST_F(FogDraw, TheVolumeDepthPassIntoItsTargetsWritesTwentyFourBits) {
    usePixelWords("fogvolumedepth", {}, {kEncodeDepth24});
    drawFloor();
    const u32 code = static_cast<u32>(std::lround(0.25 * 16777215.0));
    for (const auto& s : kSamples)
        EXPECT_EQ(mBack->pixel(s[0], s[1]) & 0xFFFFFF, code);
}

} // namespace
} // namespace port::gpu::fog_test

// The surface fog as the lit materials' and models' run forms take it, four pixels at once, against
// the plain rasteriser's per-pixel entries: the same bytes for every distance and height kind, along
// the ray and the view direction, through the fog table, the diffuse blend, fog volumes with and
// without their back faces, and the sky fog. The floor's two quads give runs of every length.
namespace port::gpu::fog_run_test {
namespace {

using testing::PlainFastDraw;
using testing::PlainFastMap;
using Block = testing::PlainFastBlock;
using Rows = std::vector<std::array<f32, 4>>;

u32 fogWord(u32 kind, u32 value) {
    return kFogWordMark | kind << 8 | value;
}

struct FogCase {
    const char* what;
    u32 distance = 0, height = 0;
    bool ray = true;
    // The fog's maps beside the routine's own, with their decode words.
    std::vector<PlainFastMap> maps = {};
    std::vector<u32> decodes = {};
    std::vector<u32> options = {}; // the colour, blend and sky words
    std::vector<Block> blocks = {};
};

TEST(FogRunForms, SurfaceFogOfEveryKindDrawsAsThePlainPathBitForBit) {
    // The floor's pixels stand 30 to 38 from the eye: the distance fog's share crosses 0 and 1 (start
    // 25, scale 0.08), as the height fog's does over the floor's y (start 4, 1 / 10).
    const Block fogBlock{"gFogColor",
                         shading::kFogRegisters,
                         {{0.6f, 0.7f, 0.8f, 0.9f},
                          {4.0f, 0.1f, 25.0f, 0.08f},
                          {0.3f, 0.2f, 0.1f, 0.8f},
                          {0.0f, 0.0f, 0.0f, 0.0f},
                          {0.5f, 0.0f, 0.0f, 0.0f}}};
    const Block view{"gViewDirection", 1, {{0.1f, -0.2f, -1.0f, 0.0f}}};
    const Block projection{"gProjection",
                           4,
                           {{1.2f, 0.0f, 0.0f, 0.0f},
                            {0.0f, 1.6f, 0.1f, 0.0f},
                            {0.0f, 0.0f, 1.01f, 1.0f},
                            {0.3f, -0.2f, -0.5f, 0.0f}}};
    // Its view depth falls as z / w grows: a back face nearer than the front still has no path.
    const Block falling{"gProjection",
                        4,
                        {{1.2f, 0.0f, 0.0f, 0.0f},
                         {0.0f, 1.6f, 0.1f, 0.0f},
                         {0.0f, 0.0f, 1.01f, 1.0f},
                         {0.3f, -0.2f, 0.5f, 0.0f}}};
    // p22 / p23 is the floor's z / w (0.5): no view depth there.
    const Block pole{"gProjection",
                     4,
                     {{1.2f, 0.0f, 0.0f, 0.0f},
                      {0.0f, 1.6f, 0.1f, 0.0f},
                      {0.0f, 0.0f, 0.5f, 1.0f},
                      {0.3f, -0.2f, 0.5f, 0.0f}}};
    Rows skyRows(kSkyFogRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < kSkyFogRegisters; ++r)
        skyRows[r] = {0.02f + 0.01f * r, 0.03f, 0.05f - 0.005f * r, 0.7f};
    Rows sky(11, {0.0f, 0.0f, 0.0f, 0.0f});
    sky[7] = {0.3f, 0.8f, -0.5f, 0.0f};
    const PlainFastMap table{Format::A8R8G8B8, 256, 1, 2, "FogTableSampler__FogTable"};
    const PlainFastMap front{Format::A8R8G8B8, 16, 16, 1, "FogFrontSampler__FogFrontDepth"};
    const PlainFastMap back{Format::A8R8G8B8, 16, 16, 1, "FogBackSampler__FogBackDepth"};
    PlainFastMap frontLinear = front, frontUnbound = front;
    frontLinear.filter = 2;
    frontUnbound.bound = false;
    // A texel a pixel of the floor's target: a run's texels neighbours along a row, now and then
    // the clear (no volume there).
    PlainFastMap frontTexels = front, backTexels = back;
    for (PlainFastMap* map : {&frontTexels, &backTexels}) {
        map->width = PlainFastDraw{}.width;
        map->height = PlainFastDraw{}.height;
        map->farTexels = true;
    }
    std::vector<FogCase> cases;
    for (u32 distance = 1; distance <= 6; ++distance) {
        cases.push_back({"along the ray", distance, 0});
        cases.push_back({"along the view, linear height", distance, 1, false, {}, {}, {}, {view}});
        cases.push_back({"smooth height", distance, 2});
    }
    const std::vector<FogCase> more = {
        {"height alone", 0, 1},
        {"smooth height alone", 0, 2},
        {"the curve through the table", 4, 0, true, {table}, {0}},
        {"the table's colour", 1, 1, true, {table}, {0}, {fogWord(kFogWordColour, 1)}},
        {"the curve and the table's colour", 4, 2, true, {table}, {0}, {fogWord(kFogWordColour, 1)}},
        {"an exponent's colour from the table", 3, 0, true, {table}, {0}, {fogWord(kFogWordColour, 1)}},
        {"the diffuse blend", 2, 1, true, {}, {}, {fogWord(kFogWordBlend, 1)}},
        {"the blend and the table",
         4,
         1,
         true,
         {table},
         {0},
         {fogWord(kFogWordColour, 1), fogWord(kFogWordBlend, 1)}},
        {"a volume's front", 1, 3, true, {front}, {kEncodeDepth24}, {}, {projection}},
        {"a volume alone", 0, 3, true, {front}, {kEncodeDepth24}, {}, {projection}},
        {"a filtered front", 1, 3, true, {frontLinear}, {kEncodeDepth24}, {}, {projection}},
        {"a front of 8-bit channels", 1, 3, true, {front}, {0}, {}, {projection}},
        {"the nearer back faces",
         2,
         4,
         true,
         {front, back},
         {kEncodeDepth24, kEncodeDepth24},
         {},
         {projection}},
        {"back faces, the blend",
         1,
         4,
         true,
         {front, back},
         {kEncodeDepth24, kEncodeDepth24},
         {fogWord(kFogWordBlend, 1)},
         {projection}},
        {"back faces, the view depth falling",
         2,
         4,
         true,
         {front, back},
         {kEncodeDepth24, kEncodeDepth24},
         {},
         {falling}},
        {"a front a texel a pixel", 1, 3, true, {frontTexels}, {kEncodeDepth24}, {}, {projection}},
        {"back faces a texel a pixel",
         2,
         4,
         true,
         {frontTexels, backTexels},
         {kEncodeDepth24, kEncodeDepth24},
         {},
         {projection}},
        {"the surface where the view depth has none", 1, 3, true, {front}, {kEncodeDepth24}, {}, {pole}},
        {"no front bound", 1, 3, true, {frontUnbound}, {kEncodeDepth24}, {}, {projection}},
        {"a volume without its projection", 1, 4, true, {front, back}, {kEncodeDepth24, kEncodeDepth24}},
        {"the sky fog",
         0,
         0,
         true,
         {},
         {},
         {fogWord(kFogWordSky, 1)},
         {{"gSkyFog", kSkyFogRegisters, skyRows}, {"gSky", 11, sky}}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    // The routines' own maps: the material's base map; the model's shadow map (none), light mask
    // (none) and base map.
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    PlainFastMap modelBase = base;
    modelBase.name = "ModelSampler__BaseMap";
    // A positional light over the floor: the diffuse light the blend reads.
    Rows light(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    light[0] = {20.0f, 10.0f, 8.0f, 1.0f};
    light[1] = {0.0f, 0.02f, 0.0f, 0.0f};
    light[2] = {0.9f, 0.8f, 0.7f, 1.0f};
    light[3] = {0.0f, 0.0f, -8.0f, 1.0f};
    for (const char* routine : {"materialstd", "modelcolor"})
        for (const FogCase& c : cases) {
            const bool model = std::string_view(routine) == "modelcolor";
            PlainFastDraw draw;
            draw.routine = routine;
            draw.litFloor = true;
            draw.maps =
                model ? std::vector<PlainFastMap>{none, noMask, modelBase} : std::vector<PlainFastMap>{base};
            draw.maps.insert(draw.maps.end(), c.maps.begin(), c.maps.end());
            draw.words = {0};
            draw.words.insert(draw.words.end(), draw.maps.size() - c.maps.size(), 0u);
            draw.words.insert(draw.words.end(), c.decodes.begin(), c.decodes.end());
            draw.words.push_back(fogWord(kFogWordActive, c.ray ? 1 : 0));
            if (c.distance != 0)
                draw.words.push_back(fogWord(kFogWordDistance, c.distance));
            if (c.height != 0)
                draw.words.push_back(fogWord(kFogWordHeight, c.height));
            draw.words.insert(draw.words.end(), c.options.begin(), c.options.end());
            std::vector<Block> blocks = {
                {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
                {"gLight0", shading::kLightBlockRegisters, light},
                fogBlock};
            blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
            testing::layOutPlainFast(draw, blocks, 1);
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F}) {
                draw.target = target;
                SCOPED_TRACE(::testing::Message()
                             << routine << ", " << c.what << ": distance " << c.distance << ", height "
                             << c.height << ", into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
        }
}

// The run forms' exponential against std::exp, bit for bit: every float whose result is a normal
// float other than 1 (x from -87 to -2^-26, where results fall near the midpoints between floats
// as often as anywhere), and in each lane those whose result is 1, not normal, infinite or not a
// number, among ordinary neighbours.
TEST(FogExponential, EachLaneIsStdExpBitForBit) {
    const auto expectLanes = [](const DepthLanes& x) {
        const DepthLanes got = fogExp4(x);
        for (u32 l = 0; l < 4; ++l) {
            const f32 want = std::exp(x[l]);
            if (std::bit_cast<u32>(got[l]) != std::bit_cast<u32>(want)) {
                ADD_FAILURE() << "exp(" << std::hexfloat << x[l] << ") in lane " << l << ": " << got[l]
                              << ", std::exp " << want;
                return false;
            }
        }
        return true;
    };
    const auto negative = [](u32 magnitude) { return std::bit_cast<f32>(magnitude | 0x80000000u); };
    const u32 smallest = std::bit_cast<u32>(0x1p-26f), largest = std::bit_cast<u32>(87.0f);
    for (u32 b = smallest; b <= largest; b += 4)
        if (!expectLanes(DepthLanes{negative(b), negative(b + 1), negative(b + 2), negative(b + 3)}))
            return;
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 edges[] = {0.0f,
                         -0.0f,
                         -0x1p-27f,
                         -0x1p-25f,
                         -0x1.fffffep-27f,
                         -1e-30f,
                         -1e-40f,
                         1e-40f,
                         0x1p-30f,
                         1.0f,
                         88.0f,
                         89.0f,
                         -87.0f,
                         -87.00001f,
                         -87.5f,
                         -0x1.9fe368p6f,
                         -103.98f,
                         -104.0f,
                         -200.0f,
                         -inf,
                         inf,
                         nan,
                         -nan,
                         -1.0f};
    for (const f32 edge : edges)
        for (u32 lane = 0; lane < 4; ++lane) {
            DepthLanes x = {-0.25f, -3.5f, -40.0f, -0.001f};
            x[lane] = edge;
            if (!expectLanes(x))
                return;
        }
    // Every float a sparse step apart, of both signs.
    for (u64 b = 0; b <= 0xFFFFFFFFu; b += 4 * 65521)
        if (!expectLanes(DepthLanes{std::bit_cast<f32>(static_cast<u32>(b)),
                                    std::bit_cast<f32>(static_cast<u32>(b + 65521)),
                                    std::bit_cast<f32>(static_cast<u32>(b + 2 * 65521)),
                                    std::bit_cast<f32>(static_cast<u32>(b + 3 * 65521))}))
            return;
}

// The fog screen's scattering steps drawn one after another into one target, as a frame draws
// them: each with its own constants, depth map (by seed) and quad.
struct ScatterStep {
    u32 step; // 3 the first of two, 4 the second
    Rows scatter;
    u32 depthSeed;
    std::array<f32, 4> quad = {-1.0f, 1.0f, 1.0f, -1.0f};
};

// The target's bytes after `steps` on a device with the plain rasteriser or the fast one with
// `threads` raster threads; the second of two steps is the picture's last word (no blending).
std::vector<u8> drawScatterSteps(bool plain, s32 threads, const std::vector<ScatterStep>& steps) {
    constexpr u32 kWidth = 37, kHeight = 11; // rows that end inside a group of eight
    std::vector<u8> picture;
    AdapterConfig config;
    config.plainRasteriser = plain;
    config.rasterThreads = threads;
    testing::Held<Adapter> adapter;
    *adapter.out() = createAdapter(config);
    testing::Held<Device> device;
    PresentParameters p = testing::windowedParameters(kWidth, kHeight);
    EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    if (device.get() == nullptr)
        return picture;
    Device& d = *device.get();
    const PlainFastMap depthMap{Format::R32F, 16, 16, 1, "s__FilterDepthTexture"};
    std::vector<testing::Held<Texture>> depths(steps.size());
    testing::Held<VolumeTexture> volume;
    testing::Held<CubeTexture> cube;
    std::vector<BaseTexture*> textures;
    for (size_t i = 0; i < steps.size(); ++i)
        textures.push_back(
            testing::makePlainFastMap(d, depthMap, steps[i].depthSeed, depths[i], volume, cube));
    testing::Held<Surface> target;
    EXPECT_EQ(d.createRenderTarget(kWidth, kHeight, Format::A16B16G16R16F, 0, 0, true, target.out()), kOk);
    ShaderBlobDesc vertexDesc;
    vertexDesc.stage = kVertexStage;
    vertexDesc.routineId = utilityRoutineId("screenquad");
    vertexDesc.constants = {testing::plainFastFloats("gTargetSize", 0)};
    vertexDesc.outputs = {{0, 0}, {5, 0}, {5, 1}};
    const std::vector<u32> vertexCode = writeShaderBlob(vertexDesc);
    testing::Held<VertexShader> vertex;
    EXPECT_EQ(d.createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()), vertex.out()),
              kOk);
    const VertexElement layout[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    testing::Held<VertexDeclaration> declaration;
    EXPECT_EQ(d.createVertexDeclaration(layout, declaration.out()), kOk);
    std::vector<testing::Held<PixelShader>> pixels(steps.size());
    std::vector<testing::Held<VertexBuffer>> buffers(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        ShaderBlobDesc pixelDesc;
        pixelDesc.stage = kPixelStage;
        pixelDesc.routineId = utilityRoutineId("fogscreen");
        pixelDesc.constants = {
            testing::plainFastFloats("gInverseViewProjection", 0, 4),
            testing::plainFastFloats("gScatterExtinction", 4, 5),
            testing::plainFastFloats("gEyePosition", 9),
            {"s__FilterDepthTexture", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        pixelDesc.outputs = {{kUsageColor, 0}};
        pixelDesc.variantWords = {0, 0, 0x5CF60000u | steps[i].step};
        const std::vector<u32> pixelCode = writeShaderBlob(pixelDesc);
        EXPECT_EQ(d.createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), pixels[i].out()),
                  kOk);
        EXPECT_EQ(d.createVertexBuffer(64, 0, 0, Pool::Managed, buffers[i].out()), kOk);
        const f32* q = steps[i].quad.data();
        const f32 u0 = (q[0] + 1.0f) / 2.0f, u1 = (q[2] + 1.0f) / 2.0f;
        const f32 v0 = (1.0f - q[1]) / 2.0f, v1 = (1.0f - q[3]) / 2.0f;
        // v changes along a row.
        const f32 corners[16] = {q[0], q[1], u0, v0,        q[0], q[3], u0, v1,
                                 q[2], q[1], u1, v0 + 0.3f, q[2], q[3], u1, v1 + 0.3f};
        void* at = nullptr;
        if (buffers[i].get() == nullptr || buffers[i]->lock(0, 0, &at, 0) != kOk)
            return picture;
        std::memcpy(at, corners, sizeof corners);
        EXPECT_EQ(buffers[i]->unlock(), kOk);
        if (pixels[i].get() == nullptr || textures[i] == nullptr)
            return picture;
    }
    if (vertex.get() == nullptr || declaration.get() == nullptr || target.get() == nullptr)
        return picture;
    // A perspective view-projection's inverse and the eye behind the points.
    const f32 inverse[16] = {0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f,  -0.1f, 0.0f,
                             0.0f, 0.0f, 0.9f, 1.0f, 0.3f, -0.2f, -0.5f, 0.4f};
    const f32 eye[4] = {0.0f, 1.0f, -3.0f, 1.0f};
    const f32 size[4] = {kWidth, kHeight, 1.0f / kWidth, 1.0f / kHeight};
    EXPECT_EQ(d.beginScene(), kOk);
    EXPECT_EQ(d.setRenderTarget(0, target.get()), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0);
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    d.setVertexShaderConstantF(0, size, 1);
    d.setVertexShader(vertex.get());
    d.setVertexDeclaration(declaration.get());
    for (size_t i = 0; i < steps.size(); ++i) {
        d.setPixelShader(pixels[i].get());
        d.setPixelShaderConstantF(0, inverse, 4);
        for (u32 r = 0; r < 5; ++r)
            d.setPixelShaderConstantF(4 + r, steps[i].scatter[r].data(), 1);
        d.setPixelShaderConstantF(9, eye, 1);
        d.setTexture(0, textures[i]);
        d.setSamplerState(0, SamplerState::MagFilter, 1);
        d.setSamplerState(0, SamplerState::MinFilter, 1);
        d.setStreamSource(0, buffers[i].get(), 0, 16);
        EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    EXPECT_EQ(d.endScene(), kOk);
    void* bits = nullptr;
    u32 pitch = 0;
    EXPECT_EQ(target->lockRect(&bits, &pitch, 0), kOk);
    if (bits == nullptr)
        return picture;
    for (u32 y = 0; y < kHeight; ++y)
        picture.insert(picture.end(), static_cast<const u8*>(bits) + y * pitch,
                       static_cast<const u8*>(bits) + y * pitch + kWidth * 8);
    target->unlockRect();
    return picture;
}

// Each step works out its extinctions again where it does not take them from a step before: each
// sequence's last picture through the fast device, on one thread and on four, is the plain path's.
TEST(FogScreenSteps, EachStepDrawsAsThePlainPathAfterAnyBefore) {
    const Rows a = {{-0.02f, -0.03f, -0.05f, 0.4f},
                    {0.3f, 0.2f, 0.1f, 1.2f},
                    {0.05f, 0.04f, 0.03f, 0.0f},
                    {0.0f, 0.0f, 0.0f, 0.0f},
                    {0.6f, 0.0f, 0.8f, 0.0f}};
    Rows b = a; // another red extinction
    b[0][0] = -0.07f;
    Rows green = a; // the same bits but one channel's
    green[0][1] = std::nextafter(a[0][1], 0.0f);
    const std::array<f32, 4> left = {-1.0f, 1.0f, -0.1f, -1.0f}, middle = {-0.4f, 1.0f, 0.5f, -1.0f};
    const std::array<f32, 4> leftEdge = {-1.0f, 1.0f, -0.6f, -1.0f}, rightEdge = {0.6f, 1.0f, 1.0f, -1.0f};
    const struct {
        const char* what;
        std::vector<ScatterStep> steps;
    } cases[] = {
        {"the first's constants and depths", {{3, a, 1}, {4, a, 1}}},
        {"the first twice", {{3, a, 1}, {3, a, 1}}},
        {"the first again over other depths", {{3, a, 1}, {3, a, 2}}},
        {"the first again under another extinction", {{3, a, 1}, {3, b, 1}}},
        {"the first after a second", {{4, a, 1}, {3, a, 1}}},
        {"a second without a first", {{4, a, 1}}},
        {"another extinction in the second", {{3, a, 1}, {4, b, 1}}},
        {"one channel's extinction a float apart", {{3, a, 1}, {4, green, 1}}},
        {"other depths under the second", {{3, a, 1}, {4, a, 2}}},
        {"the first over the left of the target", {{3, a, 1, left}, {4, a, 1}}},
        {"the first of one frame, a part of another's over other extinctions",
         {{3, a, 1}, {3, b, 1, middle}, {4, a, 1}}},
        {"the first twice, the second part over others, the second again",
         {{3, a, 1}, {3, a, 2, left}, {4, a, 2}, {4, a, 1}}},
        {"other extinctions over the middle, then the first's over the left",
         {{3, a, 1}, {3, b, 1, middle}, {3, a, 2, left}, {4, a, 1}}},
        {"the first over two parts apart after other extinctions",
         {{3, b, 1}, {3, a, 1, leftEdge}, {3, a, 1, rightEdge}, {4, a, 1}}},
        {"the first over part, then over the rest",
         {{3, a, 1, left}, {3, a, 1, {-0.1f, 1.0f, 1.0f, -1.0f}}, {4, a, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> plain = drawScatterSteps(true, 0, c.steps);
        ASSERT_FALSE(plain.empty());
        for (const s32 threads : {0, 3}) {
            const std::vector<u8> fast = drawScatterSteps(false, threads, c.steps);
            EXPECT_TRUE(fast == plain) << threads << " raster threads";
        }
    }
}

// The first step's channels over their largest: whichever channel is largest, ties among them, and
// extinctions that are no number or past every float, through the fast device as the plain path.
TEST(FogScreenSteps, TheFirstStepsSharesOfTheLargestChannelAsThePlainPath) {
    const Rows base = {{-0.02f, -0.03f, -0.05f, 0.4f},
                       {0.3f, 0.2f, 0.1f, 1.2f},
                       {0.05f, 0.04f, 0.03f, 0.0f},
                       {0.0f, 0.0f, 0.0f, 0.0f},
                       {0.6f, 0.0f, 0.8f, 0.0f}};
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        const char* what;
        std::array<f32, 3> extinction;
    } cases[] = {
        {"red largest", {-0.02f, -0.03f, -0.05f}},
        {"blue largest", {-0.05f, -0.03f, -0.02f}},
        {"green largest", {-0.05f, -0.01f, -0.02f}},
        {"red and green tied", {-0.02f, -0.02f, -0.05f}},
        {"all three tied", {-0.03f, -0.03f, -0.03f}},
        {"none fading", {0.0f, -0.03f, -0.05f}},
        {"red past every float", {100.0f, -0.03f, -0.05f}},
        {"every channel past every float", {100.0f, 100.0f, 100.0f}},
        {"red no number", {nan, -0.03f, -0.05f}},
        {"red all but gone", {-60.0f, -70.0f, -80.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows = base;
        for (u32 k = 0; k < 3; ++k)
            rows[0][k] = c.extinction[k];
        const std::vector<ScatterStep> steps = {{3, rows, 1}};
        const std::vector<u8> plain = drawScatterSteps(true, 0, steps);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(drawScatterSteps(false, 0, steps) == plain);
    }
}

} // namespace
} // namespace port::gpu::fog_run_test
