/*
 * Checks squared-distance routines for points, lines, rays, segments, triangles and boxes, first
 * on cases small enough to work by hand and then on random shapes. The routines return squared
 * distances and hand back parameters measured as lengths from the start of a segment, ray or line,
 * so the helpers turn a parameter back into a point and measure again from there. Random pairs and
 * triangles are compared with the smallest distance found on a grid, within an error bound set by
 * the grid step. The segment and box routine is held to exact equality with a plainer reference
 * kept here, which makes the order of its comparisons part of what is tested.
 */
#include "engine/geometry/geometry_distances.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_classification.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_overlaps.h"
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

// Handed to the two-line routines as their last argument, so the fixed cases and the random ones
// run under the same tolerance for parallel directions.
constexpr f32 kTol = geom_tol::kParallel;

using geom_test::v;

// Stays squared so that it can be compared directly with what the routines return, without the
// rounding of a root.
f32 sq(const Vector3& a, const Vector3& b) {
    const Vector3 d = sub(a, b);
    return dot(d, d);
}

// t is a length only while dir is a unit vector; the callers here pass normalised directions.
Vector3 along(const Vector3& from, const Vector3& dir, f32 t) {
    return add(from, scale(dir, t));
}

// Takes t as a length from p0, not as a fraction: on a segment from x = 0 to x = 4, t = 4 is the
// far end and t = 1 is a quarter of the way.
Vector3 segPoint(const SegmentRecord& s, f32 t) {
    return along(s.p0, normalised(sub(s.p1, s.p0)), t);
}

TEST(GeomContact, SetAndAssignWriteZeroFourthWordsAndClearMeansNothingFound) {
    GeomContact a;
    // The 9 and the 7 sit in the fourth words only to be dropped: both must read back as 0 below.
    a.set({1, 2, 3, 9}, {0, 1, 0, 7}, 0.5f, 2.0f, true);
    EXPECT_EQ(a.pos.w, 0.0f);
    EXPECT_EQ(a.normal.w, 0.0f);
    EXPECT_EQ(a.pos.y, 2.0f);
    EXPECT_EQ(a.distance, 0.5f);
    EXPECT_EQ(a.toi, 2.0f);
    EXPECT_TRUE(a.bFind);
    GeomContact b;
    // A stale fourth word is planted first, so the later check fails if assign leaves that word
    // alone instead of writing 0.
    b.pos.w = 5.0f;
    b.assign(a);
    EXPECT_EQ(b.pos.x, 1.0f);
    EXPECT_EQ(b.normal.y, 1.0f);
    EXPECT_EQ(b.pos.w, 0.0f);
    EXPECT_TRUE(b.bFind);
    clearContact(b);
    // An empty contact holds the largest float as its distance, so a search that keeps the smaller
    // value accepts a closer finite hit over it.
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
    // For (-3, 0, 4) the line reaches back to t = -3 and leaves 16, while ray and segment stop at
    // 0 and leave 9 + 16 = 25. For (6, 2, 0) only the segment stops, at 4, which leaves 4 + 4 = 8.
    const Case cases[] = {
        {v(2, 1, 0), 2, 1, 2, 1, 2, 1},
        {v(-3, 0, 4), -3, 16, 0, 25, 0, 25},
        {v(6, 2, 0), 6, 4, 6, 4, 4, 8},
    };
    for (const Case& c : cases) {
        // One t is reused by all the calls in a pass, so each call has to overwrite what the one
        // before it left.
        f32 t = -1;
        EXPECT_FLOAT_EQ(sqDistPointLine(r, c.p, &t), c.lineD);
        EXPECT_FLOAT_EQ(t, c.lineT);
        EXPECT_FLOAT_EQ(sqDistPointRay(r, c.p, &t), c.rayD);
        EXPECT_FLOAT_EQ(t, c.rayT);
        EXPECT_FLOAT_EQ(sqDistPointSegment(s, c.p, &t), c.segD);
        EXPECT_FLOAT_EQ(t, c.segT);
        Vector3 off, closest;
        EXPECT_FLOAT_EQ(closestPointSegment(s, c.p, off, closest, t), c.segD);
        // The segment runs from the origin along x, so the x of the closest point equals the
        // parameter, and the offset runs from that point towards p.
        EXPECT_FLOAT_EQ(closest.x, c.segT);
        EXPECT_FLOAT_EQ(off.y, c.p.y);
    }
    // Unlike the distance routines, this one returns a fraction of the segment and does not clamp
    // it: 6 / 4 = 1.5 lies past the end and -2 / 4 = -0.5 before the start.
    EXPECT_FLOAT_EQ(projectPointOnSegment(s, v(6, 3, 0)), 1.5f);
    EXPECT_FLOAT_EQ(projectPointOnSegment(s, v(-2, 3, 0)), -0.5f);
}

