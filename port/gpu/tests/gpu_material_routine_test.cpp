// The materials' routines drawing a lit floor through the device, each chosen pixel compared with
// the light computed here in double precision from the light's own parameters: colour x
// attenuation x max(0, N . L) x albedo + ambient.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_light_blocks.h"
#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace port::gpu::material_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::windowedParameters;
using namespace testing::light_blocks;

// The pixel table's registers; the second light sits in slot 7, the last, whose first register is packed
// apart from slot 0's.
constexpr u32 kBase = 0, kTransform = 2, kSpecular = 4, kEye = 5, kHarmonics = 6, kLight0 = 13, kLight1 = 25,
              kRegisters = 37;

// The nine real harmonics of a channel, in the scene's order (1, -y, z, -x, xy, -yz, 3z^2 - 1,
// -xz, x^2 - y^2, each with its normalisation).
std::array<f64, 9> basis(const D3& n) {
    const f64 x = n[0], y = n[1], z = n[2];
    return {0.282095,
            -0.488603 * y,
            0.488603 * z,
            -0.488603 * x,
            1.092548 * x * y,
            -1.092548 * y * z,
            0.315392 * (3 * z * z - 1),
            -1.092548 * x * z,
            0.546274 * (x * x - y * y)};
}

// Harmonics as the scene packs them for a shader, and the ambient they give at n: the irradiance
// over pi, each band weighted by its cosine-lobe factor (1, 2/3, 1/4).
struct Harmonics {
    std::array<std::array<f64, 9>, 3> k{};
    std::array<f32, 28> packed() const {
        constexpr f64 C0 = 0.28209478, C1 = 0.32573497, C2 = 0.2731371, C3 = 0.07884789, C4 = 0.13656855;
        std::array<f32, 28> out{};
        for (u32 c = 0; c < 3; ++c) {
            const auto& s = k[c];
            const f64 a[4] = {-C1 * s[3], -C1 * s[1], C1 * s[2], C0 * s[0] - C3 * s[6]};
            const f64 b[4] = {C2 * s[4], -C2 * s[5], 3 * C3 * s[6], -C2 * s[7]};
            for (u32 i = 0; i < 4; ++i) {
                out[4 * c + i] = static_cast<f32>(a[i]);
                out[12 + 4 * c + i] = static_cast<f32>(b[i]);
            }
            out[24 + c] = static_cast<f32>(C4 * s[8]);
        }
        out[27] = 1.0f;
        return out;
    }
    D3 at(const D3& n) const {
        const auto y = basis(n);
        constexpr f64 band[9] = {1, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
        D3 e{};
        for (u32 c = 0; c < 3; ++c) {
            for (u32 i = 0; i < 9; ++i)
                e[c] += band[i] * k[c][i] * y[i];
            e[c] = std::max(0.0, e[c]);
        }
        return e;
    }
};

// A sky-blue light from a direction, as the harmonics of the light's lobe.
Harmonics skyHarmonics() {
    Harmonics h;
    const D3 from = unit({0.2, -0.3, 0.9});
    const auto y = basis(from);
    const D3 colour = {0.5, 0.7, 1.0};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 9; ++i)
            h.k[c][i] = colour[c] * y[i] * 2.956793;
    return h;
}

// The lit floor with the material routines' constants and maps.
class MaterialDraw : public testing::LitFloorDraw {
protected:
    void SetUp() override {
        // Every point at depth 0.5.
        openFloor({floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)}, 0.5f);
    }
    // `encode` the output's encode mode.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 encode = 0) {
        usePixelWords(routine, constants, {encode});
    }
    // Every constant the material routines read, at the registers above.
    static std::vector<ShaderConstant> allConstants() {
        return {floats("gBaseColor", kBase, 2),      floats("gTexCoordScaleOffset", kTransform, 2),
                floats("gSpecular", kSpecular, 1),   floats("gEyePosition", kEye, 1),
                floats("gHarmonics", kHarmonics, 7), floats("gLight0", kLight0, 12),
                floats("gLight7", kLight1, 12)};
    }
    // A 1 x 1 A8R8G8B8 texture of `texel` at `sampler`.
    void useTexel(u32 sampler, u32 texel) {
        Held<Texture>& held = mTextures[sampler];
        ASSERT_EQ(mDevice->createTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, &texel, 4);
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
    }
    void setRegisters(const f32 (*registers)[4]) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kRegisters), kOk);
    }
    Held<Texture> mTextures[2];
};

