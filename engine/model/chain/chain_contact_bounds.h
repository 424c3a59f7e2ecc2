#pragma once

// The early-outs of the chain's collision kernels: a box about a shape, made once for a run of
// node tests, that tells a node volume too far off for the exact contact test to find a touch.
// "Apart" only when the boxes miss by more than a margin that outgrows the rounding of the exact
// tests, so a pair just touching always goes to the exact test. No state; any thread.

#include "engine/geometry/box_contacts.h"

struct ChainShapeBounds {
    // False: nothing is skipped (a negative or non-finite radius, a box turned inside out).
    bool usable = false;
    Vector3 lo;
    Vector3 hi;
    f32 scale = 0.0f;  // the largest coordinate of lo and hi, for the margin
    f32 growth = 1.0f; // world bounds: what the node's radius is taken times (see chainWorldBounds)
    // Non-null: lo and hi are in this oriented box's frame, where its contact tests run; the frame
    // is the caller's and must outlive the bounds.
    const ObbFrame* frame = nullptr;
};

ChainShapeBounds chainSphereBounds(const SphereRecord& sphere);
ChainShapeBounds chainCapsuleBounds(const CapsuleRecord& capsule);
ChainShapeBounds chainBoxBounds(const AabbRecord& box);
ChainShapeBounds chainFrameBounds(const ObbFrame& box);
// World bounds standing for `b`: itself, or for an oriented box the world box of its frame's box
// with the growth that covers the node radius its frame test takes (unusable past a growth of 4).
ChainShapeBounds chainWorldBounds(const ChainShapeBounds& b);
// World bounds holding both world bounds (usable when both are), with the larger growth.
ChainShapeBounds chainUnionBounds(const ChainShapeBounds& a, const ChainShapeBounds& b);

// Whether the exact test of the shape with the node's sphere or capsule cannot find them touching.
inline bool chainSphereApart(const ChainShapeBounds& shape, const SphereRecord& node);
inline bool chainCapsuleApart(const ChainShapeBounds& shape, const CapsuleRecord& node);

// A sphere node's box, made once for the run of shapes the node meets.
struct ChainSphereBox {
    SphereRecord node;
    Vector3 lo;
    Vector3 hi;
    f32 reach = 0.0f;
    bool sized = false; // the radius is neither negative nor NaN
    bool finite = false;
};
inline ChainSphereBox chainSphereBox(const SphereRecord& node);
// chainSphereApart(shape, box.node): the box made once serves bounds that neither turn nor grow it.
inline bool chainSphereApart(const ChainShapeBounds& shape, const ChainSphereBox& box);

// Whether the box (lo, hi) grown by r misses the bounds by more than a margin on some axis (the
// stage sweeps' test of a swept volume against the faces' box), the margin of each axis from its own
// coordinates.
inline bool chainSweptBoxApart(const ChainShapeBounds& bounds, const Vector3& lo, const Vector3& hi, f32 r);

// ---- inline: the per-pair tests run for every node against every shape ----

