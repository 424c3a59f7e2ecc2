#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/height_cells.h"

// Sweeps of a moving shape against a resting one, and point casts of lines, rays, segments and
// vertical rays, which travel along themselves. Every routine here keeps this contract unless its
// declaration says otherwise:
//
// - Arguments: the moving shape A first, then the resting shape B, the motion (shape sweeps only,
//   world units), then `outDistance`, `contactA`, `contactB`. Every output may be null; nothing is
//   written through a null one and the result never depends on which are null.
// - Result: contact within reach: within the motion, within a segment, at a parameter >= 0 for a
//   ray, anywhere for a line.
// - Travel (`outDistance` and A's toi) is a world length: the distance moved along the motion, the
//   parameter along a ray's or line's direction, the distance from p0 along a segment, the t of a
//   vertical ray's point from + (0, dir t, 0). Never a fraction of the motion.
// - A hit writes the same `pos` into both records: where the point enters B or the moving shape
//   first touches it. A's normal points from A towards B, B's is B's outward normal (their
//   negation); distance 0, bFind the result, B's toi 0 unless stated.
// - A shape sweep that starts touching answers with the pair's static contact (signed distance,
//   toi 0, `outDistance` 0 where stated). A motion shorter than the routine's threshold is the
//   static contact too.
// - A false result leaves the records untouched unless the declaration says what it leaves.
// - An oriented box whose `coord` has no inverse is hit by nothing: false, nothing written. An
//   oriented routine carries travels back to world lengths, so a scaled `coord` changes nothing.
// - A segment shorter than 1.1920929e-7 is its point p0: true with travel 0 and the static contact
//   when it lies in B, otherwise false with nothing written.
//
// No state, no allocation; any thread.

// ---- planar casts -------------------------------------------------------------------------------
// Point casts against a plane orient the normals by the side of the start (B's towards it), unless
// stated.

// Parallel (|n . dir| < 1e-5): false, outDistance 0 and both records at `from` with bFind false.
// Otherwise a hit at any t (0 when `from` lies within 1.1920929e-7 of the plane); A gets -n, B n,
// not oriented.
bool sweepLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* outDistance, GeomContact* contactA,
                    GeomContact* contactB);
// Parallel (|n . dir| < 1e-5) or behind: false. B's toi is t.
bool sweepRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* outDistance, GeomContact* contactA,
                   GeomContact* contactB);
// The horizontal plane y + h = 0; parallel when |dir.y| < 0.001. B's toi is t.
bool sweepRayPlaneXZ(const RayRecord& ray, const f32* h, f32* outDistance, GeomContact* contactA,
                     GeomContact* contactB);
bool sweepRayYPlaneXZ(const RayYRecord& ray, const f32* h, f32* outDistance, GeomContact* contactA,
                      GeomContact* contactB);
// Never when y changes by less than 0.001; the crossing fraction must lie in [0, 1]. B's toi the
// travel.
bool sweepSegmentPlaneXZ(const SegmentRecord& segment, const f32* h, f32* outDistance, GeomContact* contactA,
                         GeomContact* contactB);
// Overlap (r > |n . c + d|): the static contact, true, outDistance untouched. Motion parallel to the
// plane (|n . m| < 1e-4): false, both records zeroed. Otherwise both records are filled at the
// touching point whatever the result, and the travel (negative when moving away) is written.
bool sweepSpherePlane(const SphereRecord& sphere, const PlaneRecord& plane, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB);
// Touching (r >= |c.y + h|): the static contact, true. |m.y| < 0.001: false, nothing written.
// Otherwise as the plane.
bool sweepSpherePlaneXZ(const SphereRecord& sphere, const f32* h, const Vector3& motion, f32* outDistance,
                        GeomContact* contactA, GeomContact* contactB);
// Straddling: the static contact, outDistance 0, true. A miss leaves the static routine's
// separation records (bFind false).
bool sweepAABBPlane(const AabbRecord& box, const PlaneRecord& plane, const Vector3& motion, f32* outDistance,
                    GeomContact* contactA, GeomContact* contactB);
bool sweepAABBPlaneXZ(const AabbRecord& box, const f32* h, const Vector3& motion, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB);

