#pragma once

#include "engine/geometry/epa_polytope.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/gjk_epa.h"
#include "engine/geometry/gjk_simplex.h"

// Two cylinders (cap centres p0, p1 and the radius, flat caps across the axis) by GJK on their
// Minkowski difference, widened by 0.08 along every search direction, and EPA for the depth.

// The support context of a cylinder pair: A along d, B against it.
struct CylinderPair {
    const CapsuleRecord& a;
    const CapsuleRecord& b;
    Vector3 mSupportA{};
    Vector3 mSupportB{};

    CylinderPair(const CapsuleRecord& cylA, const CapsuleRecord& cylB) : a(cylA), b(cylB) {}

    // The cap centre farther along d (p1 on ties) plus r along d's part across the axis.
    static Vector3 cylinderSupport(const CapsuleRecord& c, const Vector3& d);
    Vector3 supportOnA(const Vector3& d) const { return cylinderSupport(a, d); }
    Vector3 supportOnB(const Vector3& d) const { return cylinderSupport(b, d); }
    // supportA(d) - supportB(-d) + 0.08 d, keeping both supports.
    Vector3 support(const Vector3& d);
    Vector3 centreA() const;
    Vector3 centreB() const;
};

// True when the cylinders overlap within GJK's reach (the widened distance's squared length below
// mCastEpsilon: true distances up to about 0.125). Apart, the records get the witness points and
// their distance with bFind false. Touching with a record wanted: EPA measures the depth (records
// at the contact points, opposite normals, the same negative distance, bFind true); where EPA
// cannot measure, or has no memory, the contact along the line of the axis midpoints. `counts`
// (may be null) gets the iterations.
bool gjkIntersectCylinders(DvCollisionGjk& gjk, const CapsuleRecord& a, const CapsuleRecord& b,
                           GeomContact* forA, GeomContact* forB, gjk_epa::RunCounts* counts = nullptr);
// The overlap test: a fresh state with the default settings, no records.
bool isHitCylinderCylinder(const CapsuleRecord& a, const CapsuleRecord& b);
