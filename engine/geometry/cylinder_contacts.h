#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of a cylinder (cap centres p0, p1, radius r, flat caps across the axis) with a
// point, line, ray, segment, sphere or capsule. The cylinder's record: `pos` on its surface,
// `normal` towards the other shape, `distance` signed (negative a depth), toi 0. A line, ray or
// segment reports its parameter (a length from its start) through `t`. Records and `t` may be
// null unless stated. No state, no allocation; any thread.

// The record is required. By the point's unclamped axis projection h: below 0 or above L it lies
// beyond that cap (the nearest cap point, not touching); between, within the radius it is inside
// (true) with the shallower of the side and the nearer cap (a point on a cap face touches at
// distance 0 with the cap's normal); between and farther out, beside the side (not touching).
bool contactCylinderPoint(const CapsuleRecord& cylinder, const Vector3& point, GeomContact* forCylinder);
// True when the sphere reaches the point test's distance.
bool contactCylinderSphere(const CapsuleRecord& cylinder, const SphereRecord& sphere,
                           GeomContact* forCylinder, GeomContact* forSphere);
// Through the disc across the axis at the axis point nearest the line, else the point test of the
// line's nearest point.
bool contactCylinderLine(const CapsuleRecord& cylinder, const RayRecord& line, GeomContact* forCylinder,
                         f32* t);
// As the line; a crossing may take a cap push when the ray comes in through a cap.
bool contactCylinderRay(const CapsuleRecord& cylinder, const RayRecord& ray, GeomContact* forCylinder,
                        f32* t);
// A crossing of the disc takes the side push, or a cap push for an end inside when deeper; apart,
// the nearest side, rim or cap-face point.
bool contactCylinderSegment(const CapsuleRecord& cylinder, const SegmentRecord& segment,
                            GeomContact* forCylinder, f32* t);
// The segment test of the axis, widened by the capsule's radius.
bool contactCylinderCapsule(const CapsuleRecord& cylinder, const CapsuleRecord& capsule,
                            GeomContact* forCylinder, GeomContact* forCapsule);
