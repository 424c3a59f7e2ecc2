#pragma once

// The rotation routines of the full-body IK solve: quaternions (x, y, z, w) under the Hamilton
// product, their row-vector matrices, the polynomial slerp that replaces the trigonometric weights,
// the shortest arc between two directions and the turn of a point about a pivot. Plain functions on
// values: no allocation, no state.

#include "engine/core/math/math_types.h"

namespace fbik {

inline constexpr f32 kTinyLength = 1.1920929e-7f; // 2^-23: shorter directions count as zero

constexpr Vector4 identityQuat() {
    return {0.0f, 0.0f, 0.0f, 1.0f};
}
// a·b: rotating by the product rotates by b first, then by a.
Vector4 quatMul(const Vector4& a, const Vector4& b);
// The rotation matrix M(q): v x M(q) is v turned by q; translation row (0, 0, 0, 1).
Matrix44 quatMatrix(const Vector4& q);
// The quaternion of the upper 3x3 of m (trace method, the largest diagonal element first).
Vector4 matrixQuat(const Matrix44& m);
// v (x, y, z) turned by q (not normalised); w of the result 0.
Vector4 rotateVector(const Vector4& v, const Vector4& q);

// The weight k(u) of the polynomial slerp for |a.b| = b.
f32 slerpWeight(f32 u, f32 b);
// a blended toward b by t with polynomial weights, on the shorter arc; not renormalised.
Vector4 slerpPoly(const Vector4& a, const Vector4& b, f32 t);
// The share t of the rotation q: slerpPoly(identity, q, t).
inline Vector4 slerpShare(const Vector4& q, f32 t) {
    return slerpPoly(identityQuat(), q, t);
}

// The shortest rotation turning the direction of `from` into that of `to` (x, y, z), scaled from
// the identity by `rate`. A direction shorter than kTinyLength gives the identity.
Vector4 arcRotation(const Vector4& from, const Vector4& to, f32 rate);
// `point` turned about `pivot` by q (normalised first); w of the result 0.
Vector4 rotateAboutPivot(const Vector4& point, const Vector4& pivot, const Vector4& q);

// The inverse of a frame with orthonormal axes: the transposed 3x3 and -T x (transposed 3x3).
Matrix44 orthoInverse(const Matrix44& f);
// (p, 1) x m without the projective divide; w of the result 1.
Vector4 transformPoint(const Vector4& p, const Matrix44& m);
// The rotation matrix turning the direction of a toward that of b by `fraction` of the angle; the
// identity for a direction shorter than 2^-23 or for (nearly) parallel directions.
Matrix44 makeRotationFromTo(const Vector4& a, const Vector4& b, f32 fraction);

} // namespace fbik
