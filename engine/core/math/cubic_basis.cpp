/*
 * Turns four control values into cubic coefficients with fixed basis weights. The Lagrange
 * functions and the holder share one column routine and put the constant term first, whereas the
 * Bezier and Hermite functions put the t^3 term first, so the two kinds of result need different
 * evaluation code.
 */
#include "engine/core/math/cubic_basis.h"

namespace {

// Row i: what control value Pi adds to the coefficients of t^0 .. t^3 of the cubic through
// P0..P3 at t = 0, 1, 2, 3.
constexpr f32 kLagrangeBasis[4][4] = {
    {1.0f, -11.0f / 6.0f, 1.0f, -1.0f / 6.0f},
    {0.0f, 3.0f, -2.5f, 0.5f},
    {0.0f, -1.5f, 2.0f, -0.5f},
    {0.0f, 1.0f / 3.0f, -0.5f, 1.0f / 6.0f},
};

void lagrangeColumns(Matrix44* out, const Matrix44* in, u32 columns) {
    // Each output row reads all four input rows, so the sums go to a local first; writing straight
    // to `out` would spoil the input when both are one matrix.
    Matrix44 result;
    for (u32 k = 0; k < 4; ++k) {
        for (u32 j = 0; j < columns; ++j) {
            f32 sum = 0.0f;
            // Control values 0, 1, 4, 9 give 3 - 6 + 3 = 0 for t^1 and -2.5 + 8 - 4.5 = 1 for t^2:
            // the curve t^2.
            for (u32 i = 0; i < 4; ++i)
                sum += kLagrangeBasis[i][k] * in->m[i][j];
            result.m[k][j] = sum;
        }
    }
    *out = result;
}

} // namespace

void mulLagrange3(Matrix44* out, const Matrix44* in) {
    lagrangeColumns(out, in, 3);
}

void mulLagrange4(Matrix44* out, const Matrix44* in) {
    lagrangeColumns(out, in, 4);
}

void bezierCoefficients(f32 out[4], const f32 in[4]) {
    const f32 p0 = in[0], p1 = in[1], p2 = in[2], p3 = in[3];
    out[0] = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
    out[1] = 3.0f * p0 - 6.0f * p1 + 3.0f * p2;
    out[2] = -3.0f * p0 + 3.0f * p1;
    out[3] = p0;
}

void hermiteCoefficients(f32 out[4], const f32 in[4]) {
    const f32 p0 = in[0], m0 = in[1], p1 = in[2], m1 = in[3];
    out[0] = 2.0f * p0 + m0 - 2.0f * p1 + m1;
    out[1] = -3.0f * p0 - 2.0f * m0 + 3.0f * p1 - m1;
    out[2] = m0;
    out[3] = p0;
}

convertedMatrixHolder::convertedMatrixHolder(const Matrix44& controlRows) {
    mulLagrange3(&mCoefficients, &controlRows);
}

convertedMatrixHolder convertedMatrixHolder::fromRows4(const Matrix44& controlRows) {
    convertedMatrixHolder holder;
    mulLagrange4(&holder.mCoefficients, &controlRows);
    return holder;
}

convertedMatrixHolder convertedMatrixHolder::fromScalars(f32 p0, f32 p1, f32 p2, f32 p3) {
    Matrix44 rows;
    rows.m[0][0] = p0;
    rows.m[1][0] = p1;
    rows.m[2][0] = p2;
    rows.m[3][0] = p3;
    Matrix44 columns;
    // Column 0 alone holds data, so one column is converted; the loop below lays it out as row 0,
    // where vector() reads it.
    lagrangeColumns(&columns, &rows, 1);
    convertedMatrixHolder holder;
    for (u32 k = 0; k < 4; ++k)
        holder.mCoefficients.m[0][k] = columns.m[k][0];
    return holder;
}

Vector4 convertedMatrixHolder::vector() const {
    const f32* row = mCoefficients.m[0];
    return Vector4{row[0], row[1], row[2], row[3]};
}
