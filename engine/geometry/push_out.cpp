/*
 * Measures how far one of two overlapping shapes has to slide horizontally until it only touches
 * the other, and writes a contact record for each. The routines run a static test first and answer
 * with the static contact when the pair is apart. Otherwise they choose a horizontal direction,
 * place a copy of the moving shape far out along it and sweep it back; where the sweep stops gives
 * the escape. Capsules without axis length are handed to the sphere routines. Most pairs finish in
 * probePushOut, while a sphere against a box runs its own sweep and builds its own record points.
 */
#include "engine/geometry/push_out.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_classification.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"

#include <cmath>

namespace {

using sweep_detail::scratchContact;
using sweep_detail::unitOrSelf;

constexpr f32 kEps = geom_tol::kEpsilon;

Vector3 centre(const SphereRecord& s) {
    return {s.pos.x, s.pos.y, s.pos.z, 0.0f};
}

SphereRecord sphereAt(const Vector3& c, f32 r) {
    return {{c.x, c.y, c.z}, r};
}

// Tests the squared axis length, so a nearly zero axis also counts as a point. The capsule
// routines ask this first because horizontalPerpendicular divides by that same squared length.
bool isPointCapsule(const CapsuleRecord& c) {
    const Vector3 axis = sub(c.p1, c.p0);
    return dot(axis, axis) < kEps;
}

SphereRecord sphereOf(const CapsuleRecord& c) {
    return sphereAt(c.p0, c.r);
}

// Both ends shift alike, so the probe keeps the mover's axis and radius.
CapsuleRecord moved(const CapsuleRecord& c, const Vector3& offset) {
    return {add(c.p0, offset), add(c.p1, offset), c.r};
}

// The routines fill local scratch records and copy them out here, so they can read the static
// normal even when the caller passed null.
void copyOut(const GeomContact& from, GeomContact* to) {
    if (to)
        to->assign(from);
}

// The static answer: the contact routine's result and its records.
bool staticAnswer(bool hit, const GeomContact& a, const GeomContact& b, GeomContact* forA,
                  GeomContact* forB) {
    copyOut(a, forA);
    copyOut(b, forB);
    return hit;
}

// The static record's normal without its y, normalised; `fallback` when it has no horizontal part.
template <class Fallback> Vector3 horizontalOf(const Vector3& n, Fallback fallback) {
    // The test is on the squared length. The fallback is a callable so that it runs only for a
    // vertical or nearly vertical normal, whose tiny horizontal part would give a direction made
    // of rounding noise.
    const Vector3 h{n.x, 0.0f, n.z, 0.0f};
    if (h.x * h.x + h.z * h.z < kEps)
        return fallback();
    return normalised(h);
}

// Both records of a measured push-out from the escape D (from the mover's present place) and the
// touching point P.
bool writePushOut(const Vector3& D, const Vector3& P, GeomContact* forMover, GeomContact* forStatic) {
    const f32 c = length(D);
    // A D shorter than kEps is left undivided to avoid a division by zero; the normals are then
    // close to zero, not unit length.
    const Vector3 unit = c < kEps ? D : scale(D, 1.0f / c);
    // P - unit c is P - D, the touching point carried back to the mover's present place. With P =
    // (5, 0, 0) and D = (3, 0, 0) the mover gets the point (2, 0, 0), normal (-1, 0, 0) and
    // distance -3.
    if (forMover)
        forMover->set(sub(P, scale(unit, c)), scale(unit, -1.0f), -c, 0.0f, true);
    if (forStatic)
        forStatic->set(P, unit, -c, 0.0f, true);
    return true;
}

// The probe: the mover placed f along h sweeps back by -2 f h; `sweep` (probe offset, motion, probe's
// record) runs it. D is where that leaves the mover's reference point, P the probe's contact.
template <class Sweep>
bool probePushOut(const Vector3& h, f32 f, Sweep sweep, GeomContact* forMover, GeomContact* forStatic) {
    // The sweep runs from f on the escape side, through the mover's present place, to f beyond it.
    // With h a unit vector and toi a length along the motion, D comes out as h (f - toi): f = 10
    // and toi = 7 leave an escape of 3 along h.
    const Vector3 offset = scale(h, f), motion = scale(h, -2.0f * f);
    GeomContact probe = scratchContact();
    sweep(offset, motion, probe);
    const Vector3 D = add(offset, scale(unitOrSelf(motion), probe.toi));
    return writePushOut(D, probe.pos, forMover, forStatic);
}

} // namespace

