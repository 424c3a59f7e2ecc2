#include "engine/geometry/geometry_distances.h"

#include "engine/core/math/geometry_math.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_classification.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

using namespace geom_vec;

namespace {

// A segment as start, unit direction and length; a segment too short for a direction is its
// start point with a zero direction, so every formula below gives parameter 0 on it.
struct Linear {
    Vector3 from;
    Vector3 dir;
    f32 length;
};

Linear linearOf(const SegmentRecord& s) {
    const Vector3 d = sub(s.p1, s.p0);
    const f32 l2 = dot(d, d);
    if (l2 < geom_tol::kEpsilon)
        return {s.p0, {}, 0.0f};
    const f32 l = std::sqrt(l2);
    return {s.p0, scale(d, 1.0f / l), l};
}

// The unclamped parameters of the closest points of two lines and whether they count as parallel
// (then s = 0 and t the projection of A's start on B).
struct LinePair {
    f32 s;
    f32 t;
    bool parallel;
};

LinePair linePair(const Vector3& fromA, const Vector3& dirA, const Vector3& fromB, const Vector3& dirB,
                  f32 tolerance) {
    LinePair p{};
    sqDistLineLine(Vector3Pair{fromA, dirA}, Vector3Pair{fromB, dirB}, &p.s, &p.t, tolerance);
    const f32 c = dot(dirA, dirB);
    p.parallel = tolerance >= 1.0f - c * c;
    return p;
}

f32 finish(const Vector3& fromA, const Vector3& dirA, f32 s, const Vector3& fromB, const Vector3& dirB, f32 t,
           f32* outS, f32* outT) {
    if (outS)
        *outS = s;
    if (outT)
        *outT = t;
    return sqDist(at(fromA, dirA, s), at(fromB, dirB, t));
}

f32 pointSegmentT(const Linear& seg, const Vector3& point) {
    const f32 t = dot(seg.dir, sub(point, seg.from));
    return std::max(std::min(t, seg.length), 0.0f);
}

} // namespace

f32 sqDistPointLine(const RayRecord& line, const Vector3& point, f32* t) {
    const f32 u = dot(line.dir, sub(point, line.from));
    if (t)
        *t = u;
    return sqDist(point, at(line.from, line.dir, u));
}

f32 sqDistPointRay(const RayRecord& ray, const Vector3& point, f32* t) {
    const f32 u = std::max(dot(ray.dir, sub(point, ray.from)), 0.0f);
    if (t)
        *t = u;
    return sqDist(point, at(ray.from, ray.dir, u));
}

f32 sqDistPointSegment(const SegmentRecord& segment, const Vector3& point, f32* t) {
    if (linearOf(segment).length == 0.0f) {
        if (t)
            *t = 0.0f;
        return sqDist(point, segment.p0);
    }
    return sqDistPointSegment(Vector3Pair{segment.p0, segment.p1}, point, t);
}

f32 closestPointSegment(const SegmentRecord& segment, const Vector3& point, Vector3& offset, Vector3& closest,
                        f32& t) {
    const Linear seg = linearOf(segment);
    t = pointSegmentT(seg, point);
    closest = at(seg.from, seg.dir, t);
    offset = sub(point, closest);
    return dot(offset, offset);
}

f32 projectPointOnSegment(const SegmentRecord& segment, const Vector3& point) {
    const Vector3 d = sub(segment.p1, segment.p0);
    const f32 l2 = dot(d, d);
    return l2 < geom_tol::kEpsilon ? 0.0f : dot(d, sub(point, segment.p0)) / l2;
}

f32 sqDistLineLine(const RayRecord& a, const RayRecord& b, f32* sA, f32* tB, f32 tolerance) {
    return sqDistLineLine(Vector3Pair{a.from, a.dir}, Vector3Pair{b.from, b.dir}, sA, tB, tolerance);
}

f32 sqDistRayLine(const RayRecord& ray, const RayRecord& line, f32* s, f32* t, f32 tolerance) {
    LinePair p = linePair(ray.from, ray.dir, line.from, line.dir, tolerance);
    if (p.parallel || p.s < 0.0f) {
        p.s = 0.0f;
        p.t = dot(line.dir, sub(ray.from, line.from));
    }
    return finish(ray.from, ray.dir, p.s, line.from, line.dir, p.t, s, t);
}

