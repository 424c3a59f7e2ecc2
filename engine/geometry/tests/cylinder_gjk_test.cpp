#include "engine/geometry/cylinder_gjk.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include "engine/geometry/tests/cylinder_reference.h"
#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using geom_test::expectNear;
using geom_test::v;

const CapsuleRecord kUpright{v(0, 0, 0), v(0, 2, 0), 0.5f};

CapsuleRecord uprightAt(f32 x, f32 z) {
    return {v(x, 0, z), v(x, 2, z), 0.5f};
}

TEST(CylinderGjk, ParallelCylindersWithinAndBeyondReach) {
    EXPECT_TRUE(isHitCylinderCylinder(kUpright, uprightAt(1.1f, 0)));
    EXPECT_FALSE(isHitCylinderCylinder(kUpright, uprightAt(1.2f, 0)));
    DvCollisionGjk gjk;
    GeomContact a, b;
    EXPECT_FALSE(gjkIntersectCylinders(gjk, kUpright, uprightAt(1.2f, 0), &a, &b));
    EXPECT_NEAR(a.distance, 0.2f, 1e-3f);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_NEAR(a.pos.x, 0.5f, 1e-3f);
    EXPECT_NEAR(b.pos.x, 0.7f, 1e-3f);
    expectNear(a.normal, v(1, 0, 0), 1e-3f);
    expectNear(b.normal, v(-1, 0, 0), 1e-3f);
    EXPECT_FALSE(a.bFind || b.bFind);
    // Along its own axis a cylinder's support is the cap centre, also where the axis does not
    // normalise exactly (1.7 long here).
    const CapsuleRecord above{v(0, 2.3f, 0), v(0, 4, 0), 0.5f};
    expectNear(CylinderPair::cylinderSupport(above, v(0, -1, 0)), above.p0);
    expectNear(CylinderPair::cylinderSupport(above, v(0, 1, 0)), above.p1);
    // Cap to cap along the axis.
    EXPECT_FALSE(gjkIntersectCylinders(gjk, kUpright, {v(0, 2.3f, 0), v(0, 4, 0), 0.5f}, &a, &b));
    EXPECT_NEAR(a.distance, 0.3f, 1e-3f);
}

TEST(CylinderGjk, CrossedCylindersOverlapping) {
    DvCollisionGjk gjk;
    GeomContact a, b;
    // A horizontal cylinder across the upright one, 0.1 deep into its side.
    const CapsuleRecord across{v(0.9f, 1, -2), v(0.9f, 1, 2), 0.5f};
    ASSERT_TRUE(gjkIntersectCylinders(gjk, kUpright, across, &a, &b));
    EXPECT_TRUE(a.bFind && b.bFind);
    EXPECT_LT(a.distance, 0.0f);
    EXPECT_EQ(a.distance, b.distance);
    expectNear(a.normal, scale(b.normal, -1.0f), 1e-6f);
    EXPECT_NEAR(a.distance, -0.1f, 0.01f);
    EXPECT_GT(a.normal.x, 0.99f);
    EXPECT_NEAR(a.distance, -length(sub(b.pos, a.pos)), 1e-5f);
}

TEST(CylinderGjk, IdenticalCylindersTakeTheFallbackContact) {
    EXPECT_TRUE(isHitCylinderCylinder(kUpright, kUpright));
    DvCollisionGjk gjk;
    GeomContact a, b;
    gjk_epa::RunCounts counts;
    ASSERT_TRUE(gjkIntersectCylinders(gjk, kUpright, kUpright, &a, &b, &counts));
    EXPECT_TRUE(counts.epaFallback);
    // The midpoints coincide; the least penetration is sideways, by the diameter 1 (along the
    // axis it is the length 2): within 1% of it, along a horizontal axis.
    EXPECT_NEAR(a.distance, -1.0f, 0.01f);
    EXPECT_NEAR(a.normal.y, 0.0f, 0.01f);
    EXPECT_NEAR(length(a.normal), 1.0f, 1e-5f);
    expectNear(b.normal, scale(a.normal, -1.0f), 1e-6f);
    EXPECT_EQ(b.distance, a.distance);
    EXPECT_TRUE(a.bFind && b.bFind);
    EXPECT_EQ(a.toi, 0.0f);
}

