/*
 * Sweeps a sphere along a motion against an axis-aligned box, an oriented box, a triangle or a
 * flat cell. The sphere's centre becomes a ray or segment and the target is grown by the radius:
 * faces turn into a shifted plane or larger box, edges into capsules, corners into spheres. A
 * first hit on the plane or grown box is classed by region; on a face it stands, elsewhere edges
 * and corners are tested and the earliest touch answers. The oriented box is mapped into its own
 * frame and reuses the axis-aligned sweep.
 */
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"
#include "engine/geometry/triangle_contacts.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// Per axis k the two bits of a box region code: 1 below the box, 2 above, 0 within.
u32 axisBits(u32 code, u32 k) {
    // Code 9 (binary 1001) gives 1 for axis 0, 2 for axis 1 and 0 for axis 2: below in x, above in
    // y, within in z.
    return (code >> (2 * k)) & 3u;
}

Vector3 withAxis(Vector3 v, u32 k, f32 value) {
    (k == 0 ? v.x : k == 1 ? v.y : v.z) = value;
    return v;
}

// The corner the flagged sides of `code` pick; an unflagged axis takes `spare`'s choice.
Vector3 cornerOf(const AabbRecord& box, u32 code, bool spareHigh) {
    Vector3 p{};
    for (u32 k = 0; k < 3; ++k) {
        const u32 bits = axisBits(code, k);
        // Calling with spareHigh false and then true gives the two ends of an edge; with three
        // flagged axes it changes nothing.
        const bool high = bits == 2 || (bits == 0 && spareHigh);
        p = withAxis(p, k, axisValue(high ? box.maxpos : box.minpos, k));
    }
    return p;
}

u32 flaggedAxes(u32 code) {
    // Adds three truth values: 1 stands for a face, 2 for an edge, 3 for a corner, 0 for a point
    // within the box's range on the three axes.
    return (axisBits(code, 0) != 0) + (axisBits(code, 1) != 0) + (axisBits(code, 2) != 0);
}

// The earliest hit within `reach` among the capsules (a later one wins a tie).
bool earliestCapsule(const RayRecord& ray, const CapsuleRecord* capsules, u32 count, f32 reach, f32& t,
                     GeomContact& hit) {
    // FLT_MAX doubles as the mark for no hit: t then leaves with that value and hit stays
    // untouched.
    f32 best = FLT_MAX;
    for (u32 i = 0; i < count; ++i) {
        GeomContact h = scratchContact();
        f32 tt = 0.0f;
        if (sweepRayCapsule(ray, capsules[i], &tt, &h, nullptr) && tt <= reach && tt <= best) {
            best = tt;
            hit = h;
        }
    }
    t = best;
    return best != FLT_MAX;
}

// The features of a cell: an edge capsule or a corner sphere.
struct CellFeature {
    bool isCorner = false;
    CapsuleRecord edge;
    SphereRecord corner;
};

// Already within r of the feature: K at the centre, facing the feature. Otherwise the centre's path
// against the feature, then against the cell's four sides (each ending in a corner's sphere), of
// which the earliest answers: a slanting path can meet a side other than the one its plane contact
// lies beyond. K ends on the touched side or corner.
bool sweepCellFeature(const SphereRecord& sphere, const CellFeature& f, const Vector3 corners[4],
                      const Vector3& motion, GeomContact* K) {
    const Vector3 c = of(sphere.pos);
    const bool touching = f.isCorner ? contactSpherePoint(f.corner, c, K) : contactCapsulePoint(f.edge, c, K);
    if (touching) {
        // pos lies on the grown surface, and adding the signed distance along the normal brings it
        // back to the centre. Corner at x = 0, r = 2, centre at x = 1.5: pos 2, distance -0.5,
        // result 1.5. The old normal ran from the feature to the centre, hence the flip.
        K->set(at(K->pos, K->normal, K->distance), scale(K->normal, -1.0f), K->distance, K->toi, K->bFind);
        return true;
    }
    const SegmentRecord path{c, add(c, motion)};
    bool hit = f.isCorner ? sweepSegmentSphere(path, f.corner, nullptr, K, nullptr)
                          : sweepSegmentCapsule(path, f.edge, nullptr, K, nullptr);
    // Index pairs into corners, ordered c00, c01, c10, c11; the diagonals 0-3 and 1-2 are no
    // sides.
    const u32 sides[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
    for (const auto& side : sides) {
        GeomContact other = scratchContact();
        if (sweepSegmentCapsule(path, {corners[side[0]], corners[side[1]], sphere.r}, nullptr, &other,
                                nullptr) &&
            (!hit || other.toi < K->toi)) {
            hit = true;
            *K = other;
        }
    }
    if (!hit)
        return false;
    K->set(at(K->pos, K->normal, sphere.r), K->normal, K->distance, K->toi, K->bFind);
    return true;
}

CellFeature edgeFeature(const Vector3& a, const Vector3& b, f32 r) {
    CellFeature f;
    f.edge.p0 = a;
    f.edge.p1 = b;
    f.edge.r = r;
    return f;
}

CellFeature cornerFeature(const Vector3& p, f32 r) {
    CellFeature f;
    f.isCorner = true;
    f.corner = {{p.x, p.y, p.z}, r};
    return f;
}

} // namespace

