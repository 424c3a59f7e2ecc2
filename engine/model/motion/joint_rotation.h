#pragma once

// Rotations of joint matrices, shared by the model unit's joint set-up and the joint hierarchy.

#include "engine/core/math/math_types.h"

// The quaternion (x, y, z, w) of the upper 3x3 part of `m` (row vectors) by the trace method: the
// largest of w, x, y, z is taken from the diagonal first; w keeps the sign it gets.
Vector4 rotationOfMatrix(const Matrix44& m);

// out = a x b, each element summed in k order so that every builder rounds alike; `out` may be
// `a` or `b`.
void multiplyJointMatrix(Matrix44& out, const Matrix44& a, const Matrix44& b);
