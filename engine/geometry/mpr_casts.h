#pragma once

#include "engine/core/classes/object.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// The casts of a moving axis-aligned box by Minkowski portal refinement: the first fraction of the
// two motions at which the box A touches the partner B. The settings only are kept here; a cast
// keeps its state in its own frame, so any thread may cast on one object at once.
class DvCollisionMpr : public DvObject {
    DV_DECLARE_CLASS(DvCollisionMpr)
public:
    static constexpr f32 kTolerance = 0.001f;
    static constexpr u32 kIterationLimit = 64;

    DvCollisionMpr() = default;
    DvCollisionMpr(f32 tolerance, u32 iterationLimit)
        : mTolerance(tolerance), mIterationLimit(iterationLimit) {}
    ~DvCollisionMpr() override = default;

    // A and B must not touch at the start (the sweeps ask their static test first). On a hit each
    // record gets its own shape's point at the time of impact, the unit normal towards the other
    // shape, distance 0, toi the fraction (0 to 1) and bFind true; a miss writes nothing. The
    // supports are the bare shapes', no margin.
    bool castAABBSphere(const AabbRecord& a, const SphereRecord& b, const Vector3& motionA,
                        const Vector3& motionB, GeomContact& contactA, GeomContact& contactB) const;
    bool castAABBCapsule(const AabbRecord& a, const CapsuleRecord& b, const Vector3& motionA,
                         const Vector3& motionB, GeomContact& contactA, GeomContact& contactB) const;
    bool castAABBAABB(const AabbRecord& a, const AabbRecord& b, const Vector3& motionA,
                      const Vector3& motionB, GeomContact& contactA, GeomContact& contactB) const;
    bool castAABBOBB(const AabbRecord& a, const ObbRecord& b, const Vector3& motionA, const Vector3& motionB,
                     GeomContact& contactA, GeomContact& contactB) const;

    // Compared with squared lengths on the line tests and with the portal's distance to the surface.
    f32 mTolerance = kTolerance;
    // Bounds each loop on its own: the advancement passes, and the portal discovery and refinement
    // of one pass.
    u32 mIterationLimit = kIterationLimit;
};
