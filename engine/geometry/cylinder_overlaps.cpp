/*
 * Answers whether a cylinder overlaps another primitive, without contact data. Most tests measure
 * the other shape's distance to the axis first, return early when it is too far, and look at a cap
 * only when the nearest axis point is at an end. The capsule test reduces to the sphere test, the
 * oriented box moves the cylinder into its own frame and uses the AABB test, and the triangle is
 * turned into the cylinder's frame. Cylinders too short to have an axis direction are passed on as
 * spheres by the tests that check isPoint.
 */
#include "engine/geometry/cylinder_overlaps.h"

#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_cell_contacts.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include <cmath>
#include <initializer_list>

using namespace geom_vec;

namespace {

constexpr f32 kEndBand = 0.001f;

struct Axis {
    Vector3 a; // unit, or as it is when too short
    f32 L;
};

Axis axisOf(const CapsuleRecord& c) {
    const Vector3 d = sub(c.p1, c.p0);
    return {normalised(d), length(d)};
}

bool isPoint(const CapsuleRecord& c) {
    // The squared length is compared, so the limit on the length itself is the square root of
    // kEpsilon.
    return sqDist(c.p1, c.p0) < geom_tol::kEpsilon;
}

SphereRecord asSphere(const CapsuleRecord& c) {
    return {{c.p0.x, c.p0.y, c.p0.z}, c.r};
}

// The cap plane at `centre` with outward normal n.
PlaneRecord capPlane(const Vector3& centre, const Vector3& n) {
    return {{n.x, n.y, n.z}, -dot(n, centre)};
}

Vector3 acrossAxis(const Vector3& v, const Vector3& a) {
    return sub(v, scale(a, dot(v, a)));
}

// The cap radius at `end` towards the sphere's centre reaches it.
bool capRadiusReaches(const Vector3& end, const Vector3& a, f32 r, const SphereRecord& sphere) {
    const Vector3 c = of(sphere.pos);
    const Vector3 across = acrossAxis(sub(c, end), a);
    // The sphere's centre sits on the axis, so no radius points towards it and the cap centre is
    // its nearest cap point.
    if (length(across) < geom_tol::kEpsilon)
        return sqDist(c, end) <= sphere.r * sphere.r;
    const SegmentRecord radius{end, at(end, normalised(across), r)};
    return sqDistPointSegment(radius, c, nullptr) <= sphere.r * sphere.r;
}

// x turned by the quaternion (v, s).
Vector3 turn(const Vector3& v, f32 s, const Vector3& x) {
    // Turns x without building a matrix and needs a unit quaternion. For a half turn about z, v =
    // (0, 0, 1) and s = 0, x = (1, 0, 0) gives t = (0, 2, 0) and the result (-1, 0, 0).
    const Vector3 t = scale(cross(v, x), 2.0f);
    return add(add(x, scale(t, s)), cross(v, t));
}

} // namespace

bool isHitCylinderPoint(const CapsuleRecord& c, const Vector3& p) {
    if (isPoint(c))
        return isHitSpherePoint(asSphere(c), p);
    const Axis ax = axisOf(c);
    // Distance to the endless axis line; the caps are left to the two sign tests below.
    if (sqDistPointLine({c.p0, ax.a}, p, nullptr) > c.r * c.r)
        return false;
    const Vector3 d = sub(c.p1, c.p0);
    // Only the signs matter, so d need not be a unit vector.
    return dot(sub(p, c.p0), d) >= 0.0f && dot(sub(p, c.p1), d) <= 0.0f;
}

bool isHitCylinderLine(const CapsuleRecord& c, const RayRecord& line) {
    if (isPoint(c))
        return isHitSphereLine(asSphere(c), line);
    const Axis ax = axisOf(c);
    f32 s = 0.0f;
    // The axis is taken as an endless line here, so s may fall below 0 or beyond L, and the
    // matching cap disc then decides.
    if (sqDistLineLine({c.p0, ax.a}, line, &s, nullptr, geom_tol::kParallel) > c.r * c.r)
        return false;
    if (s < 0.0f)
        return isHitLineDisc(line, capPlane(c.p0, scale(ax.a, -1.0f)), c.p0, c.r);
    if (s >= ax.L - kEndBand)
        return isHitLineDisc(line, capPlane(c.p1, ax.a), c.p1, c.r);
    // The nearest axis point lies between the caps and the line comes within the radius there, so
    // it meets the body itself.
    return true;
}

