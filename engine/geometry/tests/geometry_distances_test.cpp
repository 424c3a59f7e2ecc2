#include "engine/geometry/geometry_distances.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_tolerances.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>

namespace {

constexpr f32 kTol = geom_tol::kParallel;

using geom_test::v;

f32 sq(const Vector3& a, const Vector3& b) {
    const Vector3 d = sub(a, b);
    return dot(d, d);
}

Vector3 along(const Vector3& from, const Vector3& dir, f32 t) {
    return add(from, scale(dir, t));
}

Vector3 segPoint(const SegmentRecord& s, f32 t) {
    return along(s.p0, normalised(sub(s.p1, s.p0)), t);
}

TEST(GeomContact, SetAndAssignWriteZeroFourthWordsAndClearMeansNothingFound) {
    GeomContact a;
    a.set({1, 2, 3, 9}, {0, 1, 0, 7}, 0.5f, 2.0f, true);
    EXPECT_EQ(a.pos.w, 0.0f);
    EXPECT_EQ(a.normal.w, 0.0f);
    EXPECT_EQ(a.pos.y, 2.0f);
    EXPECT_EQ(a.distance, 0.5f);
    EXPECT_EQ(a.toi, 2.0f);
    EXPECT_TRUE(a.bFind);
    GeomContact b;
    b.pos.w = 5.0f;
    b.assign(a);
    EXPECT_EQ(b.pos.x, 1.0f);
    EXPECT_EQ(b.normal.y, 1.0f);
    EXPECT_EQ(b.pos.w, 0.0f);
    EXPECT_TRUE(b.bFind);
    clearContact(b);
    EXPECT_EQ(b.distance, FLT_MAX);
    EXPECT_EQ(b.toi, 0.0f);
    EXPECT_FALSE(b.bFind);
}

TEST(PointDistances, LineRaySegmentClampTheirParameters) {
    const RayRecord r{v(0, 0, 0), v(1, 0, 0)};
    const SegmentRecord s{v(0, 0, 0), v(4, 0, 0)};
    struct Case {
        Vector3 p;
        f32 lineT, lineD, rayT, rayD, segT, segD;
    };
    const Case cases[] = {
        {v(2, 1, 0), 2, 1, 2, 1, 2, 1},
        {v(-3, 0, 4), -3, 16, 0, 25, 0, 25},
        {v(6, 2, 0), 6, 4, 6, 4, 4, 8},
    };
    for (const Case& c : cases) {
        f32 t = -1;
        EXPECT_FLOAT_EQ(sqDistPointLine(r, c.p, &t), c.lineD);
        EXPECT_FLOAT_EQ(t, c.lineT);
        EXPECT_FLOAT_EQ(sqDistPointRay(r, c.p, &t), c.rayD);
        EXPECT_FLOAT_EQ(t, c.rayT);
        EXPECT_FLOAT_EQ(sqDistPointSegment(s, c.p, &t), c.segD);
        EXPECT_FLOAT_EQ(t, c.segT);
        Vector3 off, closest;
        EXPECT_FLOAT_EQ(closestPointSegment(s, c.p, off, closest, t), c.segD);
        EXPECT_FLOAT_EQ(closest.x, c.segT);
        EXPECT_FLOAT_EQ(off.y, c.p.y);
    }
    EXPECT_FLOAT_EQ(projectPointOnSegment(s, v(6, 3, 0)), 1.5f);
    EXPECT_FLOAT_EQ(projectPointOnSegment(s, v(-2, 3, 0)), -0.5f);
}

TEST(PointDistances, ZeroLengthSegmentIsItsStartPoint) {
    const SegmentRecord s{v(1, 1, 1), v(1, 1, 1)};
    f32 t = -1;
    EXPECT_FLOAT_EQ(sqDistPointSegment(s, v(1, 3, 1), &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(projectPointOnSegment(s, v(5, 5, 5)), 0.0f);
    f32 sA = -1, tB = -1;
    const SegmentRecord other{v(0, 0, 3), v(2, 0, 3)};
    EXPECT_FLOAT_EQ(sqDistSegmentSegment(s, other, &sA, &tB, kTol), 5.0f);
    EXPECT_EQ(sA, 0.0f);
    EXPECT_FLOAT_EQ(tB, 1.0f);
    EXPECT_FLOAT_EQ(sqDistSegmentSegment(other, s, &sA, &tB, kTol), 5.0f);
    EXPECT_FLOAT_EQ(sA, 1.0f);
    EXPECT_EQ(tB, 0.0f);
    const TriangleRecord tri{v(0, 0, 0), v(4, 0, 0), v(0, 0, 4)};
    EXPECT_FLOAT_EQ(sqDistTriangleSegment(tri, s, &t), 1.0f);
    EXPECT_FALSE(std::isnan(sqDistRaySegment({v(0, 0, 0), v(0, 1, 0)}, s, &sA, &tB, kTol)));
}

TEST(SegmentPairs, CrossingAndCollinearCases) {
    struct Case {
        SegmentRecord a, b;
        f32 dist, sA, tB;
    };
    const Case cases[] = {
        // crossing at right angles at the midpoints
        {{v(-1, 0, 0), v(1, 0, 0)}, {v(0, -2, 0), v(0, 2, 0)}, 0, 1, 2},
        // collinear, A's p0 over B
        {{v(1, 0, 0), v(5, 0, 0)}, {v(0, 0, 0), v(3, 0, 0)}, 0, 0, 1},
        // collinear, B reversed, A's p0 over B
        {{v(1, 0, 0), v(5, 0, 0)}, {v(3, 0, 0), v(0, 0, 0)}, 0, 0, 2},
        // parallel, apart along the axis: A beyond B's far end
        {{v(5, 1, 0), v(6, 1, 0)}, {v(0, 0, 0), v(3, 0, 0)}, 5, 0, 3},
        // parallel, A before B
        {{v(-3, 1, 0), v(-2, 1, 0)}, {v(0, 0, 0), v(3, 0, 0)}, 5, 1, 0},
        // parallel, B inside A
        {{v(-3, 1, 0), v(5, 1, 0)}, {v(0, 0, 0), v(3, 0, 0)}, 1, 3, 0},
        // skew, A's end clamped
        {{v(0, 0, 0), v(1, 0, 0)}, {v(3, -1, 1), v(3, 1, 1)}, 5, 1, 1},
    };
    for (const Case& c : cases) {
        f32 sA = -1, tB = -1;
        EXPECT_NEAR(sqDistSegmentSegment(c.a, c.b, &sA, &tB, kTol), c.dist, 1e-5f);
        EXPECT_NEAR(sA, c.sA, 1e-5f);
        EXPECT_NEAR(tB, c.tB, 1e-5f);
    }
}

TEST(LinePairs, ParallelAndClampingRules) {
    const RayRecord x{v(0, 0, 0), v(1, 0, 0)};
    f32 s = -1, t = -1;
    // parallel lines: s 0, t the projection of A's start
    EXPECT_FLOAT_EQ(sqDistLineLine(x, RayRecord{v(3, 2, 0), v(-1, 0, 0)}, &s, &t, kTol), 4.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, 3.0f);
    // ray pointing away from the line's crossing: s clamped to 0
    EXPECT_FLOAT_EQ(sqDistRayLine(x, RayRecord{v(-2, 0, 1), v(0, 1, 0)}, &s, &t, kTol), 5.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    // two rays leaving each other
    EXPECT_FLOAT_EQ(sqDistRayRay(x, RayRecord{v(-1, -1, 0), v(0, -1, 0)}, &s, &t, kTol), 2.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
    // parallel rays, B's start behind A's
    EXPECT_FLOAT_EQ(sqDistRayRay(x, RayRecord{v(-3, 1, 0), v(1, 0, 0)}, &s, &t, kTol), 1.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, 3.0f);
    // segment beyond the line's crossing: s clamped to L
    EXPECT_FLOAT_EQ(
        sqDistSegmentLine({v(0, 0, 0), v(2, 0, 0)}, RayRecord{v(5, 0, 1), v(0, 0, 1)}, &s, &t, kTol), 9.0f);
    EXPECT_FLOAT_EQ(s, 2.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);
    // segment behind the ray, its far end nearest
    EXPECT_FLOAT_EQ(sqDistRaySegment(x, {v(-4, 1, 0), v(-1, 1, 0)}, &s, &t, kTol), 2.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, 3.0f);
}

TEST(Triangles, RegionCodesAndPointDistances) {
    const TriangleRecord tri{v(0, 0, 0), v(2, 0, 0), v(0, 0, 2)};
    struct Case {
        Vector3 p;
        u32 code;
        f32 dist;
    };
    const Case cases[] = {
        {v(0.5f, 3, 0.5f), 0, 9}, {v(1, 1, -1), 1, 2}, {v(-1, 0, 1), 2, 1}, {v(-1, 0, -1), 3, 2},
        {v(2, 0, 2), 4, 2},       {v(4, 0, -1), 5, 5}, {v(-1, 0, 4), 6, 5}, {v(1, 0, 1), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getTriangleRegion(tri.p0, tri.p1, tri.p2, c.p), c.code);
        f32 w = 0, u = 0, vv = 0;
        EXPECT_EQ(getTriangleRegionWeights(tri, c.p, &w, &u, &vv), c.code);
        EXPECT_NEAR(w + u + vv, 1.0f, 1e-6f);
        EXPECT_NEAR(sqDistTrianglePoint(tri, c.p), c.dist, 1e-5f);
    }
    u32 codes[2];
    getTriangleRegionPair(codes, tri, v(-1, 0, -1), v(0.5f, 0, 0.5f));
    EXPECT_EQ(codes[0], 3u);
    EXPECT_EQ(codes[1], 0u);
}

TEST(Triangles, SegmentThroughTriangleAndBeside) {
    const TriangleRecord tri{v(0, 0, 0), v(2, 0, 0), v(0, 0, 2)};
    f32 t = -1;
    EXPECT_EQ(sqDistTriangleSegment(tri, {v(0.5f, 1, 0.5f), v(0.5f, -3, 0.5f)}, &t), 0.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(sqDistTriangleSegment(tri, {v(0.5f, 3, 0.5f), v(0.5f, 1, 0.5f)}, &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_NEAR(sqDistTriangleSegment(tri, {v(-1, 1, -1), v(-1, -1, -1)}, &t), 2.0f, 1e-5f);
    EXPECT_NEAR(t, 1.0f, 1e-5f);
}

// ---- against brute force over a grid of parameters ----

constexpr int kGrid = 64;

struct Sampler {
    std::mt19937 rng{1234};
    f32 coord() { return std::uniform_real_distribution<f32>(-3.0f, 3.0f)(rng); }
    Vector3 point() { return v(coord(), coord(), coord()); }
    Vector3 unit() { return normalised(point()); }
};

// Minimum of f over [0, la] x [0, lb] on a kGrid x kGrid grid.
f32 gridMin(f32 la, f32 lb, const std::function<f32(f32, f32)>& f) {
    f32 best = FLT_MAX;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            best = std::min(best, f(la * i / (kGrid - 1), lb * j / (kGrid - 1)));
    return best;
}

// The routine's distance never exceeds the grid minimum and is within the grid spacing of it,
// and the points at the returned parameters are that far apart.
void expectAgrees(f32 got, f32 grid, f32 spacing, f32 atParams) {
    EXPECT_LE(got, grid + 1e-4f);
    EXPECT_GE(std::sqrt(got) + spacing, std::sqrt(grid));
    EXPECT_NEAR(atParams, got, 1e-3f * (1.0f + got));
}

TEST(DistanceProperties, PairsAgreeWithGridMinimum) {
    Sampler r;
    constexpr f32 kReach = 12.0f; // sampled length of lines and rays
    for (int n = 0; n < 60; ++n) {
        const SegmentRecord a{r.point(), r.point()}, b{r.point(), r.point()};
        const f32 la = length(sub(a.p1, a.p0)), lb = length(sub(b.p1, b.p0));
        const RayRecord ra{r.point(), r.unit()}, rb{r.point(), r.unit()};
        const f32 spacing = 2.0f * kReach / (kGrid - 1);
        f32 s = 0, t = 0;

        f32 d = sqDistSegmentSegment(a, b, &s, &t, kTol);
        expectAgrees(d, gridMin(la, lb, [&](f32 i, f32 j) { return sq(segPoint(a, i), segPoint(b, j)); }),
                     (la + lb) / (kGrid - 1), sq(segPoint(a, s), segPoint(b, t)));

        d = sqDistSegmentLine(a, rb, &s, &t, kTol);
        expectAgrees(
            d,
            gridMin(la, 2 * kReach,
                    [&](f32 i, f32 j) { return sq(segPoint(a, i), along(rb.from, rb.dir, j - kReach)); }),
            la / (kGrid - 1) + spacing, sq(segPoint(a, s), along(rb.from, rb.dir, t)));

        d = sqDistRayRay(ra, rb, &s, &t, kTol);
        EXPECT_GE(s, 0.0f);
        EXPECT_GE(t, 0.0f);
        expectAgrees(
            d,
            gridMin(kReach, kReach,
                    [&](f32 i, f32 j) { return sq(along(ra.from, ra.dir, i), along(rb.from, rb.dir, j)); }),
            spacing, sq(along(ra.from, ra.dir, s), along(rb.from, rb.dir, t)));

        d = sqDistRaySegment(ra, b, &s, &t, kTol);
        expectAgrees(
            d,
            gridMin(kReach, lb, [&](f32 i, f32 j) { return sq(along(ra.from, ra.dir, i), segPoint(b, j)); }),
            spacing + lb / (kGrid - 1), sq(along(ra.from, ra.dir, s), segPoint(b, t)));
    }
}

// Points of a triangle on a grid of weights.
f32 triangleGridMin(const TriangleRecord& tri, const std::function<f32(const Vector3&)>& f) {
    f32 best = FLT_MAX;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; i + j < kGrid; ++j) {
            const f32 u = f32(i) / (kGrid - 1), w = f32(j) / (kGrid - 1);
            best = std::min(
                best, f(add(tri.p0, add(scale(sub(tri.p1, tri.p0), u), scale(sub(tri.p2, tri.p0), w)))));
        }
    return best;
}

TEST(DistanceProperties, TrianglesAgreeWithGridMinimum) {
    Sampler r;
    for (int n = 0; n < 40; ++n) {
        const TriangleRecord tri{r.point(), r.point(), r.point()};
        const Vector3 p = r.point();
        const f32 edges = length(sub(tri.p1, tri.p0)) + length(sub(tri.p2, tri.p0));
        const f32 d = sqDistTrianglePoint(tri, p);
        const f32 g = triangleGridMin(tri, [&](const Vector3& q) { return sq(q, p); });
        EXPECT_LE(d, g + 1e-4f);
        EXPECT_GE(std::sqrt(d) + edges / (kGrid - 1), std::sqrt(g));

        const SegmentRecord s{r.point(), r.point()};
        const f32 ls = length(sub(s.p1, s.p0));
        f32 t = -1;
        const f32 ds = sqDistTriangleSegment(tri, s, &t);
        f32 gs = FLT_MAX;
        for (int k = 0; k < kGrid; ++k) {
            const Vector3 q = segPoint(s, ls * k / (kGrid - 1));
            gs = std::min(gs, triangleGridMin(tri, [&](const Vector3& x) { return sq(x, q); }));
        }
        EXPECT_LE(ds, gs + 1e-3f);
        EXPECT_GE(std::sqrt(ds) + (edges + ls) / (kGrid - 1), std::sqrt(gs));
        EXPECT_NEAR(sqDistTrianglePoint(tri, segPoint(s, t)), ds, 1e-3f * (1.0f + ds));
    }
}

} // namespace

namespace {

TEST(BoxDistances, PointAgainstAxisAlignedAndOrientedBoxes) {
    const AabbRecord box{v(0, 0, 0), v(2, 2, 2)};
    Vector3 c;
    closestPointAABB(box, v(3, 1, -1), c);
    EXPECT_EQ(c.x, 2.0f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(sqDistPointAABB(box, v(3, 1, -1)), 2.0f);
    EXPECT_EQ(sqDistPointAABB(box, v(1, 1, 1)), 0.0f);

    // a quarter turn about y, centre (5, 0, 0)
    ObbRecord obb;
    obb.coord.m[0][2] = -1.0f;
    obb.coord.m[1][1] = 1.0f;
    obb.coord.m[2][0] = 1.0f;
    obb.coord.m[3][0] = 5.0f;
    obb.coord.m[3][3] = 1.0f;
    obb.extent = v(1, 1, 3);
    EXPECT_EQ(sqDistPointOBB(obb, v(5.5f, 0.5f, 0.5f), c), 0.0f);
    EXPECT_NEAR(c.x, 5.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.5f, 1e-6f);
    // along world x is along the box's z axis, extent 3
    EXPECT_NEAR(sqDistPointOBB(obb, v(9, 0, 0), c), 1.0f, 1e-5f);
    EXPECT_NEAR(c.x, 8.0f, 1e-5f);
    // along world z the extent is 1
    EXPECT_NEAR(sqDistPointOBB(obb, v(5, 0, 3), c), 4.0f, 1e-5f);
    EXPECT_NEAR(c.z, 1.0f, 1e-5f);

    ObbRecord flat = obb;
    flat.coord.m[2][0] = 0.0f; // no inverse
    EXPECT_EQ(sqDistPointOBB(flat, v(0, 0, 0), c), FLT_MAX);
    EXPECT_EQ(c.x, 5.0f);
}

} // namespace