namespace sweep_detail {

// Bits 1 and 2 mean below and above in x, 4 and 8 the same in z. One bit picks a side, a sum of
// two a corner: 6 = 2 + 4 is high x and low z, hence c10, whose first digit is x and second z. K
// must not be null.
bool sweepCellBorder(const SphereRecord& sphere, const Vector3 corners[4], u32 code, const Vector3& motion,
                     GeomContact* K) {
    const f32 r = sphere.r;
    const Vector3 &c00 = corners[0], &c01 = corners[1], &c10 = corners[2], &c11 = corners[3];
    CellFeature f;
    switch (code) {
    case 1:
        f = edgeFeature(c00, c01, r);
        break;
    case 2:
        f = edgeFeature(c10, c11, r);
        break;
    case 4:
        f = edgeFeature(c00, c10, r);
        break;
    case 8:
        f = edgeFeature(c01, c11, r);
        break;
    case 5:
        f = cornerFeature(c00, r);
        break;
    case 6:
        f = cornerFeature(c10, r);
        break;
    case 9:
        f = cornerFeature(c01, r);
        break;
    case 10:
        f = cornerFeature(c11, r);
        break;
    default:
        // Code 0 and sums that no position gives, such as 3, end here with K untouched.
        return false;
    }
    return sweepCellFeature(sphere, f, corners, motion, K);
}

} // namespace sweep_detail

bool sweepSphereAABB(const SphereRecord& sphere, const AabbRecord& box, const Vector3& motion,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    if (dot(motion, motion) < kShortMotion) {
        if (outDistance)
            *outDistance = 0.0f;
        return contactSphereAABB(sphere, box, contactA, contactB);
    }
    GeomContact sa = scratchContact(), sb = scratchContact();
    if (contactSphereAABB(sphere, box, &sa, &sb)) {
        if (outDistance)
            *outDistance = 0.0f;
        if (contactA)
            contactA->set(sa.pos, sa.normal, sa.distance, 0.0f, true);
        if (contactB)
            contactB->set(sb.pos, sb.normal, sb.distance, 0.0f, true);
        return true;
    }
    const f32 r = sphere.r, L = length(motion);
    const Vector3 u = scale(motion, 1.0f / L), c = of(sphere.pos), grow{r, r, r, 0.0f};
    const AabbRecord grown{sub(box.minpos, grow), add(box.maxpos, grow)};
    // Backed off against the motion, so a start near the box still enters the grown box ahead.
    const Vector3 s = at(c, u, -2.0f * r);
    // With a start already inside there is no entry ahead. Box from x = -1 to 1, r = 1, centre at
    // x = 2.5 moving along +x: s is at 0.5, inside the grown limit of 2, and the sphere is
    // leaving.
    if (grown.minpos.x <= s.x && s.x <= grown.maxpos.x && grown.minpos.y <= s.y && s.y <= grown.maxpos.y &&
        grown.minpos.z <= s.z && s.z <= grown.maxpos.z)
        return false;
    GeomContact hit = scratchContact();
    f32 t = 0.0f;
    // t counts from s, which lies 2r behind the centre, hence the longer limit.
    if (!sweepRayAABB({s, u}, grown, &t, &hit, nullptr) || t > 2.0f * r + L)
        return false;
    const RayRecord ray{c, u};
    // The grown box is square at edges and corners where the sphere's true reach is rounded, so
    // there the entry point merely picks the feature to test again. The code is taken against the
    // original box, not the grown one.
    const u32 code = getAABBRegionCode(box, hit.pos), axes = flaggedAxes(code);
    if (axes == 1) {
        // Back to a length from the centre. Box face at x = -1, r = 1, centre at x = -5 moving
        // along +x: s = -7, grown face at -2, t = 5, travel 5 - 2 = 3.
        t -= 2.0f * r;
    } else if (axes == 2) {
        // The edge along the unflagged axis.
        const CapsuleRecord edge{cornerOf(box, code, false), cornerOf(box, code, true), r};
        if (!earliestCapsule(ray, &edge, 1, L, t, hit))
            return false;
    } else if (axes == 3) {
        // The corner's sphere, unless the path slips past it onto one of its three edges first.
        const Vector3 k = cornerOf(box, code, false);
        GeomContact onCorner = scratchContact();
        f32 tCorner = 0.0f;
        const bool corner =
            sweepRaySphere(ray, {{k.x, k.y, k.z}, r}, &tCorner, &onCorner, nullptr) && tCorner <= L;
        CapsuleRecord edges[3];
        for (u32 axis = 0; axis < 3; ++axis) {
            const f32 other = axisValue(k, axis) == axisValue(box.minpos, axis) ? axisValue(box.maxpos, axis)
                                                                                : axisValue(box.minpos, axis);
            edges[axis] = {k, withAxis(k, axis, other), r};
        }
        const bool edge = earliestCapsule(ray, edges, 3, L, t, hit);
        if (corner && (!edge || tCorner <= t)) {
            t = tCorner;
            hit = onCorner;
        } else if (!edge) {
            return false;
        }
    } else {
        return false;
    }
    // In the face case the subtraction can leave t negative: the grown box was entered before the
    // real start.
    if (t < 0.0f)
        return false;
    // hit.pos is the centre at the touch and its normal points into the box.
    const Vector3 p = at(hit.pos, hit.normal, r);
    if (outDistance)
        *outDistance = t;
    if (contactA)
        contactA->set(p, hit.normal, 0.0f, t, true);
    if (contactB)
        contactB->set(p, scale(hit.normal, -1.0f), 0.0f, 0.0f, true);
    return true;
}