// The pixels every light case is checked at. A pixel's centre is at its whole coordinates, as the
// device's targets have it: pixel (x, y) shows the floor at world (x, y).
constexpr u32 kSamples[][2] = {{1, 1}, {4, 9}, {8, 8}, {10, 10}, {11, 3}, {14, 14}, {6, 13}, {12, 7}};

TEST_F(MaterialDraw, EachLightKindLightsTheFloorAsItsFormulaSays) {
    const D3 white = {1.0, 0.9, 0.8};
    const struct {
        const char* name;
        const char* routine;
        std::vector<Light> lights;
        bool ambient;
        D3 normal;
        f64 wrap; // the subsurface material's
    } cases[] = {
        {"infinite", "materialstd", {infinite({0.3, -0.4, 0.8}, white)}, false, {0, 0, 1}, 0},
        {"infinite on a tilted face",
         "materialstd",
         {infinite({0.3, -0.4, 0.8}, white)},
         false,
         {0.6, 0, 0.8},
         0},
        {"point, its pool", "materialstd", {point({5, 6, 3}, white, 2, 12)}, false, {0, 0, 1}, 0},
        {"spot, cone and soft edge",
         "materialstd",
         {spot({8, 8, 6}, {0, 0, -1}, white, 1, 30, 60, 20, 1)},
         false,
         {0, 0, 1},
         0},
        {"spot, fall-off squared",
         "materialstd",
         {spot({8, 8, 6}, {0.2, 0, -1}, white, 1, 30, 70, 30, 2)},
         false,
         {0, 0, 1},
         0},
        {"capsule", "materialstd", {capsule({2, 8, 4}, {14, 8, 4}, white, 1, 10)}, false, {0, 0, 1}, 0},
        {"capsule, slanted",
         "materialstd",
         {capsule({2, 2, 3}, {14, 12, 6}, white, 1, 10)},
         false,
         {0, 0, 1},
         0},
        {"cuboid, rising and soft at its border",
         "materialstd",
         {cuboid({8, 8, 3}, white, 10, 2, 4, 12, 20, 0.4)},
         false,
         {0, 0, 1},
         0},
        {"ambient harmonics alone", "materialstd", {}, true, {0, 0, 1}, 0},
        {"ambient harmonics on a tilted face", "materialstd", {}, true, {0.48, -0.36, 0.8}, 0},
        {"ambient and two lights add",
         "materialstd",
         {infinite({-0.5, 0.2, 0.7}, {0.2, 0.3, 0.1}), point({5, 6, 3}, white, 2, 12)},
         true,
         {0, 0, 1},
         0},
        {"subsurface wraps the diffuse term",
         "materialsss",
         {infinite({1, 0, 0.2}, white)},
         false,
         {0, 0, 1},
         0.5},
        {"the normal-map material without a map",
         "materialnormal",
         {point({5, 6, 3}, white, 2, 12)},
         true,
         {0, 0, 1},
         0},
        {"detail-map material without a map",
         "materialdetail",
         {spot({8, 8, 6}, {0, 0, -1}, white, 1, 30, 60, 20, 1)},
         false,
         {0, 0, 1},
         0},
    };
    const D3 base = {0.9, 0.7, 0.5};
    // The base map's texel (204, 153, 102) of 255.
    const D3 texel = {0.8, 0.6, 0.4};
    const Harmonics sky = skyHarmonics();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(c.routine, allConstants());
        useTexel(0, 0xFFCC9966u);
        f32 registers[kRegisters][4] = {};
        for (u32 k = 0; k < 3; ++k)
            registers[kBase][k] = static_cast<f32>(base[k]);
        registers[kBase][3] = 1.0f;
        if (c.ambient) {
            const auto packed = sky.packed();
            std::memcpy(registers[kHarmonics], packed.data(), sizeof(f32) * 28);
        }
        for (size_t i = 0; i < c.lights.size(); ++i)
            std::memcpy(registers[i == 0 ? kLight0 : kLight1], c.lights[i].block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        drawFloor(c.normal);
        const D3 n = unit(c.normal);
        for (const auto& s : kSamples) {
            const D3 p = {f64(s[0]), f64(s[1]), 0.0};
            D3 light = c.ambient ? sky.at(n) : D3{0, 0, 0};
            for (const Light& l : c.lights) {
                D3 toLight;
                const f64 share = l.share(p, toLight);
                const f64 diffuse = std::max(0.0, (dot(n, toLight) + c.wrap) / (1 + c.wrap));
                for (u32 k = 0; k < 3; ++k)
                    light[k] += l.colour[k] * share * diffuse;
            }
            D3 expected;
            for (u32 k = 0; k < 3; ++k)
                expected[k] = base[k] * texel[k] * light[k];
            expectPixel(s[0], s[1], expected);
        }
    }
}

