/*
 * Supplies the farthest-point queries by which GJK and EPA see two cylinders, and starts the run.
 * Each query asks A along a direction and B against it, and the difference is a point of their
 * Minkowski difference. The pair keeps only references to both cylinders, so these must outlive
 * it; here it lives for a single call.
 */
#include "engine/geometry/cylinder_gjk.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_vectors.h"

using namespace geom_vec;

Vector3 CylinderPair::cylinderSupport(const CapsuleRecord& c, const Vector3& d) {
    const Vector3& cap = dot(d, c.p0) > dot(d, c.p1) ? c.p0 : c.p1;
    const Vector3 axis = normalised(sub(c.p1, c.p0));
    // Projected twice: along the axis a single projection leaves a rounding residue as long as the
    // normalising limit, which would throw the support a radius past the cap.
    Vector3 across = sub(d, scale(axis, dot(d, axis)));
    across = normalised(sub(across, scale(axis, dot(across, axis))));
    return at(cap, across, c.r);
}

Vector3 CylinderPair::support(const Vector3& d) {
    // The stored supports stay on the real surfaces; the widening goes only into the returned
    // difference. They hold the latest direction, each call overwriting the last.
    mSupportA = cylinderSupport(a, d);
    mSupportB = cylinderSupport(b, scale(d, -1.0f));
    return add(sub(mSupportA, mSupportB), scale(d, gjk_epa::kWidening));
}

Vector3 CylinderPair::centreA() const {
    return scale(add(a.p0, a.p1), 0.5f);
}

Vector3 CylinderPair::centreB() const {
    return scale(add(b.p0, b.p1), 0.5f);
}

bool gjkIntersectCylinders(DvCollisionGjk& gjk, const CapsuleRecord& a, const CapsuleRecord& b,
                           GeomContact* forA, GeomContact* forB, gjk_epa::RunCounts* counts) {
    CylinderPair pair(a, b);
    return gjk_epa::intersect(gjk, pair, forA, forB, counts);
}

bool isHitCylinderCylinder(const CapsuleRecord& a, const CapsuleRecord& b) {
    DvCollisionGjk gjk(DvCollisionGjk::kCastEpsilon, DvCollisionGjk::kLoopLimit,
                       DvCollisionGjk::kEpaTolerance, DvCollisionGjk::kSimplexTolerance);
    return gjkIntersectCylinders(gjk, a, b, nullptr, nullptr);
}
