#include "engine/geometry/triangle_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

// In the plane y = 0 with the normal +y: p0 the corner, p0->p1 along z, p2->p0 along x.
const TriangleRecord kFlatTri{v(0, 0, 0), v(0, 0, 4), v(4, 0, 0)};

TEST(TrianglePointContact, FaceEdgesAndVertices) {
    struct Case {
        Vector3 p;
        bool hit;
        Vector3 pos, normal;
        f32 distance;
    };
    const Case cases[] = {
        {v(1, 0.0005f, 1), true, v(1, 0.0005f, 1), v(0, 1, 0), 0.0f},
        {v(1, 0.002f, 1), false, v(1, 0, 1), v(0, 1, 0), 0.002f},
        // The face's band is strict: exactly 0.001 above is apart.
        {v(1, 0.001f, 1), false, v(1, 0, 1), v(0, 1, 0), 0.001f},
        {v(1, -0.002f, 1), false, v(1, 0, 1), v(0, -1, 0), 0.002f},
        // Exactly on each edge: touching with the face normal.
        {v(0, 0, 2), true, v(0, 0, 2), v(0, 1, 0), 0.0f},
        {v(2, 0, 2), true, v(2, 0, 2), v(0, 1, 0), 0.0f},
        {v(2, 0, 0), true, v(2, 0, 0), v(0, 1, 0), 0.0f},
        // Beyond an edge and beyond a vertex.
        {v(2, 0, -1), false, v(2, 0, 0), v(0, 0, -1), 1.0f},
        {v(-3, 4, 0), false, v(0, 0, 0), v(-0.6f, 0.8f, 0), 5.0f},
        {v(4.02f, 0, -0.01f), true, v(4, 0, 0), v(0, 1, 0), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        GeomContact r;
        r.bFind = true;
        EXPECT_EQ(contactTrianglePoint(kFlatTri, c.p, &r), c.hit);
        expectNear(r.pos, c.pos);
        expectNear(r.normal, c.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-6f);
        EXPECT_FALSE(r.bFind); // only the result says touching
        EXPECT_EQ(r.toi, 0.0f);
    }
}

TEST(TriangleSphereContact, TouchesWithinTheTolerance) {
    GeomContact t, s;
    EXPECT_TRUE(contactTriangleSphere(kFlatTri, {{1, 0.5005f, 1}, 0.5f}, &t, &s));
    EXPECT_NEAR(t.distance, 0.0005f, 1e-6f);
    EXPECT_TRUE(t.bFind && s.bFind);
    EXPECT_FALSE(contactTriangleSphere(kFlatTri, {{1, 0.5015f, 1}, 0.5f}, &t, &s));
    EXPECT_NEAR(s.distance, 0.0015f, 1e-6f);
    expectNear(s.pos, v(1, 0.0015f, 1));
    expectNear(s.normal, v(0, -1, 0));
    expectNear(t.normal, v(0, 1, 0));
    // Beneath the face, sunk in.
    EXPECT_TRUE(contactTriangleSphere(kFlatTri, {{1, -0.25f, 1}, 0.5f}, &t, &s));
    EXPECT_FLOAT_EQ(t.distance, -0.25f);
    expectNear(t.normal, v(0, -1, 0));
    expectNear(s.pos, v(1, 0.25f, 1));
}

TEST(TriangleLineContact, CrossingsPushesAndSeparations) {
    GeomContact r;
    f32 t = -1;
    // A ray piercing close to its origin: pushed back along itself.
    EXPECT_TRUE(contactTriangleRay(kFlatTri, {v(1, 0.1f, 1), v(0, -1, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(t, 0.1f);
    expectNear(r.pos, v(1, 0, 1));
    expectNear(r.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(r.distance, -0.1f);
    EXPECT_TRUE(r.bFind);
    // Far from its origin: pushed sideways across the nearest edge.
    EXPECT_TRUE(contactTriangleRay(kFlatTri, {v(0.5f, 5, 1.5f), v(0, -1, 0)}, &r, &t));
    expectNear(r.pos, v(0, 0, 1.5f));
    expectNear(r.normal, v(-1, 0, 0));
    EXPECT_FLOAT_EQ(r.distance, -0.5f);
    EXPECT_TRUE(r.bFind);
    // The line gives the sideways push whatever the side of its origin.
    EXPECT_TRUE(contactTriangleLine(kFlatTri, {v(0.5f, 0.1f, 1.5f), v(0, 1, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(t, -0.1f);
    EXPECT_FLOAT_EQ(r.distance, -0.5f);
    // A ray pointing away is judged by its origin alone.
    EXPECT_FALSE(contactTriangleRay(kFlatTri, {v(1, 1, 1), v(0, 1, 0)}, &r, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(r.distance, 1.0f);
    // A parallel line likewise: touching 0.0005 above the face, apart at 2.
    EXPECT_TRUE(contactTriangleLine(kFlatTri, {v(1, 0.0005f, 1), v(1, 0, 0)}, &r, &t));
    EXPECT_FALSE(contactTriangleLine(kFlatTri, {v(1, 2, 1), v(1, 0, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(r.distance, 2.0f);
    // Crossing beyond edge p2->p0: the record on the line, its normal towards the edge.
    EXPECT_FALSE(contactTriangleLine(kFlatTri, {v(2, 3, -1), v(0, -1, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(r.pos, v(2, 0, -1));
    expectNear(r.normal, v(0, 0, 1));
    EXPECT_FLOAT_EQ(r.distance, 1.0f);
    // Crossing beyond vertex p2.
    EXPECT_FALSE(contactTriangleRay(kFlatTri, {v(5, 3, -1), v(0, -1, 0)}, &r, &t));
    expectNear(r.pos, v(5, 0, -1));
    EXPECT_NEAR(r.distance, std::sqrt(2.0f), 1e-5f);
    // Without a record only the crossing decides.
    EXPECT_TRUE(contactTriangleLine(kFlatTri, {v(1, 3, 1), v(0, -1, 0)}, nullptr, &t));
}

// A vertical line crossing the plane beyond each edge and each vertex: the record on the line where
// it crosses, its normal towards that feature.
TEST(TriangleLineContact, CrossingBeyondEachFeature) {
    struct Case {
        const char* name;
        Vector3 at;     // where the line crosses y = 0
        Vector3 normal; // towards the nearest feature
        f32 distance;
    };
    const f32 r2 = 1.0f / std::sqrt(2.0f), r5 = 1.0f / std::sqrt(5.0f);
    const Case cases[] = {
        {"beyond edge p0->p1", v(-1, 0, 2), v(1, 0, 0), 1.0f},
        {"beyond edge p2->p0", v(2, 0, -1), v(0, 0, 1), 1.0f},
        {"beyond edge p1->p2", v(3, 0, 3), v(-r2, 0, -r2), std::sqrt(2.0f)},
        {"beyond vertex p0", v(-1, 0, -1), v(r2, 0, r2), std::sqrt(2.0f)},
        {"beyond vertex p1", v(-1, 0, 6), v(r5, 0, -2 * r5), std::sqrt(5.0f)},
        {"beyond vertex p2", v(6, 0, -1), v(-2 * r5, 0, r5), std::sqrt(5.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeomContact r;
        f32 t = -1;
        EXPECT_FALSE(contactTriangleLine(kFlatTri, {add(c.at, v(0, 3, 0)), v(0, -1, 0)}, &r, &t));
        EXPECT_FLOAT_EQ(t, 3.0f);
        expectNear(r.pos, c.at);
        expectNear(r.normal, c.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-5f);
        EXPECT_FALSE(r.bFind);
    }
}

TEST(TriangleSegmentContact, CoplanarSegments) {
    GeomContact r;
    f32 t = -1;
    // Cutting across with both ends outside: touching, the normal against the segment.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(-1, 0, 1), v(5, 0, 1)}, &r, &t));
    EXPECT_EQ(r.distance, 0.0f);
    expectNear(r.normal, v(-1, 0, 0));
    expectNear(r.pos, v(0, 0, 1));
    EXPECT_FLOAT_EQ(t, 1.0f);
    // p1 inside: at p1, parameter 0.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(-1, 0, 1), v(1, 0, 1)}, &r, &t));
    expectNear(r.pos, v(1, 0, 1));
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_EQ(t, 0.0f);
    // In the plane but apart beyond edge p2->p0.
    EXPECT_FALSE(contactTriangleSegment(kFlatTri, {v(1, 0, -2), v(3, 0, -2)}, &r, &t));
    EXPECT_FLOAT_EQ(r.distance, 2.0f);
    expectNear(r.normal, v(0, 0, -1));
    EXPECT_FALSE(r.bFind);
    // The band is strict: parallel exactly 0.001 above the face is apart, 0.001 away.
    EXPECT_FALSE(contactTriangleSegment(kFlatTri, {v(1, 0.001f, 1), v(2, 0.001f, 1)}, &r, &t));
    EXPECT_FLOAT_EQ(r.distance, 0.001f);
    EXPECT_FALSE(r.bFind);
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(1, 0.0009f, 1), v(2, 0.0009f, 1)}, &r, &t));
    EXPECT_EQ(r.distance, 0.0f);
}

TEST(TriangleSegmentContact, CrossingAndApart) {
    GeomContact r;
    f32 t = -1;
    // Piercing near the middle: the shallow plane push wins.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(1, -0.1f, 1), v(1, 2, 1)}, &r, &t));
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_FLOAT_EQ(r.distance, -0.1f);
    EXPECT_EQ(t, 0.0f);
    // Deep both ways but near an edge: the edge push wins.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(0.05f, -1, 1), v(0.05f, 1, 1)}, &r, &t));
    expectNear(r.pos, v(0, 0, 1));
    expectNear(r.normal, v(-1, 0, 0));
    EXPECT_NEAR(r.distance, -0.05f, 1e-6f);
    EXPECT_NEAR(t, 1.0f, 1e-6f);
    // Crossing just beyond edge p2->p0, within the overlap test's slack: touching that edge.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(2, -1, -0.002f), v(2, 1, -0.002f)}, &r, &t));
    expectNear(r.pos, v(2, 0, -0.002f));
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_EQ(r.distance, 0.0f);
    EXPECT_TRUE(r.bFind);
    EXPECT_NEAR(t, 1.0f, 1e-6f);
    // Crossing at x = 0.2 from below edge p0->p1's side: the lower end's edge, which the segment
    // passes nearer than the crossing does, gives the shorter push.
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(-0.2f, -1, 1), v(0.6f, 1, 1)}, &r, &t));
    EXPECT_NEAR(r.distance, -0.18569534f, 1e-5f);
    expectNear(r.pos, v(0, 0, 1), 1e-5f);
    expectNear(r.normal, normalised(v(-0.17241379f, 0.06896552f, 0)), 1e-4f);
    EXPECT_NEAR(t, 0.46551724f * std::sqrt(4.64f), 1e-4f);
    // Apart above the face.
    EXPECT_FALSE(contactTriangleSegment(kFlatTri, {v(1, 1, 1), v(1, 3, 1)}, &r, &t));
    EXPECT_FLOAT_EQ(r.distance, 1.0f);
    expectNear(r.pos, v(1, 0, 1));
    // Apart beyond edge p2->p0, joined to it.
    EXPECT_FALSE(contactTriangleSegment(kFlatTri, {v(2, 1, -1), v(2, 3, -1)}, &r, &t));
    expectNear(r.pos, v(2, 0, 0));
    EXPECT_NEAR(r.distance, std::sqrt(2.0f), 1e-5f);
    expectNear(r.normal, normalised(v(0, 1, -1)));
    EXPECT_EQ(t, 0.0f);
    // Apart beyond vertex p0: the nearer of its two edges.
    EXPECT_FALSE(contactTriangleSegment(kFlatTri, {v(-1, 1, -1), v(-1, 3, -1)}, &r, &t));
    expectNear(r.pos, v(0, 0, 0));
    EXPECT_NEAR(r.distance, std::sqrt(3.0f), 1e-5f);
}

TEST(TriangleCapsuleContact, AxisThroughAnEdgeTakesTheEdgeNormal) {
    GeomContact t, c;
    // Through edge p2->p0 at x = 2: the normal points away from the opposite vertex p1.
    EXPECT_TRUE(contactTriangleCapsule(kFlatTri, {v(2, -1, 0), v(2, 1, 0), 0.25f}, &t, &c));
    expectNear(t.normal, v(0, 0, -1));
    expectNear(t.pos, v(2, 0, 0));
    EXPECT_FLOAT_EQ(t.distance, -0.25f);
    expectNear(c.normal, v(0, 0, 1));
    expectNear(c.pos, v(2, 0, 0.25f));
    // The bare segment has no edge normal: it lies on the edge, pushed out by nothing.
    GeomContact s;
    f32 param = -1;
    EXPECT_TRUE(contactTriangleSegment(kFlatTri, {v(2, -1, 0), v(2, 1, 0)}, &s, &param));
    EXPECT_EQ(s.distance, 0.0f);
    EXPECT_FLOAT_EQ(param, 1.0f);
    expectNear(s.normal, v(0, 0, 0));
    // Above the face within the radius, and out of reach.
    EXPECT_TRUE(contactTriangleCapsule(kFlatTri, {v(1, 0.3f, 1), v(2, 0.3f, 1), 0.5f}, &t, &c));
    EXPECT_NEAR(t.distance, -0.2f, 1e-6f);
    expectNear(c.pos, v(1, -0.2f, 1));
    EXPECT_FALSE(contactTriangleCapsule(kFlatTri, {v(1, 0.5f, 1), v(2, 0.5f, 1), 0.5f}, &t, &c));
    // Too short for an axis: the sphere.
    EXPECT_TRUE(contactTriangleCapsule(kFlatTri, {v(1, 0.4f, 1), v(1, 0.41f, 1), 0.5f}, &t, &c));
    EXPECT_NEAR(t.distance, -0.1f, 1e-6f);
}

// The nearest of a 64 x 64 barycentric grid of the triangle, with `dist` the distance from one grid
// point; the true distance lies within a cell of it.
template <class Dist> f32 sampledDistance(const TriangleRecord& tri, Dist dist) {
    f32 best = FLT_MAX;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; i + j < 64; ++j) {
            const f32 a = i / 63.0f, b = j / 63.0f;
            const Vector3 p = add(tri.p0, add(scale(sub(tri.p1, tri.p0), a), scale(sub(tri.p2, tri.p0), b)));
            best = std::min(best, dist(p));
        }
    return best;
}

TEST(TriangleContactProperties, DistancesMatchTheSampledTriangle) {
    std::mt19937 rng(65);
    std::uniform_real_distribution<f32> u(-3.0f, 3.0f);
    auto point = [&] { return v(u(rng), u(rng), u(rng)); };
    for (int i = 0; i < 200; ++i) {
        const TriangleRecord tri{point(), point(), point()};
        const f32 cell = std::max({length(sub(tri.p1, tri.p0)), length(sub(tri.p2, tri.p0)),
                                   length(sub(tri.p2, tri.p1))}) /
                         63.0f * 1.5f;
        const Vector3 p = point();
        GeomContact r;
        if (!contactTrianglePoint(tri, p, &r)) {
            const f32 want = sampledDistance(tri, [&](const Vector3& q) { return length(sub(p, q)); });
            EXPECT_LE(r.distance, want + 1e-4f);
            EXPECT_GE(r.distance, want - cell);
            // The record's point is on the triangle at that distance from p.
            EXPECT_NEAR(length(sub(p, r.pos)), r.distance, 1e-4f);
        }
        const SegmentRecord s{point(), point()};
        f32 t = 0;
        if (!contactTriangleSegment(tri, s, &r, &t)) {
            const f32 want = sampledDistance(
                tri, [&](const Vector3& q) { return std::sqrt(sqDistPointSegment(s, q, nullptr)); });
            EXPECT_LE(r.distance, want + 1e-4f);
            EXPECT_GE(r.distance, want - cell);
        }
    }
}

} // namespace

namespace {

// An obtuse triangle's regions reach past their own feature: this point lies in the region of
// vertex p1, yet nearest the edge p1->p2.
TEST(TrianglePointContact, ObtuseTriangleTakesTheNearestEdge) {
    const TriangleRecord obtuse{v(0, 0, 0), v(10, 0, 0), v(11, 0, 1)};
    const Vector3 p = v(11, 0, -0.2f);
    GeomContact r;
    EXPECT_FALSE(contactTrianglePoint(obtuse, p, &r));
    f32 t = 0;
    const f32 toEdge = std::sqrt(sqDistPointSegment({obtuse.p1, obtuse.p2}, p, &t));
    EXPECT_NEAR(r.distance, toEdge, 1e-5f);
    EXPECT_LT(r.distance, length(sub(p, obtuse.p1)) - 0.1f);
    expectNear(r.pos, add(obtuse.p1, scale(normalised(sub(obtuse.p2, obtuse.p1)), t)), 1e-5f);
}

} // namespace