// The point light's pool: brightest under the light, none past its range.
TEST_F(MaterialDraw, APointLightsPoolFadesToNothingAtItsRange) {
    usePixel("materialstd", allConstants());
    f32 registers[kRegisters][4] = {};
    std::fill(registers[kBase], registers[kBase] + 4, 1.0f);
    const Light l = point({3, 3, 1}, {1, 1, 1}, 0.5, 8);
    std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
    setRegisters(registers);
    drawFloor();
    EXPECT_GT(channel(mBack->pixel(3, 3), 16), 200u) << "under the light";
    EXPECT_EQ(mBack->pixel(14, 14) & 0xFFFFFFu, 0u) << "beyond its range";
}

// In a scene lit deferred the light accumulation (the sampler after the family's maps) holds every
// light's diffuse sum at the pixel's own window texel: the colour is albedo x (harmonics +
// accumulation), and the light slots, which hold the same lights, add only their highlights. A sum
// above 1 stays as summed: the accumulation is a float target.
TEST_F(MaterialDraw, TheLightAccumulationTakesThePlaceOfTheLightSlots) {
    constexpr u32 kInverseSize = kRegisters; // "__LightAccumTarget0__invsize"
    const Harmonics sky = skyHarmonics();
    const auto accumulated = [](u32 x, u32 y) { return D3{x / 16.0, y / 16.0, 1.25 - x / 32.0}; };
    Held<Texture> accumulation;
    ASSERT_EQ(
        mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::Managed, accumulation.out()),
        kOk);
    testing::fillTexels(*accumulation.get(), kSize, kSize, [&](u32 x, u32 y) {
        const D3 a = accumulated(x, y);
        return std::array<f32, 4>{static_cast<f32>(a[0]), static_cast<f32>(a[1]), static_cast<f32>(a[2]), 0};
    });

    const D3 albedo = {0.8, 0.6, 0.4};
    const D3 eye = {9, 5, 12}, spec = {0.3, 0.2, 0.1};
    constexpr f64 kPower = 10;
    // The accumulation is the sampler its table names, wherever it sits; a texture at another
    // sampler (a fog's table, say) is not taken for it.
    const struct {
        const char* routine;
        u32 sampler;
        bool shiny;
        bool named;
    } cases[] = {{"materialstd", 1, false, true},    {"materialsss", 1, false, true},
                 {"materialnormal", 2, false, true}, {"materialdetail", 2, false, true},
                 {"materialstd", 1, true, true},     {"materialnormal", 2, true, true},
                 {"materialstd", 3, false, true},    {"materialstd", 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.routine << " at " << c.sampler << (c.shiny ? ", shiny" : "")
                                          << (c.named ? "" : ", not named"));
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        std::vector<ShaderConstant> constants = allConstants();
        constants.push_back(floats("__LightAccumTarget0_x1__invsize", kInverseSize, 1));
        // The package's names carry a suffix; a name without one is found as well.
        if (c.named)
            constants.push_back(testing::sampler(c.sampler == 3 ? "FilterPointSampler__LightAccumTarget0"
                                                                : "FilterPointSampler__LightAccumTarget0_x1",
                                                 c.sampler));
        usePixel(c.routine, constants);
        for (u32 sampler = 0; sampler < 4; ++sampler)
            ASSERT_EQ(mDevice->setTexture(sampler, sampler == c.sampler ? accumulation.get() : nullptr), kOk);
        f32 registers[kRegisters + 1][4] = {};
        for (u32 k = 0; k < 3; ++k)
            registers[kBase][k] = static_cast<f32>(albedo[k]);
        registers[kBase][3] = 1.0f;
        const auto packed = sky.packed();
        std::memcpy(registers[kHarmonics], packed.data(), sizeof(f32) * packed.size());
        // A bright light in slot 0, whose diffuse light the accumulation already holds.
        const Light l = infinite({0.3, 0.2, 1}, {1, 1, 1});
        std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        for (u32 k = 0; k < 3 && c.shiny; ++k) {
            registers[kEye][k] = static_cast<f32>(eye[k]);
            registers[kSpecular][k] = static_cast<f32>(spec[k]);
        }
        registers[kSpecular][3] = c.shiny ? static_cast<f32>(kPower) : 0.0f;
        registers[kInverseSize][0] = registers[kInverseSize][1] = 1.0f / kSize;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kRegisters + 1), kOk);
        drawFloor();
        const D3 ambient = sky.at({0, 0, 1});
        for (const auto& [x, y] : kSamples) {
            D3 toLight;
            const f64 share = l.share({f64(x), f64(y), 0}, toLight);
            // Without the accumulation the slot's light is lit forward.
            const f64 forward = share * std::max(0.0, toLight[2]);
            const D3 a = c.named ? accumulated(x, y) : D3{forward, forward, forward};
            f64 highlight = 0;
            if (c.shiny) {
                const D3 toEye = unit(sub(eye, {f64(x), f64(y), 0}));
                const D3 h = unit({toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]});
                highlight = share * std::pow(std::max(0.0, h[2]), kPower);
            }
            D3 expected;
            for (u32 k = 0; k < 3; ++k)
                expected[k] = albedo[k] * (ambient[k] + a[k]) + highlight * spec[k];
            expectPixel(x, y, expected);
        }
    }
    for (u32 sampler = 0; sampler < 4; ++sampler)
        ASSERT_EQ(mDevice->setTexture(sampler, nullptr), kOk);
}

