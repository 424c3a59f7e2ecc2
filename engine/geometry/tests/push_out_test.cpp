/*
 * Checks the horizontal push-out of overlapping shapes, where a call fills one contact record for
 * the fixed shape and one for the mover. The first tests use pairs whose escape can be worked out
 * by hand. Others ask for exactly the record another function gives, mainly the static contact,
 * which is the answer when the shapes are apart or the static normal is already horizontal. The
 * last test draws seeded random pairs, applies the escape to the mover and measures the remaining
 * gap with separate distance code.
 */
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/push_out.h"
#include "engine/geometry/sphere_capsule_contacts.h"

#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace push_out_tests {

using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::of3;
using geom_test::v;

// Compares with == and no tolerance, so it suits answers that should come from the same
// computation. The w components are left out, and a NaN in either record makes the two differ.
bool sameRecord(const GeomContact& x, const GeomContact& y) {
    return x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.pos.z == y.pos.z && x.normal.x == y.normal.x &&
           x.normal.y == y.normal.y && x.normal.z == y.normal.z && x.distance == y.distance &&
           x.toi == y.toi && x.bFind == y.bFind;
}

SphereRecord ball(const Vector3& c, f32 r) {
    return {{c.x, c.y, c.z}, r};
}

TEST(PushOutXZ, SpheresSideBySideAndStacked) {
    GeomContact a, b;
    ASSERT_TRUE(pushOutXZSphereSphere(ball(v(0, 0, 0), 1), ball(v(1.5f, 0, 0), 1), &a, &b));
    // The normals point towards the other shape and the distance is the overlap as a negative
    // number, 1.5 - (1 + 1) = -0.5. The mover b therefore escapes by normal times distance, -1 *
    // -0.5 = 0.5 along +x, and ends at x = 2.
    expectNear(b.normal, v(-1, 0, 0));
    expectNear(a.normal, v(1, 0, 0));
    EXPECT_NEAR(a.distance, -0.5f, 1e-5f);
    EXPECT_EQ(b.distance, a.distance);
    EXPECT_TRUE(a.bFind && b.bFind);
    EXPECT_EQ(a.toi, 0.0f);
    // P is where they touch after the escape; the mover's pos is that point carried back.
    expectNear(a.pos, v(1, 0, 0), 1e-5f);
    expectNear(b.pos, v(0.5f, 0, 0), 1e-5f);
    // Stacked: no horizontal normal, so along x, by sqrt(3).
    ASSERT_TRUE(pushOutXZSphereSphere(ball(v(0, 0, 0), 1), ball(v(0, 1, 0), 1), &a, &b));
    expectNear(a.normal, v(1, 0, 0));
    // Radii summing to 2 with centres 1 apart in height touch at sqrt(2^2 - 1^2) across. This is
    // longer than the direct overlap of 1 because the height must stay as it is.
    EXPECT_NEAR(a.distance, -1.7320508f, 1e-5f);
}

TEST(PushOutXZ, SphereOnAHorizontalCapsuleEscapesAcrossTheAxis) {
    const CapsuleRecord bar{v(-2, 0, 0), v(2, 0, 0), 0.5f};
    GeomContact c, s;
    ASSERT_TRUE(pushOutXZCapsuleSphere(bar, ball(v(0.3f, 1.2f, 0), 1), &c, &s));
    EXPECT_NEAR(c.normal.x, 0.0f, 1e-5f);
    // The centre is straight above the bar, so +z and -z are equally short and either sign passes.
    // The check on s.normal follows whichever was taken.
    EXPECT_NEAR(std::fabs(c.normal.z), 1.0f, 1e-5f);
    EXPECT_EQ(c.normal.y, 0.0f);
    // It leaves once its centre is 1.5 from the axis: sqrt(1.5^2 - 1.2^2) across.
    EXPECT_NEAR(c.distance, -0.9f, 1e-3f);
    expectNear(s.normal, scale(c.normal, -1.0f));
    // horizontalPerpendicular itself, off the axis and on it.
    expectNear(horizontalPerpendicular(bar, sub(bar.p1, bar.p0), v(1, 3, 0)), v(0, 0, -1));
    const CapsuleRecord upright{v(0, 0, 0), v(0, 2, 0), 0.5f};
    // A point on a vertical axis suggests no horizontal direction, so the function has to supply
    // one. Which one is left open; it must have unit length and a y of exactly zero.
    const Vector3 across = horizontalPerpendicular(upright, v(0, 2, 0), v(0, 1, 0));
    EXPECT_NEAR(length(across), 1.0f, 1e-5f);
    EXPECT_EQ(across.y, 0.0f);
}

