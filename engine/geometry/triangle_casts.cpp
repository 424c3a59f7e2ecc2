/*
 * Casts a ray, a line or a segment against a triangle and reports where they meet. The usual path
 * finds the crossing with the triangle's plane and then asks insideTriangle whether that point
 * lies on the face. Outputs can be written before that last answer, so distances and records count
 * only when the result is true. Flat triangles are treated as their longest edge, and a segment
 * that is a point or lies in the plane has its own branch.
 */
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sweep_detail.h"
#include "engine/geometry/triangle_contacts.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// How far below 0 a plane point's edge product may fall and still lie on the triangle.
constexpr f32 kInside = -0.01f;
// A parallel segment this close to the plane lies in it.
constexpr f32 kInPlane = 0.001f;

// The normal follows the winding p0, p1, p2. Flat triangles have no face to take it from, so each
// caller handles them before asking for the plane.
PlaneRecord facePlane(const TriangleRecord& tri) {
    const Vector3 n = triangleUnitNormal(cross(sub(tri.p1, tri.p0), sub(tri.p2, tri.p0)));
    return {{n.x, n.y, n.z}, -dot(n, tri.p0)};
}

bool insideTriangle(const TriangleRecord& tri, const Vector3& n, const Vector3& P) {
    const Vector3* corners[3] = {&tri.p0, &tri.p1, &tri.p2};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3 &a = *corners[i], &b = *corners[(i + 1) % 3];
        if (dot(cross(sub(a, P), sub(b, a)), n) < kInside)
            return false;
    }
    return true;
}

// A's record as given, B's at the same place facing back with toi 0.
void writeFromA(const GeomContact& a, GeomContact* contactA, GeomContact* contactB) {
    if (contactA)
        contactA->assign(a);
    if (contactB)
        contactB->set(a.pos, scale(a.normal, -1.0f), a.distance, 0.0f, a.bFind);
}

// A flat triangle has no plane to cross: a ray or line meets its longest edge within sqrt(0.001)
// or nothing, as the overlap tests take it; A's normal is the direction, toi the parameter there.
bool sweepFlatTriangle(const RayRecord& r, bool ray, const TriangleRecord& tri, f32* outDistance,
                       GeomContact* contactA, GeomContact* contactB) {
    const SegmentRecord edge = longestTriangleEdge(tri);
    f32 s = 0.0f;
    // The line form takes the segment first, so its output parameters come in the other order; `s`
    // is the parameter along the cast in both.
    const f32 q = ray ? sqDistRaySegment(r, edge, &s, nullptr, geom_tol::kParallel)
                      : sqDistSegmentLine(edge, r, nullptr, &s, geom_tol::kParallel);
    if (!(q < geom_tol::kParallel))
        return false;
    if (outDistance)
        *outDistance = s;
    GeomContact hit = scratchContact();
    hit.set(at(r.from, r.dir, s), r.dir, 0.0f, s, true);
    writeFromA(hit, contactA, contactB);
    return true;
}

} // namespace

static bool sweepRayTriangleUnchecked(const RayRecord& ray, const TriangleRecord& tri, f32* outDistance,
                                      GeomContact* contactA, GeomContact* contactB) {
    if (isFlatTriangle(tri))
        return sweepFlatTriangle(ray, true, tri, outDistance, contactA, contactB);
    const PlaneRecord plane = facePlane(tri);
    const Vector3 n = planeNormal(plane);
    const f32 c = dot(n, ray.dir);
    // A ray that runs along the plane is a miss here, even when it lies in the face.
    if (std::fabs(c) < geom_tol::kPlaneParallel)
        return false;
    // Height over the plane divided by the approach rate: from height 2 with c = -0.5, t is 4. A
    // negative t is behind the origin, while an origin on the plane gives 0 and is kept.
    const f32 s = planeSide(plane, ray.from), t = -s / c;
    if (t < 0.0f)
        return false;
    const Vector3 side = s >= 0.0f ? n : scale(n, -1.0f), P = at(ray.from, ray.dir, t);
    if (outDistance)
        *outDistance = t;
    if (contactA)
        contactA->set(P, scale(side, -1.0f), 0.0f, t, true);
    if (contactB)
        contactB->set(P, side, 0.0f, t, true);
    return insideTriangle(tri, n, P);
}