f32 sqDistRayRay(const RayRecord& a, const RayRecord& b, f32* sA, f32* tB, f32 tolerance) {
    LinePair p = linePair(a.from, a.dir, b.from, b.dir, tolerance);
    const f32 aOnB = dot(b.dir, sub(a.from, b.from)); // A's start projected on B
    const f32 bOnA = dot(a.dir, sub(b.from, a.from)); // B's start projected on A
    bool zeroS;
    if (p.parallel)
        zeroS = dot(a.dir, a.from) > dot(a.dir, b.from);
    else if (p.s < 0.0f && p.t < 0.0f)
        zeroS = p.s < p.t;
    else if (p.s < 0.0f)
        zeroS = true;
    else if (p.t < 0.0f)
        zeroS = false;
    else
        return finish(a.from, a.dir, p.s, b.from, b.dir, p.t, sA, tB);
    if (zeroS) {
        p.s = 0.0f;
        p.t = std::max(0.0f, aOnB);
    } else {
        p.t = 0.0f;
        p.s = std::max(0.0f, bOnA);
    }
    return finish(a.from, a.dir, p.s, b.from, b.dir, p.t, sA, tB);
}

f32 sqDistSegmentLine(const SegmentRecord& segment, const RayRecord& line, f32* s, f32* t, f32 tolerance) {
    const Linear seg = linearOf(segment);
    LinePair p = linePair(seg.from, seg.dir, line.from, line.dir, tolerance);
    if (p.parallel || p.s < 0.0f) {
        p.s = 0.0f;
        p.t = dot(line.dir, sub(seg.from, line.from));
    } else if (p.s > seg.length) {
        p.s = seg.length;
        p.t = dot(line.dir, sub(at(seg.from, seg.dir, seg.length), line.from));
    }
    return finish(seg.from, seg.dir, p.s, line.from, line.dir, p.t, s, t);
}

f32 sqDistRaySegment(const RayRecord& ray, const SegmentRecord& segment, f32* s, f32* t, f32 tolerance) {
    const Linear seg = linearOf(segment);
    const Vector3 p1 = at(seg.from, seg.dir, seg.length);
    LinePair p = linePair(ray.from, ray.dir, seg.from, seg.dir, tolerance);
    if (p.parallel) {
        const bool first = dot(ray.dir, seg.from) > dot(ray.dir, p1);
        p.t = first ? 0.0f : seg.length;
        p.s = std::max(0.0f, dot(ray.dir, sub(first ? seg.from : p1, ray.from)));
    } else if (p.t > seg.length || p.t < 0.0f) {
        p.t = p.t > seg.length ? seg.length : 0.0f;
        const f32 ahead = dot(ray.dir, sub(at(seg.from, seg.dir, p.t), ray.from));
        if (ahead >= 0.0f) {
            p.s = ahead;
        } else {
            p.s = 0.0f;
            p.t = pointSegmentT(seg, ray.from);
        }
    } else if (p.s < 0.0f) {
        p.s = 0.0f;
        p.t = pointSegmentT(seg, ray.from);
    }
    return finish(ray.from, ray.dir, p.s, seg.from, seg.dir, p.t, s, t);
}

namespace {

// The segment-segment distance with A already taken apart: callers that measure one segment
// against many take it apart once.
f32 segmentSegment(const Linear& A, const SegmentRecord& b, f32* sA, f32* tB, f32 tolerance) {
    Linear B = linearOf(b);
    const Vector3 a1 = at(A.from, A.dir, A.length);
    LinePair p = linePair(A.from, A.dir, B.from, B.dir, tolerance);
    if (p.parallel) {
        // B taken in A's direction.
        const bool swapped = dot(A.dir, B.dir) < 0.0f;
        if (swapped)
            B = {at(B.from, B.dir, B.length), scale(B.dir, -1.0f), B.length};
        const Vector3 b1 = at(B.from, B.dir, B.length);
        const f32 S = dot(A.dir, A.from), R = dot(A.dir, a1);
        const f32 U = dot(A.dir, B.from), V = dot(A.dir, b1);
        if (U <= S && S <= V) {
            p.s = 0.0f;
            p.t = pointSegmentT(B, A.from);
        } else if (U <= R && R <= V) {
            p.s = A.length;
            p.t = pointSegmentT(B, a1);
        } else if (S <= U && R >= V) {
            p.t = 0.0f;
            p.s = pointSegmentT(A, B.from);
        } else if (S > V) {
            p.s = 0.0f;
            p.t = B.length;
        } else {
            p.s = A.length;
            p.t = 0.0f;
        }
        if (swapped) {
            B = linearOf(b);
            p.t = B.length - p.t;
        }
        return finish(A.from, A.dir, p.s, B.from, B.dir, p.t, sA, tB);
    }
    if (p.s > A.length || p.s < 0.0f) {
        p.s = p.s > A.length ? A.length : 0.0f;
        const Vector3 end = at(A.from, A.dir, p.s);
        const f32 m = projectPointOnSegment(b, end);
        if (m > 1.0f) {
            p.t = B.length;
            p.s = pointSegmentT(A, at(B.from, B.dir, B.length));
        } else if (m < 0.0f) {
            p.t = 0.0f;
            p.s = pointSegmentT(A, B.from);
        } else {
            p.t = pointSegmentT(B, end);
        }
    } else if (p.t > B.length) {
        p.t = B.length;
        p.s = pointSegmentT(A, at(B.from, B.dir, B.length));
    } else if (p.t < 0.0f) {
        p.t = 0.0f;
        p.s = pointSegmentT(A, B.from);
    }
    return finish(A.from, A.dir, p.s, B.from, B.dir, p.t, sA, tB);
}

} // namespace

