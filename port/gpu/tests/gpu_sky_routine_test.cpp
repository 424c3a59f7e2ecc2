// The sky's routines against the atmosphere they stand for: the zenith's colour the scatter maps and
// the dome give for a sun at three elevations, checked against single scattering integrated here in
// double precision; a star's corners about the point its direction projects to, each as many
// pixels from it; the sun's corners about the point its centre projects to, the disc its texture
// leaves clear drawing nothing.

#include "port/gpu/gpu_exp_lanes.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

constexpr f64 kPi = std::numbers::pi;

// The default sky: coefficients per metre, lengths in metres, Mie eccentricity 0.4, scatter
// intensity 2.5, sun colour 14.
constexpr f64 kRayleigh[3] = {2.660187e-7, 4.498484e-7, 9.328054e-7};
constexpr f64 kMie = 1.3236485e-6;
constexpr f64 kG = 0.4, kIntensity = 2.5, kSunColour = 14.0;
constexpr f64 kGround = 6367000.0, kThickness = 100000.0, kRayleighHeight = 25000.0, kMieThickness = 10000.0,
              kMieHeight = 2500.0;

const UtilityRoutine& routineNamed(const char* name) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string_view(r.tableName) == name)
            return r;
    ADD_FAILURE() << "no routine " << name;
    return utilityRoutines().front();
}

// What a case puts above the eye: its height in world units (the eye's y and the sky's offset) and
// a cloud slab (per metre, between its base and top in metres; 0 for none).
struct Air {
    f64 eyeY = 0.0, offset = 0.0;
    f64 cloud = 0.0, base = 0.0, top = 0.0;
    f64 eyeHeight() const { return (eyeY + offset) * 0.01; }
};

// The sky block the sky unit fills for a sun along `sun` over `air`, on a grid of 3 x 3.
std::vector<f32> skyBlock(const f64 sun[3], const Air& air) {
    std::vector<f32> c(44, 0.0f);
    auto row = [&](u32 r, f64 x, f64 y, f64 z, f64 w) {
        c[r * 4 + 0] = static_cast<f32>(x);
        c[r * 4 + 1] = static_cast<f32>(y);
        c[r * 4 + 2] = static_cast<f32>(z);
        c[r * 4 + 3] = static_cast<f32>(w);
    };
    const f64 four = 4.0 * kPi;
    const f64* b = kRayleigh;
    row(0, b[0] * four, b[1] * four, b[2] * four, kThickness);
    row(1, b[0] * 0.75, b[1] * 0.75, b[2] * 0.75, kRayleighHeight);
    row(2, kMie * four, kMie * four, kMie * four, kMieThickness);
    row(3, kMie * (1 - kG * kG), kMie * (1 - kG * kG), kMie * (1 - kG * kG), kMieHeight);
    row(4, b[0] * four * kIntensity, b[1] * four * kIntensity, b[2] * four * kIntensity, kGround);
    row(5, kMie * four * kIntensity, kMie * four * kIntensity, kMie * four * kIntensity, 256);
    row(6, kSunColour, kSunColour, kSunColour, 0);
    row(7, sun[0], sun[1], sun[2], 0);
    row(8, 3, 3, 1 + kG * kG, -2 * kG);
    row(9, 1 + kG * kG, -2 * kG, air.top, air.base);
    row(10, air.cloud * four, (1 - kG * kG) * air.cloud, air.cloud * four * kIntensity, air.offset);
    return c;
}

// ---- the reference: single scattering straight up, in double precision.

// Densities at height h: Rayleigh, Mie (inside its layer), cloud (inside the slab).
void densities(const Air& air, f64 h, f64 out[3]) {
    out[0] = std::exp(-std::max(h, 0.0) / kRayleighHeight);
    out[1] = h <= kMieThickness ? std::exp(-std::max(h, 0.0) / kMieHeight) : 0.0;
    out[2] = air.cloud > 0.0 && h >= air.base && h <= air.top ? 1.0 : 0.0;
}
f64 transmittance(const Air& air, const f64 depth[3], u32 channel) {
    return std::exp(-4.0 * kPi * (kRayleigh[channel] * depth[0] + kMie * depth[1] + air.cloud * depth[2]));
}
// Optical lengths from height `h` toward the sun `s` (upward) to the top of the atmosphere: the air
// by fine midpoints, the cloud by the exact length of the ray between the slab's faces.
void sunDepth(const Air& air, f64 h, const f64 s[3], f64 out[3]) {
    constexpr u32 kSteps = 3000;
    const f64 r0 = kGround + h, b = r0 * s[1];
    // The distance along the ray to radius r (at or above r0).
    const auto reach = [&](f64 r) { return -b + std::sqrt(b * b - (r0 * r0 - r * r)); };
    const f64 step = reach(kGround + kThickness) / kSteps;
    out[0] = out[1] = out[2] = 0.0;
    for (u32 k = 0; k < kSteps; ++k) {
        const f64 t = step * (k + 0.5);
        const f64 x = s[0] * t, y = r0 + s[1] * t, z = s[2] * t;
        f64 rho[3];
        densities(air, std::sqrt(x * x + y * y + z * z) - kGround, rho);
        out[0] += rho[0] * step;
        out[1] += rho[1] * step;
    }
    if (air.cloud > 0.0 && h < air.top)
        out[2] = reach(kGround + air.top) - reach(kGround + std::max(h, air.base));
}
// The zenith's colour: sun colour x the scattering of each kind x its sum x its phase, the sums
// by fine midpoints from the eye to the top, in pieces between the heights where a density jumps.
void zenithColour(const f64 s[3], const Air& air, f64 out[3]) {
    constexpr u32 kSteps = 600;
    const f64 from = air.eyeHeight();
    std::vector<f64> faces = {from, kThickness, kMieThickness};
    if (air.cloud > 0.0)
        faces.insert(faces.end(), {air.base, air.top});
    std::sort(faces.begin(), faces.end());
    f64 sums[3][3] = {}, depth[3] = {};
    for (size_t piece = 0; piece + 1 < faces.size(); ++piece) {
        const f64 low = std::max(faces[piece], from), high = faces[piece + 1];
        if (!(high > low))
            continue;
        const f64 step = (high - low) / kSteps;
        for (u32 k = 0; k < kSteps; ++k) {
            const f64 h = low + step * (k + 0.5);
            f64 rho[3], toSun[3];
            densities(air, h, rho);
            sunDepth(air, h, s, toSun);
            for (u32 i = 0; i < 3; ++i) {
                const f64 half[3] = {depth[0] + rho[0] * step * 0.5 + toSun[0],
                                     depth[1] + rho[1] * step * 0.5 + toSun[1],
                                     depth[2] + rho[2] * step * 0.5 + toSun[2]};
                const f64 t = transmittance(air, half, i);
                for (u32 kind = 0; kind < 3; ++kind)
                    sums[kind][i] += rho[kind] * t * step;
            }
            for (u32 kind = 0; kind < 3; ++kind)
                depth[kind] += rho[kind] * step;
        }
    }
    const f64 mu = s[1];
    const f64 phaseR = 3.0 / (16.0 * kPi) * (1.0 + mu * mu);
    const f64 phaseG = (1.0 - kG * kG) / (4.0 * kPi * std::pow(1.0 + kG * kG - 2.0 * kG * mu, 1.5));
    for (u32 i = 0; i < 3; ++i)
        out[i] = kSunColour * (4.0 * kPi * kIntensity) *
                 (kRayleigh[i] * sums[0][i] * phaseR + kMie * sums[1][i] * phaseG +
                  air.cloud * sums[2][i] * phaseG);
}

// A pixel routine run on its own: the constants at registers from 0, output 0 plain.
struct RoutineRun {
    ShaderBlobDesc table;
    std::vector<f32> registers;
    ShaderRoutineContext context;
    f32 inputs[2][4] = {};
    f32 outputs[4][4] = {};
    const f32 (*texel)[4] = nullptr;   // what every sample of a sampler returns
    u32 bound = ~0u;                   // the samplers with a texture
    f32 sampledAt[2] = {-1.0f, -1.0f}; // where the last sample was taken

