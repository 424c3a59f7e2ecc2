#include "engine/core/math/vector_ops.h"
#include "engine/geometry/convex_pair.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/gjk_casts.h"

#include "engine/geometry/tests/convex_support_shapes.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace gjk_cast_tests {

using geom_test::expectNear;
using geom_test::SupportBox;
using geom_test::SupportCapsule;
using geom_test::SupportSphere;
using geom_test::v;

void expectMissRecord(const GeomContact& c) {
    expectNear(c.pos, v(0, 0, 0));
    expectNear(c.normal, v(0, 0, 0));
    EXPECT_EQ(c.distance, 0.0f);
    EXPECT_EQ(c.toi, 1.0f);
    EXPECT_FALSE(c.bFind);
}

TEST(GjkSweep, MissesWriteTheMissRecords) {
    DvCollisionGjk gjk;
    SupportSphere a(v(0, 0, 0), 1), b(v(4, 0, 0), 1);
    struct Row {
        const char* what;
        Vector3 motion;
    };
    const Row rows[] = {{"away", v(-3, 0, 0)}, {"short", v(1.5f, 0, 0)}, {"past", v(0, 5, 0)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        GeomContact ra = geom_test::markedRecord(), rb = geom_test::markedRecord();
        EXPECT_FALSE(gjk.gjkSweep(&a, &b, r.motion, &ra, &rb, true));
        expectMissRecord(ra);
        expectMissRecord(rb);
    }
}

TEST(GjkSweep, HalfwayHitGivesTheFractionAndWitnesses) {
    DvCollisionGjk gjk;
    // Widened, the spheres touch when 2.08 apart: after 2 of the 4 units.
    SupportSphere a(v(0, 0, 0), 1), b(v(4.08f, 0, 0), 1);
    GeomContact ra, rb;
    ASSERT_TRUE(gjk.gjkSweep(&a, &b, v(4, 0, 0), &ra, &rb, true));
    // The cast stops within sqrt(0.002) of the widened surface: 0.045 of 4 units.
    EXPECT_NEAR(ra.toi, 0.5f, 0.012f);
    EXPECT_EQ(ra.toi, rb.toi);
    expectNear(ra.normal, v(1, 0, 0), 1e-3f);
    expectNear(rb.normal, v(-1, 0, 0), 1e-3f);
    EXPECT_EQ(ra.distance, 0.0f);
    EXPECT_TRUE(ra.bFind && rb.bFind);
    // The witnesses: A's front where A is at the hit, B's near side.
    EXPECT_NEAR(ra.pos.x, 1.0f + 4.0f * ra.toi, 0.02f);
    EXPECT_NEAR(rb.pos.x, 3.08f, 0.02f);
    // Both moving, halfway each.
    GeomContact sa, sb;
    ASSERT_TRUE(gjk.gjkSweepBoth(&a, &b, v(2, 0, 0), v(-2, 0, 0), &sa, &sb));
    EXPECT_NEAR(sa.toi, 0.5f, 0.012f);
    EXPECT_NEAR(sa.pos.x, 1.0f + 2.0f * sa.toi, 0.02f);
    EXPECT_NEAR(sb.pos.x, 3.08f - 2.0f * sb.toi, 0.02f);
    expectNear(sb.normal, v(-1, 0, 0), 1e-3f);
}

TEST(GjkSweep, StartingWithinTheWidening) {
    DvCollisionGjk gjk;
    // 0.05 apart touches through the widening; -0.3 overlaps.
    for (const f32 gap : {0.05f, -0.3f}) {
        SCOPED_TRACE(gap);
        SupportSphere a(v(0, 0, 0), 1), b(v(2 + gap, 0, 0), 1);
        GeomContact want, wantB;
        ASSERT_TRUE(gjk.gjkIntersect(&a, &b, &want, &wantB));
        GeomContact ra, rb;
        ASSERT_TRUE(gjk.gjkSweep(&a, &b, v(0, 0, 1), &ra, &rb, true));
        expectNear(ra.pos, want.pos);
        expectNear(ra.normal, want.normal);
        EXPECT_EQ(ra.distance, want.distance);
        EXPECT_TRUE(ra.bFind);
        expectNear(rb.pos, wantB.pos);
        // Without the start test: the cast's own records, toi 0 and no advance, so no normal.
        GeomContact ca, cb;
        ASSERT_TRUE(gjk.gjkSweep(&a, &b, v(0, 0, 1), &ca, &cb, false));
        EXPECT_EQ(ca.toi, 0.0f);
        expectNear(ca.normal, v(0, 0, 0));
        EXPECT_EQ(ca.distance, 0.0f);
        EXPECT_TRUE(ca.bFind && cb.bFind);
        GeomContact ba, bb;
        EXPECT_TRUE(gjk.gjkSweepBoth(&a, &b, v(0, 0, 1), v(0, 0, 2), &ba, &bb));
        EXPECT_EQ(ba.distance, want.distance);
    }
    // With no iterations the cast hits at once and gjkIntersect decides on the centres alone: apart,
    // so the sweep is true with the separated records, and the two-moving sweep false.
    DvCollisionGjk none(DvCollisionGjk::kCastEpsilon, 0, 0.001f, 0.001f);
    SupportSphere a(v(0, 0, 0), 1), b(v(5, 0, 0), 1);
    GeomContact want, ra, rb;
    EXPECT_FALSE(none.gjkIntersect(&a, &b, &want, nullptr));
    ra = geom_test::markedRecord();
    EXPECT_TRUE(none.gjkSweep(&a, &b, v(0, 1, 0), &ra, &rb, true));
    EXPECT_FALSE(ra.bFind);
    EXPECT_EQ(ra.distance, want.distance);
    expectNear(ra.pos, want.pos);
    EXPECT_FALSE(none.gjkSweepBoth(&a, &b, v(0, 1, 0), v(0, 0, 0), &ra, &rb));
}

TEST(GjkSweep, EqualMotionsCastAlongX) {
    DvCollisionGjk gjk;
    // No relative motion: the ray (B's motion relative to A) becomes the unit X axis, as if A moved
    // one unit along -x, and meets B on that side after 0.92 of it.
    SupportSphere a(v(0, 0, 0), 1), right(v(3, 0, 0), 1), left(v(-3, 0, 0), 1);
    GeomContact ra, rb;
    ASSERT_TRUE(gjk.gjkSweepBoth(&a, &left, v(0, 0, 5), v(0, 0, 5), &ra, &rb));
    EXPECT_NEAR(ra.toi, 0.92f, 0.012f);
    expectNear(ra.normal, v(-1, 0, 0), 1e-3f);
    // The witnesses move by the real motions times lambda.
    EXPECT_NEAR(ra.pos.z, 5.0f * ra.toi, 0.02f);
    EXPECT_NEAR(rb.pos.z, 5.0f * ra.toi, 0.02f);
    EXPECT_FALSE(gjk.gjkSweepBoth(&a, &right, v(0, 0, 5), v(0, 0, 5), &ra, &rb));
    expectMissRecord(ra);
}

TEST(GjkCastPair, CapsuleAndSphereWithinTheWideningHitAtTheStart) {
    DvCollisionGjk gjk(DvCollisionGjk::kCastEpsilon, 64, 0.001f, 0.001f);
    const CapsuleRecord cap{v(0, 0, 0), v(0, 2, 0), 0.5f};
    const SphereRecord ball{{1.55f, 1, 0}, 1};
    CapsuleSpherePair pair(cap, ball);
    GeomContact ra = geom_test::markedRecord(), rb = geom_test::markedRecord();
    ASSERT_TRUE(gjk.castPair(pair, v(0, 0, -3), &ra, &rb));
    EXPECT_EQ(ra.toi, 0.0f);
    expectNear(ra.normal, v(0, 0, 0));
    expectNear(ra.pos, v(0, 0, 0));
    EXPECT_TRUE(ra.bFind && rb.bFind);
    // Farther off, A moving by (4, 0, 0) (the ray its negation) arrives and records the normal at
    // its last advance.
    const SphereRecord far{{4, 1, 0}, 1};
    CapsuleSpherePair farPair(cap, far);
    ASSERT_TRUE(gjk.castPair(farPair, v(-4, 0, 0), &ra, &rb));
    EXPECT_NEAR(ra.toi, (2.5f - 0.08f) / 4.0f, 0.012f);
    expectNear(ra.normal, v(1, 0, 0), 0.03f);
    expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
    // A ray that does not approach leaves the records as they were.
    GeomContact untouched = geom_test::markedRecord();
    EXPECT_FALSE(gjk.castPair(farPair, v(4, 0, 0), &untouched, nullptr));
    geom_test::expectMarked(untouched);
}

// A convex pair, its motion, and a test of the moved shape at a fraction.
struct SweepCase {
    std::string name;
    std::function<void(std::mt19937&, std::unique_ptr<DvGeomConvex>&, std::unique_ptr<DvGeomConvex>&,
                       Vector3& motion, std::function<void(DvGeomConvex*, const Vector3&)>& moveTo)>
        make;
};

f32 uni(std::mt19937& g, f32 lo, f32 hi) {
    return std::uniform_real_distribution<f32>(lo, hi)(g);
}
Vector3 point(std::mt19937& g, f32 s) {
    return v(uni(g, -s, s), uni(g, -s, s), uni(g, -s, s));
}

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> list;
    list.push_back({"sphere-sphere", [](std::mt19937& g, auto& a, auto& b, Vector3& m, auto& moveTo) {
                        const Vector3 c = point(g, 4);
                        a = std::make_unique<SupportSphere>(c, uni(g, 0.2f, 1.5f));
                        b = std::make_unique<SupportSphere>(point(g, 4), uni(g, 0.2f, 1.5f));
                        const Float3 cb = static_cast<SupportSphere&>(*b).mSphere.pos;
                        m = add(sub(v(cb.x, cb.y, cb.z), c), point(g, 1.5f));
                        moveTo = [c](DvGeomConvex* s, const Vector3& off) {
                            const Vector3 at = add(c, off);
                            static_cast<SupportSphere*>(s)->mSphere.pos = Float3{at.x, at.y, at.z};
                        };
                    }});
    list.push_back({"box-capsule", [](std::mt19937& g, auto& a, auto& b, Vector3& m, auto& moveTo) {
                        const Vector3 h = v(uni(g, 0.2f, 1.2f), uni(g, 0.2f, 1.2f), uni(g, 0.2f, 1.2f));
                        const Vector3 c = point(g, 4);
                        a = std::make_unique<SupportBox>(sub(c, h), add(c, h));
                        const Vector3 p0 = point(g, 3), p1 = add(p0, point(g, 1.5f));
                        b = std::make_unique<SupportCapsule>(p0, p1, uni(g, 0.2f, 1));
                        m = add(sub(scale(add(p0, p1), 0.5f), c), point(g, 1.5f));
                        moveTo = [c, h](DvGeomConvex* s, const Vector3& off) {
                            auto* box = static_cast<SupportBox*>(s);
                            box->mAABB.minpos = add(sub(c, h), off);
                            box->mAABB.maxpos = add(add(c, h), off);
                        };
                    }});
    return list;
}