bool isHitCylinderRay(const CapsuleRecord& c, const RayRecord& ray) {
    if (isPoint(c))
        return isHitSphereRay(asSphere(c), ray);
    const Axis ax = axisOf(c);
    f32 s = 0.0f;
    if (sqDistRayLine(ray, {c.p0, ax.a}, nullptr, &s, geom_tol::kParallel) > c.r * c.r)
        return false;
    if (s < 0.0f)
        return isHitRayDisc(ray, capPlane(c.p0, scale(ax.a, -1.0f)), c.p0, c.r);
    if (s >= ax.L - kEndBand)
        return isHitRayDisc(ray, capPlane(c.p1, ax.a), c.p1, c.r);
    return true;
}

bool isHitCylinderSegment(const CapsuleRecord& c, const SegmentRecord& segment) {
    if (isPoint(c))
        return isHitSphereSegment(asSphere(c), segment);
    const Axis ax = axisOf(c);
    f32 s = 0.0f;
    // Here the axis is the bounded segment, so s cannot go below 0 and the p0 end shows up as 0
    // itself.
    if (sqDistSegmentSegment({c.p0, c.p1}, segment, &s, nullptr, geom_tol::kParallel) > c.r * c.r)
        return false;
    if (s <= 0.0f)
        return isHitSegmentDisc(segment, capPlane(c.p0, scale(ax.a, -1.0f)), c.p0, c.r);
    if (s >= ax.L - kEndBand)
        return isHitSegmentDisc(segment, capPlane(c.p1, ax.a), c.p1, c.r);
    return true;
}

bool isHitCylinderSphere(const CapsuleRecord& c, const SphereRecord& sphere) {
    const Axis ax = axisOf(c);
    f32 t = 0.0f;
    const f32 reach = c.r + sphere.r;
    if (sqDistPointSegment({c.p0, c.p1}, of(sphere.pos), &t) > reach * reach)
        return false;
    // At an end, reaching the sum of the radii is not enough: a sphere off the cap's edge can pass
    // that test and still miss the flat cap.
    if (std::fabs(t - ax.L) <= kEndBand)
        return capRadiusReaches(c.p1, ax.a, c.r, sphere);
    if (t > 0.0f)
        return true;
    return capRadiusReaches(c.p0, ax.a, c.r, sphere);
}

bool isHitCylinderCapsule(const CapsuleRecord& c, const CapsuleRecord& capsule) {
    f32 t = 0.0f;
    const SegmentRecord axis = capsuleAxis(capsule);
    // Only the capsule's axis parameter is wanted; the returned distance is not used.
    sqDistSegmentSegment({c.p0, c.p1}, axis, nullptr, &t, geom_tol::kParallel);
    const Vector3 x = segmentAt(axis, t);
    return isHitCylinderSphere(c, {{x.x, x.y, x.z}, capsule.r});
}

bool isHitCylinderPlane(const CapsuleRecord& c, const PlaneRecord& plane) {
    if (isPoint(c))
        return contactSpherePlane(asSphere(c), plane, nullptr, nullptr);
    const Axis ax = axisOf(c);
    GeomContact rec;
    clearContact(rec);
    f32 d0 = 0.0f, d1 = 0.0f, t = 0.0f;
    if (contactPlaneSegment(plane, {c.p0, c.p1}, &d0, &d1, &rec, &t, false))
        return true;
    const bool atP0 = t <= 0.0f;
    // Away from both ends the radius is compared directly with the axis distance.
    if (!atP0 && t < ax.L - kEndBand)
        return c.r > rec.distance;
    const Vector3& end = atP0 ? c.p0 : c.p1;
    // The plane normal reversed and flattened across the axis gives the cap radius to follow
    // towards the plane.
    const Vector3 towards = acrossAxis(scale(rec.normal, -c.r), ax.a);
    f32 reach = 0.0f;
    if (!sweepRayPlane({end, normalised(towards)}, plane, &reach, nullptr, nullptr))
        return false;
    // The way is measured along that radius, not straight down. A cap centre 3 above the plane,
    // with a radius that drops half a unit per unit of length, needs r greater than 6.
    return c.r > reach;
}

