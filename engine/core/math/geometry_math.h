#pragma once

#include "engine/core/math/geometry_types.h"

// Constructors, accessors and tests of the geometric values of geometry_types.h, and the distance
// routines the geometry library shares. The Frustum members are defined with them.

// A rect3d value: (normal, size x), (centre, size y).
Vector4Pair makeRect3d(const Vector3& normal, const Vector3& centre, const Float2& size);

// A rectangle in the XZ plane from its centre (x, z), its size along x and z and its height.
Rect3dXZ makeRect3dXZ(const Float2& centre, const Float2& size, f32 height);
Float2 rect3dXZCenter(const Rect3dXZ& r);
Float2 rect3dXZSize(const Rect3dXZ& r);

// A rectangle of normal n and centre c: its size x side along the image of X and its size y side
// along the image of Z under the rotation taking +Y onto n.
Rect3dCollision makeCollisionRect(const Vector3& normal, const Vector3& centre, const Float2& size);
Vector3 collisionRectCenter(const Rect3dCollision& r);
Float2 collisionRectSize(const Rect3dCollision& r);

Capsule makeCapsule(const Vector3& p0, const Vector3& p1, f32 radius);
// (centre, radii).
Vector3Pair makeEllipsoid(const Vector3& centre, const Vector3& radii);
// The axis-aligned box (min, max) around the capsule.
Vector3Pair capsuleBounds(const Capsule& capsule);

// The squared distance between two infinite lines (origin, unit direction). Lines whose directions
// give 1 - (dA . dB)^2 <= tolerance are parallel: the parameter on A is then 0 and the one on B the
// projection of A's origin. The parameters (distances along the directions) go to tA and tB when
// they are not null.
f32 sqDistLineLine(const Vector3Pair& a, const Vector3Pair& b, f32* tA, f32* tB, f32 tolerance);
// The squared distance from the point to the segment (its two ends). `along` (when not null) gets
// the distance from the first end to the closest point, 0 .. the segment's length. A segment too
// short to have a direction counts as its first end.
f32 sqDistPointSegment(const Vector3Pair& segment, const Vector3& point, f32* along);
// The distance along the segment, from its first end, of the segment point closest to `point`; 0 for
// a segment of zero length.
f32 lineSegmentClosestT(const Vector3Pair& segment, const Vector3& point);

// The centre of the circle through the three points; the middle of p0 p1 when the triangle is
// degenerate.
Vector3 triangleCircumcenter(const Triangle& t);
// That centre with, in the fourth component, the radius of a sphere holding the three points.
Vector4 triangleCircumsphere(const Triangle& t);
