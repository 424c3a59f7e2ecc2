#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_simplex.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/triangle_contacts.h"

#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace capsule_sweeps_tests {

using geom_test::expectMarked;
using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::v;

using CapsuleSweep =
    std::function<bool(const CapsuleRecord&, const Vector3&, f32*, GeomContact*, GeomContact*)>;

const SphereRecord kBall{{3, 1, 0}, 1};
const CapsuleRecord kPost{v(3, 0, 0), v(3, 3, 0), 0.5f};
const AabbRecord kBox{v(2, -1, -1), v(4, 3, 1)};
const ObbRecord kTurned = [] {
    ObbRecord b = geom_test::axisBox(v(3, 1, 0), v(1, 2, 1));
    const f32 c = std::cos(0.4f), s = std::sin(0.4f);
    b.coord.m[0][0] = c, b.coord.m[0][2] = -s;
    b.coord.m[2][0] = s, b.coord.m[2][2] = c;
    return b;
}();
const TriangleRecord kWall{v(2.5f, -2, -2), v(2.5f, 4, -2), v(2.5f, 1, 3)};

struct Partner {
    const char* name;
    CapsuleSweep sweep;
    // The sphere sweep the routine ends with.
    std::function<bool(const SphereRecord&, const Vector3&, f32*, GeomContact*, GeomContact*)> sphere;
};

std::vector<Partner> partners() {
    return {
        {"sphere",
         [](auto& c, auto& m, f32* t, auto* a, auto* b) { return sweepCapsuleSphere(c, kBall, m, t, a, b); },
         [](auto& s, auto& m, f32* t, auto* a, auto* b) { return sweepSphereSphere(s, kBall, m, t, a, b); }},
        {"capsule",
         [](auto& c, auto& m, f32* t, auto* a, auto* b) { return sweepCapsuleCapsule(c, kPost, m, t, a, b); },
         [](auto& s, auto& m, f32* t, auto* a, auto* b) { return sweepSphereCapsule(s, kPost, m, t, a, b); }},
        {"box",
         [](auto& c, auto& m, f32* t, auto* a, auto* b) { return sweepCapsuleAABB(c, kBox, m, t, a, b); },
         [](auto& s, auto& m, f32* t, auto* a, auto* b) { return sweepSphereAABB(s, kBox, m, t, a, b); }},
        {"oriented box",
         [](auto& c, auto& m, f32* t, auto* a, auto* b) { return sweepCapsuleOBB(c, kTurned, m, t, a, b); },
         [](auto& s, auto& m, f32* t, auto* a, auto* b) { return sweepSphereOBB(s, kTurned, m, t, a, b); }},
        {"triangle",
         [](auto& c, auto& m, f32* t, auto* a, auto* b) {
             return sweepCapsuleTriangle(c, kWall, m, t, a, b);
         },
         [](auto& s, auto& m, f32* t, auto* a, auto* b) {
             return sweepSphereTriangle(s, kWall, m, t, a, b);
         }},
    };
}

bool sameRecord(const GeomContact& x, const GeomContact& y) {
    return x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.pos.z == y.pos.z && x.normal.x == y.normal.x &&
           x.normal.y == y.normal.y && x.normal.z == y.normal.z && x.distance == y.distance &&
           x.toi == y.toi && x.bFind == y.bFind;
}

// The exact gap between a capsule of the given axis and each partner.
f32 gapTo(const std::string& name, const SegmentRecord& axis, f32 r) {
    if (name == "sphere")
        return std::sqrt(sqDistPointSegment(axis, v(kBall.pos.x, kBall.pos.y, kBall.pos.z), nullptr)) - r -
               kBall.r;
    if (name == "capsule")
        return std::sqrt(sqDistSegmentSegment(axis, {kPost.p0, kPost.p1}, nullptr, nullptr, 0.001f)) - r -
               kPost.r;
    if (name == "box")
        return std::sqrt(sqDistAABBSegment(kBox, axis, nullptr)) - r;
    if (name == "triangle")
        return std::sqrt(sqDistTriangleSegment(kWall, axis, nullptr)) - r;
    // The oriented box by its local frame: a box of the same extents.
    const f32 c = std::cos(0.4f), s = std::sin(0.4f);
    auto local = [&](const Vector3& p) {
        const Vector3 d = sub(p, v(3, 1, 0));
        return v(d.x * c + d.z * -s, d.y, d.x * s + d.z * c);
    };
    return std::sqrt(
               sqDistAABBSegment({v(-1, -2, -1), v(1, 2, 1)}, {local(axis.p0), local(axis.p1)}, nullptr)) -
           r;
}

