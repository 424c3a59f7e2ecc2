#include "engine/geometry/triangle_overlaps.h"

#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

constexpr f32 kNear = geom_tol::kParallel; // coplanar distance and squared contact distance

struct TrianglePlane {
    Vector3 n;
    f32 d;
    bool flat; // isFlatTriangle, from the same edges
};

TrianglePlane planeOfTriangle(const TriangleRecord& t) {
    const Vector3 e0 = sub(t.p1, t.p0), e1 = sub(t.p2, t.p0), raw = cross(e0, e1);
    const Vector3 n = triangleUnitNormal(raw);
    return {n, -dot(n, t.p0), isFlatTriangleEdges(e0, e1, raw)};
}

PlaneRecord asPlane(const TrianglePlane& p) {
    return {{p.n.x, p.n.y, p.n.z}, p.d};
}

bool edgeTest(const TriangleRecord& t, const Vector3& n, const Vector3& x) {
    const Vector3* v[3] = {&t.p0, &t.p1, &t.p2};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3& a = *v[i];
        const Vector3& b = *v[(i + 1) % 3];
        if (dot(cross(sub(b, a), sub(x, a)), n) < geom_tol::kTriangleInside)
            return false;
    }
    return true;
}

void put(Vector3* out, const Vector3& p) {
    if (out)
        *out = p;
}
void putParam(f32* out, f32 t) {
    if (out)
        *out = t;
}

// A flat triangle has no plane or inside to test: a line or ray meets its longest edge or nothing.
bool flatLinear(const TriangleRecord& tri, const RayRecord& r, bool ray, Vector3* point, f32* t) {
    const SegmentRecord edge = longestTriangleEdge(tri);
    f32 s = 0.0f;
    const f32 q = ray ? sqDistRaySegment(r, edge, &s, nullptr, geom_tol::kParallel)
                      : sqDistSegmentLine(edge, r, nullptr, &s, geom_tol::kParallel);
    putParam(t, s);
    put(point, at(r.from, r.dir, s));
    return q < kNear;
}

// The crossing of a line (`ray` clear) or ray with the triangle's plane.
bool linearTriangle(const TriangleRecord& tri, const RayRecord& r, bool ray, Vector3* point, f32* t) {
    const TrianglePlane p = planeOfTriangle(tri);
    if (p.flat)
        return flatLinear(tri, r, ray, point, t);
    const f32 u = dot(r.dir, p.n), e = dot(p.n, r.from) + p.d;
    putParam(t, 0.0f);
    if (u > -geom_tol::kPlaneParallel && u < geom_tol::kPlaneParallel) {
        putParam(t, FLT_MAX);
        if (ray || std::fabs(e) > geom_tol::kEpsilon)
            return false;
        // A line in the plane: near an edge, or through the triangle from `from`.
        const SegmentRecord edges[3] = {{tri.p0, tri.p1}, {tri.p1, tri.p2}, {tri.p2, tri.p0}};
        for (const SegmentRecord& edge : edges) {
            f32 s = 0.0f;
            if (sqDistSegmentLine(edge, r, nullptr, &s, geom_tol::kParallel) < kNear) {
                putParam(t, s);
                put(point, at(r.from, r.dir, s));
                return true;
            }
        }
        if (!edgeTest(tri, p.n, r.from))
            return false;
        putParam(t, 0.0f);
        put(point, r.from);
        return true;
    }
    const f32 s = -e / u;
    putParam(t, s);
    if (ray && s < 0.0f)
        return false;
    const Vector3 x = at(r.from, r.dir, s);
    put(point, x);
    return edgeTest(tri, p.n, x);
}

// Two triangles in one plane: an edge of each within sqrt(0.001) of the other's (as a segment in
// the plane meets a triangle), else one wholly inside the other, so a vertex of either inside it.
bool coplanarTriangles(const TriangleRecord& a, const TrianglePlane& pa, const TriangleRecord& b,
                       const TrianglePlane& pb) {
    const SegmentRecord edgesA[3] = {{a.p0, a.p1}, {a.p1, a.p2}, {a.p2, a.p0}};
    const SegmentRecord edgesB[3] = {{b.p0, b.p1}, {b.p1, b.p2}, {b.p2, b.p0}};
    for (const SegmentRecord& ea : edgesA)
        for (const SegmentRecord& eb : edgesB)
            if (sqDistSegmentSegment(ea, eb, nullptr, nullptr, geom_tol::kParallel) < kNear)
                return true;
    return edgeTest(a, pa.n, b.p0) || edgeTest(b, pb.n, a.p0);
}

} // namespace

