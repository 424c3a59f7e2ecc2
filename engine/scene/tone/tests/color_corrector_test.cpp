/*
 * Checks the corrector matrices by applying them to colours and by comparing them with the
 * identity. A table runs one or more colours through most types, and later tests cover the exact
 * and near-neutral settings, the luma form, empty level ranges and the order of composition. The
 * helpers build a corrector and do the row-vector product on the CPU, so no shader or device is
 * involved.
 */
#include "engine/scene/tone/color_corrector.h"

#include "engine/core/math/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

struct Rgb {
    f32 r, g, b;
};

// (r, g, b, 1) times the matrix.
Rgb apply(const Matrix44& m, Rgb c) {
    // The fourth input of 1 brings in row 3, the offset. Only three outputs are computed and none
    // is clamped, so results outside 0 to 1 stay visible.
    const f32 in[4] = {c.r, c.g, c.b, 1.0f};
    f32 out[3] = {};
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 4; ++i)
            out[j] += in[i] * m.m[i][j];
    return {out[0], out[1], out[2]};
}

// The second factor defaults to white, and mEnable keeps its default of true, which matters only
// to applyCorrector.
CorrectorParam corrector(CorrectorType type, Vector3 f, Vector3 g = {1.0f, 1.0f, 1.0f, 0.0f}) {
    CorrectorParam c;
    c.mType = static_cast<u32>(type);
    c.mFactor = f;
    c.mFactor2 = g;
    return c;
}

Vector3 all(f32 v) {
    return {v, v, v, 0.0f};
}

// apply never reads column 3, so it is checked separately. It must stay (0, 0, 0, 1), or the
// constant 1 would change in a product and the offsets of later correctors would be wrong.
void expectColumnThreeIsIdentity(const Matrix44& m, const char* what) {
    EXPECT_EQ(m.m[0][3], 0.0f) << what;
    EXPECT_EQ(m.m[1][3], 0.0f) << what;
    EXPECT_EQ(m.m[2][3], 0.0f) << what;
    EXPECT_EQ(m.m[3][3], 1.0f) << what;
}

