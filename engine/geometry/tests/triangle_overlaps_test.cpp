#include "engine/geometry/triangle_overlaps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::v;

// In the plane y = 0, facing up (+y).
const TriangleRecord kTri{v(0, 0, 0), v(0, 0, 4), v(4, 0, 0)};

TEST(TriangleOverlaps, PointsUseThePlaneToleranceAndTheEdgeProduct) {
    EXPECT_TRUE(isHitTrianglePoint(kTri, v(1, 0.0005f, 1), true, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kTri, v(1, 0.002f, 1), true, 0.001f));
    EXPECT_TRUE(isHitTrianglePoint(kTri, v(1, 0.002f, 1), false, 0.001f));
    // Beyond the edge p0-p2 (z = 0): the edge product is 4 z, so -0.005 at z = -0.00125.
    EXPECT_TRUE(isHitTrianglePoint(kTri, v(1, 0, -0.00125f), true, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kTri, v(1, 0, -0.003f), true, 0.001f));
}

TEST(TriangleOverlaps, LinesAndRays) {
    Vector3 x;
    f32 t = 0.0f;
    EXPECT_TRUE(isHitTriangleRay(kTri, RayRecord{v(1, 3, 1), v(0, -1, 0)}, &x, &t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FLOAT_EQ(x.x, 1.0f);
    EXPECT_FALSE(isHitTriangleRay(kTri, RayRecord{v(1, -3, 1), v(0, -1, 0)}, &x, &t)); // pointing away
    EXPECT_TRUE(isHitTriangleLine(kTri, RayRecord{v(1, -3, 1), v(0, -1, 0)}, &x, &t));
    EXPECT_FLOAT_EQ(t, -3.0f);
    EXPECT_FALSE(isHitTriangleLine(kTri, RayRecord{v(5, 3, 5), v(0, -1, 0)}, &x, &t));
    EXPECT_FALSE(isHitTriangleRay(kTri, RayRecord{v(1, 0, 1), v(1, 0, 0)}, &x, &t));
    EXPECT_EQ(t, FLT_MAX);

    struct Case {
        const char* name;
        RayRecord line;
        bool hit;
    };
    // Lines lying in the plane, and parallel to it.
    const Case cases[] = {
        {"across the triangle", {v(-5, 0, 1), v(1, 0, 0)}, true},
        {"along an edge", {v(-5, 0, 0), v(1, 0, 0)}, true},
        {"beside it", {v(-5, 0, 5), v(1, 0, 0)}, false},
        {"parallel above", {v(-5, 0.01f, 1), v(1, 0, 0)}, false},
    };
    for (const Case& c : cases) {
        t = 0.0f;
        EXPECT_EQ(isHitTriangleLine(kTri, c.line, &x, &t), c.hit) << c.name;
        EXPECT_FALSE(std::isnan(t)) << c.name;
        if (c.hit) {
            EXPECT_LE(sqDistTrianglePoint(kTri, x), 0.001f) << c.name;
        } else {
            EXPECT_EQ(t, FLT_MAX) << c.name;
        }
    }
}

TEST(TriangleOverlaps, Segments) {
    Vector3 x;
    f32 t = 0.0f;
    EXPECT_TRUE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 2, 1), v(1, -2, 1)}, &x, &t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 2, 1), v(1, 0.5f, 1)}, &x, &t));
    EXPECT_FALSE(isHitTriangleSegment(kTri, SegmentRecord{v(5, 2, 5), v(5, -2, 5)}, &x, &t));
    // In the plane, crossing the edge x = 0: the out point on that crossing.
    EXPECT_TRUE(isHitTriangleSegment(kTri, SegmentRecord{v(-2, 0, 1), v(1, 0, 1)}, &x, &t));
    EXPECT_NEAR(x.x, 0.0f, 1e-4f);
    EXPECT_NEAR(x.z, 1.0f, 1e-4f);
    EXPECT_NEAR(t, 2.0f, 1e-4f);
    // In the plane, wholly inside: its p0.
    EXPECT_TRUE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 0, 1), v(1.5f, 0, 1)}, &x, &t));
    EXPECT_EQ(x.x, 1.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(isHitTriangleSegment(kTri, SegmentRecord{v(5, 0, 5), v(6, 0, 5)}, &x, &t));
    // Parallel exactly 0.001 above: outside the in-plane band (strictly below 0.001).
    EXPECT_FALSE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 0.001f, 1), v(2, 0.001f, 1)}, &x, &t));
    EXPECT_TRUE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 0.0009f, 1), v(2, 0.0009f, 1)}, &x, &t));
    // In the plane of a triangle away from the origin, passing through the origin: only the
    // triangle's three edges are measured.
    const TriangleRecord away{v(10, 0, 10), v(10, 0, 14), v(14, 0, 10)};
    EXPECT_FALSE(isHitTriangleSegment(away, SegmentRecord{v(-1, 0, 0), v(1, 0, 0)}, &x, &t));
    // A segment without length is its point.
    EXPECT_TRUE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 0, 1), v(1, 0, 1)}, &x, &t));
    EXPECT_FALSE(isHitTriangleSegment(kTri, SegmentRecord{v(1, 0.5f, 1), v(1, 0.5f, 1)}, &x, &t));
    EXPECT_FALSE(std::isnan(t));
}

