#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"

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
// The normal's length below which it is left unnormalised.
inline constexpr f32 kFlatNormal = 1.1920929e-7f;

// True when the triangle has no area the weights or the normal can use: the weights' denominator
// is not positive, or (p1 - p0) x (p2 - p0) is shorter than 1.1920929e-7. The distance and contact
// routines measure such a triangle as its longest edge. Inline: they ask on every call.
// The same from the edges p1 - p0, p2 - p0 and their cross product, for callers that have them.
inline bool isFlatTriangleEdges(const Vector3& e0, const Vector3& e1, const Vector3& n) {
    const f32 d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
    return !(d00 * d11 - d01 * d01 > 0.0f) || dot(n, n) < kFlatNormal * kFlatNormal;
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
    r.flat = !(den > 0.0f) || r.normalSq < kFlatNormal * kFlatNormal;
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
