/*
 * Casts segments through a kept candidate list or a kept hit and holds the answers to those of a
 * walk through the whole scene. castWith runs the same query with whichever traversal it is given,
 * so a difference in the result comes from the traversal, the list or the cached hit. One test
 * does this on a seeded random world; the others use TwoFloors, where the right body and distance
 * can be worked out by hand. The last one calls requeryCandidates directly with counting callbacks
 * in place of a segment test.
 */
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

namespace requery_test {

using collision_world::World;
using collision_world::WorldSpec;

Matrix44 identity() {
    Matrix44 m;
    // Only the diagonal is written, so this relies on a new Matrix44 being zero elsewhere.
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// A candidate list as a contact query leaves it: pool records of the hit records given.
struct CandidateList {
    // Appends one record with the hit's identification. The resize can move the bytes, so mpData
    // is set again each time, and mNum counts records, not bytes. The block points into this
    // object's own vector, so a copied list would still refer to the first one's storage.
    void add(const sCollision::SbcInfoBase& hit) {
        PoolHitRecord r{};
        hit.copyIdentification(r);
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(r));
        std::memcpy(bytes.data() + at, &r, sizeof(r));
        block.mpData = bytes.data();
        block.mNum = static_cast<u32>(bytes.size() / sizeof(r));
    }
    std::vector<u8> bytes;
    CollisionPoolBlock block;
};

struct CastResult {
    u32 kind = 0;
    sCollision::TriangleInfo hit;
};

// Both list and cached may be null. They are put into the visitor after setupQueryVisitor, so they
// stand whatever the setup writes. The visitor and its parameters live only for this call; the
// result is returned by value.
CastResult castWith(sCollision& system, const Vector3& a, const Vector3& b, sCollision::Traversal traversal,
                    const CollisionPoolBlock* list, const sCollision::SbcInfo* cached) {
    sCollision::Param p;
    sCollision::QueryVisitor v;
    system.setupQueryVisitor(&v, &p, false);
    v.mpCachedCandidates = list;
    v.mpCachedHit = cached;
    const Vector3 seg[2] = {a, b};
    CastResult r;
    r.kind = system.querySegmentHitKind(seg, false, &r.hit, &v, traversal);
    return r;
}

TEST(RequeryTest, CandidateListGivesTheFullTraversalsResult) {
    WorldSpec spec;
    spec.triangles = 800;
    spec.bodies = 6;
    spec.seed = 21;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    std::vector<AreaHitRecord> around(world.triangles.size());
    u32 state = 3;
    u32 hits = 0;
    for (u32 i = 0; i < 300; ++i) {
        auto r = [&]() { return (collision_world::random01(state) * 2.0f - 1.0f) * spec.span; };
        // Braced initialisers are evaluated left to right, so the seed gives the same segments on
        // each run; constructor parentheses would lose that order. The end b lies within 0.2 *
        // span of a on each axis.
        const Vector3 a{r(), r(), r(), 0.0f};
        const Vector3 b{a.x + r() * 0.2f, a.y + r() * 0.2f, a.z + r() * 0.2f, 0.0f};
        // Everything near the segment, as a contact query would have listed it; the margin covers
        // the edge tolerance of the segment test.
        DvGeomAABB box;
        box.mAABB = {{std::min(a.x, b.x) - 0.5f, std::min(a.y, b.y) - 0.5f, std::min(a.z, b.z) - 0.5f, 0},
                     {std::max(a.x, b.x) + 0.5f, std::max(a.y, b.y) + 0.5f, std::max(a.z, b.z) + 0.5f, 0}};
        const s32 n = world.system.getAreaHits(&box, around.data(), static_cast<u32>(around.size()), nullptr);
        CandidateList list;
        for (s32 k = 0; k < n; ++k)
            list.add(around[static_cast<size_t>(k)].mHit);
        const CastResult full = castWith(world.system, a, b, &sCollision::queryScene, nullptr, nullptr);
        const CastResult again =
            castWith(world.system, a, b, &sCollision::requeryCandidates, &list.block, nullptr);
        ASSERT_EQ(again.kind, full.kind) << "segment " << i;
        if (full.kind == 0)
            continue;
        ++hits;
        // Exact equality on purpose: the shorter walk has to reach the same face with the same
        // distance, not one close to it.
        EXPECT_EQ(again.hit.mCastDistance, full.hit.mCastDistance) << "segment " << i;
        EXPECT_EQ(again.hit.mSbcIndex, full.hit.mSbcIndex);
        EXPECT_EQ(again.hit.mFaceIndex, full.hit.mFaceIndex);
        EXPECT_EQ(again.hit.mHeightFieldHandle, full.hit.mHeightFieldHandle);
        EXPECT_EQ(again.hit.mCellX, full.hit.mCellX);
    }
    // Without this the test would also pass if all the segments missed.
    EXPECT_GT(hits, 10u);
}

// Two floors facing +y, 4 x 4 each with two faces in one part: body A at y = 0 without a matrix,
// body B at y = 0.5 (a matrix, or none when `placed` is false).
struct TwoFloors {
    explicit TwoFloors(bool placed = true) {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {
            {{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, {{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}}}};
        spec.rootKind = 3;
        collision_fixtures::SbcFile file = collision_fixtures::writeSbc(spec);
        // The file is written once, but each mesh reads it through a new stream, which starts at
        // the first byte again.
        for (std::unique_ptr<rCollision>& m : mesh) {
            m = std::make_unique<rCollision>();
            DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                              DvMemoryStream::kModeReadable);
            loaded = m->load(&in);
        }
        sCollision::cSbcArrayBP& a = *system.mpSbcArray;
        bodyA = a.registerSbc(mesh[0].get(), 1, 0, true, 0);
        bodyB = a.registerSbc(mesh[1].get(), 1, 0, true, 0);
        Matrix44 m = identity();
        m.m[3][1] = 0.5f;
        // Without the move B keeps the mesh's own coordinates at y = 0 and counts as a world body
        // like A.
        if (placed)
            a.applyBodyMove(a.body(bodyB), true, m);
    }
    // Names a face without casting at it. The floor's two faces are two primitives of one face
    // each, so f goes into mPrimitiveIndex and mFaceIndex stays 0.
    sCollision::SbcInfo face(u32 body, s32 f) {
        sCollision::SbcInfo h;
        h.setSbcPart(static_cast<s32>(body), 0, nCollision::kMoveMatrixCurrent,
                     nCollision::kMoveMatrixPrevious);
        h.mPrimitiveIndex = f;
        h.mFaceIndex = 0;
        return h;
    }
    sCollision system;
    std::unique_ptr<rCollision> mesh[2];
    u32 bodyA = 0, bodyB = 0;
    bool loaded = false;
};

TEST(RequeryTest, OverflowedOrMissingListRunsTheFullTraversal) {
    TwoFloors w;
    ASSERT_TRUE(w.loaded);
    CandidateList list;
    list.add(w.face(w.bodyA, 0)); // the lower floor only
    const Vector3 a{1, 2, 1, 0}, b{1, -1, 1, 0};
    const CastResult listed = castWith(w.system, a, b, &sCollision::requeryCandidates, &list.block, nullptr);
    ASSERT_NE(listed.kind, 0u);
    EXPECT_EQ(listed.hit.mSbcIndex, static_cast<s32>(w.bodyA)); // the nearer B was not listed
    // An overflowed list may lack the nearest face, so it must be ignored even though its one
    // record is still valid.
    list.block.mOverflow = true;
    const CastResult overflow =
        castWith(w.system, a, b, &sCollision::requeryCandidates, &list.block, nullptr);
    const CastResult none = castWith(w.system, a, b, &sCollision::requeryCandidates, nullptr, nullptr);
    for (const CastResult* r : {&overflow, &none}) {
        ASSERT_NE(r->kind, 0u);
        EXPECT_EQ(r->hit.mSbcIndex, static_cast<s32>(w.bodyB));
        // The distance is a fraction of the segment: from y = 2 down to -1 is 3 long, and B at 0.5
        // is met after 1.5, so 1.5 / 3 = 0.5.
        EXPECT_NEAR(r->hit.mCastDistance, 0.5f, 1e-5f);
    }
}

TEST(RequeryTest, CandidateOfAnUnregisteredBodyIsSkipped) {
    TwoFloors w;
    CandidateList list;
    list.add(w.face(w.bodyB, 0));
    list.add(w.face(w.bodyA, 0));
    sCollision::SbcInfo gone = w.face(w.bodyA, 0);
    gone.mSbcIndex = 999; // never registered
    list.add(gone);
    // Released after it was listed, so the first record now names a body that is gone. The good
    // record lies between the two bad ones, so the walk has to go on past a bad record to find A.
    w.system.mpSbcArray->body(w.bodyB)->release();
    const CastResult r =
        castWith(w.system, {1, 2, 1, 0}, {1, -1, 1, 0}, &sCollision::requeryCandidates, &list.block, nullptr);
    ASSERT_NE(r.kind, 0u);
    EXPECT_EQ(r.hit.mSbcIndex, static_cast<s32>(w.bodyA));
}

TEST(RequeryTest, CachedHitAnswersAloneWhileItIsStillTouched) {
    TwoFloors w;
    // A hit on the lower floor, from a segment that stops short of the upper one.
    const CastResult first =
        castWith(w.system, {1, 0.2f, 1, 0}, {1, -1, 1, 0}, &sCollision::queryScene, nullptr, nullptr);
    ASSERT_NE(first.kind, 0u);
    // Refers into first, which has to outlive the casts below.
    const sCollision::TriangleInfo& cached = first.hit;
    ASSERT_EQ(cached.mSbcIndex, static_cast<s32>(w.bodyA));
    // Still touched: its answer, though the upper floor is nearer along this segment.
    const CastResult touched =
        castWith(w.system, {1, 2, 1, 0}, {1, -1, 1, 0}, &sCollision::requeryHit, nullptr, &cached);
    ASSERT_NE(touched.kind, 0u);
    EXPECT_EQ(touched.hit.mSbcIndex, static_cast<s32>(w.bodyA));
    // Measured anew along this segment, (2 - 0) / 3, not taken from the cached hit, whose own
    // segment gave 0.2 / 1.2.
    EXPECT_NEAR(touched.hit.mCastDistance, 2.0f / 3.0f, 1e-5f);
    // No longer touched (the segment stops above the lower floor): the full traversal's answer.
    const CastResult away =
        castWith(w.system, {1, 2, 1, 0}, {1, 0.25f, 1, 0}, &sCollision::requeryHit, nullptr, &cached);
    ASSERT_NE(away.kind, 0u);
    EXPECT_EQ(away.hit.mSbcIndex, static_cast<s32>(w.bodyB));
    const CastResult without =
        castWith(w.system, {1, 2, 1, 0}, {1, -1, 1, 0}, &sCollision::requeryHit, nullptr, nullptr);
    EXPECT_EQ(without.hit.mSbcIndex, static_cast<s32>(w.bodyB));
}

// Counts the begin callbacks and the candidates a re-query makes.
struct Counts {
    int world = 0, transformed = 0, candidates = 0;
};

s32 countCandidates(sCollision::QueryVisitor& v, sCollision& system, const CollisionPoolBlock& list) {
    v.mpCachedCandidates = &list;
    DvGeomAABB box;
    // Large enough to hold both floors, so the box keeps no listed face from being counted.
    box.mAABB = {{-10, -10, -10, 0}, {10, 10, 10, 0}};
    return system.requeryCandidates(&box, &v);
}

TEST(RequeryTest, BeginCallbacksOnlyWhenTheBodyChanges) {
    struct Case {
        const char* name;
        bool placed;
        std::vector<std::pair<int, s32>> faces; // body 0 = A, 1 = B; primitive
        // Expected calls of enterWorld and enterBody. In the second case A, B, B, A enters the
        // world, then B once for its two faces, then the world again: 2 and 1. In the third, both
        // bodies are in world space, so going from one to the other makes no new call.
        int world, transformed;
    } cases[] = {
        {"two faces of one part", true, {{0, 0}, {0, 1}}, 1, 0},
        {"a placed body between", true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, 1},
        {"two world bodies in a row", false, {{0, 0}, {1, 0}, {0, 1}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoFloors w(c.placed);
        CandidateList list;
        for (const auto& f : c.faces)
            list.add(w.face(f.first == 0 ? w.bodyA : w.bodyB, f.second));
        Counts n;
        sCollision::QueryVisitor v;
        sCollision::Param p;
        v.mpParam = &p;
        // The callbacks capture nothing, as they are stored as plain function pointers; they reach
        // the counts through this pointer, passed as their first argument.
        v.mpReceiver = &n;
        v.mEntry[0].testTriangle = [](void* r, sCollision::SbcInfo*, sCollision::ScrCollisionInfo*) -> s32 {
            ++static_cast<Counts*>(r)->candidates;
            return 1;
        };
        // Returning 0 from a begin callback lets the walk go on to the body's faces.
        v.mEntry[0].enterWorld = [](void* r, DvGeometry*, sCollision::SbcInfo*,
                                    sCollision::ScrCollisionInfo*) -> s32 {
            ++static_cast<Counts*>(r)->world;
            return 0;
        };
        v.mEntry[0].enterBody = [](void* r, DvGeometry*, sCollision::SbcInfo*,
                                   sCollision::ScrCollisionInfo*) -> s32 {
            ++static_cast<Counts*>(r)->transformed;
            return 0;
        };
        // The result is 1 for two, three or four candidates that each return 1, so it is not their
        // sum; the count below shows that a 1 does not end the walk either.
        EXPECT_EQ(countCandidates(v, w.system, list.block), 1);
        EXPECT_EQ(n.candidates, static_cast<int>(c.faces.size()));
        EXPECT_EQ(n.world, c.world);
        EXPECT_EQ(n.transformed, c.transformed);
    }
}

} // namespace requery_test