TEST(ColorCorrector, EachTypeMapsColoursByItsFormula) {
    // The weight each channel gets when red is turned by a quarter about the grey axis, before the
    // sine terms are added.
    const f32 third = 1.0f / 3.0f;
    // Each row has its own tolerance: 0 where the arithmetic is exact, as for brightness 0.5 with
    // scale 1 and offset 0, and 1e-3 for the luma negative, which passes through the rounded YCbCr
    // tables. The row with a negative sum has sum = -1 and k = -1, so the red weight is -1 times
    // -1 = 1 and the output is the red input, 0.5.
    const struct {
        const char* what;
        CorrectorParam c;
        Rgb in;
        Rgb out;
        f32 tolerance;
    } cases[] = {
        {"saturation 0 on red",
         corrector(CorrectorType::Saturation, all(0.0f)),
         {1, 0, 0},
         {0.29891f, 0.29891f, 0.29891f},
         1e-6f},
        {"saturation 1 on red",
         corrector(CorrectorType::Saturation, all(1.0f)),
         {1, 0, 0},
         {1.70109f, -0.29891f, -0.29891f},
         1e-6f},
        {"saturation even, red row flat",
         corrector(CorrectorType::SaturationEven, {0.0f, 0.5f, 0.5f, 0.0f}),
         {1, 0, 0},
         {0.33333f, 0.33333f, 0.33333f},
         1e-6f},
        {"saturation even, green row kept",
         corrector(CorrectorType::SaturationEven, {0.0f, 0.5f, 0.5f, 0.0f}),
         {0, 1, 0},
         {0, 1, 0},
         1e-6f},
        {"contrast 1 low",
         corrector(CorrectorType::Contrast, all(1.0f)),
         {0.25f, 0.25f, 0.25f},
         {0, 0, 0},
         1e-6f},
        {"contrast 1 high",
         corrector(CorrectorType::Contrast, all(1.0f)),
         {0.75f, 0.75f, 0.75f},
         {1, 1, 1},
         1e-6f},
        {"brightness 0.75 black",
         corrector(CorrectorType::Brightness, all(0.75f)),
         {0, 0, 0},
         {0.5f, 0.5f, 0.5f},
         1e-6f},
        {"brightness 0.75 white",
         corrector(CorrectorType::Brightness, all(0.75f)),
         {1, 1, 1},
         {1, 1, 1},
         1e-6f},
        {"brightness 0.25 white",
         corrector(CorrectorType::Brightness, all(0.25f)),
         {1, 1, 1},
         {0.5f, 0.5f, 0.5f},
         1e-6f},
        {"brightness 0.5 is the identity",
         corrector(CorrectorType::Brightness, all(0.5f)),
         {0.2f, 0.4f, 0.9f},
         {0.2f, 0.4f, 0.9f},
         0.0f},
        {"gain",
         corrector(CorrectorType::Gain, {2.0f, 0.5f, 1.0f, 0.0f}),
         {0.25f, 0.5f, 0.75f},
         {0.5f, 0.25f, 0.75f},
         1e-6f},
        {"levels low",
         corrector(CorrectorType::Levels, all(0.2f), all(0.8f)),
         {0.2f, 0.2f, 0.2f},
         {0, 0, 0},
         1e-6f},
        {"levels middle",
         corrector(CorrectorType::Levels, all(0.2f), all(0.8f)),
         {0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f},
         1e-6f},
        {"levels high",
         corrector(CorrectorType::Levels, all(0.2f), all(0.8f)),
         {0.8f, 0.8f, 0.8f},
         {1, 1, 1},
         1e-6f},
        {"output levels black",
         corrector(CorrectorType::OutputLevels, all(0.2f), all(0.8f)),
         {0, 0, 0},
         {0.2f, 0.2f, 0.2f},
         1e-6f},
        {"output levels white",
         corrector(CorrectorType::OutputLevels, all(0.2f), all(0.8f)),
         {1, 1, 1},
         {0.8f, 0.8f, 0.8f},
         1e-6f},
        {"sepia tone of white",
         corrector(CorrectorType::SepiaTone, all(0.0f)),
         {1, 1, 1},
         {0.94117647f, 0.78431374f, 0.56862748f},
         1e-6f},
        {"sepia offset of white",
         corrector(CorrectorType::SepiaOffset, all(0.0f)),
         {1, 1, 1},
         {1.15686275f, 1.0f, 0.92156863f},
         1e-6f},
        {"sepia offset 0.5 is the identity",
         corrector(CorrectorType::SepiaOffset, all(0.5f)),
         {0.3f, 0.6f, 0.1f},
         {0.3f, 0.6f, 0.1f},
         1e-6f},
        {"negative",
         corrector(CorrectorType::Negative, all(0.0f)),
         {0.25f, 0.5f, 1.0f},
         {0.75f, 0.5f, 0.0f},
         0.0f},
        {"luma negative of grey",
         corrector(CorrectorType::LumaNegative, all(0.0f)),
         {0.2f, 0.2f, 0.2f},
         {0.8f, 0.8f, 0.8f},
         1e-3f},
        {"monochrome mean",
         corrector(CorrectorType::Monochrome, all(1.0f)),
         {0.3f, 0.6f, 0.9f},
         {0.6f, 0.6f, 0.6f},
         1e-6f},
        {"monochrome of nothing is black",
         corrector(CorrectorType::Monochrome, all(0.0f)),
         {0.3f, 0.6f, 0.9f},
         {0, 0, 0},
         0.0f},
        {"monochrome weights times a negative sum",
         corrector(CorrectorType::Monochrome, {-1.0f, 0.0f, 0.0f, 0.0f}),
         {0.5f, 0.9f, 0.9f},
         {0.5f, 0.5f, 0.5f},
         1e-6f},
        {"mix red",
         corrector(CorrectorType::MixRed, {0.5f, 0.25f, 0.25f, 0.0f}),
         {0.2f, 0.4f, 0.8f},
         {0.4f, 0.4f, 0.8f},
         1e-6f},
        {"mix green",
         corrector(CorrectorType::MixGreen, {0.0f, 0.0f, 1.0f, 0.0f}),
         {0.2f, 0.4f, 0.8f},
         {0.2f, 0.8f, 0.8f},
         1e-6f},
        {"mix blue",
         corrector(CorrectorType::MixBlue, {1.0f, 0.0f, 0.0f, 0.0f}),
         {0.2f, 0.4f, 0.8f},
         {0.2f, 0.4f, 0.2f},
         1e-6f},
        {"add",
         corrector(CorrectorType::Add, {0.1f, 0.2f, 0.3f, 0.0f}),
         {0.5f, 0.5f, 0.5f},
         {0.6f, 0.7f, 0.8f},
         1e-6f},
        {"subtract",
         corrector(CorrectorType::Subtract, {0.1f, 0.2f, 0.3f, 0.0f}),
         {0.5f, 0.5f, 0.5f},
         {0.4f, 0.3f, 0.2f},
         1e-6f},
        {"hue half turn keeps grey",
         corrector(CorrectorType::Hue, all(0.0f)),
         {0.4f, 0.4f, 0.4f},
         {0.4f, 0.4f, 0.4f},
         1e-6f},
        // A rotation by -90 degrees about the grey axis (Rodrigues: v cos + (n x v) sin + n (n . v)(1 -
        // cos)).
        {"hue quarter turn on red",
         corrector(CorrectorType::Hue, all(0.25f)),
         {1, 0, 0},
         {third, third - 1.0f / std::sqrt(3.0f), third + 1.0f / std::sqrt(3.0f)},
         1e-6f},
        {"hue quarter turn keeps grey",
         corrector(CorrectorType::Hue, all(0.25f)),
         {0.7f, 0.7f, 0.7f},
         {0.7f, 0.7f, 0.7f},
         1e-6f},
        {"none", corrector(CorrectorType::None, all(3.0f)), {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0.0f},
        {"type 24 is none",
         corrector(static_cast<CorrectorType>(24), all(3.0f)),
         {0.1f, 0.2f, 0.3f},
         {0.1f, 0.2f, 0.3f},
         0.0f},
    };
    for (const auto& c : cases) {
        const Matrix44 m = c.c.buildMatrix();
        const Rgb out = apply(m, c.in);
        EXPECT_NEAR(out.r, c.out.r, c.tolerance) << c.what;
        EXPECT_NEAR(out.g, c.out.g, c.tolerance) << c.what;
        EXPECT_NEAR(out.b, c.out.b, c.tolerance) << c.what;
        // Run for every row, so each type in the table is also checked for its fourth column.
        expectColumnThreeIsIdentity(m, c.what);
    }
}

TEST(ColorCorrector, HueAtHalfIsExactlyTheIdentity) {
    // At 0.5 the angle is exactly 0, so the sine is 0 and the cosine 1. That is why the entries
    // can be compared with EXPECT_EQ and no tolerance.
    const Matrix44 m = corrector(CorrectorType::Hue, all(0.5f)).buildMatrix();
    const Matrix44 identity = identityMatrix();
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_EQ(m.m[i][j], identity.m[i][j]) << i << j;
}

TEST(ColorCorrector, LumaTypesAtTheirNeutralSettingsAreCloseToTheIdentity) {
    // The neutral setting differs by type: 0.5 for contrast and brightness, 1 for gain, and a
    // range from 0 to 1 for both kinds of levels. All of them come down to s = 1 and t = 0.
    const struct {
        const char* what;
        CorrectorParam c;
    } cases[] = {
        {"luma contrast", corrector(CorrectorType::LumaContrast, all(0.5f))},
        {"luma brightness", corrector(CorrectorType::LumaBrightness, all(0.5f))},
        {"luma gain", corrector(CorrectorType::LumaGain, all(1.0f))},
        {"luma levels", corrector(CorrectorType::LumaLevels, all(0.0f), all(1.0f))},
        {"luma output levels", corrector(CorrectorType::LumaOutputLevels, all(0.0f), all(1.0f))},
    };
    // These matrices are the product of the two rounded conversion tables, so they miss the
    // identity slightly: m[0][0] is 0.29891 + 0.5 x 1.402 = 0.99991. The tolerance of 5e-4 allows
    // for that.
    const Matrix44 identity = identityMatrix();
    for (const auto& c : cases) {
        const Matrix44 m = c.c.buildMatrix();
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(m.m[i][j], identity.m[i][j], 5e-4f) << c.what << " " << i << j;
    }
}

TEST(ColorCorrector, LumaFormChangesOnlyLumaAndOffsetsEveryChannelAlike) {
    // LumaGain fx: M[0][0] = 0.29891 fx + 0.701, M[0][1] = 0.29891 fx - 0.299.
    const Matrix44 gain = corrector(CorrectorType::LumaGain, all(2.0f)).buildMatrix();
    // Only the luma share grows with the factor, while the chroma share of 0.701 stays: 0.59782 +
    // 0.701 = 1.29882.
    EXPECT_NEAR(gain.m[0][0], 0.29891f * 2.0f + 0.701f, 5e-4f);
    EXPECT_NEAR(gain.m[0][1], 0.29891f * 2.0f - 0.299f, 5e-4f);
    // LumaOutputLevels with f 0.25: the offset row is (t, t, t).
    const Matrix44 output = corrector(CorrectorType::LumaOutputLevels, all(0.25f), all(1.0f)).buildMatrix();
    // Here s = 0.75 and t = 0.25. The Y row of the conversion back to RGB is all ones, so t
    // reaches the three channels unchanged.
    for (u32 j = 0; j < 3; ++j)
        EXPECT_NEAR(output.m[3][j], 0.25f, 1e-6f) << j;
}

TEST(ColorCorrector, LevelsWithAnEmptyRangeLeaveTheColourAlone) {
    // The ranges are empty in all channels, in green only, in every channel at a different value,
    // and in luma. The second case shows that red and blue are left alone too, although their
    // ranges are usable.
    const CorrectorParam cases[] = {
        corrector(CorrectorType::Levels, all(0.4f), all(0.4f)),
        corrector(CorrectorType::Levels, all(0.2f), {0.8f, 0.2f, 0.9f, 0.0f}), // green empty
        corrector(CorrectorType::Levels, {0.3f, 0.2f, 0.1f, 0.0f}, {0.3f, 0.2f, 0.1f, 0.0f}),
        corrector(CorrectorType::LumaLevels, all(0.6f), all(0.6f)),
    };
    const Matrix44 identity = identityMatrix();
    for (const CorrectorParam& c : cases) {
        const Matrix44 m = c.buildMatrix();
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j) {
                // Tested apart from the equality below so that a failure shows whether a division
                // by zero got through or the matrix is merely different.
                EXPECT_TRUE(std::isfinite(m.m[i][j])) << c.mType << " " << i << j;
                EXPECT_EQ(m.m[i][j], identity.m[i][j]) << c.mType << " " << i << j;
            }
    }
}

