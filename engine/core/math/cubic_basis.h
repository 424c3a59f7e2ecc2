#pragma once

#include "engine/core/math/math_types.h"

// Cubic bases that turn four control values into polynomial coefficients. Shared by the function
// curves and the particle key tracks.

// For each of the first three columns j, row k of `out` becomes the coefficient of t^k of the cubic
// through in.m[0][j] .. in.m[3][j] taken at t = 0, 1, 2, 3; the fourth column of every row is 0.
// `out` may be `in`.
void mulLagrange3(Matrix44* out, const Matrix44* in);
// The same for all four columns.
void mulLagrange4(Matrix44* out, const Matrix44* in);

// Control values P0..P3 of a cubic Bezier to its coefficients, highest power first (t^3 .. t^0).
void bezierCoefficients(f32 out[4], const f32 in[4]);
// (start value, start slope, end value, end slope), slopes per unit t, to the Hermite cubic's
// coefficients, highest power first.
void hermiteCoefficients(f32 out[4], const f32 in[4]);

// Coefficients of the cubics through four control values at t = 0, 1, 2, 3: row k of the matrix
// (element k of the scalar form) is the coefficient of t^k.
class convertedMatrixHolder {
public:
    // Rows are four control points; their x, y and z columns are converted, the fourth column is 0.
    explicit convertedMatrixHolder(const Matrix44& controlRows);
    // All four columns converted.
    static convertedMatrixHolder fromRows4(const Matrix44& controlRows);
    // One cubic: the coefficients of t^0 .. t^3 in vector().
    static convertedMatrixHolder fromScalars(f32 p0, f32 p1, f32 p2, f32 p3);
    virtual ~convertedMatrixHolder() = default;

    const Matrix44& matrix() const { return mCoefficients; }
    // The scalar form's coefficients (kept in the matrix's first row).
    Vector4 vector() const;

private:
    convertedMatrixHolder() = default;

    Matrix44 mCoefficients;
};
