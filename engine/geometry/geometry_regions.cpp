/*
 * Classifies points against a triangle or a box as bit codes. The triangle codes come from
 * barycentric numerators left undivided, so a caller with many points can build the edge products
 * once and reuse them. Only the weights variant divides, and its code still comes from the
 * undivided values.
 */
#include "engine/geometry/geometry_regions.h"

#include "engine/core/math/vector_ops.h"

namespace {

struct Barycentric {
    f32 u; // numerator of the weight of b
    f32 v; // numerator of the weight of c
    f32 denominator;
};

// Solves for the two weights by Cramer's rule. For a (0,0,0), b (4,0,0), c (0,4,0) and p (1,2,0):
// u = 64, v = 128, denominator 256, so weights 0.25 and 0.5.
Barycentric barycentric(const TriangleBasis& t, const Vector3& p) {
    const Vector3 w = sub(p, t.a);
    const f32 d20 = dot(w, t.e0), d21 = dot(w, t.e1);
    return {t.d11 * d20 - t.d01 * d21, t.d00 * d21 - t.d01 * d20, t.d00 * t.d11 - t.d01 * t.d01};
}

Barycentric barycentric(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p) {
    return barycentric(triangleBasis(a, b, c), p);
}

u32 regionOf(const Barycentric& q) {
    // Written negated so that a NaN denominator also gives 0. Past this point the denominator is
    // positive, so the signs of the numerators are those of the weights.
    if (!(q.denominator > 0.0f))
        return 0;
    u32 code = 0;
    if (q.v < 0.0f)
        code |= 1;
    if (q.u < 0.0f)
        code |= 2;
    if (q.u + q.v > q.denominator)
        code |= 4;
    return code;
}

} // namespace

TriangleBasis triangleBasis(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 e0 = sub(b, a), e1 = sub(c, a);
    return {a, e0, e1, dot(e0, e0), dot(e0, e1), dot(e1, e1)};
}

u32 getTriangleRegion(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point) {
    return regionOf(barycentric(a, b, c, point));
}

u32 getTriangleRegion(const TriangleBasis& basis, const Vector3& point) {
    return regionOf(barycentric(basis, point));
}

u32 getTriangleRegionWeights(const TriangleRecord& tri, const Vector3& point, f32* w, f32* u, f32* v) {
    const Barycentric q = barycentric(tri.p0, tri.p1, tri.p2, point);
    f32 wu = 0.0f, wv = 0.0f;
    if (q.denominator > 0.0f) {
        wu = q.u / q.denominator;
        wv = q.v / q.denominator;
    }
    // The weights are not clamped: a point outside the triangle gets at least one negative weight.
    if (w)
        *w = 1.0f - wu - wv;
    if (u)
        *u = wu;
    if (v)
        *v = wv;
    return regionOf(q);
}

SegmentRecord longestTriangleEdge(const TriangleRecord& tri) {
    const f32 l01 = dot(sub(tri.p1, tri.p0), sub(tri.p1, tri.p0));
    const f32 l12 = dot(sub(tri.p2, tri.p1), sub(tri.p2, tri.p1));
    const f32 l20 = dot(sub(tri.p0, tri.p2), sub(tri.p0, tri.p2));
    if (l01 >= l12 && l01 >= l20)
        return {tri.p0, tri.p1};
    return l12 >= l20 ? SegmentRecord{tri.p1, tri.p2} : SegmentRecord{tri.p2, tri.p0};
}

void getTriangleRegionPair(u32 codes[2], const TriangleRecord& tri, const Vector3& a, const Vector3& b) {
    codes[0] = getTriangleRegion(tri.p0, tri.p1, tri.p2, a);
    codes[1] = getTriangleRegion(tri.p0, tri.p1, tri.p2, b);
}

// Each axis sets at most one of its two bits: x below the minimum and z above the maximum gives 1
// + 32 = 33.
u32 getAABBRegionCode(const AabbRecord& box, const Vector3& p) {
    u32 code = 0;
    code |= p.x < box.minpos.x ? 1u : p.x > box.maxpos.x ? 2u : 0u;
    code |= p.y < box.minpos.y ? 4u : p.y > box.maxpos.y ? 8u : 0u;
    code |= p.z < box.minpos.z ? 16u : p.z > box.maxpos.z ? 32u : 0u;
    return code;
}
