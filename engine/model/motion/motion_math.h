#pragma once

// Quaternion and vector helpers of the motion layers, binding and evaluation. Quaternions are
// (x, y, z, w); products are Hamilton products.

#include "engine/core/math/vector_ops.h"

#include <cmath>

inline constexpr Vector4 kIdentityQuat{0.0f, 0.0f, 0.0f, 1.0f};
// Half a thousandth of a frame: a frame this close to a whole one counts as that whole one.
inline constexpr f32 kFrameSnap = 0.0005f;

inline Vector4 quatMul(const Vector4& a, const Vector4& b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// The conjugate over the squared length; the identity for a zero quaternion.
inline Vector4 quatInv(const Vector4& q) {
    const f32 l2 = dot4(q, q);
    if (l2 == 0.0f)
        return kIdentityQuat;
    return {-q.x / l2, -q.y / l2, -q.z / l2, q.w / l2};
}

// v rotated by q (q v q*), fourth element 0.
inline Vector3 rotateByQuat(const Vector3& v, const Vector4& q) {
    const Vector4 p{v.x, v.y, v.z, 0.0f};
    const Vector4 conj{-q.x, -q.y, -q.z, q.w};
    const Vector4 r = quatMul(quatMul(q, p), conj);
    return {r.x, r.y, r.z, 0.0f};
}

// Normalised blend along the shorter arc.
inline Vector4 nlerpQuat(const Vector4& a, const Vector4& b, f32 w) {
    const Vector4 c = dot4(a, b) < 0.0f ? scale4(b, -1.0f) : b;
    return normalised4(
        {a.x + (c.x - a.x) * w, a.y + (c.y - a.y) * w, a.z + (c.z - a.z) * w, a.w + (c.w - a.w) * w});
}

inline Vector3 lerp3(const Vector3& a, const Vector3& b, f32 w) {
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, 0.0f};
}

// The mirror across the plane x = 0 of root samples.
inline Vector3 mirrorTrans(const Vector3& t) {
    return {-t.x, t.y, t.z, 0.0f};
}
inline Vector4 mirrorQuat(const Vector4& q) {
    return {q.x, -q.y, -q.z, q.w};
}

// Frames past the s32 range are whole already (and NaN stays NaN): only smaller ones are cut.
inline f32 wholeFrame(f32 f) {
    return std::fabs(f) < 2147483648.0f ? static_cast<f32>(static_cast<s32>(f)) : f;
}