TEST(PointDistances, ZeroLengthSegmentIsItsStartPoint) {
    // Both ends coincide, so there is no direction to normalise and no length to divide by; the
    // routines must fall back to the point and report parameter 0.
    const SegmentRecord s{v(1, 1, 1), v(1, 1, 1)};
    f32 t = -1;
    EXPECT_FLOAT_EQ(sqDistPointSegment(s, v(1, 3, 1), &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(projectPointOnSegment(s, v(5, 5, 5)), 0.0f);
    f32 sA = -1, tB = -1;
    const SegmentRecord other{v(0, 0, 3), v(2, 0, 3)};
    // From (1, 1, 1) the nearest point of the other segment is (1, 0, 3), so the result is 1 + 4 =
    // 5 with tB = 1. The swapped call below must give the same distance with the two parameters
    // exchanged.
    EXPECT_FLOAT_EQ(sqDistSegmentSegment(s, other, &sA, &tB, kTol), 5.0f);
    EXPECT_EQ(sA, 0.0f);
    EXPECT_FLOAT_EQ(tB, 1.0f);
    EXPECT_FLOAT_EQ(sqDistSegmentSegment(other, s, &sA, &tB, kTol), 5.0f);
    EXPECT_FLOAT_EQ(sA, 1.0f);
    EXPECT_EQ(tB, 0.0f);
    const TriangleRecord tri{v(0, 0, 0), v(4, 0, 0), v(0, 0, 4)};
    // The triangle lies in the plane y = 0 and the point stands 1 above its inside, hence 1.
    EXPECT_FLOAT_EQ(sqDistTriangleSegment(tri, s, &t), 1.0f);
    // Only a real number is asked for here, not a particular value: dividing by the zero length
    // would yield NaN.
    EXPECT_FALSE(std::isnan(sqDistRaySegment({v(0, 0, 0), v(0, 1, 0)}, s, &sA, &tB, kTol)));
}

TEST(SegmentPairs, CrossingAndCollinearCases) {
    struct Case {
        SegmentRecord a, b;
        f32 dist, sA, tB;
    };
    // Where segments overlap or run side by side, many point pairs share the minimum, and these
    // rows fix which one is reported. In the row with B inside A, A starts at x = -3, so sA = 3
    // and tB = 0 name the pair at x = 0. In the skew row A stops at (1, 0, 0) and B is nearest at
    // (3, 0, 1), giving 4 + 1 = 5.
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
    // B starts at x = 3 and runs towards negative x, so 3 along it brings it level with A's start
    // at the origin.
    EXPECT_FLOAT_EQ(t, 3.0f);
    // ray pointing away from the line's crossing: s clamped to 0
    EXPECT_FLOAT_EQ(sqDistRayLine(x, RayRecord{v(-2, 0, 1), v(0, 1, 0)}, &s, &t, kTol), 5.0f);
    // Unclamped, s would be -2. Held at the origin, the ray is 2 away in x and 1 in z, which gives
    // 5.
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    // two rays leaving each other
    EXPECT_FLOAT_EQ(sqDistRayRay(x, RayRecord{v(-1, -1, 0), v(0, -1, 0)}, &s, &t, kTol), 2.0f);
    // Both starts are the nearest points, one apart in x and one in y, so the squared distance is
    // 2 and both parameters stay at 0.
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
    // parallel rays, B's start behind A's
    EXPECT_FLOAT_EQ(sqDistRayRay(x, RayRecord{v(-3, 1, 0), v(1, 0, 0)}, &s, &t, kTol), 1.0f);
    EXPECT_EQ(s, 0.0f);
    // B begins at x = -3 and needs 3 to reach the height of A's start, the first place where both
    // rays exist side by side.
    EXPECT_FLOAT_EQ(t, 3.0f);
    // segment beyond the line's crossing: s clamped to L
    EXPECT_FLOAT_EQ(
        sqDistSegmentLine({v(0, 0, 0), v(2, 0, 0)}, RayRecord{v(5, 0, 1), v(0, 0, 1)}, &s, &t, kTol), 9.0f);
    // The line passes (5, 0, 0) at t = -1, and the segment ends at x = 2, so the gap is 3 and its
    // square 9. The line's parameter may be negative; the segment's is held within its length.
    EXPECT_FLOAT_EQ(s, 2.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);
    // segment behind the ray, its far end nearest
    EXPECT_FLOAT_EQ(sqDistRaySegment(x, {v(-4, 1, 0), v(-1, 1, 0)}, &s, &t, kTol), 2.0f);
    // The far end (-1, 1, 0) is 1 away from the ray's start in x and 1 in y. It lies 3 from the
    // segment's own start, hence t = 3.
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
    // The codes add up one bit per edge crossed: 1 beyond p0-p1, 2 beyond p0-p2 and 4 beyond
    // p1-p2. Thus (4, 0, -1) gets 1 + 4 = 5 and is measured to the corner p1 as 4 + 1 = 5. Height
    // over the plane leaves the code alone, as the first row with y = 3 shows.
    const Case cases[] = {
        {v(0.5f, 3, 0.5f), 0, 9}, {v(1, 1, -1), 1, 2}, {v(-1, 0, 1), 2, 1}, {v(-1, 0, -1), 3, 2},
        {v(2, 0, 2), 4, 2},       {v(4, 0, -1), 5, 5}, {v(-1, 0, 4), 6, 5}, {v(1, 0, 1), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getTriangleRegion(tri.p0, tri.p1, tri.p2, c.p), c.code);
        f32 w = 0, u = 0, vv = 0;
        EXPECT_EQ(getTriangleRegionWeights(tri, c.p, &w, &u, &vv), c.code);
        // The three weights must sum to one for the points outside the triangle as well as for
        // those inside.
        EXPECT_NEAR(w + u + vv, 1.0f, 1e-6f);
        EXPECT_NEAR(sqDistTrianglePoint(tri, c.p), c.dist, 1e-5f);
    }
    u32 codes[2];
    getTriangleRegionPair(codes, tri, v(-1, 0, -1), v(0.5f, 0, 0.5f));
    // The codes come back in the order the points were passed: 3 for the point past the corner p0,
    // then 0 for the one inside.
    EXPECT_EQ(codes[0], 3u);
    EXPECT_EQ(codes[1], 0u);
}

TEST(Triangles, SegmentThroughTriangleAndBeside) {
    const TriangleRecord tri{v(0, 0, 0), v(2, 0, 0), v(0, 0, 2)};
    f32 t = -1;
    // Going down from y = 1 the segment pierces the plane after a length of 1. A crossing has to
    // give exactly zero, so no tolerance is used.
    EXPECT_EQ(sqDistTriangleSegment(tri, {v(0.5f, 1, 0.5f), v(0.5f, -3, 0.5f)}, &t), 0.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // This one stops at y = 1 before reaching the plane, so its far end counts: distance 1 at its
    // full length of 2.
    EXPECT_FLOAT_EQ(sqDistTriangleSegment(tri, {v(0.5f, 3, 0.5f), v(0.5f, 1, 0.5f)}, &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    // A vertical segment beside the corner p0 passes nearest at y = 0, halfway down, 1 away in x
    // and 1 in z.
    EXPECT_NEAR(sqDistTriangleSegment(tri, {v(-1, 1, -1), v(-1, -1, -1)}, &t), 2.0f, 1e-5f);
    EXPECT_NEAR(t, 1.0f, 1e-5f);
}

// ---- against brute force over a grid of parameters ----

constexpr int kGrid = 64;

// The fixed seed makes a run of the same build repeat its shapes. All draws share one generator,
// so adding or removing a draw changes the shapes that follow it.
struct Sampler {
    std::mt19937 rng{1234};
    f32 coord() { return std::uniform_real_distribution<f32>(-3.0f, 3.0f)(rng); }
    Vector3 point() { return v(coord(), coord(), coord()); }
    Vector3 unit() { return normalised(point()); }
};

// Minimum of f over [0, la] x [0, lb] on a kGrid x kGrid grid.
f32 gridMin(f32 la, f32 lb, const std::function<f32(f32, f32)>& f) {
    // Dividing by kGrid - 1 puts samples on both ends of each range, so minima at clamped ends are
    // found too.
    f32 best = FLT_MAX;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            best = std::min(best, f(la * i / (kGrid - 1), lb * j / (kGrid - 1)));
    return best;
}

// The routine's distance never exceeds the grid minimum and is within the grid spacing of it,
// and the points at the returned parameters are that far apart.
void expectAgrees(f32 got, f32 grid, f32 spacing, f32 atParams) {
    // Grid points belong to the shapes being measured, so a true minimum cannot lie above the
    // grid's; the small margin covers rounding.
    EXPECT_LE(got, grid + 1e-4f);
    // Roots are taken because spacing is a length while the other two values are squares. With got
    // = 4, grid = 4.41 and a spacing of 0.15, 2 + 0.15 exceeds 2.1 and the check passes.
    EXPECT_GE(std::sqrt(got) + spacing, std::sqrt(grid));
    // Catches a right distance returned with wrong parameters. The margin grows with the value, as
    // float error does.
    EXPECT_NEAR(atParams, got, 1e-3f * (1.0f + got));
}

TEST(DistanceProperties, PairsAgreeWithGridMinimum) {
    Sampler r;
    // The nearest points of the sampled lines and rays have to fall within this reach, or the grid
    // minimum could exceed the result by more than the spacing.
    constexpr f32 kReach = 12.0f; // sampled length of lines and rays
    for (int n = 0; n < 60; ++n) {
        const SegmentRecord a{r.point(), r.point()}, b{r.point(), r.point()};
        const f32 la = length(sub(a.p1, a.p0)), lb = length(sub(b.p1, b.p0));
        const RayRecord ra{r.point(), r.unit()}, rb{r.point(), r.unit()};
        // One step of a line sampled from -12 to 12, about 0.38. It also covers a pair of rays,
        // each stepped by 12 / 63.
        const f32 spacing = 2.0f * kReach / (kGrid - 1);
        f32 s = 0, t = 0;

        f32 d = sqDistSegmentSegment(a, b, &s, &t, kTol);
        // Moving one grid step along each segment shifts the points by at most the sum of the two
        // steps, which is the bound passed on.
        expectAgrees(d, gridMin(la, lb, [&](f32 i, f32 j) { return sq(segPoint(a, i), segPoint(b, j)); }),
                     (la + lb) / (kGrid - 1), sq(segPoint(a, s), segPoint(b, t)));

        d = sqDistSegmentLine(a, rb, &s, &t, kTol);
        // The grid counts from 0 to 24, and subtracting kReach turns that into -12 to 12, so the
        // part of the line behind its start is sampled too.
        expectAgrees(
            d,
            gridMin(la, 2 * kReach,
                    [&](f32 i, f32 j) { return sq(segPoint(a, i), along(rb.from, rb.dir, j - kReach)); }),
            la / (kGrid - 1) + spacing, sq(segPoint(a, s), along(rb.from, rb.dir, t)));

        d = sqDistRayRay(ra, rb, &s, &t, kTol);
        // The grid covers only the forward half, so a negative parameter has to be ruled out on
        // its own.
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
    // Keeping i + j at or below 63 keeps the two weights at or below 1 in sum, so no sample leaves
    // the triangle; what is left over is the weight of p0.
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
        // A step in either weight moves a sample by that edge's length / 63, so the two lengths
        // added bound a step in both.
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
        // Every sampled point of the segment is measured against a whole triangle grid, 64 times
        // 2080 points for each of the 40 rounds; raising kGrid makes this loop grow with its cube.
        for (int k = 0; k < kGrid; ++k) {
            const Vector3 q = segPoint(s, ls * k / (kGrid - 1));
            gs = std::min(gs, triangleGridMin(tri, [&](const Vector3& x) { return sq(x, q); }));
        }
        EXPECT_LE(ds, gs + 1e-3f);
        EXPECT_GE(std::sqrt(ds) + (edges + ls) / (kGrid - 1), std::sqrt(gs));
        // Leans on the point routine, compared with its own grid earlier in the same round, to
        // confirm that t names the nearest place.
        EXPECT_NEAR(sqDistTrianglePoint(tri, segPoint(s, t)), ds, 1e-3f * (1.0f + ds));
    }
}

} // namespace

namespace {

TEST(BoxDistances, PointAgainstAxisAlignedAndOrientedBoxes) {
    const AabbRecord box{v(0, 0, 0), v(2, 2, 2)};
    Vector3 c;
    // Each coordinate is clamped by itself: 3 comes down to 2, 1 stays and -1 rises to 0. The two
    // overshoots of 1 give the squared distance 2.
    closestPointAABB(box, v(3, 1, -1), c);
    EXPECT_EQ(c.x, 2.0f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(sqDistPointAABB(box, v(3, 1, -1)), 2.0f);
    EXPECT_EQ(sqDistPointAABB(box, v(1, 1, 1)), 0.0f);

    // a quarter turn about y, centre (5, 0, 0)
    ObbRecord obb;
    // Rows 0 to 2 hold the box's axes in world terms and row 3 its centre, so the box's x axis
    // points along -z and its z axis along world x.
    obb.coord.m[0][2] = -1.0f;
    obb.coord.m[1][1] = 1.0f;
    obb.coord.m[2][0] = 1.0f;
    obb.coord.m[3][0] = 5.0f;
    obb.coord.m[3][3] = 1.0f;
    obb.extent = v(1, 1, 3);
    // A point inside is its own closest point, at a distance of exactly zero.
    EXPECT_EQ(sqDistPointOBB(obb, v(5.5f, 0.5f, 0.5f), c), 0.0f);
    EXPECT_NEAR(c.x, 5.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.5f, 1e-6f);
    // along world x is along the box's z axis, extent 3
    EXPECT_NEAR(sqDistPointOBB(obb, v(9, 0, 0), c), 1.0f, 1e-5f);
    // The box spans 5 - 3 to 5 + 3 along world x, so a point at 9 is 1 beyond the side at 8.
    EXPECT_NEAR(c.x, 8.0f, 1e-5f);
    // along world z the extent is 1
    EXPECT_NEAR(sqDistPointOBB(obb, v(5, 0, 3), c), 4.0f, 1e-5f);
    EXPECT_NEAR(c.z, 1.0f, 1e-5f);

    ObbRecord flat = obb;
    // With row 2 zeroed the axes no longer span space, and a world point has no unique place in
    // the box. The routine must then answer with the largest float and still fill in c.
    flat.coord.m[2][0] = 0.0f; // no inverse
    // A centre with three different coordinates shows up a swapped or forgotten one in the
    // fallback point.
    flat.coord.m[3][1] = 2.0f;
    flat.coord.m[3][2] = 3.0f;
    EXPECT_EQ(sqDistPointOBB(flat, v(0, 0, 0), c), FLT_MAX);
    geom_test::expectNear(c, v(5, 2, 3)); // its centre
}

} // namespace

namespace {

// The segment against the box as it was measured before shared edges were skipped: every edge of
// every region visited, in the same order, so the fast form must give the same bits.
f32 sqDistAABBSegmentEveryEdge(const AabbRecord& box, const SegmentRecord& segment, f32* t) {
    f32 entry = 0.0f;
    // Contact is settled here with the slab test's entry value, which can be negative when the
    // segment starts inside. What follows deals with reported misses only.
    if (isHitAABBSegment(box, segment, &entry)) {
        *t = entry;
        return 0.0f;
    }
    const Vector3 d = sub(segment.p1, segment.p0);
    const f32 l2 = dot(d, d);
    const f32 length = l2 < geom_tol::kEpsilon ? 0.0f : std::sqrt(l2);
    // Too short a segment gets a zero direction instead of a division by almost nothing, and is
    // then handled as the point p0.
    const Vector3 dir = l2 < geom_tol::kEpsilon ? Vector3{} : scale(d, 1.0f / length);
    // The end is rebuilt from direction and length, and may differ from segment.p1 in its last
    // bits. Region codes and gaps are taken from this value, so reading the stored end instead
    // could change the bits being compared.
    const Vector3 p1 = along(segment.p0, dir, length);
    // Bit k of the code picks the matching entry of g, low side before high side for x, y and z.
    // Code 8 picks p.y - maxpos.y, so a point at y = 5 over a top at 2 gives 9. A code of several
    // bits, or none, gives FLT_MAX and drops out of the comparison.
    auto beyond = [&](const Vector3& p, u32 code) {
        const f32 g[6] = {box.minpos.x - p.x, p.x - box.maxpos.x, box.minpos.y - p.y,
                          p.y - box.maxpos.y, box.minpos.z - p.z, p.z - box.maxpos.z};
        for (u32 k = 0; k < 6; ++k)
            if (code == 1u << k)
                return g[k] * g[k];
        return FLT_MAX;
    };
    auto oneFace = [](u32 code) {
        return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32;
    };
    const u32 c0 = getBoxOutcode(box, segment.p0), c1 = getBoxOutcode(box, p1);
    f32 best = FLT_MAX, bestT = 0.0f;
    if (c0 == c1) {
        SegmentRecord edge;
        Vector3 corner;
        // Beyond a single face both ends project onto that face, and the gap changes evenly
        // between them, so one of the ends is nearest. On equal gaps the far end wins, with t =
        // length.
        if (oneFace(c0)) {
            const f32 q0 = beyond(segment.p0, c0), q1 = beyond(p1, c1);
            best = q0 < q1 ? q0 : q1;
            bestT = q0 < q1 ? 0.0f : length;
        } else if (getBoxRegionEdge(box, c0, edge)) {
            best = sqDistSegmentSegment(segment, edge, &bestT, nullptr, geom_tol::kParallel);
        } else if (getBoxRegionCorner(box, c0, corner)) {
            best = sqDistPointSegment(segment, corner, &bestT);
        } else {
            best = 0.0f;
        }
        *t = bestT;
        return best;
    }
    // An end counts as a candidate of its own only beyond a single face. If neither is, best
    // starts at FLT_MAX and the first edge measured with a smaller distance takes over.
    const f32 q0 = oneFace(c0) ? beyond(segment.p0, c0) : FLT_MAX;
    const f32 q1 = oneFace(c1) ? beyond(p1, c1) : FLT_MAX;
    best = q1 > q0 ? q0 : q1;
    bestT = q1 > q0 ? 0.0f : length;
    const Vector3 centre = scale(add(box.minpos, box.maxpos), 0.5f);
    // Finds the place on the segment nearest the box's centre, held within its ends; its region
    // can differ from those of both ends.
    const f32 u = std::max(std::min(dot(dir, sub(centre, segment.p0)), length), 0.0f);
    const Vector3 mid = along(segment.p0, dir, u);
    // The order of the three regions matters: between edges at equal distance the first one
    // visited keeps its t.
    for (const u32 code : {getBoxOutcode(box, mid), c0, c1}) {
        SegmentRecord edges[4];
        const u32 n = getBoxRegionEdges(box, code, edges);
        for (u32 e = 0; e < n; ++e) {
            f32 s = 0.0f;
            const f32 q = sqDistSegmentSegment(segment, edges[e], &s, nullptr, geom_tol::kParallel);
            // Strictly smaller is what makes repeats harmless: an edge shared by two regions
            // yields the same q again and cannot replace best, so skipping it leaves both results
            // unchanged.
            if (q < best) {
                best = q;
                bestT = s;
            }
        }
    }
    *t = bestT;
    return best;
}

TEST(BoxDistances, SegmentMatchesMeasuringEveryRegionEdgeToTheBit) {
    std::mt19937 rng(86);
    auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    u32 crossingRegions = 0, misses = 0;
    for (int n = 0; n < 20000; ++n) {
        // Near the origin and far out, where the rounding of the measured points is coarser.
        const f32 k = n % 3 == 0 ? 60.0f : 1.0f;
        const Vector3 o = n % 3 == 0 ? v(200, -150, 120) : v(0, 0, 0);
        const Vector3 lo = v(o.x + k * u(-2, 1), o.y + k * u(-2, 1), o.z + k * u(-2, 1));
        // Some boxes flat on an axis, and some segments along an axis, as boxes and capsules come.
        const Vector3 hi =
            v(lo.x + (n % 7 == 0 ? 0.0f : k * u(0.1f, 3)), lo.y + k * u(0.1f, 3), lo.z + k * u(0.1f, 3));
        const AabbRecord box{lo, hi};
        // Ends are spread over -6 to 6 around o while boxes stay within -2 to 4, scaled by k, so
        // segments often start and end in different regions.
        auto near = [&] { return v(o.x + k * u(-6, 6), o.y + k * u(-6, 6), o.z + k * u(-6, 6)); };
        const Vector3 p0 = near();
        const Vector3 p1 = n % 5 == 0 ? v(p0.x + k * u(-4, 4), p0.y, p0.z) : near();
        const SegmentRecord s{p0, p1};
        // Three different starting values, so a routine that forgets to write its parameter cannot
        // match by chance.
        f32 tOld = -1.0f, tNew = -2.0f, tApart = -3.0f;
        const f32 qOld = sqDistAABBSegmentEveryEdge(box, s, &tOld);
        const f32 qNew = sqDistAABBSegment(box, s, &tNew);
        // Exact equality is intended, since a tolerance would hide a changed order of operations.
        // A failure ends the test at once and prints the round.
        ASSERT_EQ(qOld, qNew) << n;
        ASSERT_EQ(tOld, tNew) << n;
        // The third form is asked only about pairs the slab test has reported as missing, and must
        // then agree with the full routine in distance and parameter.
        if (!isHitAABBSegment(box, s, nullptr)) {
            ++misses;
            const f32 qApart = sqDistAABBSegmentApart(box, s, &tApart);
            ASSERT_EQ(qApart, qNew) << n;
            ASSERT_EQ(tApart, tNew) << n;
        }
        if (getBoxOutcode(box, p0) != getBoxOutcode(box, p1))
            ++crossingRegions;
    }
    // Most pairs take the path that visits several regions, where edges are shared.
    EXPECT_GT(crossingRegions, 10000u);
    // More than half of the 20000 pairs have to miss, so that the comparisons inside that branch
    // stay numerous if the sampling ranges change.
    EXPECT_GT(misses, 10000u);
}

} // namespace
