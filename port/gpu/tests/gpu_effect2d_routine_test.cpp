// The 2D effects' strip point vertex and normal conversions, called as routines over small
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

// ---- 2D effect strip and line points.

TEST(Effect2DStripVertexRoutine, PointsGoToClipSpaceAndTheirUvFrom4096ths) {
    // The screen size behind both the constant given to the routine and the expected values. The
    // centre (320, 240) must come out as clip (0, 0).
    constexpr f64 kWidth = 640.0, kHeight = 480.0;
    struct Case {
        f32 x, y;
        bool textured;
        f32 u, v; // 4096ths
    };
    // In the second case 2048 and 4096 become 0.5 and 1. In the third, -512 becomes -0.125, so
    // coordinates outside 0 to 1 must not be clamped.
    const Case cases[] = {
        {0.0f, 0.0f, true, 0.0f, 0.0f},
        {320.0f, 240.0f, true, 2048.0f, 4096.0f},
        {600.5f, 17.25f, true, 1024.0f, -512.0f},
        {40.0f, 470.0f, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << (c.textured ? " strip" : " line"));
        MapsRun run;
        run.desc.stage = kVertexStage;
        run.desc.constants = {{"gPrimScreen", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
        run.floats = {{static_cast<f32>(1.0 / kWidth), static_cast<f32>(-1.0 / kHeight), 0.0f, 0.0f}};
        run.inputs = {{c.x, c.y, 0.0f, 0.0f}, {0.25f, 0.5f, 0.75f, 1.0f}};
        // A line point has no third input, and its texture coordinates are then expected to be 0.
        if (c.textured)
            run.inputs.push_back({c.u, c.v, 0.0f, 0.0f});
        // Three outputs: position, texture coordinates, colour. The colour is the second input but
        // the third output.
        const auto out = run.run("e2dstripvertex", 3);
        EXPECT_NEAR(out[0][0], 2.0 * c.x / kWidth - 1.0, 1e-6);
        EXPECT_NEAR(out[0][1], 1.0 - 2.0 * c.y / kHeight, 1e-6);
        EXPECT_EQ(out[0][3], 1.0f);
        EXPECT_NEAR(out[1][0], c.textured ? c.u / 4096.0 : 0.0, 1e-7);
        EXPECT_NEAR(out[1][1], c.textured ? c.v / 4096.0 : 0.0, 1e-7);
        EXPECT_EQ(out[2], (std::array<f32, 4>{0.25f, 0.5f, 0.75f, 1.0f})) << "the colour is handed on";
    }
}

// ---- 2D effect normal conversion.

// The work target: a height ramp h = 0.05 i + 0.02 j in red, 0.03 i in alpha, a tangent normal in
// green and blue around a tilt; its luminance follows from the channels.
std::array<f32, 4> e2bWorkTexel(s32 i, s32 j) {
    // At i = 6, j = 9, the texel tested below, red is 0.30 + 0.18 = 0.48 and alpha is 0.18. Red
    // and alpha rise at different rates, so reading the wrong channel changes the normal.
    return {0.05f * static_cast<f32>(i) + 0.02f * static_cast<f32>(j), 0.6f, 0.9f,
            0.03f * static_cast<f32>(i)};
}
// Any mode but 2 and 3 falls to the luminance. The caller asks only for modes 2 to 4, so in
// practice that means mode 4.
f64 e2bHeight(u32 mode, s32 i, s32 j) {
    const std::array<f32, 4> t = e2bWorkTexel(i, j);
    return mode == 2   ? t[0]
           : mode == 3 ? t[3]
                       : 0.299 * static_cast<f64>(t[0]) + 0.587 * static_cast<f64>(t[1]) + 0.114 * t[2];
}

TEST(Effect2DNormalRoutine, EachModeTurnsTheWorkTargetIntoItsNormal) {
    // A work target three times as high as it is wide: a step of the wrong axis lands on another
    // texel.
    constexpr s32 kI = 6, kJ = 9;
    constexpr u32 kSide = 16, kRows = 48;
    for (const u32 mode : {0u, 1u, 2u, 3u, 4u, 7u})
        for (const f32 p : {1.0f, 2.5f}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " parameter " << p);
            MapsRun run;
            run.desc.stage = kPixelStage;
            run.desc.constants = {
                {"gEffect2DNormal", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                {"__FilterTexture0__invsize", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float},
                {"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
            run.desc.outputs = {{kUsageColor, 0}};
            // The routine reads its mode from the third variant word.
            run.desc.variantWords = {0, 0, mode};
            run.floats = {{p, 0.0f, 0.0f, 0.0f}, {1.0f / kSide, 1.0f / kRows, 0.0f, 0.0f}};
            run.maps.samplers = {e2bWorkTexel};
            run.maps.rows = kRows;
            // The half puts the coordinate on the centre of the texel, here 6.5 / 16 and 9.5 / 48.
            run.inputs = {{(kI + 0.5f) / kSide, (kJ + 0.5f) / kRows, 0.0f, 0.0f}};
            const std::array<f32, 4> got = run.run("e2dnormal")[0];
            const std::array<f32, 4> t = e2bWorkTexel(kI, kJ);
            f64 n[3];
            // The channels are unpacked from 0..1 to -1..1. The parameter scales x and y but not
            // z, so a larger one tilts the normal further: with 2.5, the texel (0.48, 0.6, 0.9)
            // gives (-0.1, 0.5, 0.8) before normalising.
            if (mode == 1) {
                n[0] = (2.0 * t[0] - 1.0) * p;
                n[1] = (2.0 * t[1] - 1.0) * p;
                n[2] = 2.0 * t[2] - 1.0;
            } else if (mode >= 2 && mode <= 4) {
                // Central differences over the two neighbours on each axis. For mode 2 and
                // parameter 1, x is (0.43 - 0.53) / 2 = -0.05 and y is (0.50 - 0.46) / 2 = 0.02.
                // The y difference is taken the other way round, below minus above, as rows count
                // downwards.
                n[0] = p * (e2bHeight(mode, kI - 1, kJ) - e2bHeight(mode, kI + 1, kJ)) / 2.0;
                n[1] = p * (e2bHeight(mode, kI, kJ + 1) - e2bHeight(mode, kI, kJ - 1)) / 2.0;
                n[2] = 1.0;
            } else {
                // Modes 0 and 7 fall outside the conversions, so all four channels must come back
                // exactly.
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_EQ(got[k], t[k]) << "copied as it is";
                continue;
            }
            const f64 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], n[k] / length * 0.5 + 0.5, 1.0 / 255.0) << k;
            EXPECT_EQ(got[3], t[3]) << "alpha kept";
            if (mode == 2) {
                // The ramp rises to the right and down: the normal leans left and up.
                EXPECT_LT(got[0], 0.5f);
                EXPECT_GT(got[1], 0.5f);
            }
        }
}

TEST(Effect2DNormalRoutine, AFlatHeightOrAZeroNormalGivesTheFacingNormal) {
    // Mode 2 over a flat height, and mode 1 over a texel that is no normal at all (and no
    // parameter block: strength 1).
    struct Case {
        u32 mode;
        std::array<f32, 4> texel;
    };
    // The flat height has differences of 0 and leaves (0, 0, 1), packed as (0.5, 0.5, 1). The
    // texel of 0.5 unpacks to a vector of length 0, which cannot be normalised, and must give that
    // same result. Alpha stays 0.8 in both.
    for (const Case& c : {Case{2, {0.3f, 0.3f, 0.3f, 0.8f}}, Case{1, {0.5f, 0.5f, 0.5f, 0.8f}}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        MapsRun run;
        run.desc.stage = kPixelStage;
        // The inverse size sits in register 0 here but in register 1 in the test above, so the
        // routine has to find it by name.
        run.desc.constants = {
            {"__FilterTexture0__invsize", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
            {"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        run.desc.outputs = {{kUsageColor, 0}};
        run.desc.variantWords = {0, 0, c.mode};
        run.floats = {{1.0f / 16, 1.0f / 16, 0.0f, 0.0f}};
        run.maps.samplers = {[t = c.texel](s32, s32) { return t; }};
        run.inputs = {{0.5f, 0.5f, 0.0f, 0.0f}};
        EXPECT_EQ(run.run("e2dnormal")[0], (std::array<f32, 4>{0.5f, 0.5f, 1.0f, 0.8f}));
    }
}

TEST(Effect2DNormalRoutine, WithoutTheBlockTheStrengthIsOne) {
    MapsRun run;
    run.desc.stage = kPixelStage;
    // Only the sampler is declared. Mode 1 reads no neighbours, so it can do without the texture
    // size as well.
    run.desc.constants = {{"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
    run.desc.outputs = {{kUsageColor, 0}};
    run.desc.variantWords = {0, 0, 1};
    const std::array<f32, 4> texel = {0.8f, 0.35f, 0.9f, 1.0f};
    run.maps.samplers = {[texel](s32, s32) { return texel; }};
    run.inputs = {{0.5f, 0.5f, 0.0f, 0.0f}};
    const std::array<f32, 4> got = run.run("e2dnormal")[0];
    // Gives (0.6, -0.3, 0.8) with a length of about 1.044, so red is expected near 0.787.
    const f64 n[3] = {2.0 * texel[0] - 1.0, 2.0 * texel[1] - 1.0, 2.0 * texel[2] - 1.0};
    const f64 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], n[k] / length * 0.5 + 0.5, 1e-6) << k;
}

TEST(Effect2DStripVertexRoutine, TooFewRegistersDrawNothing) {
    MapsRun run;
    run.desc.stage = kVertexStage;
    // The routine is fetched and called directly, with a context filled by hand, because its
    // return value is what is tested.
    const ShaderRoutine entry = mapsRoutine("e2dstripvertex");
    ASSERT_NE(entry, nullptr);
    f32 in[1][4] = {{10.0f, 20.0f, 0.0f, 0.0f}};
    f32 out[3][4] = {};
    ShaderRoutineContext c;
    c.table = &run.desc;
    c.inputs = in;
    // Only the point is passed. The array has a single row, so the routine must check the count
    // before it reads a colour from input 1.
    c.inputCount = 1;
    c.outputs = out;
    c.outputCount = 3;
    EXPECT_FALSE(entry(c)) << "a point without its colour";
}

} // namespace
} // namespace port::gpu
