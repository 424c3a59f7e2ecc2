#include "engine/geometry/fixed_pair_supports.h"

Vector3 supportOf(const AabbRecord& box, const Vector3& d) {
    return {d.x > 0.0f ? box.maxpos.x : box.minpos.x, d.y > 0.0f ? box.maxpos.y : box.minpos.y,
            d.z > 0.0f ? box.maxpos.z : box.minpos.z, 0.0f};
}

Vector3 supportOf(const CapsuleRecord& capsule, const Vector3& d) {
    const Vector3& end = dot(capsule.p0, d) > dot(capsule.p1, d) ? capsule.p0 : capsule.p1;
    return add(end, scale(d, capsule.r));
}

Vector3 supportOf(const TriangleRecord& tri, const Vector3& e) {
    const Vector3 dir = e.x == 0.0f && e.y == 0.0f && e.z == 0.0f ? Vector3{1.0f, 1.0f, 1.0f, 0.0f} : e;
    const Vector3* best = dot(tri.p0, dir) > dot(tri.p1, dir) ? &tri.p0 : &tri.p1;
    if (dot(tri.p2, dir) > dot(*best, dir))
        best = &tri.p2;
    return {best->x, best->y, best->z, 0.0f};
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

Vector3 centreOf(const TriangleRecord& tri) {
    return scale(add(add(tri.p0, tri.p1), tri.p2), 1.0f / 3.0f);
}

Vector3 centreOf(const CellQuad& cell) {
    return scale(add(cell.c00, cell.c11), 0.5f);
}
