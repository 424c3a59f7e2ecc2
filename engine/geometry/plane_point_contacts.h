#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of lines, rays, spheres, boxes and segments against a plane or the horizontal
// plane, and the contact record of a point against a plane or a box. The horizontal plane is a
// pointer to its offset h: n = (0, 1, 0), signed distance y + h. Every pointer output may be null;
// a parameter is a length from the start point along the unit direction; toi is 0 unless stated.
// No state, no allocation; any thread.

// Meets unless parallel (|n . dir| < 0.001) and above the plane by more than 0.001. The record:
// the crossing (or the foot of `from`), normal n, distance, toi = t and bFind false.
bool contactLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* t, GeomContact* forLine);
// The same for a ray, which must meet the plane at t >= 0 (a parallel ray within 0.001 of it does).
bool contactRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* forRay);
// True when r > |n . c + d| (strict). A centre on the plane counts as below it.
bool contactSpherePlane(const SphereRecord& sphere, const PlaneRecord& plane, GeomContact* forSphere,
                        GeomContact* forPlane);
bool contactSpherePlaneXZ(const SphereRecord& sphere, const f32* h, GeomContact* forSphere,
                          GeomContact* forPlane);
// True when the box straddles the plane (with noStraddle set it never does); the records carry the
// shallower side's corner. A box only touching the plane does not straddle it.
bool contactAABBPlane(const AabbRecord& box, const PlaneRecord& plane, GeomContact* forBox,
                      GeomContact* forPlane, bool noStraddle);
bool contactAABBPlaneXZ(const AabbRecord& box, const f32* h, GeomContact* forBox, GeomContact* forPlane);
// True when the segment crosses the plane or touches it (a horizontal one within 0.001).
bool contactSegmentPlaneXZ(const SegmentRecord& segment, const f32* h, f32* t, GeomContact* forSegment);
// True when the point is within 0.001 of the plane; the record's pos is its foot, the normal the
// plane's towards the point side (-n for a point on the plane), distance |n . P + d|.
bool contactPointPlane(const PlaneRecord& plane, const Vector3& point, GeomContact* record);
bool contactPointPlaneXZ(const f32* h, const Vector3& point, GeomContact* record);
// True, with nothing written, when the point lies in the box (squared distance below
// 1.1920929e-7); otherwise a separation record (pos the nearest box point, normal towards the
// point, the distance, bFind false) and false.
bool contactPointAABBSeparation(const AabbRecord& box, const Vector3& point, GeomContact* forBox);