TEST(CapsuleSweeps, TouchingAtTheStartWhateverTheMotion) {
    // Reaching into every partner from the left.
    const CapsuleRecord cap{v(1, 0.5f, 0), v(1, 1.5f, 0), 1.8f};
    for (const Partner& p : partners()) {
        SCOPED_TRACE(p.name);
        for (const Vector3& m : {v(0, 0, 0), v(-3, 0, 0), v(0.01f, 0, 0), v(0, 5, 1)}) {
            f32 t = 7.0f;
            GeomContact a = markedRecord(), b = markedRecord();
            ASSERT_TRUE(p.sweep(cap, m, &t, &a, &b));
            EXPECT_EQ(t, 0.0f);
            EXPECT_TRUE(a.bFind);
            EXPECT_LT(a.distance, 0.0f);
        }
    }
}

TEST(CapsuleSweeps, ShortMotionsAreNotCast) {
    for (const Partner& p : partners()) {
        SCOPED_TRACE(p.name);
        // 0.02 off the partner on its -x side and moving straight at it by 0.03 (|m|^2 0.0009): a cast
        // would hit, the sweep does not run it.
        f32 lo = -8.0f, hi = 3.0f;
        for (u32 k = 0; k < 40; ++k) {
            const f32 mid = 0.5f * (lo + hi);
            (gapTo(p.name, {v(mid, 0.5f, 0), v(mid, 1.5f, 0)}, 0.5f) > 0.02f ? lo : hi) = mid;
        }
        const CapsuleRecord cap{v(lo, 0.5f, 0), v(lo, 1.5f, 0), 0.5f};
        f32 t = 7.0f;
        GeomContact a = markedRecord();
        EXPECT_FALSE(p.sweep(cap, v(0.03f, 0, 0), &t, &a, nullptr));
        EXPECT_EQ(t, 7.0f);
        EXPECT_FALSE(a.bFind);
        // A motion long enough for the coarse cast's own direction (|m|^2 at least 0.75) arrives.
        EXPECT_TRUE(p.sweep(cap, v(2, 0, 0), &t, nullptr, nullptr));
        EXPECT_NEAR(t, 0.02f, 2e-3f);
    }
}

TEST(CapsuleSweeps, ZeroLengthCapsuleIsItsSphere) {
    const CapsuleRecord dot{v(0, 1, 0.3f), v(0, 1, 0.3f), 0.75f};
    const SphereRecord ball{{0, 1, 0.3f}, 0.75f};
    for (const Partner& p : partners()) {
        SCOPED_TRACE(p.name);
        for (const Vector3& m : {v(4, 0, 0), v(4, 0.5f, -0.2f), v(-2, 0, 0)}) {
            f32 t = 7.0f, st = 7.0f;
            GeomContact a = markedRecord(), b = markedRecord(), sa = markedRecord(), sb = markedRecord();
            const bool got = p.sweep(dot, m, &t, &a, &b);
            ASSERT_EQ(got, p.sphere(ball, m, &st, &sa, &sb));
            if (!got)
                continue;
            EXPECT_EQ(t, st);
            EXPECT_TRUE(sameRecord(a, sa));
            EXPECT_TRUE(sameRecord(b, sb));
            EXPECT_FALSE(std::isnan(a.pos.x) || std::isnan(a.normal.x));
        }
    }
}

TEST(CapsuleCellSweeps, StaticContactOfTheFlatCellAndTheSlopedOne) {
    // The axis 0.3 over the cell, radius 0.5: the segment test alone reports no contact.
    const CellRect rect = geom_test::flatCell(-2, -2, 2, 2, 0);
    const CellQuad quad = geom_test::cellQuad(v(-2, 0, -2), v(4, 0, 0), v(0, 0, 4));
    const CapsuleRecord cap{v(-0.5f, 0.3f, 0), v(0.5f, 0.3f, 0), 0.5f};
    GeomContact c = markedRecord();
    u32 region = 99;
    // Moving up (away): the flat cell answers with the static contact at once.
    ASSERT_TRUE(sweepCapsuleCellRect(cap, rect, v(0, 2, 0), c, &region, false));
    EXPECT_NEAR(c.distance, 0.3f - 0.5f, 1e-5f);
    // Reversed: the segment test's normal points up from the cell, the capsule's down to it.
    expectNear(c.normal, v(0, -1, 0), 1e-5f);
    EXPECT_EQ(region, 99u);
    // The sloped cell needs the segment test itself to touch: it goes on to the cast, which hits at
    // once, and the sphere sweep of the chosen axis point answers, writing its region code.
    GeomContact q = markedRecord();
    EXPECT_TRUE(sweepCapsuleCellQuad(cap, quad, v(0, 2, 0), q, &region, false));
    EXPECT_NE(region, 99u);
    EXPECT_NEAR(q.distance, 0.3f - 0.5f, 1e-5f);
    // Moving down onto it, the sloped cell arrives through the cast and the sphere sweep.
    const CapsuleRecord high{v(-0.5f, 2, 0), v(0.5f, 2.5f, 0), 0.5f};
    GeomContact down = markedRecord();
    ASSERT_TRUE(sweepCapsuleCellQuad(high, quad, v(0, -3, 0), down, &region, true));
    EXPECT_NEAR(down.toi, 1.5f, 1e-3f);
    GeomContact flatDown = markedRecord();
    ASSERT_TRUE(sweepCapsuleCellRect(high, rect, v(0, -3, 0), flatDown, &region, true));
    EXPECT_NEAR(flatDown.toi, 1.5f, 1e-3f);
}

