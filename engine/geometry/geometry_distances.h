#pragma once

#include "engine/geometry/geometry_shapes.h"

// Squared distances and closest points between points, lines, rays, segments and triangles.
// Every result is a squared distance. Every parameter is a length from the start point (`from` or
// `p0`) along the unit direction: a segment's runs over [0, L]. Parameter pointers may be null.
// A segment whose squared length is below 1.1920929e-7 is taken as its start point (parameter 0).
// `tolerance` is the parallel limit of a line pair: parallel when 1 - (dA . dB)^2 <= tolerance.
// No state, no allocation; any thread.

f32 sqDistPointLine(const RayRecord& line, const Vector3& point, f32* t);
f32 sqDistPointRay(const RayRecord& ray, const Vector3& point, f32* t);
f32 sqDistPointSegment(const SegmentRecord& segment, const Vector3& point, f32* t);
// The same as sqDistPointSegment with the offset (point - closest) and the closest point; all
// outputs required.
f32 closestPointSegment(const SegmentRecord& segment, const Vector3& point, Vector3& offset, Vector3& closest,
                        f32& t);
// The unclamped parameter 0 at p0, 1 at p1 (not a distance); 0 for a segment without length.
f32 projectPointOnSegment(const SegmentRecord& segment, const Vector3& point);

f32 sqDistLineLine(const RayRecord& a, const RayRecord& b, f32* sA, f32* tB, f32 tolerance);
f32 sqDistRayLine(const RayRecord& ray, const RayRecord& line, f32* s, f32* t, f32 tolerance);
f32 sqDistRayRay(const RayRecord& a, const RayRecord& b, f32* sA, f32* tB, f32 tolerance);
f32 sqDistSegmentLine(const SegmentRecord& segment, const RayRecord& line, f32* s, f32* t, f32 tolerance);
f32 sqDistRaySegment(const RayRecord& ray, const SegmentRecord& segment, f32* s, f32* t, f32 tolerance);
f32 sqDistSegmentSegment(const SegmentRecord& a, const SegmentRecord& b, f32* sA, f32* tB, f32 tolerance);

// A flat triangle (isFlatTriangle) is measured as its longest edge.
f32 sqDistTrianglePoint(const TriangleRecord& tri, const Vector3& point);
// `t` the parameter of the segment's closest point.
f32 sqDistTriangleSegment(const TriangleRecord& tri, const SegmentRecord& segment, f32* t);

// The point of the box nearest `point` (the point itself when inside).
void closestPointAABB(const AabbRecord& box, const Vector3& point, Vector3& closest);
f32 sqDistPointAABB(const AabbRecord& box, const Vector3& point);
// Measured in the box frame (rows of `coord` may carry scale); `closest` the nearest point of the
// box in world space. A `coord` without an inverse has no box: FLT_MAX, `closest` its row 3.
f32 sqDistPointOBB(const ObbRecord& box, const Vector3& point, Vector3& closest);

// A line, ray or segment against an axis-aligned box; `t` (may be null) the parameter of its point
// nearest the box. 0 when it passes through the box, with t its entry parameter (negative when
// a ray or segment starts inside).
f32 sqDistAABBLine(const AabbRecord& box, const RayRecord& line, f32* t);
f32 sqDistAABBRay(const AabbRecord& box, const RayRecord& ray, f32* t);
f32 sqDistAABBSegment(const AabbRecord& box, const SegmentRecord& segment, f32* t);
// The same for a segment known to miss the box (isHitAABBSegment false): the overlap test skipped.
f32 sqDistAABBSegmentApart(const AabbRecord& box, const SegmentRecord& segment, f32* t);