namespace chain_contact_bounds {

// The margin beyond the boxes: a hundredth, and a ten-thousandth of the largest coordinate or
// radius in play, far above the few ulps the exact tests' distances may be off by.
inline constexpr f32 kMarginBase = 0.01f;
inline constexpr f32 kMarginScale = 1.0e-4f;

inline f32 largestOf(const Vector3& v) {
    const f32 x = v.x < 0.0f ? -v.x : v.x, y = v.y < 0.0f ? -v.y : v.y, z = v.z < 0.0f ? -v.z : v.z;
    const f32 xy = x > y ? x : y;
    return xy > z ? xy : z;
}

// Whether every coordinate is finite (a sum past the floats counts as not).
inline bool finiteBox(const Vector3& lo, const Vector3& hi) {
    const f32 sum = (lo.x + lo.y + lo.z) + (hi.x + hi.y + hi.z);
    return sum - sum == 0.0f;
}

// Whether the box `lo`, `hi` of a volume whose points lie within `reach` of the origin on every
// axis misses the shape's box by more than the margin on some axis. A NaN or an infinity anywhere
// leaves the pair to the exact test.
inline bool apartFrom(const ChainShapeBounds& s, const Vector3& lo, const Vector3& hi, f32 reach) {
    const f32 m = kMarginBase + kMarginScale * (reach > s.scale ? reach : s.scale);
    if (!finiteBox(lo, hi) || !(m <= 3.0e38f))
        return false;
    return lo.x > s.hi.x + m || lo.y > s.hi.y + m || lo.z > s.hi.z + m || s.lo.x > hi.x + m ||
           s.lo.y > hi.y + m || s.lo.z > hi.z + m;
}

inline Vector3 carriedPoint(const Matrix44& m, const Vector3& p) {
    // framePoint, here where it inlines.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

} // namespace chain_contact_bounds

inline bool chainSphereApart(const ChainShapeBounds& shape, const SphereRecord& node) {
    using namespace chain_contact_bounds;
    if (!shape.usable)
        return false;
    Vector3 c{node.pos.x, node.pos.y, node.pos.z, 0.0f};
    f32 r = node.r;
    if (shape.frame != nullptr) {
        c = carriedPoint(shape.frame->toBox, c);
        r = node.r * shape.frame->radiusScale;
    } else {
        r = node.r * shape.growth;
    }
    if (!(r >= 0.0f))
        return false;
    return apartFrom(shape, {c.x - r, c.y - r, c.z - r, 0.0f}, {c.x + r, c.y + r, c.z + r, 0.0f},
                     largestOf(c) + r);
}

inline ChainSphereBox chainSphereBox(const SphereRecord& node) {
    using namespace chain_contact_bounds;
    ChainSphereBox box;
    box.node = node;
    const f32 r = node.r;
    if (!(r >= 0.0f))
        return box;
    const Vector3 c{node.pos.x, node.pos.y, node.pos.z, 0.0f};
    box.lo = {c.x - r, c.y - r, c.z - r, 0.0f};
    box.hi = {c.x + r, c.y + r, c.z + r, 0.0f};
    box.reach = largestOf(c) + r;
    box.sized = true;
    box.finite = finiteBox(box.lo, box.hi);
    return box;
}

inline bool chainSphereApart(const ChainShapeBounds& shape, const ChainSphereBox& box) {
    using namespace chain_contact_bounds;
    if (shape.frame != nullptr || shape.growth != 1.0f)
        return chainSphereApart(shape, box.node);
    if (!shape.usable || !box.sized || !box.finite)
        return false;
    const f32 m = kMarginBase + kMarginScale * (box.reach > shape.scale ? box.reach : shape.scale);
    if (!(m <= 3.0e38f))
        return false;
    return box.lo.x > shape.hi.x + m || box.lo.y > shape.hi.y + m || box.lo.z > shape.hi.z + m ||
           shape.lo.x > box.hi.x + m || shape.lo.y > box.hi.y + m || shape.lo.z > box.hi.z + m;
}

inline bool chainCapsuleApart(const ChainShapeBounds& shape, const CapsuleRecord& node) {
    using namespace chain_contact_bounds;
    if (!shape.usable)
        return false;
    Vector3 p0 = node.p0, p1 = node.p1;
    f32 r = node.r;
    if (shape.frame != nullptr) {
        p0 = carriedPoint(shape.frame->toBox, p0);
        p1 = carriedPoint(shape.frame->toBox, p1);
        r = node.r * shape.frame->radiusScale;
    } else {
        r = node.r * shape.growth;
    }
    if (!(r >= 0.0f))
        return false;
    const Vector3 lo{(p0.x < p1.x ? p0.x : p1.x) - r, (p0.y < p1.y ? p0.y : p1.y) - r,
                     (p0.z < p1.z ? p0.z : p1.z) - r, 0.0f};
    const Vector3 hi{(p0.x > p1.x ? p0.x : p1.x) + r, (p0.y > p1.y ? p0.y : p1.y) + r,
                     (p0.z > p1.z ? p0.z : p1.z) + r, 0.0f};
    const f32 a = largestOf(p0), b = largestOf(p1);
    return apartFrom(shape, lo, hi, (a > b ? a : b) + r);
}

inline bool chainSweptBoxApart(const ChainShapeBounds& bounds, const Vector3& lo, const Vector3& hi, f32 r) {
    using namespace chain_contact_bounds;
    if (!bounds.usable || !(r >= 0.0f))
        return false;
    // The sweep meets the faces' boxes by comparisons alone, so each axis needs a margin only for
    // the rounding of its own coordinates; an axis with a NaN or an infinity never says apart, and
    // the sweep's own comparisons on the other axes agree with theirs.
    auto apartOn = [&](f32 l, f32 h, f32 sl, f32 sh) {
        const f32 al = l < 0.0f ? -l : l, ah = h < 0.0f ? -h : h;
        const f32 m = kMarginBase + kMarginScale * ((al > ah ? al : ah) + r);
        return m <= 3.0e38f && (l - r > sh + m || sl > h + r + m);
    };
    // Height first: the stage under a chain is mostly floor, which a volume clears from above.
    return apartOn(lo.y, hi.y, bounds.lo.y, bounds.hi.y) || apartOn(lo.x, hi.x, bounds.lo.x, bounds.hi.x) ||
           apartOn(lo.z, hi.z, bounds.lo.z, bounds.hi.z);
}
