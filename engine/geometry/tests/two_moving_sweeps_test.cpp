/*
 * Checks the sweeps in which two shapes move during the same step, for sphere pairs, sphere and
 * capsule, and capsule pairs. Hand-worked cases come first and pin down the travel value, the
 * normals and what a miss leaves untouched; seeded random cases then compare the sweeps with a
 * bisection of the gap between the moving shapes. A case passes both motions by pointer and reads
 * back a travel value and one contact record per shape, in the order the shapes were passed.
 * Travel is usually preset to 7 or -1, values no hit here yields, so an untouched output can be
 * told from a written one.
 */
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_simplex.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/two_moving_sweeps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace two_moving_sweeps_tests {

using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::of3;
using geom_test::v;

// Compares with == and no tolerance, so it suits only results expected to come from the same
// computation, such as a both-moving sweep that must match a single sweep. A NaN in either record
// makes it false.
bool sameRecord(const GeomContact& x, const GeomContact& y) {
    return x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.pos.z == y.pos.z && x.normal.x == y.normal.x &&
           x.normal.y == y.normal.y && x.normal.z == y.normal.z && x.distance == y.distance &&
           x.toi == y.toi && x.bFind == y.bFind;
}

// The sphere's centre is filled component by component; the random tests turn it back into a
// Vector3 with of3 before doing arithmetic on it.
SphereRecord ball(const Vector3& c, f32 r) {
    return {{c.x, c.y, c.z}, r};
}

// The centres start 4 apart and touch at 2, and the motions close 4 per step, so the touch comes
// at (4 - 2) / 4 = 0.5. A's centre is then at x = 1 and B's at x = 3, which puts both contact
// points at x = 2.
TEST(SweepBothSpheres, HeadOnMeetingHalfway) {
    const Vector3 mA = v(2, 0, 0), mB = v(-2, 0, 0);
    f32 t = 7;
    GeomContact a, b;
    ASSERT_TRUE(sweepBothSphereSphere(ball(v(0, 0, 0), 1), ball(v(4, 0, 0), 1), &mA, &mB, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Each normal points from the partner towards its own shape.
    expectNear(a.pos, v(2, 0, 0));
    expectNear(a.normal, v(-1, 0, 0));
    expectNear(b.pos, v(2, 0, 0));
    expectNear(b.normal, v(1, 0, 0));
    // A touch found during the motion reports the fraction as toi and a distance of exactly 0,
    // unlike a contact at the start, which keeps its own distance.
    EXPECT_EQ(a.toi, 0.5f);
    EXPECT_EQ(a.distance, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);
}

TEST(SweepBothSpheres, MissesStillShapesAndStartContact) {
    const SphereRecord a = ball(v(0, 0, 0), 1), b = ball(v(4, 0, 0), 1);
    struct Row {
        const char* what;
        Vector3 mA, mB;
    };
    // The surfaces start 2 apart. The third row closes only 0.03 per step, with a squared relative
    // motion of 0.03 * 0.03 = 0.0009, and the last closes 1 of the 2 units needed.
    const Row misses[] = {{"apart", v(-1, 0, 0), v(1, 0, 0)},
                          {"parallel", v(0, 2, 0), v(0, 2, 0)},
                          {"relative |v|^2 0.0009", v(1, 0, 0), v(0.97f, 0, 0)},
                          {"short of each other", v(0.5f, 0, 0), v(-0.5f, 0, 0)}};
    for (const Row& r : misses) {
        SCOPED_TRACE(r.what);
        f32 t = 7;
        // Marked records go in so that the check on bFind shows the sweep cleared it, while travel
        // must keep its 7.
        GeomContact ra = markedRecord(), rb = markedRecord();
        EXPECT_FALSE(sweepBothSphereSphere(a, b, &r.mA, &r.mB, &t, &ra, &rb));
        EXPECT_FALSE(ra.bFind || rb.bFind);
        EXPECT_EQ(t, 7.0f);
    }
    // One still: the other's single sweep, travel in world units.
    const Vector3 still{}, move = v(3, 0, 0);
    // Moving by +3 takes b away from a. Only the return values and the travel are compared here,
    // both travels having started at 7.
    f32 t = 7, st = 7;
    GeomContact ra, rb, sa, sb;
    ASSERT_TRUE(sweepBothSphereSphere(a, b, &still, &move, &t, &ra, &rb) ==
                sweepSphereSphere(b, a, move, &st, &sb, &sa));
    EXPECT_EQ(t, st);
    const Vector3 back = v(-3, 0, 0);
    // With one motion zero, travel changes unit: it is the distance moved, 2, and not the fraction
    // 2/3 that two moving shapes would give. Code reading t has to know which case it is in.
    ASSERT_TRUE(sweepBothSphereSphere(a, b, &still, &back, &t, &ra, &rb));
    // The single sweep takes the moving shape first, so b and its record lead here, and sb and sa
    // are matched with rb and ra below.
    ASSERT_TRUE(sweepSphereSphere(b, a, back, &st, &sb, &sa));
    // 2 of the 3 units, in world units.
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_TRUE(sameRecord(ra, sa));
    EXPECT_TRUE(sameRecord(rb, sb));
    // The moving sphere now comes first, which checks that the still-shape case works from either
    // side.
    ASSERT_TRUE(sweepBothSphereSphere(b, a, &back, &still, &t, &rb, &ra));
    EXPECT_FLOAT_EQ(t, 2.0f);
    // Overlapping at the start, whatever the motions: the static contact, travel untouched.
    const SphereRecord near = ball(v(1.5f, 0, 0), 1);
    // Centres 1.5 apart with radii adding up to 2 overlap from the start, so the plain contact
    // test supplies the expected record.
    GeomContact ca, cb;
    contactSphereSphere(a, near, &ca, &cb);
    t = 7;
    ASSERT_TRUE(sweepBothSphereSphere(a, near, &move, &back, &t, &ra, &rb));
    EXPECT_EQ(t, 7.0f);
    EXPECT_TRUE(sameRecord(ra, ca));
    // Both still: travel 0.
    ASSERT_TRUE(sweepBothSphereSphere(a, near, &still, &still, &t, &ra, &rb));
    // The two overlap cases differ in travel: with motion it stays at the caller's 7, with both
    // shapes still it is written as 0.
    EXPECT_EQ(t, 0.0f);
}

// Equal motions leave no relative motion, so the answer depends on the starting positions alone.
TEST(SweepBothSphereCapsule, SameMotionIsTheSingleSweepOfNoMotion) {
    const CapsuleRecord post{v(2, 0, 0), v(2, 2, 0), 0.5f};
    const Vector3 m = v(1, 0.5f, 0);
    // Touching: the single sweep's static answer, at tau 0.
    f32 t = 7;
    GeomContact s = markedRecord(), c = markedRecord();
    // The sphere's centre is 1 from the post's axis and the radii add up to 1.1, hence the
    // distance of -0.1.
    ASSERT_TRUE(sweepBothSphereCapsule(ball(v(1, 1, 0), 0.6f), post, &m, &m, &t, &s, &c));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(s.toi, 0.0f);
    EXPECT_NEAR(s.distance, -0.1f, 1e-5f);
    // The normals run the other way from the sphere pair's: each points from its own shape towards
    // the partner. The capsule pair below does the same.
    expectNear(s.normal, v(1, 0, 0));
    expectNear(c.normal, v(-1, 0, 0));
    // Apart: false, only bFind cleared.
    s = markedRecord();
    // The centre is now 2 from the axis, beyond the 1.1 at which they touch. The position of 7s
    // checked below is the marker, showing the miss left it alone.
    EXPECT_FALSE(sweepBothSphereCapsule(ball(v(0, 1, 0), 0.6f), post, &m, &m, &t, &s, &c));
    EXPECT_FALSE(s.bFind);
    expectNear(s.pos, v(7, 7, 7));
    EXPECT_EQ(t, 0.0f);
}

TEST(SweepBothSphereCapsule, BothOrdersAndTheEntriesAgree) {
    const CapsuleRecord post{v(4, 0, 0), v(4, 2, 0), 0.5f};
    const SphereRecord s = ball(v(0, 1, 0), 0.5f);
    const Vector3 mS = v(2.5f, 0, 0), mC = v(-1.5f, 0, 0);
    f32 t1 = 7, t2 = 7, t3 = 7;
    GeomContact s1, c1, s2, c2, s3, c3;
    ASSERT_TRUE(sweepBothSphereCapsule(s, post, &mS, &mC, &t1, &s1, &c1));
    // Swapping the shapes swaps the motions and the output records too, so the capsule's record
    // comes first here.
    ASSERT_TRUE(sweepBothCapsuleSphere(post, s, &mC, &mS, &t2, &c2, &s2));
    ASSERT_TRUE(sweepBothSphereCapsuleEntry(s, post, &mS, &mC, &t3, &s3, &c3));
    // Touching when 1 apart: 3 of the 4 units they close in.
    EXPECT_NEAR(t1, 0.75f, 1e-4f);
    EXPECT_NEAR(t2, t1, 1e-4f);
    // The Entry form must match the direct call exactly, while the swapped order above only has to
    // agree within 1e-4.
    EXPECT_EQ(t3, t1);
    EXPECT_TRUE(sameRecord(s1, s3));
    expectNear(s1.normal, v(1, 0, 0), 1e-4f);
    expectNear(c2.normal, v(-1, 0, 0), 1e-4f);
    EXPECT_EQ(s1.distance, 0.0f);
    EXPECT_TRUE(s1.bFind && c1.bFind && s2.bFind && c2.bFind);
    f32 t4 = 7;
    GeomContact c4, s4;
    ASSERT_TRUE(sweepBothCapsuleSphereEntry(post, s, &mC, &mS, &t4, &c4, &s4));
    EXPECT_EQ(t4, t2);
    EXPECT_TRUE(sameRecord(c4, c2));
}

TEST(SweepBothCapsules, StillStartAndCast) {
    const CapsuleRecord a{v(0, 0, 0), v(0, 2, 0), 0.5f};
    const Vector3 still{};
    // Two still capsules: the static contact, travel 0.
    f32 t = 7;
    GeomContact ra, rb, wa, wb;
    const CapsuleRecord near{v(0.9f, 0, 0), v(0.9f, 2, 0), 0.5f};
    contactCapsuleCapsule(a, near, &wa, &wb);
    // The axes are 0.9 apart and the radii add up to 1, so the capsules overlap by 0.1 and the
    // record must equal the static contact's.
    ASSERT_TRUE(sweepBothCapsuleCapsule(a, near, &still, &still, &t, &ra, &rb));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(sameRecord(ra, wa));
    // 0.05 apart: within the coarse cast's reach at once, so travel 0 and the contact's distance.
    const CapsuleRecord close{v(1.05f, 0, 0), v(1.05f, 2, 0), 0.5f};
    const Vector3 up = v(0, 3, 0);
    t = 7;
    // The motion runs along the axes and never narrows the gap, yet this counts as a hit. A true
    // return from the capsule sweep can therefore mean near, not touching.
    ASSERT_TRUE(sweepBothCapsuleCapsule(a, close, &up, &still, &t, &ra, &rb));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(ra.toi, 0.0f);
    EXPECT_NEAR(ra.distance, 0.05f, 1e-5f);
    expectNear(ra.normal, v(1, 0, 0));
    EXPECT_TRUE(ra.bFind && rb.bFind);
    // Far apart and closing: a hit at a fraction, distance 0; apart for good: false.
    const CapsuleRecord far{v(6, 0, 0), v(6, 2, 0), 0.5f};
    const Vector3 mA = v(3, 0, 0), mB = v(-3, 0, 0);
    ASSERT_TRUE(sweepBothCapsuleCapsule(a, far, &mA, &mB, &t, &ra, &rb));
    EXPECT_GT(t, 0.0f);
    // The gap of 5 closes at 6 per step, so the true touch is at 5/6. Only an upper bound is
    // checked because the coarse cast may stop earlier.
    EXPECT_LE(t, 5.0f / 6.0f + 1e-4f);
    EXPECT_EQ(ra.distance, 0.0f);
    EXPECT_EQ(ra.toi, t);
    const Vector3 away = v(-3, 0, 0);
    EXPECT_FALSE(sweepBothCapsuleCapsule(a, far, &away, &mA, &t, &ra, &rb));
}

// The generator is taken by reference, so each draw advances it. Adding, removing or reordering
// draws changes every later case of the test.
f32 uni(std::mt19937& g, f32 lo, f32 hi) {
    return std::uniform_real_distribution<f32>(lo, hi)(g);
}
// Draws from a cube of half side s, not a ball, so a point can lie up to sqrt(3) * s from the
// origin.
Vector3 point(std::mt19937& g, f32 s) {
    return v(uni(g, -s, s), uni(g, -s, s), uni(g, -s, s));
}

TEST(SweepBothProperties, SpheresMatchTheClosedFormAndABisection) {
    std::mt19937 g(206);
    u32 hits = 0;
    for (u32 i = 0; i < 3000; ++i) {
        const SphereRecord a = ball(point(g, 4), uni(g, 0.2f, 1.5f)),
                           b = ball(point(g, 4), uni(g, 0.2f, 1.5f));
        const Vector3 towards = sub(of3(b.pos), of3(a.pos));
        // Each sphere moves some part of the way towards the other, plus noise of up to 1 per
        // axis, which gives a mix of hits and misses.
        const Vector3 mA = add(scale(towards, uni(g, 0, 1)), point(g, 1)),
                      mB = add(scale(towards, -uni(g, 0, 1)), point(g, 1));
        const f32 R = a.r + b.r;
        // Pairs touching at the start are left out: the sweep would return the static contact and
        // leave t at -1, and the roots below would not describe it.
        if (length(towards) < R + 0.01f)
            continue;
        // The first touch in double precision.
        const double vx = mB.x - mA.x, vy = mB.y - mA.y, vz = mB.z - mA.z;
        const double dx = towards.x, dy = towards.y, dz = towards.z;
        // Solves |d + v t| = R, with qb as half the usual linear coefficient. The head-on case
        // gives qa = 16, qb = -16, qc = 12 and disc = 64, so t2 = (16 - 8) / 16 = 0.5 is the first
        // touch and t1 = 1.5 the parting.
        const double qa = vx * vx + vy * vy + vz * vz, qb = vx * dx + vy * dy + vz * dz,
                     qc = dx * dx + dy * dy + dz * dz - double(R) * R;
        const double disc = qb * qb - qa * qc;
        const double t1 = disc >= 0 ? (std::sqrt(disc) - qb) / qa : -1,
                     t2 = disc >= 0 ? (-qb - std::sqrt(disc)) / qa : -1;
        // As the spheres start apart, qc is positive and both roots share a sign, so a t1 within
        // the step implies that t2 is too. The two 0.001 limits leave out pairs with hardly any
        // relative motion or hardly any approach.
        const bool meets = disc >= 0 && qa > 0.001 && std::fabs(qb) >= 0.001 &&
                           ((t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1));
        auto gapAt = [&](f32 t) {
            return length(sub(add(of3(b.pos), scale(mB, t)), add(of3(a.pos), scale(mA, t)))) - R;
        };
        f32 t = -1;
        GeomContact ra, rb;
        const bool got = sweepBothSphereSphere(a, b, &mA, &mB, &t, &ra, &rb);
        const double tau = t2;
        // Touches at the very end of the step, partings at its start and grazing passes are
        // skipped, since float and double rounding may decide them differently.
        if (std::fabs(t2 - 1.0) < 1e-3 || std::fabs(t1) < 1e-3 || (disc >= 0 && disc < 1e-4))
            continue;
        ASSERT_EQ(got, meets) << i;
        if (!got)
            continue;
        ++hits;
        EXPECT_NEAR(t, tau, 1e-4) << i;
        // A bisection of the gap along the step finds the same touch.
        f32 lo = 0, hi = -1;
        // The conditional picks which variable is assigned: lo keeps the last sample still apart,
        // and hi takes the first one touching, which ends the loop. A hi still at -1 means no
        // sample touched.
        for (u32 k = 1; k <= 400 && hi < 0; ++k)
            (gapAt(k / 400.0f) <= 0 ? hi : lo) = k / 400.0f;
        ASSERT_GE(hi, 0.0f) << i;
        // Each halving keeps lo apart and hi touching. Forty of them shrink the 1/400 interval
        // below float resolution.
        for (u32 k = 0; k < 40; ++k) {
            const f32 mid = 0.5f * (lo + hi);
            (gapAt(mid) <= 0 ? hi : lo) = mid;
        }
        EXPECT_NEAR(t, hi, 1e-4f) << i;
        const Vector3 A1 = add(of3(a.pos), scale(mA, t));
        // The contact point is in world space at the moment of touch, so it lies a.r from A's
        // moved centre, not from its starting one.
        EXPECT_NEAR(length(sub(ra.pos, A1)), a.r, 1e-3f) << i;
        expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
    }
    // Guards against the skips above leaving too few hits for the test to mean anything.
    EXPECT_GT(hits, 300u);
}

TEST(SweepBothProperties, CapsulesArriveWithinTheCoarseCastOfABisection) {
    std::mt19937 g(2061);
    u32 hits = 0;
    for (u32 i = 0; i < 2000; ++i) {
        const CapsuleRecord a{point(g, 3), point(g, 3), uni(g, 0.2f, 0.8f)};
        const Vector3 centre = scale(add(a.p0, a.p1), 0.5f);
        const Vector3 off = add(point(g, 5), scale(normalised(point(g, 1)), 4));
        // B starts from A's p0 shifted by off, and the motions below are scaled from off as well,
        // so the capsules tend to close on each other.
        const CapsuleRecord b{add(a.p0, off), add(a.p0, add(off, point(g, 1.5f))), uni(g, 0.2f, 0.8f)};
        const Vector3 mA = add(scale(off, uni(g, 0, 0.8f)), point(g, 1)),
                      mB = add(scale(off, -uni(g, 0, 0.8f)), point(g, 1));
        auto gapAt = [&](f32 t) {
            const Vector3 da = scale(mA, t), db = scale(mB, t);
            // The gap is the distance between the two axis segments less both radii, negative once
            // the capsules overlap.
            return std::sqrt(sqDistSegmentSegment({add(a.p0, da), add(a.p1, da)},
                                                  {add(b.p0, db), add(b.p1, db)}, nullptr, nullptr, 0.001f)) -
                   a.r - b.r;
        };
        (void)centre;
        // Starting at least 0.9 apart keeps out pairs that are nearly touching at once, like the
        // 0.05 case above.
        if (gapAt(0) < 0.9f)
            continue;
        f32 lo = 0, hi = -1, minGap = gapAt(0);
        for (u32 k = 1; k <= 400 && hi < 0; ++k) {
            const f32 gk = gapAt(k / 400.0f);
            minGap = std::min(minGap, gk);
            (gk <= 0 ? hi : lo) = k / 400.0f;
        }
        // Pairs with no touching sample are skipped, not expected to miss, because the cast can
        // report a hit across a small gap. Touches after 0.98 are dropped as too near the end of
        // the step.
        if (hi < 0 || hi > 0.98f)
            continue;
        for (u32 k = 0; k < 40; ++k) {
            const f32 mid = 0.5f * (lo + hi);
            (gapAt(mid) <= 0 ? hi : lo) = mid;
        }
        f32 t = -1;
        GeomContact ra, rb;
        ASSERT_TRUE(sweepBothCapsuleCapsule(a, b, &mA, &mB, &t, &ra, &rb)) << i;
        ++hits;
        // Never after the touch, and no farther from it than the coarse cast's reach.
        EXPECT_LE(t, hi + 1e-4f) << i;
        EXPECT_LE(gapAt(t), std::sqrt(DvCollisionGjk::kCapsuleCastEpsilon) + 0.08f + 1e-3f) << i;
        EXPECT_EQ(ra.toi, t);
        EXPECT_TRUE(ra.bFind && rb.bFind);
    }
    EXPECT_GT(hits, 200u);
}

} // namespace two_moving_sweeps_tests
