#pragma once

#include "engine/geometry/geometry_shapes.h"

// Yes-or-no overlap tests of the simple pairs: points, lines, rays, segments, spheres, capsules,
// axis-aligned boxes, planes and triangles. No state, no allocation; any thread.
//
// Threshold tests are true when the squared distance is strictly below `threshold` (the shape
// slots pass 1.1920929e-7); line pairs use the parallel tolerance 0.001. Radius tests are true when
// the squared distance is at most the squared radius. A capsule whose axis is shorter than
// 1.1920929e-7 squared is the sphere (p0, r); a segment that short is its p0.

bool isHitLinePoint(const RayRecord& line, const Vector3& point, f32 threshold);
bool isHitLineLine(const RayRecord& a, const RayRecord& b, f32 threshold);
bool isHitLineRay(const RayRecord& line, const RayRecord& ray, f32 threshold);
bool isHitLineSegment(const RayRecord& line, const SegmentRecord& segment, f32 threshold);
bool isHitRayPoint(const RayRecord& ray, const Vector3& point, f32 threshold);
bool isHitRayLine(const RayRecord& ray, const RayRecord& line, f32 threshold);
bool isHitRayRay(const RayRecord& a, const RayRecord& b, f32 threshold);
bool isHitRaySegment(const RayRecord& ray, const SegmentRecord& segment, f32 threshold);
bool isHitSegmentPoint(const SegmentRecord& segment, const Vector3& point, f32 threshold);
bool isHitSegmentLine(const SegmentRecord& segment, const RayRecord& line, f32 threshold);
// Always against the fixed threshold 1.1920929e-7.
bool isHitSegmentRay(const SegmentRecord& segment, const RayRecord& ray);
bool isHitSegmentSegment(const SegmentRecord& a, const SegmentRecord& b, f32 threshold);

bool isHitSpherePoint(const SphereRecord& sphere, const Vector3& point);
bool isHitSphereLine(const SphereRecord& sphere, const RayRecord& line);
bool isHitSphereRay(const SphereRecord& sphere, const RayRecord& ray);
bool isHitSphereSegment(const SphereRecord& sphere, const SegmentRecord& segment);
bool isHitSphereSphere(const SphereRecord& a, const SphereRecord& b);
bool isHitCapsulePoint(const CapsuleRecord& capsule, const Vector3& point);
bool isHitCapsuleLine(const CapsuleRecord& capsule, const RayRecord& line);
bool isHitCapsuleRay(const CapsuleRecord& capsule, const RayRecord& ray);
bool isHitCapsuleSegment(const CapsuleRecord& capsule, const SegmentRecord& segment);
bool isHitCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere);
bool isHitAABBSphere(const AabbRecord& box, const SphereRecord& sphere);
// Both allow 0.001 over r^2; the capsule counts as a sphere below 0.001 squared axis length.
bool isHitTriangleSphere(const TriangleRecord& tri, const SphereRecord& sphere);
bool isHitTriangleCapsule(const TriangleRecord& tri, const CapsuleRecord& capsule);

// A line misses only when parallel (|n . dir| < 1e-5) and off the plane by more than 1.1920929e-7.
bool isHitLinePlane(const RayRecord& line, const PlaneRecord& plane);
bool isHitRayPlane(const RayRecord& ray, const PlaneRecord& plane);
bool isHitRayYPlane(const RayYRecord& ray, const PlaneRecord& plane);
// Touching counts.
bool isHitAABBPlane(const AabbRecord& box, const PlaneRecord& plane);
bool isHitOBBPlane(const ObbRecord& box, const PlaneRecord& plane);

// Slab tests. `entry` (may be null) gets the parameter where the line, ray or segment enters the
// box, negative when its start lies inside (a line's may be anything). A direction component
// below 0.001 counts as parallel to that slab; the segment's bounds are inclusive.
bool isHitAABBLine(const AabbRecord& box, const RayRecord& line, f32* entry);
bool isHitAABBRay(const AabbRecord& box, const RayRecord& ray, f32* entry);
bool isHitAABBSegment(const AabbRecord& box, const SegmentRecord& segment, f32* entry);
