#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Overlap tests of a triangle with points, lines, rays, segments, boxes and triangles, and the
// vertical ray's contact with an upward-facing triangle. The triangle's normal is
// (p1 - p0) x (p2 - p0), normalised; a point of its plane lies in it when each edge product
// ((pj - pi) x (X - pi)) . n over (p0, p1), (p1, p2), (p2, p0) is at least -0.01 (a product, not a
// distance). Out points and parameters may be null; a parameter is a length along the unit
// direction. A flat triangle (isFlatTriangle) is its longest edge: a point, line, ray, segment or
// triangle meets it within sqrt(0.001). No state, no allocation; any thread.

// With `usePlaneTolerance`, the point must also lie within `tolerance` of the plane.
bool isHitTrianglePoint(const TriangleRecord& tri, const Vector3& point, bool usePlaneTolerance,
                        f32 tolerance);
// The crossing of the plane must lie in the triangle. A line lying in the plane (parallel within
// 1e-5 and on it within 1.1920929e-7) hits when it passes within sqrt(0.001) of an edge or `from`
// lies in the triangle; a parallel line off the plane misses with t = FLT_MAX.
bool isHitTriangleLine(const TriangleRecord& tri, const RayRecord& line, Vector3* point, f32* t);
// Ahead of `from` only; a ray parallel to the plane misses (t = FLT_MAX).
bool isHitTriangleRay(const TriangleRecord& tri, const RayRecord& ray, Vector3* point, f32* t);
// A segment lying in the plane (within 0.001) hits when it comes within sqrt(0.001) of an edge or
// an end lies in the triangle.
bool isHitTriangleSegment(const TriangleRecord& tri, const SegmentRecord& segment, Vector3* point, f32* t);
// Separating axes; touching counts.
bool isHitTriangleAABB(const TriangleRecord& tri, const AabbRecord& box);
bool isHitTriangleOBB(const TriangleRecord& tri, const ObbRecord& box);
// B within 0.001 of A's plane with the normals parallel, either facing, is tested in the plane:
// an edge of each within sqrt(0.001) of the other's, else a vertex of either inside the other.
bool isHitTriangleTriangle(const TriangleRecord& a, const TriangleRecord& b);
// Only a triangle facing up (n.y > 0) can be hit. On a hit both records get the crossing, distance
// 0, toi the parameter in units of the ray's extent and bFind true; the ray's normal points from
// its start side to the plane, the triangle's the other way.
bool contactRayYTriangle(const RayYRecord& ray, const TriangleRecord& tri, f32* t, GeomContact* forRay,
                         GeomContact* forTriangle);
bool isHitRayYTriangle(const RayYRecord& ray, const TriangleRecord& tri);