bool isHitTrianglePoint(const TriangleRecord& tri, const Vector3& point, bool usePlaneTolerance,
                        f32 tolerance) {
    const TrianglePlane p = planeOfTriangle(tri);
    if (p.flat) {
        // No plane: the point must lie on the longest edge, within the plane tolerance if given.
        const f32 q = sqDistPointSegment(longestTriangleEdge(tri), point, nullptr);
        return usePlaneTolerance ? q <= tolerance * tolerance : q < kNear;
    }
    if (usePlaneTolerance && tolerance < std::fabs(dot(p.n, point) + p.d))
        return false;
    return edgeTest(tri, p.n, point);
}

bool isHitTriangleLine(const TriangleRecord& tri, const RayRecord& line, Vector3* point, f32* t) {
    return linearTriangle(tri, line, false, point, t);
}

bool isHitTriangleRay(const TriangleRecord& tri, const RayRecord& ray, Vector3* point, f32* t) {
    return linearTriangle(tri, ray, true, point, t);
}

bool isHitTriangleSegment(const TriangleRecord& tri, const SegmentRecord& s, Vector3* point, f32* t) {
    const TrianglePlane p = planeOfTriangle(tri);
    if (p.flat) {
        f32 u = 0.0f;
        const f32 q = sqDistSegmentSegment(longestTriangleEdge(tri), s, nullptr, &u, geom_tol::kParallel);
        putParam(t, u);
        put(point, segmentAt(s, u));
        return q < kNear;
    }
    f32 along = 0.0f;
    const bool crosses = castSegmentPlane(s, asPlane(p), &along, geom_tol::kEpsilon);
    putParam(t, along);
    if (crosses) {
        const Vector3 x = segmentAt(s, along);
        put(point, x);
        return edgeTest(tri, p.n, x);
    }
    if (along != FLT_MAX || std::fabs(dot(p.n, s.p0) + p.d) >= kNear)
        return false;
    const SegmentRecord edges[3] = {{tri.p0, tri.p1}, {tri.p1, tri.p2}, {tri.p0, tri.p2}};
    for (const SegmentRecord& edge : edges) {
        f32 u = 0.0f;
        if (sqDistSegmentSegment(edge, s, nullptr, &u, geom_tol::kParallel) < kNear) {
            putParam(t, u);
            put(point, segmentAt(s, u));
            return true;
        }
    }
    if (edgeTest(tri, p.n, s.p0)) {
        putParam(t, 0.0f);
        put(point, s.p0);
        return true;
    }
    if (edgeTest(tri, p.n, s.p1)) {
        putParam(t, length(sub(s.p1, s.p0)));
        put(point, s.p1);
        return true;
    }
    return false;
}

bool isHitTriangleAABB(const TriangleRecord& tri, const AabbRecord& box) {
    const Vector3 c = boxCentre(box), h = sub(box.maxpos, c);
    const Vector3 q[3] = {sub(tri.p0, c), sub(tri.p1, c), sub(tri.p2, c)};
    const Vector3 f[3] = {sub(q[1], q[0]), sub(q[2], q[1]), sub(q[0], q[2])};
    for (u32 i = 0; i < 3; ++i) {
        Vector3 e{};
        (i == 0 ? e.x : i == 1 ? e.y : e.z) = 1.0f;
        for (u32 j = 0; j < 3; ++j) {
            const Vector3 a = cross(e, f[j]);
            const f32 p0 = dot(a, q[0]), p1 = dot(a, q[1]), p2 = dot(a, q[2]);
            const f32 r = h.x * std::fabs(a.x) + h.y * std::fabs(a.y) + h.z * std::fabs(a.z);
            if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r)
                return false;
        }
    }
    for (u32 k = 0; k < 3; ++k) {
        const f32 lo = std::min({axisValue(q[0], k), axisValue(q[1], k), axisValue(q[2], k)});
        const f32 hi = std::max({axisValue(q[0], k), axisValue(q[1], k), axisValue(q[2], k)});
        if (lo > axisValue(h, k) || hi < -axisValue(h, k))
            return false;
    }
    return isHitAABBPlane(box, asPlane(planeOfTriangle(tri)));
}

