#include "engine/geometry/gjk_simplex.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/core_test_support.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/geometry/epa_polytope.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using geom_test::expectNear;
using geom_test::v;

// Supports that differ from the Minkowski points, so a test sees which arrays moved.
Vector3 onA(const Vector3& w) {
    return add(w, v(10, 0, 0));
}
Vector3 onB(const Vector3&) {
    return v(10, 0, 0);
}

void add3(GjkSimplex& s, const Vector3& w) {
    ASSERT_TRUE(s.addVertex(w, onA(w), onB(w)));
}

TEST(GjkSimplex, ResetState) {
    GjkSimplex s;
    s.addVertex(v(1, 2, 3), v(1, 2, 3), {});
    s.mTolerance = 0.5f;
    s.reset();
    EXPECT_EQ(s.mCount, 0u);
    EXPECT_EQ(s.mChanged, 1);
    EXPECT_EQ(s.mConverged, 0);
    EXPECT_EQ(s.mLast.x, FLT_MAX);
    EXPECT_EQ(s.mTolerance, 0.001f);
    expectNear(s.mClosest, v(0, 0, 0));
}

TEST(GjkSimplex, AddVertexRefusesRepeats) {
    struct Case {
        std::vector<Vector3> before;
        Vector3 w;
        bool accepted;
    };
    const Case cases[] = {
        {{}, v(1, 1, 1), true},
        {{v(1, 1, 1)}, v(1, 1, 1), false},
        {{v(0, 0, 0)}, v(0.001f, 0.001f, -0.001f), false}, // each axis within (inclusive)
        {{v(0, 0, 0)}, v(0.001f, 0.001f, 0.0015f), true},
        {{v(0, 0, 0), v(2, 0, 0)}, v(1, 0.02f, 0), false},               // on the line (squared 0.0004)
        {{v(0, 0, 0), v(2, 0, 0)}, v(1, 0.04f, 0), true},                // squared 0.0016
        {{v(0, 0, 0), v(2, 0, 0), v(0, 2, 0)}, v(5, 5, 0.0009f), false}, // in the plane
        {{v(0, 0, 0), v(2, 0, 0), v(0, 2, 0)}, v(5, 5, 0.002f), true},
        {{v(0, 0, 0), v(2, 0, 0), v(0, 2, 0), v(0, 0, 2)}, v(0, 0, 0), true}, // four: no test
    };
    for (const Case& c : cases) {
        GjkSimplex s;
        for (const Vector3& w : c.before)
            add3(s, w);
        s.mChanged = 0;
        SCOPED_TRACE(testing::Message()
                     << c.before.size() << " before, " << c.w.x << ", " << c.w.y << ", " << c.w.z);
        EXPECT_EQ(s.addVertex(c.w, onA(c.w), onB(c.w)), c.accepted);
        EXPECT_EQ(s.mCount, c.before.size() + (c.accepted ? 1 : 0));
        expectNear(s.mLast, c.w);
        EXPECT_EQ(s.mChanged, 1);
        if (c.accepted) {
            expectNear(s.mW[s.mCount - 1], c.w);
            expectNear(s.mA[s.mCount - 1], onA(c.w));
        }
    }
}

TEST(GjkSimplex, SolveSegmentKeepsTheNearestFeature) {
    GjkSimplex s;
    Vector3 out;
    // Nearest W1: it moves with its supports to slot 0.
    add3(s, v(-3, 1, 0));
    add3(s, v(-1, 1, 0));
    s.solveSegment(out);
    EXPECT_EQ(s.mCount, 1u);
    expectNear(out, v(-1, 1, 0));
    expectNear(s.mW[0], v(-1, 1, 0));
    expectNear(s.mA[0], onA(v(-1, 1, 0)));
    expectNear(s.mB[0], onB(v(-1, 1, 0)));
    // Nearest W0.
    s.reset();
    add3(s, v(1, 1, 0));
    add3(s, v(3, 1, 0));
    s.solveSegment(out);
    EXPECT_EQ(s.mCount, 1u);
    expectNear(out, v(1, 1, 0));
    // Inside: the foot on the segment of W points, whatever the supports say.
    s.reset();
    add3(s, v(-1, 1, 0));
    add3(s, v(3, 1, 0));
    s.solveSegment(out);
    EXPECT_EQ(s.mCount, 2u);
    expectNear(out, v(0, 1, 0));
}