// Lights and harmonics left out of the table, or unset, leave the albedo unlit; the constant
// material is unlit whatever is bound; an unset base colour is white.
TEST_F(MaterialDraw, APartialSetUpStillDraws) {
    const Light l = point({5, 6, 3}, {1, 1, 1}, 2, 12);
    const struct {
        const char* name;
        const char* routine;
        bool tableHasLights, lightSet, baseSet;
        D3 expected; // at pixel (5, 6), of a base map (0.8, 0.6, 0.4)
    } cases[] = {
        {"no light constants in the table", "materialstd", false, false, true, {0.72, 0.42, 0.2}},
        {"light constants listed but unset", "materialstd", true, false, true, {0.72, 0.42, 0.2}},
        {"no base colour", "materialstd", true, false, false, {0.8, 0.6, 0.4}},
        {"the constant material with a light", "materialconstant", true, true, true, {0.72, 0.42, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        std::vector<ShaderConstant> constants =
            c.tableHasLights ? allConstants() : std::vector<ShaderConstant>{floats("gBaseColor", kBase, 2)};
        if (!c.baseSet)
            constants.erase(constants.begin());
        usePixel(c.routine, constants);
        useTexel(0, 0xFFCC9966u);
        f32 registers[kRegisters][4] = {{0.9f, 0.7f, 0.5f, 1.0f}};
        if (c.lightSet)
            std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        drawFloor();
        expectPixel(5, 6, c.expected);
    }
}

// The specular highlight: Blinn-Phong by the material's colour and power, towards the eye.
TEST_F(MaterialDraw, TheSpecularHighlightFollowsTheHalfwayVector) {
    usePixel("materialstd", allConstants());
    ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
    const D3 eye = {10, 4, 8}, colour = {0.5, 0.5, 0.5};
    const Light l = point({4, 9, 5}, colour, 1, 40);
    // A specular of no power gives no highlight, as one of no colour does.
    const struct {
        const char* name;
        D3 spec;
        f64 power;
        bool shiny;
    } cases[] = {{"coloured", {0.8, 0.6, 0.4}, 12, true},
                 {"red only", {0.9, 0, 0}, 6, true},
                 {"no power", {0.8, 0.6, 0.4}, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f32 registers[kRegisters][4] = {{0.2f, 0.2f, 0.2f, 1.0f}};
        std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        for (u32 k = 0; k < 3; ++k) {
            registers[kEye][k] = static_cast<f32>(eye[k]);
            registers[kSpecular][k] = static_cast<f32>(c.spec[k]);
        }
        registers[kSpecular][3] = static_cast<f32>(c.power);
        setRegisters(registers);
        drawFloor();
        for (const auto& s : kSamples) {
            const D3 p = {f64(s[0]), f64(s[1]), 0.0}, n = {0, 0, 1};
            D3 toLight;
            const f64 share = l.share(p, toLight);
            const D3 toEye = unit(sub(eye, p));
            const D3 h = unit({toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]});
            const f64 highlight = c.shiny ? std::pow(std::max(0.0, dot(n, h)), c.power) : 0.0;
            D3 expected;
            for (u32 k = 0; k < 3; ++k)
                expected[k] =
                    colour[k] * share * (0.2 * std::max(0.0, dot(n, toLight)) + highlight * c.spec[k]);
            expectPixel(s[0], s[1], expected);
        }
    }
}

// A normal map's texel turns the normal in tangent space (x along the tangent, y along n x t, z
// along the normal), so the mapped floor is lit as a face of that normal.
TEST_F(MaterialDraw, ANormalMappedFloorIsLitAsItsMapSays) {
    const Light l = infinite({0.7, 0.1, 0.7}, {1, 1, 1});
    const u32 codes[3] = {230, 110, 200}; // the map's texel, r g b
    D3 mapped = {2.0 * codes[0] / 255 - 1, 2.0 * codes[1] / 255 - 1, 2.0 * codes[2] / 255 - 1};
    mapped = unit(mapped);
    for (const bool withMap : {false, true}) {
        SCOPED_TRACE(withMap ? "mapped" : "flat");
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel("materialnormal", allConstants());
        ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
        if (withMap)
            useTexel(1, 0xFF000000u | codes[0] << 16 | codes[1] << 8 | codes[2]);
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        f32 registers[kRegisters][4] = {{1, 1, 1, 1}};
        std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        drawFloor();
        const D3 n = withMap ? mapped : D3{0, 0, 1};
        const f64 k = std::max(0.0, dot(n, unit({0.7, 0.1, 0.7})));
        expectPixel(7, 7, {k, k, k});
    }
    EXPECT_GT(channel(mBack->pixel(7, 7), 16), static_cast<u32>(255 * std::sqrt(0.5)) + 10)
        << "the mapped normal leans towards the light";
}

// The detail map multiplies the albedo at its own texture coordinate transform.
TEST_F(MaterialDraw, TheDetailMapMultipliesTheAlbedo) {
    usePixel("materialdetail", allConstants());
    useTexel(0, 0xFFCC9966u);
    useTexel(1, 0xFF808040u);
    f32 registers[kRegisters][4] = {{1, 1, 1, 1}};
    setRegisters(registers);
    drawFloor();
    expectPixel(3, 3, {0.8 * 128 / 255, 0.6 * 128 / 255, 0.4 * 64 / 255});
}

// Alpha is the albedo's: the device's alpha test keeps or drops the pixel and its blend mixes it
// with the target by the material's states.
TEST_F(MaterialDraw, AlphaTestAndBlendFollowTheStates) {
    const struct {
        const char* name;
        f32 alpha;
        bool test, blend;
        u32 expectedRed; // over a target cleared to red 200
    } cases[] = {
        {"tested out", 0.25f, true, false, 200},
        {"tested in", 0.75f, true, false, 255},
        {"blended over", 0.25f, false, true, static_cast<u32>(std::lround(255 * 0.25 + 200 * 0.75))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFFC80000u, 1.0f, 0), kOk);
        usePixel("materialconstant", allConstants());
        ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaTestEnable, c.test ? 1 : 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaFunc, 5), kOk); // greater
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaRef, 128), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, c.blend ? 1 : 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);  // source alpha
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk); // its inverse
        f32 registers[kRegisters][4] = {{1, 0, 0, c.alpha}};
        setRegisters(registers);
        drawFloor();
        EXPECT_NEAR(static_cast<f64>(channel(mBack->pixel(5, 5), 16)), c.expectedRed, 2.0);
    }
}

