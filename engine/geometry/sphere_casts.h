#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Casts of a segment against a sphere. No motion is passed: the segment itself is the path.
// Pointers may be null. No state, no allocation; any thread.

// Both ends inside (squared distance <= r^2): true, t = L, the records at p1 with the distance
// |p1 - centre| - r and bFind true, the segment's normal û and the sphere's -û. Otherwise the entry
// point seen from the end that lies outside (p1 backwards when only p0 is inside) must lie within
// the segment: both records at it with distance 0, toi t (a length from p0), the segment's normal
// towards the centre and the sphere's away from it. A miss writes nothing.
bool sweepSegmentSphere(const SegmentRecord& segment, const SphereRecord& sphere, f32* t,
                        GeomContact* forSegment, GeomContact* forSphere);
