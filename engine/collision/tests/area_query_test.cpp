/*
 * Checks the area queries of sCollision, which list the triangles a shape touches, once as hit
 * records and once as bare vertices. Small scenes with hand-worked results come first: a static
 * body of two triangles, then dynamic bodies of one triangle handed straight to the collectors.
 * Seeded random worlds follow, where the lists for spheres are held against a test of every
 * triangle, and then against the same queries run on eight threads.
 */
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/system/thread_work_slot.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace area_query_test {

using collision_world::World;
using collision_world::WorldSpec;

Matrix44 identity() {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// A floor (0,0,0)-(0,0,4)-(4,0,0) facing +y and a wall in the plane x = 6 facing +x, in one body
// that may be placed by a matrix.
struct FloorAndWall {
    // The mesh is written as a file in memory, loaded through a stream and then registered. A
    // constructor cannot use a fatal gtest assertion, so the result of the load is kept for the
    // test to check.
    FloorAndWall() {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {
            {{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, {{{6, 0, 0, 0}, {6, 4, 0, 0}, {6, 0, 4, 0}}}}};
        spec.rootKind = 3;
        collision_fixtures::SbcFile file = collision_fixtures::writeSbc(spec);
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    // Matrices act on row vectors, so row 3 holds the position. The faces keep their indices, 0
    // for the floor and 1 for the wall.
    void place(const Matrix44& m) {
        system.mpSbcArray->applyBodyMove(system.mpSbcArray->body(body), true, m);
    }
    sCollision system;
    rCollision mesh;
    u32 body = 0;
    bool loaded = false;
};

DvGeomSphere sphere(f32 x, f32 y, f32 z, f32 r) {
    DvGeomSphere s;
    s.mSphere.pos = {x, y, z};
    s.mSphere.r = r;
    return s;
}

// The ray and the cylinder both pass through the floor at (1, 0, 1), so their count of 0 comes
// from the kind of shape, not from a miss. The 77 and the 9s are markers that must also survive a
// capacity of 0, although that sphere is centred on the floor.
TEST(AreaQueryTest, ShapesWithoutARoutineAndCapacityZeroWriteNothing) {
    FloorAndWall w;
    ASSERT_TRUE(w.loaded);
    DvGeomPlane plane;
    plane.mPlane.n = {0, 1, 0};
    DvGeomRay ray;
    ray.mRay = {{1, 1, 1, 0}, {0, -1, 0, 0}};
    DvGeomCylinder cylinder;
    cylinder.mCylinder.p0 = {1, -1, 1, 0};
    cylinder.mCylinder.p1 = {1, 1, 1, 0};
    cylinder.mCylinder.r = 0.5f;
    AreaHitRecord hits[4];
    hits[0].mFaceIndex = 77;
    Vector3 tris[12];
    tris[0] = {9, 9, 9, 9};
    for (DvGeometry* s : {static_cast<DvGeometry*>(&plane), static_cast<DvGeometry*>(&ray),
                          static_cast<DvGeometry*>(&cylinder)}) {
        EXPECT_EQ(w.system.getAreaHits(s, hits, 4, nullptr), 0) << s->mType;
        EXPECT_EQ(w.system.getAreaTriangles(s, tris, 4, nullptr), 0) << s->mType;
    }
    DvGeomSphere onFloor = sphere(1, 0, 1, 0.5f);
    EXPECT_EQ(w.system.getAreaHits(&onFloor, hits, 0, nullptr), 0);
    EXPECT_EQ(w.system.getAreaTriangles(&onFloor, tris, 0, nullptr), 0);
    EXPECT_EQ(hits[0].mFaceIndex, 77);
    EXPECT_EQ(tris[0].x, 9.0f);
    EXPECT_EQ(tris[0].w, 9.0f);
    // The same sphere with room: the floor, face 0, in world space.
    ASSERT_EQ(w.system.getAreaHits(&onFloor, hits, 4, nullptr), 1);
    EXPECT_EQ(hits[0].mFaceIndex, 0);
    EXPECT_EQ(hits[0].mHit.mSbcIndex, static_cast<s32>(w.body));
    EXPECT_EQ(hits[0].mTriangle[1].z, 4.0f);
}

TEST(AreaQueryTest, FullOutputStopsAtTheCapacity) {
    FloorAndWall w;
    // The corner (4, 0, 0) is sqrt(1 + 0.25 + 0.25) = 1.22 away and the wall 1, both under the
    // radius 1.3, so two triangles compete for the room.
    DvGeomSphere both = sphere(5, 0.5f, 0.5f, 1.3f); // touches the floor's far corner and the wall
    AreaHitRecord hits[3];
    hits[1].mFaceIndex = 55;
    EXPECT_EQ(w.system.getAreaHits(&both, hits, 2, nullptr), 2);
    EXPECT_EQ(w.system.getAreaHits(&both, hits, 1, nullptr), 1);
    Vector3 tris[6];
    // Capacity counts triangles, not vertices: with room for 1 the query may fill tris[0] to
    // tris[2], and tris[3] would be the start of a second one.
    tris[3] = {7, 7, 7, 7};
    EXPECT_EQ(w.system.getAreaTriangles(&both, tris, 1, nullptr), 1);
    EXPECT_EQ(tris[3].w, 7.0f);
}

TEST(AreaQueryTest, NormalFilterRefusesTheFloorKeepsTheWall) {
    FloorAndWall w;
    DvGeomSphere both = sphere(5, 0.5f, 0.5f, 1.3f);
    AreaTriangleParam p;
    Vector3 tris[6];
    ASSERT_EQ(w.system.getAreaTriangles(&both, tris, 2, &p), 2);
    // The floor's normal is parallel to mFilterDir and is refused; the wall's is at right angles
    // to it and stays. The wall's vertices, all at x = 6, then fill the first three places.
    p.mFlgNormalFilter = 1;
    p.mFilterDir = {0, 1, 0, 0};
    p.mFilterLimit = 0.5f;
    ASSERT_EQ(w.system.getAreaTriangles(&both, tris, 2, &p), 1);
    EXPECT_EQ(tris[0].x, 6.0f);
    EXPECT_EQ(tris[1].x, 6.0f);
    EXPECT_EQ(tris[2].x, 6.0f);
    // The filter goes by the world normal: turn the body so the floor faces -x.
    Matrix44 m = identity();
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    // Local x now points along world y and local y along world -x, so the floor's normal (0, 1, 0)
    // becomes (-1, 0, 0). The parameters that refused the floor now let it through; a test of the
    // body-space normal would still refuse it.
    w.place(m);
    DvGeomSphere turnedFloor = sphere(0, 1, 1, 0.3f); // local (1, 0, 1)
    ASSERT_EQ(w.system.getAreaTriangles(&turnedFloor, tris, 2, &p), 1);
    EXPECT_NEAR(tris[0].x, 0.0f, 1e-6f);
}

TEST(AreaQueryTest, TransformedBodyIsTestedInItsOwnSpaceForEveryShape) {
    FloorAndWall w;
    // Floor turned into a wall facing -x at x = 10: local (1, 0, 1) sits at (10, 1, 1).
    Matrix44 m = identity();
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    m.m[3][0] = 10;
    w.place(m);
    DvGeomLineSegment across;
    across.mLineSegment = {{9, 1, 1, 0}, {11, 1, 1, 0}};
    // Crosses the unmoved floor at (1, 0, 1), so it would hit if the body's matrix were ignored.
    DvGeomLineSegment where;
    where.mLineSegment = {{1, 1, 1, 0}, {1, -1, 1, 0}}; // where the floor was
    // The sphere's centre and the capsule's axis lie 0.2 beyond the plane x = 10, and with radius
    // 0.3 both reach 0.1 past it.
    DvGeomSphere ball = sphere(10.2f, 1, 1, 0.3f);
    DvGeomCapsule capsule;
    capsule.mCapsule = {{10.2f, 1, 0.5f, 0}, {10.2f, 1, 1.5f, 0}, 0.3f};
    DvGeomAABB box;
    box.mAABB = {{9.9f, 0.9f, 1.4f, 0}, {10.1f, 1.1f, 1.6f, 0}};
    DvGeomAABB boxBeside;
    boxBeside.mAABB = {{10.1f, 0.9f, 1.4f, 0}, {10.3f, 1.1f, 1.6f, 0}};
    DvGeomOBB obb;
    obb.mOBB.coord = identity();
    obb.mOBB.coord.m[3][0] = 10.25f;
    obb.mOBB.coord.m[3][1] = 1;
    obb.mOBB.coord.m[3][2] = 1;
    obb.mOBB.extent = {0.3f, 0.1f, 0.1f, 0};
    // The half extent along x is 0.3, so the first box spans 9.95 to 10.55 and meets x = 10, while
    // this one starts at 10.15 and misses.
    DvGeomOBB obbShort = obb;
    obbShort.mOBB.coord.m[3][0] = 10.45f;
    struct Case {
        const char* name;
        DvGeometry* shape;
        s32 count;
    } cases[] = {
        {"segment across", &across, 1},
        {"segment where it was", &where, 0},
        {"sphere", &ball, 1},
        {"capsule", &capsule, 1},
        {"box", &box, 1},
        {"box beside", &boxBeside, 0},
        {"oriented box", &obb, 1},
        {"oriented box short", &obbShort, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaHitRecord hits[4];
        ASSERT_EQ(w.system.getAreaHits(c.shape, hits, 4, nullptr), c.count);
        if (c.count == 0)
            continue;
        EXPECT_EQ(hits[0].mFaceIndex, 0);
        // The triangle comes back in world space.
        for (const Vector3& v : hits[0].mTriangle) {
            EXPECT_NEAR(v.x, 10.0f, 1e-5f);
            EXPECT_EQ(v.w, 0.0f);
        }
    }
    // A small box near the wall's long edge (local (6, 3.4, 0.4), world (6.6, 6, 0.4)): only the
    // box's own place in body space meets it.
    DvGeomAABB onWall;
    onWall.mAABB = {{6.55f, 5.95f, 0.35f, 0}, {6.65f, 6.05f, 0.45f, 0}};
    AreaHitRecord hits[4];
    ASSERT_EQ(w.system.getAreaHits(&onWall, hits, 4, nullptr), 1);
    EXPECT_EQ(hits[0].mFaceIndex, 1);
    EXPECT_NEAR(hits[0].mTriangle[0].y, 6.0f, 1e-5f);
}

// A dynamic body of one triangle over vertices the test sets.
struct OneDynamic {
    // unit and list keep pointers to this object's own members, so it must stay where it was
    // built; a copy or a move would still point into the old one.
    OneDynamic(const Vector3& a, const Vector3& b, const Vector3& c) {
        vertices[0] = a;
        vertices[1] = b;
        vertices[2] = c;
        unit.mpSkinnedVertices = vertices;
        unit.mVertexNum = 3;
        unit.mpTriangles = &triangle;
        unit.mTriangleNum = 1;
        unit.mpParts = &part;
        unit.mPartNum = 1;
        unit.mpDscParts = &list;
        list.mpTriangleIndex = &index;
        list.mTriangleIndexNum = 1;
        part.mSection[0].mTriangleNum = 1;
        part.mSectionNum = 1;
        hit.setDynamicTriangle(&unit, 0, 0, 0);
    }
    Vector3 vertices[3];
    uDynamicSbc::Triangle triangle{{0, 1, 2}, 0};
    u32 index = 0;
    uDynamicSbc::DscPart list;
    uDynamicSbc::DynamicSbcPart part;
    uDynamicSbc unit;
    sCollision::SbcInfo hit;
};

TEST(AreaQueryTest, DegenerateDynamicTrianglesAreNeverCollected) {
    // 0.9 times the square root of FLT_EPSILON, about 3.1e-4, which makes the squared distance
    // between the two vertices 0.81 FLT_EPSILON.
    const f32 close = std::sqrt(1.1920929e-7f) * 0.9f;
    struct Case {
        const char* name;
        Vector3 a, b, c;
        bool collected;
        bool floorFilter = false; // refuses normals along +y
    } cases[] = {
        {"sound", {0, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}, true},
        {"two vertices closer than the limit", {0, 0, 0, 0}, {close, 0, 0, 0}, {0, 0, 2, 0}, false},
        {"collinear", {0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, false},
        {"area too small", {0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0.004f, 0}, false},
        {"out of reach", {5, 0, 5, 0}, {7, 0, 5, 0}, {5, 0, 7, 0}, false},
        {"floor refused by the filter", {0, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}, false, true},
    };
    sCollision system;
    // The ball reaches every triangle except the one named out of reach, so the others can be kept
    // out only by their own shape or the filter. Its centre even lies on the thin sliver, which at
    // x = 0.3 spans z from 0 to 0.0012.
    DvGeomSphere ball = sphere(0.3f, 0, 0.001f, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneDynamic dyn(c.a, c.b, c.c);
        ASSERT_TRUE(dyn.hit.isLiveDynamicTriangle());
        AreaHitRecord hits[1];
        sCollision::ScrCollisionInfoGetAreaPoly d({}, {}, &ball, &ball, 1, c.floorFilter, {0, 1, 0, 0}, 0.5f);
        d.mpAreaTriangles = hits;
        EXPECT_EQ(area_query::collectAreaHit(&system, &dyn.hit, &d), c.collected ? 1 : 0);
        EXPECT_EQ(d.mAreaCount, c.collected ? 1u : 0u);
        if (c.collected) {
            EXPECT_EQ(hits[0].mFaceIndex, -1);
        }
        Vector3 tris[3];
        sCollision::ScrCollisionInfoGetAreaPoly t({}, {}, &ball, &ball, 1, c.floorFilter, {0, 1, 0, 0}, 0.5f);
        t.mpAreaVertices = tris;
        EXPECT_EQ(area_query::collectAreaTriangle(&system, &dyn.hit, &t), c.collected ? 1 : 0);
        EXPECT_EQ(t.mAreaCount, c.collected ? 1u : 0u);
    }
}

// Every triangle the brute-force overlap test finds, and no other, unless it lies within `slack`
// of the shape's surface.
void checkAgainstBruteForce(const WorldSpec& spec, u32 queries) {
    World world(spec);
    ASSERT_TRUE(world.loaded);
    u32 state = spec.seed * 31 + 5;
    // One entry more than there are triangles, so a list that repeats one is not cut off by the
    // capacity but fails the matching below.
    std::vector<AreaHitRecord> hits(world.triangles.size() + 1);
    std::vector<Vector3> tris(3 * (world.triangles.size() + 1));
    u32 nonEmpty = 0;
    for (u32 q = 0; q < queries; ++q) {
        auto r = [&](f32 a) { return (collision_world::random01(state) * 2.0f - 1.0f) * a; };
        const f32 radius = 1.0f + collision_world::random01(state) * 6.0f;
        const Vector3 c{r(spec.span * 0.6f), r(spec.span * 0.6f), r(spec.span * 0.6f), 0.0f};
        DvGeomSphere s = sphere(c.x, c.y, c.z, radius);
        // Two spheres 0.001 smaller and larger bracket the rounding: what the query lists must
        // touch the larger one, what it leaves out must not touch the smaller. A triangle between
        // the two may go either way.
        DvGeomSphere in = sphere(c.x, c.y, c.z, radius - 1e-3f);
        DvGeomSphere out = sphere(c.x, c.y, c.z, radius + 1e-3f);
        const s32 n = world.system.getAreaHits(&s, hits.data(), static_cast<u32>(hits.size()), nullptr);
        const s32 m = world.system.getAreaTriangles(&s, tris.data(), static_cast<u32>(hits.size()), nullptr);
        ASSERT_EQ(n, m) << "query " << q;
        std::vector<bool> listed(world.triangles.size(), false);
        for (s32 i = 0; i < n; ++i) {
            bool found = false;
            for (size_t k = 0; k < world.triangles.size() && !found; ++k) {
                const collision_world::WorldTriangle& t = world.triangles[k];
                // The cells' corners may come in another order.
                auto near = [&](const Vector3& p) {
                    return length(sub(t.v[0], p)) < 1e-3f || length(sub(t.v[1], p)) < 1e-3f ||
                           length(sub(t.v[2], p)) < 1e-3f;
                };
                bool same = true;
                // Both outputs are matched at the same index, so the two queries must agree on
                // order too.
                for (u32 v = 0; v < 3; ++v)
                    same = same && near(hits[static_cast<size_t>(i)].mTriangle[v]) &&
                           near(tris[3 * static_cast<size_t>(i) + v]);
                // A triangle can be claimed once; a second entry for it finds it already listed,
                // and the found assertion fails.
                if (same && !listed[k]) {
                    listed[k] = true;
                    found = true;
                    EXPECT_TRUE(out.isHit(TriangleRecord{t.v[0], t.v[1], t.v[2]})) << "query " << q;
                }
            }
            ASSERT_TRUE(found) << "query " << q << " entry " << i << " names no world triangle once";
        }
        for (size_t k = 0; k < world.triangles.size(); ++k) {
            const collision_world::WorldTriangle& t = world.triangles[k];
            if (!listed[k]) {
                EXPECT_FALSE(in.isHit(TriangleRecord{t.v[0], t.v[1], t.v[2]}))
                    << "query " << q << " misses triangle " << k << " of body " << t.body;
            }
        }
        nonEmpty += n > 0 ? 1 : 0;
    }
    // With 150 queries at least 16 must find something, or empty lists on both sides would pass
    // unnoticed.
    EXPECT_GT(nonEmpty, queries / 10);
}

TEST(AreaQueryReferenceTest, ListsWhatBruteForceOverlapFinds) {
    struct Case {
        u32 triangles, bodies, seed;
        bool quads;
    } cases[] = {{200, 4, 11, false}, {1000, 6, 12, true}, {2000, 8, 13, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        WorldSpec spec;
        spec.triangles = c.triangles;
        spec.bodies = c.bodies;
        spec.seed = c.seed;
        spec.quads = c.quads;
        checkAgainstBruteForce(spec, 150);
    }
}

TEST(AreaQueryReferenceTest, EightJobSlotsGiveTheSerialLists) {
    WorldSpec spec;
    spec.triangles = 600;
    spec.bodies = 6;
    spec.seed = 14;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    constexpr u32 kCount = 120;
    std::vector<DvGeomSphere> spheres;
    u32 state = 8;
    for (u32 i = 0; i < kCount; ++i) {
        auto r = [&]() { return (collision_world::random01(state) * 2.0f - 1.0f) * spec.span * 0.6f; };
        spheres.push_back(sphere(r(), r(), r(), 3.0f + collision_world::random01(state) * 5.0f));
    }
    // Each list as (body or -1, face index) pairs in the order written.
    auto run = [&](u32 i) {
        std::vector<AreaHitRecord> hits(64);
        const s32 n = world.system.getAreaHits(&spheres[i], hits.data(), 64, nullptr);
        std::vector<std::pair<s32, s32>> list;
        for (s32 k = 0; k < n; ++k)
            list.push_back(
                {hits[static_cast<size_t>(k)].mHit.mSbcIndex, hits[static_cast<size_t>(k)].mFaceIndex});
        return list;
    };
    std::vector<std::vector<std::pair<s32, s32>>> serial(kCount);
    size_t total = 0;
    for (u32 i = 0; i < kCount; ++i) {
        serial[i] = run(i);
        total += serial[i].size();
    }
    ASSERT_GT(total, kCount);
    // Sized before the threads start: each one assigns only into its own row, so the rows need no
    // lock.
    std::vector<std::vector<std::vector<std::pair<s32, s32>>>> parallel(8, serial);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes its own slot, 1 to 8, before its first query, so no two of them
            // share one.
            setThreadWorkSlot(static_cast<s32>(1 + t));
            // Every thread runs all 120 queries but starts 13 further on than the one before, so
            // different queries may overlap in time: thread 7 begins at 91 and wraps to 0 after
            // 119.
            for (u32 i = 0; i < kCount; ++i)
                parallel[t][(i + 13 * t) % kCount] = run((i + 13 * t) % kCount);
        });
    for (std::thread& th : threads)
        th.join();
    for (u32 t = 0; t < 8; ++t)
        for (u32 i = 0; i < kCount; ++i)
            ASSERT_EQ(parallel[t][i], serial[i]) << t << " " << i;
}

} // namespace area_query_test
