/*
 * Builds the boxes that the inline apart tests compare against node volumes. The shape builders
 * all end in `made`, which fixes the margin scale and decides whether the box may be used for
 * skipping. Oriented boxes stay in their own frame until `chainWorldBounds` turns them into world
 * boxes, and only frameless boxes can then be merged by `chainUnionBounds`.
 */
#include "engine/model/chain/chain_contact_bounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Named: the unity build joins this file with its neighbours.
namespace chain_contact_bounds {

ChainShapeBounds made(const Vector3& lo, const Vector3& hi, bool usable) {
    ChainShapeBounds b;
    b.lo = {lo.x, lo.y, lo.z, 0.0f};
    b.hi = {hi.x, hi.y, hi.z, 0.0f};
    b.scale = std::max(largestOf(b.lo), largestOf(b.hi));
    b.usable = usable && finiteBox(b.lo, b.hi) && b.lo.x <= b.hi.x && b.lo.y <= b.hi.y && b.lo.z <= b.hi.z;
    return b;
}

Vector3 grown(const Vector3& v, f32 by) {
    return {v.x + by, v.y + by, v.z + by, 0.0f};
}

Vector3 lower(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}

Vector3 upper(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}

} // namespace chain_contact_bounds

ChainShapeBounds chainSphereBounds(const SphereRecord& sphere) {
    using namespace chain_contact_bounds;
    const Vector3 c{sphere.pos.x, sphere.pos.y, sphere.pos.z, 0.0f};
    // The sign of the radius is tested by itself because rounding can hide it: at x = 1e8 a radius
    // of -1 leaves lo equal to hi, which passes the ordering check in `made`. A NaN radius fails
    // here too.
    return made(grown(c, -sphere.r), grown(c, sphere.r), sphere.r >= 0.0f);
}

ChainShapeBounds chainCapsuleBounds(const CapsuleRecord& capsule) {
    using namespace chain_contact_bounds;
    return made(grown(lower(capsule.p0, capsule.p1), -capsule.r),
                grown(upper(capsule.p0, capsule.p1), capsule.r), capsule.r >= 0.0f);
}

ChainShapeBounds chainBoxBounds(const AabbRecord& box) {
    return chain_contact_bounds::made(box.minpos, box.maxpos, true);
}

ChainShapeBounds chainFrameBounds(const ObbFrame& box) {
    const Vector3& e = box.box.extent;
    // Without a frame the exact test touches nothing, and every pair goes to it to say so.
    ChainShapeBounds b = chain_contact_bounds::made({-e.x, -e.y, -e.z, 0.0f}, e, box.valid);
    b.frame = &box;
    return b;
}

ChainShapeBounds chainWorldBounds(const ChainShapeBounds& b) {
    using namespace chain_contact_bounds;
    // An unusable oriented box yields empty bounds, since its lo and hi are frame coordinates and
    // must not pass for world ones.
    if (b.frame == nullptr || !b.usable)
        return b.frame == nullptr ? b : ChainShapeBounds{};
    // A frame-box point within rho of the box, rho = r * radiusScale, is a world point within
    // sum_i |coord_i,axis| (e_i + rho) of the centre on each axis.
    const Matrix44& m = b.frame->box.coord;
    const Vector3& e = b.frame->box.extent;
    f32 half[3], reach = 0.0f;
    for (u32 a = 0; a < 3; ++a) {
        const f32 c0 = std::fabs(m.m[0][a]), c1 = std::fabs(m.m[1][a]), c2 = std::fabs(m.m[2][a]);
        // Extents (2, 1, 1) turned 45 degrees about z give 0.707 * 2 + 0.707 * 1, about 2.12, on x
        // and y.
        half[a] = c0 * e.x + c1 * e.y + c2 * e.z;
        reach = std::max(reach, (c0 + c1 + c2) * b.frame->radiusScale);
    }
    const Vector3 t{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    ChainShapeBounds w = made({t.x - half[0], t.y - half[1], t.z - half[2], 0.0f},
                              {t.x + half[0], t.y + half[1], t.z + half[2], 0.0f}, reach <= 4.0f);
    // Never below 1, so the node radius is not shrunk; the 45 degree turn with a `radiusScale` of
    // 1 gives about 1.41.
    w.growth = std::max(1.0f, reach);
    return w;
}

ChainShapeBounds chainUnionBounds(const ChainShapeBounds& a, const ChainShapeBounds& b) {
    using namespace chain_contact_bounds;
    // Boxes in different frames share no axes, and an unusable one says nothing of where its shape
    // lies, so either case gives bounds that skip nothing.
    if (!a.usable || !b.usable || a.frame != nullptr || b.frame != nullptr)
        return {};
    ChainShapeBounds u = made(lower(a.lo, b.lo), upper(a.hi, b.hi), true);
    u.growth = std::max(a.growth, b.growth);
    return u;
}
