#pragma once

#include "engine/core/math/math_types.h"

// Projections of simple lights into nine spherical-harmonic coefficients per colour channel.
inline constexpr u32 kShCoefficients = 9;

// A directional light of colour (x red, y green, z blue) from `direction` (a unit vector).
void shProjectDirectional(const Vector3& direction, const Vector3& colour, f32 r[kShCoefficients],
                          f32 g[kShCoefficients], f32 b[kShCoefficients]);
// A gradient between colour A and colour B along `axis` (a unit vector); only the constant and the
// three linear coefficients are non-zero.
void shProjectGradient(const Vector3& axis, const Vector3& colourA, const Vector3& colourB,
                       f32 r[kShCoefficients], f32 g[kShCoefficients], f32 b[kShCoefficients]);