bool sweepRayTriangle(const RayRecord& ray, const TriangleRecord& tri, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB) {
    return sweep_detail::finiteHit(sweepRayTriangleUnchecked(ray, tri, outDistance, contactA, contactB),
                                   outDistance, contactA, contactB);
}

bool sweepLineTriangle(const RayRecord& line, const TriangleRecord& tri, f32* outDistance,
                       GeomContact* contactA, GeomContact* contactB) {
    if (isFlatTriangle(tri))
        return sweepFlatTriangle(line, false, tri, outDistance, contactA, contactB);
    const PlaneRecord plane = facePlane(tri);
    // A local record is needed because the inside test uses the crossing point even when contactA
    // is null.
    GeomContact crossing = scratchContact();
    if (!sweepLinePlane(line, plane, outDistance, &crossing, nullptr))
        return false;
    writeFromA(crossing, contactA, contactB);
    return insideTriangle(tri, planeNormal(plane), crossing.pos);
}

bool sweepSegmentTriangle(const SegmentRecord& segment, const TriangleRecord& tri, f32* outDistance,
                          GeomContact* contactA, GeomContact* contactB) {
    if (isPointSegment(segment)) {
        GeomContact onTriangle = scratchContact();
        if (!contactTrianglePoint(tri, segment.p0, &onTriangle))
            return false;
        onTriangle.distance = 0.0f;
        writeStaticPair(onTriangle, outDistance, contactA, contactB);
        return true;
    }
    if (isFlatTriangle(tri)) {
        // No plane to cross: the segment meets the longest edge or nothing.
        GeomContact onEdge = scratchContact();
        f32 along = 0.0f;
        if (!contactTriangleSegment(tri, segment, &onEdge, &along))
            return false;
        if (outDistance)
            *outDistance = along;
        GeomContact hit = scratchContact();
        hit.set(onEdge.pos, segmentDir(segment), 0.0f, along, true);
        writeFromA(hit, contactA, contactB);
        return true;
    }
    const PlaneRecord plane = facePlane(tri);
    const Vector3 n = planeNormal(plane);
    f32 travel = 0.0f;
    GeomContact hit = scratchContact();
    if (contactSegmentPlane(segment, plane, &travel, &hit, nullptr)) {
        if (outDistance)
            *outDistance = travel;
        writeFromA(hit, contactA, contactB);
        return insideTriangle(tri, n, hit.pos);
    }
    // Only a miss that leaves `travel` at FLT_MAX goes on, and only with p0 within kInPlane of the
    // plane; any other miss is final.
    if (travel != FLT_MAX || std::fabs(planeSide(plane, segment.p0)) > kInPlane)
        return false;
    // In the plane: the edge the segment's line comes nearest, crossed within both.
    const f32 L = segmentLength(segment);
    const Vector3 u = scale(sub(segment.p1, segment.p0), 1.0f / L);
    const Vector3* corners[3] = {&tri.p0, &tri.p1, &tri.p2};
    f32 best = FLT_MAX;
    for (u32 i = 0; i < 3; ++i) {
        const Vector3 &a = *corners[i], &b = *corners[(i + 1) % 3];
        const f32 edgeLength = length(sub(b, a));
        const Vector3 e = unitOrSelf(sub(b, a));
        f32 s = 0.0f, te = 0.0f;
        // The distance is between endless lines, so the range checks on s and te are what keep the
        // crossing on the segment and on the edge.
        const f32 q = sqDistLineLine({segment.p0, u}, {a, e}, &s, &te, geom_tol::kParallel);
        if (q < best && s >= 0.0f && s <= L && te >= 0.0f && te <= edgeLength) {
            best = q;
            hit.set(at(a, e, te), u, 0.0f, s, true);
            travel = s;
        }
    }
    if (best == FLT_MAX) {
        if (outDistance)
            *outDistance = FLT_MAX;
        return false;
    }
    if (outDistance)
        *outDistance = travel;
    writeFromA(hit, contactA, contactB);
    return true;
}
