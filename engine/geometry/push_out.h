#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Horizontal push-out of two overlapping shapes: one of them (the mover) may travel only in the XZ
// plane; how far, and which way, until the two only touch? The escape direction comes from the
// static contact, the length from sweeping a copy of the mover (the probe) back from far outside.
//
// A measured push-out, with D̂ the unit horizontal escape direction, c its length and P the touching
// point after the escape, gives the mover {P - D̂ c, -D̂, -c, toi 0, true} and the static shape
// {P, D̂, -c, 0, true}, and answers true. A pair that is not pushed out (apart, or for the capsule
// pairs a static normal already exactly horizontal) answers with the static contact: its result
// and records. Either record may be null. No state; any thread.

// The mover is B.
bool pushOutXZSphereSphere(const SphereRecord& a, const SphereRecord& b, GeomContact* forA,
                           GeomContact* forB);
// The mover is the sphere.
bool pushOutXZCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, GeomContact* forCapsule,
                            GeomContact* forSphere);
// The mover is B.
bool pushOutXZCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, GeomContact* forA,
                             GeomContact* forB);
// The mover is the capsule.
bool pushOutXZCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box, GeomContact* forCapsule,
                         GeomContact* forBox);
bool pushOutXZCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box, GeomContact* forCapsule,
                          GeomContact* forBox);
// The mover is the sphere; it leaves through the nearest side of the box's section by the
// horizontal plane through its centre (outwards when the centre lies outside the box). A section
// that misses the box: the static contactOBBSphere.
bool pushOutXZOBBSphere(const ObbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                        GeomContact* forSphere);
// The mover is the sphere; it leaves through the side face (x or z, z on a tie) of the box grown by
// its radius nearest to its centre.
bool pushOutXZAABBSphere(const AabbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                         GeomContact* forSphere);

// A unit horizontal direction across the capsule's axis D (from p0) away from the point q: (D x v)
// for v from q to the axis line, or across D from x (from y for an axis along x) when q lies on it;
// the y dropped and normalised when at least 1.1920929e-7 long.
Vector3 horizontalPerpendicular(const CapsuleRecord& capsule, const Vector3& axis, const Vector3& q);
// The side face (x or z) of the box nearest the point inside it: {p - n d, n, d, 0, true}, n its
// outward normal, d <= 0 the point's signed distance to it; z on a tie. A point outside: the box's
// separation record of the point.
void horizontalExitOfAABB(const AabbRecord& box, const Vector3& p, GeomContact& out);
