/*
 * Sweeps an axis-aligned box along a motion vector against a sphere, a capsule, another
 * axis-aligned box, an oriented box or a triangle. Each sweep runs the pair's static contact test
 * first, and an overlap at the start ends it with distance zero. Otherwise the first four pairs
 * hand a lambda to one shared routine that runs the MPR cast and converts its result, while the
 * triangle pair runs a GJK sweep of its own. The static test has to come first, because a motion
 * too short to cast is reported as a miss.
 */
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/mpr_casts.h"
#include "engine/geometry/triangle_box_contacts.h"

namespace {

// Compared with the squared length of the motion, so the shortest motion that is still cast is
// about 0.000345 units long, not 0.00000012.
constexpr f32 kStill = 1.1920929e-7f;

// The cast of a box that does not touch its partner yet; `cast` runs the pair's MPR cast.
template <class Cast>
bool castMovingBox(const Vector3& motion, f32* outDistance, GeomContact* contactA, GeomContact* contactB,
                   Cast cast) {
    if (dot(motion, motion) < kStill)
        return false;
    const DvCollisionMpr mpr(DvCollisionMpr::kTolerance, DvCollisionMpr::kIterationLimit);
    // The cast fills local records, so a miss returns without the cast having written to the
    // caller's contacts or distance.
    GeomContact sa, sb;
    clearContact(sa);
    clearContact(sb);
    if (!cast(mpr, sa, sb))
        return false;
    // The cast's toi is a fraction of the motion: with a motion of length 4 and a toi of 0.25 the
    // travel is 1. Only the moving box's contact carries the travel; the partner's gets 0.
    const f32 travel = length(motion) * sa.toi;
    if (contactA)
        contactA->set(sa.pos, sa.normal, sa.distance, travel, true);
    if (contactB)
        contactB->set(sb.pos, sb.normal, sb.distance, 0.0f, true);
    if (outDistance)
        *outDistance = travel;
    return true;
}

// Leaves the distance alone when there is no contact, since the cast that follows may still set
// it.
bool touchingAtStart(bool touching, f32* outDistance) {
    if (touching && outDistance)
        *outDistance = 0.0f;
    return touching;
}

} // namespace

bool sweepAABBSphere(const AabbRecord& box, const SphereRecord& sphere, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // The static test takes the sphere first, so the contact pointers are swapped to keep contactA
    // with the box.
    if (touchingAtStart(contactSphereAABB(sphere, box, contactB, contactA), outDistance))
        return true;
    return castMovingBox(motion, outDistance, contactA, contactB,
                         [&](const DvCollisionMpr& mpr, GeomContact& sa, GeomContact& sb) {
                             return mpr.castAABBSphere(box, sphere, motion, Vector3{}, sa, sb);
                         });
}

bool sweepAABBCapsule(const AabbRecord& box, const CapsuleRecord& capsule, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    if (touchingAtStart(contactAABBCapsule(box, capsule, contactA, contactB), outDistance))
        return true;
    return castMovingBox(motion, outDistance, contactA, contactB,
                         [&](const DvCollisionMpr& mpr, GeomContact& sa, GeomContact& sb) {
                             return mpr.castAABBCapsule(box, capsule, motion, Vector3{}, sa, sb);
                         });
}

bool sweepAABBAABB(const AabbRecord& box, const AabbRecord& other, const Vector3& motion, f32* outDistance,
                   GeomContact* contactA, GeomContact* contactB) {
    if (touchingAtStart(contactAABBAABB(box, other, contactA, contactB), outDistance))
        return true;
    return castMovingBox(motion, outDistance, contactA, contactB,
                         [&](const DvCollisionMpr& mpr, GeomContact& sa, GeomContact& sb) {
                             return mpr.castAABBAABB(box, other, motion, Vector3{}, sa, sb);
                         });
}

bool sweepAABBOBB(const AabbRecord& box, const ObbRecord& obb, const Vector3& motion, f32* outDistance,
                  GeomContact* contactA, GeomContact* contactB) {
    if (touchingAtStart(contactAABBOBB(box, obb, contactA, contactB), outDistance))
        return true;
    return castMovingBox(motion, outDistance, contactA, contactB,
                         [&](const DvCollisionMpr& mpr, GeomContact& sa, GeomContact& sb) {
                             return mpr.castAABBOBB(box, obb, motion, Vector3{}, sa, sb);
                         });
}

bool sweepAABBTriangle(const AabbRecord& box, const TriangleRecord& tri, const Vector3& motion,
                       f32* outDistance, GeomContact* contactA, GeomContact* contactB, f32 castTolerance,
                       f32 simplexTolerance) {
    // Held locally instead of going straight to the caller, because the fallback after the GJK
    // sweep reads both records again even though the static test returned false.
    GeomContact ta, tb;
    clearContact(ta);
    clearContact(tb);
    if (contactTriangleAABB(tri, box, &tb, &ta)) {
        if (outDistance)
            *outDistance = 0.0f;
        if (contactA)
            contactA->assign(ta);
        if (contactB)
            contactB->assign(tb);
        return true;
    }
    if (dot(motion, motion) < kStill)
        return false;
    DvCollisionGjk gjk(castTolerance, DvCollisionGjk::kLoopLimit, DvCollisionGjk::kEpaTolerance,
                       simplexTolerance);
    // The pair is built box first, so ga belongs to the box and gb to the triangle, matching
    // contactA and contactB.
    AABBTrianglePair pair(box, tri);
    GeomContact ga, gb;
    clearContact(ga);
    clearContact(gb);
    if (!gjk_epa::sweep(gjk, pair, motion, Vector3{}, &ga, &gb, gjk_epa::StartContact::CastRecords))
        return false;
    const Vector3 zero{};
    // A sweep that reports a hit with zero toi, zero distance and a zero normal gives no direction
    // to push along. The normals then come from ta and tb, with distance and travel set to 0.
    if (ga.toi == 0.0f && ga.distance == 0.0f && ga.normal.x == zero.x && ga.normal.y == zero.y &&
        ga.normal.z == zero.z) {
        // Within the cast's widening of the triangle though the static test saw no contact: the
        // static test's closest features.
        if (outDistance)
            *outDistance = 0.0f;
        if (contactA)
            contactA->set(ta.pos, ta.normal, 0.0f, 0.0f, true);
        if (contactB)
            contactB->set(tb.pos, tb.normal, 0.0f, 0.0f, true);
        return true;
    }
    const f32 travel = length(motion) * ga.toi;
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(ga.pos, ga.normal, ga.distance, travel, true);
    if (contactB)
        contactB->set(gb.pos, gb.normal, gb.distance, 0.0f, true);
    return true;
}
