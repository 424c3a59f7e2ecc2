#pragma once

// The angle-order and axis-code conventions the effect data is authored in. Matrices are used with
// row vectors (rows 0-2 the turned X, Y and Z axes, row 3 the translation); angles are in radians.
// Euler order codes: 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX, the first letter's rotation applied
// first. Axis codes: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 and 6 +Z (6 is the data's "no particular axis"),
// 5 -Z, any other the zero vector.

#include "engine/core/math/math_types.h"

#include <climits>

// Truncation toward zero; NaN and values past the range give the most negative integer, as the
// processor's own conversion does, instead of undefined behaviour.
inline s32 effectTrunc(f32 v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<s32>(v);
}

// The rotation of the three angles in the order, translation row (0, 0, 0, 1); an order outside 0-5
// gives the identity. Returns out.
Matrix44& eulerToMatrix(Matrix44& out, const Vector3& angles, u32 order);
// The unit vector of the axis code, w 0. Returns out.
Vector4& axisUnitVector(Vector4& out, u32 axisCode);
// The axis of the code turned by eulerToMatrix(angles, order), w 0. Returns out.
Vector4& rotateAxisByEuler(Vector4& out, const Vector3& angles, u32 order, u32 axisCode);
// The largest of x, y and z.
f32 maxComponent3(const Vector4& v);

// The unit quaternion (x, y, z, w) of eulerToMatrix(angles, order), with w >= 0. Returns out.
Vector4& eulerToQuat(Vector4& out, const Vector3& angles, u32 order);
// The angles in the order that rebuild the quaternion's rotation (x, y, z, 0); an order outside 0-5
// gives zero angles. Returns out.
Vector3& quatToEulerOrder(Vector3& out, const Vector4& quaternion, u32 order);
