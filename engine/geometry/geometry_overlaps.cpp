/*
 * Answers the overlap tests with one comparison each, mostly of squared lengths, so no square root
 * is needed to compare a distance with a radius. The point, line, ray, segment, sphere, capsule
 * and triangle tests ask the distance routines for a squared distance. Plane tests compare signed
 * plane distances, and the line, ray and segment tests against a box intersect the parameter
 * ranges of its three slabs. Directions must be unit length, because parameters are read as
 * lengths and the parallel limits are absolute.
 */
#include "engine/geometry/geometry_overlaps.h"

#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

using namespace geom_vec;

namespace {

constexpr f32 kEps = geom_tol::kEpsilon;
constexpr f32 kPar = geom_tol::kParallel;

// `limit` is a squared length: kEps treats axes under about 0.00035 as a point, kPar those under
// about 0.032.
bool shortAxis(const CapsuleRecord& c, f32 limit) {
    return sqDist(c.p1, c.p0) < limit;
}

// The slab test of a line (`ray` false) or a ray.
bool slabs(const AabbRecord& box, const RayRecord& r, bool ray, f32* entry) {
    f32 tmin = -FLT_MAX, tmax = FLT_MAX;
    for (u32 k = 0; k < 3; ++k) {
        const f32 d = axisValue(r.dir, k), o = axisValue(r.from, k);
        const f32 lo = axisValue(box.minpos, k), hi = axisValue(box.maxpos, k);
        // A parallel line never crosses these two faces, so it is either between them for its
        // whole length or misses. Skipping the division also avoids 0/0 for a start lying on a
        // face.
        if (std::fabs(d) < kPar) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        const f32 t1 = (lo - o) / d, t2 = (hi - o) / d;
        // Both faces lie behind the start. With this check on each slab tmax cannot end below 0,
        // so the common interval needs no later test against the ray's start.
        if (ray && t1 < 0.0f && t2 < 0.0f)
            return false;
        // A negative direction component meets the far face first, hence the min and max. Box x
        // from 2 to 4, start x 0, direction +x gives 2 to 4; start x 3 gives -1 to 1, so the entry
        // is negative.
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
        if (tmin > tmax)
            return false;
    }
    if (entry)
        *entry = tmin;
    return true;
}

} // namespace

// `threshold` is a squared distance: 0.01 accepts points closer than 0.1. The comparison is
// strict, so a threshold of 0 never hits.
bool isHitLinePoint(const RayRecord& line, const Vector3& point, f32 threshold) {
    return sqDistPointLine(line, point, nullptr) < threshold;
}
bool isHitLineLine(const RayRecord& a, const RayRecord& b, f32 threshold) {
    return sqDistLineLine(a, b, nullptr, nullptr, kPar) < threshold;
}
// The distance routine takes the ray first, so the arguments swap; the result equals isHitRayLine
// for the same pair.
bool isHitLineRay(const RayRecord& line, const RayRecord& ray, f32 threshold) {
    return sqDistRayLine(ray, line, nullptr, nullptr, kPar) < threshold;
}
bool isHitLineSegment(const RayRecord& line, const SegmentRecord& segment, f32 threshold) {
    return sqDistSegmentLine(segment, line, nullptr, nullptr, kPar) < threshold;
}
bool isHitRayPoint(const RayRecord& ray, const Vector3& point, f32 threshold) {
    return sqDistPointRay(ray, point, nullptr) < threshold;
}
bool isHitRayLine(const RayRecord& ray, const RayRecord& line, f32 threshold) {
    return sqDistRayLine(ray, line, nullptr, nullptr, kPar) < threshold;
}
bool isHitRayRay(const RayRecord& a, const RayRecord& b, f32 threshold) {
    return sqDistRayRay(a, b, nullptr, nullptr, kPar) < threshold;
}
bool isHitRaySegment(const RayRecord& ray, const SegmentRecord& segment, f32 threshold) {
    return sqDistRaySegment(ray, segment, nullptr, nullptr, kPar) < threshold;
}
bool isHitSegmentPoint(const SegmentRecord& segment, const Vector3& point, f32 threshold) {
    return sqDistPointSegment(segment, point, nullptr) < threshold;
}
bool isHitSegmentLine(const SegmentRecord& segment, const RayRecord& line, f32 threshold) {
    return sqDistSegmentLine(segment, line, nullptr, nullptr, kPar) < threshold;
}
bool isHitSegmentRay(const SegmentRecord& segment, const RayRecord& ray) {
    return sqDistRaySegment(ray, segment, nullptr, nullptr, kPar) < kEps;
}
bool isHitSegmentSegment(const SegmentRecord& a, const SegmentRecord& b, f32 threshold) {
    return sqDistSegmentSegment(a, b, nullptr, nullptr, kPar) < threshold;
}