bool isHitCylinderAABB(const CapsuleRecord& c, const AabbRecord& box) {
    if (isPoint(c))
        return isHitAABBSphere(box, asSphere(c));
    const Axis ax = axisOf(c);
    GeomContact rec;
    clearContact(rec);
    f32 t = 0.0f;
    if (contactAABBSegment(box, {c.p0, c.p1}, &rec, &t))
        return true;
    // The box is farther from the axis than the radius, so no part of the cylinder can reach it.
    if (c.r < rec.distance)
        return false;
    const bool atP0 = t <= 0.0f, atP1 = t >= ax.L - kEndBand;
    if (!atP0 && !atP1)
        return true;
    const Vector3 v = acrossAxis(sub(rec.pos, at(c.p0, ax.a, t)), ax.a);
    const Vector3& end = atP0 ? c.p0 : c.p1;
    if (dot(v, v) < geom_tol::kEpsilon) {
        // No radius points towards the box: only the cap centre itself can lie in it.
        return end.x >= box.minpos.x && end.y >= box.minpos.y && end.z >= box.minpos.z &&
               end.x <= box.maxpos.x && end.y <= box.maxpos.y && end.z <= box.maxpos.z;
    }
    // The cap is judged by one radius, drawn from its centre towards the record's position.
    return isHitAABBSegment(box, {end, at(end, normalised(v), c.r)}, nullptr);
}

bool isHitCylinderOBB(const CapsuleRecord& c, const ObbRecord& box) {
    Matrix44 inverse;
    if (!boxFrameInverse(box.coord, inverse))
        return false;
    // Only the end points are transformed, so the radius stays right only for a frame without
    // scale.
    const CapsuleRecord local{framePoint(inverse, c.p0), framePoint(inverse, c.p1), c.r};
    return isHitCylinderAABB(local, {scale(box.extent, -1.0f), box.extent});
}

bool isHitCylinderTriangle(const CapsuleRecord& c, const TriangleRecord& tri) {
    const Vector3 a = normalised(sub(c.p1, c.p0));
    const f32 k = a.y;
    Vector3 qv;
    f32 qs = 0.0f;
    // Near -y the general formula would divide by almost zero. A half turn about a direction
    // square to a is used instead; it takes a to -a, which is nearly +y.
    if (k < -0.999f) {
        const Vector3 e =
            std::fabs(a.x) < 0.01f ? Vector3{1.0f, 0.0f, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
        qv = normalised(cross(a, e));
    } else {
        // Quaternion of the shortest turn from a to +y, built from half-angle terms. For a = (1,
        // 0, 0), k = 0 and m = 1.414, giving qv = (0, 0, 0.707) and qs = 0.707, a quarter turn
        // about z.
        const f32 m = std::sqrt(2.0f * (k + 1.0f));
        qv = scale(cross(a, {0.0f, 1.0f, 0.0f, 0.0f}), 1.0f / m);
        qs = 0.5f * m;
    }
    // p0 becomes the origin, so heights along the cylinder can be read straight from y.
    auto local = [&](const Vector3& x) { return turn(qv, qs, sub(x, c.p0)); };
    const TriangleRecord t{local(tri.p0), local(tri.p1), local(tri.p2)};
    const SegmentRecord axis{{}, local(c.p1)};
    const f32 H = axis.p1.y, r2 = c.r * c.r;
    if (isHitTriangleSegment(t, axis, nullptr, nullptr))
        return true;
    // A vertex on a cap plane counts, one exactly on the side does not.
    for (const Vector3& x : {t.p0, t.p1, t.p2})
        if (r2 > x.x * x.x + x.z * x.z && x.y >= 0.0f && x.y <= H)
            return true;
    const SegmentRecord edges[3] = {{t.p0, t.p1}, {t.p1, t.p2}, {t.p2, t.p0}};
    for (const SegmentRecord& e : edges) {
        f32 s = 0.0f;
        const f32 q = sqDistSegmentSegment(e, axis, &s, nullptr, geom_tol::kParallel);
        const f32 y = segmentAt(e, s).y;
        // The edge's point nearest the axis must lie strictly between the caps as well as within
        // the radius.
        if (r2 > q && y > 0.0f && y < H)
            return true;
    }
    return false;
}