TEST(PushOutXZ, DegenerateCapsulesAndHorizontalNormalsKeepOtherAnswers) {
    // A capsule without length is its sphere: exactly the sphere pair's answer.
    const CapsuleRecord dot{v(0, 0.2f, 0), v(0, 0.2f, 0), 1};
    const SphereRecord s = ball(v(1, 0.5f, 0.4f), 0.8f);
    GeomContact a = markedRecord(), b = markedRecord(), sa = markedRecord(), sb = markedRecord();
    ASSERT_EQ(pushOutXZCapsuleSphere(dot, s, &a, &b),
              pushOutXZSphereSphere(ball(v(0, 0.2f, 0), 1), s, &sa, &sb));
    EXPECT_TRUE(sameRecord(a, sa));
    EXPECT_TRUE(sameRecord(b, sb));
    GeomContact ca = markedRecord(), cb = markedRecord();
    pushOutXZCapsuleCapsule(dot, {v(1, -1, 0.4f), v(1, 2, 0.4f), 0.8f}, &ca, &cb);
    GeomContact wa = markedRecord(), wb = markedRecord();
    // Once dot counts as a sphere, the upright capsule becomes the first shape. The output
    // pointers swap with the roles, which keeps wa as the record of dot.
    pushOutXZCapsuleSphere({v(1, -1, 0.4f), v(1, 2, 0.4f), 0.8f}, ball(v(0, 0.2f, 0), 1), &wb, &wa);
    EXPECT_TRUE(sameRecord(ca, wa));
    EXPECT_TRUE(sameRecord(cb, wb));
    // Two upright capsules side by side: the static normal is already horizontal.
    const CapsuleRecord left{v(0, 0, 0), v(0, 2, 0), 0.5f}, right{v(0.8f, 0, 0), v(0.8f, 2, 0), 0.5f};
    GeomContact ra, rb, want, wantB;
    clearContact(want);
    clearContact(wantB);
    ASSERT_TRUE(contactCapsuleCapsule(left, right, &want, &wantB));
    // Precondition of this case: the static answer is kept because its normal has no height
    // component, so the y must be exactly zero here.
    ASSERT_EQ(want.normal.y, 0.0f);
    ASSERT_TRUE(pushOutXZCapsuleCapsule(left, right, &ra, &rb));
    EXPECT_TRUE(sameRecord(ra, want));
    EXPECT_TRUE(sameRecord(rb, wantB));
}

TEST(PushOutXZ, SphereAndBoxes) {
    // A sphere above an oriented box, its centre's plane missing the box: the static contact.
    const ObbRecord box = geom_test::axisBox(v(0, 0, 0), v(1, 1, 1));
    // The sphere reaches down to 1.5 - 0.8 = 0.7, below the box's top at y = 1, so the two overlap
    // although the centre is higher than the box. The contact normal is then not horizontal, and
    // the property test below skips pairs of that sort.
    const SphereRecord over = ball(v(0.2f, 1.5f, 0.1f), 0.8f);
    GeomContact a, b, wa, wb;
    const bool want = contactOBBSphere(box, over, &wa, &wb);
    ASSERT_TRUE(want);
    EXPECT_EQ(pushOutXZOBBSphere(box, over, &a, &b), want);
    EXPECT_TRUE(sameRecord(a, wa));
    EXPECT_TRUE(sameRecord(b, wb));
    // A centre inside an AABB leaves through the nearer z face, and through z on a tie.
    const AabbRecord aabb{v(-2, -1, -1), v(2, 1, 1)};
    struct Row {
        Vector3 c;
        Vector3 out;
        f32 length;
    };
    // The length is the way from the centre to the face plus the radius. In the first row x = 2 is
    // 0.5 away and z = 1 is 0.3 away, so z wins; in the second both are 0.5 away, which floats
    // hold exactly, so the tie is real; in the third x is 0.2 away against 0.9.
    const Row rows[] = {{v(1.5f, 0, 0.7f), v(0, 0, 1), 0.3f + 0.5f},
                        {v(1.5f, 0, 0.5f), v(0, 0, 1), 0.5f + 0.5f},
                        {v(1.8f, 0, 0.1f), v(1, 0, 0), 0.2f + 0.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.c.x);
        GeomContact fa, fs;
        ASSERT_TRUE(pushOutXZAABBSphere(aabb, ball(r.c, 0.5f), &fa, &fs));
        expectNear(fa.normal, r.out, 1e-5f);
        expectNear(fs.normal, scale(r.out, -1.0f), 1e-5f);
        EXPECT_NEAR(fa.distance, -r.length, 1e-4f);
    }
    GeomContact exit;
    // This works on a bare point, so no radius is added: 1 - 0.5 = 0.5. The top face is nearer, at
    // 0.1, but it is no horizontal exit.
    horizontalExitOfAABB(aabb, v(1.5f, 0.9f, 0.5f), exit);
    expectNear(exit.normal, v(0, 0, 1));
    EXPECT_NEAR(exit.distance, -0.5f, 1e-6f);
    expectNear(exit.pos, v(1.5f, 0.9f, 1));
}

