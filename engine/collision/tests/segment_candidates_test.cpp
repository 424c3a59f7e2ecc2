// The segment cast over a candidate list: the same answer as the traversal of the listed records
// and, where the list holds what the segment meets, as the cast against the whole scene.
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/segment_face_cache.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace segment_candidates_test {

using collision_world::World;
using collision_world::WorldSpec;

struct Cast {
    u32 kind = 0;
    sCollision::TriangleInfo hit;
};

// Every field a caller reads from a cast, compared exactly.
void expectSameCast(const Cast& got, const Cast& want) {
    ASSERT_EQ(got.kind, want.kind);
    if (want.kind == 0)
        return;
    const sCollision::TriangleInfo& a = got.hit;
    const sCollision::TriangleInfo& b = want.hit;
    EXPECT_EQ(a.mSbcIndex, b.mSbcIndex);
    EXPECT_EQ(a.mBodyIndex, b.mBodyIndex);
    EXPECT_EQ(a.mPartIndex, b.mPartIndex);
    EXPECT_EQ(a.mPrimitiveIndex, b.mPrimitiveIndex);
    EXPECT_EQ(a.mFaceIndex, b.mFaceIndex);
    EXPECT_EQ(a.mHeightFieldHandle, b.mHeightFieldHandle);
    EXPECT_EQ(a.mpScrollGeometry, b.mpScrollGeometry);
    EXPECT_EQ(a.mpMeshPart, b.mpMeshPart);
    EXPECT_EQ(a.mpFace, b.mpFace);
    EXPECT_EQ(a.mpAttribute, b.mpAttribute);
    EXPECT_EQ(a.mMovable, b.mMovable);
    EXPECT_EQ(a.mpLocalToWorld, b.mpLocalToWorld);
    EXPECT_EQ(std::memcmp(a.mPlane, b.mPlane, sizeof(a.mPlane)), 0);
    EXPECT_EQ(std::memcmp(&a.mHitPos, &b.mHitPos, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&a.mHitNormal, &b.mHitNormal, sizeof(Vector3)), 0);
    EXPECT_EQ(a.mCastDistance, b.mCastDistance);
}

// The listed records through the re-query traversal, the plain path of the cast.
Cast traverseListed(sCollision& system, const Vector3 seg[2], const CollisionPoolBlock* list, bool twoSided,
                    sCollision::Param* param) {
    sCollision::QueryVisitor v;
    system.setupQueryVisitor(&v, param, twoSided);
    v.mpCachedCandidates = list;
    Cast c;
    c.kind = system.querySegmentHitKind(seg, twoSided, &c.hit, &v, &sCollision::requeryCandidates);
    return c;
}

Cast castListed(sCollision& system, const Vector3 seg[2], const CollisionPoolBlock* list, bool twoSided,
                sCollision::Param* param, SegmentFaceCache* faces = nullptr) {
    Cast c;
    c.kind = system.castSegmentInCandidates(seg, list, twoSided, &c.hit, param, faces);
    return c;
}

TEST(SegmentCandidatesTest, ListedCastsGiveTheTraversalsAnswerInSeededWorlds) {
    struct Case {
        const char* name;
        bool transformed;
        bool quads;
        u16 fieldCells;
        bool twoSided;
        u8 edges;
        u32 attributeMask;
    } cases[] = {
        {"world-space faces", false, false, 0, false, 0, 0x3FFFFFFFu},
        {"two-face primitives, two-sided", false, true, 0, true, 0, 0x3FFFFFFFu},
        {"the edge test switched on", false, false, 0, false, 1, 0x3FFFFFFFu},
        {"an attribute mask that turns half the faces away", false, false, 0, false, 0, 0x5u},
        {"moving bodies and a height field in the lists", true, true, 8, false, 0, 0x3FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldSpec spec;
        spec.triangles = 600;
        spec.bodies = 4;
        spec.seed = 7;
        spec.transformed = c.transformed;
        spec.quads = c.quads;
        spec.fieldCells = c.fieldCells;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        sCollision::Param param;
        param.mAltTriangleTest = c.edges;
        param.mAttributeMask = c.attributeMask;
        // One cache for every list: each refill builds it again.
        SegmentFaceCache faces;
        u32 state = 5;
        u32 hits = 0;
        u32 laidOut = 0;
        constexpr u32 kSegments = 400;
        for (u32 i = 0; i < kSegments; ++i) {
            auto r = [&](f32 reach) { return (collision_world::random01(state) * 2.0f - 1.0f) * reach; };
            // Through a random face's centre, moved off it now and then, so that hits and misses
            // both come up.
            const collision_world::WorldTriangle& t = world.triangles[static_cast<size_t>(
                collision_world::random01(state) * 0.999f * static_cast<f32>(world.triangles.size()))];
            const Vector3 centre = scale(add(add(t.v[0], t.v[1]), t.v[2]), 1.0f / 3.0f);
            const Vector3 off{r(1.0f), r(1.0f), r(1.0f), 0.0f};
            const Vector3 dir{r(3.0f), r(3.0f), r(3.0f), 0.0f};
            const Vector3 a = add(add(centre, off), dir);
            const Vector3 b = sub(add(centre, off), dir);
            const Vector3 seg[2] = {a, b};
            // The list a sphere around the segment collects, as a ground cache would hold it; with
            // the default parameters, so that the cast's own mask has faces to turn away.
            DvGeomSphere around;
            around.mSphere.pos = Float3{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)};
            around.mSphere.r = 0.5f * length(sub(b, a)) + collision_world::random01(state) * 6.0f;
            CollisionPoolBlock list;
            world.system.collideGeometry(&around, &list, nullptr);
            const Cast want = traverseListed(world.system, seg, &list, c.twoSided, &param);
            const Cast got = castListed(world.system, seg, &list, c.twoSided, &param);
            // The first cast through the cache lays the list out, the second reads it.
            const Cast built = castListed(world.system, seg, &list, c.twoSided, &param, &faces);
            laidOut += faces.usable ? 1u : 0u;
            const Cast read = castListed(world.system, seg, &list, c.twoSided, &param, &faces);
            list.release();
            SCOPED_TRACE("segment " + std::to_string(i));
            expectSameCast(got, want);
            expectSameCast(built, want);
            expectSameCast(read, want);
            hits += want.kind != 0 ? 1u : 0u;
        }
        EXPECT_GT(hits, 20u);
        // Lists of world-space faces only are laid out; the others are walked as they stand.
        if (c.transformed)
            EXPECT_LT(laidOut, kSegments);
        else
            EXPECT_EQ(laidOut, kSegments);
    }
}

// A 4 x 4 floor at y = 0 of 32 faces facing +y, two a unit cell, one static body without a matrix.
struct GridFloor {
    GridFloor() {
        collision_fixtures::SbcMeshSpec spec;
        std::vector<collision_fixtures::SoupTriangle> faces;
        for (u32 i = 0; i < 4; ++i)
            for (u32 k = 0; k < 4; ++k) {
                const f32 x = static_cast<f32>(i), z = static_cast<f32>(k);
                const Vector3 p00{x, 0, z, 0}, p10{x + 1, 0, z, 0}, p01{x, 0, z + 1, 0},
                    p11{x + 1, 0, z + 1, 0};
                faces.push_back({{p00, p01, p10}});
                faces.push_back({{p10, p01, p11}});
            }
        spec.parts = {faces};
        bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in) && system.mpSbcArray != nullptr &&
                 system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0) != 0xFFFFFFFFu;
    }

    std::vector<u8> bytes;
    rCollision mesh;
    sCollision system;
    bool loaded = false;
};

