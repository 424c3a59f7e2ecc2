/*
 * Builds rotations from directions and applies them to vectors and points, with matrices in
 * row-vector form. Quaternions are turned into matrices by quatMatrix, which rotateVector and
 * makeRotationFromTo share. A partial turn is made in two ways: arcRotation builds the full arc
 * and scales it through the polynomial slerp, while makeRotationFromTo scales the angle itself and
 * uses real sines. Inputs to rotateVector should be unit quaternions; rotateAboutPivot normalises
 * first.
 */
#include "engine/model/fbik/fbik_math.h"

#include "engine/core/math/vector_math.h"

#include <algorithm>
#include <cmath>

namespace fbik {

namespace {

f32 dot3(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector4 cross3(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
Vector4 scale3(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
f32 length3(const Vector4& a) {
    return std::sqrt(dot3(a, a));
}

} // namespace

Vector4 quatMul(const Vector4& a, const Vector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Matrix44 quatMatrix(const Vector4& q) {
    return makePoseMatrix(Vector3{}, q);
}

Vector4 matrixQuat(const Matrix44& m) {
    return rotationQuaternion(m);
}

Vector4 rotateVector(const Vector4& v, const Vector4& q) {
    const Matrix44 r = quatMatrix(q);
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
            v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0.0f};
}

// Approximates sin(u * angle) / sin(angle) for cos(angle) = b, with b from 0 to 1. Near b = 1 the
// true formula becomes 0 / 0, but this one divides by b + 1: for u = 1 and b = 1 the sum is about
// 2 and the weight about 1.
f32 slerpWeight(f32 u, f32 b) {
    const f32 c = ((b * 0.0058487062f - 0.015671898f) * b + 0.014189627f) * b - 0.004354103f;
    const f32 d = ((0.10792796f - b * 0.014393978f) * b - 0.1730437f) * b + 0.07949824f;
    const f32 e = ((0.08610324f - b * 0.03465123f) * b + 0.5945658f) * b - 0.6461396f;
    const f32 f = ((b * 0.043199494f - 0.17836577f) * b + 0.56429297f) * b + 1.5709944f;
    const f32 u2 = u * u;
    return u * (u2 * (u2 * (u2 * c + d) + e) + f) / (b + 1.0f);
}

Vector4 slerpPoly(const Vector4& a, const Vector4& b, f32 t) {
    const f32 c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation. Flipping the weight of b when the dot product is negative
    // takes the shorter arc, and the absolute value keeps slerpWeight within its range.
    const f32 sign = c < 0.0f ? -1.0f : 1.0f;
    const f32 cb = std::fabs(c);
    const f32 ka = slerpWeight(1.0f - t, cb);
    const f32 kb = sign * slerpWeight(t, cb);
    return {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
}

Vector4 arcRotation(const Vector4& from, const Vector4& to, f32 rate) {
    const f32 lf = length3(from), lt = length3(to);
    // A target on the pivot itself has no direction to turn toward.
    if (lf < kTinyLength || lt < kTinyLength)
        return identityQuat();
    const Vector4 a = scale3(from, 1.0f / lf);
    const Vector4 b = scale3(to, 1.0f / lt);
    const f32 d = dot3(a, b);
    Vector4 q;
    // For nearly opposite directions the cross product vanishes and s below would approach 0, so a
    // half turn about an axis perpendicular to a is built instead. The helper r must not be
    // parallel to a; Z is kept only when both x and y of a are at least 0.01 in size.
    if (d < -0.999f) {
        Vector4 r{0.0f, 0.0f, 1.0f, 0.0f};
        if (std::fabs(a.x) < 0.01f)
            r = {1.0f, 0.0f, 0.0f, 0.0f};
        else if (std::fabs(a.y) < 0.01f)
            r = {0.0f, 1.0f, 0.0f, 0.0f};
        Vector4 n = cross3(a, r);
        n = scale3(n, 1.0f / length3(n));
        const double h = 1.5707963705062866;
        const f32 sh = static_cast<f32>(std::sin(h));
        q = {n.x * sh, n.y * sh, n.z * sh, static_cast<f32>(std::cos(h))};
    } else {
        // s is twice the cosine of the half angle, so dividing the cross product by it gives the
        // sine of the half angle along the axis. For perpendicular directions d = 0, s is about
        // 1.414, and both the axis part and w come to about 0.707, a 90 degree turn.
        const f32 s = std::sqrt((1.0f + d) * 2.0f);
        const Vector4 c = cross3(a, b);
        q = {c.x / s, c.y / s, c.z / s, s * 0.5f};
    }
    return slerpShare(q, rate);
}

Vector4 rotateAboutPivot(const Vector4& point, const Vector4& pivot, const Vector4& q) {
    const f32 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Blended quaternions are not exactly unit length and would scale the offset from the pivot.
    // An all-zero one counts as no rotation.
    const Vector4 n = l > 0.0f ? Vector4{q.x / l, q.y / l, q.z / l, q.w / l} : identityQuat();
    const Vector4 r = rotateVector({point.x - pivot.x, point.y - pivot.y, point.z - pivot.z, 0.0f}, n);
    return {pivot.x + r.x, pivot.y + r.y, pivot.z + r.z, 0.0f};
}

Matrix44 orthoInverse(const Matrix44& f) {
    Matrix44 out;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            out.m[r][c] = f.m[c][r];
    // The position is projected on each axis and negated. With identity axes and position (3, 0,
    // 0) the result is (-3, 0, 0).
    for (u32 c = 0; c < 3; ++c)
        out.m[3][c] = -(f.m[3][0] * f.m[c][0] + f.m[3][1] * f.m[c][1] + f.m[3][2] * f.m[c][2]);
    out.m[3][3] = 1.0f;
    return out;
}

Vector4 transformPoint(const Vector4& p, const Matrix44& m) {
    Vector4 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    out.w = 1.0f;
    return out;
}

Matrix44 makeRotationFromTo(const Vector4& a, const Vector4& b, f32 fraction) {
    Matrix44 out{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Squared lengths are compared here, so a direction counts as zero below a length of about
    // 0.000345.
    if (dot3(a, a) < kTinyLength || dot3(b, b) < kTinyLength)
        return out;
    const Vector4 na = scale3(a, 1.0f / length3(a));
    const Vector4 nb = scale3(b, 1.0f / length3(b));
    const Vector4 c = cross3(na, nb);
    const f32 lc = length3(c);
    // The length of this cross product is the sine of the angle. When it is this small there is no
    // stable axis to normalise, for equal and for opposite directions alike.
    if (lc <= 0.001f)
        return out;
    const Vector4 n = scale3(c, 1.0f / lc);
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    const f32 angle = std::acos(std::clamp(dot3(na, nb), -1.0f, 1.0f));
    const f32 h = angle * fraction * 0.5f;
    const f32 s = std::sin(h);
    return quatMatrix({n.x * s, n.y * s, n.z * s, std::cos(h)});
}

} // namespace fbik
