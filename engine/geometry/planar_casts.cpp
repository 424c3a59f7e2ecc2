/*
 * Casts lines, rays, segments, spheres and boxes against planes, discs and the horizontal plane y
 * + h = 0. The point casts divide the signed distance of the start by the rate of approach, then
 * reject results outside their range. Spheres and boxes ask a static contact test first, and a
 * moving box is reduced to a sphere of its extent along the normal. In the sweeps the output
 * pointers for distance and records may be null, but the disc casts write through theirs
 * unchecked. The reported toi is a ray parameter in some functions and a travelled distance in
 * others.
 */
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/sweep_detail.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

// The comparison is strict, so a point on the rim is outside and a radius of 0 holds nothing. The
// point must already lie on the disc's plane.
bool insideDisc(const Vector3& point, const Vector3& centre, f32 radius) {
    return sqDist(point, centre) < radius * radius;
}

// h is the plane's offset and not its height: h = -2 puts the plane at y = 2.
const Vector3 kPlaneXZNormal{0.0f, 1.0f, 0.0f, 0.0f};

// The point cast's records at x: the normals by the side s of the start, B's toi given.
bool writeSidedHit(const Vector3& x, const Vector3& n, f32 s, f32 t, f32 bToi, f32* outDistance,
                   GeomContact* contactA, GeomContact* contactB) {
    // A start exactly on the plane counts as the front. B's normal points to the side the cast
    // came from, A's the opposite way.
    const Vector3 side = s >= 0.0f ? n : scale(n, -1.0f);
    if (outDistance)
        *outDistance = t;
    if (contactA)
        contactA->set(x, scale(side, -1.0f), 0.0f, t, true);
    if (contactB)
        contactB->set(x, side, 0.0f, bToi, true);
    return true;
}

// The sphere (c, r) moving by m against the plane (n, d), not yet touching it; g = n . m, not
// parallel. Both records are filled whatever the result.
bool sweepSphereAcrossPlane(const Vector3& c, f32 r, const Vector3& n, f32 d, const Vector3& m, f32 g,
                            f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    const f32 s = dot(n, c) + d;
    const bool front = s >= 0.0f;
    // The centre has to stop r short of the plane on its own side. From s = 5 with r = 1 and g =
    // -8 that is 4 / 8 = 0.5; from s = -5 with g = 8 it is 0.5 as well. Moving away gives a
    // negative f, hence a miss.
    const f32 f = front ? (s - r) / -g : (s + r) / -g;
    const Vector3 towardsA = front ? n : scale(n, -1.0f);
    const Vector3 x = sub(at(c, m, f), scale(towardsA, r));
    const bool hit = f >= 0.0f && f <= 1.0f;
    // Distance and A's toi are the length travelled, not the fraction: half of a motion of length
    // 10 gives 5.
    const f32 travel = length(m) * f;
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(x, scale(towardsA, -1.0f), 0.0f, travel, hit);
    if (contactB)
        contactB->set(x, towardsA, 0.0f, 0.0f, hit);
    return hit;
}

} // namespace

bool sweepLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* t, GeomContact* forLine,
                    GeomContact* forPlane) {
    const Vector3 n = planeNormal(plane);
    const f32 c = dot(n, line.dir), s = planeSide(plane, line.from);
    // A parallel line misses even when it lies in the plane, but its outputs are still filled,
    // with the start point and bFind false.
    if (std::fabs(c) < geom_tol::kPlaneParallel) {
        if (t)
            *t = 0.0f;
        if (forLine)
            forLine->set(line.from, scale(n, -1.0f), 0.0f, 0.0f, false);
        if (forPlane)
            forPlane->set(line.from, n, 0.0f, 0.0f, false);
        return false;
    }
    // A start within the tolerance snaps to 0. Otherwise u counts lengths of dir and may be
    // negative, since a line runs both ways: s = 3 and c = -1.5 give 2, s = 3 and c = 1.5 give -2.
    const f32 u = std::fabs(s) <= geom_tol::kEpsilon ? 0.0f : -s / c;
    const Vector3 x = at(line.from, line.dir, u);
    if (t)
        *t = u;
    if (forLine)
        forLine->set(x, scale(n, -1.0f), 0.0f, u, true);
    if (forPlane)
        forPlane->set(x, n, 0.0f, 0.0f, true);
    return true;
}

