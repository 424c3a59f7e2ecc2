#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of an axis-aligned or oriented box with a point, line, ray, segment, sphere,
// capsule or the other kind of box. A record given for a shape describes that shape: `pos` its
// witness point, `normal` its outward normal turned towards the other shape, `distance` signed
// (negative a depth), toi 0, bFind the result. A line, ray or segment has no record: `t` gets the
// length from its start to its contact point. Every pointer may be null. The oriented forms run the
// axis-aligned test in the box frame and bring points, normals, distances and parameters back to
// world space and units; a `coord` without an inverse touches nothing (false, records cleared to
// distance FLT_MAX). No state, no allocation; any thread.

// Inside (squared distance below 1.1920929e-7): the shallowest face (ties to z, then y), distance
// <= 0, true. Outside: the separation record and false.
bool contactAABBPoint(const AabbRecord& box, const Vector3& point, GeomContact* forBox);
bool contactAABBLine(const AabbRecord& box, const RayRecord& line, GeomContact* forBox, f32* t);
bool contactAABBRay(const AabbRecord& box, const RayRecord& ray, GeomContact* forBox, f32* t);
// A segment through the box is pushed out along its direction of least penetration.
bool contactAABBSegment(const AabbRecord& box, const SegmentRecord& segment, GeomContact* forBox, f32* t);
// Touching (distance 0) counts.
bool contactSphereAABB(const SphereRecord& sphere, const AabbRecord& box, GeomContact* forSphere,
                       GeomContact* forBox);
// Strict: a capsule at distance 0 does not touch. An axis shorter than 0.001 squared is the sphere.
bool contactAABBCapsule(const AabbRecord& box, const CapsuleRecord& capsule, GeomContact* forBox,
                        GeomContact* forCapsule);
bool contactAABBOBB(const AabbRecord& a, const ObbRecord& b, GeomContact* forA, GeomContact* forB);

// A sphere's or capsule's radius is taken into the box frame by the frame's largest scale.
bool contactOBBPoint(const ObbRecord& box, const Vector3& point, GeomContact* forBox);
bool contactOBBLine(const ObbRecord& box, const RayRecord& line, GeomContact* forBox, f32* t);
bool contactOBBRay(const ObbRecord& box, const RayRecord& ray, GeomContact* forBox, f32* t);
bool contactOBBSegment(const ObbRecord& box, const SegmentRecord& segment, GeomContact* forBox, f32* t);
bool contactOBBSphere(const ObbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                      GeomContact* forSphere);
bool contactOBBCapsule(const ObbRecord& box, const CapsuleRecord& capsule, GeomContact* forBox,
                       GeomContact* forCapsule);

// An oriented box with its frame's inverse and radius factor worked out once, for a run of tests
// against the same box: the frame forms give what contactOBBSphere and contactOBBCapsule give.
struct ObbFrame {
    ObbRecord box;
    Matrix44 toBox;         // the inverse of box.coord (the identity when it has none)
    f32 radiusScale = 0.0f; // frameRadiusScale(toBox); 0 without a frame
    bool valid = false;     // whether box.coord has an inverse
};
ObbFrame prepareObbFrame(const ObbRecord& box);
bool contactObbFrameSphere(const ObbFrame& box, const SphereRecord& sphere, GeomContact* forBox,
                           GeomContact* forSphere);
bool contactObbFrameCapsule(const ObbFrame& box, const CapsuleRecord& capsule, GeomContact* forBox,
                            GeomContact* forCapsule);