TEST(GjkSimplex, ClosestPointOnTriangleRegions) {
    struct Case {
        Vector3 a, b, c;
        Vector3 point;
        u32 code;
    };
    const Case cases[] = {
        {v(-1, -1, 1), v(2, -1, 1), v(-1, 2, 1), v(0, 0, 1), 0},
        {v(1, 1, 0), v(3, 1, 0), v(1, 3, 0), v(1, 1, 0), 3},
        {v(3, 1, 0), v(1, 1, 0), v(1, 3, 0), v(1, 1, 0), 5},
        {v(3, 1, 0), v(1, 3, 0), v(1, 1, 0), v(1, 1, 0), 6},
        {v(-1, 1, 0), v(1, 1, 0), v(0, 3, 0), v(0, 1, 0), 1},
        {v(-1, 1, 0), v(0, 3, 0), v(1, 1, 0), v(0, 1, 0), 2},
        // The inside of b-c: the foot of the perpendicular.
        {v(0, 5, 0), v(-2, 1, 0), v(2, 1, 0), v(0, 1, 0), 4},
    };
    for (const Case& c : cases) {
        u32 code = 99;
        const Vector3 p = closestPointOnTriangle(c.a, c.b, c.c, code);
        EXPECT_EQ(code, c.code);
        expectNear(p, c.point);
    }
}

TEST(GjkSimplex, SolveTetrahedron) {
    GjkSimplex s;
    for (const Vector3& w : {v(-1, -1, -1), v(3, -1, -1), v(-1, 3, -1), v(-1, -1, 3)})
        add3(s, w);
    Vector3 out = v(7, 7, 7);
    // Around the origin: 0 and nothing written.
    EXPECT_EQ(s.solveTetrahedron(out, s.mW[0], s.mW[1], s.mW[2], s.mW[3]), 0u);
    expectNear(out, v(7, 7, 7));
    EXPECT_EQ(s.mCount, 4u);
    // Nearest at the inside of the edge W1-W2: exactly those two stay, in order, with supports.
    s.reset();
    const Vector3 w1 = v(-1, 1, 0), w2 = v(1, 1, 0);
    for (const Vector3& w : {v(0, 3, 2), w1, w2, v(0, 3, -2)})
        add3(s, w);
    ASSERT_EQ(s.solveTetrahedron(out, s.mW[0], s.mW[1], s.mW[2], s.mW[3]), 1u);
    expectNear(out, v(0, 1, 0));
    EXPECT_EQ(s.mCount, 2u);
    expectNear(s.mW[0], w1);
    expectNear(s.mW[1], w2);
    expectNear(s.mA[0], onA(w1));
    expectNear(s.mB[1], onB(w2));
}

TEST(GjkSimplex, ComputeClosestPoints) {
    GjkSimplex s;
    Vector3 pa = v(1, 1, 1), pb = v(1, 1, 1), ab, ba;
    s.computeClosestPoints(pa, pb, ab, ba, {}, {});
    expectNear(pa, v(0, 0, 0));
    expectNear(pb, v(0, 0, 0));
    expectNear(ab, v(0, 0, 0));
    // One vertex, with the offsets.
    s.addVertex(v(0, 0, 0), v(1, 0, 0), v(1, 2, 0));
    s.computeClosestPoints(pa, pb, ab, ba, v(0, 0, 1), v(0, 0, -1));
    expectNear(pa, v(1, 0, 1));
    expectNear(pb, v(1, 2, -1));
    expectNear(ab, v(0, 2, -2));
    expectNear(ba, v(0, -2, 2));
    // Two: crossing segments one apart.
    s.reset();
    s.addVertex(v(0, 0, 0), v(-1, 0, 0), v(0, 1, -1));
    s.addVertex(v(1, 0, 0), v(1, 0, 0), v(0, 1, 1));
    s.computeClosestPoints(pa, pb, ab, ba, {}, {});
    expectNear(pa, v(0, 0, 0));
    expectNear(pb, v(0, 1, 0));
    // Two with A's segment a point: the point and its nearest point of B's.
    s.reset();
    s.addVertex(v(0, 0, 0), v(0, 5, 0), v(-2, 0, 0));
    s.addVertex(v(1, 0, 0), v(0, 5, 0), v(2, 0, 0));
    s.computeClosestPoints(pa, pb, ab, ba, {}, {});
    expectNear(pa, v(0, 5, 0));
    expectNear(pb, v(0, 0, 0));
}