bool sweepRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* forRay,
                   GeomContact* forPlane) {
    const Vector3 n = planeNormal(plane);
    const f32 c = dot(n, ray.dir), s = planeSide(plane, ray.from);
    if (std::fabs(c) < geom_tol::kPlaneParallel)
        return false;
    const f32 u = -s / c;
    // The plane lies behind the start. Unlike the line sweep, a miss here leaves the outputs
    // untouched.
    if (u < 0.0f)
        return false;
    const Vector3 x = at(ray.from, ray.dir, u), side = s >= 0.0f ? n : scale(n, -1.0f);
    if (t)
        *t = u;
    if (forRay)
        forRay->set(x, scale(side, -1.0f), 0.0f, u, true);
    if (forPlane)
        forPlane->set(x, side, 0.0f, u, true);
    return true;
}

bool castLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                  Vector3* point) {
    // The next statement reads t whatever the answer, so t must hold a number beforehand, and
    // point is written on a miss too.
    const bool crosses = planeRayDistance(line.from, line.dir, plane, t);
    *point = at(line.from, line.dir, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool castRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                 Vector3* point) {
    const bool crosses = planeSegmentDistance(ray.from, ray.dir, plane, t);
    *point = at(ray.from, ray.dir, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool castSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                     f32 radius, f32* t, Vector3* point, f32 tolerance) {
    // A segment of no length is settled here, and a miss on this path writes neither t nor point.
    if (sweep_detail::isPointSegment(segment)) {
        // No direction to measure along: the point itself must lie on the disc.
        if (std::fabs(planeSide(plane, segment.p0)) > geom_tol::kEpsilon ||
            !insideDisc(segment.p0, centre, radius))
            return false;
        *t = 0.0f;
        *point = segment.p0;
        return true;
    }
    // The tolerance widens only the plane crossing; the disc's rim is still tested exactly.
    const bool crosses = castSegmentPlane(segment, plane, t, tolerance);
    *point = segmentAt(segment, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool isHitLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius) {
    // Initialised because the cast reads it even when the plane is not crossed.
    f32 t = 0.0f;
    Vector3 point;
    return castLineDisc(line, plane, centre, radius, &t, &point);
}

bool isHitRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius) {
    f32 t = 0.0f;
    Vector3 point;
    return castRayDisc(ray, plane, centre, radius, &t, &point);
}

bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius, Vector3* point) {
    f32 t = 0.0f;
    return castSegmentDisc(segment, plane, centre, radius, &t, point, geom_tol::kEpsilon);
}

bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius) {
    Vector3 point;
    return isHitSegmentDisc(segment, plane, centre, radius, &point);
}

bool sweepRayPlaneXZ(const RayRecord& ray, const f32* h, f32* outDistance, GeomContact* contactA,
                     GeomContact* contactB) {
    const f32 c = ray.dir.y, s = ray.from.y + *h;
    if (std::fabs(c) < geom_tol::kParallel)
        return false;
    // From y = 3 with h = -1 and dir.y = -0.5, s is 2 and t is 4.
    const f32 t = -s / c;
    if (t < 0.0f)
        return false;
    return writeSidedHit(at(ray.from, ray.dir, t), kPlaneXZNormal, s, t, t, outDistance, contactA, contactB);
}

bool sweepRayYPlaneXZ(const RayYRecord& ray, const f32* h, f32* outDistance, GeomContact* contactA,
                      GeomContact* contactB) {
    const f32 s = ray.from.y + *h;
    if (std::fabs(ray.dir) < geom_tol::kParallel)
        return false;
    const f32 t = -s / ray.dir;
    if (t < 0.0f)
        return false;
    // This ray's direction is a single signed number along y, so x and z stay those of the start.
    const Vector3 x{ray.from.x, ray.from.y + ray.dir * t, ray.from.z, 0.0f};
    return writeSidedHit(x, kPlaneXZNormal, s, t, t, outDistance, contactA, contactB);
}