// Disc tests: the crossing with the plane strictly within `radius` of `centre`. t and point (both
// required) always get the crossing. A line crosses at any t, a parallel one only when `from` lies
// in the plane (t then FLT_MAX); a ray needs t >= 0; a segment 0 <= t and t^2 <= L^2 + tolerance,
// and one shorter than 1.1920929e-7 is its point (t 0, written only when true).
bool castLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                  Vector3* point);
bool castRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                 Vector3* point);
bool castSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                     f32 radius, f32* t, Vector3* point, f32 tolerance);
// The output-free forms; the segment's with the tolerance 1.1920929e-7, its point (required in the
// five-argument form) written as castSegmentDisc writes it.
bool isHitLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius);
bool isHitRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius);
bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius, Vector3* point);
bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius);

// ---- sphere casts -------------------------------------------------------------------------------
// A chord shorter than 1e-4 (r^2 - h) grazes: the line touches at its foot.

// From inside, or with the foot behind an outside origin rejected, the exit point.
bool sweepRaySphere(const RayRecord& ray, const SphereRecord& sphere, f32* outDistance, GeomContact* contactA,
                    GeomContact* contactB);
bool sweepRayYSphere(const RayYRecord& ray, const SphereRecord& sphere, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB);
// The entry point, at a negative travel when it lies behind `from`. `dir` must be unit: foot and
// chord are measured along it as given, which for a unit direction is the same entry as measuring
// from `from` - 2r dir and taking 2r off again (no such step is taken).
bool sweepLineSphere(const RayRecord& line, const SphereRecord& sphere, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB);
// Both ends inside: true, travel L, both records at p1 with distance |p1 - c| - r, A's normal the
// segment's direction. Starting inside: the exit point. Both records get the travel as toi.
bool sweepSegmentSphere(const SegmentRecord& segment, const SphereRecord& sphere, f32* outDistance,
                        GeomContact* contactA, GeomContact* contactB);
// Overlapping (touching counts) or |m|^2 < 1.1920929e-7: the static contact, outDistance 0. A
// contact beyond the motion: false with both records filled (bFind false) and the full travel.
bool sweepSphereSphere(const SphereRecord& a, const SphereRecord& b, const Vector3& motion, f32* outDistance,
                       GeomContact* contactA, GeomContact* contactB);

// ---- capsule casts ------------------------------------------------------------------------------
// A capsule shorter than 1.1920929e-7 squared is the sphere (p0, r). B's toi is the axis position
// of `pos` (0 to the axis length).

// The end-cap casts: no rejection behind the origin, `exitPoint` picks the far side of the chord,
// and the records swap roles: the first gets the cap's outward normal and the travel, the second
// the opposite normal and toi 0. True unless the line misses the sphere.
bool sweepRaySphereCap(const RayRecord& ray, const SphereRecord& sphere, bool exitPoint, f32* outDistance,
                       GeomContact* first, GeomContact* second);
bool sweepRayYSphereCap(const RayYRecord& ray, const SphereRecord& sphere, bool exitPoint, f32* outDistance,
                        GeomContact* first, GeomContact* second);
// The squared distance between the vertical line through the ray and the line; parallel when
// 1 - (dir w.y)^2 <= 0.001.
f32 sqDistRayYLine(const RayYRecord& ray, const RayRecord& line);
// From inside: the exit point with a positive travel.
bool sweepRayCapsule(const RayRecord& ray, const CapsuleRecord& capsule, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB);
bool sweepRayYCapsule(const RayYRecord& ray, const CapsuleRecord& capsule, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB);
bool sweepLineCapsule(const RayRecord& line, const CapsuleRecord& capsule, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB);
// Starting inside: the static contact, true, outDistance the parameter of the point nearest the
// axis. An end-cap cast that misses still writes travel 0, toi and bFind false (pos and normal kept).
bool sweepSegmentCapsule(const SegmentRecord& segment, const CapsuleRecord& capsule, f32* outDistance,
                         GeomContact* contactA, GeomContact* contactB);
// |m|^2 < 0.001 or touching: the static contact, outDistance 0. A contact beyond the motion: false,
// the records filled against the capsule grown by the sphere's radius.
bool sweepSphereCapsule(const SphereRecord& sphere, const CapsuleRecord& capsule, const Vector3& motion,
                        f32* outDistance, GeomContact* contactA, GeomContact* contactB);

// ---- box casts ----------------------------------------------------------------------------------
// From inside a box the exit face. Faces are tried x, y, z: a ray along an edge hits the first.

