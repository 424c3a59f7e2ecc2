/*
 * Turns the effect data's order and axis codes into matrices, unit vectors and quaternions, and
 * quaternions back into angles. A turned axis and a quaternion are both derived from
 * eulerToMatrix, so they agree with the matrix of the same angles. No state is kept, and unknown
 * codes give a neutral result instead of an error.
 */
#include "engine/effect/particle/effect_math.h"

#include "engine/core/math/vector_math.h"

#include <cmath>

Matrix44& eulerToMatrix(Matrix44& out, const Vector3& angles, u32 order) {
    // The order is unsigned, so one comparison catches everything outside 0-5; -1 then stands for
    // no valid order.
    out = makeRotationInOrder(angles, order > 5 ? -1 : static_cast<s32>(order));
    return out;
}

Vector4& axisUnitVector(Vector4& out, u32 axisCode) {
    switch (axisCode) {
    case 0:
        out = {1.0f, 0.0f, 0.0f, 0.0f};
        break;
    case 1:
        out = {-1.0f, 0.0f, 0.0f, 0.0f};
        break;
    case 2:
        out = {0.0f, 1.0f, 0.0f, 0.0f};
        break;
    case 3:
        out = {0.0f, -1.0f, 0.0f, 0.0f};
        break;
    case 4:
    case 6:
        out = {0.0f, 0.0f, 1.0f, 0.0f};
        break;
    case 5:
        out = {0.0f, 0.0f, -1.0f, 0.0f};
        break;
    default:
        out = {};
        break;
    }
    return out;
}

Vector4& rotateAxisByEuler(Vector4& out, const Vector3& angles, u32 order, u32 axisCode) {
    Matrix44 m;
    eulerToMatrix(m, angles, order);
    Vector4 a;
    axisUnitVector(a, axisCode);
    // Row vector times matrix, without row 3 because a direction takes no translation: axis code 3
    // gives minus row 1.
    for (u32 c = 0; c < 3; ++c)
        (&out.x)[c] = a.x * m.m[0][c] + a.y * m.m[1][c] + a.z * m.m[2][c];
    out.w = 0.0f;
    return out;
}

f32 maxComponent3(const Vector4& v) {
    if (v.x > v.y)
        return v.x > v.z ? v.x : v.z;
    return v.y > v.z ? v.y : v.z;
}

Vector4& eulerToQuat(Vector4& out, const Vector3& angles, u32 order) {
    Matrix44 m;
    eulerToMatrix(m, angles, order);
    const Vector4 q = rotationQuaternion(m);
    // The same turn with w not negative.
    const f32 sign = q.w < 0.0f ? -1.0f : 1.0f;
    out = {q.x * sign, q.y * sign, q.z * sign, q.w * sign};
    return out;
}

Vector3& quatToEulerOrder(Vector3& out, const Vector4& q, u32 order) {
    // The order is tested first, so matrixToEuler only receives 0-5.
    out = order > 5 ? Vector3{} : matrixToEuler(makePoseMatrix(Vector3{}, q), static_cast<s32>(order));
    out.w = 0.0f;
    return out;
}