f32 sqDistSegmentSegment(const SegmentRecord& a, const SegmentRecord& b, f32* sA, f32* tB, f32 tolerance) {
    return segmentSegment(linearOf(a), b, sA, tB, tolerance);
}

// A point beyond two edges lies nearest to one of them, not always at their common vertex (the
// wedge beyond an obtuse corner is wider than that corner's region), so both edges are measured.
f32 sqDistTrianglePoint(const TriangleRecord& tri, const Vector3& point) {
    const TriangleRegion region = triangleRegionOf(tri, point);
    if (region.flat)
        return sqDistPointSegment(longestTriangleEdge(tri), point, nullptr);
    const u32 code = region.code;
    if (code == 0) {
        // Along the unit normal: the raw one's products would underflow on a tiny triangle.
        const f32 d = dot(triangleUnitNormal(region.normal), sub(point, tri.p0));
        return d * d;
    }
    const SegmentRecord edges[3] = {{tri.p0, tri.p1}, {tri.p2, tri.p0}, {tri.p1, tri.p2}};
    f32 best = FLT_MAX;
    for (u32 e = 0; e < 3; ++e)
        if (code & (1u << e)) {
            Vector3 closest;
            best = std::min(best, closestPointTriangleEdge(edges[e], point, closest));
        }
    return best;
}

f32 sqDistTriangleSegment(const TriangleRecord& tri, const SegmentRecord& segment, f32* t) {
    if (isFlatTriangle(tri))
        return sqDistSegmentSegment(segment, longestTriangleEdge(tri), t, nullptr, geom_tol::kParallel);
    const Vector3 &a = tri.p0, &b = tri.p1, &c = tri.p2;
    const Linear seg = linearOf(segment);
    const Vector3 s1 = seg.length == 0.0f ? seg.from : segment.p1;
    const Vector3 n = triangleUnitNormal(cross(sub(b, a), sub(c, a)));
    const f32 d = -dot(n, a);
    const Vector3 D = sub(s1, seg.from);
    const f32 nD = dot(n, D);
    if (std::fabs(nD) >= geom_tol::kPlaneParallel) {
        const f32 u = -(dot(n, seg.from) + d) / nD;
        if (u >= 0.0f && u <= 1.0f) {
            const Vector3 X = add(seg.from, scale(D, u));
            if (dot(cross(sub(a, X), sub(b, a)), n) >= geom_tol::kTriangleInside &&
                dot(cross(sub(b, X), sub(c, b)), n) >= geom_tol::kTriangleInside &&
                dot(cross(sub(c, X), sub(a, c)), n) >= geom_tol::kTriangleInside) {
                if (t)
                    *t = u * seg.length;
                return 0.0f;
            }
        }
    }
    u32 codes[2];
    getTriangleRegionPair(codes, tri, seg.from, s1);
    f32 best = FLT_MAX, bestT = 0.0f;
    if (codes[0] == 0) {
        const f32 h = dot(n, seg.from) + d;
        best = h * h;
    }
    if (codes[1] == 0) {
        const f32 h = dot(n, s1) + d;
        if (h * h < best) {
            best = h * h;
            bestT = seg.length;
        }
    }
    const SegmentRecord edges[3] = {{a, b}, {c, a}, {b, c}};
    // Every edge an end lies beyond is measured: beyond an obtuse corner either edge may be nearer.
    const u32 beyond = codes[0] | codes[1];
    for (u32 e = 0; e < 3; ++e) {
        if (!(beyond & (1u << e)))
            continue;
        f32 s = 0.0f;
        const f32 dist = sqDistSegmentSegment(segment, edges[e], &s, nullptr, geom_tol::kParallel);
        if (dist < best) {
            best = dist;
            bestT = s;
        }
    }
    if (t)
        *t = bestT;
    return best;
}

