#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/height_cells.h"

// Shape records the tests build by hand.
namespace geom_test {

// An oriented box with axes along x, y and z, each of length `axisScale`, centred at `centre`.
inline ObbRecord axisBox(const Vector3& centre, const Vector3& extent, f32 axisScale = 1.0f) {
    ObbRecord b;
    b.coord = {};
    b.coord.m[0][0] = b.coord.m[1][1] = b.coord.m[2][2] = axisScale;
    b.coord.m[3][0] = centre.x;
    b.coord.m[3][1] = centre.y;
    b.coord.m[3][2] = centre.z;
    b.coord.m[3][3] = 1.0f;
    b.extent = extent;
    return b;
}

inline CellRect flatCell(f32 x0, f32 z0, f32 x1, f32 z1, f32 y) {
    return {{x0, z0}, {x0, z1}, {x1, z0}, {x1, z1}, y};
}

// The planar cell spanned from c00 by e1 and e0, its normal e0 x e1.
inline CellQuad cellQuad(const Vector3& c00, const Vector3& e1, const Vector3& e0) {
    CellQuad q;
    q.c00 = c00;
    q.c10 = add(c00, e1);
    q.c01 = add(c00, e0);
    q.c11 = add(q.c10, e0);
    const Vector3 n = normalised(cross(e0, e1));
    q.n = {n.x, n.y, n.z};
    q.d = -dot(n, c00);
    q.e1 = e1;
    q.e0 = e0;
    q.lenE1 = length(e1);
    q.lenE0 = length(e0);
    q.unitE1 = normalised(e1);
    q.unitE0 = normalised(e0);
    return q;
}

} // namespace geom_test
