#pragma once

#include "engine/core/math/math_types.h"

// An oriented box's own frame: `coord` (rows 0-2 the axes, row 3 the centre, used with row
// vectors) and its inverse, in which the box is (-extent, extent). No state; any thread.

// The general 4x4 inverse of `coord`; false, with the identity in `inverse`, when the determinant
// is exactly 0 (such a box has no frame: the pair routines treat it as touching nothing).
bool boxFrameInverse(const Matrix44& coord, Matrix44& inverse);
// p.x M0 + p.y M1 + p.z M2 + M3: a point through the rows of m.
Vector3 framePoint(const Matrix44& m, const Vector3& p);
// d.x M0 + d.y M1 + d.z M2: a direction through the rotation rows of m.
Vector3 frameDirection(const Matrix44& m, const Vector3& d);
// The factor from world lengths to box-frame lengths a radius takes: the square root of the largest
// squared length of the inverse's rows 0-2, each over all four entries.
f32 frameRadiusScale(const Matrix44& inverse);