// The models' colour routine over the lit vertex: its base colour lit by the same terms; with no
// light bound it stays the flat base colour.
TEST_F(MaterialDraw, TheModelsColourIsLitWhereItsVertexHandsOnANormal) {
    const D3 base = {0.9, 0.7, 0.5};
    const Light l = spot({8, 8, 6}, {0.2, 0, -1}, {1, 0.9, 0.8}, 1, 30, 70, 30, 2);
    for (const bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "no light");
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel("modelcolor", allConstants());
        f32 registers[kRegisters][4] = {{0.9f, 0.7f, 0.5f, 1.0f}};
        if (lit)
            std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        const D3 n = unit({0.48, -0.36, 0.8});
        drawFloor(n);
        for (const auto& s : kSamples) {
            const D3 p = {f64(s[0]), f64(s[1]), 0.0};
            D3 toLight;
            const f64 k = lit ? l.share(p, toLight) * std::max(0.0, dot(n, toLight)) : 1.0;
            const D3 colour = lit ? l.colour : D3{1, 1, 1};
            expectPixel(s[0], s[1],
                        {base[0] * colour[0] * k, base[1] * colour[1] * k, base[2] * colour[2] * k});
        }
    }
}

// The plain models' vertex over the lit layout (a caster's, or a draw that keeps it) places the
// floor by its position alone: the normal and texture coordinate are not joints and weights, even
// with a palette in the table.
TEST_F(MaterialDraw, ThePlainVertexOverTheLitLayoutIsNotSkinned) {
    ShaderBlobDesc vertex;
    vertex.stage = kVertexStage;
    vertex.routineId = utilityRoutineId("modelvertex");
    vertex.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3),
                        floats("gSkinPalette", 30, 12)};
    vertex.outputs.push_back({0, 0});
    for (u32 i = 1; i < kModelVertexOutputs; ++i)
        vertex.outputs.push_back({5, i - 1});
    const std::vector<u32> code = writeShaderBlob(vertex);
    Held<VertexShader> plain;
    ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), plain.out()), kOk);
    ASSERT_EQ(mDevice->setVertexShader(plain.get()), kOk);
    usePixel("modelcolor", allConstants());
    f32 registers[kRegisters][4] = {{0.5f, 0.25f, 1.0f, 1.0f}};
    setRegisters(registers);
    drawFloor();
    for (const auto& s : kSamples)
        EXPECT_EQ(mBack->pixel(s[0], s[1]), 0xFF8040FFu) << s[0] << "," << s[1];
}

