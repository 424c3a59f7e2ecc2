// The ambient occlusion's indirect bounce and its composite, called as routines over small
// generated maps; each value compared with the test's own formula in double precision.

#include "port/gpu/tests/gpu_routine_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

namespace port::gpu {
namespace {

using namespace routine_maps;

// ---- Ambient occlusion's indirect bounce.

constexpr u32 kBncSide = 16;
constexpr f64 kBncPi = 3.14159265358979323846;
// u = -0.5 x / z + 0.5, v = 0.5 y / z + 0.4375 (the centre a texel up, so the axes' terms differ).
constexpr f32 kBncProject[4] = {-0.5f, 0.5f, 0.5f, 0.4375f};
// The rectangle that holds the taps, in texels: the map inset by one, and by two at the bottom.
constexpr f32 kBncRect[4] = {1.0f, 1.0f, 15.0f, 14.0f};
f32 bncCentre(s32 i) {
    return (static_cast<f32>(i) + 0.5f) / static_cast<f32>(kBncSide);
}
std::array<f64, 3> bncViewPoint(f64 u, f64 v, f64 z) {
    return {z * (u - kBncProject[2]) / kBncProject[0], z * (v - kBncProject[3]) / kBncProject[1], z};
}

struct BncSettings {
    f32 radius = 3.0f, decay = 1.0f, inverseFallOff = 0.5f;
    u32 directions = 8;
    f32 cap = 0.0f; // the radius held to |z| x cap when set
};

// The occlusion block's layout: rectangle (register 0), the block (1-41), its tail (42); samplers
// depth, back faces, normals, colour, half normals.
MapsRun bncRun(const BncSettings& s) {
    MapsRun run;
    run.desc.stage = kPixelStage;
    run.desc.constants = {{"gFilterSourceRect", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                          {"gOcclusion", ShaderRegisterSet::Float4, 1, 41, ShaderDataType::Float},
                          {"gOcclusionTail", ShaderRegisterSet::Float4, 42, 1, ShaderDataType::Float},
                          {"s__depth", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
                          {"s__back", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D},
                          {"s__normal", ShaderRegisterSet::Sampler, 2, 1, ShaderDataType::Sampler2D},
                          {"s__colour", ShaderRegisterSet::Sampler, 3, 1, ShaderDataType::Sampler2D},
                          {"s__half", ShaderRegisterSet::Sampler, 4, 1, ShaderDataType::Sampler2D}};
    run.desc.outputs = {{kUsageColor, 0}};
    run.desc.variantWords = {0, 0, 0, 0, 0, 0, 0};
    run.floats.assign(43, {0.0f, 0.0f, 0.0f, 0.0f});
    const f32 texel = 1.0f / kBncSide;
    run.floats[0] = {kBncRect[0] * texel, kBncRect[1] * texel, kBncRect[2] * texel, kBncRect[3] * texel};
    f32* block = run.floats[1].data();
    for (u32 i = 0; i < s.directions; ++i) {
        const f64 t = static_cast<f64>(i) / s.directions, e = (60.0 * t + 30.0) * kBncPi / 180.0,
                  a = 5.0 * kBncPi * t;
        block[4 * i + 0] = static_cast<f32>(std::cos(a) * std::cos(e));
        block[4 * i + 1] = static_cast<f32>(std::sin(e));
        block[4 * i + 2] = static_cast<f32>(std::sin(a) * std::cos(e));
        block[4 * i + 3] = 1.0f;
    }
    std::copy(kBncProject, kBncProject + 4, block + 136);
    block[156] = s.radius;
    block[157] = s.decay;
    block[158] = s.inverseFallOff;
    block[159] = 1.0f / static_cast<f32>(s.directions);
    block[160] = s.cap;
    return run;
}

// A floor facing the eye at z = -10 and a wall standing out of it to z = -7 over the columns from
// 8 on; the wall's face toward the floor (its left side) is what the floor sees. The wall is red,
// the floor grey.
constexpr s32 kBncWallColumn = 8;
f32 bncDepth(s32 i) {
    return i >= kBncWallColumn ? -7.0f : -10.0f;
}
std::array<f32, 4> bncColour(s32 i) {
    return i >= kBncWallColumn ? std::array<f32, 4>{0.9f, 0.1f, 0.1f, 1.0f}
                               : std::array<f32, 4>{0.5f, 0.5f, 0.5f, 1.0f};
}
// The half-size normals: the wall's texels face left (-x, toward the floor beside it), the floor's
// face the eye; encoded n x 0.5 + 0.5.
std::array<f32, 4> bncHalfNormal(s32 i) {
    return i >= kBncWallColumn ? std::array<f32, 4>{0.0f, 0.5f, 0.5f, 1.0f}
                               : std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f};
}

// The test's bounce at texel (i, j) of the floor, its normal (0, 0, 1).
std::array<f64, 3> bncExpected(const BncSettings& s, s32 i, s32 j) {
    const f64 u = bncCentre(i), v = bncCentre(j);
    const std::array<f64, 3> p = bncViewPoint(u, v, bncDepth(i));
    std::array<f64, 3> sum = {0.0, 0.0, 0.0};
    f64 r = s.radius;
    if (s.cap != 0.0f)
        r = std::min(r, std::fabs(p[2] * s.cap));
    for (u32 k = 0; k < s.directions; ++k) {
        const f64 t = static_cast<f64>(k) / s.directions, e = (60.0 * t + 30.0) * kBncPi / 180.0,
                  a = 5.0 * kBncPi * t;
        const f64 dx = std::cos(a) * std::cos(e), dy = std::sin(e), dz = std::sin(a) * std::cos(e);
        // The normal (0, 0, 1)'s frame: x along -y, y along the normal, z along x.
        const f64 q[3] = {p[0] + r * dz, p[1] - r * dx, p[2] + r * dy};
        if (!(q[2] < 0.0))
            continue;
        const f64 su = std::clamp(kBncProject[0] * q[0] / q[2] + kBncProject[2], f64{kBncRect[0]} / kBncSide,
                                  f64{kBncRect[2]} / kBncSide);
        const f64 sv = std::clamp(kBncProject[1] * q[1] / q[2] + kBncProject[3], f64{kBncRect[1]} / kBncSide,
                                  f64{kBncRect[3]} / kBncSide);
        const s32 ti =
            std::clamp(static_cast<s32>(std::floor(su * kBncSide)), 0, static_cast<s32>(kBncSide) - 1);
        const std::array<f64, 3> at = bncViewPoint(su, sv, bncDepth(ti));
        f64 w[3] = {at[0] - p[0], at[1] - p[1], at[2] - p[2]};
        const f64 d = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (f64& c : w)
            c /= d;
        const std::array<f32, 4> nq = bncHalfNormal(ti);
        const f64 nqv[3] = {nq[0] * 2.0 - 1.0, nq[1] * 2.0 - 1.0, nq[2] * 2.0 - 1.0};
        const f64 form =
            std::max(0.0, w[2]) * std::max(0.0, -(nqv[0] * w[0] + nqv[1] * w[1] + nqv[2] * w[2]));
        const f64 base = 1.0 - d * s.inverseFallOff / r;
        if (!(form > 0.0) || !(base > 0.0))
            continue;
        const std::array<f32, 4> colour = bncColour(ti);
        for (u32 c = 0; c < 3; ++c)
            sum[c] += colour[c] * form * std::pow(base, s.decay);
    }
    for (f64& c : sum)
        c /= s.directions;
    return sum;
}

void bncFloorAndWall(MapsRun& run) {
    run.maps.side = kBncSide;
    run.maps.samplers = {
        [](s32 i, s32) {
            const f32 z = bncDepth(i);
            return std::array<f32, 4>{z, z, z, z};
        },
        [](s32, s32) {
            return std::array<f32, 4>{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        },
        [](s32, s32) {
            return std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f};
        },
        [](s32 i, s32) { return bncColour(i); },
        [](s32 i, s32) { return bncHalfNormal(i); },
    };
}

TEST(OcclusionBounceRoutine, TheFloorBesideARedWallTakesItsColour) {
    struct Case {
        const char* what;
        BncSettings settings;
        s32 column;
        s32 row = 8;
    };
    const Case cases[] = {
        {"beside the wall", {}, 7},
        {"a texel further off", {}, 6},
        {"decay 2, the fall-off over four radii", {3.0f, 2.0f, 0.25f}, 7},
        {"thirteen directions", {3.0f, 1.0f, 0.5f, 13}, 6},
        {"the radius held to a fifth of the depth", {3.0f, 1.0f, 0.5f, 8, 0.2f}, 7},
        {"a row near the rectangle's bottom", {3.0f, 1.0f, 0.5f, 8}, 7, 13},
    };
    f64 nearRed = 0.0, farRed = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapsRun run = bncRun(c.settings);
        bncFloorAndWall(run);
        const std::array<f64, 3> want = bncExpected(c.settings, c.column, c.row);
        run.inputs = {{bncCentre(c.column), bncCentre(c.row), 0.0f, 0.0f}};
        const std::array<f32, 4> got = run.run("occlusionbounce")[0];
        for (u32 k = 0; k < 3; ++k)
            // Float and double: a few parts in 10^7 a term.
            EXPECT_NEAR(got[k], want[k], 1e-5) << k;
        EXPECT_EQ(got[3], 1.0f);
        if (c.column == 7 && c.row == 8 && c.settings.decay == 1.0f && c.settings.cap == 0.0f)
            nearRed = want[0];
        if (c.column == 6)
            farRed = want[0];
        // The wall is red: what it sends is redder than it is green; every case reaches it.
        EXPECT_GT(want[0], want[1]);
    }
    // The fixture shows what it tests: the wall's light reaches the floor beside it, less further off.
    EXPECT_GT(nearRed, 0.01);
    EXPECT_LT(farRed, nearRed);
}

TEST(OcclusionBounceRoutine, NothingComesBackWithoutASurfaceOrWithoutColour) {
    // Beside the wall, but the draw binds no scene colour.
    MapsRun dark = bncRun({});
    bncFloorAndWall(dark);
    dark.unbound = 1u << 3;
    dark.inputs = {{bncCentre(7), bncCentre(8), 0.0f, 0.0f}};
    EXPECT_EQ(dark.run("occlusionbounce")[0], (std::array<f32, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

    MapsRun run = bncRun({});
    bncFloorAndWall(run);
    run.maps.samplers[0] = [](s32, s32) { return std::array<f32, 4>{-FLT_MAX, 0.0f, 0.0f, 0.0f}; };
    run.inputs = {{bncCentre(7), bncCentre(8), 0.0f, 0.0f}};
    EXPECT_EQ(run.run("occlusionbounce")[0], (std::array<f32, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    // An open floor: nothing stands near enough to send it light.
    MapsRun open = bncRun({});
    bncFloorAndWall(open);
    open.maps.samplers[0] = [](s32, s32) { return std::array<f32, 4>{-10.0f, -10.0f, -10.0f, -10.0f}; };
    open.maps.samplers[4] = [](s32, s32) { return std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f}; };
    open.inputs = {{bncCentre(7), bncCentre(8), 0.0f, 0.0f}};
    const std::array<f32, 4> got = open.run("occlusionbounce")[0];
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.0f);
}

TEST(OcclusionBounceCompositeRoutine, SumsBothMapsTimesTheBounceIntensity) {
    struct Case {
        bool block;
        f32 intensity;
    };
    for (const Case& c : {Case{true, 2.5f}, Case{true, 0.0f}, Case{false, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << (c.block ? "intensity " : "no block ") << c.intensity);
        MapsRun run;
        run.desc.stage = kPixelStage;
        run.desc.constants = {{"s__src", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
                              {"s__local", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D},
                              {"s__global", ShaderRegisterSet::Sampler, 2, 1, ShaderDataType::Sampler2D}};
        if (c.block) {
            run.desc.constants.push_back(
                {"gOcclusionComposite", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float});
            run.floats = {{1.5f, c.intensity, 0.0f, 0.0f}};
        }
        run.desc.outputs = {{kUsageColor, 0}};
        run.desc.variantWords = {0, 0, 0, 0};
        // Maps that differ texel by texel, read at texel (3, 11).
        run.maps.samplers = {[](s32, s32) {
                                 return std::array<f32, 4>{1.0f, 1.0f, 1.0f, 1.0f};
                             },
                             [](s32 i, s32 j) {
                                 return std::array<f32, 4>{0.01f * i, 0.02f * (j - 10), 0.03f, 1.0f};
                             },
                             [](s32 i, s32 j) {
                                 return std::array<f32, 4>{0.05f, 0.01f * (i + j) - 0.1f, 0.0f, 1.0f};
                             }};
        run.inputs = {{bncCentre(3), bncCentre(11), 0.0f, 0.0f}};
        const std::array<f32, 4> got = run.run("occlusionbouncecomposite")[0];
        const f64 k = c.block ? c.intensity : 1.0;
        EXPECT_NEAR(got[0], (0.03 + 0.05) * k, 1e-6);
        EXPECT_NEAR(got[1], (0.02 + 0.04) * k, 1e-6);
        EXPECT_NEAR(got[2], 0.03 * k, 1e-6);
        EXPECT_EQ(got[3], 0.0f) << "the additive blend leaves the target's alpha";
        // A channel below 0 adds nothing: at texel (3, 5) both maps' green is negative.
        run.inputs = {{bncCentre(3), bncCentre(5), 0.0f, 0.0f}};
        const std::array<f32, 4> floored = run.run("occlusionbouncecomposite")[0];
        EXPECT_NEAR(floored[0], (0.03 + 0.05) * k, 1e-6);
        EXPECT_EQ(floored[1], 0.0f);
        EXPECT_NEAR(floored[2], 0.03 * k, 1e-6);
    }
    // A call without its coordinate draws nothing.
    MapsRun bare;
    bare.desc.stage = kPixelStage;
    const ShaderRoutine entry = mapsRoutine("occlusionbouncecomposite");
    ASSERT_NE(entry, nullptr);
    f32 out[1][4] = {};
    ShaderRoutineContext c;
    c.table = &bare.desc;
    c.inputCount = 0;
    c.outputs = out;
    c.outputCount = 1;
    EXPECT_FALSE(entry(c));
}

} // namespace
} // namespace port::gpu