TEST(GjkState, RegisteredAndCreatedThroughItsAllocator) {
    expectRegisteredClass({"DvCollisionGjk", &DvCollisionGjk::sDTI, &DvObject::sDTI, true});
    EXPECT_EQ(DvCollisionGjk::sDTI.category(), static_cast<u32>(kMemCollision));
    EXPECT_EQ(DvCollisionGjk::sDTI.instanceSize(), sizeof(DvCollisionGjk));
    RecordingAllocator memory;
    ScopedAllocatorEntry entry(kMemCollision, &memory);
    DvCollisionGjk* gjk = DvCollisionGjk::create();
    ASSERT_NE(gjk, nullptr);
    ASSERT_EQ(memory.calls.size(), 1u);
    EXPECT_EQ(memory.calls[0].entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(memory.calls[0].size, sizeof(DvCollisionGjk));
    EXPECT_EQ(memory.calls[0].alignment, 16u);
    EXPECT_EQ(memory.calls[0].classId, DvCollisionGjk::sDTI.id());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&gjk->mSimplex) % 16, 0u);
    EXPECT_EQ(gjk->getDTI(), &DvCollisionGjk::sDTI);
    EXPECT_EQ(gjk->mLoopLimit, 64u);
    EXPECT_EQ(gjk->mCastEpsilon, 0.002f);
    EXPECT_EQ(gjk->mEpaTolerance, 0.001f);
    EXPECT_EQ(gjk->mSimplexTolerance, 0.001f);
    EXPECT_EQ(gjk->mReserved[0], 0u);
    EXPECT_EQ(gjk->mReserved[1], 0u);
    expectNear(gjk->mDefaultAxis, v(0, 0, 1));
    EXPECT_EQ(gjk->mSimplex.mTolerance, 0.001f);
    delete gjk;
    EXPECT_EQ(memory.live.size(), 0u);
    // No memory: null.
    memory.failAll = true;
    EXPECT_EQ(DvCollisionGjk::create(), nullptr);
    // The stack form keeps its simplex's own tolerance whatever the fourth setting.
    const DvCollisionGjk cast(0.75f, 10, 0.01f, 0.5f);
    EXPECT_EQ(cast.mSimplex.mTolerance, 0.001f);
    EXPECT_EQ(cast.mSimplexTolerance, 0.5f);
    EXPECT_EQ(cast.mLoopLimit, 10u);
}

// A polytope over the C heap with the given Minkowski points.
struct PolytopeFixture {
    RecordingAllocator memory;
    EpaPolytope poly{0.001f};
    explicit PolytopeFixture(std::initializer_list<Vector3> points) {
        EXPECT_TRUE(poly.takeBlocks(&memory));
        for (const Vector3& p : points)
            poly.pushVertex(p, p, {});
    }
};

TEST(EpaPolytope, AddFaceAndFindClosestFace) {
    PolytopeFixture f({v(-1, -1, 2), v(1, -1, 2), v(0, 1, 2), v(-1, -1, -1), v(1, -1, -1), v(0, 1, -1),
                       v(0, 0, 5), v(1, 1, 5), v(2, 2, 5)});
    EpaFace* far = f.poly.addFace(0, 1, 2);  // z = 2
    EpaFace* near = f.poly.addFace(3, 4, 5); // z = -1
    ASSERT_TRUE(far && near);
    EXPECT_FLOAT_EQ(far->n.z, 1.0f);
    EXPECT_FLOAT_EQ(far->d, -2.0f);
    EXPECT_FLOAT_EQ(far->d2, 4.0f);
    EXPECT_FLOAT_EQ(far->closest.z, 2.0f);
    EXPECT_EQ(far->outward, 1);
    EXPECT_EQ(near->outward, 0);
    EXPECT_EQ(near->index, 1);
    // Collinear points make no face.
    EXPECT_EQ(f.poly.addFace(6, 7, 8), nullptr);
    EXPECT_EQ(f.poly.findClosestFace(), 1u);
    // The last face obsolete: removed on the way, a live index comes back.
    near->obsolete = 1;
    EXPECT_EQ(f.poly.findClosestFace(), 0u);
    EXPECT_EQ(f.poly.mFaceCount, 1);
    EXPECT_EQ(f.poly.mFreeCount, 1);
    EXPECT_EQ(f.poly.mFree[0], near);
    // With the pool used up, faces come from the free list, last in first out.
    f.poly.mPoolUsed = EpaPolytope::kMaxFaces;
    EXPECT_EQ(f.poly.addFace(3, 4, 5), near);
    EXPECT_EQ(f.poly.addFace(3, 4, 5), nullptr);
}