TEST(CylinderGjk, NoMemoryForTheBlocksTakesTheFallbackContact) {
    RecordingAllocator memory;
    memory.failAll = true;
    ScopedAllocatorEntry entry(kMemCollision, &memory);
    DvCollisionGjk gjk;
    GeomContact a, b;
    gjk_epa::RunCounts counts;
    const CapsuleRecord across{v(0.9f, 1, -2), v(0.9f, 1, 2), 0.5f};
    ASSERT_TRUE(gjkIntersectCylinders(gjk, kUpright, across, &a, &b, &counts));
    EXPECT_TRUE(counts.epaFallback);
    // Measured by the portal refinement, within its 0.001: A's side at x = 0.5, B's lowest point
    // at x = 0.4.
    expectNear(a.normal, v(1, 0, 0), 0.01f);
    EXPECT_NEAR(a.distance, -0.1f, 1e-3f);
    EXPECT_TRUE(memory.live.empty());
}

// Directions asked of it, and a support around the axis u shifted by half of u.
struct ProbePair {
    Vector3 shift;
    std::vector<Vector3> asked;
    Vector3 mSupportA{}, mSupportB{};
    Vector3 support(const Vector3& d) {
        asked.push_back(d);
        mSupportA = d;
        mSupportB = scale(d, -1.0f);
        return add(scale(d, 2.0f), shift);
    }
};

TEST(CylinderGjk, TwoVertexStartTurnsAboutTheSegment) {
    struct Case {
        Vector3 u;
        int across; // the axis the first direction lies across
    };
    const Case cases[] = {
        {v(1, 0, 0), 2},                // |y| = |z| = 0: z (ties go to z)
        {normalised(v(1, 2, 1)), 2},    // |x| = |z| below |y|: z
        {normalised(v(0.1f, 1, 2)), 0}, // x the smallest
        {normalised(v(2, 0.1f, 1)), 1}, // y the smallest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u.x << ", " << c.u.y << ", " << c.u.z);
        RecordingAllocator memory;
        EpaPolytope poly(0.001f);
        ASSERT_TRUE(poly.takeBlocks(&memory));
        GjkSimplex s;
        s.addVertex(scale(c.u, -1.0f), {}, {});
        s.addVertex(scale(c.u, 3.0f), {}, {});
        ProbePair pair{scale(c.u, 0.5f), {}};
        ASSERT_TRUE(gjk_epa::buildInitial(poly, pair, s));
        ASSERT_EQ(pair.asked.size(), 3u);
        const Vector3 e = pair.asked[0];
        EXPECT_NEAR(c.across == 0 ? e.x : c.across == 1 ? e.y : e.z, 0.0f, 1e-6f);
        for (int i = 0; i < 3; ++i) {
            const Vector3 &p = pair.asked[i], &q = pair.asked[(i + 1) % 3];
            EXPECT_NEAR(dot(p, c.u), 0.0f, 1e-5f);
            EXPECT_NEAR(dot(p, q), -0.5f * dot(e, e), 1e-5f); // 120 degrees apart
        }
        // The fourth vertex is the end that closes the tetrahedron around the origin: W0.
        EXPECT_EQ(poly.mVertexCount, 4);
        expectNear(poly.mW[3], scale(c.u, -1.0f), 1e-6f);
        EXPECT_EQ(poly.mFaceCount, 4);
        // Every edge of the start faces has its neighbour, and the neighbour points back.
        for (u32 f = 0; f < 4; ++f)
            for (u32 k = 0; k < 3; ++k) {
                const EpaFace* face = poly.mFaces[f];
                ASSERT_NE(face->adj[k], nullptr);
                EXPECT_EQ(face->adj[k]->adj[face->adjEdge[k]], face);
            }
    }
}

TEST(CylinderGjk, OneVertexSimplexCannotStart) {
    RecordingAllocator memory;
    EpaPolytope poly(0.001f);
    ASSERT_TRUE(poly.takeBlocks(&memory));
    GjkSimplex s;
    s.addVertex(v(1, 0, 0), {}, {});
    ProbePair pair{};
    EXPECT_FALSE(gjk_epa::buildInitial(poly, pair, s));
}