bool sweepSphereOBB(const SphereRecord& sphere, const ObbRecord& box, const Vector3& motion, f32* outDistance,
                    GeomContact* contactA, GeomContact* contactB) {
    Matrix44 inverse;
    // A box frame without an inverse is a miss with nothing written.
    if (!boxFrameInverse(box.coord, inverse))
        return false;
    if (dot(motion, motion) < kShortMotion) {
        if (outDistance)
            *outDistance = 0.0f;
        // The box is the first shape in this call, so the two records are passed in reverse.
        return contactOBBSphere(box, sphere, contactB, contactA);
    }
    const Vector3 c = framePoint(inverse, of(sphere.pos)), m = frameDirection(inverse, motion);
    const SphereRecord local{{c.x, c.y, c.z}, sphere.r * frameRadiusScale(inverse)};
    // Unwritten records and travel keep these marks and are not carried back.
    constexpr f32 kUnwritten = -FLT_MAX;
    GeomContact la = scratchContact(), lb = scratchContact();
    la.toi = lb.toi = kUnwritten;
    f32 travel = kUnwritten;
    const bool hit = sweepSphereAABB(local, {scale(box.extent, -1.0f), box.extent}, m, &travel,
                                     contactA ? &la : nullptr, contactB ? &lb : nullptr);
    // Turns lengths along the motion from the box's frame back into the caller's: a motion of 8
    // that measures 4 there gives k = 2, and a travel of 3 becomes 6. A vanishing local motion
    // uses 1 to avoid dividing by zero.
    const f32 lm = length(m), k = lm < geom_tol::kEpsilon ? 1.0f : length(motion) / lm;
    if (outDistance && travel != kUnwritten)
        *outDistance = travel * k;
    for (auto [local, out] : {std::pair{&la, contactA}, std::pair{&lb, contactB}}) {
        if (!out || local->toi == kUnwritten)
            continue;
        out->set(framePoint(box.coord, local->pos), unitOrSelf(frameDirection(box.coord, local->normal)),
                 local->distance, local->toi * k, local->bFind);
    }
    return hit;
}