    void constant(const char* name, const std::vector<f32>& values) {
        const u32 at = static_cast<u32>(registers.size() / 4);
        table.constants.push_back({name, ShaderRegisterSet::Float4, at,
                                   static_cast<u32>(values.size() + 3) / 4, ShaderDataType::Float});
        registers.insert(registers.end(), values.begin(), values.end());
        registers.resize((registers.size() + 3) / 4 * 4, 0.0f);
    }
    bool run(const UtilityRoutine& routine, f32 u, f32 v) {
        table.stage = routine.stage;
        table.routineId = routine.id;
        if (table.outputs.empty())
            table.outputs = {{kUsageColor, 0}};
        context = {};
        context.table = &table;
        context.floatRegisters = reinterpret_cast<const f32(*)[4]>(registers.data());
        context.floatRegisterCount = static_cast<u32>(registers.size() / 4);
        inputs[0][0] = u;
        inputs[0][1] = v;
        context.inputs = inputs;
        context.inputCount = 2;
        context.outputs = outputs;
        context.outputCount = 1;
        context.boundSamplers = bound;
        context.sampleUser = this;
        context.sample = [](void* user, u32 sampler, const f32* at, f32 out[4]) {
            auto* self = static_cast<RoutineRun*>(user);
            std::copy(at, at + 2, self->sampledAt);
            std::copy(self->texel[sampler], self->texel[sampler] + 4, out);
        };
        context.sampleLevel = [](void* user, u32 sampler, const f32* at, f32, f32 out[4]) {
            auto* self = static_cast<RoutineRun*>(user);
            std::copy(at, at + 2, self->sampledAt);
            std::copy(self->texel[sampler], self->texel[sampler] + 4, out);
        };
        return routine.entry(context);
    }
};

// Clip (x, y, z) to world (x, z, y): the view looks up along clip z, so the grid's centre is the
// zenith.
const std::vector<f32> kLookUp = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

TEST(SkyRoutines, TheZenithsColourIsTheSunlightTheAirScattersDown) {
    const struct {
        f64 elevation;
        Air air;
    } cases[] = {
        {60.0, {}},
        {20.0, {}},
        {5.0, {}},
        // An eye a kilometre up: 600 m of its y and 400 m of the sky's offset.
        {30.0, {60000.0, 40000.0}},
        // A thin cloud slab from 1000 m to 1500 m.
        {45.0, {0.0, 0.0, 1e-4, 1000.0, 1500.0}},
    };
    f64 previousRatio = 1e9;
    for (u32 n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(n);
        const f64 e = c.elevation * kPi / 180.0;
        const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
        const std::vector<f32> sky = skyBlock(sun, c.air);
        const std::vector<f32> eye = {0, static_cast<f32>(c.air.eyeY), 0, 1};

        // The scatter maps' texel at the grid's centre (texel 1 of 3): the zenith's sums.
        f32 maps[4][4] = {};
        for (u32 kind = 0; kind < 3; ++kind) {
            RoutineRun scatter;
            scatter.constant("gSky", sky);
            scatter.constant("gInverseViewProjection", kLookUp);
            scatter.constant("gEyePosition", eye);
            scatter.table.variantWords = {0, 0x5C710000u | kind, 0x5C720001u};
            ASSERT_TRUE(scatter.run(routineNamed("skyscatter"), 0.5f, 0.5f));
            // The dome reads the cloud map at sampler 3.
            std::copy(scatter.outputs[0], scatter.outputs[0] + 4, maps[kind == 2 ? 3 : kind]);
        }
        // The dome's pixel at the grid's centre reads the maps there.
        RoutineRun dome;
        dome.constant("gSky", sky);
        dome.constant("gInverseViewProjection", kLookUp);
        dome.constant("gEyePosition", eye);
        for (const char* name : {"RayleighMap", "MieMap", "StarryMap", "CloudMap"})
            dome.table.constants.push_back({name, ShaderRegisterSet::Sampler,
                                            static_cast<u32>(dome.table.constants.size() - 3), 1,
                                            ShaderDataType::Sampler2D});
        dome.table.variantWords = {0, 0, 0, 0, 0, 0x5C720001u};
        dome.texel = maps;
        dome.bound = c.air.cloud > 0.0 ? 0xB : 0x3;
        ASSERT_TRUE(dome.run(routineNamed("skydome"), 0.0f, 0.0f));

        // Against the converged integral. The tolerance is the midpoint rule's bound for an
        // exponential of scale height H over steps of d, d^2 / (24 H^2), at twelve steps across
        // the Mie layer (0.46%) and twelve across the Rayleigh air above it (0.37%), rounded up to
        // 1%; the cloud slab's transmittance falls over 800 m, far more slowly than its steps.
        f64 reference[3];
        zenithColour(sun, c.air, reference);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(dome.outputs[0][i], reference[i], 0.01 * reference[i] + 1e-5) << "channel " << i;
        // Over the bare ground a lower sun leaves the zenith less blue against its red.
        if (n < 3) {
            const f64 ratio = dome.outputs[0][2] / dome.outputs[0][0];
            EXPECT_LT(ratio, previousRatio);
            previousRatio = ratio;
        }
    }
}

// A view down -z with a 90-degree field: clip (x, y, 0, -z), row-vector.
const std::vector<f32> kDownZ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0};

// A vertex routine run on its own: input registers as given, three outputs.
struct VertexRun {
    RoutineRun constants;
    f32 inputs[4][4] = {};
    u32 inputCount = 2;
    f32 outputs[3][4] = {};
    bool run(const UtilityRoutine& routine) {
        constants.table.stage = routine.stage;
        constants.table.routineId = routine.id;
        ShaderRoutineContext c;
        c.table = &constants.table;
        c.floatRegisters = reinterpret_cast<const f32(*)[4]>(constants.registers.data());
        c.floatRegisterCount = static_cast<u32>(constants.registers.size() / 4);
        c.inputs = inputs;
        c.inputCount = inputCount;
        c.outputs = outputs;
        c.outputCount = 3;
        return routine.entry(c);
    }
    // The output position divided through.
    f64 ndc(u32 axis) const { return static_cast<f64>(outputs[0][axis]) / outputs[0][3]; }
};

