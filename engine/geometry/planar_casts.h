#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Point casts of lines and rays against a plane, and the crossing of a line, ray or segment with a
// plane inside a disc (the end faces of a cylinder). A hit writes the same `pos` into both records,
// distance 0 and bFind true; the linear shape's normal points towards the plane, the plane's back.
// Pointers may be null unless stated. No state, no allocation; any thread.

// Parallel (|n . dir| < 1e-5): false, t = 0 and both records at `from` with bFind false.
// Otherwise a hit at any t (0 when `from` lies within 1.1920929e-7 of the plane); the line's
// record gets -n and toi t, the plane's n and toi 0.
bool sweepLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* t, GeomContact* forLine,
                    GeomContact* forPlane);
// Parallel or t < 0: false, nothing written. The normals are oriented by the side of `from`; both
// records get toi t.
bool sweepRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* forRay,
                   GeomContact* forPlane);

// The crossing parameter and point are always written (both required); true when the crossing
// exists and lies strictly closer than `radius` to `centre`. A line crosses at any t, a parallel
// one only when `from` lies in the plane (t then FLT_MAX); a ray needs t >= 0.
bool castLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                  Vector3* point);
bool castRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                 Vector3* point);
// t a length from p0; the segment reaches the plane when 0 <= t and t^2 <= L^2 + tolerance.
bool castSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                     f32 radius, f32* t, Vector3* point, f32 tolerance);

// The output-free forms; the segment's with the tolerance 1.1920929e-7, its point (required in the
// five-argument form) always written.
bool isHitLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius);
bool isHitRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius);
bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius, Vector3* point);
bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius);
