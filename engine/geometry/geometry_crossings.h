#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Crossings of segments, lines and rays with planes, plane pairs, polygon clipping and intervals.
// Parameters are lengths from the start point along the unit direction; pointers may be null
// unless stated. On a crossing both records get the crossing point, distance 0, the parameter as
// toi and bFind true; the linear shape's normal points from its start side towards the plane and
// the plane's record the opposite way. No state, no allocation; any thread.

// Whether the segment crosses the plane within its ends. Parallel (|n . D| < 1e-5) writes FLT_MAX
// to toi; a crossing outside the segment writes nothing.
bool contactSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane, f32* toi,
                         GeomContact* segmentRecord, GeomContact* planeRecord);
// The signed distance along the segment to the plane (FLT_MAX when parallel); true when it is
// ahead and L^2 + tolerance >= distance^2.
bool castSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane, f32* distance, f32 tolerance);
// The line `from` + t `dir` against the plane: t of the crossing, either sign. A parallel line
// writes FLT_MAX and succeeds only when it lies in the plane.
bool planeRayDistance(const Vector3& from, const Vector3& dir, const PlaneRecord& plane, f32* t);
// The same for a ray: parallel writes FLT_MAX and fails; otherwise t is written, true when t >= 0.
bool planeSegmentDistance(const Vector3& from, const Vector3& dir, const PlaneRecord& plane, f32* t);
// The vertical ray against the plane; t in units of the ray's extent.
bool contactRayYPlane(const RayYRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* rayRecord,
                      GeomContact* planeRecord);
// The line common to two planes: false when |nA . nB| >= 0.9999999.
bool intersectPlanes(const PlaneRecord& a, const PlaneRecord& b, Vector3& lineFrom, Vector3& lineDir);

// Keeps the part of the closed polygon on the plane's non-negative side: the kept points go to
// `out` with their plane distances (crossings at 0). Room for 2 count points is needed in both.
bool clipPolygonByPlane(const PlaneRecord& plane, const Vector3* points, u32 count, Vector3* out,
                        f32* outDistances, u32& outCount);

// [a0, a1] against [b0, b1]: 2 degenerate (both empty or equal), 0 apart (separation >= 0),
// 1 overlapping (separation the smaller push-out, negative). side 0 pushes A up, 1 down.
u32 intervalSeparation(f32 a0, f32 a1, f32 b0, f32 b1, f32& separation, u32& side);