// The foot of q is taken on the endless axis line, since t is not clamped to the capsule; the axis
// must not be zero. For p0 = (0, 0, 0), axis (2, 0, 0) and q = (1, 1, 0): t = 0.5, v = (0, -1, 0),
// the cross product is (0, 0, -2) and the result (0, 0, -1).
Vector3 horizontalPerpendicular(const CapsuleRecord& capsule, const Vector3& axis, const Vector3& q) {
    const f32 t = dot(axis, sub(q, capsule.p0)) / dot(axis, axis);
    const Vector3 v = sub(add(capsule.p0, scale(axis, t)), q);
    Vector3 w;
    if (dot(v, v) >= kEps) {
        w = cross(axis, v);
    } else {
        const Vector3 u =
            std::fabs(axis.x) > 0.999f ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : Vector3{1.0f, 0.0f, 0.0f, 0.0f};
        // This equals u (axis . axis) - axis (axis . u), the part of u across the axis, scaled. An
        // upright axis (0, 2, 0) with u along x gives (4, 0, 0), hence +x.
        w = cross(cross(axis, u), axis);
    }
    return normalised(Vector3{w.x, 0.0f, w.z, 0.0f});
}

void horizontalExitOfAABB(const AabbRecord& box, const Vector3& p, GeomContact& out) {
    const bool inside = box.minpos.x <= p.x && p.x <= box.maxpos.x && box.minpos.y <= p.y &&
                        p.y <= box.maxpos.y && box.minpos.z <= p.z && p.z <= box.maxpos.z;
    if (!inside) {
        contactPointAABBSeparation(box, p, &out);
        return;
    }
    const f32 cx = (box.minpos.x + box.maxpos.x) * 0.5f, cz = (box.minpos.z + box.maxpos.z) * 0.5f;
    // Each axis offers only the face on the point's own half of the box, the positive one from the
    // exact middle. Inside, dx and dz are zero or negative, so the larger belongs to the nearer
    // face; height plays no part. For x from 0 to 4, z from 0 to 10 and p at x = 3, z = 5: dx = -1
    // and dz = -5, so the exit is +x with the contact point at x = 4.
    const bool px = p.x - cx >= 0.0f, pz = p.z - cz >= 0.0f;
    const f32 dx = px ? p.x - box.maxpos.x : box.minpos.x - p.x;
    const f32 dz = pz ? p.z - box.maxpos.z : box.minpos.z - p.z;
    Vector3 n{};
    f32 d;
    if (dx > dz) {
        n.x = px ? 1.0f : -1.0f;
        d = dx;
    } else {
        n.z = pz ? 1.0f : -1.0f;
        d = dz;
    }
    out.set(sub(p, scale(n, d)), n, d, 0.0f, true);
}

bool pushOutXZSphereSphere(const SphereRecord& a, const SphereRecord& b, GeomContact* forA,
                           GeomContact* forB) {
    GeomContact ra = scratchContact(), rb = scratchContact();
    if (!contactSphereSphere(a, b, &ra, &rb))
        return staticAnswer(false, ra, rb, forA, forB);
    const Vector3 h = horizontalOf(ra.normal, [] { return Vector3{1.0f, 0.0f, 0.0f, 0.0f}; });
    const f32 f = 2.0f * (a.r + b.r) + ra.distance;
    // probePushOut takes the mover's record first, hence forB before forA here; the other order
    // would give each shape its partner's record.
    return probePushOut(
        h, f,
        [&](const Vector3& offset, const Vector3& motion, GeomContact& probe) {
            sweepSphereSphere(sphereAt(add(centre(b), offset), b.r), a, motion, nullptr, &probe, nullptr);
        },
        forB, forA);
}

bool pushOutXZCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, GeomContact* forCapsule,
                            GeomContact* forSphere) {
    if (isPointCapsule(capsule))
        return pushOutXZSphereSphere(sphereOf(capsule), sphere, forCapsule, forSphere);
    GeomContact rc = scratchContact(), rs = scratchContact();
    const bool hit = contactCapsuleSphere(capsule, sphere, &rc, &rs);
    // An exactly horizontal static normal already describes a horizontal separation, so no sweep
    // is needed. The comparison is exact: a slightly tilted normal still goes on to the sweep.
    if (!hit || rc.normal.y == 0.0f)
        return staticAnswer(hit, rc, rs, forCapsule, forSphere);
    const Vector3 axis = sub(capsule.p1, capsule.p0);
    // With a vertical normal the way out is taken across the capsule's axis, past its side and not
    // along its length.
    const Vector3 h =
        horizontalOf(rc.normal, [&] { return horizontalPerpendicular(capsule, axis, centre(sphere)); });
    const f32 f = 2.0f * (capsule.r + sphere.r) + length(axis) + rc.distance;
    return probePushOut(
        h, f,
        [&](const Vector3& offset, const Vector3& motion, GeomContact& probe) {
            sweepSphereCapsule(sphereAt(add(centre(sphere), offset), sphere.r), capsule, motion, nullptr,
                               &probe, nullptr);
        },
        forSphere, forCapsule);
}