// The mask technique's colour: the detector block's colour row on the channels its first row
// enables; without the block nothing is drawn.
TEST_F(MaterialDraw, TheMaskDrawsItsColourOnTheEnabledChannels) {
    for (const bool withBlock : {true, false}) {
        SCOPED_TRACE(withBlock ? "with the block" : "without it");
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF102030u, 1.0f, 0), kOk);
        usePixel("materialmask", withBlock ? std::vector<ShaderConstant>{floats("gOutlineDetectors", 0, 2)}
                                           : std::vector<ShaderConstant>{});
        f32 registers[kRegisters][4] = {{1, 0, 1, 1}, {0.5f, 0.75f, 0.25f, 1}};
        setRegisters(registers);
        drawFloor();
        EXPECT_EQ(mBack->pixel(6, 6), withBlock ? 0xFF800040u : 0xFF102030u);
    }
}

// The lit vertex takes the position, normal and tangent through the world rows, and the base map
// is read at the texture coordinate scaled and moved by the material's transform. The rows turn
// the floor a quarter about z and move it by 16 in x: model (x, y) lies at world (16 - y, x), so
// pixel (px, py) shows model (py, 16 - px) at texture coordinate (py / 16, 1 - px / 16).
TEST_F(MaterialDraw, TheVertexTurnsTheFloorByItsWorldRowsAndTheMapsFollowTheirTransform) {
    const f32 rows[12] = {0, -1, 0, 16, 1, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(27, rows, 3), kOk);
    const Light l = infinite({0, 0.6, 0.8}, {1, 1, 1});
    // A model normal (0.6, 0, 0.8) faces the light once turned; so does a flat normal whose map
    // leans it by (0.6, 0, 0.8) along the turned tangent (model +x, world +y).
    for (const char* routine : {"materialstd", "materialnormal"}) {
        SCOPED_TRACE(routine);
        const bool mapped = std::string(routine) == "materialnormal";
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(routine, allConstants());
        ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
        if (mapped)
            useTexel(1, 0xFFCC80E6u);
        f32 registers[kRegisters][4] = {{0.5f, 0.5f, 0.5f, 1}};
        std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        drawFloor(mapped ? D3{0, 0, 1} : D3{0.6, 0, 0.8});
        const f64 k =
            mapped ? std::max(0.0, dot(unit({0, 2.0 * 204 / 255 - 1, 2.0 * 230 / 255 - 1}), {0, 0.6, 0.8}))
                   : 1.0;
        expectPixel(9, 5, {0.5 * k, 0.5 * k, 0.5 * k});
    }
    // A 2 x 2 map, red green over blue white, point sampled and wrapped, at (2u + 0.1, 3v + 0.05).
    Held<Texture>& held = mTextures[0];
    ASSERT_EQ(mDevice->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, held.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
    const u32 texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    for (u32 y = 0; y < 2; ++y)
        std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, texels[y], 8);
    ASSERT_EQ(held->unlockRect(0), kOk);
    ASSERT_EQ(mDevice->setTexture(0, held.get()), kOk);
    // An all-zero transform leaves the coordinate as it is.
    const f32 transforms[2][4] = {{2, 3, 0.1f, 0.05f}, {0, 0, 0, 0}};
    for (const auto& t : transforms) {
        SCOPED_TRACE(::testing::Message() << "transform " << t[0] << " " << t[1]);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel("materialconstant", allConstants());
        f32 registers[kRegisters][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {t[0], t[1], t[2], t[3]}};
        setRegisters(registers);
        drawFloor();
        const bool identity = t[0] == 0.0f;
        for (const auto& s : kSamples) {
            const f64 u0 = s[1] / 16.0, v0 = 1.0 - s[0] / 16.0;
            const f64 u = identity ? u0 : u0 * t[0] + t[2], v = identity ? v0 : v0 * t[1] + t[3];
            const u32 column = static_cast<u32>((u - std::floor(u)) * 2);
            const u32 row = static_cast<u32>((v - std::floor(v)) * 2);
            EXPECT_EQ(mBack->pixel(s[0], s[1]), texels[row][column]) << s[0] << "," << s[1];
        }
    }
}