void closestPointAABB(const AabbRecord& box, const Vector3& p, Vector3& closest) {
    auto clampAxis = [](f32 x, f32 lo, f32 hi) { return x > hi ? hi : x < lo ? lo : x; };
    closest = {clampAxis(p.x, box.minpos.x, box.maxpos.x), clampAxis(p.y, box.minpos.y, box.maxpos.y),
               clampAxis(p.z, box.minpos.z, box.maxpos.z), 0.0f};
}

f32 sqDistPointAABB(const AabbRecord& box, const Vector3& point) {
    Vector3 c;
    closestPointAABB(box, point, c);
    return sqDist(point, c);
}

f32 sqDistPointOBB(const ObbRecord& box, const Vector3& point, Vector3& closest) {
    Matrix44 toBox;
    if (!invert(box.coord, toBox)) {
        closest = {box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2], 0.0f};
        return FLT_MAX;
    }
    const Vector4 local = rowTimesMatrix({point.x, point.y, point.z, 1.0f}, toBox);
    const Vector3 p{local.x, local.y, local.z, 0.0f};
    Vector3 c;
    closestPointAABB(AabbRecord{scale(box.extent, -1.0f), box.extent}, p, c);
    const Vector4 back = rowTimesMatrix({c.x, c.y, c.z, 1.0f}, box.coord);
    closest = {back.x, back.y, back.z, 0.0f};
    return sqDist(p, c);
}

namespace {

// The squared distance of a point beyond one face (a one-bit outcode) of the box.
f32 beyondFace(const AabbRecord& box, const Vector3& p, u32 outcode) {
    switch (outcode) {
    case 1:
        return (box.minpos.x - p.x) * (box.minpos.x - p.x);
    case 2:
        return (p.x - box.maxpos.x) * (p.x - box.maxpos.x);
    case 4:
        return (box.minpos.y - p.y) * (box.minpos.y - p.y);
    case 8:
        return (p.y - box.maxpos.y) * (p.y - box.maxpos.y);
    case 16:
        return (box.minpos.z - p.z) * (box.minpos.z - p.z);
    case 32:
        return (p.z - box.maxpos.z) * (p.z - box.maxpos.z);
    default:
        return FLT_MAX;
    }
}

// The outcode bits of the faces a direction points at: 1 for -x, 2 for +x and so on.
u32 directionBits(const Vector3& d) {
    u32 bits = 0;
    if (d.x < 0.0f)
        bits |= 1;
    if (d.x > 0.0f)
        bits |= 2;
    if (d.y < 0.0f)
        bits |= 4;
    if (d.y > 0.0f)
        bits |= 8;
    if (d.z < 0.0f)
        bits |= 16;
    if (d.z > 0.0f)
        bits |= 32;
    return bits;
}

// The edges a mask of faces selects, in edge order: each strictly nearer one replaces `best`, its
// parameter `bestT`.
template <typename Measure>
void nearestEdge(const AabbRecord& box, u32 mask, f32& best, f32& bestT, Measure measure) {
    bool flags[12];
    selectBoxEdges(mask, flags);
    for (u32 e = 0; e < 12; ++e) {
        SegmentRecord edge;
        if (!getBoxEdge(box, edge, flags, e))
            continue;
        f32 u = 0.0f;
        const f32 q = measure(edge, u);
        if (q < best) {
            best = q;
            bestT = u;
        }
    }
}

void store(f32* out, f32 value) {
    if (out)
        *out = value;
}

// The segment's extent on each axis, widened by a margin far above the rounding of the points
// the segment distance measures, so that the gaps to an edge bound that distance from below.
struct SpanBounds {
    f32 lo[3], hi[3];
    explicit SpanBounds(const SegmentRecord& s) {
        for (u32 k = 0; k < 3; ++k) {
            const f32 a = axisValue(s.p0, k), b = axisValue(s.p1, k);
            const f32 margin = 1e-3f * (1.0f + std::fabs(a) + std::fabs(b));
            lo[k] = (a < b ? a : b) - margin;
            hi[k] = (a < b ? b : a) + margin;
        }
    }
    // True when the edge through `corner` along the axis bit `along` is so far that its measured
    // distance cannot come below `best`.
    bool beyond(const Vector3& corner, u32 along, f32 best) const {
        f32 bound = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            if ((1u << k) == along)
                continue;
            const f32 c = axisValue(corner, k);
            const f32 slack = 1e-3f * std::fabs(c);
            const f32 gap = (lo[k] > c ? lo[k] - c : c - hi[k]) - slack;
            if (gap > 0.0f)
                bound += gap * gap;
        }
        return bound * 0.999f >= best;
    }
};

