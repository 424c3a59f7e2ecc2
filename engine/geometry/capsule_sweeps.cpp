/*
 * Finds whether a moving capsule hits a resting sphere, capsule, box, triangle or grid cell, and
 * reports the hit. Two templates fix the order of the steps, and the functions after them supply
 * each shape's own tests as lambdas. A static test runs ahead of the cast, so a capsule that
 * already touches is answered without one. The cast's toi serves to place the axis and find the
 * distance s along it; the last sweep then starts again from the capsule's first position with the
 * whole motion.
 */
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/plane_cell_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"
#include "engine/geometry/triangle_contacts.h"

// The capsule sweeps: a coarse GJK cast of the pair tells roughly when the capsule arrives, the
// axis point then nearest the other shape picks a sphere of the capsule's radius, and that
// sphere's exact sweep is the answer.

namespace {

using sweep_detail::scratchContact;

// The coarse cast only has to find the axis point.
DvCollisionGjk coarseCast() {
    return DvCollisionGjk(DvCollisionGjk::kCapsuleCastEpsilon, DvCollisionGjk::kLoopLimit,
                          DvCollisionGjk::kEpaTolerance, DvCollisionGjk::kSimplexTolerance);
}

SegmentRecord movedAxis(const CapsuleRecord& c, const Vector3& offset) {
    return {add(c.p0, offset), add(c.p1, offset)};
}

// The sphere at distance s along the axis from p0; a capsule without length is its sphere at p0.
SphereRecord axisSphere(const CapsuleRecord& c, f32 s) {
    // s is a length, not a fraction, hence the division: with p0 (0,0,0), p1 (0,4,0) and s 1 the
    // scale is 0.25 and the centre (0,1,0). Nothing clamps s here, so the caller must keep it
    // between 0 and the axis length.
    const Vector3 axis = sub(c.p1, c.p0);
    const f32 len = length(axis);
    const Vector3 centre = len < geom_tol::kEpsilon ? c.p0 : add(c.p0, scale(axis, s / len));
    return {{centre.x, centre.y, centre.z}, c.r};
}

template <class Shape, class Pair, class Static, class Nearest, class Final>
bool sweepCapsule(const CapsuleRecord& capsule, const Shape& shape, const Vector3& motion, f32* outDistance,
                  GeomContact* contactA, GeomContact* contactB, Static staticTest, Nearest nearest,
                  Final finalSweep) {
    // Comes before the motion is looked at, so a capsule at rest still reports an overlap, with
    // distance 0.
    if (staticTest(contactA, contactB)) {
        if (outDistance)
            *outDistance = 0.0f;
        return true;
    }
    // Compares the squared length. Too short a motion counts as a miss, and outDistance stays
    // unwritten.
    if (dot(motion, motion) < sweep_detail::kShortMotion)
        return false;
    DvCollisionGjk gjk = coarseCast();
    Pair pair(capsule, shape);
    // The cast fills a local contact, so its coarse values never reach contactA or contactB.
    GeomContact cast = scratchContact();
    // The cast takes the motion negated, but its toi is applied to the motion as given: toi 0.25
    // with motion (8,0,0) moves the axis by (2,0,0).
    if (!gjk.castPair(pair, scale(motion, -1.0f), &cast, nullptr))
        return false;
    f32 s = 0.0f;
    nearest(movedAxis(capsule, scale(motion, cast.toi)), &s);
    // The sphere is cut from the unmoved capsule and swept over the full motion, so the distance
    // counts from the start and not from the coarse arrival. This sweep has the last word: it can
    // still miss after the cast has hit.
    return finalSweep(axisSphere(capsule, s), outDistance, contactA, contactB);
}

// The cell sweeps' shared steps; `flat` picks the flat cell's static rule and moved axis.
template <class Cell, class Pair, class SegmentTest, class SphereSweep>
bool sweepCapsuleCell(const CapsuleRecord& capsule, const Cell& cell, const Vector3& motion,
                      GeomContact& contact, u32* regionOut, bool downwardOnly, const Vector3& up, bool flat,
                      SegmentTest segmentTest, SphereSweep sphereSweep) {
    const Vector3 unit = sweep_detail::unitOrSelf(motion);
    // Only motion with a part along `up` is refused; sideways motion gives 0 and goes on. The
    // check precedes the static test, so a capsule moving up reports no hit even while it overlaps
    // the cell.
    if (downwardOnly && dot(unit, up) > 0.0f)
        return false;
    f32 s = 0.0f;
    // Tests the bare axis; the radius is brought in by the comparison that follows. With radius
    // 0.5, distance 0.3 and no touch of the axis, a flat cell is hit at once, while a sloped one
    // goes on to the cast.
    const bool touching = segmentTest(SegmentRecord{capsule.p0, capsule.p1}, &s, &contact);
    const bool reaches = capsule.r > std::fabs(contact.distance);
    if (flat ? (touching || reaches) : (touching && reaches)) {
        contact.normal = scale(contact.normal, -1.0f);
        contact.normal.w = 0.0f;
        // Turns the axis distance into one from the capsule's surface: 0.3 with radius 0.5 becomes
        // -0.2, negative for overlap. regionOut is not written on this path.
        contact.distance -= capsule.r;
        return true;
    }
    DvCollisionGjk gjk = coarseCast();
    Pair pair(capsule, cell);
    // Writes straight into the caller's contact, because toi is read from it next; contact may
    // therefore have changed even when the result is false.
    if (!gjk.castPair(pair, scale(motion, -1.0f), &contact, nullptr))
        return false;
    Vector3 offset = scale(motion, contact.toi);
    // At the coarse arrival the axis can still be a radius away from the slope, so it is pushed
    // that much further along the motion. Motion (0,-10,0), toi 0.4 and radius 0.5 give an offset
    // of (0,-4.5,0).
    if (!flat)
        offset = add(offset, scale(unit, capsule.r));
    // The second segment test is wanted for s alone; the scratch contact keeps it from overwriting
    // the cast's result.
    GeomContact scratch = scratchContact();
    s = 0.0f;
    segmentTest(movedAxis(capsule, offset), &s, &scratch);
    return sphereSweep(axisSphere(capsule, s), &contact, regionOut);
}

} // namespace