// The engine declares the lit layout's 12 floats as three float4 registers (position and normal x,
// normal y z and texture coordinate, tangent): the vertex reads the same normal, coordinate and
// tangent from them as from one element each, so a lit, mapped and normal-mapped floor draws alike.
TEST_F(MaterialDraw, TheLitLayoutAsThreeFloat4RegistersDrawsAsItsElementsDo) {
    const Light l = infinite({0.5, -0.3, 0.8}, {1, 1, 1});
    Held<Texture>& held = mTextures[0];
    ASSERT_EQ(mDevice->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, held.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
    const u32 texels[2][2] = {{0xFFFF4020u, 0xFF20FF40u}, {0xFF4020FFu, 0xFFFFFFFFu}};
    for (u32 y = 0; y < 2; ++y)
        std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, texels[y], 8);
    ASSERT_EQ(held->unlockRect(0), kOk);
    const auto picture = [&](bool packed) {
        std::vector<u32> pixels;
        if (packed) {
            const VertexElement elements[] = {{0, 0, 3, 0, 0, 0},
                                              {0, 16, 3, 0, 3, 0},
                                              {0, 32, 3, 0, 6, 0},
                                              {kVertexElementEndStream, 0, 17, 0, 0, 0}};
            EXPECT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
            EXPECT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        }
        EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel("materialnormal", allConstants());
        EXPECT_EQ(mDevice->setTexture(0, held.get()), kOk);
        useTexel(1, 0xFFCC80E6u);
        f32 registers[kRegisters][4] = {{1, 1, 1, 1}};
        std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
        setRegisters(registers);
        drawFloor({0.6, 0, 0.8});
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                pixels.push_back(mBack->pixel(x, y));
        return pixels;
    };
    const std::vector<u32> elements = picture(false);
    const std::vector<u32> packed = picture(true);
    ASSERT_EQ(packed.size(), elements.size());
    // The map shows: the floor is not one colour.
    EXPECT_NE(std::count(elements.begin(), elements.end(), elements[0]), static_cast<long>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        EXPECT_EQ(packed[i], elements[i]) << "pixel " << i % kSize << "," << i / kSize;
}

// The passes that feed the light volumes: a G-buffer pixel holds the unit normal as n x 0.5 + 0.5
// (the normal map's, turned by the tangent frame, for the normal-map family) and the albedo's
// alpha; a pixel of the depth copy (encode mode 10) holds the pixel's depth as 24 bits, which the
// volumes' decode gives back.
// The depth copy's 24-bit code is the scaled depth rounded half away from zero, as the library
// rounds it: at and around every tie the floats reach, at the ends, and out of range.
TEST(DepthCode, RoundsTheScaledDepthAsTheLibraryDoes) {
    const auto codeOf = [](f32 depth) {
        f32 out[4] = {};
        encodeDepth24(depth, out);
        const auto byte = [](f32 v) { return static_cast<u32>(std::lround(v * 255.0f)); };
        return byte(out[0]) << 16 | byte(out[1]) << 8 | byte(out[2]);
    };
    const auto expected = [](f32 depth) {
        const f32 d = depth < 1.0f ? (depth > 0.0f ? depth : 0.0f) : 1.0f;
        return static_cast<u32>(std::lround(static_cast<f64>(d) * 16777215.0));
    };
    std::vector<f32> depths = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, std::nanf(""), 1e-30f, 0.5f};
    for (u32 k = 0; k < 16777215; k += 4099) {
        // The float nearest the tie k + 1/2 and its neighbours either side.
        const f32 tie = static_cast<f32>((k + 0.5) / 16777215.0);
        depths.insert(depths.end(), {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f)});
    }
    u32 state = 12345;
    for (u32 i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        depths.push_back(static_cast<f32>(state >> 8) / 16777216.0f);
    }
    for (const f32 depth : depths)
        ASSERT_EQ(codeOf(depth), expected(depth)) << depth;
}

