/*
 * Evaluates nine basis functions for a direction, or writes a constant and linear terms for a
 * gradient, and repeats the result for each colour channel. Both projections share one coefficient
 * order, so their outputs can be added term by term.
 */
#include "engine/core/math/spherical_harmonics.h"

namespace {

constexpr f32 kDirectionalScale = 2.956793f;
constexpr f32 kGradientConstantScale = 5.317363f;
constexpr f32 kGradientLinearScale = 2.0466514f * 1.5000013f;

void scaleBasis(const f32 basis[kShCoefficients], f32 value, f32 out[kShCoefficients]) {
    for (u32 k = 0; k < kShCoefficients; ++k)
        out[k] = value * basis[k] * kDirectionalScale;
}

void gradientChannel(const Vector3& axis, f32 a, f32 b, f32 out[kShCoefficients]) {
    // The mean of the two colours goes to the constant term and half their difference to the
    // linear ones; equal colours leave only the constant.
    const f32 half = (a - b) * 0.5f;
    out[0] = (a + b) * 0.5f * kGradientConstantScale;
    // The signs and the order y, z, x follow the linear terms of shProjectDirectional, so the
    // gradient leans towards `a` along `axis`.
    out[1] = half * (-axis.y * kGradientLinearScale);
    out[2] = half * (axis.z * kGradientLinearScale);
    out[3] = half * (-axis.x * kGradientLinearScale);
    for (u32 k = 4; k < kShCoefficients; ++k)
        out[k] = 0.0f;
}

} // namespace

void shProjectDirectional(const Vector3& direction, const Vector3& colour, f32 r[kShCoefficients],
                          f32 g[kShCoefficients], f32 b[kShCoefficients]) {
    const f32 x = direction.x, y = direction.y, z = direction.z;
    const f32 basis[kShCoefficients] = {
        0.282095f,
        -0.488603f * y,
        0.488603f * z,
        -0.488603f * x,
        1.0952548f * x * y,
        -1.0952548f * y * z,
        0.315392f * (3.0f * z * z - 1.0f),
        -1.0952548f * x * z,
        0.546274f * (x * x - y * y),
    };
    scaleBasis(basis, colour.x, r);
    scaleBasis(basis, colour.y, g);
    scaleBasis(basis, colour.z, b);
}

void shProjectGradient(const Vector3& axis, const Vector3& colourA, const Vector3& colourB,
                       f32 r[kShCoefficients], f32 g[kShCoefficients], f32 b[kShCoefficients]) {
    gradientChannel(axis, colourA.x, colourB.x, r);
    gradientChannel(axis, colourA.y, colourB.y, g);
    gradientChannel(axis, colourA.z, colourB.z, b);
}