TEST(TriangleOverlaps, Boxes) {
    struct Case {
        const char* name;
        AabbRecord box;
        bool hit;
    };
    const Case cases[] = {
        {"around the middle", {v(0.5f, -1, 0.5f), v(1.5f, 1, 1.5f)}, true},
        {"touching at a corner", {v(2, 0, 2), v(3, 1, 3)}, true},
        {"just above", {v(0.5f, 0.001f, 0.5f), v(1.5f, 1, 1.5f)}, false},
        {"beyond the long edge", {v(2.1f, -1, 2.1f), v(3, 1, 3)}, false},
        {"holding the whole triangle", {v(-1, -1, -1), v(5, 1, 5)}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHitTriangleAABB(kTri, c.box), c.hit) << c.name;
    // Beyond a corner of the box seen along z: only an edge cross axis separates them.
    const AabbRecord unit{v(-1, -1, -1), v(1, 1, 1)};
    // Over the box seen along z but wholly above its top face: only that face separates them.
    EXPECT_FALSE(isHitTriangleAABB(
        TriangleRecord{v(-0.6f, -1.5f, 2.2f), v(-0.2f, -1, 1.5f), v(-0.7f, -1.3f, 2.1f)}, unit));
    EXPECT_FALSE(isHitTriangleAABB(TriangleRecord{v(1.5f, 0.8f, 0), v(0.8f, 1.5f, 0), v(3, 3, 0)}, unit));
    EXPECT_TRUE(isHitTriangleAABB(TriangleRecord{v(1.1f, 0.8f, 0), v(0.8f, 1.1f, 0), v(3, 3, 0)}, unit));
    // The same seen along x and along y.
    EXPECT_FALSE(isHitTriangleAABB(TriangleRecord{v(0, 1.5f, 0.8f), v(0, 0.8f, 1.5f), v(0, 3, 3)}, unit));
    EXPECT_FALSE(isHitTriangleAABB(TriangleRecord{v(1.5f, 0, 0.8f), v(0.8f, 0, 1.5f), v(3, 0, 3)}, unit));

    ObbRecord box{};
    const f32 s = std::sqrt(0.5f);
    box.coord.m[0][0] = s, box.coord.m[0][1] = s, box.coord.m[1][0] = -s, box.coord.m[1][1] = s;
    box.coord.m[2][2] = 1.0f;
    box.coord.m[3][0] = 1, box.coord.m[3][1] = 0.6f, box.coord.m[3][2] = 1, box.coord.m[3][3] = 1.0f;
    box.extent = v(0.5f, 0.5f, 0.5f);
    // Turned 45 degrees about z, its lowest edge 0.6 - sqrt(0.5) below the centre: through the plane.
    EXPECT_TRUE(isHitTriangleOBB(kTri, box));
    box.coord.m[3][1] = 0.75f;
    EXPECT_FALSE(isHitTriangleOBB(kTri, box));
    box.coord.m[3][1] = 0.6f;
    box.coord.m[2][2] = 0.0f;
    EXPECT_FALSE(isHitTriangleOBB(kTri, box));
}

TEST(TriangleOverlaps, TrianglePairs) {
    struct Case {
        const char* name;
        TriangleRecord b;
        bool hit;
    };
    const Case cases[] = {
        {"coplanar, same facing, overlapping", {v(1, 0, 1), v(1, 0, 5), v(5, 0, 1)}, true},
        {"coplanar, same facing, apart", {v(5, 0, 5), v(5, 0, 9), v(9, 0, 5)}, false},
        {"coplanar, opposite facing, overlapping", {v(1, 0, 1), v(5, 0, 1), v(1, 0, 5)}, true},
        {"coplanar, opposite facing, apart", {v(5, 0, 5), v(9, 0, 5), v(5, 0, 9)}, false},
        {"through an edge, crossing at a vertex inside", {v(1, -1, 1), v(1, 3, 1), v(1, -1, -3)}, true},
        {"chain links, both crossings outside", {v(1, 1, -1), v(1, -1, -1), v(1, 0.5f, 8)}, true},
        {"piercing the middle", {v(1, -1, 1), v(1.2f, 2, 1), v(1, 2, 1.3f)}, true},
        {"wholly above", {v(1, 1, 1), v(1, 2, 1), v(2, 1, 1)}, false},
        {"crossing the plane beside it", {v(5, -1, 5), v(5, 1, 5), v(6, 1, 5)}, false},
        {"parallel above", {v(0, 1, 0), v(0, 1, 4), v(4, 1, 0)}, false},
        // Crossing the plane 1 behind the edge z = 0, upright, with kTri's corner p0 facing its
        // middle: apart, though p0 lies inside it seen along its normal.
        {"upright behind an edge, facing a corner", {v(-1, -1, -1), v(2, -1, -1), v(-1, 2, -1)}, false},
        // One vertex on the plane, inside, the others off it: touching counts.
        {"standing on it by a vertex", {v(1, 0, 1), v(1, 2, 1), v(2, 2, 1)}, true},
        {"hanging from it by a vertex", {v(1, 0, 1), v(1, -2, 1), v(2, -2, 1)}, true},
        {"standing on it by its p1", {v(1, 2, 1), v(1, 0, 1), v(2, 2, 1)}, true},
        {"standing on it by its p2", {v(1, 2, 1), v(2, 2, 1), v(1, 0, 1)}, true},
        {"hanging from it by its p1", {v(1, -2, 1), v(1, 0, 1), v(2, -2, 1)}, true},
        {"hanging from it by its p2", {v(1, -2, 1), v(2, -2, 1), v(1, 0, 1)}, true},
        // A vertex on the plane outside A, the crossing from it running into A: whichever vertex
        // that is, both ends of the crossing are kept.
        // A flat B lying in A's plane has no crossing: it is tested in the plane.
        {"flat, in the plane, across it", {v(-1, 0, 1), v(2, 0, 1), v(5, 0, 1)}, true},
        {"flat, in the plane, apart", {v(5, 0, 5), v(6, 0, 5), v(7, 0, 5)}, false},
        {"crossing from its p0 on the plane outside", {v(-1, 0, 1), v(2, 1, 1), v(2, -1, 1)}, true},
        {"crossing from its p1 on the plane outside", {v(2, 1, 1), v(-1, 0, 1), v(2, -1, 1)}, true},
        {"crossing from its p2 on the plane outside", {v(2, 1, 1), v(2, -1, 1), v(-1, 0, 1)}, true},
        // The coplanar band is strict: exactly 0.001 off, facing the other way, is not in the plane.
        {"coplanar band, exactly 0.001 above", {v(1, 0.001f, 1), v(5, 0.001f, 1), v(1, 0.001f, 5)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHitTriangleTriangle(kTri, c.b), c.hit) << c.name;
    // Crossing the plane of a triangle far from the origin, through the origin: only A's three
    // edges are measured against the crossing.
    const TriangleRecord away{v(10, 0, 10), v(10, 0, 14), v(14, 0, 10)};
    EXPECT_FALSE(isHitTriangleTriangle(away, {v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0)}));
}

// The coplanar pairs: within 0.001 of kTri's plane with parallel normals, whichever way B faces,
// the pair is decided in the plane.
TEST(TriangleOverlaps, CoplanarPairsEitherFacing) {
    // B across kTri's long edge x + z = 4, its nearest vertex `gap` beyond it in the plane.
    auto across = [](f32 gap, bool sameFacing) {
        const f32 h = gap / std::sqrt(2.0f);
        const Vector3 P = v(2 + h, 0, 2 + h), Z = v(2 + h, 0, 5 + h), X = v(5 + h, 0, 2 + h);
        return sameFacing ? TriangleRecord{P, Z, X} : TriangleRecord{P, X, Z};
    };
    auto lifted = [](const TriangleRecord& t, f32 y) {
        return TriangleRecord{add(t.p0, v(0, y, 0)), add(t.p1, v(0, y, 0)), add(t.p2, v(0, y, 0))};
    };
    const TriangleRecord overlapSame{v(1, 0, 1), v(1, 0, 5), v(5, 0, 1)};
    const TriangleRecord overlapOpposite{v(1, 0, 1), v(5, 0, 1), v(1, 0, 5)};
    // kTri wholly inside it: none of its edges comes near kTri.
    const TriangleRecord aroundSame{v(-1, 0, -1), v(-1, 0, 9), v(9, 0, -1)};
    const TriangleRecord aroundOpposite{v(-1, 0, -1), v(9, 0, -1), v(-1, 0, 9)};
    const TriangleRecord insideOpposite{v(1, 0, 1), v(2, 0, 1), v(1, 0, 2)};
    struct Case {
        const char* name;
        TriangleRecord b;
        bool hit;
    };
    const Case cases[] = {
        // Every plane distance of B the same sign: no crossing to find.
        {"opposite facing, overlapping, 0.0005 above", lifted(overlapOpposite, 0.0005f), true},
        {"opposite facing, overlapping, 0.0005 below", lifted(overlapOpposite, -0.0005f), true},
        {"same facing, overlapping, 0.0005 above", lifted(overlapSame, 0.0005f), true},
        {"same facing, A inside B", aroundSame, true},
        {"opposite facing, A inside B", aroundOpposite, true},
        {"opposite facing, B inside A", insideOpposite, true},
        {"same facing, A inside B, 0.0005 above", lifted(aroundSame, 0.0005f), true},
        // Parallel planes 0.01 apart are not one plane.
        {"same facing, 0.01 above", lifted(kTri, 0.01f), false},
        {"opposite facing, 0.01 above", lifted(overlapOpposite, 0.01f), false},
        {"opposite facing, A inside B, 0.01 below", lifted(aroundOpposite, -0.01f), false},
        // In the plane, edges within sqrt(0.001) meet, as a segment in the plane meets a triangle.
        {"same facing, 0.01 beyond the long edge", across(0.01f, true), true},
        {"opposite facing, 0.01 beyond the long edge", across(0.01f, false), true},
        {"same facing, 0.05 beyond the long edge", across(0.05f, true), false},
        {"opposite facing, 0.05 beyond the long edge", across(0.05f, false), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHitTriangleTriangle(kTri, c.b), c.hit) << c.name;
        // The other way round: B tested against kTri.
        EXPECT_EQ(isHitTriangleTriangle(c.b, kTri), c.hit) << c.name << ", swapped";
    }

    // The same pairs turned out of the axes, so that the plane distances carry rounding of either
    // sign: a rotation about (1, 2, 3) by 0.7 and a shift.
    const Vector3 axis = normalised(v(1, 2, 3));
    const f32 cs = std::cos(0.7f), sn = std::sin(0.7f);
    auto turn = [&](const Vector3& p) {
        const Vector3 r =
            add(add(scale(p, cs), scale(cross(axis, p), sn)), scale(axis, dot(axis, p) * (1.0f - cs)));
        return add(r, v(0.3f, -1.7f, 2.9f));
    };
    auto turned = [&](const TriangleRecord& t) { return TriangleRecord{turn(t.p0), turn(t.p1), turn(t.p2)}; };
    const TriangleRecord a = turned(kTri);
    for (const Case& c : cases) {
        EXPECT_EQ(isHitTriangleTriangle(a, turned(c.b)), c.hit) << c.name << ", turned";
        EXPECT_EQ(isHitTriangleTriangle(turned(c.b), a), c.hit) << c.name << ", turned and swapped";
    }
}

TEST(TriangleOverlaps, VerticalRayHitsOnlyUpwardFaces) {
    const RayYRecord down{v(1, 5, 1), -10.0f};
    f32 t = 0.0f;
    GeomContact ray, tri;
    EXPECT_TRUE(contactRayYTriangle(down, kTri, &t, &ray, &tri));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(ray.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(ray.pos.x, 1.0f);
    EXPECT_EQ(ray.normal.y, -1.0f);
    EXPECT_EQ(tri.normal.y, 1.0f);
    EXPECT_TRUE(ray.bFind && tri.bFind);
    EXPECT_FLOAT_EQ(ray.toi, 0.5f);
    const TriangleRecord flipped{kTri.p0, kTri.p2, kTri.p1};
    EXPECT_FALSE(contactRayYTriangle(down, flipped, &t, &ray, &tri));
    EXPECT_FALSE(isHitRayYTriangle(down, flipped));
    EXPECT_TRUE(isHitRayYTriangle(down, kTri));
    EXPECT_FALSE(isHitRayYTriangle(RayYRecord{v(1, 5, 1), 10.0f}, kTri));
    // Outside each edge in turn; exactly on each edge is a hit.
    for (const Vector3& from : {v(-0.5f, 5, 1), v(3, 5, 3), v(1, 5, -0.5f)})
        EXPECT_FALSE(isHitRayYTriangle(RayYRecord{from, -10.0f}, kTri));
    for (const Vector3& from : {v(0, 5, 1), v(2, 5, 2), v(1, 5, 0)})
        EXPECT_TRUE(isHitRayYTriangle(RayYRecord{from, -10.0f}, kTri));
}

// The crossing of a ray and the brute-force point distance agree away from the edges.
TEST(TriangleOverlapProperties, RaysAndSegmentsAgreeWithDistances) {
    std::mt19937 rng{4242};
    auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    auto point = [&] { return v(u(-3, 3), u(-3, 3), u(-3, 3)); };
    for (int n = 0; n < 3000; ++n) {
        const TriangleRecord tri{point(), point(), point()};
        const SegmentRecord s{point(), point()};
        Vector3 x;
        f32 t = 0.0f;
        const bool hit = isHitTriangleSegment(tri, s, &x, &t);
        const f32 d = sqDistTriangleSegment(tri, s, nullptr);
        if (d > 1e-3f) {
            EXPECT_FALSE(hit) << n;
        }
        if (hit) {
            EXPECT_LE(sqDistTrianglePoint(tri, x), 1e-2f) << n;
        }
        const RayRecord ray{point(), normalised(point())};
        if (isHitTriangleRay(tri, ray, &x, &t)) {
            EXPECT_GE(t, 0.0f);
            EXPECT_LE(sqDistTrianglePoint(tri, x), 1e-2f) << n;
        }
    }
}

} // namespace
