// The sphere and capsule sweeps walk a list of world-space static-body faces without a visitor;
// every other list goes through the visitor's re-query. These hold the first path to the second:
// the same hit kind, stop and hit record, bit for bit; and so do sweeps reading the faces' names kept
// from an earlier sweep, whose sphere sweeps test one-face primitives from what the names read once.
#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/sweep_face_names.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/collision_work_slot.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace listed_face_sweeps_test {

using TriangleInfo = sCollision::TriangleInfo;

struct Sweep {
    const char* name;
    Vector3 start;
    Vector3 target;
    f32 r;
    bool capsule; // from the moving point up by 1.5, else a sphere on it
};

struct Outcome {
    u32 code = 0;
    Vector3 target;
    TriangleInfo hit;
};

template <class T> bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void expectSame(const Outcome& fast, const Outcome& walked) {
    EXPECT_EQ(fast.code, walked.code);
    EXPECT_TRUE(sameBits(fast.target, walked.target));
    const TriangleInfo& a = fast.hit;
    const TriangleInfo& b = walked.hit;
    EXPECT_EQ(a.mSbcIndex, b.mSbcIndex);
    EXPECT_EQ(a.mBodyIndex, b.mBodyIndex);
    EXPECT_EQ(a.mPartIndex, b.mPartIndex);
    EXPECT_EQ(a.mPrimitiveIndex, b.mPrimitiveIndex);
    EXPECT_EQ(a.mFaceIndex, b.mFaceIndex);
    EXPECT_EQ(a.mpScrollGeometry, b.mpScrollGeometry);
    EXPECT_EQ(a.mHeightFieldHandle, b.mHeightFieldHandle);
    EXPECT_EQ(a.mCellX, b.mCellX);
    EXPECT_EQ(a.mCellZ, b.mCellZ);
    EXPECT_EQ(a.mCellTriangle, b.mCellTriangle);
    EXPECT_EQ(a.mpMeshPart, b.mpMeshPart);
    EXPECT_EQ(a.mpFace, b.mpFace);
    EXPECT_EQ(a.mpVertices, b.mpVertices);
    EXPECT_EQ(a.mpAttribute, b.mpAttribute);
    EXPECT_EQ(a.mMovable, b.mMovable);
    EXPECT_EQ(a.mStill, b.mStill);
    EXPECT_EQ(a.mpLocalToWorld, b.mpLocalToWorld);
    EXPECT_EQ(a.mpWorldToLocal, b.mpWorldToLocal);
    EXPECT_TRUE(sameBits(a.mPlane, b.mPlane));
    EXPECT_TRUE(sameBits(a.mHitPos, b.mHitPos));
    EXPECT_TRUE(sameBits(a.mHitNormal, b.mHitNormal));
    EXPECT_TRUE(sameBits(a.mCastDistance, b.mCastDistance));
    EXPECT_TRUE(sameBits(a.mDepth, b.mDepth));
}

CapsuleRecord capsuleOf(const Sweep& s) {
    return {{0, 0, 0, 0}, {0, 1.5f, 0, 0}, s.r};
}

// The sweep as callers make it. `walkedVisitor` (may be null) tells whether the visitor's walk ran:
// it boxes its query in the thread's first scratch box, which the other path leaves alone. `names`:
// the faces' names kept from sweep to sweep, as a chain's step keeps them.
Outcome sweep(sCollision& system, const Sweep& s, const CollisionPoolBlock* list, sCollision::Param* p,
              bool* walkedVisitor = nullptr, SweepFaceNames* names = nullptr) {
    DvGeomAABB& scratch = system.scratchAABB(0, getCollisionThreadIndex());
    const AabbRecord mark{{-7777, -7777, -7777, 0}, {-7777, -7777, -7777, 0}};
    scratch.mAABB = mark;
    Outcome o;
    o.target = s.target;
    o.code = s.capsule ? system.sweepCapsule(&o.target, s.start, capsuleOf(s), list, &o.hit, p, names)
                       : system.sweepSphere(&o.target, s.start, {{0, 0, 0}, s.r}, list, &o.hit, p, names);
    if (walkedVisitor != nullptr)
        *walkedVisitor = !sameBits(scratch.mAABB.minpos, mark.minpos);
    return o;
}

// The same sweep through the visitor's re-query of the list, as the sweeps walk any list.
Outcome sweepWalked(sCollision& system, const Sweep& s, const CollisionPoolBlock* list,
                    sCollision::Param* p) {
    sCollision::QueryVisitor v;
    v.mpReceiver = &system;
    v.mpParam = p != nullptr ? p : &sCollision::Param::defaultInstance();
    v.mEntry[0] = s.capsule ? cast_query::sweepCapsuleRow() : cast_query::sweepSphereRow();
    v.mpCachedCandidates = list;
    Outcome o;
    o.target = s.target;
    o.code = s.capsule ? system.castCapsuleCached(&o.target, s.start, capsuleOf(s), &o.hit, &v)
                       : system.castSphere(&o.target, s.start, {{0, 0, 0}, s.r}, &o.hit, &v,
                                           &sCollision::requeryCandidates, false);
    return o;
}