static bool sweepSphereTriangleUnchecked(const SphereRecord& sphere, const TriangleRecord& tri,
                                         const Vector3& motion, f32* outDistance, GeomContact* contactA,
                                         GeomContact* contactB) {
    GeomContact H = scratchContact();
    // A flat triangle has no face to meet: only its edges.
    u32 first = 0;
    if (!isFlatTriangle(tri)) {
        const Vector3 n = triangleUnitNormal(cross(sub(tri.p1, tri.p0), sub(tri.p2, tri.p0)));
        // The constant makes dot(n, p) + d vanish at p0, and so on the whole plane of the
        // triangle.
        const PlaneRecord plane{{n.x, n.y, n.z}, -dot(n, tri.p0)};
        if (!sweepSpherePlane(sphere, plane, motion, outDistance, &H, nullptr))
            return false;
        const u32 region = getTriangleRegion(tri.p0, tri.p1, tri.p2, H.pos);
        bool planeReport = false;
        if (region == 0) {
            if (H.toi == 0.0f)
                contactTriangleSphere(tri, sphere, nullptr, &H);
            planeReport = true;
        } else if (sphere.r > H.toi && contactTriangleSphere(tri, sphere, nullptr, &H)) {
            planeReport = true;
        }
        if (planeReport) {
            H.bFind = true;
            if (contactA)
                contactA->assign(H);
            if (contactB)
                contactB->set(H.pos, scale(H.normal, -1.0f), H.distance, 0.0f, true);
            return true;
        }
        // Edge e runs from corner e to the next one: regions 1 and 3 start with p0-p1, 4 and 5
        // with p1-p2, the rest with p2-p0.
        first = region == 1 || region == 3 ? 0u : region == 4 || region == 5 ? 1u : 2u;
    }
    // The region's edge first; the path can still meet another edge earlier (past a corner, or at
    // a slant), so the earliest of the three answers.
    const Vector3* corners[3] = {&tri.p0, &tri.p1, &tri.p2};
    const Vector3 c = of(sphere.pos);
    const SegmentRecord path{c, add(c, motion)};
    f32 travel = 0.0f;
    bool hit = false;
    for (u32 i = 0; i < 3; ++i) {
        // The remainder wraps round: a first of 2 visits 2, 0, 1, so the three edges are covered
        // for each start.
        const u32 e = (first + i) % 3;
        const CapsuleRecord edge{*corners[e], *corners[(e + 1) % 3], sphere.r};
        if (i == 0) {
            hit = sweepSegmentCapsule(path, edge, &travel, &H, nullptr);
            continue;
        }
        GeomContact other = scratchContact();
        f32 t = 0.0f;
        // Strict, so the region's edge keeps a tie, as at a corner it shares with the next edge.
        if (sweepSegmentCapsule(path, edge, &t, &other, nullptr) && (!hit || t < travel)) {
            hit = true;
            travel = t;
            H = other;
        }
    }
    if (outDistance)
        *outDistance = travel;
    // On a hit H.pos is the centre at the touch, and r along the normal reaches the triangle. The
    // records are written on a miss too, with bFind false.
    const Vector3 p = at(H.pos, H.normal, sphere.r);
    if (contactA)
        contactA->set(p, H.normal, H.distance, H.toi, hit);
    if (contactB)
        contactB->set(p, scale(H.normal, -1.0f), H.distance, H.toi, hit);
    return hit;
}

bool sweepSphereTriangle(const SphereRecord& sphere, const TriangleRecord& tri, const Vector3& motion,
                         f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    return sweep_detail::finiteHit(
        sweepSphereTriangleUnchecked(sphere, tri, motion, outDistance, contactA, contactB), outDistance,
        contactA, contactB);
}

bool sweepSphereCellRect(const SphereRecord& sphere, const CellRect& cell, const Vector3& motion,
                         GeomContact* contact, u32* regionOut, bool downwardOnly) {
    if (downwardOnly && unitOrSelf(motion).y > 0.0f)
        return false;
    if (!sweepSpherePlane(sphere, {{0.0f, 1.0f, 0.0f}, -cell.y}, motion, nullptr, contact, nullptr))
        return false;
    const Vector3& x = contact->pos;
    // Positions exactly on a bound count as within. Past x1 and before z0 gives 2 + 4 = 6, the
    // corner c10.
    const u32 code = (x.x < cell.x0()   ? 1u
                      : x.x > cell.x1() ? 2u
                                        : 0u) |
                     (x.z < cell.z0()   ? 4u
                      : x.z > cell.z1() ? 8u
                                        : 0u);
    *regionOut = code;
    if (code == 0)
        return true;
    const f32 y = cell.y;
    // The order matters: sweepCellBorder takes index 1 as low x, high z and index 2 as high x, low
    // z.
    const Vector3 corners[4] = {{cell.c0.x, y, cell.c0.z, 0.0f},
                                {cell.c1.x, y, cell.c1.z, 0.0f},
                                {cell.c2.x, y, cell.c2.z, 0.0f},
                                {cell.c3.x, y, cell.c3.z, 0.0f}};
    // contact is reused for the border test and may hold leftovers after a false return, so its
    // values count only with true.
    return sweepCellBorder(sphere, corners, code, motion, contact);
}
