#include "engine/effect/particle/effect_math.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/motion/joint_rotation.h"

#include <cmath>

namespace {

void setRow(Matrix44& m, u32 row, f32 a, f32 b, f32 c) {
    m.m[row][0] = a;
    m.m[row][1] = b;
    m.m[row][2] = c;
    m.m[row][3] = 0.0f;
}

} // namespace

Matrix44& eulerToMatrix(Matrix44& out, const Vector3& angles, u32 order) {
    if (order > 5) {
        out = identityMatrix();
        return out;
    }
    const f32 sx = std::sin(angles.x), cx = std::cos(angles.x);
    const f32 sy = std::sin(angles.y), cy = std::cos(angles.y);
    const f32 sz = std::sin(angles.z), cz = std::cos(angles.z);
    // The products of the elementary rotations Rx, Ry, Rz in the order's letters, written out.
    switch (order) {
    case 0: // Rx Ry Rz
        setRow(out, 0, cy * cz, cy * sz, -sy);
        setRow(out, 1, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy);
        setRow(out, 2, cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy);
        break;
    case 1: // Rx Rz Ry
        setRow(out, 0, cy * cz, sz, -sy * cz);
        setRow(out, 1, sx * sy - cx * cy * sz, cx * cz, cx * sy * sz + sx * cy);
        setRow(out, 2, cx * sy + sx * cy * sz, -sx * cz, cx * cy - sx * sy * sz);
        break;
    case 2: // Ry Rx Rz
        setRow(out, 0, cy * cz - sx * sy * sz, cy * sz + sx * sy * cz, -cx * sy);
        setRow(out, 1, -cx * sz, cx * cz, sx);
        setRow(out, 2, sy * cz + sx * cy * sz, sy * sz - sx * cy * cz, cx * cy);
        break;
    case 3: // Ry Rz Rx
        setRow(out, 0, cy * cz, cx * cy * sz + sx * sy, sx * cy * sz - cx * sy);
        setRow(out, 1, -sz, cx * cz, sx * cz);
        setRow(out, 2, sy * cz, cx * sy * sz - sx * cy, cx * cy + sx * sy * sz);
        break;
    case 4: // Rz Rx Ry
        setRow(out, 0, cy * cz + sx * sy * sz, cx * sz, sx * cy * sz - sy * cz);
        setRow(out, 1, sx * sy * cz - cy * sz, cx * cz, sx * cy * cz + sy * sz);
        setRow(out, 2, cx * sy, -sx, cx * cy);
        break;
    default: // 5: Rz Ry Rx
        setRow(out, 0, cy * cz, cx * sz + sx * sy * cz, sx * sz - cx * sy * cz);
        setRow(out, 1, -cy * sz, cx * cz - sx * sy * sz, cx * sy * sz + sx * cz);
        setRow(out, 2, sy, -sx * cy, cx * cy);
        break;
    }
    out.m[3][0] = 0.0f;
    out.m[3][1] = 0.0f;
    out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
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
    const Vector4 q = rotationOfMatrix(m);
    // The same turn with w not negative.
    const f32 sign = q.w < 0.0f ? -1.0f : 1.0f;
    out = {q.x * sign, q.y * sign, q.z * sign, q.w * sign};
    return out;
}

Vector3& quatToEulerOrder(Vector3& out, const Vector4& q, u32 order) {
    out = order > 5 ? Vector3{} : matrixToEuler(makePoseMatrix(Vector3{}, q), static_cast<s32>(order));
    out.w = 0.0f;
    return out;
}