// One body of faces (each a primitive, or each pair one two-face primitive) in world space, listed
// whole.
struct Floor {
    explicit Floor(bool pairs) {
        collision_fixtures::SbcMeshSpec spec;
        // A square of two halves at y 0 and a triangle above it to one side.
        spec.parts = {{{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}},
                       {{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}},
                       {{{6, 1, 0, 0}, {6, 1, 4, 0}, {10, 1, 0, 0}}}}};
        spec.pairFaces = pairs;
        spec.rootKind = 3;
        file = collision_fixtures::writeSbc(spec);
        if (pairs) {
            // The pair's face-choice triangle (b, c, a), as the pair test reads it.
            file.bytes[file.primitivesAt + 4] = 1;
            file.bytes[file.primitivesAt + 5] = 2;
            file.bytes[file.primitivesAt + 6] = 0;
            file.bytes[file.primitivesAt + 7] = 1;
        }
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in) && system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0) != 0xFFFFFFFFu;
        DvGeomAABB around;
        around.mAABB = {{-1, -1, -1, 0}, {11, 2, 5, 0}};
        loaded = loaded && system.collideGeometry(&around, &list, &param) > 0;
    }
    ~Floor() { list.release(); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    collision_fixtures::SbcFile file;
    sCollision system;
    rCollision mesh;
    sCollision::Param param;
    CollisionPoolBlock list;
    bool loaded = false;
};

TEST(ListedFaceSweepTest, AgreesWithTheVisitorsWalk) {
    const Sweep cases[] = {
        {"sphere falls onto the square", {1, 3, 1, 0}, {1, -3, 1, 0}, 0.5f, false},
        {"sphere falls past the faces", {-3, 3, 7, 0}, {-3, -3, 7, 0}, 0.5f, false},
        {"sphere falls beside the raised face", {5, 3, 2, 0}, {5, -3, 2, 0}, 0.5f, false},
        {"sphere grazes the raised face's edge", {5.55f, 3, 2, 0}, {5.55f, -3, 2, 0}, 0.5f, false},
        {"sphere slides resting on the square", {1, 0.5f, 1, 0}, {2.5f, 0.45f, 1.5f, 0}, 0.5f, false},
        {"sphere slides sunk into the square", {1, 0.3f, 3, 0}, {3, 0.3f, 3, 0}, 0.5f, false},
        {"sphere crosses the square's diagonal", {3, 2, 0.5f, 0}, {0.5f, 0.2f, 3, 0}, 0.5f, false},
        {"sphere rises from below", {1, -2, 1, 0}, {1, 2, 1, 0}, 0.5f, false},
        {"sphere held still", {1, 0.4f, 1, 0}, {1, 0.4f, 1, 0}, 0.5f, false},
        {"sphere falls onto the square's corner", {-0.2f, 3, -0.2f, 0}, {-0.2f, -3, -0.2f, 0}, 0.5f, false},
        {"sphere falls past the square's corner", {-0.4f, 3, -0.4f, 0}, {-0.4f, -3, -0.4f, 0}, 0.5f, false},
        {"sphere falls onto the square's outer edge", {2, 3, -0.3f, 0}, {2, -3, -0.3f, 0}, 0.5f, false},
        {"sphere grazes the square's outer edge", {2, 3, -0.5f, 0}, {2, -3, -0.5f, 0}, 0.5f, false},
        {"sphere rolls off the square's edge", {3.8f, 0.5f, 2, 0}, {4.6f, 0.3f, 2, 0}, 0.5f, false},
        {"sphere falls onto the halves' shared edge", {3, 3, 1, 0}, {3, -3, 1, 0}, 0.5f, false},
        {"sphere falls onto the raised corner", {10.2f, 4, -0.2f, 0}, {10.2f, -1, -0.2f, 0}, 0.5f, false},
        {"sphere falls onto the raised slant", {8.3f, 4, 2.3f, 0}, {8.3f, -1, 2.3f, 0}, 0.5f, false},
        {"sphere sweeps under the raised face's edge", {5, 0.4f, 2, 0}, {6.2f, 0.4f, 2, 0}, 0.5f, false},
        {"capsule falls onto the square", {2, 3, 2, 0}, {2, -3, 2, 0}, 0.5f, true},
        {"capsule falls past the faces", {-3, 3, 7, 0}, {-3, -3, 7, 0}, 0.5f, true},
        {"capsule slides resting on the square", {1, 0.5f, 1, 0}, {2.5f, 0.45f, 1.5f, 0}, 0.5f, true},
        {"capsule swings onto the raised face", {8, 4, 0.5f, 0}, {6.5f, 0.5f, 1, 0}, 0.7f, true},
    };
    // A filter that turns the square's second half away, for the pair's one-face visits.
    sCollision::Param filtered;
    filtered.mpFilterOwner = &filtered;
    filtered.mpFilterCallback = [](void*, sCollision::SbcInfo* hit, u32) { return hit->mFaceIndex != 1; };
    // Face f carries attribute bit f: a mask that turns the square's second half away.
    sCollision::Param masked;
    masked.mAttributeMask = 0x5;
    for (bool pairs : {false, true}) {
        Floor w(pairs);
        ASSERT_TRUE(w.loaded);
        for (sCollision::Param* p :
             {&w.param, static_cast<sCollision::Param*>(nullptr), &filtered, &masked}) {
            u32 hits = 0;
            // Named by the first sweep, read by every later one.
            SweepFaceNames names;
            for (const Sweep& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (pairs ? ", pairs" : "") << (p == &filtered ? ", filtered" : "")
                             << (p == &masked ? ", masked" : ""));
                bool walked = true;
                const Outcome fast = sweep(w.system, c, &w.list, p, &walked);
                EXPECT_FALSE(walked);
                const Outcome expected = sweepWalked(w.system, c, &w.list, p);
                expectSame(fast, expected);
                expectSame(sweep(w.system, c, &w.list, p, &walked, &names), expected);
                EXPECT_FALSE(walked);
                hits += fast.code != 0 ? 1u : 0u;
            }
            EXPECT_TRUE(names.usable);
            EXPECT_EQ(names.count, pairs ? 2u : 3u); // the square one primitive, or two
            // One-face primitives are read once for the sweeps' own test of them.
            for (u32 i = 0; i < names.count; ++i) {
                EXPECT_EQ(names.faces[i].single, !pairs || i == 1);
                if (names.faces[i].single) {
                    EXPECT_TRUE(names.faces[i].testable);
                }
            }
            // Both outcomes occur: the hits and the misses above.
            EXPECT_GT(hits, 4u);
            EXPECT_LT(hits, std::size(cases));
        }
    }
}