// `dir` need not be unit: the travel is the parameter along it.
bool sweepRayAABB(const RayRecord& ray, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB);
bool sweepRayOBB(const RayRecord& ray, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                 GeomContact* contactB);
bool sweepRayYAABB(const RayYRecord& ray, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                   GeomContact* contactB);
bool sweepRayYOBB(const RayYRecord& ray, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB);
// Both ends inside: true, travel L, both records at p1 with the box's depth as distance. Starting
// inside: the exit point, its travel measured from p1 and the reversed cast's normal negated.
bool sweepSegmentAABB(const SegmentRecord& segment, const AabbRecord& box, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB);
bool sweepSegmentOBB(const SegmentRecord& segment, const ObbRecord& box, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB);
// Searched from three half-diagonals behind `from` on: a nearer box behind gives a negative travel.
bool sweepLineAABB(const RayRecord& line, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                   GeomContact* contactB);
bool sweepLineOBB(const RayRecord& line, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB);

// ---- moving-box sweeps --------------------------------------------------------------------------
// Touching at the start: the static contact, outDistance 0, true, whatever the motion. Otherwise a
// motion with |m|^2 < 1.1920929e-7 is false. A miss of the cast is false with the static test's
// records left. A hit: A's toi and outDistance the travel, B's toi 0.

