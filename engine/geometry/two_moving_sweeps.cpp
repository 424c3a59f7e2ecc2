/*
 * Moves two spheres, two capsules or one of each through a shared step and finds the fraction of
 * it at which they first touch. Two moving spheres are solved in closed form as a quadratic in
 * time. The mixed pairs go through one template that runs a single-shape sweep on the relative
 * motion, while two capsules use a GJK cast. The sweep or cast supplies only the time: both shapes
 * are then advanced by their own motion to that time, and the contact there fills the records.
 */
#include "engine/geometry/two_moving_sweeps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"

#include <cmath>

namespace {

using sweep_detail::scratchContact;

// Compared with a squared length, so a motion shorter than about 0.0316 counts as still.
constexpr f32 kStillSphere = 0.001f;

// The w lane is zero, so the radius never enters the dot products taken on centres.
Vector3 centre(const SphereRecord& s) {
    return {s.pos.x, s.pos.y, s.pos.z, 0.0f};
}

SphereRecord movedSphere(const SphereRecord& s, const Vector3& offset) {
    return {{s.pos.x + offset.x, s.pos.y + offset.y, s.pos.z + offset.z}, s.r};
}

CapsuleRecord movedCapsule(const CapsuleRecord& c, const Vector3& offset) {
    return {add(c.p0, offset), add(c.p1, offset), c.r};
}

void store(f32* out, f32 value) {
    if (out)
        *out = value;
}

// Touches bFind alone; the other fields keep whatever they held.
void clearFound(GeomContact* c) {
    if (c)
        c->bFind = false;
}

// One order of the sphere-capsule pair: `single` sweeps A against the still B by the relative
// motion (travel only); `contact` (capsule, sphere, for the capsule, for the sphere) runs on the
// moved shapes.
template <class A, class B, class Single, class Moved>
bool sweepBothMixed(const A& a, const B& b, const Vector3& mA, const Vector3& mB, f32* travel,
                    GeomContact* forA, GeomContact* forB, Single single, Moved contactMoved) {
    // Seen from B, A travels mA - mB while B stands still, which is what a single sweep expects.
    // Clearing w keeps that lane out of the sweep and the length below.
    Vector3 R = sub(mA, mB);
    R.w = 0.0f;
    f32 dist = 0.0f;
    if (!single(a, b, R, &dist)) {
        clearFound(forA);
        clearFound(forB);
        return false;
    }
    const f32 len = length(R);
    // The sweep answers with a length, which becomes a fraction of the step. With mA = (3, 0, 0)
    // and mB = (-1, 0, 0) the relative length is 4; a distance of 1 gives tau 0.25, so A advances
    // 0.75 and B -0.25. A zero relative motion gives tau 0 instead of a division by zero.
    const f32 tau = len > 0.0f ? dist / len : 0.0f;
    GeomContact ra = scratchContact(), rb = scratchContact();
    // Scratch records let the contact run even when the caller passes null. Position and normal
    // are taken whatever it returns; only the distance depends on a reported overlap.
    const bool overlap = contactMoved(scale(mA, tau), scale(mB, tau), ra, rb);
    store(travel, tau);
    if (forA)
        forA->set(ra.pos, ra.normal, overlap ? ra.distance : 0.0f, tau, true);
    if (forB)
        forB->set(rb.pos, rb.normal, overlap ? rb.distance : 0.0f, tau, true);
    return true;
}

} // namespace

bool sweepBothSphereSphere(const SphereRecord& a, const SphereRecord& b, const Vector3* motionA,
                           const Vector3* motionB, f32* travel, GeomContact* forA, GeomContact* forB) {
    const Vector3 mA = *motionA, mB = *motionB;
    const bool stillA = dot(mA, mA) < kStillSphere, stillB = dot(mB, mB) < kStillSphere;
    if (stillA && stillB) {
        store(travel, 0.0f);
        return contactSphereSphere(a, b, forA, forB);
    }
    // The moving sphere has to come first, so shapes and records swap together and each record
    // still belongs to its own sphere.
    if (stillA)
        return sweepSphereSphere(b, a, mB, travel, forB, forA);
    if (stillB)
        return sweepSphereSphere(a, b, mA, travel, forA, forB);
    // From here on both spheres move. An overlap at the start ends the call without writing the
    // travel.
    if (contactSphereSphere(a, b, forA, forB))
        return true;
    clearFound(forA);
    clearFound(forB);
    // Solves |d + v t| = R as qa t^2 + 2 qb t + qc = 0, with qb the halved middle term. For unit
    // spheres at x = 0 and x = 10 moving by 10 and -6: v = -16, d = 10, qa = 256, qb = -160, qc =
    // 96, disc = 1024.
    const Vector3 v = sub(mB, mA), d = sub(centre(b), centre(a));
    const f32 R = a.r + b.r;
    const f32 qa = dot(v, v), qb = dot(v, d), qc = dot(d, d) - R * R;
    const f32 disc = qb * qb - qa * qc;
    // The test on qa also keeps the divisions below away from zero; a negative disc means the
    // centres never come within R of each other.
    if (qa <= kStillSphere || std::fabs(qb) < kStillSphere || disc < 0.0f)
        return false;
    const f32 root = std::sqrt(disc);
    const f32 t1 = (root - qb) / qa, t2 = (-qb - root) / qa;
    if (!(t1 >= 0.0f && t1 <= 1.0f) && !(t2 >= 0.0f && t2 <= 1.0f))
        return false;
    // With qa positive, t2 is the earlier root, where the spheres meet; t1 is where they part. In
    // the example t2 = 0.5 and t1 = 0.75, and the centres at t2 are x = 5 and x = 7, exactly R = 2
    // apart.
    const f32 tau = t2;
    store(travel, tau);
    const Vector3 A1 = add(centre(a), scale(mA, tau)), B1 = add(centre(b), scale(mB, tau));
    const Vector3 n = sweep_detail::unitOrSelf(sub(B1, A1));
    if (forA)
        forA->set(add(A1, scale(n, a.r)), scale(n, -1.0f), 0.0f, tau, true);
    if (forB)
        forB->set(sub(B1, scale(n, b.r)), n, 0.0f, tau, true);
    return true;
}

