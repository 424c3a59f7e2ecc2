// The segment cast over a candidate list: the same answer as the traversal of the listed records
// and, where the list holds what the segment meets, as the cast against the whole scene.
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scene_query.h"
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
                sCollision::Param* param) {
    Cast c;
    c.kind = system.castSegmentInCandidates(seg, list, twoSided, &c.hit, param);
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
        u32 state = 5;
        u32 hits = 0;
        for (u32 i = 0; i < 400; ++i) {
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
            list.release();
            SCOPED_TRACE("segment " + std::to_string(i));
            expectSameCast(got, want);
            hits += want.kind != 0 ? 1u : 0u;
        }
        EXPECT_GT(hits, 20u);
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
        Cast cached;
        cached.hit.mCastDistance = -1.0f;
        cached.kind = w.system.castSegmentInCandidates(seg, &cache, false, &cached.hit, &param);
        if (c.listed) {
            expectSameCast(cached, direct);
        } else {
            // Nothing listed there: a miss that leaves the record as it was.
            EXPECT_EQ(cached.kind, 0u);
            EXPECT_EQ(cached.hit.mCastDistance, -1.0f);
        }
        expectSameCast(cached, traverseListed(w.system, seg, &cache, false, &param));
    }
    cache.release();
}

} // namespace segment_candidates_test