TEST(PushOutXZ, ApartPairsAnswerWithTheStaticContact) {
    const SphereRecord s = ball(v(5, 0, 0), 1);
    const CapsuleRecord c{v(0, 0, 0), v(0, 2, 0), 0.5f};
    const ObbRecord obb = geom_test::axisBox(v(0, 0, 0), v(1, 1, 1));
    const AabbRecord aabb{v(-1, -1, -1), v(1, 1, 1)};
    struct Row {
        const char* name;
        std::function<bool(GeomContact*, GeomContact*)> push, contact;
    };
    const CapsuleRecord far{v(5, 0, 0), v(5, 2, 0), 0.5f};
    // In every row a is the record of the first shape in the push-out call. Where the static
    // function takes the shapes the other way round, as in capsule-obb, its lambda passes b before
    // a so that the records still match up.
    const Row rows[] = {
        {"sphere-sphere",
         [&](auto* a, auto* b) { return pushOutXZSphereSphere(ball(v(0, 0, 0), 1), s, a, b); },
         [&](auto* a, auto* b) { return contactSphereSphere(ball(v(0, 0, 0), 1), s, a, b); }},
        {"capsule-sphere", [&](auto* a, auto* b) { return pushOutXZCapsuleSphere(c, s, a, b); },
         [&](auto* a, auto* b) { return contactCapsuleSphere(c, s, a, b); }},
        {"capsule-capsule", [&](auto* a, auto* b) { return pushOutXZCapsuleCapsule(c, far, a, b); },
         [&](auto* a, auto* b) { return contactCapsuleCapsule(c, far, a, b); }},
        {"capsule-obb", [&](auto* a, auto* b) { return pushOutXZCapsuleOBB(far, obb, a, b); },
         [&](auto* a, auto* b) { return contactOBBCapsule(obb, far, b, a); }},
        {"capsule-aabb", [&](auto* a, auto* b) { return pushOutXZCapsuleAABB(far, aabb, a, b); },
         [&](auto* a, auto* b) { return contactAABBCapsule(aabb, far, b, a); }},
        {"obb-sphere", [&](auto* a, auto* b) { return pushOutXZOBBSphere(obb, s, a, b); },
         [&](auto* a, auto* b) { return contactOBBSphere(obb, s, a, b); }},
        {"aabb-sphere", [&](auto* a, auto* b) { return pushOutXZAABBSphere(aabb, s, a, b); },
         [&](auto* a, auto* b) { return contactSphereAABB(s, aabb, b, a); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GeomContact a, b, wa, wb;
        clearContact(wa);
        clearContact(wb);
        EXPECT_FALSE(r.push(&a, &b));
        EXPECT_FALSE(r.contact(&wa, &wb));
        EXPECT_FALSE(a.bFind || b.bFind);
        EXPECT_TRUE(sameRecord(a, wa));
        EXPECT_TRUE(sameRecord(b, wb));
        // Both record pointers may be null when the pair is apart; the result alone is then
        // reported.
        EXPECT_FALSE(r.push(nullptr, nullptr));
    }
}

// Seeded overlapping pairs: the mover moved by the escape leaves the two touching. The sphere movers
// only: a capsule mover's probe is a capsule sweep, whose end sphere is chosen where a coarse cast
// stopped and can arrive late or pass the shape, so its escape is only as good as that sweep.
struct PushCase {
    std::string name;
    // Makes a pair, pushes it out, and gives the gap after moving the mover by `escape`.
    std::function<bool(std::mt19937&, GeomContact& mover, std::function<f32(const Vector3& escape)>& gap)>
        run;
};

// The pairs repeat for a given toolchain but may differ between toolchains: the distribution's
// algorithm and the order in which a call's arguments are evaluated, as in point(), are left to
// the implementation.
f32 uni(std::mt19937& g, f32 lo, f32 hi) {
    return std::uniform_real_distribution<f32>(lo, hi)(g);
}
Vector3 point(std::mt19937& g, f32 s) {
    return v(uni(g, -s, s), uni(g, -s, s), uni(g, -s, s));
}
// The second shape is the mover in each case. The gap functions capture by copy because they are
// called after run has returned and its local shapes are gone. A negative gap is an overlap.
std::vector<PushCase> pushCases() {
    std::vector<PushCase> list;
    list.push_back({"sphere-sphere", [](std::mt19937& g, GeomContact& mover, auto& gap) {
                        const SphereRecord a = ball(point(g, 1), uni(g, 0.3f, 1.5f));
                        const SphereRecord b = ball(add(of3(a.pos), point(g, 1.2f)), uni(g, 0.3f, 1.5f));
                        GeomContact ra;
                        const bool got = pushOutXZSphereSphere(a, b, &ra, &mover);
                        gap = [=](const Vector3& e) {
                            return length(sub(add(of3(b.pos), e), of3(a.pos))) - a.r - b.r;
                        };
                        return got;
                    }});
    list.push_back(
        {"capsule-sphere", [](std::mt19937& g, GeomContact& mover, auto& gap) {
             const CapsuleRecord c{point(g, 1.5f), point(g, 1.5f), uni(g, 0.2f, 1)};
             const SphereRecord s = ball(add(c.p0, point(g, 1.5f)), uni(g, 0.3f, 1.2f));
             GeomContact rc;
             const bool got = pushOutXZCapsuleSphere(c, s, &rc, &mover);
             gap = [=](const Vector3& e) {
                 return std::sqrt(sqDistPointSegment({c.p0, c.p1}, add(of3(s.pos), e), nullptr)) - c.r - s.r;
             };
             return got;
         }});
    list.push_back({"obb-sphere", [](std::mt19937& g, GeomContact& mover, auto& gap) {
                        const Vector3 h = v(uni(g, 0.3f, 1.5f), uni(g, 0.3f, 1.5f), uni(g, 0.3f, 1.5f));
                        // The frame is axis aligned and centred on the origin, so the gap can be
                        // measured against the plain box from -h to h.
                        const ObbRecord box = geom_test::axisBox(v(0, 0, 0), h);
                        const SphereRecord s = ball(point(g, 2), uni(g, 0.2f, 1));
                        GeomContact rb;
                        const bool got = pushOutXZOBBSphere(box, s, &rb, &mover);
                        gap = [=](const Vector3& e) {
                            return std::sqrt(sqDistPointAABB({scale(h, -1.0f), h}, add(of3(s.pos), e))) - s.r;
                        };
                        return got;
                    }});
    list.push_back({"aabb-sphere", [](std::mt19937& g, GeomContact& mover, auto& gap) {
                        const Vector3 h = v(uni(g, 0.3f, 1.5f), uni(g, 0.3f, 1.5f), uni(g, 0.3f, 1.5f));
                        const AabbRecord box{scale(h, -1.0f), h};
                        const SphereRecord s = ball(point(g, 2), uni(g, 0.2f, 1));
                        GeomContact rb;
                        const bool got = pushOutXZAABBSphere(box, s, &rb, &mover);
                        gap = [=](const Vector3& e) {
                            return std::sqrt(sqDistPointAABB(box, add(of3(s.pos), e))) - s.r;
                        };
                        return got;
                    }});
    return list;
}

TEST(PushOutXZProperties, TheEscapeLeavesThePairTouching) {
    for (const PushCase& pc : pushCases()) {
        SCOPED_TRACE(pc.name);
        // Seeding from the name gives a case the same pairs wherever it stands in the list, while
        // renaming it changes them.
        std::mt19937 g(std::hash<std::string>{}(pc.name) & 0xFFFF);
        u32 measured = 0;
        for (u32 i = 0; i < 2000; ++i) {
            GeomContact mover;
            clearContact(mover);
            std::function<f32(const Vector3&)> gap;
            // The order matters: gap is empty until run has filled it. With a zero escape it gives
            // the starting gap, so pairs that are apart or overlap by 0.01 or less are skipped.
            // The last condition drops static contacts whose normal is not horizontal, since
            // moving along those would change the height.
            if (!pc.run(g, mover, gap) || gap({}) > -0.01f || mover.normal.y != 0.0f)
                continue;
            ++measured;
            // The mover travels against its own normal by the escape length.
            const Vector3 escape = scale(mover.normal, mover.distance);
            EXPECT_EQ(escape.y, 0.0f);
            // A push that is too short leaves a negative gap and one that is too long a positive
            // gap, so both fail.
            EXPECT_NEAR(gap(escape), 0.0f, 1e-3f) << i;
        }
        // Without this the test could pass with nearly every pair filtered out; more than 100 of
        // the 2000 must have been measured.
        EXPECT_GT(measured, 100u);
    }
}

} // namespace push_out_tests
