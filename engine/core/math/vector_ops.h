#pragma once

#include "engine/core/math/math_types.h"

#include <cmath>

// Small vector helpers shared by the math, geometry and property code. The three-component forms
// leave 0 in the fourth component; the four-component forms (suffix 4) use all of them.

// A length below this (2^-23) is too short to normalise; the vector is then left as it is.
inline constexpr f32 kNormaliseEpsilon = 1.1920929e-7f;

constexpr Vector3 add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
constexpr Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
constexpr Vector3 scale(const Vector3& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
constexpr f32 dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline f32 length(const Vector3& a) {
    return std::sqrt(dot(a, a));
}
inline Vector3 normalised(const Vector3& a) {
    const f32 l = length(a);
    return l < kNormaliseEpsilon ? a : scale(a, 1.0f / l);
}

constexpr Vector4 add4(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 scale4(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
constexpr f32 dot4(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline f32 length4(const Vector4& a) {
    return std::sqrt(dot4(a, a));
}
inline Vector4 normalised4(const Vector4& a) {
    const f32 l = length4(a);
    return l < kNormaliseEpsilon ? a : scale4(a, 1.0f / l);
}
