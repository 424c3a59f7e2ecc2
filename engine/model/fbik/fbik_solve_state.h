#pragma once

// The working state of one solve, shared by its three files (the frame of the solve, the
// iterations and the final pose). Points are body-local: relative to the body frame the
// preparation built.

#include "engine/core/math/vector_math.h"
#include "engine/model/fbik/fbik_math.h"
#include "engine/model/fbik/fbik_model.h"

#include <cmath>

struct uFullbodyIKHuman2::SolveState {
    Vector4 point[kNodeNum] = {}; // by node index; only the nodes the solve moves are filled
    Vector4 animated3{}, animated6{}, animated25{};
    Vector4 chest{};
    Vector4 body{};
    f32 reach[kLimbNum] = {};
    f32 footHeight = 0.0f;

    bool upperFlag = false;
    bool spineFlag[5] = {};
    bool rCollarFlag = false, lCollarFlag = false;
    f32 upperShare = 0.0f;
    f32 spineShare[5] = {};
    f32 shareSum = 0.0f;

    Vector4 totalUpper = fbik::identityQuat();
    Vector4 totalLower = fbik::identityQuat();
    Vector4 totalRCollar = fbik::identityQuat();
    Vector4 totalLCollar = fbik::identityQuat();
    Vector4 totalSpineBase = fbik::identityQuat();
    Vector4 totalSpine[5] = {fbik::identityQuat(), fbik::identityQuat(), fbik::identityQuat(),
                             fbik::identityQuat(), fbik::identityQuat()};
};

namespace fbik {

inline Vector4 add3(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
inline Vector4 sub3(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline Vector4 mul3(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
inline f32 len3(const Vector4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
inline Vector4 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}
// m with its translation row replaced by (p, 1).
inline Matrix44 placedAt(const Matrix44& m, const Vector4& p) {
    Matrix44 out = m;
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    out.m[3][3] = 1.0f;
    return out;
}
// m with its translation row (0, 0, 0, 1).
inline Matrix44 rotationPart(const Matrix44& m) {
    return placedAt(m, {});
}

} // namespace fbik
