#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of a triangle with a point, line, ray, segment, sphere or capsule. The triangle's
// normal n is (p1 - p0) x (p2 - p0), normalised when at least 1.1920929e-7 long; each test
// classifies its point of interest by the triangle's region code and works on the face, one edge
// or one vertex. A line, ray or segment has no record: `t` gets its parameter, a length from its
// start. Every pointer may be null. Touching means within 0.001 (squared for edges and vertices,
// plain for the face). A flat triangle (isFlatTriangle) has no face: it is measured as its longest
// edge, and a line, ray or segment touches it within 0.001 squared. No state, no allocation; any
// thread.

// The record always has toi 0 and bFind false; only the result says touching. Touching puts the
// record at the nearest point with normal n and distance 0.
bool contactTrianglePoint(const TriangleRecord& tri, const Vector3& point, GeomContact* forTriangle);
// True when the centre's distance minus r is below 0.001.
bool contactTriangleSphere(const TriangleRecord& tri, const SphereRecord& sphere, GeomContact* forTriangle,
                           GeomContact* forSphere);
// True when the line crosses the plane inside the triangle: the record then pushes it sideways
// across the nearest edge (negative distance). A parallel line is judged by `from` alone. When
// apart the record's pos lies on the line and its normal points towards the triangle.
bool contactTriangleLine(const TriangleRecord& tri, const RayRecord& line, GeomContact* forTriangle, f32* t);
// As the line, only ahead of `from`; a crossing also offers the push back along the ray when that
// is shorter than the way to the nearest edge.
bool contactTriangleRay(const TriangleRecord& tri, const RayRecord& ray, GeomContact* forTriangle, f32* t);
bool contactTriangleSegment(const TriangleRecord& tri, const SegmentRecord& segment, GeomContact* forTriangle,
                            f32* t);
// A capsule whose axis is shorter than 0.001 squared is its end sphere. Strict: r > distance.
bool contactTriangleCapsule(const TriangleRecord& tri, const CapsuleRecord& capsule, GeomContact* forTriangle,
                            GeomContact* forCapsule);

// The inner steps of the segment and capsule tests: a segment lying in the plane, and one passing
// through the triangle. `n` is the triangle's normal; d0 and d1 (the ends' plane distances) do not
// change the result. With `edgeNormals`, a crossing exactly on an edge takes the in-plane normal
// of that edge, away from the opposite vertex.
bool contactTriangleSegmentCoplanar(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                                    f32 d0, f32 d1, GeomContact* forTriangle, f32* t);
bool contactTriangleSegmentCrossing(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                                    f32 d0, f32 d1, GeomContact* forTriangle, f32* t, bool edgeNormals);