// Seeded poses of two cylinders near each other.
struct Pose {
    CapsuleRecord a, b;
};

std::vector<Pose> seededPoses(u32 count, u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), len(0.5f, 2.0f), rad(0.2f, 0.8f), gap(0.0f, 2.2f);
    auto direction = [&] {
        Vector3 d;
        do
            d = v(unit(rng), unit(rng), unit(rng));
        while (dot(d, d) < 0.01f || dot(d, d) > 1.0f);
        return normalised(d);
    };
    auto cylinder = [&](const Vector3& centre) {
        const Vector3 half = scale(direction(), 0.5f * len(rng));
        return CapsuleRecord{sub(centre, half), add(centre, half), rad(rng)};
    };
    std::vector<Pose> poses;
    for (u32 i = 0; i < count; ++i) {
        const CapsuleRecord a = cylinder(v(unit(rng), unit(rng), unit(rng)));
        const Vector3 mid = scale(add(a.p0, a.p1), 0.5f);
        poses.push_back({a, cylinder(add(mid, scale(direction(), gap(rng))))});
    }
    return poses;
}

TEST(CylinderGjkProperties, ReachWitnessesAndContactsOnSeededPoses) {
    DvCollisionGjk gjk;
    int overlapping = 0, separated = 0;
    for (const Pose& p : seededPoses(10000, 6511)) {
        const f32 want = cylinder_ref::sampledDistance(p.a, p.b);
        const bool hit = isHitCylinderCylinder(p.a, p.b);
        if (want < 0.08f) {
            EXPECT_TRUE(hit) << want;
        }
        if (want > 0.125f) {
            EXPECT_FALSE(hit) << want;
        }
        GeomContact a, b;
        gjk_epa::RunCounts counts;
        EXPECT_EQ(gjkIntersectCylinders(gjk, p.a, p.b, &a, &b, &counts), hit);
        EXPECT_LT(counts.gjkIterations, gjk.mLoopLimit);
        if (!hit) {
            ++separated;
            // Real surface points: never nearer than the cylinders are. The simplex refuses a
            // point within sqrt(0.001) of its segment or plane, which bounds how far GJK may stop
            // short of the nearest pair.
            EXPECT_GE(a.distance, want - 1e-3f);
            EXPECT_LE(a.distance, want + std::sqrt(GjkSimplex::kDefaultTolerance));
            EXPECT_FALSE(a.bFind);
            EXPECT_NEAR(length(sub(b.pos, a.pos)), a.distance, 1e-4f);
        } else {
            ++overlapping;
            EXPECT_TRUE(a.bFind && b.bFind);
            EXPECT_EQ(a.distance, b.distance);
            EXPECT_LE(cylinder_ref::signedDistance(p.a, a.pos), 1e-3f);
            EXPECT_LE(cylinder_ref::signedDistance(p.b, b.pos), 1e-3f);
            EXPECT_LT(counts.epaIterations, gjk_epa::kEpaIterationLimit);
        }
    }
    // The poses cover both outcomes.
    EXPECT_GT(overlapping, 2000);
    EXPECT_GT(separated, 2000);
}

TEST(CylinderGjkProperties, EpaTakesTwoBlocksAndGivesThemBack) {
    RecordingAllocator memory;
    ScopedAllocatorEntry entry(kMemCollision, &memory);
    DvCollisionGjk gjk;
    int runs = 0;
    for (const Pose& p : seededPoses(300, 17)) {
        const std::size_t before = memory.calls.size();
        if (!isHitCylinderCylinder(p.a, p.b))
            continue;
        EXPECT_EQ(memory.calls.size(), before); // no records, no blocks
        GeomContact a, b;
        gjk_epa::RunCounts counts;
        ASSERT_TRUE(gjkIntersectCylinders(gjk, p.a, p.b, &a, nullptr, &counts));
        // A second EPA, when the first cannot measure, takes two blocks of its own.
        EXPECT_GE(memory.calls.size(), before + 2);
        EXPECT_LE(memory.calls.size(), before + (counts.epaFallback ? 4 : 2));
        EXPECT_TRUE(memory.live.empty());
        ++runs;
    }
    EXPECT_GT(runs, 50);
    EXPECT_EQ(memory.frees.size(), memory.calls.size());
}

} // namespace
