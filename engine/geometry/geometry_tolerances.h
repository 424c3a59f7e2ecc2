#pragma once

#include "engine/core/math/math_types.h"

// The tolerances the pair routines share, so that a caller's band and a routine's band agree.
namespace geom_tol {
// Squared lengths and plane distances this small count as zero.
inline constexpr f32 kEpsilon = 1.1920929e-7f;
// |n . direction| below this: the direction runs parallel to the plane.
inline constexpr f32 kPlaneParallel = 1e-5f;
// 1 - (dA . dB)^2 at or below this: two directions are parallel; also the touch slack of triangles.
inline constexpr f32 kParallel = 0.001f;
// The edge products of a plane crossing inside a triangle may fall this far below 0.
inline constexpr f32 kTriangleInside = -0.01f;
// |nA . nB| at or above this: two planes have no line in common.
inline constexpr f32 kPlanesParallel = 0.9999999f;
inline constexpr f32 kSlackFactor = 1.05f;
inline constexpr f32 kAxisLengthLimit = 1.0000001e-6f;
inline constexpr f32 kGrowFactor = 1.1f;
} // namespace geom_tol