bool isHitTriangleOBB(const TriangleRecord& tri, const ObbRecord& box) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    const TriangleRecord local{framePoint(toBox, tri.p0), framePoint(toBox, tri.p1),
                               framePoint(toBox, tri.p2)};
    return isHitTriangleAABB(local, {scale(box.extent, -1.0f), box.extent});
}

bool isHitTriangleTriangle(const TriangleRecord& a, const TriangleRecord& b) {
    const TrianglePlane pa = planeOfTriangle(a), pb = planeOfTriangle(b);
    const f32 d0 = dot(pa.n, b.p0) + pa.d, d1 = dot(pa.n, b.p1) + pa.d, d2 = dot(pa.n, b.p2) + pa.d;
    // B in A's plane, either facing: its edges may cross it nowhere, and A may lie inside B.
    if (std::fabs(dot(pa.n, pb.n)) >= geom_tol::kPlanesParallel &&
        std::fmax(std::fabs(d0), std::fmax(std::fabs(d1), std::fabs(d2))) < kNear)
        return coplanarTriangles(a, pa, b, pb);
    if ((d0 > 0.0f && d1 > 0.0f && d2 > 0.0f) || (d0 < 0.0f && d1 < 0.0f && d2 < 0.0f))
        return false;
    // A flat triangle is its longest edge, met as a segment. (Its zero normal is parallel to no
    // plane, and B wholly to one side of A's plane is apart either way, so the tests above hold.)
    if (pb.flat)
        return isHitTriangleSegment(a, longestTriangleEdge(b), nullptr, nullptr);
    if (pa.flat)
        return isHitTriangleSegment(b, longestTriangleEdge(a), nullptr, nullptr);
    const SegmentRecord edgesB[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    Vector3 K{}, L{};
    u32 crossings = 0;
    for (const SegmentRecord& e : edgesB) {
        f32 along = 0.0f;
        if (!contactSegmentPlane(e, asPlane(pa), &along, nullptr, nullptr))
            continue;
        const Vector3 X = segmentAt(e, along);
        // A vertex on A's plane ends two edges: a third crossing replaces L only when it lies
        // farther from K, so the crossing keeps both its ends.
        if (crossings == 0)
            K = X;
        else if (crossings == 1 || sqDist(X, K) > sqDist(L, K))
            L = X;
        ++crossings;
    }
    // Touching A's plane only along edges parallel to it: in the plane.
    if (crossings == 0)
        return coplanarTriangles(a, pa, b, pb);
    if (crossings == 1)
        L = K;
    if (edgeTest(a, pa.n, K) || edgeTest(a, pa.n, L))
        return true;
    const SegmentRecord edgesA[3] = {{a.p0, a.p1}, {a.p0, a.p2}, {a.p1, a.p2}};
    const bool point = sqDist(L, K) < geom_tol::kEpsilon;
    for (const SegmentRecord& e : edgesA) {
        const f32 q = point ? sqDistPointSegment(e, K, nullptr)
                            : sqDistSegmentSegment(e, {K, L}, nullptr, nullptr, geom_tol::kParallel);
        if (q < kNear)
            return true;
    }
    return false;
}

bool contactRayYTriangle(const RayYRecord& ray, const TriangleRecord& tri, f32* t, GeomContact* forRay,
                         GeomContact* forTriangle) {
    GeomContact scratch;
    clearContact(scratch);
    if (!contactRayYPlane(ray, asPlane(planeOfTriangle(tri)), t, &scratch, nullptr))
        return false;
    const Vector3& x = scratch.pos;
    const Vector3* v[3] = {&tri.p0, &tri.p1, &tri.p2};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3& a = *v[i];
        const Vector3& b = *v[(i + 1) % 3];
        if ((b.z - a.z) * (x.x - a.x) - (x.z - a.z) * (b.x - a.x) < 0.0f)
            return false;
    }
    if (forRay)
        forRay->set(scratch.pos, scratch.normal, scratch.distance, scratch.toi, true);
    if (forTriangle)
        forTriangle->set(scratch.pos, scale(scratch.normal, -1.0f), scratch.distance, scratch.toi, true);
    return true;
}

bool isHitRayYTriangle(const RayYRecord& ray, const TriangleRecord& tri) {
    return contactRayYTriangle(ray, tri, nullptr, nullptr, nullptr);
}
