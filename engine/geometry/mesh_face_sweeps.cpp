#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sweep_detail.h"
#include "engine/geometry/triangle_contacts.h"

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// A plane contact this close (squared) to an edge a neighbour covers still counts.
constexpr f32 kSharedEdgeSlack = 0.001f;

} // namespace

bool sweepSphereMeshTriangle(const SphereRecord& sphere, const TriangleRecord& tri, const Vector3& n,
                             const Vector3& motion, GeomContact* contact, bool edge0, bool edge1,
                             bool edge2) {
    if (!sweepSpherePlane(sphere, {{n.x, n.y, n.z}, -dot(n, tri.p0)}, motion, nullptr, contact, nullptr))
        return false;
    const u32 region = getTriangleRegion(tri.p0, tri.p1, tri.p2, contact->pos);
    if (region == 0)
        return true;
    if (isHitTriangleSphere(tri, sphere)) {
        if (contact->toi == 0.0f)
            contactTriangleSphere(tri, sphere, nullptr, contact);
        return true;
    }
    if (dot(motion, motion) < geom_tol::kEpsilon)
        return contactTriangleSphere(tri, sphere, nullptr, contact);
    const bool first = region == 1 || region == 3, second = region == 4 || region == 5;
    const Vector3& a = first ? tri.p0 : second ? tri.p1 : tri.p2;
    const Vector3& b = first ? tri.p1 : second ? tri.p2 : tri.p0;
    const bool collidable = first ? edge0 : second ? edge1 : edge2;
    if (!collidable)
        return sqDistPointSegment({a, b}, contact->pos, nullptr) < kSharedEdgeSlack;
    const Vector3 c = of(sphere.pos);
    const bool hit = sweepSegmentCapsule({c, add(c, motion)}, {a, b, sphere.r}, nullptr, contact, nullptr);
    contact->set(at(contact->pos, contact->normal, sphere.r), contact->normal, contact->distance,
                 contact->toi, contact->bFind);
    return hit;
}

bool sweepSphereCellQuad(const SphereRecord& sphere, const CellQuad& cell, const Vector3& motion,
                         GeomContact* contact, u32* regionOut, bool downwardOnly) {
    const Vector3 n = of(cell.n);
    if (downwardOnly && dot(n, unitOrSelf(motion)) > 0.0f)
        return false;
    if (!sweepSpherePlane(sphere, {cell.n, cell.d}, motion, nullptr, contact, nullptr))
        return false;
    const Vector3 rel = sub(contact->pos, cell.c00);
    const f32 a1 = dot(cell.unitE1, rel), a0 = dot(cell.unitE0, rel);
    const u32 code = (a1 < 0.0f         ? 1u
                      : a1 > cell.lenE1 ? 2u
                                        : 0u) |
                     (a0 < 0.0f         ? 4u
                      : a0 > cell.lenE0 ? 8u
                                        : 0u);
    *regionOut = code;
    if (code == 0)
        return true;
    const Vector3 corners[4] = {cell.c00, cell.c01, cell.c10, cell.c11};
    return sweepCellBorder(sphere, corners, code, motion, contact);
}
