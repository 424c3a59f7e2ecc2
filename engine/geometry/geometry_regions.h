#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"

#include <algorithm>

// Triangle region codes of a point projected onto the triangle's plane, with u the weight of b and
// v that of c: bit 1 v < 0 (beyond a-b), bit 2 u < 0 (beyond a-c), bit 4 u + v > 1 (beyond b-c).
// So 0 inside (boundary included), 1, 2, 4 an edge region, 3, 5, 6 the vertex a, b, c.
u32 getTriangleRegion(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point);
// The same code; w = 1 - u - v, u and v go to the pointers that are not null. A triangle without
// area gives code 0 and the weights (1, 0, 0).
u32 getTriangleRegionWeights(const TriangleRecord& tri, const Vector3& point, f32* w, f32* u, f32* v);
// A triangle's edges from its first corner a and their products, made once for the codes of many
// points: getTriangleRegion of a point on the basis of (a, b, c) is its code for a, b, c.
struct TriangleBasis {
    Vector3 a;
    Vector3 e0; // b - a
    Vector3 e1; // c - a
    f32 d00, d01, d11;
};
TriangleBasis triangleBasis(const Vector3& a, const Vector3& b, const Vector3& c);
u32 getTriangleRegion(const TriangleBasis& basis, const Vector3& point);
// The normal's length against the longest edge squared (twice the area against it, sin of the
// widest angle's neighbours at most) below which a triangle is flat: the weights' denominator,
// |normal|^2 from dot products, then carries less than a few bits of float precision.
inline constexpr f32 kFlatRatio = 3.4526698e-4f * 4.0f; // 4 sqrt(FLT_EPSILON)

// True when the triangle has no area the weights or the normal can use at its own size: the
// weights' denominator is not positive, or |(p1 - p0) x (p2 - p0)| is below kFlatRatio times the
// longest edge squared (so the same triangle at any scale gives the same answer). The distance and
// contact routines measure such a triangle as its longest edge. Inline: they ask on every call.
// The same from the edges p1 - p0, p2 - p0 and their cross product, for callers that have them.
inline bool isFlatTriangleOf(f32 d00, f32 d01, f32 d11, f32 normalSq) {
    const f32 den = d00 * d11 - d01 * d01;
    const f32 longest = std::max(std::max(d00, d11), d00 + d11 - 2.0f * d01);
    return !(den > 0.0f) || !(normalSq >= kFlatRatio * kFlatRatio * longest * longest);
}
inline bool isFlatTriangleEdges(const Vector3& e0, const Vector3& e1, const Vector3& n) {
    return isFlatTriangleOf(dot(e0, e0), dot(e0, e1), dot(e1, e1), dot(n, n));
}
// A triangle's normal (p1 - p0) x (p2 - p0) made unit at any size: a triangle that is not flat has
// a normal however small it is; only a zero one is left as it is.
inline Vector3 triangleUnitNormal(const Vector3& raw) {
    const f32 l = length(raw);
    return l > 0.0f ? scale(raw, 1.0f / l) : raw;
}
// The point of a triangle's edge nearest `point`, its squared distance the result: the edges of a
// triangle that is not flat are never too short for a direction at any size, so only a zero-length
// edge is its start point.
inline f32 closestPointTriangleEdge(const SegmentRecord& edge, const Vector3& point, Vector3& closest) {
    const Vector3 d = sub(edge.p1, edge.p0), w = sub(point, edge.p0);
    const f32 l2 = dot(d, d);
    const f32 t = l2 > 0.0f ? std::min(std::max(dot(w, d) / l2, 0.0f), 1.0f) : 0.0f;
    closest = add(edge.p0, scale(d, t));
    const Vector3 offset = sub(point, closest);
    return dot(offset, offset);
}
inline bool isFlatTriangle(const TriangleRecord& tri) {
    const Vector3 e0 = sub(tri.p1, tri.p0), e1 = sub(tri.p2, tri.p0);
    return isFlatTriangleEdges(e0, e1, cross(e0, e1));
}

// A point's region code (as getTriangleRegion) with the unnormalised normal (p1 - p0) x (p2 - p0)
// and the flatness of isFlatTriangle, from one pass over the edges.
struct TriangleRegion {
    u32 code;
    bool flat;
    Vector3 normal;
    f32 normalSq;
};
inline TriangleRegion triangleRegionOf(const TriangleRecord& tri, const Vector3& p) {
    const Vector3 e0 = sub(tri.p1, tri.p0), e1 = sub(tri.p2, tri.p0), w = sub(p, tri.p0);
    const f32 d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
    const f32 d20 = dot(w, e0), d21 = dot(w, e1);
    const f32 u = d11 * d20 - d01 * d21, v = d00 * d21 - d01 * d20, den = d00 * d11 - d01 * d01;
    TriangleRegion r;
    r.normal = cross(e0, e1);
    r.normalSq = dot(r.normal, r.normal);
    r.flat = isFlatTriangleOf(d00, d01, d11, r.normalSq);
    r.code = (v < 0.0f ? 1u : 0u) | (u < 0.0f ? 2u : 0u) | (u + v > den ? 4u : 0u);
    return r;
}
// The longest of p0-p1, p1-p2, p2-p0 (the first on ties); a point when the three coincide.
SegmentRecord longestTriangleEdge(const TriangleRecord& tri);
// The codes of two points at once: codes[0] for a, codes[1] for b.
void getTriangleRegionPair(u32 codes[2], const TriangleRecord& tri, const Vector3& a, const Vector3& b);
// The box region of a point: bit 0 x < min.x, 1 x > max.x, 2 y < min.y, 3 y > max.y, 4 z < min.z,
// 5 z > max.z (strict); 0 inside or on the surface.
u32 getAABBRegionCode(const AabbRecord& box, const Vector3& point);
