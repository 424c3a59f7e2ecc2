/*
 * Answers yes or no for overlaps, either by comparing a squared distance with a squared radius or
 * by handing the shape to an axis-aligned test. The oriented-box tests against points, linear
 * shapes, spheres and capsules share one order: invert the frame, return false if that fails, then
 * carry the shape over and compare it with the box from -extent to extent.
 */
#include "engine/geometry/box_overlaps.h"

#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <cmath>

using namespace geom_vec;

namespace {

bool withoutLength(const Vector3& p0, const Vector3& p1) {
    return sqDist(p1, p0) < geom_tol::kEpsilon;
}

AabbRecord frameBox(const ObbRecord& box) {
    return {scale(box.extent, -1.0f), box.extent};
}

// The capsule test once the end points and the radius are in the box frame.
bool capsuleInFrame(const AabbRecord& box, const Vector3& p0, const Vector3& p1, f32 r) {
    // End points that coincide are measured as the point p0, which keeps a segment without
    // direction away from sqDistAABBSegment.
    const f32 q =
        withoutLength(p0, p1) ? sqDistPointAABB(box, p0) : sqDistAABBSegment(box, {p0, p1}, nullptr);
    return q <= r * r;
}

} // namespace

bool isHitCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b) {
    const f32 R = a.r + b.r;
    const bool shortA = withoutLength(a.p0, a.p1), shortB = withoutLength(b.p0, b.p1);
    f32 q;
    // A capsule without length takes part as its point p0, which leaves four pairings. With radii
    // 1 and 0.5 the bound R * R is 2.25, so a squared distance of 2 overlaps.
    if (shortA && shortB)
        q = sqDist(a.p0, b.p0);
    else if (shortA)
        q = sqDistPointSegment(capsuleAxis(b), a.p0, nullptr);
    else if (shortB)
        q = sqDistPointSegment(capsuleAxis(a), b.p0, nullptr);
    else
        q = sqDistSegmentSegment(capsuleAxis(a), capsuleAxis(b), nullptr, nullptr, geom_tol::kParallel);
    return q <= R * R;
}

bool isHitCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box) {
    return capsuleInFrame(box, capsule.p0, capsule.p1, capsule.r);
}

bool isHitSphereOBB(const SphereRecord& sphere, const ObbRecord& box) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    // The extents are box-frame lengths, so the radius has to become one before the comparison.
    const f32 r = sphere.r * frameRadiusScale(toBox);
    return sqDistPointAABB(frameBox(box), framePoint(toBox, of(sphere.pos))) <= r * r;
}

bool isHitOBBSphere(const ObbRecord& box, const SphereRecord& sphere) {
    return isHitSphereOBB(sphere, box);
}

bool isHitCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box) {
    // Judged in world space, before the frame is applied. Box axes of length 0.5 double lengths in
    // the frame, so isHitOBBCapsule may still see a segment where this test sees a sphere.
    if (withoutLength(capsule.p0, capsule.p1))
        return isHitSphereOBB(SphereRecord{{capsule.p0.x, capsule.p0.y, capsule.p0.z}, capsule.r}, box);
    return isHitOBBCapsule(box, capsule);
}

bool isHitOBBCapsule(const ObbRecord& box, const CapsuleRecord& capsule) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    return capsuleInFrame(frameBox(box), framePoint(toBox, capsule.p0), framePoint(toBox, capsule.p1),
                          capsule.r * frameRadiusScale(toBox));
}

bool isHitCapsulePlane(const CapsuleRecord& capsule, const PlaneRecord& plane) {
    const f32 m0 = planeSide(plane, capsule.p0);
    if (withoutLength(capsule.p0, capsule.p1))
        return capsule.r >= std::fabs(m0);
    const Vector3 d = sub(capsule.p1, capsule.p0);
    const f32 L = length(d);
    // The change in plane distance per unit of length along the axis, from p0 towards p1.
    const f32 c = dot(planeNormal(plane), scale(d, 1.0f / L));
    if (std::fabs(c) >= geom_tol::kParallel) {
        // The length from p0 to the plane along the axis. With m0 = 2, c = -1 and L = 1, t is 2,
        // beyond the end; p1 is then the nearer end at distance 1, so a radius of 1 or more
        // overlaps.
        const f32 t = -m0 / c;
        if (t >= 0.0f)
            return t <= L || capsule.r >= planeSide(plane, capsule.p1);
    }
    // The axis is nearly parallel to the plane or leads away from it, so p0 decides.
    return m0 <= capsule.r;
}

bool isHitOBBLine(const ObbRecord& box, const RayRecord& line) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    // The inverse may change the direction's length, so it is made unit again for the axis-aligned
    // test.
    return isHitAABBLine(
        frameBox(box), {framePoint(toBox, line.from), normalised(frameDirection(toBox, line.dir))}, nullptr);
}

bool isHitOBBRay(const ObbRecord& box, const RayRecord& ray) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    return isHitAABBRay(frameBox(box),
                        {framePoint(toBox, ray.from), normalised(frameDirection(toBox, ray.dir))}, nullptr);
}

bool isHitOBBSegment(const ObbRecord& box, const SegmentRecord& segment) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    return isHitAABBSegment(frameBox(box), {framePoint(toBox, segment.p0), framePoint(toBox, segment.p1)},
                            nullptr);
}

bool isHitOBBPoint(const ObbRecord& box, const Vector3& point) {
    Matrix44 toBox;
    if (!boxFrameInverse(box.coord, toBox))
        return false;
    const Vector3 p = framePoint(toBox, point);
    const Vector3& e = box.extent;
    // Points on a face count, and a NaN coordinate fails its comparisons.
    return p.x >= -e.x && p.x <= e.x && p.y >= -e.y && p.y <= e.y && p.z >= -e.z && p.z <= e.z;
}

bool isHitAABBOBB(const AabbRecord& a, const ObbRecord& b) {
    return isHitOBBOBB(obbFromAABB(a), b);
}

bool isHitOBBAABB(const ObbRecord& a, const AabbRecord& b) {
    return isHitAABBOBB(b, a);
}

bool isHitSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane) {
    return castSegmentPlane(segment, plane, nullptr, geom_tol::kEpsilon);
}
