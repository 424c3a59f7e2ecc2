/*
 * Sorts points into the regions round an axis-aligned box and turns a region's outcode into the
 * corners and edges that bound it. An outcode holds two bits per axis, below min and above max; a
 * corner code holds one bit per axis, and edges are pairs of corner codes. Region queries check
 * the outcode, pin the axes it names and let the remaining free axes span the edge or face. The
 * plane section of an oriented box reuses the same edge numbering and face table, so a change to
 * either table affects both uses.
 */
#include "engine/geometry/box_classification.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_tolerances.h"

namespace {

// Corner codes: bit 0 x at max, bit 1 y at max, bit 2 z at max.
constexpr u32 kX = 1, kY = 2, kZ = 4;

// Start and end corner of each edge.
constexpr u32 kEdges[12][2] = {
    {kY | kZ, kX | kY | kZ}, {kX | kY | kZ, kX | kZ}, {kX | kZ, kZ}, {kZ, kY | kZ},
    {kY, kX | kY},           {kX | kY, kX},           {kX, 0},       {0, kY},
    {kY, kY | kZ},           {kX | kY, kX | kY | kZ}, {kX, kX | kZ}, {0, kZ},
};

// The edges of each face, in edge order: outcode bits 1, 2, 4, 8, 16 (z max), 32 (z min).
constexpr u32 kFaceEdges[6][4] = {
    {3, 7, 8, 11}, {1, 5, 9, 10}, {2, 6, 10, 11}, {0, 4, 8, 9}, {0, 1, 2, 3}, {4, 5, 6, 7},
};

Vector3 corner(const AabbRecord& b, u32 code) {
    return {(code & kX) ? b.maxpos.x : b.minpos.x, (code & kY) ? b.maxpos.y : b.minpos.y,
            (code & kZ) ? b.maxpos.z : b.minpos.z, 0.0f};
}

// The corner code an outcode pins on the axes it names; `free` gets the unnamed axes.
constexpr u32 pinnedCorner(u32 outcode, u32& free) {
    u32 code = 0;
    free = kX | kY | kZ;
    const u32 axes[3] = {kX, kY, kZ};
    for (u32 a = 0; a < 3; ++a) {
        // Low bit of the pair is min, high bit is max. Outcode 9 (x below min, y above max) gives
        // code kY with only kZ left free.
        const u32 bits = (outcode >> (2 * a)) & 3;
        if (bits) {
            free &= ~axes[a];
            if (bits & 2)
                code |= axes[a];
        }
    }
    return code;
}

// Accepts an outcode naming exactly `bits` axes. A pair equal to 3 would put the point below min
// and above max on one axis, and pinnedCorner would silently read it as max, so callers check here
// first.
constexpr bool validRegion(u32 outcode, int bits) {
    for (u32 a = 0; a < 3; ++a)
        if (((outcode >> (2 * a)) & 3) == 3)
            return false;
    // Counted by hand: without a popcount instruction std::popcount is a library call.
    int n = 0;
    // Each round clears the lowest set bit: 9 goes to 8, then 0, so n = 2.
    for (u32 c = outcode; c != 0; c &= c - 1)
        ++n;
    return outcode < 64 && n == bits;
}

} // namespace

// A NaN coordinate fails both comparisons and so counts as inside on its axis.
u32 getBoxOutcode(const AabbRecord& b, const Vector3& p) {
    u32 code = 0;
    if (p.x < b.minpos.x)
        code |= 1;
    if (p.x > b.maxpos.x)
        code |= 2;
    if (p.y < b.minpos.y)
        code |= 4;
    if (p.y > b.maxpos.y)
        code |= 8;
    if (p.z < b.minpos.z)
        code |= 16;
    if (p.z > b.maxpos.z)
        code |= 32;
    return code;
}

bool getBoxEdge(const AabbRecord& box, SegmentRecord& edge, const bool flags[12], u32 index) {
    // The range test has to come first, as it guards the read of `flags`.
    if (index >= 12 || !flags[index])
        return false;
    edge = {corner(box, kEdges[index][0]), corner(box, kEdges[index][1])};
    return true;
}

void selectBoxEdges(u32 mask, bool flags[12]) {
    // Faces share edges, so flags are only ever switched on after this reset. Mask 5 names edges
    // 3, 7, 8, 11 and 2, 6, 10, 11, which sets seven flags, not eight.
    for (u32 e = 0; e < 12; ++e)
        flags[e] = mask == 0;
    for (u32 f = 0; f < 6; ++f)
        if (mask & (1u << f))
            for (const u32 e : kFaceEdges[f])
                flags[e] = true;
}

bool getBoxFaceCorners(const AabbRecord& box, u32 outcode, Vector3 corners[4]) {
    if (!validRegion(outcode, 1))
        return false;
    u32 free = 0;
    const u32 base = pinnedCorner(outcode, free);
    const u32 a = free & (0u - free); // lowest free axis
    const u32 b = free & ~a;
    // Neighbours in this order differ on one axis, which keeps the walk on the face's rim. For
    // outcode 2 the base is 1 and the free axes are 2 and 4, giving corners 1, 3, 7, 5.
    const u32 order[4] = {base, base | a, base | a | b, base | b};
    for (u32 i = 0; i < 4; ++i)
        corners[i] = corner(box, order[i]);
    return true;
}