// Equality counts, so a point on the surface hits, and a sphere of radius 0 still hits its own
// centre.
bool isHitSpherePoint(const SphereRecord& s, const Vector3& point) {
    return sqDist(point, of(s.pos)) <= s.r * s.r;
}
bool isHitSphereLine(const SphereRecord& s, const RayRecord& line) {
    return sqDistPointLine(line, of(s.pos), nullptr) <= s.r * s.r;
}
bool isHitSphereRay(const SphereRecord& s, const RayRecord& ray) {
    return sqDistPointRay(ray, of(s.pos), nullptr) <= s.r * s.r;
}
bool isHitSphereSegment(const SphereRecord& s, const SegmentRecord& segment) {
    return sqDistPointSegment(segment, of(s.pos), nullptr) <= s.r * s.r;
}
// The radii are added before squaring: radii 1 and 2 with centres 3 apart compare 9 with 9 and
// touch, while 1 + 4 would miss.
bool isHitSphereSphere(const SphereRecord& a, const SphereRecord& b) {
    const f32 r = a.r + b.r;
    return sqDist(of(b.pos), of(a.pos)) <= r * r;
}
bool isHitCapsulePoint(const CapsuleRecord& c, const Vector3& point) {
    const f32 q =
        shortAxis(c, kEps) ? sqDist(point, c.p0) : sqDistPointSegment(capsuleAxis(c), point, nullptr);
    return q <= c.r * c.r;
}
bool isHitCapsuleLine(const CapsuleRecord& c, const RayRecord& line) {
    const f32 q = shortAxis(c, kEps) ? sqDistPointLine(line, c.p0, nullptr)
                                     : sqDistSegmentLine(capsuleAxis(c), line, nullptr, nullptr, kPar);
    return q <= c.r * c.r;
}
bool isHitCapsuleRay(const CapsuleRecord& c, const RayRecord& ray) {
    const f32 q = shortAxis(c, kEps) ? sqDistPointRay(ray, c.p0, nullptr)
                                     : sqDistRaySegment(ray, capsuleAxis(c), nullptr, nullptr, kPar);
    return q <= c.r * c.r;
}
bool isHitCapsuleSegment(const CapsuleRecord& c, const SegmentRecord& segment) {
    const f32 q = shortAxis(c, kEps) ? sqDistPointSegment(segment, c.p0, nullptr)
                                     : sqDistSegmentSegment(capsuleAxis(c), segment, nullptr, nullptr, kPar);
    return q <= c.r * c.r;
}
// Growing the capsule by the sphere's radius reduces the test to the sphere's centre against the
// capsule axis.
bool isHitCapsuleSphere(const CapsuleRecord& c, const SphereRecord& s) {
    const f32 r = c.r + s.r;
    const f32 q =
        shortAxis(c, kEps) ? sqDist(of(s.pos), c.p0) : sqDistPointSegment(capsuleAxis(c), of(s.pos), nullptr);
    return q <= r * r;
}
bool isHitAABBSphere(const AabbRecord& box, const SphereRecord& s) {
    return sqDistPointAABB(box, of(s.pos)) <= s.r * s.r;
}
// The slack is added to the squared distance, so its reach depends on the radius: radius 0.1 hits
// up to about 0.105, radius 0 up to about 0.032.
bool isHitTriangleSphere(const TriangleRecord& tri, const SphereRecord& s) {
    return sqDistTrianglePoint(tri, of(s.pos)) - s.r * s.r <= kPar;
}
// The wider kPar limit makes a capsule with an axis of 0.03 count as a sphere here, though the
// other capsule tests still measure its whole axis.
bool isHitTriangleCapsule(const TriangleRecord& tri, const CapsuleRecord& c) {
    const f32 q = shortAxis(c, kPar) ? sqDistTrianglePoint(tri, c.p0)
                                     : sqDistTriangleSegment(tri, capsuleAxis(c), nullptr);
    return q - c.r * c.r <= kPar;
}

