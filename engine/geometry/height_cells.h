#pragma once

#include "engine/core/math/math_types.h"

// The two cell faces of a height field, as the collision system's height-field query builds them.

// One corner of a flat cell in the horizontal plane.
struct CellCorner {
    f32 x = 0.0f;
    f32 z = 0.0f;
};

// A horizontal rectangle at height y: c0 = (x0, z0), c1 = (x0, z1), c2 = (x1, z0), c3 = (x1, z1),
// x0 <= x1 and z0 <= z1.
struct CellRect {
    CellCorner c0;
    CellCorner c1;
    CellCorner c2;
    CellCorner c3;
    f32 y = 0.0f;

    f32 x0() const { return c0.x; }
    f32 x1() const { return c2.x; }
    f32 z0() const { return c0.z; }
    f32 z1() const { return c1.z; }
};

// A planar parallelogram spanned from c00 by e1 (to c10) and e0 (to c01); c11 the fourth corner.
// n is the unit plane normal and d = -(n . c00); the lengths and unit directions of e1 and e0 are
// kept beside them. A point P of the plane lies on the cell when 0 <= (P - c00) . ê1 <= |e1| and
// 0 <= (P - c00) . ê0 <= |e0|.
struct alignas(16) CellQuad {
    Vector3 c00;
    Vector3 c01;
    Vector3 c10;
    Vector3 c11;
    Float3 n;
    f32 d = 0.0f;
    Vector3 e1;
    Vector3 e0;
    f32 lenE1 = 0.0f;
    f32 lenE0 = 0.0f;
    Vector3 unitE1;
    Vector3 unitE0;

    // From a cell's four corners (w written 0) and its unit face normal; d and the edges from the
    // corners.
    void set(const Vector3& a00, const Vector3& a01, const Vector3& a10, const Vector3& a11,
             const f32* normal);
};

static_assert(sizeof(CellRect) == 36);
static_assert(sizeof(CellQuad) == 160);
