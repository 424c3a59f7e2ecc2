#pragma once

// The joint matrix product, shared by the joint hierarchy and the motion evaluation; the rotation
// of a joint matrix is rotationQuaternion (engine/core/math/vector_math.h).

#include "engine/core/math/math_types.h"
#include "engine/core/math/vector_math.h"

// out = a x b, each element summed in k order so that every builder rounds alike; `out` may be
// `a` or `b`.
void multiplyJointMatrix(Matrix44& out, const Matrix44& a, const Matrix44& b);