TEST(SegmentCandidatesTest, ACachedCastAgreesWithTheDirectCastInsideTheCachedRegion) {
    GridFloor w;
    ASSERT_TRUE(w.loaded);
    sCollision::Param param;
    // What a sphere of radius 0.8 about (1.5, 0, 1.5) meets: the cells around it, not x or z past 3.
    DvGeomSphere around;
    around.mSphere.pos = Float3{1.5f, 0.0f, 1.5f};
    around.mSphere.r = 0.8f;
    CollisionPoolBlock cache;
    ASSERT_GT(w.system.collideGeometry(&around, &cache, &param), 0);
    SegmentFaceCache faces;

    struct Case {
        const char* name;
        Vector3 from, to;
        bool listed; // the segment's face is in the cache
        u32 kind;    // of the direct cast
        u8 edges = 0;
    } cases[] = {
        {"a hit in a listed cell", {1.3f, 1, 1.6f, 0}, {1.3f, -1, 1.6f, 0}, true, 1},
        {"a miss above the floor", {1.3f, 2, 1.6f, 0}, {1.3f, 0.5f, 1.6f, 0}, true, 0},
        {"on the edge between two faces", {1.5f, 1, 1.5f, 0}, {1.5f, -1, 1.5f, 0}, true, 1},
        {"on a cell corner", {2, 1, 2, 0}, {2, -1, 2, 0}, true, 1},
        {"a slanted probe", {1.0f, 1, 1.2f, 0}, {1.6f, -1, 1.9f, 0}, true, 1},
        {"from below the one-sided floor", {1.3f, -1, 1.6f, 0}, {1.3f, 1, 1.6f, 0}, true, 0},
        {"along the floor across an edge, edge test", {1.2f, 0, 1.3f, 0}, {1.8f, 0, 1.3f, 0}, true, 1, 1},
        {"along the floor without the edge test", {1.2f, 0, 1.3f, 0}, {1.8f, 0, 1.3f, 0}, true, 0, 0},
        {"outside the cached region", {3.5f, 1, 3.5f, 0}, {3.5f, -1, 3.5f, 0}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        param.mAltTriangleTest = c.edges;
        const Vector3 seg[2] = {c.from, c.to};
        const Cast direct = [&] {
            Cast d;
            d.kind = w.system.castSegment(seg, false, &d.hit, &param);
            return d;
        }();
        ASSERT_EQ(direct.kind, c.kind);
        for (SegmentFaceCache* laidOut : {static_cast<SegmentFaceCache*>(nullptr), &faces}) {
            SCOPED_TRACE(laidOut != nullptr ? "through the face cache" : "over the list");
            Cast cached;
            cached.hit.mCastDistance = -1.0f;
            cached.kind = w.system.castSegmentInCandidates(seg, &cache, false, &cached.hit, &param, laidOut);
            if (c.listed) {
                expectSameCast(cached, direct);
            } else {
                // Nothing listed there: a miss that leaves the record as it was.
                EXPECT_EQ(cached.kind, 0u);
                EXPECT_EQ(cached.hit.mCastDistance, -1.0f);
            }
            expectSameCast(cached, traverseListed(w.system, seg, &cache, false, &param));
        }
    }
    EXPECT_TRUE(faces.usable);
    EXPECT_EQ(faces.faces.size(), static_cast<size_t>(cache.mNum)) << "one primitive a face, none left out";
    cache.release();
}

// GridFloor with a second floor of the same faces at y = 0.5: what a body slot may be given after
// its floor is released, and body 1, placed 100 off along x, away from every list. The raised mesh
// outlives the system that holds it.
struct ChangingFloor {
    ChangingFloor() {
        collision_fixtures::SbcMeshSpec spec;
        std::vector<collision_fixtures::SoupTriangle> faces;
        for (u32 i = 0; i < 4; ++i)
            for (u32 k = 0; k < 4; ++k) {
                const f32 x = static_cast<f32>(i), z = static_cast<f32>(k);
                const Vector3 p00{x, 0.5f, z, 0}, p10{x + 1, 0.5f, z, 0}, p01{x, 0.5f, z + 1, 0},
                    p11{x + 1, 0.5f, z + 1, 0};
                faces.push_back({{p00, p01, p10}});
                faces.push_back({{p10, p01, p11}});
            }
        spec.parts = {faces};
        raisedBytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(raisedBytes.data(), static_cast<u32>(raisedBytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = floor.loaded && raised.load(&in) && system().registerSbc(&raised, 1, 0, true, 0) == 1u;
        Matrix44 away;
        for (u32 i = 0; i < 4; ++i)
            away.m[i][i] = 1.0f;
        away.m[3][0] = 100.0f;
        loaded = loaded && system().moveSbcNow(1, &away, 1);
    }
    ~ChangingFloor() { list.release(); }
    sCollision& system() { return floor.system; }

    std::vector<u8> raisedBytes;
    rCollision raised;
    GridFloor floor;
    CollisionPoolBlock list;
    int owner = 0; // the address a body's owner and a cast's ignored owner name
    bool loaded = false;
};

Matrix44 lifted(f32 y) {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][1] = y;
    return m;
}

// A cache stands for its list only while the list and the bodies stay as they were and the cast
// admits what it was built for: after each change the next cast through it gives what the list's
// walk gives now, and the change shows in the answer.
TEST(SegmentCandidatesTest, AFaceCacheFollowsTheBodiesTheListAndTheParameters) {
    struct Case {
        const char* name;
        void (*change)(ChangingFloor& w, sCollision::Param& p);
        u32 kind;     // after the change
        f32 hitY;     // of the hit, when there is one
        bool laidOut; // the cache still stands for the list
    } cases[] = {
        {"nothing", [](ChangingFloor&, sCollision::Param&) {}, 1, 0.0f, true},
        {"moved up at once",
         [](ChangingFloor& w, sCollision::Param&) {
             const Matrix44 m = lifted(0.25f);
             w.system().moveSbcNow(0, &m, 1);
         },
         1, 0.25f, false},
        {"moved by a queued move",
         [](ChangingFloor& w, sCollision::Param&) {
             const Matrix44 m = lifted(0.25f);
             w.system().reserveMoveSbc(0, &m, 1);
             w.system().move();
         },
         1, 0.25f, false},
        {"another body moved",
         [](ChangingFloor& w, sCollision::Param&) {
             Matrix44 m = lifted(0.25f);
             m.m[3][0] = 100.0f;
             w.system().moveSbcNow(1, &m, 1);
         },
         1, 0.0f, true},
        {"moved and put back",
         [](ChangingFloor& w, sCollision::Param&) {
             const Matrix44 m = lifted(0.25f);
             w.system().moveSbcNow(0, &m, 1);
             w.system().moveSbcNow(0, nullptr, 1);
         },
         1, 0.0f, true},
        {"disabled", [](ChangingFloor& w, sCollision::Param&) { w.system().setSbcEnable(0, 0); }, 0, 0.0f,
         true},
        {"given a type the cast does not take",
         [](ChangingFloor& w, sCollision::Param&) { w.system().setSbcType(0, 0x80000000u); }, 0, 0.0f, true},
        {"moved to a group the cast does not take",
         [](ChangingFloor& w, sCollision::Param&) { w.system().setSbcGroupMask(0x4u, 0); }, 0, 0.0f, true},
        {"given the owner the cast ignores",
         [](ChangingFloor& w, sCollision::Param&) { w.system().setSbcUserData(&w.owner, 0); }, 0, 0.0f, true},
        {"released", [](ChangingFloor& w, sCollision::Param&) { w.system().unregisterSbc(0); }, 0, 0.0f,
         true},
        {"released, its slot given the raised floor",
         [](ChangingFloor& w, sCollision::Param&) {
             w.system().unregisterSbc(0);
             ASSERT_EQ(w.system().registerSbc(&w.raised, 1, 0, true, 0), 0u);
         },
         1, 0.5f, true},
        {"the list refilled away from the probe",
         [](ChangingFloor& w, sCollision::Param& p) {
             DvGeomSphere corner;
             corner.mSphere.pos = Float3{3.5f, 0.0f, 3.5f};
             corner.mSphere.r = 0.3f;
             ASSERT_GT(w.system().collideGeometry(&corner, &w.list, &p), 0);
         },
         0, 0.0f, true},
        {"a cast that ignores the faces' attribute",
         [](ChangingFloor&, sCollision::Param& p) { p.mAttributeMask = 0; }, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingFloor w;
        ASSERT_TRUE(w.loaded);
        sCollision::Param param;
        param.mIgnoreOwnerId = &w.owner;
        DvGeomSphere around;
        around.mSphere.pos = Float3{1.5f, 0.0f, 1.5f};
        around.mSphere.r = 0.8f;
        ASSERT_GT(w.system().collideGeometry(&around, &w.list, &param), 0);
        SegmentFaceCache faces;
        const Vector3 seg[2] = {{1.3f, 1, 1.6f, 0}, {1.3f, -1, 1.6f, 0}};
        const Cast before = castListed(w.system(), seg, &w.list, false, &param, &faces);
        ASSERT_EQ(before.kind, 1u);
        ASSERT_TRUE(faces.usable);
        EXPECT_EQ(before.hit.mHitPos.y, 0.0f);

        c.change(w, param);
        const Cast after = castListed(w.system(), seg, &w.list, false, &param, &faces);
        expectSameCast(after, traverseListed(w.system(), seg, &w.list, false, &param));
        ASSERT_EQ(after.kind, c.kind);
        if (c.kind != 0) {
            EXPECT_NEAR(after.hit.mHitPos.y, c.hitY, 1e-6f);
        }
        EXPECT_EQ(faces.usable, c.laidOut);
    }
}

struct CallbackCount {
    u32 calls = 0;
    bool withDescriptor = false;
};

// A cast whose parameters call back on its hit walks the list as without a cache, so the callback
// is told of the hit once, with the descriptor it is given there.
TEST(SegmentCandidatesTest, AHitCallbackIsToldOfTheHitThroughAFaceCache) {
    GridFloor w;
    ASSERT_TRUE(w.loaded);
    sCollision::Param param;
    CallbackCount count;
    param.mpHitCallbackOwner = &count;
    param.mpHitCallback3 = [](void* owner, void* descriptor, sCollision::SbcInfo*, u32) {
        auto& c = *static_cast<CallbackCount*>(owner);
        ++c.calls;
        c.withDescriptor = descriptor != nullptr;
    };
    DvGeomSphere around;
    around.mSphere.pos = Float3{1.5f, 0.0f, 1.5f};
    around.mSphere.r = 0.8f;
    CollisionPoolBlock list;
    ASSERT_GT(w.system.collideGeometry(&around, &list, nullptr), 0);
    SegmentFaceCache faces;
    const Vector3 seg[2] = {{1.3f, 1, 1.6f, 0}, {1.3f, -1, 1.6f, 0}};
    const Cast cached = castListed(w.system, seg, &list, false, &param, &faces);
    EXPECT_EQ(count.calls, 1u);
    EXPECT_TRUE(count.withDescriptor);
    count = {};
    expectSameCast(cached, traverseListed(w.system, seg, &list, false, &param));
    EXPECT_EQ(count.calls, 1u);
    list.release();
}

} // namespace segment_candidates_test
