/*
 * Sweeps a moving sphere against one mesh triangle or one quad cell. Unless the triangle is flat,
 * the sphere is first swept against the face's plane, and the point found there is sorted by where
 * it lies against the face's borders. A point inside ends the sweep; one outside leads on to the
 * edges. The plane step writes straight into the caller's record, so contact must not be null and
 * may hold an intermediate result when the answer is false.
 */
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

SweptMeshFace sweptMeshFace(const TriangleRecord& tri, const Vector3& n) {
    return {tri, n, -dot(n, tri.p0), isFlatTriangle(tri), triangleBasis(tri.p0, tri.p1, tri.p2)};
}

bool sweepSphereMeshTriangle(const SphereRecord& sphere, const TriangleRecord& tri, const Vector3& n,
                             const Vector3& motion, GeomContact* contact, bool edge0, bool edge1,
                             bool edge2) {
    return sweepSphereMeshTriangle(sphere, sweptMeshFace(tri, n), motion, contact, edge0, edge1, edge2);
}

bool sweepSphereMeshTriangle(const SphereRecord& sphere, const SweptMeshFace& face, const Vector3& motion,
                             GeomContact* contact, bool edge0, bool edge1, bool edge2) {
    const TriangleRecord& tri = face.tri;
    const Vector3& n = face.n;
    const Vector3* corners[3] = {&tri.p0, &tri.p1, &tri.p2};
    const bool collidable[3] = {edge0, edge1, edge2};
    u32 first = 0;
    // A flat face has no inside to land on, whatever normal the mesh gives it: only its edges.
    if (face.flat) {
        if (dot(motion, motion) < geom_tol::kEpsilon)
            return contactTriangleSphere(tri, sphere, nullptr, contact);
    } else {
        if (!sweepSpherePlane(sphere, {{n.x, n.y, n.z}, face.d}, motion, nullptr, contact, nullptr))
            return false;
        const u32 region = getTriangleRegion(face.basis, contact->pos);
        if (region == 0)
            return true;
        // The plane point can lie outside the triangle while the sphere already overlaps an edge
        // or corner, so a contact at time 0 is replaced by the triangle's own.
        if (isHitTriangleSphere(tri, sphere)) {
            if (contact->toi == 0.0f)
                contactTriangleSphere(tri, sphere, nullptr, contact);
            return true;
        }
        if (dot(motion, motion) < geom_tol::kEpsilon)
            return contactTriangleSphere(tri, sphere, nullptr, contact);
        // Edge e runs from corner e to corner (e + 1) % 3, so regions 1 and 3 start at p0-p1, 4
        // and 5 at p1-p2, and the rest at p2-p0.
        first = region == 1 || region == 3 ? 0u : region == 4 || region == 5 ? 1u : 2u;
        // The plane contact then stands only within about 0.032 of this edge (the root of 0.001),
        // and the other edges are not tried.
        if (!collidable[first])
            return sqDistPointSegment(SegmentRecord{*corners[first], *corners[(first + 1) % 3]}, contact->pos,
                                      nullptr) < kSharedEdgeSlack;
    }
    // The region's edge first, then any other collidable edge the path meets earlier.
    const Vector3 c = of(sphere.pos);
    // Sweeping the centre against a capsule of the sphere's radius around an edge equals sweeping
    // the sphere against the bare edge.
    const SegmentRecord path{c, add(c, motion)};
    bool hit = false;
    for (u32 i = 0; i < 3; ++i) {
        const u32 e = (first + i) % 3;
        if (!collidable[e])
            continue;
        const CapsuleRecord edge{*corners[e], *corners[(e + 1) % 3], sphere.r};
        if (i == 0) {
            hit = sweepSegmentCapsule(path, edge, nullptr, contact, nullptr);
            continue;
        }
        // The scratch record keeps a miss or a later hit from overwriting the best contact so far.
        GeomContact other = scratchContact();
        if (sweepSegmentCapsule(path, edge, nullptr, &other, nullptr) && (!hit || other.toi < contact->toi)) {
            hit = true;
            *contact = other;
        }
    }
    // The path's hit is the sphere's centre at impact; a step of r along the normal moves it to
    // the touching point.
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
    // Bits 1 and 2 mean before or beyond the side along E1, bits 4 and 8 the same along E0: a1 =
    // -0.2 with a0 = 3 and lenE0 = 2 gives 1 | 8 = 9. Zero is inside, borders included.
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