bool getBoxRegionEdge(const AabbRecord& box, u32 outcode, SegmentRecord& edge) {
    if (!validRegion(outcode, 2))
        return false;
    u32 free = 0;
    const u32 base = pinnedCorner(outcode, free);
    // With two axes pinned, `free` is a single bit, so the edge runs from its min end to its max
    // end: codes 2 to 6 for outcode 9.
    edge = {corner(box, base), corner(box, base | free)};
    return true;
}

bool getBoxRegionCorner(const AabbRecord& box, u32 outcode, Vector3& c) {
    if (!validRegion(outcode, 3))
        return false;
    u32 free = 0;
    c = corner(box, pinnedCorner(outcode, free));
    return true;
}

namespace {

// Returns how many pairs it wrote, 0 for the inside and for contradictory codes. It must stay
// constexpr, since the table below is filled from it at compile time.
constexpr u32 regionEdgeCorners(u32 outcode, u32 ends[4][2]) {
    u32 free = 0;
    if (validRegion(outcode, 1)) {
        const u32 base = pinnedCorner(outcode, free);
        const u32 a = free & (0u - free); // lowest free axis
        const u32 b = free & ~a;
        const u32 order[4] = {base, base | a, base | a | b, base | b};
        for (u32 i = 0; i < 4; ++i) {
            ends[i][0] = order[i];
            // The modulo closes the loop, joining the last corner to the first.
            ends[i][1] = order[(i + 1) % 4];
        }
        return 4;
    }
    if (validRegion(outcode, 2)) {
        const u32 base = pinnedCorner(outcode, free);
        ends[0][0] = base;
        ends[0][1] = base | free;
        return 1;
    }
    if (validRegion(outcode, 3)) {
        const u32 base = pinnedCorner(outcode, free);
        const u32 axes[3] = {kX, kY, kZ};
        for (u32 a = 0; a < 3; ++a) {
            ends[a][0] = base;
            // Flipping one bit reaches the far end of the edge on that axis whether the base is at
            // min or max. For outcode 42 the base is 7 and the ends are 6, 5 and 3.
            ends[a][1] = base ^ axes[a];
        }
        return 3;
    }
    return 0;
}

struct RegionEdges {
    u32 count;
    u32 ends[4][2];
};

// The edges of every outcode, worked out once: the segment distances ask for them on every test.
constexpr auto kRegionEdges = [] {
    struct Table {
        RegionEdges of[64];
    } table{};
    // Of the 64 codes, 26 name a region outside the box (6 faces, 12 edges, 8 corners); the others
    // keep a count of 0.
    for (u32 code = 0; code < 64; ++code)
        table.of[code].count = regionEdgeCorners(code, table.of[code].ends);
    return table;
}();

} // namespace

u32 getBoxRegionEdgeCorners(u32 outcode, u32 ends[4][2]) {
    if (outcode >= 64)
        return 0;
    const RegionEdges& r = kRegionEdges.of[outcode];
    // Copies only the pairs in use; the rest of `ends` is left as the caller had it.
    for (u32 i = 0; i < r.count; ++i) {
        ends[i][0] = r.ends[i][0];
        ends[i][1] = r.ends[i][1];
    }
    return r.count;
}

u32 getBoxRegionEdges(const AabbRecord& box, u32 outcode, SegmentRecord edges[4]) {
    u32 ends[4][2];
    const u32 n = getBoxRegionEdgeCorners(outcode, ends);
    for (u32 i = 0; i < n; ++i)
        edges[i] = {corner(box, ends[i][0]), corner(box, ends[i][1])};
    return n;
}

u32 sectionOBBPlane(const ObbRecord& box, const PlaneRecord& plane, SegmentRecord segments[6]) {
    const Matrix44& m = box.coord;
    // Rows 0 to 2 of the matrix are the box's axes and row 3 its centre, so a corner is the centre
    // plus or minus each axis times its extent.
    auto world = [&](u32 code) {
        const f32 x = (code & kX) ? box.extent.x : -box.extent.x;
        const f32 y = (code & kY) ? box.extent.y : -box.extent.y;
        const f32 z = (code & kZ) ? box.extent.z : -box.extent.z;
        return Vector3{m.m[3][0] + x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0],
                       m.m[3][1] + x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
                       m.m[3][2] + x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2], 0.0f};
    };
    // Each edge is cut once and the result is shared by its two faces, so segments of adjoining
    // faces meet in identical points. An entry of `points` is set only where `crossed` is true.
    bool crossed[12];
    Vector3 points[12];
    for (u32 e = 0; e < 12; ++e) {
        const SegmentRecord edge{world(kEdges[e][0]), world(kEdges[e][1])};
        f32 along = 0.0f;
        crossed[e] = castSegmentPlane(edge, plane, &along, geom_tol::kEpsilon);
        if (crossed[e])
            points[e] = add(edge.p0, scale(normalised(sub(edge.p1, edge.p0)), along));
    }
    u32 count = 0;
    // If edges 8 to 11 are the ones crossed, the four side faces give one segment each and the two
    // z faces none, so the count is 4.
    for (const auto& face : kFaceEdges) {
        int first = -1;
        for (const u32 e : face) {
            if (!crossed[e])
                continue;
            if (first < 0) {
                first = static_cast<int>(e);
            } else {
                // Stopping at the second crossed edge holds each face to one segment, and so the
                // total to the six the array has room for. A face with a single crossed edge adds
                // nothing.
                segments[count++] = {points[first], points[e]};
                break;
            }
        }
    }
    return count;
}