TEST(SkyRoutines, AStarsCornersStandAboutWhereItsDirectionProjectsAsManyPixelsAway) {
    // The block's celestial view-projection, sizes (x, y in clip units), intensity, no twinkle.
    std::vector<f32> block(kDownZ);
    block.insert(block.end(), {0.01f, 0.02f, 2.0f, 0.0f, 0.25f, 0, 0, 0});
    const struct {
        f32 direction[3];
        f32 corner[2];
    } cases[] = {{{0.0f, 0.0f, -1.0f}, {-1, 1}},
                 {{0.3f, -0.2f, -0.9327379f}, {1, -1}},
                 {{-0.6f, 0.5f, -0.6244998f}, {1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction[0]);
        VertexRun star;
        star.constants.constant("gSkyStars", block);
        star.constants.constant("gSky", std::vector<f32>(44, 0.0f));
        star.constants.registers[star.constants.registers.size() - 44 + 7 * 4 + 3] = 1.0f; // the night
        const f32 colour[3] = {0.5f, 0.25f, 0.125f};
        star.inputs[0][0] = c.direction[0];
        star.inputs[0][1] = c.direction[1];
        star.inputs[0][2] = c.direction[2];
        star.inputs[0][3] = colour[0];
        star.inputs[1][0] = colour[1];
        star.inputs[1][1] = colour[2];
        star.inputs[1][2] = c.corner[0];
        star.inputs[1][3] = c.corner[1];
        ASSERT_TRUE(star.run(routineNamed("skystarvertex")));
        const f64 w = -c.direction[2];
        EXPECT_NEAR(star.ndc(0), c.direction[0] / w + c.corner[0] * 0.01, 1e-5);
        EXPECT_NEAR(star.ndc(1), c.direction[1] / w + c.corner[1] * 0.02, 1e-5);
        EXPECT_GT(star.ndc(2), 0.999);
        EXPECT_LT(star.ndc(2), 1.0);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(star.outputs[1][k], colour[k] * 2.0f);
        // The corner's texture coordinate: (-1, 1) the top left.
        EXPECT_FLOAT_EQ(star.outputs[2][0], (c.corner[0] + 1.0f) * 0.5f);
        EXPECT_FLOAT_EQ(star.outputs[2][1], (1.0f - c.corner[1]) * 0.5f);
    }
    // A star behind the eye draws nothing.
    VertexRun behind;
    behind.constants.constant("gSkyStars", block);
    behind.inputs[0][2] = 1.0f;
    EXPECT_FALSE(behind.run(routineNamed("skystarvertex")));
}

TEST(SkyRoutines, TheSunsCornersStandAboutWhereItsCentreProjectsAndItsClearTexelsDrawNothing) {
    // The sprite block: colour (16-18), the axes -row 0 (20-22) and row 1 (24-26), half the
    // size (32).
    std::vector<f32> sprite(36, 0.0f);
    sprite[16] = 3.0f;
    sprite[17] = 2.0f;
    sprite[18] = 1.0f;
    sprite[20] = -1.0f;
    sprite[25] = 1.0f;
    sprite[32] = 0.05f;
    // The centre 1000 along the sun (a little off the view's axis) from an eye at the origin.
    const f64 sun[3] = {0.2, 0.1, -0.9746794};
    f64 mean[2] = {};
    for (u32 corner = 0; corner < 4; ++corner) {
        VertexRun v;
        v.constants.constant("gViewProjection", kDownZ);
        v.constants.constant("gEyePosition", {0, 0, 0, 1});
        v.constants.constant("gSkySprite", sprite);
        const f32 u = static_cast<f32>(corner / 2), t = static_cast<f32>(corner % 2);
        for (u32 k = 0; k < 3; ++k)
            v.inputs[0][k] = static_cast<f32>(sun[k] * 1000.0);
        v.inputs[0][3] = u;
        v.inputs[1][0] = t;
        ASSERT_TRUE(v.run(routineNamed("skyspritevertex")));
        // Each corner 50 units (0.05 of the distance) along both axes from the centre.
        const f64 world[3] = {sun[0] * 1000.0 - (u * 2.0 - 1.0) * 50.0,
                              sun[1] * 1000.0 + (t * 2.0 - 1.0) * 50.0, sun[2] * 1000.0};
        EXPECT_NEAR(v.ndc(0), world[0] / -world[2], 1e-5);
        EXPECT_NEAR(v.ndc(1), world[1] / -world[2], 1e-5);
        EXPECT_FLOAT_EQ(v.outputs[1][0], u);
        EXPECT_FLOAT_EQ(v.outputs[1][1], t);
        mean[0] += v.ndc(0) / 4.0;
        mean[1] += v.ndc(1) / 4.0;
    }
    EXPECT_NEAR(mean[0], sun[0] / -sun[2], 1e-5);
    EXPECT_NEAR(mean[1], sun[1] / -sun[2], 1e-5);

    // The disc: the texel times the sun's colour; a clear texel draws nothing.
    const struct {
        f32 texel[4];
        bool drawn;
    } texels[] = {{{1, 1, 1, 1}, true}, {{0.5f, 0.25f, 1, 1}, true}, {{1, 1, 1, 0}, false}};
    for (const auto& c : texels) {
        RoutineRun disc;
        disc.constant("gSkySprite", sprite);
        disc.table.constants.push_back(
            {"SunMap", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D});
        disc.table.variantWords = {0, 0};
        const f32 texel[1][4] = {{c.texel[0], c.texel[1], c.texel[2], c.texel[3]}};
        disc.texel = texel;
        ASSERT_EQ(disc.run(routineNamed("skysun"), 0.5f, 0.5f), c.drawn);
        if (!c.drawn)
            continue;
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(disc.outputs[0][k], c.texel[k] * sprite[16 + k]);
        }
    }
}

// A cloud's billboard puff as the cloud writes its four corners (strip order: its texels' top
// left, top right, bottom left, bottom right; the corner words' signs go round the outline) and its
// oriented puff as the cloud places it: each corner where the puff's size, stretch and offset put it,
// with its texel scaled, its height above the cloud's centre and its alpha.
TEST(SkyRoutines, ACloudPuffsCornersStandWhereItsSizeStretchAndOffsetPutThem) {
    const f64 centre[3] = {30.0, 20.0, -400.0};
    const struct {
        f64 offset[3];
        f32 unit; // the offset words' unit, 256 for world units
        f64 stretch, height;
    } cases[] = {{{5.0, -3.0, 2.0}, 256.0f, 1.6, 10.0}, {{200.0, 100.0, 0.0}, 512.0f, -0.5, 7.0}};
    const f32 texels[4][2] = {{16, 32}, {80, 32}, {16, 96}, {80, 96}};
    const f32 signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stretch);
        for (u32 v = 0; v < 4; ++v) {
            VertexRun corner;
            corner.constants.constant("gViewProjection", kDownZ);
            corner.constants.constant("gPrimTexelScale", {1.0f / 128.0f, 1.0f / 256.0f, 0, 0});
            corner.inputCount = 4;
            for (u32 k = 0; k < 3; ++k) {
                corner.inputs[0][k] = static_cast<f32>(centre[k]);
                corner.inputs[3][k] = static_cast<f32>(c.offset[k] * 256.0 / c.unit);
            }
            corner.inputs[3][3] = c.unit;
            corner.inputs[1][0] = std::trunc(static_cast<f32>(c.stretch * 256.0)) * signs[v][0];
            corner.inputs[1][1] = 16383.0f; // alpha 0.5
            corner.inputs[1][2] = texels[v][0];
            corner.inputs[1][3] = texels[v][1];
            corner.inputs[2][0] = static_cast<f32>(c.height) * signs[v][1];
            ASSERT_TRUE(corner.run(routineNamed("cloudpuffvertex")));
            // Without a camera the right axis is x and the up axis y.
            const f64 across = std::trunc(c.stretch * 256.0) / 256.0 * c.height * signs[v][0] * signs[v][1];
            const f64 up = c.height * signs[v][1];
            const f64 world[3] = {centre[0] + c.offset[0] + across, centre[1] + c.offset[1] + up,
                                  centre[2] + c.offset[2]};
            EXPECT_NEAR(corner.ndc(0), world[0] / -world[2], 1e-5) << v;
            EXPECT_NEAR(corner.ndc(1), world[1] / -world[2], 1e-5) << v;
            EXPECT_FLOAT_EQ(corner.outputs[1][0], texels[v][0] / 128.0f);
            EXPECT_FLOAT_EQ(corner.outputs[1][1], texels[v][1] / 256.0f);
            EXPECT_NEAR(corner.outputs[1][2], world[1] - centre[1], 1e-4);
            EXPECT_NEAR(corner.outputs[2][3], 16383.0 / 32767.0, 1e-6);
            // The direction from the puff's centre, 1 long at the corner.
            EXPECT_NEAR(corner.outputs[2][0], across / std::hypot(across, up), 1e-5);
            EXPECT_NEAR(corner.outputs[2][1], up / std::hypot(across, up), 1e-5);
            // The texels' strip order: the left texel column on the left.
            EXPECT_EQ(across < 0.0, (c.stretch > 0.0) == (texels[v][0] == 16.0f)) << v;
        }
    }
    // An oriented puff's corner stands where the cloud put it.
    VertexRun oriented;
    oriented.constants.constant("gViewProjection", kDownZ);
    oriented.constants.constant("gPrimTexelScale", {1.0f / 64.0f, 1.0f / 64.0f, 0, 0});
    oriented.inputCount = 3;
    const f32 floats[7] = {30, 20, -400, 45, 32, -390, 16384};
    std::copy(floats, floats + 4, oriented.inputs[0]);
    std::copy(floats + 4, floats + 7, oriented.inputs[1]);
    oriented.inputs[2][0] = 32;
    oriented.inputs[2][1] = -32768.0f; // texel 32768 as the signed word reads it
    ASSERT_TRUE(oriented.run(routineNamed("cloudorientedvertex")));
    EXPECT_NEAR(oriented.ndc(0), 45.0 / 390.0, 1e-5);
    EXPECT_NEAR(oriented.ndc(1), 32.0 / 390.0, 1e-5);
    EXPECT_FLOAT_EQ(oriented.outputs[1][0], 0.5f);
    EXPECT_FLOAT_EQ(oriented.outputs[1][1], 512.0f);
    EXPECT_FLOAT_EQ(oriented.outputs[1][2], 12.0f);
    EXPECT_FLOAT_EQ(oriented.outputs[2][3], 0.5f);
    // The direction from the cloud's centre to the corner: (15, 12, 10) over its length.
    const f64 length = std::sqrt(15.0 * 15 + 12 * 12 + 10 * 10);
    EXPECT_NEAR(oriented.outputs[2][0], 15.0 / length, 1e-6);
    EXPECT_NEAR(oriented.outputs[2][1], 12.0 / length, 1e-6);
    EXPECT_NEAR(oriented.outputs[2][2], 10.0 / length, 1e-6);
}

