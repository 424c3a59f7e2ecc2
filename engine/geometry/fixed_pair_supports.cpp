#include "engine/geometry/fixed_pair_supports.h"

#include "engine/core/math/geometry_math.h"

namespace {

bool isZero(const Vector3& d) {
    return d.x == 0.0f && d.y == 0.0f && d.z == 0.0f;
}

Vector3 row(const Matrix44& m, int i) {
    return {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
}

} // namespace

Vector3 supportOf(const AabbRecord& box, const Vector3& d) {
    return {d.x > 0.0f ? box.maxpos.x : box.minpos.x, d.y > 0.0f ? box.maxpos.y : box.minpos.y,
            d.z > 0.0f ? box.maxpos.z : box.minpos.z, 0.0f};
}

Vector3 supportOf(const CapsuleRecord& capsule, const Vector3& d) {
    const Vector3& end = dot(capsule.p0, d) > dot(capsule.p1, d) ? capsule.p0 : capsule.p1;
    return add(end, scale(d, capsule.r));
}

Vector3 supportOf(const SphereRecord& sphere, const Vector3& d) {
    return {sphere.pos.x + d.x * sphere.r, sphere.pos.y + d.y * sphere.r, sphere.pos.z + d.z * sphere.r,
            0.0f};
}

Vector3 supportOf(const ObbRecord& box, const Vector3& d) {
    const Vector3 dir = isZero(d) ? Vector3{1.0f, 1.0f, 1.0f, 0.0f} : d;
    Vector3 p = row(box.coord, 3);
    const f32 extent[3] = {box.extent.x, box.extent.y, box.extent.z};
    for (int i = 0; i < 3; ++i) {
        const Vector3 axis = row(box.coord, i);
        p = add(p, scale(axis, dot(dir, axis) > 0.0f ? extent[i] : -extent[i]));
    }
    p.w = 0.0f;
    return p;
}

Vector3 supportOf(const TriangleRecord& tri, const Vector3& e) {
    const Vector3 dir = isZero(e) ? Vector3{1.0f, 1.0f, 1.0f, 0.0f} : e;
    const Vector3* best = dot(tri.p0, dir) > dot(tri.p1, dir) ? &tri.p0 : &tri.p1;
    if (dot(tri.p2, dir) > dot(*best, dir))
        best = &tri.p2;
    return {best->x, best->y, best->z, 0.0f};
}

Vector3 supportOf(const CellRect& cell, const Vector3& e) {
    return {e.x > 0.0f ? cell.x1() : cell.x0(), cell.y, e.z > 0.0f ? cell.z1() : cell.z0(), 0.0f};
}

Vector3 supportOf(const CellQuad& cell, const Vector3& e) {
    Vector3 p = cell.c00;
    if (dot(cell.unitE1, e) > 0.0f)
        p = add(p, cell.e1);
    if (dot(cell.unitE0, e) > 0.0f)
        p = add(p, cell.e0);
    return {p.x, p.y, p.z, 0.0f};
}

Vector3 centreOf(const AabbRecord& box) {
    return scale(add(box.minpos, box.maxpos), 0.5f);
}

Vector3 centreOf(const CapsuleRecord& capsule) {
    return scale(add(capsule.p0, capsule.p1), 0.5f);
}

Vector3 centreOf(const SphereRecord& sphere) {
    return {sphere.pos.x, sphere.pos.y, sphere.pos.z, 0.0f};
}

Vector3 centreOf(const ObbRecord& box) {
    return row(box.coord, 3);
}

Vector3 centreOf(const TriangleRecord& tri) {
    Vector3 c = triangleCircumcenter(Triangle{{tri.p0, tri.p1, tri.p2}});
    c.w = 0.0f;
    return c;
}

Vector3 centreOf(const CellRect& cell) {
    return {(cell.x0() + cell.x1()) * 0.5f, cell.y, (cell.z0() + cell.z1()) * 0.5f, 0.0f};
}

Vector3 centreOf(const CellQuad& cell) {
    return scale(add(cell.c00, cell.c11), 0.5f);
}
