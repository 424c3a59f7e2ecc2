#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/mpr_casts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"
#include "engine/geometry/triangle_box_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

const AabbRecord kUnitBox{v(-1, -1, -1), v(1, 1, 1)};

AabbRecord boxAt(const Vector3& c, f32 h = 1.0f) {
    return {v(c.x - h, c.y - h, c.z - h), v(c.x + h, c.y + h, c.z + h)};
}

AabbRecord moved(const AabbRecord& b, const Vector3& m, f32 t) {
    return {add(b.minpos, scale(m, t)), add(b.maxpos, scale(m, t))};
}

TEST(MprCast, BoxMovingOntoABoxTakesTheDirectStep) {
    const DvCollisionMpr mpr;
    GeomContact a = geom_test::markedRecord(), b = geom_test::markedRecord();
    ASSERT_TRUE(mpr.castAABBAABB(kUnitBox, boxAt(v(5, 0, 0)), v(4, 0, 0), v(0, 0, 0), a, b));
    EXPECT_FLOAT_EQ(a.toi, 0.75f);
    EXPECT_FLOAT_EQ(b.toi, 0.75f);
    expectNear(a.pos, v(4, -1, -1));
    expectNear(b.pos, v(4, -1, -1));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    EXPECT_EQ(a.distance, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);

    f32 travel = -1.0f;
    GeomContact forA, forB;
    ASSERT_TRUE(sweepAABBAABB(kUnitBox, boxAt(v(5, 0, 0)), v(4, 0, 0), &travel, &forA, &forB));
    EXPECT_FLOAT_EQ(travel, 3.0f);
    EXPECT_FLOAT_EQ(forA.toi, 3.0f);
    EXPECT_EQ(forB.toi, 0.0f);
}

TEST(MprCast, MissesWriteNothing) {
    const DvCollisionMpr mpr;
    struct Case {
        const char* name;
        Vector3 motion;
    };
    const Case cases[] = {
        {"apart", v(-4, 0, 0)}, {"short of it", v(1, 0, 0)}, {"just short", v(2.999f, 0, 0)}};
    for (const Case& c : cases) {
        GeomContact a = geom_test::markedRecord(), b = geom_test::markedRecord();
        EXPECT_FALSE(mpr.castAABBAABB(kUnitBox, boxAt(v(5, 0, 0)), c.motion, v(0, 0, 0), a, b)) << c.name;
        geom_test::expectMarked(a);
        geom_test::expectMarked(b);
    }
    GeomContact a, b;
    EXPECT_TRUE(mpr.castAABBAABB(kUnitBox, boxAt(v(5, 0, 0)), v(3, 0, 0), v(0, 0, 0), a, b)); // λ' exactly 1
    EXPECT_FLOAT_EQ(a.toi, 1.0f);
}

TEST(MprCast, ThePartnerMovingGivesTheSameFraction) {
    const DvCollisionMpr mpr;
    const SphereRecord ball{Float3{5, 0.5f, 0.3f}, 1.0f};
    GeomContact a1, b1, a2, b2;
    ASSERT_TRUE(mpr.castAABBSphere(kUnitBox, ball, v(4, 0, 0), v(0, 0, 0), a1, b1));
    ASSERT_TRUE(mpr.castAABBSphere(kUnitBox, ball, v(0, 0, 0), v(-4, 0, 0), a2, b2));
    EXPECT_NEAR(a1.toi, a2.toi, 1e-5f);
    EXPECT_NEAR(a1.toi, 0.75f, 1e-3f);
}

TEST(MprCast, AnIdentityOrientedBoxIsTheBox) {
    const DvCollisionMpr mpr;
    const Vector3 centre = v(5, 0.5f, -0.25f);
    GeomContact a1, b1, a2, b2;
    const bool viaBox = mpr.castAABBAABB(kUnitBox, boxAt(centre, 0.5f), v(4, 0.3f, 0), v(0, 0, 0), a1, b1);
    const bool viaObb = mpr.castAABBOBB(kUnitBox, geom_test::axisBox(centre, v(0.5f, 0.5f, 0.5f)),
                                        v(4, 0.3f, 0), v(0, 0, 0), a2, b2);
    ASSERT_TRUE(viaBox);
    ASSERT_EQ(viaBox, viaObb);
    EXPECT_FLOAT_EQ(a1.toi, a2.toi);
    expectNear(a1.pos, a2.pos);
}

// Without a single pass the fraction stays 0 and the report is the direct one: W1's supports.
TEST(MprCast, NoPassesGiveTheDirectReportAtTheStart) {
    const DvCollisionMpr mpr(0.001f, 0);
    GeomContact a, b;
    ASSERT_TRUE(mpr.castAABBAABB(kUnitBox, boxAt(v(5, 0, 0)), v(4, 0, 0), v(0, 0, 0), a, b));
    EXPECT_EQ(a.toi, 0.0f);
    expectNear(a.pos, v(1, -1, -1));
    expectNear(b.pos, v(4, -1, -1));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
}

