#pragma once

#include "engine/geometry/geometry_shapes.h"

// Overlap tests of capsules, axis-aligned and oriented boxes, and of the boxes against points,
// lines, rays and segments, with the capsule-plane and segment-plane tests. An oriented box is
// handled in its own frame, where a sphere's or capsule's radius is scaled by the frame's largest
// scale; a box whose `coord` has no inverse overlaps nothing. Touching counts unless stated.
// A capsule whose axis is shorter than 1.1920929e-7 squared is the sphere (p0, r).
// No state, no allocation; any thread.

bool isHitCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b);
bool isHitCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box);
bool isHitSphereOBB(const SphereRecord& sphere, const ObbRecord& box);
bool isHitOBBSphere(const ObbRecord& box, const SphereRecord& sphere);
// A capsule short in world space is the sphere.
bool isHitCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box);
// Shortness judged on the end points in the box frame.
bool isHitOBBCapsule(const ObbRecord& box, const CapsuleRecord& capsule);
// One-sided: a capsule wholly on the plane's negative side overlaps it; one without length is
// tested on both sides against r.
bool isHitCapsulePlane(const CapsuleRecord& capsule, const PlaneRecord& plane);
bool isHitOBBLine(const ObbRecord& box, const RayRecord& line);
bool isHitOBBRay(const ObbRecord& box, const RayRecord& ray);
bool isHitOBBSegment(const ObbRecord& box, const SegmentRecord& segment);
bool isHitOBBPoint(const ObbRecord& box, const Vector3& point);
bool isHitAABBOBB(const AabbRecord& a, const ObbRecord& b);
bool isHitOBBAABB(const ObbRecord& a, const AabbRecord& b);
// The segment reaches the plane ahead of p0 within its length.
bool isHitSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane);
