#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of a sphere or a capsule with a point, line, ray, segment or sphere. The record
// given describes the first shape: `pos` on its surface, `normal` from it towards the other shape,
// `distance` signed (negative a depth). Record and parameter pointers may be null; a parameter is
// the length along the line, ray or segment to its point nearest the sphere or the capsule's axis.
// Where a declaration says "partial", only pos, normal and distance are written and toi and bFind
// keep the caller's values. A capsule whose axis is shorter than 1.1920929e-7 squared is the sphere
// (p0, r). Offsets below 0.001 squared give no direction: spheres then use (1, 0, 0), capsules a
// unit normal across the axis ((1, 0, 0), or (0, 1, 0) when the axis is within 0.999 of x).
// No state, no allocation; any thread.

// True when the point is within r (inclusive).
bool contactSpherePoint(const SphereRecord& sphere, const Vector3& point, GeomContact* forSphere);
// Partial; true when the distance is at most r. A centre on the line takes the capsule rule's
// normal across the line.
bool contactSphereLine(const SphereRecord& sphere, const RayRecord& line, GeomContact* forSphere, f32* tLine);
bool contactSphereRay(const SphereRecord& sphere, const RayRecord& ray, GeomContact* forSphere, f32* tRay);
bool contactSphereSegment(const SphereRecord& sphere, const SegmentRecord& segment, GeomContact* forSphere,
                          f32* tSegment);
bool contactSphereSphere(const SphereRecord& a, const SphereRecord& b, GeomContact* forA, GeomContact* forB);

bool contactCapsulePoint(const CapsuleRecord& capsule, const Vector3& point, GeomContact* forCapsule);
// Partial.
bool contactCapsuleLine(const CapsuleRecord& capsule, const RayRecord& line, GeomContact* forCapsule,
                        f32* tLine);
// Partial.
bool contactCapsuleRay(const CapsuleRecord& capsule, const RayRecord& ray, GeomContact* forCapsule,
                       f32* tRay);
// Writes the whole record (partial only for a capsule without length, which is the sphere).
bool contactCapsuleSegment(const CapsuleRecord& capsule, const SegmentRecord& segment,
                           GeomContact* forCapsule, f32* tSegment);
// A sphere centre on the axis takes the normal across the axis.
bool contactCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, GeomContact* forCapsule,
                          GeomContact* forSphere);
// The axes' nearest points give the normal from A to B; axes that meet (squared distance below
// 0.001) take the default across A's axis. Touching (distance 0) counts.
bool contactCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, GeomContact* forA,
                           GeomContact* forB);

// The unit normal across a unit axis used when no offset gives a direction.
Vector3 capsuleDefaultNormal(const Vector3& axis);
