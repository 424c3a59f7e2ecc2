/*
 * Checks the cubic basis routines against polynomials whose coefficients are known beforehand. The
 * Lagrange tests sample four cubics at t = 0..3, convert the samples back to coefficients and
 * compare both the coefficients and the values they give. The Bezier and Hermite tests evaluate
 * the resulting coefficients and compare them with the defining formula or the end conditions.
 */
#include "engine/core/math/cubic_basis.h"

#include <gtest/gtest.h>

namespace {

// Four known cubics, one a column, coefficients of t^0 .. t^3.
constexpr f32 kCubics[4][4] = {
    {2.0f, -1.0f, 0.5f, 0.25f},
    {-1.0f, 3.0f, -2.0f, 1.0f},
    {4.0f, 0.0f, 0.0f, 0.0f},
    {-6.0f, 0.0f, 0.0f, 1.0f},
};

// The cubics at t = 5, worked by hand.
constexpr f32 kAtFive[4] = {40.75f, 89.0f, 4.0f, 119.0f};

// Horner's scheme with the constant term first, the opposite order to powersDown.
f32 powersUp(const f32 c[4], f32 t) {
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
}

// Rows are the cubics' values at t = 0, 1, 2, 3.
Matrix44 controlRows() {
    Matrix44 rows;
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j)
            rows.m[i][j] = powersUp(kCubics[j], static_cast<f32>(i));
    }
    return rows;
}

// Row k of `out` holds the t^k coefficients, one cubic per column. Columns from `columns` on must
// be all zero, which is how the three-column form is told from the four-column one.
void expectCoefficients(const Matrix44& out, u32 columns) {
    for (u32 j = 0; j < 4; ++j) {
        f32 c[4];
        for (u32 k = 0; k < 4; ++k) {
            c[k] = out.m[k][j];
            EXPECT_NEAR(c[k], j < columns ? kCubics[j][k] : 0.0f, 1e-4f) << "t^" << k << " column " << j;
        }
        if (j >= columns)
            continue;
        for (u32 i = 0; i < 4; ++i) {
            const f32 t = static_cast<f32>(i);
            EXPECT_NEAR(powersUp(c, t), powersUp(kCubics[j], t), 1e-4f) << "column " << j << " t " << i;
        }
        // A point outside the sampled range magnifies coefficient errors, the cubic one by 125,
        // hence the wider tolerance.
        EXPECT_NEAR(powersUp(c, 5.0f), kAtFive[j], 2e-3f) << "column " << j << " t 5";
    }
}

TEST(CubicBasis, LagrangeGivesTheCubicsThroughFourValues) {
    const Matrix44 rows = controlRows();
    Matrix44 out;
    mulLagrange3(&out, &rows);
    expectCoefficients(out, 3);
    mulLagrange4(&out, &rows);
    expectCoefficients(out, 4);

    // The output may be the input itself, so the routine must not read rows it has already
    // overwritten.
    Matrix44 inPlace = rows;
    mulLagrange4(&inPlace, &inPlace);
    expectCoefficients(inPlace, 4);
}

TEST(CubicBasis, ConvertedHoldersTakeEachForm) {
    const Matrix44 rows = controlRows();
    expectCoefficients(convertedMatrixHolder(rows).matrix(), 3);
    expectCoefficients(convertedMatrixHolder::fromRows4(rows).matrix(), 4);

    // The scalars are the first cubic at t = 0..3, for example 2 - 1 + 0.5 + 0.25 = 1.75 at t = 1;
    // its coefficients come back in x..w, constant first.
    const Vector4 v = convertedMatrixHolder::fromScalars(2.0f, 1.75f, 4.0f, 10.25f).vector();
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v.y, -1.0f, 1e-5f);
    EXPECT_NEAR(v.z, 0.5f, 1e-5f);
    EXPECT_NEAR(v.w, 0.25f, 1e-5f);
}

// Here c[0] belongs to t^3 and c[3] is the constant.
f32 powersDown(const f32 c[4], f32 t) {
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

TEST(CubicBasis, BezierCoefficientsMatchTheBernsteinForm) {
    const f32 p[4] = {1.0f, 2.0f, -1.0f, 3.0f};
    f32 c[4];
    bezierCoefficients(c, p);
    for (f32 u : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
        const f32 v = 1.0f - u;
        const f32 bernstein =
            v * v * v * p[0] + 3 * u * v * v * p[1] + 3 * u * u * v * p[2] + u * u * u * p[3];
        EXPECT_NEAR(powersDown(c, u), bernstein, 1e-5f) << u;
    }
}

TEST(CubicBasis, HermiteCoefficientsMeetTheEndValuesAndSlopes) {
    const f32 in[4] = {2.0f, -3.0f, 5.0f, 0.5f}; // p0, m0, p1, m1
    f32 c[4];
    hermiteCoefficients(c, in);
    // The derivative of powersDown's cubic, so the slopes are checked analytically rather than by
    // differences.
    auto slope = [&](f32 t) { return (3 * c[0] * t + 2 * c[1]) * t + c[2]; };
    EXPECT_NEAR(powersDown(c, 0.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(powersDown(c, 1.0f), 5.0f, 1e-5f);
    EXPECT_NEAR(slope(0.0f), -3.0f, 1e-5f);
    EXPECT_NEAR(slope(1.0f), 0.5f, 1e-5f);
}

} // namespace