TEST_F(MaterialDraw, TheGBufferHoldsTheEncodedNormalAndTheDepthCopyTheDepth) {
    const auto expectEncoded = [&](u32 x, u32 y, const D3& n, u32 alpha) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const D3 u = unit(n);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])), std::round((u[c] * 0.5 + 0.5) * 255.0), 1.0)
                << "channel " << c;
        EXPECT_EQ(channel(p, 24), alpha);
    };
    f32 registers[kRegisters][4] = {};
    std::fill(registers[kBase], registers[kBase] + 4, 1.0f);
    registers[kBase][3] = 0.6f;
    // Lights bound: the G-buffer takes none of them.
    const Light l = point({5, 6, 3}, {1, 1, 1}, 2, 12);
    std::memcpy(registers[kLight0], l.block.data(), sizeof(f32) * 48);
    const struct {
        const char* name;
        const char* routine;
        D3 normal;
        u32 map; // the normal map's texel, 0 for none
        D3 expected;
    } cases[] = {
        {"flat", "materialgbuffer", {0, 0, 1}, 0, {0, 0, 1}},
        {"tilted, not unit", "materialgbuffer", {1.2, 0, 1.6}, 0, {0.6, 0, 0.8}},
        {"facing down", "materialgbuffer", {0, -0.6, -0.8}, 0, {0, -0.6, -0.8}},
        {"normal map without a map", "materialnormalgbuffer", {0, 0, 1}, 0, {0, 0, 1}},
        // (204, 128, 230): (0.6, 0.004, 0.804) in the tangent frame x, y, z.
        {"normal map",
         "materialnormalgbuffer",
         {0, 0, 1},
         0xFFCC80E6u,
         {204 / 127.5 - 1, 128 / 127.5 - 1, 230 / 127.5 - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(c.routine, allConstants());
        useTexel(0, 0xFFFFFFFFu);
        if (c.map != 0)
            useTexel(1, c.map);
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        setRegisters(registers);
        drawFloor(c.normal);
        for (const auto& at : kSamples)
            expectEncoded(at[0], at[1], c.expected, 153); // 0.6 of 255
    }

    // The depth copy: a floor whose depth runs with x, 0.25 + x / 32 at the pixel's centre.
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    const f32 toClip[16] = {2.0f / kSize, 0, 1.0f / 32, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 0, 0,
                            -1,           1, 0.25f,     1};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
    for (const char* routine :
         {"materialstd", "materialnormal", "materialdetail", "materialsss", "materialconstant"}) {
        SCOPED_TRACE(routine);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(routine, allConstants(), kEncodeDepth24);
        setRegisters(registers);
        drawFloor();
        for (const auto& at : kSamples) {
            const u32 p = mBack->pixel(at[0], at[1]);
            const f32 texel[4] = {channel(p, 16) / 255.0f, channel(p, 8) / 255.0f, channel(p, 0) / 255.0f, 0};
            EXPECT_NEAR(texelDepth(kEncodeDepth24, texel), 0.25 + at[0] / 32.0, 1e-6)
                << at[0] << "," << at[1];
            EXPECT_EQ(channel(p, 24), 153u);
        }
    }
}

} // namespace
} // namespace port::gpu::material_test