bool isHitLinePlane(const RayRecord& line, const PlaneRecord& plane) {
    return !(std::fabs(dot(planeNormal(plane), line.dir)) < geom_tol::kPlaneParallel &&
             std::fabs(planeSide(plane, line.from)) > kEps);
}
// Unlike a line, a parallel ray misses even when it lies in the plane. Otherwise the crossing
// parameter must not be negative: a start at signed distance 3 gives 3 for m = -1 (hit) and -3 for
// m = 1 (miss).
bool isHitRayPlane(const RayRecord& ray, const PlaneRecord& plane) {
    const f32 m = dot(planeNormal(plane), ray.dir);
    return std::fabs(m) >= geom_tol::kPlaneParallel && -planeSide(plane, ray.from) / m >= 0.0f;
}
// The ray runs along y with `dir` as its scalar direction, so only the normal's y takes part in
// the dot product.
bool isHitRayYPlane(const RayYRecord& ray, const PlaneRecord& plane) {
    const f32 q = ray.dir * plane.n.y;
    return std::fabs(q) >= geom_tol::kPlaneParallel && -planeSide(plane, ray.from) / q >= 0.0f;
}
// `reach` is how far the box extends from its centre along the normal: half extents (1, 2, 3) and
// normal (0, 1, 0) give 2, so the centre may be up to 2 from the plane.
bool isHitAABBPlane(const AabbRecord& box, const PlaneRecord& plane) {
    const Vector3 c = boxCentre(box), h = sub(box.maxpos, c);
    const f32 reach = std::fabs(plane.n.x) * h.x + std::fabs(plane.n.y) * h.y + std::fabs(plane.n.z) * h.z;
    return reach >= std::fabs(planeSide(plane, c));
}
// Rows 0 to 2 of `coord` are the box axes and row 3 its centre; scale in an axis row lengthens the
// reach with it.
bool isHitOBBPlane(const ObbRecord& box, const PlaneRecord& plane) {
    const Vector3 n = planeNormal(plane);
    const f32 reach = std::fabs(dot(n, axisRow(box.coord, 0))) * box.extent.x +
                      std::fabs(dot(n, axisRow(box.coord, 1))) * box.extent.y +
                      std::fabs(dot(n, axisRow(box.coord, 2))) * box.extent.z;
    return reach >= std::fabs(planeSide(plane, axisRow(box.coord, 3)));
}

bool isHitAABBLine(const AabbRecord& box, const RayRecord& line, f32* entry) {
    return slabs(box, line, false, entry);
}
bool isHitAABBRay(const AabbRecord& box, const RayRecord& ray, f32* entry) {
    return slabs(box, ray, true, entry);
}

bool isHitAABBSegment(const AabbRecord& box, const SegmentRecord& segment, f32* entry) {
    const Vector3 d = sub(segment.p1, segment.p0);
    const f32 l2 = dot(d, d);
    const Vector3& p = segment.p0;
    if (l2 < kEps) {
        // This branch sets `entry` even when the point is outside; the misses further down leave
        // it untouched.
        if (entry)
            *entry = 0.0f;
        return p.x >= box.minpos.x && p.x <= box.maxpos.x && p.y >= box.minpos.y && p.y <= box.maxpos.y &&
               p.z >= box.minpos.z && p.z <= box.maxpos.z;
    }
    const f32 L = std::sqrt(l2);
    const Vector3 u = scale(d, 1.0f / L);
    f32 enter = -FLT_MAX, exit = FLT_MAX;
    // The slab order affects only which slab rejects first, not the result.
    for (const u32 k : {0u, 2u, 1u}) {
        const f32 uk = axisValue(u, k), o = axisValue(p, k);
        const f32 lo = axisValue(box.minpos, k), hi = axisValue(box.maxpos, k);
        if (std::fabs(uk) < kPar) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        f32 t1 = (lo - o) / uk, t2 = (hi - o) / uk;
        // Rejects a slab wholly before the start or past the end: with L = 5, a slab spanning 6 to
        // 8 misses. Afterwards each slab reaches into [0, L], so enter <= L and exit >= 0 hold
        // without a final clamp.
        if ((t1 < 0.0f && t2 < 0.0f) || (t1 > L && t2 > L))
            return false;
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        exit = std::min(exit, t2);
        if (enter > exit)
            return false;
    }
    if (entry)
        *entry = enter;
    return true;
}