bool pushOutXZCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, GeomContact* forA,
                             GeomContact* forB) {
    // Testing both first keeps a as the static sphere and b as the mover, and leaves the next two
    // tests with exactly one real axis.
    const bool pointA = isPointCapsule(a), pointB = isPointCapsule(b);
    if (pointA && pointB)
        return pushOutXZSphereSphere(sphereOf(a), sphereOf(b), forA, forB);
    if (pointA)
        return pushOutXZCapsuleSphere(b, sphereOf(a), forB, forA);
    if (pointB)
        return pushOutXZCapsuleSphere(a, sphereOf(b), forA, forB);
    GeomContact ra = scratchContact(), rb = scratchContact();
    const bool hit = contactCapsuleCapsule(a, b, &ra, &rb);
    if (!hit || ra.normal.y == 0.0f)
        return staticAnswer(hit, ra, rb, forA, forB);
    const Vector3 axisA = sub(a.p1, a.p0);
    const Vector3 h = horizontalOf(ra.normal, [&] { return horizontalPerpendicular(a, axisA, rb.pos); });
    const f32 f = 2.0f * (a.r + b.r) + length(sub(b.p1, b.p0));
    return probePushOut(
        h, f,
        [&](const Vector3& offset, const Vector3& motion, GeomContact& probe) {
            sweepCapsuleCapsule(moved(b, offset), a, motion, nullptr, &probe, nullptr);
        },
        forB, forA);
}

bool pushOutXZCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box, GeomContact* forCapsule,
                         GeomContact* forBox) {
    if (isPointCapsule(capsule))
        return pushOutXZOBBSphere(box, sphereOf(capsule), forBox, forCapsule);
    GeomContact rb = scratchContact(), rc = scratchContact();
    const bool hit = contactOBBCapsule(box, capsule, &rb, &rc);
    if (!hit || rc.normal.y == 0.0f)
        return staticAnswer(hit, rc, rb, forCapsule, forBox);
    const Vector3 axis = sub(capsule.p1, capsule.p0);
    // The box stays in place, so the normal of its record, flattened, is the capsule's way out.
    const Vector3 h = horizontalOf(rb.normal, [&] { return horizontalPerpendicular(capsule, axis, rb.pos); });
    const f32 f = 2.0f * (length(box.extent) + capsule.r) + length(axis);
    return probePushOut(
        h, f,
        [&](const Vector3& offset, const Vector3& motion, GeomContact& probe) {
            sweepCapsuleOBB(moved(capsule, offset), box, motion, nullptr, &probe, nullptr);
        },
        forCapsule, forBox);
}

bool pushOutXZCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box, GeomContact* forCapsule,
                          GeomContact* forBox) {
    if (isPointCapsule(capsule))
        return pushOutXZAABBSphere(box, sphereOf(capsule), forBox, forCapsule);
    GeomContact rb = scratchContact(), rc = scratchContact();
    const bool hit = contactAABBCapsule(box, capsule, &rb, &rc);
    if (!hit || rc.normal.y == 0.0f)
        return staticAnswer(hit, rc, rb, forCapsule, forBox);
    const Vector3 axis = sub(capsule.p1, capsule.p0);
    const Vector3 h = horizontalOf(rb.normal, [&] { return horizontalPerpendicular(capsule, axis, rb.pos); });
    // No point of the box lies farther from its middle than a corner, so a start distance built on
    // this length does not depend on the escape direction.
    const Vector3 halfDiagonal = sub(box.maxpos, scale(add(box.minpos, box.maxpos), 0.5f));
    const f32 f = 2.0f * (length(halfDiagonal) + capsule.r) + length(axis);
    return probePushOut(
        h, f,
        [&](const Vector3& offset, const Vector3& motion, GeomContact& probe) {
            sweepCapsuleAABB(moved(capsule, offset), box, motion, nullptr, &probe, nullptr);
        },
        forCapsule, forBox);
}