bool sweepBothSphereCapsule(const SphereRecord& sphere, const CapsuleRecord& capsule, const Vector3* motionS,
                            const Vector3* motionC, f32* travel, GeomContact* forS, GeomContact* forC) {
    // The single sweep gets null records because the contact at the moved places fills them.
    return sweepBothMixed(
        sphere, capsule, *motionS, *motionC, travel, forS, forC,
        [](const SphereRecord& s, const CapsuleRecord& c, const Vector3& m, f32* dist) {
            return sweepSphereCapsule(s, c, m, dist, nullptr, nullptr);
        },
        [&](const Vector3& offS, const Vector3& offC, GeomContact& rs, GeomContact& rc) {
            // The contact routine takes the capsule first, so the offsets and records arriving in
            // sphere, capsule order are crossed here.
            return contactCapsuleSphere(movedCapsule(capsule, offC), movedSphere(sphere, offS), &rc, &rs);
        });
}

bool sweepBothCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, const Vector3* motionC,
                            const Vector3* motionS, f32* travel, GeomContact* forC, GeomContact* forS) {
    return sweepBothMixed(
        capsule, sphere, *motionC, *motionS, travel, forC, forS,
        [](const CapsuleRecord& c, const SphereRecord& s, const Vector3& m, f32* dist) {
            return sweepCapsuleSphere(c, s, m, dist, nullptr, nullptr);
        },
        [&](const Vector3& offC, const Vector3& offS, GeomContact& rc, GeomContact& rs) {
            return contactCapsuleSphere(movedCapsule(capsule, offC), movedSphere(sphere, offS), &rc, &rs);
        });
}

bool sweepBothSphereCapsuleEntry(const SphereRecord& sphere, const CapsuleRecord& capsule,
                                 const Vector3* motionS, const Vector3* motionC, f32* travel,
                                 GeomContact* forS, GeomContact* forC) {
    return sweepBothSphereCapsule(sphere, capsule, motionS, motionC, travel, forS, forC);
}

bool sweepBothCapsuleSphereEntry(const CapsuleRecord& capsule, const SphereRecord& sphere,
                                 const Vector3* motionC, const Vector3* motionS, f32* travel,
                                 GeomContact* forC, GeomContact* forS) {
    return sweepBothCapsuleSphere(capsule, sphere, motionC, motionS, travel, forC, forS);
}

bool sweepBothCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, const Vector3* motionA,
                             const Vector3* motionB, f32* travel, GeomContact* forA, GeomContact* forB) {
    const Vector3 mA = *motionA, mB = *motionB;
    if (dot(mA, mA) < geom_tol::kEpsilon && dot(mB, mB) < geom_tol::kEpsilon) {
        store(travel, 0.0f);
        return contactCapsuleCapsule(a, b, forA, forB);
    }
    if (contactCapsuleCapsule(a, b, forA, forB))
        return true;
    DvCollisionGjk gjk(DvCollisionGjk::kCapsuleCastEpsilon, DvCollisionGjk::kLoopLimit,
                       DvCollisionGjk::kEpaTolerance, DvCollisionGjk::kSimplexTolerance);
    CapsuleCapsulePair pair(a, b);
    GeomContact cast = scratchContact();
    // The cast moves B by its motion relative to A, the opposite sign to the mixed pairs.
    if (!gjk.castPair(pair, sub(mB, mA), &cast, nullptr))
        return false;
    const f32 lambda = cast.toi;
    GeomContact ra = scratchContact(), rb = scratchContact();
    // Lambda scales both full motions, so the two capsules are placed at the same moment of the
    // step before their contact is taken.
    contactCapsuleCapsule(movedCapsule(a, scale(mA, lambda)), movedCapsule(b, scale(mB, lambda)), &ra, &rb);
    // A lambda this small is reported as exactly 0, and only then is the contact's distance kept.
    const bool atStart = lambda < geom_tol::kEpsilon;
    const f32 toi = atStart ? 0.0f : lambda;
    store(travel, toi);
    if (forA)
        forA->set(ra.pos, ra.normal, atStart ? ra.distance : 0.0f, toi, true);
    if (forB)
        forB->set(rb.pos, rb.normal, atStart ? rb.distance : 0.0f, toi, true);
    return true;
}