// Without a popcount instruction std::popcount is a library call on this path.
bool oneBit(u32 code) {
    return code != 0 && (code & (code - 1)) == 0;
}

} // namespace

f32 sqDistAABBLine(const AabbRecord& box, const RayRecord& line, f32* t) {
    f32 entry = 0.0f;
    if (isHitAABBLine(box, line, &entry)) {
        store(t, entry);
        return 0.0f;
    }
    u32 mask = 0;
    if (line.dir.x != 0.0f)
        mask |= 3;
    if (line.dir.y != 0.0f)
        mask |= 12;
    if (line.dir.z != 0.0f)
        mask |= 48;
    f32 best = FLT_MAX, bestT = 0.0f;
    nearestEdge(box, mask, best, bestT, [&](const SegmentRecord& edge, f32& u) {
        return sqDistSegmentLine(edge, line, nullptr, &u, geom_tol::kParallel);
    });
    store(t, bestT);
    return best;
}

f32 sqDistAABBRay(const AabbRecord& box, const RayRecord& ray, f32* t) {
    f32 entry = 0.0f;
    if (isHitAABBRay(box, ray, &entry)) {
        store(t, entry);
        return 0.0f;
    }
    const u32 code = getBoxOutcode(box, ray.from);
    f32 best = beyondFace(box, ray.from, code), bestT = 0.0f;
    nearestEdge(box, code | directionBits(ray.dir), best, bestT, [&](const SegmentRecord& edge, f32& u) {
        return sqDistRaySegment(ray, edge, &u, nullptr, geom_tol::kParallel);
    });
    store(t, bestT);
    return best;
}

f32 sqDistAABBSegment(const AabbRecord& box, const SegmentRecord& segment, f32* t) {
    f32 entry = 0.0f;
    if (isHitAABBSegment(box, segment, &entry)) {
        store(t, entry);
        return 0.0f;
    }
    return sqDistAABBSegmentApart(box, segment, t);
}

f32 sqDistAABBSegmentApart(const AabbRecord& box, const SegmentRecord& segment, f32* t) {
    const Linear seg = linearOf(segment);
    const Vector3 p1 = at(seg.from, seg.dir, seg.length);
    const u32 c0 = getBoxOutcode(box, seg.from), c1 = getBoxOutcode(box, p1);
    f32 best = FLT_MAX, bestT = 0.0f;
    if (c0 == c1) {
        SegmentRecord edge;
        Vector3 corner;
        if (oneBit(c0)) {
            const f32 q0 = beyondFace(box, seg.from, c0), q1 = beyondFace(box, p1, c1);
            best = q0 < q1 ? q0 : q1;
            bestT = q0 < q1 ? 0.0f : seg.length;
        } else if (getBoxRegionEdge(box, c0, edge)) {
            best = segmentSegment(seg, edge, &bestT, nullptr, geom_tol::kParallel);
        } else if (getBoxRegionCorner(box, c0, corner)) {
            best = sqDistPointSegment(segment, corner, &bestT);
        } else {
            best = 0.0f;
        }
        store(t, bestT);
        return best;
    }
    const f32 q0 = oneBit(c0) ? beyondFace(box, seg.from, c0) : FLT_MAX;
    const f32 q1 = oneBit(c1) ? beyondFace(box, p1, c1) : FLT_MAX;
    best = q1 > q0 ? q0 : q1;
    bestT = q1 > q0 ? 0.0f : seg.length;
    const Vector3 mid = at(seg.from, seg.dir, pointSegmentT(seg, boxCentre(box)));
    const u32 codes[3] = {getBoxOutcode(box, mid), c0, c1};
    // An edge met again (the regions share edges, or a code repeats) gives the same distance,
    // which never beats the best strictly: each start and end pair is measured once.
    u64 seen = 0;
    const SpanBounds span(segment);
    for (const u32 code : codes) {
        u32 ends[4][2];
        const u32 n = getBoxRegionEdgeCorners(code, ends);
        for (u32 e = 0; e < n; ++e) {
            const u64 bit = u64{1} << (ends[e][0] * 8 + ends[e][1]);
            if (seen & bit)
                continue;
            seen |= bit;
            const Vector3 from = getBoxCorner(box, ends[e][0]);
            if (span.beyond(from, ends[e][0] ^ ends[e][1], best))
                continue;
            const SegmentRecord edge{from, getBoxCorner(box, ends[e][1])};
            f32 s = 0.0f;
            const f32 q = segmentSegment(seg, edge, &s, nullptr, geom_tol::kParallel);
            if (q < best) {
                best = q;
                bestT = s;
            }
        }
    }
    store(t, bestT);
    return best;
}
