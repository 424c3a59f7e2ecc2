#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/gjk_simplex.h"
#include "engine/geometry/height_cells.h"

// Support contexts of fixed primitive pairs for the GJK loop, the EPA pass and the GJK ray cast
// (gjk_epa.h, gjk_casts.h), without virtual calls: A's support along d and B's against it.
// Directions are used as given, never normalised. No state beyond the two support points; any
// thread.

// The box's corner along d: per axis maxpos where that component is > 0, else minpos.
Vector3 supportOf(const AabbRecord& box, const Vector3& d);
// The end farther along d (p1 on a tie) plus d r.
Vector3 supportOf(const CapsuleRecord& capsule, const Vector3& d);
// pos + d r.
Vector3 supportOf(const SphereRecord& sphere, const Vector3& d);
// The corner farthest along d, (1, 1, 1) for a zero d. Each local corner is chosen by the sign of
// d . row i of `coord` (a zero product takes the negative extent): for unit axes the corner the
// inverse frame picks, and still the extreme corner of a scaled, flattened or singular frame.
Vector3 supportOf(const ObbRecord& box, const Vector3& d);
// The corner farthest along e, (1, 1, 1) for a zero e; ties keep p1 over p0 and that over p2.
Vector3 supportOf(const TriangleRecord& tri, const Vector3& e);
// x1 where e.x > 0 else x0, z1 where e.z > 0 else z0, at the cell's height.
Vector3 supportOf(const CellRect& cell, const Vector3& e);
// c00, plus e1 where ê1 . e > 0, plus e0 where ê0 . e > 0.
Vector3 supportOf(const CellQuad& cell, const Vector3& e);
// The reference centres of the intersection test's first direction.
Vector3 centreOf(const AabbRecord& box);
Vector3 centreOf(const CapsuleRecord& capsule);
Vector3 centreOf(const SphereRecord& sphere);
// Row 3 of `coord`.
Vector3 centreOf(const ObbRecord& box);
// The circumcentre.
Vector3 centreOf(const TriangleRecord& tri);
Vector3 centreOf(const CellRect& cell);
Vector3 centreOf(const CellQuad& cell);

template <class A, class B> struct FixedSupportPair {
    const A* mpA;
    const B* mpB;
    Vector3 mSupportA{};
    Vector3 mSupportB{};

    FixedSupportPair(const A& a, const B& b) : mpA(&a), mpB(&b) {}

    // sA = A's support along d, sB = B's along -d.
    void evaluate(const Vector3& d) {
        mSupportA = supportOf(*mpA, d);
        mSupportB = supportOf(*mpB, scale(d, -1.0f));
    }
    // The widened Minkowski point sA - sB + 0.08 d.
    Vector3 support(const Vector3& d) {
        evaluate(d);
        return add(sub(mSupportA, mSupportB), scale(d, kGjkWidening));
    }
    Vector3 supportOnA(const Vector3& d) const { return supportOf(*mpA, d); }
    Vector3 supportOnB(const Vector3& d) const { return supportOf(*mpB, d); }
    Vector3 centreA() const { return centreOf(*mpA); }
    Vector3 centreB() const { return centreOf(*mpB); }
};

using CapsuleSpherePair = FixedSupportPair<CapsuleRecord, SphereRecord>;
using CapsuleCapsulePair = FixedSupportPair<CapsuleRecord, CapsuleRecord>;
using CapsuleAABBPair = FixedSupportPair<CapsuleRecord, AabbRecord>;
using CapsuleOBBPair = FixedSupportPair<CapsuleRecord, ObbRecord>;
using CapsuleTrianglePair = FixedSupportPair<CapsuleRecord, TriangleRecord>;
using CapsuleCellRectPair = FixedSupportPair<CapsuleRecord, CellRect>;
using CapsuleCellQuadPair = FixedSupportPair<CapsuleRecord, CellQuad>;
using AABBTrianglePair = FixedSupportPair<AabbRecord, TriangleRecord>;
using OBBTrianglePair = FixedSupportPair<ObbRecord, TriangleRecord>;
