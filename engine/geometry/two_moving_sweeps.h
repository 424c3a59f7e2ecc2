#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Sweeps of two shapes that both move during the same step: A by *motionA, B by *motionB. The
// travel (may be null) is the fraction of the step at the first touch, each shape then at its start
// plus its motion times it; both records (may be null) carry it as toi. Shapes that touch at the
// start answer with the static contact and true, the travel not written. No state; any thread.

// Both still (|m|^2 < 0.001): travel 0 and the static contact. One still: the moving sphere's
// sweepSphereSphere against the other, whose travel is a world length. Both moving: the first root
// of the relative motion's quadratic; false without a touch in [0, 1], for a relative |v|^2 at or
// below 0.001 or a relative motion across the centre line (|v . d| < 0.001), bFind then false in
// both records. Unlike every other pair routine, each record's normal here points from the partner
// towards its own shape (the partner's surface normal at the touch); pos is on the record's shape.
bool sweepBothSphereSphere(const SphereRecord& a, const SphereRecord& b, const Vector3* motionA,
                           const Vector3* motionB, f32* travel, GeomContact* forA, GeomContact* forB);
// The relative motion swept with the single sweep, then the contact of the two shapes at that
// fraction: its pos and normal, its distance where they overlap there (else 0). A miss leaves only
// bFind false.
bool sweepBothSphereCapsule(const SphereRecord& sphere, const CapsuleRecord& capsule, const Vector3* motionS,
                            const Vector3* motionC, f32* travel, GeomContact* forS, GeomContact* forC);
bool sweepBothCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, const Vector3* motionC,
                            const Vector3* motionS, f32* travel, GeomContact* forC, GeomContact* forS);
// The entries the shapes' operations call; the same answers.
bool sweepBothSphereCapsuleEntry(const SphereRecord& sphere, const CapsuleRecord& capsule,
                                 const Vector3* motionS, const Vector3* motionC, f32* travel,
                                 GeomContact* forS, GeomContact* forC);
bool sweepBothCapsuleSphereEntry(const CapsuleRecord& capsule, const SphereRecord& sphere,
                                 const Vector3* motionC, const Vector3* motionS, f32* travel,
                                 GeomContact* forC, GeomContact* forS);
// Both still (|m|^2 < 1.1920929e-7): travel 0 and the static contact. Otherwise a coarse GJK cast of
// mB - mA (cast tolerance 0.75) and the contact of the moved capsules: distance 0 and toi lambda,
// or, touching at the cast's start (lambda < 1.1920929e-7), travel 0 with the contact's distance.
// A miss leaves the start contact's records.
bool sweepBothCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, const Vector3* motionA,
                             const Vector3* motionB, f32* travel, GeomContact* forA, GeomContact* forB);