TEST(EpaPolytope, BlocksComeAndGoInPairs) {
    RecordingAllocator memory;
    {
        EpaPolytope poly(0.001f);
        ASSERT_TRUE(poly.takeBlocks(&memory));
        EXPECT_EQ(memory.calls.size(), 2u);
        for (const auto& c : memory.calls)
            EXPECT_EQ(c.alignment, 16u);
        EXPECT_EQ(memory.calls[0].size, 3 * 128 * sizeof(Vector3));
        EXPECT_EQ(memory.calls[1].size, 128 * sizeof(EpaFace));
    }
    EXPECT_TRUE(memory.live.empty());
    // The second block missing: the first goes back.
    memory.failCall = 3;
    EpaPolytope poly(0.001f);
    EXPECT_FALSE(poly.takeBlocks(&memory));
    EXPECT_TRUE(memory.live.empty());
}

// A chain of faces visible from (0, 5, 0), each with one neighbour that is not: every visible face
// adds a horizon edge (`fanOut`) or leaves a pending pair on the walk's stack.
struct HorizonChain {
    std::vector<EpaFace> visible, hidden;
    EpaFace start;
    HorizonChain(u32 length, bool fanOut) : visible(length), hidden(length) {
        for (u32 i = 0; i < length; ++i) {
            EpaFace& f = visible[i];
            f.n = {0, 1, 0};
            f.d = -1.0f;
            f.outward = 1;
            EpaFace& h = hidden[i];
            h.n = {0, -1, 0};
            h.d = -1.0f;
            h.outward = 1;
            // Entered by edge 0: (0 + 1) is walked first.
            EpaFace* next = i + 1 < length ? &visible[i + 1] : &hidden[i];
            f.adj[fanOut ? 1 : 2] = &hidden[i];
            f.adj[fanOut ? 2 : 1] = next;
        }
        start.adj[0] = &visible[0];
    }
};

TEST(EpaPolytope, FindHorizonStaysWithinItsLists) {
    RecordingAllocator memory;
    {
        HorizonChain chain(3, true);
        EpaPolytope poly(0.001f);
        EXPECT_TRUE(poly.findHorizon(&chain.start, 0, v(0, 5, 0)));
        // In walk order: each visible face's hidden neighbour, then the end of the chain.
        ASSERT_EQ(poly.mHorizonCount, 4u);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(poly.mHorizon[i].face, &chain.hidden[i]);
        for (const EpaFace& f : chain.visible)
            EXPECT_EQ(f.obsolete, 1);
        EXPECT_EQ(chain.hidden[0].obsolete, 0);
    }
    {
        // More horizon edges than the list holds.
        HorizonChain chain(80, true);
        EpaPolytope poly(0.001f);
        EXPECT_FALSE(poly.findHorizon(&chain.start, 0, v(0, 5, 0)));
        EXPECT_EQ(poly.mHorizonCount, EpaPolytope::kMaxHorizon);
    }
    {
        // A walk deeper than its stack.
        HorizonChain chain(80, false);
        EpaPolytope poly(0.001f);
        EXPECT_FALSE(poly.findHorizon(&chain.start, 0, v(0, 5, 0)));
        EXPECT_LT(poly.mHorizonCount, EpaPolytope::kMaxHorizon);
    }
}

TEST(EpaPolytope, OriginInTetrahedron) {
    const Vector3 a = v(-1, -1, -1), b = v(3, -1, -1), c = v(-1, 3, -1), d = v(-1, -1, 3);
    EXPECT_TRUE(isPointInTetrahedron(a, b, c, d));
    EXPECT_TRUE(isPointInTetrahedron(d, c, b, a));
    // The origin on a face, or outside.
    EXPECT_FALSE(isPointInTetrahedron(v(0, -1, -1), v(0, 3, -1), v(0, -1, 3), v(2, 0, 0)));
    EXPECT_FALSE(
        isPointInTetrahedron(add(a, v(2, 0, 0)), add(b, v(2, 0, 0)), add(c, v(2, 0, 0)), add(d, v(2, 0, 0))));
    EXPECT_TRUE(isOriginOnSameSide(v(1, 0, 0), v(1, 1, 0), v(1, 0, 1), v(-5, 0, 0)));
    EXPECT_FALSE(isOriginOnSameSide(v(1, 0, 0), v(1, 1, 0), v(1, 0, 1), v(5, 0, 0)));
    EXPECT_FALSE(isOriginOnSameSide(v(1, 0, 0), v(1, 1, 0), v(1, 0, 1), v(1, 7, 0)));
}

} // namespace