// A puff's pixel against its light: the underside's colour at light height B to the top's at A,
// plus the sun's colour by the light scales (scale 2 under the puff, 1 at its middle, 0 on top, as
// a quadratic blend), times 0.5 on the side away from the sun to 1.5 on the side toward it; the
// texel's colour times that, its alpha times the puff's.
TEST(SkyRoutines, ACloudPuffsPixelIsLitFromItsUndersideToItsTopAndTowardTheSun) {
    // The cloud's light block as the primitive lists upload it: the sun's direction, the heights,
    // the colours (bytes over 255), then word 16 unused and the sun's colour by scales 2, 1 and 0.
    const f64 sun[3] = {0.0, 0.6, 0.8};
    const f64 colourA[3] = {0.9, 0.8, 0.7}, colourB[3] = {0.2, 0.25, 0.3};
    const f64 sunColour[3] = {2.0, 1.2, 0.6};
    const f64 scales[3] = {0.25, 0.125, 0.0625}; // 0, 1, 2
    const f64 heightA = 100.0, heightB = -60.0;
    std::vector<f32> block(28, 0.0f);
    for (u32 i = 0; i < 3; ++i) {
        block[i] = static_cast<f32>(sun[i]);
        block[8 + i] = static_cast<f32>(colourA[i]);
        block[12 + i] = static_cast<f32>(colourB[i]);
        block[17 + i] = static_cast<f32>(scales[2] * sunColour[i]);
        block[21 + i] = static_cast<f32>(scales[1] * sunColour[i]);
        block[25 + i] = static_cast<f32>(scales[0] * sunColour[i]);
    }
    block[4] = static_cast<f32>(heightA);
    block[5] = static_cast<f32>(heightB);
    block[20] = static_cast<f32>(scales[2]);
    block[24] = static_cast<f32>(scales[1]);
    const struct {
        f64 above;
        f64 spread[3];
    } cases[] = {{120.0, {0.0, 1.0, 0.0}}, {-80.0, {0.0, -1.0, 0.0}}, {20.0, {0.0, 0.0, 0.0}},
                 {-20.0, {0.0, 0.6, 0.8}}, {60.0, {-0.5, 0.1, -0.6}}, {0.0, {1.0, 0.0, 0.0}}};
    const f32 texel[1][4] = {{0.8f, 0.9f, 1.0f, 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.above);
        RoutineRun puff;
        puff.constant("gCloudLight", block);
        puff.table.constants.push_back(
            {"PuffMap", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D});
        puff.table.variantWords = {0, 0};
        puff.texel = texel;
        puff.bound = 1; // the puff's texture alone
        puff.inputs[0][2] = static_cast<f32>(c.above);
        for (u32 k = 0; k < 3; ++k)
            puff.inputs[1][k] = static_cast<f32>(c.spread[k]);
        puff.inputs[1][3] = 0.5f;
        ASSERT_TRUE(puff.run(routineNamed("cloudpuff"), 0.25f, 0.75f));
        const f64 t = std::clamp((c.above - heightB) / (heightA - heightB), 0.0, 1.0);
        const f64 side = std::clamp(
            0.5 + 0.5 * (c.spread[0] * sun[0] + c.spread[1] * sun[1] + c.spread[2] * sun[2]), 0.0, 1.0);
        for (u32 i = 0; i < 3; ++i) {
            const f64 ambient = colourB[i] + (colourA[i] - colourB[i]) * t;
            const f64 light =
                (scales[2] * (1 - t) * (1 - t) + scales[1] * 2 * t * (1 - t) + scales[0] * t * t) *
                sunColour[i];
            EXPECT_NEAR(puff.outputs[0][i], texel[0][i] * (ambient + light * (0.5 + side)), 1e-5) << i;
        }
        EXPECT_NEAR(puff.outputs[0][3], 0.6 * 0.5, 1e-6);
        EXPECT_FLOAT_EQ(puff.sampledAt[0], 0.25f);
        EXPECT_FLOAT_EQ(puff.sampledAt[1], 0.75f);
    }
    // The top toward the sun is brighter than the underside away from it.
    RoutineRun top, bottom;
    for (RoutineRun* r : {&top, &bottom}) {
        r->constant("gCloudLight", block);
        r->bound = 0; // no texture: the puff whole
        r->inputs[1][3] = 1.0f;
    }
    top.inputs[0][2] = 100.0f;
    top.inputs[1][1] = 1.0f;
    bottom.inputs[0][2] = -60.0f;
    bottom.inputs[1][1] = -1.0f;
    ASSERT_TRUE(top.run(routineNamed("cloudpuff"), 0, 0));
    ASSERT_TRUE(bottom.run(routineNamed("cloudpuff"), 0, 0));
    EXPECT_GT(top.outputs[0][0], bottom.outputs[0][0] * 2.0f);
    EXPECT_FLOAT_EQ(top.outputs[0][3], 1.0f);
    // A puff faded out draws nothing.
    RoutineRun gone;
    gone.constant("gCloudLight", block);
    gone.bound = 0;
    EXPECT_FALSE(gone.run(routineNamed("cloudpuff"), 0, 0));
}

// ---- The run forms: every routine of the sky on a fast device, a row at a time, against the
// plain rasteriser, over seeded maps and the default sky with the sun at 30 degrees.

