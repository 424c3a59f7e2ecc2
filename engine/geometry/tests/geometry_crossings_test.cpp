/*
 * Checks plane crossings, polygon clipping and interval separation against answers worked by hand.
 * Most plane cases use the ground y = 0, where a point's height is its signed distance. Return
 * values and written distances are checked apart, because several routines return false and still
 * write a distance.
 */
#include "engine/geometry/geometry_crossings.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_tolerances.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using geom_test::v;

const PlaneRecord kGround{{0, 1, 0}, 0}; // y = 0

TEST(PlaneCrossings, SegmentCrossingFillsBothRecords) {
    GeomContact seg, pl;
    f32 toi = -1;
    ASSERT_TRUE(contactSegmentPlane({v(1, 2, 0), v(1, -2, 0)}, kGround, &toi, &seg, &pl));
    // A distance, not a fraction: the plane is halfway along a segment of length 4.
    EXPECT_FLOAT_EQ(toi, 2.0f);
    EXPECT_FLOAT_EQ(seg.pos.x, 1.0f);
    EXPECT_NEAR(seg.pos.y, 0.0f, 1e-6f);
    EXPECT_EQ(seg.normal.y, -1.0f); // from the start side towards the plane
    EXPECT_EQ(pl.normal.y, 1.0f);
    EXPECT_EQ(seg.toi, 2.0f);
    EXPECT_TRUE(seg.bFind && pl.bFind);
    // starting below: the normals turn over
    ASSERT_TRUE(contactSegmentPlane({v(0, -1, 0), v(0, 3, 0)}, kGround, &toi, &seg, &pl));
    EXPECT_EQ(seg.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(toi, 1.0f);
    // beyond the segment's end: nothing written
    toi = -7;
    // The plane is 3 along but the segment is only 2 long. The surviving -7 shows toi was left
    // alone, unlike the parallel case, which writes FLT_MAX.
    EXPECT_FALSE(contactSegmentPlane({v(0, 3, 0), v(0, 1, 0)}, kGround, &toi, nullptr, nullptr));
    EXPECT_EQ(toi, -7.0f);
}

TEST(PlaneCrossings, ParallelSegmentsAndLines) {
    struct Case {
        SegmentRecord s;
    };
    // One segment lies in the plane; the other climbs 2e-6 over a length of 3, which still counts
    // as parallel.
    const Case cases[] = {{{v(0, 0, 0), v(3, 0, 0)}}, {{v(0, 1, 0), v(3, 1 + 2e-6f, 0)}}};
    for (const Case& c : cases) {
        f32 toi = 0, dist = 0;
        EXPECT_FALSE(contactSegmentPlane(c.s, kGround, &toi, nullptr, nullptr));
        EXPECT_EQ(toi, FLT_MAX);
        EXPECT_FALSE(castSegmentPlane(c.s, kGround, &dist, geom_tol::kEpsilon));
        EXPECT_EQ(dist, FLT_MAX);
    }
    f32 t = 0;
    // A ray lying in the plane counts as meeting it, with FLT_MAX as its parameter, while a
    // parallel ray off the plane is refused.
    EXPECT_TRUE(planeRayDistance(v(0, 0, 0), v(1, 0, 0), kGround, &t));
    EXPECT_EQ(t, FLT_MAX);
    EXPECT_FALSE(planeRayDistance(v(0, 1, 0), v(1, 0, 0), kGround, &t));
    // The plane is behind the start, yet this returns true with -1, so the caller must check the
    // sign. planeSegmentDistance writes the same -1 but returns false.
    EXPECT_TRUE(planeRayDistance(v(0, 1, 0), v(0, 1, 0), kGround, &t));
    EXPECT_FLOAT_EQ(t, -1.0f);
    EXPECT_FALSE(planeSegmentDistance(v(0, 1, 0), v(0, 1, 0), kGround, &t));
    EXPECT_FLOAT_EQ(t, -1.0f);
    EXPECT_TRUE(planeSegmentDistance(v(0, 1, 0), v(0, -1, 0), kGround, &t));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FALSE(planeSegmentDistance(v(0, 1, 0), v(1, 0, 0), kGround, &t));
}

TEST(PlaneCrossings, CastReachesOnlyWithinLength) {
    f32 d = 0;
    EXPECT_TRUE(castSegmentPlane({v(0, 2, 0), v(0, -1, 0)}, kGround, &d, 0.0f));
    EXPECT_FLOAT_EQ(d, 2.0f);
    // The plane is 2 away and the segment 1 long: a miss, but the distance along its line is still
    // written, negative when the segment points away.
    EXPECT_FALSE(castSegmentPlane({v(0, 2, 0), v(0, 1, 0)}, kGround, &d, 0.0f));
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_FALSE(castSegmentPlane({v(0, 2, 0), v(0, 3, 0)}, kGround, &d, 0.0f));
    EXPECT_FLOAT_EQ(d, -2.0f);
}

TEST(PlaneCrossings, VerticalRay) {
    GeomContact ray, pl;
    f32 t = 0;
    ASSERT_TRUE(contactRayYPlane({v(2, 5, 1), -10.0f}, kGround, &t, &ray, &pl));
    // Here the result is a fraction of the signed vertical extent: 5 down out of 10 gives 0.5.
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_NEAR(ray.pos.y, 0.0f, 1e-6f);
    EXPECT_EQ(ray.pos.x, 2.0f);
    EXPECT_EQ(ray.normal.y, -1.0f);
    EXPECT_EQ(pl.normal.y, 1.0f);
    EXPECT_FALSE(contactRayYPlane({v(2, 5, 1), 10.0f}, kGround, &t, nullptr, nullptr));
    EXPECT_FALSE(contactRayYPlane({v(2, 5, 1), -10.0f}, PlaneRecord{{1, 0, 0}, 0}, &t, nullptr, nullptr));
}

TEST(PlaneCrossings, IntersectPlanesGivesALineOnBothAndRefusesParallelOrOpposite) {
    // A plane holds the points where normal · p + d = 0, so these are y = 2 and x = 3, meeting in
    // a line along z. Either sense of that line is accepted below.
    const PlaneRecord a{{0, 1, 0}, -2}, b{{1, 0, 0}, -3};
    Vector3 from, dir;
    ASSERT_TRUE(intersectPlanes(a, b, from, dir));
    EXPECT_NEAR(from.y, 2.0f, 1e-5f);
    EXPECT_NEAR(from.x, 3.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(dir.z), 1.0f, 1e-6f);
    EXPECT_FALSE(intersectPlanes(a, PlaneRecord{{0, 1, 0}, 5}, from, dir));
    EXPECT_FALSE(intersectPlanes(a, PlaneRecord{{0, -1, 0}, 5}, from, dir));
}

TEST(Clipping, TriangleAgainstPlane) {
    Vector3 out[6];
    f32 dist[6];
    // Starts at 9 so that the 0 below proves the count is written even when nothing is left.
    u32 n = 9;
    const Vector3 below[3] = {v(0, -1, 0), v(1, -2, 0), v(0, -1, 1)};
    EXPECT_FALSE(clipPolygonByPlane(kGround, below, 3, out, dist, n));
    EXPECT_EQ(n, 0u);
    // One corner lies exactly on the plane and is kept alone, at distance 0.
    const Vector3 touching[3] = {v(0, 0, 0), v(1, -2, 0), v(0, -1, 1)};
    EXPECT_TRUE(clipPolygonByPlane(kGround, touching, 3, out, dist, n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(dist[0], 0.0f);
    EXPECT_EQ(out[0].x, 0.0f);
    // The corner above stays, and its two edges are cut halfway down at (1,0,0) and (-1,0,0),
    // which makes three points.
    const Vector3 straddle[3] = {v(0, 1, 0), v(2, -1, 0), v(-2, -1, 0)};
    EXPECT_TRUE(clipPolygonByPlane(kGround, straddle, 3, out, dist, n));
    ASSERT_EQ(n, 3u);
    for (u32 i = 0; i < n; ++i)
        EXPECT_GE(out[i].y, -1e-6f);
}

TEST(Intervals, SeparationCases) {
    struct Case {
        f32 a0, a1, b0, b1;
        u32 result;
        f32 separation;
        u32 side;
    };
    // The separation is the gap, or minus the overlap: [0,1] and [3,5] give 3 - 1 = 2, while [0,2]
    // and [1,5] give 1 - 2 = -1. Result 0 covers a gap or mere touching, 1 an overlap; side is 1
    // when the second interval lies higher.
    const Case cases[] = {
        {0, 1, 0, 1, 2, 0, 0}, {2, 2, 3, 3, 2, 0, 0},  {1, 2, -1, 1, 0, 0, 0}, {3, 4, 0, 1, 0, 2, 0},
        {0, 1, 3, 5, 0, 2, 1}, {0, 2, 1, 5, 1, -1, 1}, {1, 5, 0, 2, 1, -1, 0},
    };
    for (const Case& c : cases) {
        f32 s = 99;
        u32 side = 99;
        EXPECT_EQ(intervalSeparation(c.a0, c.a1, c.b0, c.b1, s, side), c.result);
        // For result 2 the separation and side are not compared, so the zeros in those rows mean
        // nothing.
        if (c.result != 2) {
            EXPECT_EQ(s, c.separation);
            EXPECT_EQ(side, c.side);
        }
    }
}

} // namespace