bool pushOutXZOBBSphere(const ObbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                        GeomContact* forSphere) {
    if (!isHitOBBSphere(box, sphere))
        return contactOBBSphere(box, sphere, forBox, forSphere);
    const Vector3 c = centre(sphere);
    // With d = -c.y this is the plane y = c.y. The sides of its section lie at the centre's
    // height, so the direction from the centre to one of them is horizontal. A plane cuts a box in
    // at most six sides, hence the array size.
    const PlaneRecord plane{{0.0f, 1.0f, 0.0f}, -c.y};
    SegmentRecord sides[6];
    const u32 count = sectionOBBPlane(box, plane, sides);
    // best == count means no side chosen yet: the first side is taken whatever its distance, and
    // an empty section falls through to the static contact. Equal distances keep the earlier side.
    u32 best = count;
    f32 bestD2 = 0.0f, bestT = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        f32 t = 0.0f;
        const f32 d2 = sqDistPointSegment(sides[i], c, &t);
        if (best == count || d2 < bestD2) {
            best = i;
            bestD2 = d2;
            bestT = t;
        }
    }
    if (best == count)
        return contactOBBSphere(box, sphere, forBox, forSphere);
    const SegmentRecord& side = sides[best];
    // bestT is used as a length from p0, not as a fraction of the side, so it scales the unit
    // direction.
    const Vector3 edge = add(side.p0, scale(unitOrSelf(sub(side.p1, side.p0)), bestT));
    const Vector3 v = sub(edge, c);
    const f32 l = length(v);
    Vector3 out = l < kEps ? v : scale(v, 1.0f / l);
    // From outside the box the nearest side lies between the centre and the box: leave away from it,
    // not through the box.
    if (!isHitOBBPoint(box, c))
        out = scale(out, -1.0f);
    // The probe starts this far out and sweeps back only as far as the centre itself, where the
    // overlap test has already found a hit. Q is the sphere's centre when it touches, so D is the
    // escape.
    const f32 reach = length(box.extent) + 2.0f * sphere.r + l;
    const Vector3 start = add(c, scale(out, reach));
    GeomContact probe = scratchContact();
    sweepSphereOBB(sphereAt(start, sphere.r), box, scale(out, -reach), nullptr, &probe, nullptr);
    const Vector3 Q = sub(start, scale(out, probe.toi));
    const Vector3 D = sub(Q, c);
    const f32 len = length(D);
    const Vector3 unit = len < kEps ? D : scale(D, 1.0f / len);
    // Both points sit r behind the sphere's centre along the escape, the box's with the sphere at
    // Q and the sphere's with it at c, so they differ by D.
    if (forBox)
        forBox->set(sub(Q, scale(unit, sphere.r)), unit, -len, 0.0f, true);
    if (forSphere)
        forSphere->set(sub(c, scale(unit, sphere.r)), scale(unit, -1.0f), -len, 0.0f, true);
    return true;
}

bool pushOutXZAABBSphere(const AabbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                         GeomContact* forSphere) {
    if (!isHitAABBSphere(box, sphere))
        return contactSphereAABB(sphere, box, forSphere, forBox);
    const Vector3 c = centre(sphere);
    const Vector3 grow{sphere.r, sphere.r, sphere.r, 0.0f};
    GeomContact exit = scratchContact();
    // An overlapping sphere has its centre inside the box grown by r, so this yields a side face's
    // normal. The grown box has square edges where the sphere's true reach is rounded, so its
    // distance can be too long; only the normal is used and the sweep measures the length.
    horizontalExitOfAABB({sub(box.minpos, grow), add(box.maxpos, grow)}, c, exit);
    const Vector3 n = exit.normal;
    const Vector3 P0 = sub(c, scale(n, sphere.r));
    const Vector3 halfDiagonal = sub(box.maxpos, scale(add(box.minpos, box.maxpos), 0.5f));
    const f32 f = 2.0f * (length(halfDiagonal) + sphere.r);
    // Only x and z are offset, keeping the probe at the centre's height. For a box from -1 to 1 on
    // each axis, r = 0.5 and centre (1.2, 0, 0): n is +x, f about 4.46, and the probe goes from x
    // = 5.66 to 1.5, so D is 0.3 along x.
    const Vector3 start{c.x + n.x * f, c.y, c.z + n.z * f, 0.0f};
    const Vector3 motion{-2.0f * f * n.x, 0.0f, -2.0f * f * n.z, 0.0f};
    f32 t = 0.0f;
    sweepSphereAABB(sphereAt(start, sphere.r), box, motion, &t, nullptr, nullptr);
    const Vector3 D = sub(add(start, scale(unitOrSelf(motion), t)), c);
    const f32 len = length(D);
    const Vector3 unit = len < kEps ? D : scale(D, 1.0f / len);
    const bool inside = box.minpos.x <= c.x && c.x <= box.maxpos.x && box.minpos.y <= c.y &&
                        c.y <= box.maxpos.y && box.minpos.z <= c.z && c.z <= box.maxpos.z;
    Vector3 boxPoint, spherePoint;
    // Either way boxPoint - spherePoint = D. From inside, the sphere's rear point P0 is moved out
    // by D; from outside, the box point nearest the centre is moved back by D. In the example
    // above that gives (1, 0, 0) and (0.7, 0, 0).
    if (inside) {
        boxPoint = add(P0, D);
        spherePoint = P0;
    } else {
        closestPointAABB(box, c, boxPoint);
        spherePoint = sub(boxPoint, D);
    }
    if (forBox)
        forBox->set(boxPoint, unit, -len, 0.0f, true);
    if (forSphere)
        forSphere->set(spherePoint, scale(unit, -1.0f), -len, 0.0f, true);
    return true;
}
