/*
 * Each entry wraps its two shapes in a support pair on the stack and hands it to the shared
 * templates, so the shapes are reached only through their supports. The first shape is A and the
 * second B, which fixes whose record gets which normal. Intersection runs on the object's own
 * mSimplex, which a sweep's start contact also overwrites, so concurrent calls need separate
 * DvCollisionGjk objects.
 */
#include "engine/geometry/convex_pair.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/gjk_epa.h"

// The intersection tests and sweeps of DvCollisionGjk on the pairs that have them.

using gjk_epa::StartContact;

namespace {

// Matters only when the cast hits at lambda 0: CastRecords then leaves a zero position and
// distance, while Intersect measures a real contact.
StartContact startOf(bool intersectAtStart) {
    return intersectAtStart ? StartContact::Intersect : StartContact::CastRecords;
}

} // namespace

bool DvCollisionGjk::gjkIntersect(DvGeomConvex* a, DvGeomConvex* b, GeomContact* forA, GeomContact* forB) {
    ConvexPair pair(a, b);
    // With both records null this stops at the yes or no answer and skips the depth pass.
    return gjk_epa::intersect(*this, pair, forA, forB);
}

bool DvCollisionGjk::gjkIntersect(const ObbRecord& box, const TriangleRecord& tri, GeomContact* forBox,
                                  GeomContact* forTriangle) {
    OBBTrianglePair pair(box, tri);
    return gjk_epa::intersect(*this, pair, forBox, forTriangle);
}

bool DvCollisionGjk::gjkIntersect(const AabbRecord& box, const TriangleRecord& tri, GeomContact* forBox,
                                  GeomContact* forTriangle) {
    AABBTrianglePair pair(box, tri);
    return gjk_epa::intersect(*this, pair, forBox, forTriangle);
}

bool DvCollisionGjk::gjkSweep(DvGeomConvex* a, DvGeomConvex* b, const Vector3& motion, GeomContact* forA,
                              GeomContact* forB, bool intersectAtStart) {
    ConvexPair pair(a, b);
    // B stands still, so the cast ray is -motion: a motion of (2, 0, 0) casts (-2, 0, 0), and a
    // hit at 0.5 places A's point with A moved by (1, 0, 0).
    return gjk_epa::sweep(*this, pair, motion, {}, forA, forB, startOf(intersectAtStart));
}

bool DvCollisionGjk::gjkSweep(const ObbRecord& box, const TriangleRecord& tri, const Vector3& motion,
                              GeomContact* forBox, GeomContact* forTriangle, bool intersectAtStart) {
    OBBTrianglePair pair(box, tri);
    return gjk_epa::sweep(*this, pair, motion, {}, forBox, forTriangle, startOf(intersectAtStart));
}

bool DvCollisionGjk::gjkSweep(const AabbRecord& box, const TriangleRecord& tri, const Vector3& motion,
                              GeomContact* forBox, GeomContact* forTriangle, bool intersectAtStart) {
    AABBTrianglePair pair(box, tri);
    return gjk_epa::sweep(*this, pair, motion, {}, forBox, forTriangle, startOf(intersectAtStart));
}

bool DvCollisionGjk::gjkSweepBoth(DvGeomConvex* a, DvGeomConvex* b, const Vector3& motionA,
                                  const Vector3& motionB, GeomContact* forA, GeomContact* forB) {
    ConvexPair pair(a, b);
    // Unlike the sweeps above, a hit at lambda 0 can still return false here, since the
    // intersection test decides.
    return gjk_epa::sweep(*this, pair, motionA, motionB, forA, forB, StartContact::IntersectResult);
}