bool sweepCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, const Vector3& motion,
                        f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    return sweepCapsule<SphereRecord, CapsuleSpherePair>(
        capsule, sphere, motion, outDistance, contactA, contactB,
        [&](GeomContact* a, GeomContact* b) { return contactCapsuleSphere(capsule, sphere, a, b); },
        [&](const SegmentRecord& axis, f32* s) { contactSphereSegment(sphere, axis, nullptr, s); },
        [&](const SphereRecord& ball, f32* d, GeomContact* a, GeomContact* b) {
            return sweepSphereSphere(ball, sphere, motion, d, a, b);
        });
}

bool sweepCapsuleCapsule(const CapsuleRecord& capsule, const CapsuleRecord& other, const Vector3& motion,
                         f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // `other` stays put and the motion is the first capsule's. The nearest test gets the moving
    // axis as its segment, so s runs along `capsule`, as axisSphere needs.
    return sweepCapsule<CapsuleRecord, CapsuleCapsulePair>(
        capsule, other, motion, outDistance, contactA, contactB,
        [&](GeomContact* a, GeomContact* b) { return contactCapsuleCapsule(capsule, other, a, b); },
        [&](const SegmentRecord& axis, f32* s) { contactCapsuleSegment(other, axis, nullptr, s); },
        [&](const SphereRecord& ball, f32* d, GeomContact* a, GeomContact* b) {
            return sweepSphereCapsule(ball, other, motion, d, a, b);
        });
}

bool sweepCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // contactAABBCapsule takes the box first, so its two contacts are passed swapped; contactA
    // then belongs to the capsule here as in the final sweep.
    return sweepCapsule<AabbRecord, CapsuleAABBPair>(
        capsule, box, motion, outDistance, contactA, contactB,
        [&](GeomContact* a, GeomContact* b) { return contactAABBCapsule(box, capsule, b, a); },
        [&](const SegmentRecord& axis, f32* s) { contactAABBSegment(box, axis, nullptr, s); },
        [&](const SphereRecord& ball, f32* d, GeomContact* a, GeomContact* b) {
            return sweepSphereAABB(ball, box, motion, d, a, b);
        });
}

bool sweepCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    return sweepCapsule<ObbRecord, CapsuleOBBPair>(
        capsule, box, motion, outDistance, contactA, contactB,
        [&](GeomContact* a, GeomContact* b) { return contactOBBCapsule(box, capsule, b, a); },
        [&](const SegmentRecord& axis, f32* s) { contactOBBSegment(box, axis, nullptr, s); },
        [&](const SphereRecord& ball, f32* d, GeomContact* a, GeomContact* b) {
            return sweepSphereOBB(ball, box, motion, d, a, b);
        });
}

bool sweepCapsuleTriangle(const CapsuleRecord& capsule, const TriangleRecord& tri, const Vector3& motion,
                          f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    return sweepCapsule<TriangleRecord, CapsuleTrianglePair>(
        capsule, tri, motion, outDistance, contactA, contactB,
        [&](GeomContact* a, GeomContact* b) { return contactTriangleCapsule(tri, capsule, b, a); },
        [&](const SegmentRecord& axis, f32* s) { contactTriangleSegment(tri, axis, nullptr, s); },
        [&](const SphereRecord& ball, f32* d, GeomContact* a, GeomContact* b) {
            return sweepSphereTriangle(ball, tri, motion, d, a, b);
        });
}

bool sweepCapsuleCellRect(const CapsuleRecord& capsule, const CellRect& cell, const Vector3& motion,
                          GeomContact& contact, u32* regionOut, bool downwardOnly) {
    // Up is the world's +y for a flat cell. downwardOnly goes to the shared steps and again to the
    // sphere sweep, so both apply the same limit.
    return sweepCapsuleCell<CellRect, CapsuleCellRectPair>(
        capsule, cell, motion, contact, regionOut, downwardOnly, {0.0f, 1.0f, 0.0f, 0.0f}, true,
        [&](const SegmentRecord& axis, f32* s, GeomContact* c) {
            return contactSegmentFlatCell(axis, cell, s, c);
        },
        [&](const SphereRecord& ball, GeomContact* c, u32* region) {
            return sweepSphereCellRect(ball, cell, motion, c, region, downwardOnly);
        });
}

bool sweepCapsuleCellQuad(const CapsuleRecord& capsule, const CellQuad& cell, const Vector3& motion,
                          GeomContact& contact, u32* regionOut, bool downwardOnly) {
    // Up is the cell's own normal, so the limit is relative to the slope: with normal (0.6,0.8,0)
    // the motion (2,-1,0) gives a positive dot, 1.2 - 0.8, and is refused although it falls.
    return sweepCapsuleCell<CellQuad, CapsuleCellQuadPair>(
        capsule, cell, motion, contact, regionOut, downwardOnly, {cell.n.x, cell.n.y, cell.n.z, 0.0f}, false,
        [&](const SegmentRecord& axis, f32* s, GeomContact* c) {
            return contactSegmentSlopedCell(axis, cell, s, c);
        },
        [&](const SphereRecord& ball, GeomContact* c, u32* region) {
            return sweepSphereCellQuad(ball, cell, motion, c, region, downwardOnly);
        });
}