// A ball met on one of the box's edges: the cast closes in over several passes, building a portal
// in each, and leaves when its advance has become too small to count. The report is the last
// portal moved to the fraction reached: on the edge, normals across it, the partner's opposite.
TEST(MprCast, AnEdgeContactLeavesOnASmallAdvanceInALaterPass) {
    const DvCollisionMpr mpr;
    // The edge x = 1, z = 1 (y = 1, z = 1 for the second) reaches the ball's surface when
    // (4 - 4λ)² + 0.5² = 1.
    const f32 exact = (4.0f - std::sqrt(0.75f)) / 4.0f;
    struct Case {
        Float3 centre;
        Vector3 onEdge, normal;
    };
    const f32 c = std::sqrt(0.75f);
    const Case cases[] = {
        {Float3{5, 0.5f, 1.5f}, v(1 + 4 * exact, 0.5f, 1), v(c, 0, 0.5f)},
        {Float3{5, 1.5f, 0.5f}, v(1 + 4 * exact, 1, 0.5f), v(c, 0.5f, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.centre.y);
        const SphereRecord ball{k.centre, 1.0f};
        GeomContact a = geom_test::markedRecord(), b = geom_test::markedRecord();
        ASSERT_TRUE(mpr.castAABBSphere(kUnitBox, ball, v(4, 0, 0), v(0, 0, 0), a, b));
        // Never early, and late by at most the cast's tolerance along the motion.
        EXPECT_GE(a.toi, exact - 1e-6f);
        EXPECT_LE((a.toi - exact) * 4.0f, DvCollisionMpr::kTolerance);
        EXPECT_EQ(a.toi, b.toi);
        expectNear(a.pos, k.onEdge, 0.02f);
        expectNear(b.pos, k.onEdge, 0.02f);
        expectNear(a.normal, k.normal, 0.03f); // the portal's plane, not the exact normal
        expectNear(b.normal, scale(a.normal, -1.0f), 0.0f);
        EXPECT_EQ(a.distance, 0.0f);
        EXPECT_TRUE(a.bFind && b.bFind);
    }
}

// The box sweeps against a bisection of the static test along the motion, on seeded cases.
TEST(MprCast, SweepsAgreeWithABisectionOfTheStaticTest) {
    std::mt19937 rng(78);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
    struct Pair {
        const char* name;
        std::function<bool(const AabbRecord&)> touching;
        std::function<bool(const Vector3&, f32*)> sweep;
        // Flat partners are met exactly; a curved one within the cast's 0.001 of its surface, so
        // never early and at most that late along the motion.
        bool curved;
    };
    int hits = 0, cases = 0;
    for (int n = 0; n < 200; ++n) {
        const Vector3 target = v(4 * u(rng), 4 * u(rng), 4 * u(rng));
        const Vector3 motion = add(sub(target, v(0, 0, 0)), v(u(rng), u(rng), u(rng)));
        const SphereRecord ball{Float3{target.x, target.y, target.z}, 0.5f + 0.5f * std::fabs(u(rng))};
        const AabbRecord box = boxAt(target, 0.3f + 0.5f * std::fabs(u(rng)));
        const CapsuleRecord capsule{target, add(target, v(u(rng), u(rng), u(rng))), 0.4f};
        const ObbRecord obb = geom_test::axisBox(target, v(0.4f, 0.6f, 0.5f));
        const Pair pairs[] = {
            {"sphere", [&](const AabbRecord& a) { return contactSphereAABB(ball, a, nullptr, nullptr); },
             [&](const Vector3& m, f32* t) {
                 return sweepAABBSphere(kUnitBox, ball, m, t, nullptr, nullptr);
             },
             true},
            {"box", [&](const AabbRecord& a) { return contactAABBAABB(a, box, nullptr, nullptr); },
             [&](const Vector3& m, f32* t) { return sweepAABBAABB(kUnitBox, box, m, t, nullptr, nullptr); },
             false},
            {"capsule", [&](const AabbRecord& a) { return contactAABBCapsule(a, capsule, nullptr, nullptr); },
             [&](const Vector3& m, f32* t) {
                 return sweepAABBCapsule(kUnitBox, capsule, m, t, nullptr, nullptr);
             },
             true},
            {"obb", [&](const AabbRecord& a) { return contactAABBOBB(a, obb, nullptr, nullptr); },
             [&](const Vector3& m, f32* t) { return sweepAABBOBB(kUnitBox, obb, m, t, nullptr, nullptr); },
             false},
        };
        for (const Pair& p : pairs) {
            if (p.touching(kUnitBox))
                continue;
            ++cases;
            // Bisect the first touch along the motion; the static test is monotone enough here.
            const int steps = 400;
            f32 first = -1.0f;
            for (int i = 1; i <= steps && first < 0.0f; ++i)
                if (p.touching(moved(kUnitBox, motion, static_cast<f32>(i) / steps)))
                    first = static_cast<f32>(i) / steps;
            f32 travel = -1.0f;
            const bool hit = p.sweep(motion, &travel);
            if (first < 0.0f) {
                EXPECT_FALSE(hit) << p.name << " case " << n;
                continue;
            }
            f32 lo = first - 1.0f / steps, hi = first;
            for (int i = 0; i < 30; ++i) {
                const f32 mid = 0.5f * (lo + hi);
                (p.touching(moved(kUnitBox, motion, mid)) ? hi : lo) = mid;
            }
            ASSERT_TRUE(hit) << p.name << " case " << n;
            ++hits;
            const f32 l = length(motion);
            if (p.curved) {
                EXPECT_GE(travel / l, lo - 1e-4f) << p.name << " case " << n;
                EXPECT_LE(travel - hi * l, 1.5f * DvCollisionMpr::kTolerance) << p.name << " case " << n;
            } else {
                EXPECT_NEAR(travel / l, hi, 1e-4f) << p.name << " case " << n;
            }
        }
    }
    EXPECT_GT(hits, cases / 4);
}

TEST(MovingBoxSweep, StaticContactAndShortMotion) {
    GeomContact forA, forB;
    f32 travel = -1.0f;
    // Touching, no motion: the static contact.
    EXPECT_TRUE(sweepAABBAABB(kUnitBox, boxAt(v(2, 0, 0)), v(0, 0, 0), &travel, &forA, &forB));
    EXPECT_EQ(travel, 0.0f);
    // Apart and barely moving.
    EXPECT_FALSE(sweepAABBAABB(kUnitBox, boxAt(v(3, 0, 0)), v(1e-4f, 0, 0), &travel, &forA, &forB));
    // Half of a motion of length 2: the travel in world units for A, 0 for B.
    ASSERT_TRUE(sweepAABBAABB(kUnitBox, boxAt(v(3, 0, 0)), v(2, 0, 0), &travel, &forA, &forB));
    EXPECT_FLOAT_EQ(travel, 1.0f);
    EXPECT_FLOAT_EQ(forA.toi, 1.0f);
    EXPECT_EQ(forB.toi, 0.0f);
    EXPECT_TRUE(forA.bFind && forB.bFind);
    // The sphere's static routine fills the records exchanged.
    const SphereRecord ball{Float3{1.5f, 0, 0}, 1.0f};
    GeomContact direct;
    contactSphereAABB(ball, kUnitBox, nullptr, &direct);
    ASSERT_TRUE(sweepAABBSphere(kUnitBox, ball, v(1, 0, 0), nullptr, &forA, nullptr));
    expectNear(forA.pos, direct.pos);
    expectNear(forA.normal, direct.normal);
}

TEST(MovingBoxSweep, TriangleWithinTheWideningAndHalfway) {
    const TriangleRecord floor{v(-5, 0, -5), v(-5, 0, 5), v(5, 0, 0)};
    // 0.05 above the floor: no static contact, inside the 0.08 widening.
    const AabbRecord hovering{v(-0.5f, 0.05f, -0.5f), v(0.5f, 1, 0.5f)};
    GeomContact ta, tb;
    clearContact(ta);
    clearContact(tb);
    ASSERT_FALSE(contactTriangleAABB(floor, hovering, &tb, &ta));
    GeomContact forA, forB;
    f32 travel = -1.0f;
    ASSERT_TRUE(sweepAABBTriangle(hovering, floor, v(0, -1, 0), &travel, &forA, &forB, 0.0001f, 0.001f));
    EXPECT_EQ(travel, 0.0f);
    EXPECT_EQ(forA.toi, 0.0f);
    EXPECT_EQ(forA.distance, 0.0f);
    expectNear(forA.pos, ta.pos);
    expectNear(forA.normal, ta.normal);
    expectNear(forB.pos, tb.pos);

    // One unit above, moving two down: half the motion, less the widening's reach.
    const AabbRecord above{v(-0.5f, 1, -0.5f), v(0.5f, 2, 0.5f)};
    ASSERT_TRUE(sweepAABBTriangle(above, floor, v(0, -2, 0), &travel, &forA, &forB, 0.0001f, 0.001f));
    EXPECT_NEAR(travel, 1.0f, 0.1f);
    EXPECT_FLOAT_EQ(forA.toi, travel);
    EXPECT_EQ(forB.toi, 0.0f);
    EXPECT_FALSE(sweepAABBTriangle(above, floor, v(0, 1e-4f, 0), &travel, &forA, &forB, 0.0001f, 0.001f));
}

} // namespace
