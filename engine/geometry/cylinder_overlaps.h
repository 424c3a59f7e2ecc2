#pragma once

#include "engine/geometry/geometry_shapes.h"

// Overlap tests of a cylinder (cap centres p0, p1, radius r, flat caps across the axis) with the
// other primitives. The distance of the other shape from the axis decides first; beyond an end (a
// nearest axis point within 0.001 of p1 counts as that end) the cap decides, as a disc or through
// its radius towards the other shape. A cylinder shorter than 1.1920929e-7 squared is the sphere
// (p0, r). Touching counts unless stated. No state, no allocation; any thread.

// Both cap planes inclusive.
bool isHitCylinderPoint(const CapsuleRecord& cylinder, const Vector3& point);
// The cap discs are strict (closer than r to the centre).
bool isHitCylinderLine(const CapsuleRecord& cylinder, const RayRecord& line);
bool isHitCylinderRay(const CapsuleRecord& cylinder, const RayRecord& ray);
bool isHitCylinderSegment(const CapsuleRecord& cylinder, const SegmentRecord& segment);
bool isHitCylinderSphere(const CapsuleRecord& cylinder, const SphereRecord& sphere);
// The sphere of the capsule's radius at its axis point nearest the cylinder's axis.
bool isHitCylinderCapsule(const CapsuleRecord& cylinder, const CapsuleRecord& capsule);
// Strict: r must exceed the way from the deciding cap to the plane.
bool isHitCylinderPlane(const CapsuleRecord& cylinder, const PlaneRecord& plane);
bool isHitCylinderAABB(const CapsuleRecord& cylinder, const AabbRecord& box);
// In the box frame, the radius unchanged. A `coord` without an inverse touches nothing.
bool isHitCylinderOBB(const CapsuleRecord& cylinder, const ObbRecord& box);
// In the cylinder's frame (axis along +y): the triangle against the axis, its vertices inside, its
// edges within the radius between the caps.
bool isHitCylinderTriangle(const CapsuleRecord& cylinder, const TriangleRecord& tri);
