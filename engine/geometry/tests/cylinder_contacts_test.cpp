#include "engine/geometry/cylinder_contacts.h"

#include "engine/core/math/vector_ops.h"

#include "engine/geometry/tests/cylinder_reference.h"
#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

const CapsuleRecord kUprightCyl{v(0, 0, 0), v(0, 4, 0), 1.0f}; // upright, r 1, L 4

TEST(CylinderPointContact, InsideBesideAndBeyond) {
    struct Case {
        Vector3 p;
        bool hit;
        Vector3 pos, normal;
        f32 distance;
    };
    const Case cases[] = {
        // 0.1 from the axis at the middle: side -0.9 beats cap -2.
        {v(0.1f, 2, 0), true, v(1, 2, 0), v(1, 0, 0), -0.9f},
        // Near the p1 cap inside: the cap is shallower.
        {v(0.5f, 3.8f, 0), true, v(0.5f, 4, 0), v(0, 1, 0), -0.2f},
        {v(0.5f, 3.9995f, 0), true, v(0.5f, 4, 0), v(0, 1, 0), -0.0005f},
        // On the p0 cap face inside the radius: touching at distance 0, the cap's normal.
        {v(0.5f, 0, 0), true, v(0.5f, 0, 0), v(0, -1, 0), 0.0f},
        {v(0, 4, 0.3f), true, v(0, 4, 0.3f), v(0, 1, 0), 0.0f},
        // Beside the side, beyond a cap face, beyond the rim.
        {v(1.5f, 2, 0), false, v(1, 2, 0), v(1, 0, 0), 0.5f},
        {v(0.5f, 5, 0), false, v(0.5f, 4, 0), v(0, 1, 0), 1.0f},
        {v(2, 5, 0), false, v(1, 4, 0), normalised(v(1, 1, 0)), std::sqrt(2.0f)},
        {v(0, -2, -3), false, v(0, 0, -1), normalised(v(0, -1, -1)), std::sqrt(8.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        GeomContact r;
        EXPECT_EQ(contactCylinderPoint(kUprightCyl, c.p, &r), c.hit);
        expectNear(r.pos, c.pos);
        expectNear(r.normal, c.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-5f);
        EXPECT_EQ(r.bFind, c.hit);
        EXPECT_EQ(r.toi, 0.0f);
    }
}

TEST(CylinderPointContact, MatchesTheSignedDistance) {
    std::mt19937 rng(115);
    std::uniform_real_distribution<f32> u(-3.0f, 3.0f), rad(0.2f, 1.5f);
    for (int i = 0; i < 2000; ++i) {
        const CapsuleRecord c{v(u(rng), u(rng), u(rng)), v(u(rng), u(rng), u(rng)), rad(rng)};
        const Vector3 p = v(u(rng), u(rng), u(rng));
        const f32 want = cylinder_ref::signedDistance(c, p);
        GeomContact r;
        EXPECT_EQ(contactCylinderPoint(c, p, &r), want < 0.0f || (want == 0.0f && r.bFind));
        EXPECT_NEAR(r.distance, want, 1e-4f);
        // The record's point is the nearest surface point: the point lies `distance` along the normal.
        expectNear(add(r.pos, scale(r.normal, r.distance)), p, 1e-4f);
    }
}

TEST(CylinderSphereContact, SideAndCap) {
    GeomContact c, s;
    EXPECT_TRUE(
        contactCylinderSphere(kUprightCyl, {{1.5f, 2, 0}, 0.5f}, &c, &s)); // touching the side exactly
    EXPECT_EQ(c.distance, 0.0f);
    expectNear(s.pos, v(1, 2, 0));
    expectNear(s.normal, v(-1, 0, 0));
    EXPECT_FALSE(contactCylinderSphere(kUprightCyl, {{0, 5, 0}, 0.5f}, &c, &s));
    EXPECT_FLOAT_EQ(c.distance, 0.5f);
    expectNear(c.pos, v(0, 4, 0));
    expectNear(s.pos, v(0, 4.5f, 0));
    EXPECT_TRUE(contactCylinderSphere(kUprightCyl, {{0, 4.25f, 0.5f}, 0.5f}, &c, &s));
    EXPECT_FLOAT_EQ(c.distance, -0.25f);
    expectNear(c.normal, v(0, 1, 0));
}

TEST(CylinderLinearContact, LinesAndRaysThroughTheMiddle) {
    GeomContact r;
    f32 t = -1;
    // Across the middle at 0.3 from the axis: the disc crossing pushes out sideways.
    EXPECT_TRUE(contactCylinderLine(kUprightCyl, {v(-5, 2, 0.3f), v(1, 0, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, -0.7f, 1e-5f);
    expectNear(r.normal, v(0, 0, 1), 1e-5f);
    expectNear(r.pos, v(0, 2, 1), 1e-5f);
    EXPECT_NEAR(t, 5.0f, 1e-5f);
    // Passing beside: the point test of the nearest line point.
    EXPECT_FALSE(contactCylinderLine(kUprightCyl, {v(-5, 2, 1.5f), v(1, 0, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, 0.5f, 1e-5f);
    // A ray from outside across the middle, and one pointing away (its origin decides).
    EXPECT_TRUE(contactCylinderRay(kUprightCyl, {v(-5, 2, 0.3f), v(1, 0, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, -0.7f, 1e-5f);
    EXPECT_FALSE(contactCylinderRay(kUprightCyl, {v(-5, 2, 0.3f), v(-1, 0, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, std::sqrt(25.09f) - 1.0f, 1e-4f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(r.bFind);
}

TEST(CylinderLinearContact, Segments) {
    GeomContact r;
    f32 t = -1;
    // Across the axis: the point test of its nearest point.
    EXPECT_TRUE(contactCylinderSegment(kUprightCyl, {v(-5, 2, 0.3f), v(5, 2, 0.3f)}, &r, &t));
    EXPECT_NEAR(r.distance, -0.7f, 1e-5f);
    EXPECT_NEAR(t, 5.0f, 1e-5f);
    // Along the axis through the whole cylinder: the normal from a reference direction, across it.
    EXPECT_TRUE(contactCylinderSegment(kUprightCyl, {v(0, -1, 0), v(0, 5, 0)}, &r, &t));
    EXPECT_NEAR(r.normal.y, 0.0f, 1e-6f);
    EXPECT_NEAR(length(r.normal), 1.0f, 1e-5f);
    EXPECT_NEAR(r.distance, -1.0f, 1e-5f);
    // One end inside, out through the side: the side is shallower than the cap.
    EXPECT_TRUE(contactCylinderSegment(kUprightCyl, {v(0.5f, 2, 0), v(3, 2.2f, 0)}, &r, &t));
    EXPECT_GT(r.normal.x, 0.99f);
    EXPECT_GT(r.distance, -1.0f);
    EXPECT_LT(r.distance, 0.0f);
    // One end just under the p1 cap, out through it: the cap is the shallower way out.
    EXPECT_TRUE(contactCylinderSegment(kUprightCyl, {v(0.2f, 3.9f, 0), v(0.3f, 6, 0)}, &r, &t));
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_NEAR(r.distance, -0.1f, 1e-5f);
    EXPECT_EQ(t, 0.0f);
    // Beside the middle, apart.
    EXPECT_FALSE(contactCylinderSegment(kUprightCyl, {v(2, 1, 0), v(2, 3, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, 1.0f, 1e-5f);
    expectNear(r.normal, v(1, 0, 0), 1e-5f);
    // Above the cap face, and beyond the rim.
    EXPECT_FALSE(contactCylinderSegment(kUprightCyl, {v(-0.5f, 4.5f, 0), v(0.5f, 5, 0)}, &r, &t));
    EXPECT_NEAR(r.distance, 0.5f, 1e-5f);
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(contactCylinderSegment(kUprightCyl, {v(2, 5, -1), v(2, 5, 1)}, &r, &t));
    EXPECT_NEAR(r.distance, std::sqrt(2.0f), 1e-4f);
    expectNear(r.pos, v(1, 4, 0), 1e-4f);
}

TEST(CylinderCapsuleContact, WidensTheSegmentTest) {
    GeomContact c, k;
    EXPECT_FALSE(contactCylinderCapsule(kUprightCyl, {v(2, 1, 0), v(2, 3, 0), 0.5f}, &c, &k));
    EXPECT_NEAR(c.distance, 0.5f, 1e-5f);
    expectNear(k.pos, v(1.5f, k.pos.y, 0), 1e-5f);
    expectNear(k.normal, v(-1, 0, 0), 1e-5f);
    EXPECT_TRUE(contactCylinderCapsule(kUprightCyl, {v(1.5f, 1, 0), v(1.5f, 3, 0), 0.5f}, &c, &k));
    EXPECT_NEAR(c.distance, 0.0f, 1e-5f);
    EXPECT_TRUE(c.bFind && k.bFind);
}

} // namespace