bool sweepSegmentPlaneXZ(const SegmentRecord& segment, const f32* h, f32* outDistance, GeomContact* contactA,
                         GeomContact* contactB) {
    const f32 dy = segment.p1.y - segment.p0.y, s = segment.p0.y + *h;
    if (std::fabs(dy) < geom_tol::kParallel)
        return false;
    const f32 f = -s / dy;
    if (f < 0.0f || f > 1.0f)
        return false;
    const Vector3 D = sub(segment.p1, segment.p0);
    // The range test uses the fraction, the caller gets a length. From (0, 2, 0) to (3, -2, 0)
    // with h = 0, f is 2 / 4 = 0.5 and the travel 0.5 * 5 = 2.5.
    const f32 travel = f * length(D);
    return writeSidedHit(at(segment.p0, D, f), kPlaneXZNormal, s, travel, travel, outDistance, contactA,
                         contactB);
}

bool sweepSpherePlane(const SphereRecord& sphere, const PlaneRecord& plane, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    if (contactSpherePlane(sphere, plane, contactA, contactB))
        return true;
    const Vector3 n = planeNormal(plane);
    const f32 g = dot(n, motion);
    // Motion along the plane can never close the gap, and dividing by g would blow up. The records
    // are reset but outDistance is not written.
    if (std::fabs(g) < sweep_detail::kMotionParallel) {
        if (contactA)
            contactA->set({}, {}, 0.0f, 0.0f, false);
        if (contactB)
            contactB->set({}, {}, 0.0f, 0.0f, false);
        return false;
    }
    return sweepSphereAcrossPlane(of(sphere.pos), sphere.r, n, plane.d, motion, g, outDistance, contactA,
                                  contactB);
}

bool sweepSpherePlaneXZ(const SphereRecord& sphere, const f32* h, const Vector3& motion, f32* outDistance,
                        GeomContact* contactA, GeomContact* contactB) {
    const f32 s = sphere.pos.y + *h;
    if (sphere.r >= std::fabs(s)) {
        contactSpherePlaneXZ(sphere, h, contactA, contactB);
        return true;
    }
    // Here a parallel motion returns without touching the records, unlike sweepSpherePlane.
    if (std::fabs(motion.y) < geom_tol::kParallel)
        return false;
    return sweepSphereAcrossPlane(of(sphere.pos), sphere.r, kPlaneXZNormal, *h, motion, motion.y, outDistance,
                                  contactA, contactB);
}

bool sweepAABBPlane(const AabbRecord& box, const PlaneRecord& plane, const Vector3& motion, f32* outDistance,
                    GeomContact* contactA, GeomContact* contactB) {
    if (contactAABBPlane(box, plane, contactA, contactB, false)) {
        if (outDistance)
            *outDistance = 0.0f;
        return true;
    }
    // The box reaches the plane when the sphere of its extent along n does.
    const Vector3 n = planeNormal(plane), c = boxCentre(box), h = sub(box.maxpos, c);
    // Half sizes projected on the normal: h = (1, 2, 3) with n = (0.6, 0.8, 0) gives 0.6 + 1.6 =
    // 2.2, the farthest any corner reaches from the centre along n.
    const f32 extent = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
    // Starts at 0 because sweepSpherePlane leaves it alone when the sphere already touches the
    // plane.
    f32 travel = 0.0f;
    if (!sweepSpherePlane({{c.x, c.y, c.z}, extent}, plane, motion, &travel, nullptr, nullptr))
        return false;
    // Stopped just short of the plane, the nearest corner is the contact.
    const Vector3 step = scale(sweep_detail::unitOrSelf(motion), travel - 0.001f);
    const AabbRecord moved{add(box.minpos, step), add(box.maxpos, step)};
    GeomContact corner;
    clearContact(corner);
    // The answer is ignored; the call is made for the corner's position and normal, while the
    // distance comes from the sphere sweep.
    contactAABBPlane(moved, plane, &corner, nullptr, false);
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(corner.pos, corner.normal, 0.0f, travel, true);
    if (contactB)
        contactB->set(corner.pos, scale(corner.normal, -1.0f), 0.0f, 0.0f, true);
    return true;
}

bool sweepAABBPlaneXZ(const AabbRecord& box, const f32* h, const Vector3& motion, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB) {
    return sweepAABBPlane(box, {{0.0f, 1.0f, 0.0f}, *h}, motion, outDistance, contactA, contactB);
}
