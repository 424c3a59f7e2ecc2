#pragma once

#include "engine/core/math/math_types.h"

#include <cstddef>
#include <type_traits>

// The data layouts of the geometric values that reflected properties hold. Plain records, copied as
// bytes; every point and direction has 0 in its fourth component. The geometry operations on them
// live with the geometry code.

// Two vectors: a line or ray (origin, direction), a segment (its two ends), an axis-aligned box
// (minimum, maximum) or an ellipsoid (centre, radii).
struct Vector3Pair {
    Vector3 first;
    Vector3 second;
};

// 32 bytes as two four-float rows: a cone (x0, y0, z0, r0), (x1, y1, z1, r1); a torus (x, y, z, r),
// (ax, ay, az, cr); a rect3d (normal, size x), (centre, size y).
struct Vector4Pair {
    Vector4 first;
    Vector4 second;
};

// A capsule or cylinder: two points, the radius and three words that carry nothing.
struct Capsule {
    Vector3 p0;
    Vector3 p1;
    f32 radius = 0.0f;
    f32 reserved[3] = {};
};

struct Triangle {
    Vector3 p[3];
};

// An oriented box: its coordinate frame and half extents.
struct Obb {
    Matrix44 coord;
    Vector3 extent;
};

// A rectangle in the XZ plane: four corners as (x, z) pairs, (x0, z0), (x0, z1), (x1, z0), (x1, z1),
// then the height and three reserved floats.
struct Rect3dXZ {
    f32 corners[4][2] = {};
    f32 height = 0.0f;
    f32 reserved[3] = {};
};

// A rectangle in space for collision tests, 160 bytes.
struct Rect3dCollision {
    Vector3 corners[4]; // c - A - B, c - A + B, c + A - B, c + A + B
    Vector4 plane;      // normal, -(c . normal)
    Vector3 edge1;      // 2A
    Vector3 edge2;      // 2B
    f32 edgeLength[2] = {};
    f32 reserved[2] = {};
    Vector3 unitEdge1;
    Vector3 unitEdge2;
};

// Four segments (or boxes) side by side: the first points' x, y, z, then the second points'.
struct LineSegment4 {
    f32 x0[4] = {};
    f32 y0[4] = {};
    f32 z0[4] = {};
    f32 x1[4] = {};
    f32 y1[4] = {};
    f32 z1[4] = {};
};

// A view volume: six planes (a, b, c, d), a point p inside each when a px + b py + c pz + d >= 0.
// Built from perspective parameters the planes are bottom, top, left, right, near, far; a five-plane
// frustum has no far plane and leaves the sixth out of every use.
struct Frustum {
    Vector4 mPlanes[6];
    u8 mFivePlanes = 0;

    Frustum() = default;
    // fov: vertical field of view (radians); aspect: width / height; for a camera at the origin
    // looking down -z.
    Frustum(f32 fov, f32 aspect, f32 zNear, f32 zFar);
    // Without a far plane.
    Frustum(f32 fov, f32 aspect, f32 zNear);

    void setPerspective(f32 fov, f32 aspect, f32 zNear, f32 zFar);
    // Re-expresses the planes in the space that `m` maps into. A singular matrix leaves them as they are.
    void transform(const Matrix44& m);
    // False when the sphere (x, y, z, radius) lies wholly outside one plane in use.
    bool containsSphere(const Vector4& sphere) const;
    // False when the box lies wholly outside one plane in use.
    bool intersectsObb(const Obb& box) const;
    // Takes the other's six planes, as a six-plane frustum.
    void copyFrom(const Frustum& other);

    u32 planeCount() const { return mFivePlanes ? 5 : 6; }
};

static_assert(sizeof(Vector3Pair) == 32 && sizeof(Vector4Pair) == 32 && sizeof(Capsule) == 48);
static_assert(sizeof(Triangle) == 48 && sizeof(Obb) == 80 && sizeof(Rect3dXZ) == 48);
static_assert(sizeof(Rect3dCollision) == 160 && sizeof(LineSegment4) == 96);
static_assert(offsetof(Frustum, mFivePlanes) == 96 && std::is_trivially_copyable_v<Frustum>);