TEST(CapsuleCellSweeps, DownwardOnlyRefusesUpwardMotionBeforeAnyTest) {
    const CellRect rect = geom_test::flatCell(-2, -2, 2, 2, 0);
    // Tilted: its normal leans towards +x.
    const CellQuad quad = geom_test::cellQuad(v(-2, 1, -2), v(4, -1, 0), v(0, 0, 4));
    // Lying right on both cells.
    const CapsuleRecord cap{v(-0.5f, 0.1f, 0), v(0.5f, 0.1f, 0), 0.5f};
    struct Row {
        Vector3 m;
        bool rectRefuses, quadRefuses;
    };
    const Row rows[] = {
        {v(0, 1, 0), true, true},
        {v(1, 0, 0), false, true}, // along the quad's normal only
        {v(0, -1, 0), false, false},
    };
    for (const Row& r : rows) {
        GeomContact c = markedRecord();
        u32 region = 99;
        EXPECT_EQ(sweepCapsuleCellRect(cap, rect, r.m, c, &region, true), !r.rectRefuses);
        if (r.rectRefuses)
            expectMarked(c);
        GeomContact q = markedRecord();
        const bool quadGot = sweepCapsuleCellQuad(cap, quad, r.m, q, &region, true);
        if (r.quadRefuses) {
            EXPECT_FALSE(quadGot);
            expectMarked(q);
        }
        if (r.rectRefuses && r.quadRefuses) {
            EXPECT_EQ(region, 99u);
        }
    }
}

TEST(CapsuleSweepProperties, TravelMatchesABisectionOfTheStaticGap) {
    std::mt19937 rng(75);
    auto uni = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    for (const Partner& p : partners()) {
        SCOPED_TRACE(p.name);
        u32 hits = 0, compared = 0, misses = 0;
        for (u32 i = 0; i < 1500; ++i) {
            const Vector3 from = v(uni(-6, 0), uni(-3, 5), uni(-4, 4));
            const CapsuleRecord cap{from, add(from, v(uni(-1.5f, 1.5f), uni(-1.5f, 1.5f), uni(-1.5f, 1.5f))),
                                    uni(0.2f, 0.8f)};
            const Vector3 target = add(v(3, 1, 0), v(uni(-2, 2), uni(-2, 2), uni(-2, 2)));
            const Vector3 m = scale(normalised(sub(target, from)), length(sub(target, from)) + uni(-1, 2));
            const f32 L = length(m);
            auto gap = [&](f32 t) {
                const Vector3 off = scale(m, t / L);
                return gapTo(p.name, {add(cap.p0, off), add(cap.p1, off)}, cap.r);
            };
            if (gap(0) < 0.01f)
                continue;
            f32 lo = 0, hi = -1, minGap = gap(0);
            for (u32 k = 1; k <= 300 && hi < 0; ++k) {
                const f32 tk = L * k / 300.0f, gk = gap(tk);
                minGap = std::min(minGap, gk);
                (gk <= 0 ? hi : lo) = tk;
            }
            // Grazing paths and contacts at the very end of the motion are rounding's to decide.
            if (std::fabs(minGap) < 0.02f || (hi >= 0 && hi > L - 0.05f))
                continue;
            if (hi >= 0)
                for (u32 k = 0; k < 40; ++k) {
                    const f32 mid = 0.5f * (lo + hi);
                    (gap(mid) <= 0 ? hi : lo) = mid;
                }
            f32 t = -1;
            GeomContact a, b;
            const bool got = p.sweep(cap, m, &t, &a, &b);
            ++compared;
            if (hi < 0) {
                EXPECT_FALSE(got) << i;
                continue;
            }
            // The end sphere is a part of the capsule: never earlier than the capsule's contact. The
            // axis point is chosen where the coarse cast stopped (up to about 0.87 short), so its
            // sphere can arrive late, or pass a corner the capsule's side meets: seldom.
            if (!got) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_GE(t, hi - 1e-3f) << i;
            // Within the coarse cast's reach, sqrt(0.75), of it (0.33 the latest seen).
            EXPECT_LE(t - hi, std::sqrt(DvCollisionGjk::kCapsuleCastEpsilon)) << i;
        }
        EXPECT_GT(compared, 300u);
        EXPECT_GT(hits, 60u);
        EXPECT_LE(misses * 20, hits);
    }
}

} // namespace capsule_sweeps_tests
