// The fog term of the lit surfaces, drawn through the device on a floor whose pixels lie at known
// distances from the eye and known heights, each chosen pixel compared with the fog computed here
// in double precision from the fog block: the colour moved toward the fog colour by the distance
// share x density, then toward the height colour by the height share x its density. And the fog
// volumes' depth routine.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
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
        case 3:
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
        {"height of a volume form, as the linear", 0, 3, true},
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

TEST_F(FogDraw, TheVolumeDepthPassWritesTheDepth) {
    usePixel("fogvolumedepth", {}, {});
    drawFloor();
    for (const auto& s : kSamples)
        expectPixel(s[0], s[1], {0.25, 0.25, 0.25});
}

} // namespace
} // namespace port::gpu::fog_test