TEST(GjkSweepProperties, TimeOfImpactMatchesABisectionOfTheIntersectionTest) {
    DvCollisionGjk gjk;
    for (const SweepCase& sc : sweepCases()) {
        SCOPED_TRACE(sc.name);
        std::mt19937 g(std::hash<std::string>{}(sc.name) & 0xFFFF);
        u32 hits = 0, compared = 0;
        for (u32 i = 0; i < 1500; ++i) {
            std::unique_ptr<DvGeomConvex> a, b;
            Vector3 m;
            std::function<void(DvGeomConvex*, const Vector3&)> moveTo;
            sc.make(g, a, b, m, moveTo);
            const f32 L = length(m);
            if (L < 0.5f || gjk.gjkIntersect(a.get(), b.get(), nullptr, nullptr))
                continue;
            // The reference: the first touch of the intersection test along the motion, sampled then
            // halved 20 times.
            auto touches = [&](f32 t) {
                moveTo(a.get(), scale(m, t));
                return gjk.gjkIntersect(a.get(), b.get(), nullptr, nullptr);
            };
            f32 lo = 0, hi = -1;
            for (u32 k = 1; k <= 200 && hi < 0; ++k)
                (touches(k / 200.0f) ? hi : lo) = k / 200.0f;
            moveTo(a.get(), {});
            GeomContact ra, rb;
            const bool got = gjk.gjkSweep(a.get(), b.get(), m, &ra, &rb, true);
            // Grazing paths and contacts at the very end are the tolerances' to decide.
            if (hi < 0) {
                if (!got)
                    ++compared;
                continue;
            }
            for (u32 k = 0; k < 20; ++k) {
                const f32 mid = 0.5f * (lo + hi);
                (touches(mid) ? hi : lo) = mid;
            }
            // A path that only grazes the widened shapes, or reaches them only at its very end, is
            // the tolerances' to decide: the shapes must be clearly inside each other a little
            // further on, still within the motion.
            if (hi + 0.2f / L > 1.0f)
                continue;
            GeomContact deep;
            moveTo(a.get(), scale(m, hi + 0.2f / L));
            const bool inside = gjk.gjkIntersect(a.get(), b.get(), &deep, nullptr) && deep.distance < -0.03f;
            moveTo(a.get(), {});
            if (!inside)
                continue;
            ++compared;
            ASSERT_TRUE(got) << i;
            ++hits;
            // Both stop once the closest vector is shorter than sqrt(0.002): the two fractions
            // differ by that much across the contact, more along a motion that meets it obliquely.
            const f32 across = std::fabs(dot(ra.normal, scale(m, 1.0f / L)));
            if (across < 0.2f)
                continue;
            EXPECT_NEAR(ra.toi * L, hi * L, (std::sqrt(0.002f) + 0.01f) / across) << i;
            EXPECT_EQ(ra.toi, rb.toi);
            expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
            // A's normal points towards B, against the relative motion of B.
            EXPECT_GT(dot(ra.normal, m), 0.0f) << i;
        }
        EXPECT_GT(compared, 200u);
        EXPECT_GT(hits, 100u);
    }
}

} // namespace gjk_cast_tests