// Seeded worlds whose lists name turned bodies, height-field cells and two-face primitives beside
// plain faces: each list either path takes gives what the visitor's walk gives.
TEST(ListedFaceSweepTest, SeededWorldsAgreeWithTheVisitorsWalk) {
    for (bool quads : {false, true}) {
        SCOPED_TRACE(quads ? "quads" : "faces");
        collision_world::WorldSpec spec;
        spec.triangles = 300;
        spec.quads = quads;
        spec.seed = quads ? 7u : 3u;
        collision_world::World world(spec);
        ASSERT_TRUE(world.loaded);
        sCollision::Param param;
        u32 state = spec.seed * 977u;
        auto random = [&](f32 lo, f32 hi) { return lo + (hi - lo) * collision_world::random01(state); };
        u32 taken = 0, walked = 0, hits = 0, named = 0;
        CollisionPoolBlock list;
        for (u32 i = 0; i < 400; ++i) {
            const f32 h = spec.span * 0.5f;
            Sweep s{"", {random(-h, h), random(-h, h), random(-h, h), 0}, {}, random(0.3f, 2.5f), i % 3 == 0};
            s.target = {s.start.x + random(-8, 8), s.start.y + random(-8, 8), s.start.z + random(-8, 8), 0};
            // The list a caller gathers about the whole sweep.
            DvGeomAABB around;
            const f32 g = s.r + 2.0f;
            around.mAABB = {{std::min(s.start.x, s.target.x) - g, std::min(s.start.y, s.target.y) - g,
                             std::min(s.start.z, s.target.z) - g, 0},
                            {std::max(s.start.x, s.target.x) + g, std::max(s.start.y, s.target.y) + g,
                             std::max(s.start.z, s.target.z) + g, 0}};
            world.system.collideGeometry(&around, &list, &param);
            SCOPED_TRACE(i);
            bool visitor = false;
            const Outcome fast = sweep(world.system, s, &list, &param, &visitor);
            const Outcome expected = sweepWalked(world.system, s, &list, &param);
            expectSame(fast, expected);
            // The same sweep naming the list's faces, then reading the names.
            SweepFaceNames names;
            expectSame(sweep(world.system, s, &list, &param, nullptr, &names), expected);
            expectSame(sweep(world.system, s, &list, &param, nullptr, &names), expected);
            named += names.usable ? 1u : 0u;
            (visitor ? walked : taken) += 1;
            hits += fast.code != 0 ? 1u : 0u;
        }
        list.release();
        EXPECT_GT(taken, 20u);
        EXPECT_GT(named, 20u);
        EXPECT_GT(walked, 20u);
        EXPECT_GT(hits, 20u);
    }
}

} // namespace listed_face_sweeps_test