// By MPR (DvCollisionMpr with 0.001 and 64).
bool sweepAABBSphere(const AabbRecord& box, const SphereRecord& sphere, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepAABBCapsule(const AabbRecord& box, const CapsuleRecord& capsule, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepAABBAABB(const AabbRecord& box, const AabbRecord& other, const Vector3& motion, f32* outDistance,
                   GeomContact* contactA, GeomContact* contactB);
bool sweepAABBOBB(const AabbRecord& box, const ObbRecord& obb, const Vector3& motion, f32* outDistance,
                  GeomContact* contactA, GeomContact* contactB);
// By the GJK sweep of the box-triangle pair with the caller's cast and simplex tolerances. A box
// within the cast's 0.08 widening but not touching: true, toi 0, distance 0, pos and normal the
// static test's closest features.
bool sweepAABBTriangle(const AabbRecord& box, const TriangleRecord& tri, const Vector3& motion,
                       f32* outDistance, GeomContact* contactA, GeomContact* contactB, f32 castTolerance,
                       f32 simplexTolerance);

// ---- line and triangle casts --------------------------------------------------------------------
// A crossing of the triangle's plane fills both records (bFind true) even when it lies outside the
// triangle; the result alone says the triangle was missed. Inside: every edge product
// ((a - P) x (b - a)) . n >= -0.01. A flat triangle (isFlatTriangle) is its longest edge, met as
// the overlap tests meet it (within sqrt(0.001)): A's normal the direction, B's its opposite.

bool sweepRayTriangle(const RayRecord& ray, const TriangleRecord& tri, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB);
// Not oriented: A -n, B n. Parallel: false, outDistance 0, records untouched.
bool sweepLineTriangle(const RayRecord& line, const TriangleRecord& tri, f32* outDistance,
                       GeomContact* contactA, GeomContact* contactB);
// A segment lying in the plane takes the edge its line comes nearest (normal its direction). A flat
// triangle (isFlatTriangle) is its longest edge: met where the segment touches it (0.001 squared),
// toi the length along the segment.
bool sweepSegmentTriangle(const SegmentRecord& segment, const TriangleRecord& tri, f32* outDistance,
                          GeomContact* contactA, GeomContact* contactB);

// ---- sphere sweeps ------------------------------------------------------------------------------

// |m|^2 < 0.001: the static contact, outDistance 0, its result. Touching: outDistance 0, toi 0,
// bFind true in both. Otherwise the grown box's entry region picks a face, an edge's capsule, or
// at a corner the earliest of its sphere and its three edges' capsules.
bool sweepSphereAABB(const SphereRecord& sphere, const AabbRecord& box, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepSphereOBB(const SphereRecord& sphere, const ObbRecord& box, const Vector3& motion, f32* outDistance,
                    GeomContact* contactA, GeomContact* contactB);
// A plane contact beyond the triangle: the earliest of the three edge capsules the centre's path
// meets (the region's edge alone can be met late past a corner); a miss writes both records with
// bFind false. B's toi is A's there. A flat triangle meets the sphere only on its edges.
bool sweepSphereTriangle(const SphereRecord& sphere, const TriangleRecord& tri, const Vector3& motion,
                         f32* outDistance, GeomContact* contactA, GeomContact* contactB);
// Own contract: one record, the sphere's (required), and the region code of the plane contact
// (required): bit 1 x < x0, else 2 x > x1; 4 z < z0, else 8 z > z1. With `downwardOnly` an upward
// motion is false with nothing written. Already within r of the side or corner the code names:
// true, pos the centre, normal towards the feature, distance the (negative) separation. Otherwise
// the earliest of that feature and the four side capsules the centre's path meets; pos on it.
bool sweepSphereCellRect(const SphereRecord& sphere, const CellRect& cell, const Vector3& motion,
                         GeomContact* contact, u32* regionOut, bool downwardOnly);

// ---- mesh-face sweeps ---------------------------------------------------------------------------
// One record, the sphere's (required).

// `n` the caller's face normal. A clear edge flag stands for an edge a neighbour covers: a plane
// contact beyond it is kept when within 0.001 squared of it, else false. Beyond a collidable edge
// the earliest of the collidable edges' capsules answers, as it does for a flat face whatever `n`.
bool sweepSphereMeshTriangle(const SphereRecord& sphere, const TriangleRecord& tri, const Vector3& n,
                             const Vector3& motion, GeomContact* contact, bool edge0, bool edge1, bool edge2);
// A face with normal `n` read once for many of those sweeps: its plane, its flatness and the basis of
// its region codes. The sweep of a face so read is the sweep of its triangle and normal, bit for bit.
struct SweptMeshFace {
    TriangleRecord tri;
    Vector3 n;
    f32 d; // -n . p0
    bool flat;
    TriangleBasis basis;
};
SweptMeshFace sweptMeshFace(const TriangleRecord& tri, const Vector3& n);
bool sweepSphereMeshTriangle(const SphereRecord& sphere, const SweptMeshFace& face, const Vector3& motion,
                             GeomContact* contact, bool edge0, bool edge1, bool edge2);
// As sweepSphereCellRect for a sloped cell; the region code by ê1 (1 before, 2 past |e1|) and ê0
// (4, 8).
bool sweepSphereCellQuad(const SphereRecord& sphere, const CellQuad& cell, const Vector3& motion,
                         GeomContact* contact, u32* regionOut, bool downwardOnly);

// ---- capsule sweeps -----------------------------------------------------------------------------
// Touching at the start: the static contact, outDistance 0, true, whatever the motion. Otherwise a
// motion with |m|^2 < 0.001 is false. A coarse GJK cast of the pair (cast tolerance 0.75) finds
// when the capsule arrives; its axis point then nearest B (p0 for a capsule without length) gives a
// sphere of radius r at the capsule's start, and that sphere's sweep is the answer: its result,
// travel and records. A missed cast is false with the static test's records left.

bool sweepCapsuleSphere(const CapsuleRecord& capsule, const SphereRecord& sphere, const Vector3& motion,
                        f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepCapsuleCapsule(const CapsuleRecord& capsule, const CapsuleRecord& other, const Vector3& motion,
                         f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepCapsuleAABB(const CapsuleRecord& capsule, const AabbRecord& box, const Vector3& motion,
                      f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepCapsuleOBB(const CapsuleRecord& capsule, const ObbRecord& box, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB);
bool sweepCapsuleTriangle(const CapsuleRecord& capsule, const TriangleRecord& tri, const Vector3& motion,
                          f32* outDistance, GeomContact* contactA, GeomContact* contactB);
// Own contract: the capsule's record (required) and the region code as the cell's sphere sweep
// gives it. With `downwardOnly` a motion along the up axis (the flat cell) or the plane normal (the
// sloped one) is false before any test. Static contact: the axis segment against the cell; the flat
// cell answers at once when the segment touches or lies within r (distance - r, normal reversed),
// the sloped one only when both hold. Otherwise the cast into `contact`, the axis point nearest the
// cell there (the sloped cell's axis pushed a further r along the motion), and the cell's sphere
// sweep of that point.
bool sweepCapsuleCellRect(const CapsuleRecord& capsule, const CellRect& cell, const Vector3& motion,
                          GeomContact& contact, u32* regionOut, bool downwardOnly);
bool sweepCapsuleCellQuad(const CapsuleRecord& capsule, const CellQuad& cell, const Vector3& motion,
                          GeomContact& contact, u32* regionOut, bool downwardOnly);
