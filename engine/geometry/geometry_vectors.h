#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"

// Small vector steps the pair routines of this library share. Internal to engine/geometry; its
// sources take the namespace whole, so no file-local helper may reuse one of these names.
namespace geom_vec {

inline Vector3 of(const Float3& f) {
    return {f.x, f.y, f.z, 0.0f};
}
inline Vector3 at(const Vector3& from, const Vector3& dir, f32 t) {
    return add(from, scale(dir, t));
}
inline f32 sqDist(const Vector3& a, const Vector3& b) {
    const Vector3 d = sub(a, b);
    return dot(d, d);
}
inline Vector3 planeNormal(const PlaneRecord& p) {
    return of(p.n);
}
// The signed distance of x from the plane.
inline f32 planeSide(const PlaneRecord& p, const Vector3& x) {
    return dot(planeNormal(p), x) + p.d;
}
// The unit direction of a segment, zero when it is too short for one.
inline Vector3 segmentDir(const SegmentRecord& s) {
    const Vector3 d = sub(s.p1, s.p0);
    const f32 l2 = dot(d, d);
    return l2 < 1.1920929e-7f ? Vector3{} : scale(d, 1.0f / std::sqrt(l2));
}
// The point of a segment at a length t from p0.
inline Vector3 segmentAt(const SegmentRecord& s, f32 t) {
    return at(s.p0, segmentDir(s), t);
}
inline Vector3 boxCentre(const AabbRecord& b) {
    return scale(add(b.minpos, b.maxpos), 0.5f);
}
inline f32 axisValue(const Vector3& v, u32 k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}
inline SegmentRecord capsuleAxis(const CapsuleRecord& c) {
    return {c.p0, c.p1};
}
inline Vector3 minPerAxis(const Vector3& a, const Vector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, 0.0f};
}
inline Vector3 maxPerAxis(const Vector3& a, const Vector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, 0.0f};
}
inline Vector3 axisRow(const Matrix44& m, u32 i) {
    return {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
}

} // namespace geom_vec