TEST(ColorCorrector, CompositionAppliesCorrectorsInOrderAndSkipsDisabledOnes) {
    const CorrectorParam add = corrector(CorrectorType::Add, all(0.1f));
    const CorrectorParam gain = corrector(CorrectorType::Gain, all(2.0f));
    // Negative is used because it would flip the sign of the slope if the disabled corrector were
    // applied.
    CorrectorParam disabledNegative = corrector(CorrectorType::Negative, all(0.0f));
    disabledNegative.mEnable = false;
    // The factor of 7 would be plain in the result if None or the out-of-range type read it.
    const CorrectorParam none = corrector(CorrectorType::None, all(7.0f));
    // Type 30 takes another way than None: applyCorrector does not skip it, and buildMatrix
    // returns the identity from its default case.
    const CorrectorParam beyond = corrector(static_cast<CorrectorType>(30), all(7.0f));

    Matrix44 first = identityMatrix();
    for (const CorrectorParam* c :
         std::initializer_list<const CorrectorParam*>{&add, &disabledNegative, &none, &gain, &beyond})
        applyCorrector(first, *c);
    // The same two correctors in the opposite order; the results must differ, since an offset
    // added before the gain is scaled too.
    Matrix44 second = identityMatrix();
    for (const CorrectorParam* c : std::initializer_list<const CorrectorParam*>{&gain, &add})
        applyCorrector(second, *c);
    // At 0.3 the first order gives (0.3 + 0.1) x 2 = 0.8 and the second 0.6 + 0.1 = 0.7. Three
    // inputs check the slope as well as the offset.
    for (f32 v : {0.0f, 0.3f, 1.0f}) {
        EXPECT_NEAR(apply(first, {v, v, v}).g, 2.0f * v + 0.2f, 1e-6f) << v;  // (c + 0.1) 2
        EXPECT_NEAR(apply(second, {v, v, v}).g, 2.0f * v + 0.1f, 1e-6f) << v; // 2 c + 0.1
    }
}

} // namespace