TEST(SkyRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const f64 e = 30.0 * kPi / 180.0;
    const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
    const std::vector<f32> sky = skyBlock(sun, {60000.0, 40000.0, 1e-4, 1000.0, 1500.0});
    std::vector<std::array<f32, 4>> registers;
    const auto rows = [&](const std::vector<f32>& floats) {
        for (size_t k = 0; k + 3 < floats.size(); k += 4)
            registers.push_back({floats[k], floats[k + 1], floats[k + 2], floats[k + 3]});
    };
    rows(sky);                         // 0-10 gSky
    rows(kLookUp);                     // 11-14
    rows({0.0f, 600.0f, 0.0f, 1.0f});  // 15 gEyePosition
    rows(std::vector<f32>(36, 0.25f)); // 16-24 gSkySprite
    rows({0.05f, 0.1f, 0.3f, 1.0f, 0.1f, 0.2f, 0.5f, 1.0f, 0.3f, 0.4f,
          0.6f,  1.0f, 0.5f, 0.6f, 0.7f, 0.6f, 0.3f, 0.0f, 0.0f, 0.0f}); // 25-29 gStarrySky
    rows({0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.9f, 0.8f, 0.7f, 0.0f, 0.2f, 0.3f, 0.4f,
          0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f}); // 30-36 gCloudLight
    const std::vector<ShaderConstant> constants = {testing::plainFastFloats("gSky", 0, 11),
                                                   testing::plainFastFloats("gInverseViewProjection", 11, 4),
                                                   testing::plainFastFloats("gEyePosition", 15),
                                                   testing::plainFastFloats("gSkySprite", 16, 9),
                                                   testing::plainFastFloats("gStarrySky", 25, 5),
                                                   testing::plainFastFloats("gCloudLight", 30, 7)};
    const PlainFastMap halves{Format::A16B16G16R16F, 8, 8, 2}, depth{Format::R32F, 16, 16, 2};
    const PlainFastMap picture{Format::A8R8G8B8, 16, 16, 2};
    struct Case {
        const char* routine;
        std::vector<u32> options;
        std::vector<PlainFastMap> maps;
        bool clip; // input 1 a clip point (the light screen vertex), else the screen quad's zeros
        // At night (the starry sky through the depth tables) and seen through a perspective whose
        // rays fan out above and below the horizon, instead of all straight up.
        bool night = false;
        f32 eyeY = 600.0f;               // the eye's height in world units
        bool highSun = false;            // the sun at 53 degrees instead of 30
        const f32* view = nullptr;       // another inverse view-projection (16 floats)
        const f32* phase = nullptr;      // other phase terms 1 + g^2, -2 g for both layers
        f32 skew = 0.0f;                 // the grid's y changing along a row
        const f32* cloudPhase = nullptr; // other phase terms for the cloud layer alone
        u32 height = 12;                 // the target's rows
        const f32* sun = nullptr;        // another direction toward the sun (x, y, z)
        f32 nightFactor = 0.9f;          // the night factor, at night
        bool floatTarget = false;        // drawn into a float target too, which keeps every bit
        f32 mieExtinction = 0.0f;        // not 0: each channel's Mie extinction
        // The routine reads input 0 alone: drawn over another quad (another coordinate in input 0),
        // its fast picture changes, so the run path hands input 0 on.
        bool movesWithCoordinate = false;
    };
    // Routines that read the coordinate alone, under the light screen vertex's clip point in input
    // 1 (more inputs than they read, the run path evaluates only the first).
    const auto byCoordinate = [](Case c) {
        c.movesWithCoordinate = true;
        return c;
    };
    // Every ray straight down (lifted, nothing is left of it); no point with a w; one point for
    // both depths, so no ray.
    const f32 down[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    // Every ray straight up: the tables read at their last column, past which lies their border.
    const f32 up[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const f32 noW[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0}; // at depth 0
    // Phase terms whose base falls below its floor toward the sun.
    const f32 sharp[4] = {0.1f, -2.0f};
    const f32 onePoint[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
    // Depth tables point sampled and bordered, which the dome reads through the sampler; and ones
    // of heights 0-1 on a border of their own.
    PlainFastMap pointDepth = depth, borderDepth = depth;
    pointDepth.filter = 1;
    borderDepth.unitDepths = true;
    borderDepth.address = 4;
    // Scatter maps whose corners lie past their edges; of two sizes.
    const PlainFastMap tinyHalves{Format::A16B16G16R16F, 2, 2, 2},
        smallHalves{Format::A16B16G16R16F, 4, 4, 2};
    // Scatter maps past whose edges the border colour is read.
    PlainFastMap borderHalves = tinyHalves;
    borderHalves.address = 4;
    // A scatter map listed with nothing bound (a sky without clouds).
    PlainFastMap unbound = halves;
    unbound.bound = false;
    // Scatter maps with infinities and not-a-numbers among their texels.
    PlainFastMap oddHalves = halves;
    oddHalves.oddHalves = true;
    // Of the night grid's five rows: the middle one of three rows of pixels reads them at their
    // texels' centres, where the next row's corners have weight 0.
    PlainFastMap oddRows = oddHalves, gridRows = halves;
    oddRows.height = gridRows.height = 5;
    // Cloud phase terms that are not numbers, or whose sum is not one for rays toward the sun.
    const f32 notNumbers[2] = {std::numeric_limits<f32>::quiet_NaN(), -0.8f};
    // Directions toward the sun with an infinite axis, under which the fanned rays' mu is
    // infinite, with an even cloud phase (g 0): 0 times an infinite mu is not a number.
    constexpr f32 kInfinite = std::numeric_limits<f32>::infinity();
    const f32 farSuns[3][3] = {{kInfinite, 0.5f, 0.5f}, {0.5f, kInfinite, 0.5f}, {0.5f, 0.5f, -kInfinite}},
              even[2] = {1.0f, 0.0f};
    const f32 infinities[2] = {std::numeric_limits<f32>::infinity(), -std::numeric_limits<f32>::infinity()};
    // Depth tables of 0-1 (the starry sky's transmittance at most 1), a gradient of halves, and
    // ones with infinities and not-a-numbers or not-a-numbers alone.
    PlainFastMap unitDepth = depth, halfGradient = halves, oddGradient = oddHalves, nanGradient = halves;
    unitDepth.unitDepths = true;
    nanGradient.nanHalves = true;
    halfGradient.width = oddGradient.width = nanGradient.width = 16;
    halfGradient.height = oddGradient.height = nanGradient.height = 1;
    PlainFastMap narrowDepth = depth;
    narrowDepth.width = 1;
    narrowDepth.height = 7;
    const Case cases[] = {
        {"skydepth", {0x5C700000u}, {}, false},
        {"skydepth", {0x5C700001u}, {}, false},
        {"skyscatter", {0x5C710000u, 0x5C720001u}, {}, false},
        {"skyscatter", {0x5C710002u, 0x5C720000u}, {}, false},
        // The maps of one sky trace the same rays: each kind, horizon and eye its own sums.
        {"skyscatter", {0x5C710000u, 0x5C720000u}, {}, false, true},
        {"skyscatter", {0x5C710001u, 0x5C720001u}, {}, false, true},
        {"skyscatter", {0x5C710002u, 0x5C720000u}, {}, false, true},
        {"skyscatter", {0x5C710002u, 0x5C720000u}, {}, false, true, 2500000.0f},
        {"skyscatter", {0x5C710002u, 0x5C720000u}, {}, false, true, 600.0f, true},
        // Runs of rays lifted from straight down, and of pixels without a ray (black).
        {"skyscatter", {0x5C710000u, 0x5C720001u}, {}, false, true, 600.0f, false, down},
        {"skyscatter", {0x5C710001u, 0x5C720000u}, {}, false, true, 600.0f, false, noW},
        {"skyscatter", {0x5C710002u, 0x5C720000u}, {}, false, true, 600.0f, false, onePoint},
        {"skydome", {}, {halves, halves, picture, halves, depth, depth}, false},
        {"skydome", {}, {halves, halves, picture, halves, depth, depth}, false, true},
        {"skydome", {0x5C720000u}, {halves, halves, picture, halves, depth, depth}, false, true},
        {"skydome", {}, {halves, halves, picture, halves, borderDepth, borderDepth}, false, true},
        {"skydome", {}, {halves, halves, picture, halves, pointDepth, depth}, false, true},
        {"skydome", {}, {halves, halves, picture, halves, depth, pointDepth}, false, true},
        {"skydome", {}, {halves, halves, picture, halves, narrowDepth, depth}, false, true, 3000000.0f},
        {"skydome", {}, {halves, halves, picture, halves, depth, depth}, false, true, 600.0f, false, down},
        {"skydome",
         {0x5C720000u},
         {halves, halves, picture, halves, depth, depth},
         false,
         true,
         600.0f,
         false,
         down},
        {"skydome",
         {},
         {halves, halves, picture, halves, borderDepth, borderDepth},
         false,
         true,
         600.0f,
         false,
         up},
        {"skydome", {}, {halves, halves, picture, halves, depth, depth}, false, true, 600.0f, false, noW},
        {"skydome",
         {},
         {halves, halves, picture, halves, depth, depth},
         false,
         true,
         600.0f,
         false,
         onePoint},
        {"skydome",
         {},
         {halves, halves, picture, halves, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         sharp},
        {"skydome", {}, {tinyHalves, tinyHalves, picture, tinyHalves, depth, depth}, false},
        {"skydome", {}, {halves, halves, picture, unbound, depth, depth}, false},
        {"skydome", {}, {halves, halves, picture, unbound, depth, depth}, false, true},
        {"skydome", {}, {oddHalves, oddHalves, picture, oddHalves, depth, depth}, false},
        {"skydome", {}, {oddHalves, unbound, picture, oddHalves, depth, depth}, false, true},
        {"skydome",
         {},
         {oddRows, oddRows, picture, unbound, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         nullptr,
         3},
        // Only the cloud map's texels not finite.
        {"skydome",
         {},
         {gridRows, gridRows, picture, oddRows, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         nullptr,
         3},
        {"skydome",
         {},
         {halves, halves, picture, unbound, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         even,
         12,
         farSuns[0]},
        {"skydome",
         {},
         {halves, halves, picture, unbound, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         even,
         12,
         farSuns[1]},
        {"skydome",
         {},
         {halves, halves, picture, unbound, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         even,
         12,
         farSuns[2]},
        {"skydome",
         {},
         {halves, halves, picture, unbound, depth, depth},
         false,
         false,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         notNumbers},
        {"skydome",
         {},
         {halves, halves, picture, unbound, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.0f,
         infinities},
        {"skydome", {}, {unbound, smallHalves, picture, smallHalves, depth, depth}, false},
        {"skydome", {}, {unbound, smallHalves, picture, unbound, depth, depth}, false},
        {"skydome", {}, {unbound, unbound, picture, unbound, depth, depth}, false},
        {"skydome", {}, {halves, smallHalves, picture, halves, depth, depth}, false},
        {"skydome", {}, {halves, halves, picture, smallHalves, depth, depth}, false},
        {"skydome", {}, {borderHalves, borderHalves, picture, borderHalves, depth, depth}, false},
        {"skydome", {}, {borderHalves, borderHalves, picture, borderHalves, depth, depth}, false, true},
        // The grid's y falling along a row down past the maps' last row.
        {"skydome",
         {},
         {borderHalves, borderHalves, picture, borderHalves, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         -2.0f},
        {"skydome",
         {},
         {halves, halves, picture, halves, depth, depth},
         false,
         true,
         600.0f,
         false,
         nullptr,
         nullptr,
         0.4f},
        {"skysun", {}, {picture}, false},
        {"skymoon", {}, {picture}, false},
        {"skystar", {}, {picture}, true},
        {"skystarrysky", {}, {}, false},
        {"cloudpuff", {}, {picture}, true},
        byCoordinate({"skydepth", {0x5C700001u}, {}, true}),
        byCoordinate({"skyscatter", {0x5C710002u, 0x5C720000u}, {}, true}),
        byCoordinate({"skysun", {}, {picture}, true}),
        byCoordinate({"skymoon", {}, {picture}, true}),
        byCoordinate({"skystarrysky", {}, {}, true}),
    };
    // By day the starry sky's share is too small to change most colours: under night factors from
    // one where it changes none to one on the edge of changing some (1e-7) to one where it changes
    // most, with the depth tables and gradients that bound it; and with those that rule a bound
    // out, the depths below 0 (the transmittance past 1, and infinite) and gradients that are not
    // finite.
    // A sun whose z is far below the night factor, which the bound must not take for it; a Mie
    // extinction below 0, under which the air brightens what it lets through.
    const f32 levelSun[3] = {0.866f, 0.5f, 1e-12f};
    const auto byDay = [&](PlainFastMap gradient, PlainFastMap table, f32 night, const f32* sun = nullptr,
                           f32 mie = 0.0f) {
        Case c{"skydome", {}, {halves, halves, gradient, halves, table, table}, false, true};
        c.nightFactor = night;
        c.floatTarget = true;
        c.sun = sun;
        c.mieExtinction = mie;
        return c;
    };
    const Case dayCases[] = {byDay(picture, unitDepth, 1e-9f),
                             byDay(picture, unitDepth, 1e-7f),
                             byDay(halfGradient, unitDepth, 1e-7f),
                             byDay(picture, unitDepth, 1e-5f),
                             byDay(picture, depth, 1e-9f),
                             byDay(oddGradient, unitDepth, 1e-9f),
                             byDay(nanGradient, unitDepth, 1e-9f),
                             byDay(picture, unitDepth, 1e-7f, levelSun),
                             byDay(picture, unitDepth, 1e-9f, nullptr, -30.0f)};
    // The dome at night also as runs of one to seven pixels: its starry sky is worked out four
    // pixels at a time; and of twelve and thirteen, whose rays are traced two groups at once and
    // then a group (or a pixel) alone.
    const u32 everyWidth[] = {16, 1, 2, 3, 5, 6, 7, 12, 13}, oneWidth[] = {16};
    // The scatter maps under a sun just above and just below the horizon, over rays that fan out:
    // of a ray's midpoints some lie in the planet's shadow and some not. Into a float target too,
    // where the far points' small shares keep their bits.
    const f32 risingSun[3] = {0.9994f, 0.0349f, 0.0f}, settingSun[3] = {0.9986f, -0.0523f, 0.0f};
    const auto lowSun = [&](u32 kind, const f32* sun) {
        Case c{"skyscatter", {0x5C710000u | kind, 0x5C720000u}, {}, false, true};
        c.sun = sun;
        c.floatTarget = true;
        return c;
    };
    const Case lowSunCases[] = {lowSun(0, risingSun),  lowSun(1, risingSun),  lowSun(2, risingSun),
                                lowSun(0, settingSun), lowSun(1, settingSun), lowSun(2, settingSun)};
    std::vector<Case> every(std::begin(cases), std::end(cases));
    every.insert(every.end(), std::begin(dayCases), std::end(dayCases));
    every.insert(every.end(), std::begin(lowSunCases), std::end(lowSunCases));
    for (const Case& c : every)
        for (const u32 width : c.night&& std::string(c.routine) == "skydome"
                                   ? std::span<const u32>(everyWidth)
                                   : std::span<const u32>(oneWidth))
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A32B32G32R32F}) {
                if (target == Format::A32B32G32R32F && !c.floatTarget)
                    continue;
                PlainFastDraw draw;
                draw.routine = c.routine;
                draw.constants = constants;
                draw.registers = registers;
                draw.registers[15][1] = c.eyeY;
                if (c.phase != nullptr) {
                    draw.registers[8][2] = draw.registers[9][0] = c.phase[0];
                    draw.registers[8][3] = draw.registers[9][1] = c.phase[1];
                }
                if (c.cloudPhase != nullptr) {
                    draw.registers[9][0] = c.cloudPhase[0];
                    draw.registers[9][1] = c.cloudPhase[1];
                }
                if (c.highSun)
                    draw.registers[7] = {0.6f, 0.8f, 0.0f, draw.registers[7][3]};
                if (c.sun != nullptr)
                    draw.registers[7] = {c.sun[0], c.sun[1], c.sun[2], draw.registers[7][3]};
                if (c.mieExtinction != 0.0f)
                    for (u32 k = 0; k < 3; ++k)
                        draw.registers[2][k] = c.mieExtinction;
                if (c.night) {
                    draw.registers[6][3] = 0.6f; // the starry sky's intensity
                    draw.registers[7][3] = c.nightFactor;
                    draw.registers[8][1] = 5.0f; // a grid of 3 x 5
                    const f32 across[16] = {0.8f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 1, -0.4f, -0.3f, 0, 1};
                    for (u32 k = 0; k < 16; ++k)
                        draw.registers[11 + k / 4][k % 4] = c.view != nullptr ? c.view[k] : across[k];
                }
                draw.maps = c.maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), c.maps.size(), 0u);
                draw.words.insert(draw.words.end(), c.options.begin(), c.options.end());
                draw.target = target;
                draw.skew = c.skew;
                draw.width = width;
                draw.height = c.height;
                if (c.clip) {
                    draw.vertex = "lightscreenvertex";
                    draw.vertexOutputs = kModelVertexOutputs;
                }
                SCOPED_TRACE(::testing::Message()
                             << c.routine << (c.night ? " at night" : "") << " into format "
                             << static_cast<u32>(target) << ", " << width << " wide");
                testing::expectPlainFastAlike(draw);
                if (c.movesWithCoordinate) {
                    const f32 whole[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, part[4] = {-1.3f, 0.7f, 0.45f, -1.2f};
                    const std::vector<u8> before = testing::drawPlainFast(false, draw, 1, whole);
                    ASSERT_FALSE(before.empty());
                    EXPECT_NE(before, testing::drawPlainFast(false, draw, 1, part))
                        << "input 0 leaves the picture as it was";
                }
            }
}

// The scatter map's fast draws keep the sums of the rays they trace: a sky that differs from one
// drawn before in any one of the numbers its air is made of traces its own.
TEST(SkyRunForms, AScatterMapOfASkyOneNumberApartDrawsItsOwnSums) {
    const f64 e = 30.0 * kPi / 180.0;
    const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
    const std::vector<f32> sky = skyBlock(sun, {600.0, 40000.0, 1e-4, 1000.0, 1500.0});
    std::vector<std::array<f32, 4>> registers;
    for (size_t k = 0; k + 3 < sky.size(); k += 4)
        registers.push_back({sky[k], sky[k + 1], sky[k + 2], sky[k + 3]});
    const f32 across[16] = {0.8f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 1, -0.4f, -0.3f, 0, 1};
    for (u32 k = 0; k < 16; k += 4)
        registers.push_back({across[k], across[k + 1], across[k + 2], across[k + 3]});
    registers.push_back({0.0f, 600.0f, 0.0f, 1.0f});
    testing::PlainFastDraw draw;
    draw.routine = "skyscatter";
    draw.constants = {testing::plainFastFloats("gSky", 0, 11),
                      testing::plainFastFloats("gInverseViewProjection", 11, 4),
                      testing::plainFastFloats("gEyePosition", 15)};
    draw.words = {0, 0x5C710002u, 0x5C720000u};
    draw.width = 16;
    draw.height = 12;
    draw.registers = registers;
    testing::expectPlainFastAlike(draw);
    // The layers' extinctions, thickness and scale heights, the ground, the cloud slab's faces and
    // its extinction; the sun's x, and its y turned below the horizon.
    const struct {
        u32 reg, lane;
        f32 by = 1.25f;
    } numbers[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 0},  {2, 1},       {2, 2},
                   {2, 3}, {3, 3}, {4, 3}, {9, 2}, {9, 3}, {10, 0}, {7, 0, 0.5f}, {7, 1, -1.0f}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(::testing::Message() << "register " << n.reg << " lane " << n.lane);
        draw.registers = registers;
        draw.registers[n.reg][n.lane] *= n.by;
        testing::expectPlainFastAlike(draw);
    }
}

// The dome's fast draws keep the starry sky's transmittance by the lengths of air it is made of:
// a sky whose air takes out a little more or less of the light than one drawn before, over the
// same tables, dims its stars by its own.
TEST(SkyRunForms, ADomeAtNightUnderAirOneNumberApartShinesThroughItsOwnAir) {
    const f64 e = 30.0 * kPi / 180.0;
    const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
    const std::vector<f32> sky = skyBlock(sun, {60000.0, 40000.0, 1e-4, 1000.0, 1500.0});
    std::vector<std::array<f32, 4>> registers;
    for (size_t k = 0; k + 3 < sky.size(); k += 4)
        registers.push_back({sky[k], sky[k + 1], sky[k + 2], sky[k + 3]});
    // Rays that fan out above and below the horizon, over a grid of 3 x 5.
    const f32 across[16] = {0.8f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 1, -0.4f, -0.3f, 0, 1};
    for (u32 k = 0; k < 16; k += 4)
        registers.push_back({across[k], across[k + 1], across[k + 2], across[k + 3]});
    registers.push_back({0.0f, 600.0f, 0.0f, 1.0f});
    registers[6][3] = 0.6f; // the starry sky's intensity
    registers[7][3] = 0.9f; // the night factor
    registers[8][1] = 5.0f;
    testing::PlainFastDraw draw;
    draw.routine = "skydome";
    draw.constants = {testing::plainFastFloats("gSky", 0, 11),
                      testing::plainFastFloats("gInverseViewProjection", 11, 4),
                      testing::plainFastFloats("gEyePosition", 15)};
    const testing::PlainFastMap halves{Format::A16B16G16R16F, 8, 8, 2}, depth{Format::R32F, 16, 16, 2};
    const testing::PlainFastMap picture{Format::A8R8G8B8, 16, 16, 2};
    draw.maps = {halves, halves, picture, halves, depth, depth};
    draw.words = std::vector<u32>(1 + draw.maps.size(), 0u);
    draw.target = Format::A16B16G16R16F;
    draw.width = 16;
    draw.height = 12;
    // Each layer's extinction by channel, the cloud's, and the eye's height (other lengths through
    // the same tables): each drawn fast over the same maps right after the sky it differs from.
    const struct {
        u32 reg, lane;
        f32 by;
    } numbers[] = {{0, 0, 1.25f}, {0, 1, 1.25f}, {0, 2, 0.5f},  {2, 0, 1.25f},
                   {2, 1, 0.5f},  {2, 2, 1.25f}, {10, 0, 1.5f}, {15, 1, 40.0f}};
    const f32 quad[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    for (const auto& n : numbers) {
        SCOPED_TRACE(::testing::Message() << "register " << n.reg << " lane " << n.lane << " by " << n.by);
        draw.registers = registers;
        ASSERT_FALSE(testing::drawPlainFast(false, draw, 1, quad).empty());
        draw.registers[n.reg][n.lane] *= n.by;
        const std::vector<u8> plain = testing::drawPlainFast(true, draw, 1, quad);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(plain == testing::drawPlainFast(false, draw, 1, quad));
    }
}

// The dome's fast draws keep the starry shares by the gradient's and both depth tables' steps: over
// tables of two widths the wider one's steps part pixels whose other steps agree, and each keeps
// its own share.
TEST(SkyRunForms, ADomeAtNightOverDepthTablesOfTwoWidthsDrawsAsThePlainPath) {
    const f64 e = 30.0 * kPi / 180.0;
    const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
    const std::vector<f32> sky = skyBlock(sun, {60000.0, 40000.0, 1e-4, 1000.0, 1500.0});
    std::vector<std::array<f32, 4>> registers;
    for (size_t k = 0; k + 3 < sky.size(); k += 4)
        registers.push_back({sky[k], sky[k + 1], sky[k + 2], sky[k + 3]});
    const f32 across[16] = {0.8f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 1, -0.4f, -0.3f, 0, 1};
    for (u32 k = 0; k < 16; k += 4)
        registers.push_back({across[k], across[k + 1], across[k + 2], across[k + 3]});
    registers.push_back({0.0f, 600.0f, 0.0f, 1.0f});
    registers[6][3] = 0.6f; // the starry sky's intensity
    registers[7][3] = 0.9f; // the night factor
    registers[8][1] = 5.0f;
    testing::PlainFastDraw draw;
    draw.routine = "skydome";
    draw.constants = {testing::plainFastFloats("gSky", 0, 11),
                      testing::plainFastFloats("gInverseViewProjection", 11, 4),
                      testing::plainFastFloats("gEyePosition", 15)};
    const testing::PlainFastMap halves{Format::A16B16G16R16F, 8, 8, 2}, narrow{Format::R32F, 16, 16, 2},
        wide{Format::R32F, 2048, 16, 2};
    const testing::PlainFastMap picture{Format::A8R8G8B8, 16, 16, 2};
    draw.registers = registers;
    draw.target = Format::A16B16G16R16F;
    draw.width = 48;
    draw.height = 40;
    for (const bool mieWider : {true, false}) {
        SCOPED_TRACE(mieWider ? "the Mie table wider" : "the Rayleigh table wider");
        draw.maps = {halves, halves, picture, halves, mieWider ? narrow : wide, mieWider ? wide : narrow};
        draw.words = std::vector<u32>(1 + draw.maps.size(), 0u);
        testing::expectPlainFastAlike(draw);
    }
}

// The dome of `draw` over the whole target on one device, plain or fast, in two frames: the first
// over its maps from seed 1, the second over maps of the same sizes from seed 2 on the same
// samplers; the second frame's picture.
std::vector<u8> skyDomeOverNewMaps(bool plain, const testing::PlainFastDraw& draw) {
    std::vector<u8> picture;
    AdapterConfig config;
    config.plainRasteriser = plain;
    config.rasterThreads = plain ? 0 : 3;
    testing::Held<Adapter> adapter;
    *adapter.out() = createAdapter(config);
    testing::Held<Device> device;
    PresentParameters p = testing::windowedParameters(draw.width, draw.height);
    EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    if (device.get() == nullptr)
        return picture;
    Device& d = *device.get();
    const size_t count = draw.maps.size();
    std::vector<testing::Held<Texture>> flats(2 * count);
    std::vector<testing::Held<VolumeTexture>> volumes(2 * count);
    std::vector<testing::Held<CubeTexture>> cubes(2 * count);
    std::vector<BaseTexture*> textures(2 * count, nullptr);
    for (size_t i = 0; i < 2 * count; ++i) {
        textures[i] = testing::makePlainFastMap(
            d, draw.maps[i % count], static_cast<u32>(i / count + 1) * 31u + static_cast<u32>(i % count),
            flats[i], volumes[i], cubes[i]);
        if (textures[i] == nullptr)
            return picture;
    }
    testing::Held<Surface> target;
    EXPECT_EQ(d.createRenderTarget(draw.width, draw.height, draw.target, 0, 0, true, target.out()), kOk);
    ShaderBlobDesc vertexDesc;
    vertexDesc.stage = kVertexStage;
    vertexDesc.routineId = utilityRoutineId(draw.vertex);
    vertexDesc.constants = {testing::plainFastFloats("gTargetSize", 0)};
    vertexDesc.outputs = {{0, 0}};
    for (u32 k = 1; k < draw.vertexOutputs; ++k)
        vertexDesc.outputs.push_back({5, k - 1});
    const std::vector<u32> vertexCode = writeShaderBlob(vertexDesc);
    testing::Held<VertexShader> vertex;
    EXPECT_EQ(d.createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()), vertex.out()),
              kOk);
    ShaderBlobDesc pixelDesc;
    pixelDesc.stage = kPixelStage;
    pixelDesc.routineId = utilityRoutineId(draw.routine);
    pixelDesc.constants = draw.constants;
    for (u32 s = 0; s < count; ++s)
        pixelDesc.constants.push_back(
            {"Map" + std::to_string(s), ShaderRegisterSet::Sampler, s, 1, ShaderDataType::Sampler2D});
    pixelDesc.outputs = {{kUsageColor, 0}};
    pixelDesc.variantWords = draw.words;
    const std::vector<u32> pixelCode = writeShaderBlob(pixelDesc);
    testing::Held<PixelShader> pixel;
    EXPECT_EQ(d.createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), pixel.out()), kOk);
    const VertexElement layout[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    testing::Held<VertexDeclaration> declaration;
    EXPECT_EQ(d.createVertexDeclaration(layout, declaration.out()), kOk);
    testing::Held<VertexBuffer> buffer;
    EXPECT_EQ(d.createVertexBuffer(16 * 4, 0, 0, Pool::Managed, buffer.out()), kOk);
    if (vertex.get() == nullptr || pixel.get() == nullptr || declaration.get() == nullptr ||
        buffer.get() == nullptr || target.get() == nullptr)
        return picture;
    // The whole target as a strip: x, y, u, v.
    const f32 corners[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    void* at = nullptr;
    EXPECT_EQ(buffer->lock(0, 0, &at, 0), kOk);
    if (at == nullptr)
        return picture;
    std::memcpy(at, corners, sizeof corners);
    EXPECT_EQ(buffer->unlock(), kOk);
    const f32 size[4] = {static_cast<f32>(draw.width), static_cast<f32>(draw.height), 1.0f / draw.width,
                         1.0f / draw.height};
    for (u32 frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(d.beginScene(), kOk);
        EXPECT_EQ(d.setRenderTarget(0, target.get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setViewport({0, 0, draw.width, draw.height, 0.0f, 1.0f});
        d.setVertexShaderConstantF(0, size, 1);
        d.setVertexShader(vertex.get());
        d.setVertexDeclaration(declaration.get());
        d.setPixelShader(pixel.get());
        d.setPixelShaderConstantF(0, draw.registers[0].data(), static_cast<u32>(draw.registers.size()));
        for (u32 s = 0; s < count; ++s) {
            d.setTexture(s, textures[frame * count + s]);
            d.setSamplerState(s, SamplerState::MagFilter, draw.maps[s].filter);
            d.setSamplerState(s, SamplerState::MinFilter, draw.maps[s].filter);
            for (const SamplerState axis :
                 {SamplerState::AddressU, SamplerState::AddressV, SamplerState::AddressW})
                d.setSamplerState(s, axis, draw.maps[s].address);
        }
        d.setStreamSource(0, buffer.get(), 0, 16);
        EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        EXPECT_EQ(d.endScene(), kOk);
    }
    void* bits = nullptr;
    u32 pitch = 0;
    EXPECT_EQ(target->lockRect(&bits, &pitch, 0), kOk);
    if (bits == nullptr)
        return picture;
    const u32 rowBytes = draw.width * testing::plainFastTexelBytes(draw.target);
    for (u32 y = 0; y < draw.height; ++y)
        picture.insert(picture.end(), static_cast<const u8*>(bits) + y * pitch,
                       static_cast<const u8*>(bits) + y * pitch + rowBytes);
    EXPECT_EQ(target->unlockRect(), kOk);
    return picture;
}

// The dome's fast draws keep the scatter maps' corners from run to run of a draw: a dome drawn
// in the frame after another, over maps of the same sizes on the same samplers but of other
// texels, reads its own, by day and at night.
TEST(SkyRunForms, ADomeOverOtherScatterMapsOfTheSameSizesReadsItsOwnTexels) {
    const f64 e = 30.0 * kPi / 180.0;
    const f64 sun[3] = {std::cos(e), std::sin(e), 0.0};
    const std::vector<f32> sky = skyBlock(sun, {60000.0, 40000.0, 1e-4, 1000.0, 1500.0});
    testing::PlainFastDraw draw;
    for (size_t k = 0; k + 3 < sky.size(); k += 4)
        draw.registers.push_back({sky[k], sky[k + 1], sky[k + 2], sky[k + 3]});
    // Rays that fan out above and below the horizon, over a grid of 3 x 5.
    const f32 across[16] = {0.8f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 1, -0.4f, -0.3f, 0, 1};
    for (u32 k = 0; k < 16; k += 4)
        draw.registers.push_back({across[k], across[k + 1], across[k + 2], across[k + 3]});
    draw.registers.push_back({0.0f, 600.0f, 0.0f, 1.0f});
    draw.registers[6][3] = 0.6f; // the starry sky's intensity
    // A grid of 2 x 2 over maps of as many texels: the pixels read one cell's corners, those that
    // the frame before read.
    draw.registers[8][0] = draw.registers[8][1] = 2.0f;
    draw.routine = "skydome";
    draw.constants = {testing::plainFastFloats("gSky", 0, 11),
                      testing::plainFastFloats("gInverseViewProjection", 11, 4),
                      testing::plainFastFloats("gEyePosition", 15)};
    const testing::PlainFastMap halves{Format::A16B16G16R16F, 2, 2, 2}, depth{Format::R32F, 16, 16, 2};
    const testing::PlainFastMap picture{Format::A8R8G8B8, 16, 16, 2};
    draw.maps = {halves, halves, picture, halves, depth, depth};
    draw.words = std::vector<u32>(1 + draw.maps.size(), 0u);
    draw.target = Format::A16B16G16R16F;
    draw.width = 16;
    draw.height = 12;
    for (const f32 night : {0.0f, 0.9f}) {
        SCOPED_TRACE(::testing::Message() << "night factor " << night);
        draw.registers[7][3] = night;
        const std::vector<u8> plain = skyDomeOverNewMaps(true, draw);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(plain == skyDomeOverNewMaps(false, draw));
    }
}

// The run forms' exponential against std::exp, bit for bit: the eight-lane form over every float
// whose result is a normal float other than 1, and both forms with the inputs that take std::exp
// itself (results of 1, not normal, infinite, not a number) in each lane among ordinary neighbours.
// Whether lane l of `got` is std::exp(x[l]) to the bit; a failure names the first lane that is not.
template <class L> bool sameAsStdExp(const L& x, const L& got, const char* form) {
    for (u32 l = 0; l < sizeof(L) / sizeof(f32); ++l) {
        const f32 want = std::exp(x[l]);
        if (std::bit_cast<u32>(got[l]) != std::bit_cast<u32>(want)) {
            ADD_FAILURE() << form << ": exp(" << std::hexfloat << x[l] << ") in lane " << l << " is "
                          << got[l] << ", std::exp " << want;
            return false;
        }
    }
    return true;
}
bool wideSame(const ExpWide& x) {
    ExpWide got;
    expWide(x, got);
    return sameAsStdExp(x, got, "expWide");
}
bool fourSame(const ExpLanes& x) {
    return sameAsStdExp(x, expLanes(x), "expLanes");
}

// From -87 to -2^-26 results fall near the midpoints between floats as often as anywhere: every
// float there, eight at a time, so both halves of the wide form see each.
TEST(ExpLanes, EveryNegativeFloatWithANormalResultIsStdExpBitForBit) {
    const u32 smallest = std::bit_cast<u32>(0x1p-26f), largest = std::bit_cast<u32>(87.0f);
    const auto negative = [](u32 magnitude) { return std::bit_cast<f32>(magnitude | 0x80000000u); };
    for (u32 b = smallest; b <= largest; b += 8) {
        ExpWide x;
        for (u32 l = 0; l < 8; ++l)
            x[l] = negative(std::min(b + l, largest));
        if (!wideSame(x))
            return;
    }
}

TEST(ExpLanes, InputsOutsideTheDoubleFormAreStdExpInEveryLane) {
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
    const ExpWide ordinary = {-0.25f, -3.5f, -40.0f, -0.001f, -1.5f, -60.0f, -0.125f, -7.0f};
    for (const f32 edge : edges)
        for (u32 lane = 0; lane < 8; ++lane) {
            ExpWide wide = ordinary;
            wide[lane] = edge;
            if (!wideSame(wide))
                return;
            if (lane < 4) {
                ExpLanes four = {ordinary[0], ordinary[1], ordinary[2], ordinary[3]};
                four[lane] = edge;
                if (!fourSame(four))
                    return;
            }
        }
    // Every float a sparse step apart, of both signs, through both forms.
    constexpr u64 kStep = 65521;
    for (u64 b = 0; b + 7 * kStep <= 0xFFFFFFFFu; b += 8 * kStep) {
        ExpWide x;
        for (u32 l = 0; l < 8; ++l)
            x[l] = std::bit_cast<f32>(static_cast<u32>(b + l * kStep));
        if (!wideSame(x) || !fourSame(ExpLanes{x[0], x[1], x[2], x[3]}) ||
            !fourSame(ExpLanes{x[4], x[5], x[6], x[7]}))
            return;
    }
}

} // namespace
} // namespace port::gpu
