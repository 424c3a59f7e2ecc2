#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/height_cells.h"

// Contact tests in which one side is flat: a segment, capsule or oriented box against a plane or the
// horizontal plane, and a segment or sphere against one height-field cell. Planes are two-sided: a
// shape wholly behind one is apart from it by the distance of its nearest point. Parameters are
// lengths from p0 along the unit direction; toi is 0 in every record. No state, no allocation;
// any thread.

// d0 and d1 (both required) get the signed plane distances of p0 and p1. A segment parallel to the
// plane (|n . û| < 0.001) touches only when p0 lies within 0.001 of it. When the ends lie strictly
// on opposite sides, the nearer-end form (`crossingPoint` false) pushes the segment through the plane
// by the depth of its nearer end (ties to the end behind it), the record at that end's foot with
// the normal towards the farther end's side; the crossing-point form records the crossing, normal
// n, the smaller of d0 and d1. A segment apart gets its nearer end's foot, the normal towards it
// and the distance. `forPlane` and `t` may be null.
bool contactPlaneSegment(const PlaneRecord& plane, const SegmentRecord& segment, f32* d0, f32* d1,
                         GeomContact* forPlane, f32* t, bool crossingPoint);
// The nearer-end push of the axis, widened by r; an axis shorter than 1.1920929e-7 squared is the
// sphere (p0, r).
bool contactCapsulePlane(const CapsuleRecord& capsule, const PlaneRecord& plane, GeomContact* forCapsule,
                         GeomContact* forPlane);
// True when the box straddles the plane; the records carry the corner of the shallower side. A box
// only touching the plane does not straddle it. A zero plane normal measures along (1, 1, 1).
bool contactOBBPlane(const ObbRecord& box, const PlaneRecord& plane, GeomContact* forBox,
                     GeomContact* forPlane);
bool contactOBBPlaneXZ(const ObbRecord& box, const f32* h, GeomContact* forBox, GeomContact* forPlane);

// A segment against a cell: the plane contact when it lies over the cell, otherwise the segment
// against the nearest side or the two sides of the nearest corner (record at the side point, normal
// towards the segment, true when they meet). The flat cell uses the nearer-end form, the sloped
// cell the crossing-point form. `t` and `forCell` are required.
bool contactSegmentFlatCell(const SegmentRecord& segment, const CellRect& cell, f32* t, GeomContact* forCell);
bool contactSegmentSlopedCell(const SegmentRecord& segment, const CellQuad& cell, f32* t,
                              GeomContact* forCell);
// The sphere against the cell's plane (strict), then against the side or corner its plane contact
// lies beyond. `region` (required) gets the code of that point: bit 1 before the c00 side along ê1,
// 2 past |e1|, 4 before along ê0, 8 past |e0|. `forSphere` is required.
bool contactSphereCell(const SphereRecord& sphere, const CellQuad& cell, GeomContact* forSphere, u32* region);
