#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

// The adjust query's visitor rows and probe hooks, and the restricted segment casts.
namespace adjust_hooks_test {

using Adjust = sCollision::ScrCollisionInfoAdjustPosition;
using Entry = sCollision::QueryVisitor::Entry;
using SbcInfo = sCollision::SbcInfo;
using Soup = collision_fixtures::SoupTriangle;

// A square of half size h in the plane y = height about (cx, cz), facing +y.
std::vector<Soup> adjustHooksFloor(f32 cx, f32 cz, f32 height, f32 h) {
    const Vector3 a{cx - h, height, cz - h, 0}, b{cx - h, height, cz + h, 0};
    const Vector3 c{cx + h, height, cz + h, 0}, d{cx + h, height, cz - h, 0};
    return {{{a, b, c}}, {{a, c, d}}};
}
// A square of half size h in the plane x = at about (y, z), facing -x.
std::vector<Soup> adjustHooksWall(f32 at, f32 y, f32 z, f32 h) {
    const Vector3 a{at, y - h, z - h, 0}, b{at, y - h, z + h, 0};
    const Vector3 c{at, y + h, z + h, 0}, d{at, y + h, z - h, 0};
    return {{{a, b, c}}, {{a, c, d}}};
}

// Static bodies, one a list of faces, every face a primitive of its own.
struct AdjustHooksBodies {
    explicit AdjustHooksBodies(const std::vector<std::vector<Soup>>& bodies) {
        for (const std::vector<Soup>& faces : bodies) {
            collision_fixtures::SbcMeshSpec spec;
            spec.parts = {faces};
            spec.rootKind = 3;
            spec.edge[0] = spec.edge[1] = spec.edge[2] = 0;
            files.push_back(collision_fixtures::writeSbc(spec));
            DvMemoryStream in(files.back().bytes.data(), static_cast<u32>(files.back().bytes.size()),
                              DvMemoryStream::kModeReadable);
            meshes.push_back(std::make_unique<rCollision>());
            loaded = meshes.back()->load(&in) && loaded;
            ids.push_back(system.mpSbcArray->registerSbc(meshes.back().get(), 1, 0, true, 0));
        }
    }
    std::vector<collision_fixtures::SbcFile> files;
    sCollision system;
    std::vector<std::unique_ptr<rCollision>> meshes;
    std::vector<u32> ids;
    bool loaded = true;
};

void expectCastRow(const Entry& e, bool sphere) {
    EXPECT_EQ(e.testMeshQuad, nullptr);
    EXPECT_EQ(e.testTriangle, sphere ? cast_query::sphereTestTriangle : cast_query::capsuleTestTriangle);
    EXPECT_EQ(e.enterBody, sphere ? cast_query::sphereEnterBody : cast_query::capsuleEnterBody);
    EXPECT_EQ(e.enterWorld, sphere ? cast_query::sphereEnterWorld : cast_query::capsuleEnterWorld);
    EXPECT_EQ(e.testDynamicBody, cast_query::convexTestDynamicBody);
    EXPECT_EQ(e.testHeightCell,
              sphere ? cast_query::sphereTestHeightCell : cast_query::capsuleTestHeightCell);
}

TEST(AdjustHooksTest, SetupWritesAProbeRowOnlyForAProbe) {
    sCollision system;
    for (bool sphere : {true, false}) {
        for (s32 probe : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << (sphere ? "sphere" : "capsule") << " probe " << probe);
            sCollision::Param p;
            p.mProbeType = probe;
            sCollision::QueryVisitor v;
            v.mFlgAltShape = 1;
            sphere ? system.setupAdjustSphereVisitor(&v, &p) : system.setupAdjustCapsuleVisitor(&v, &p);
            EXPECT_EQ(v.mpReceiver, &system);
            EXPECT_EQ(v.mpParam, &p);
            EXPECT_EQ(v.mFlgAltShape, 0);
            EXPECT_EQ(v.mCurrentIndex, 0u);
            const u32 rows = probe == 0 ? 0u : 1u;
            ASSERT_EQ(v.mSetupIndex, rows);
            expectCastRow(v.mEntry[rows], sphere);
            if (probe == 0)
                continue;
            // The probe row: every hook but the quad's its own.
            const Entry& e = v.mEntry[0];
            EXPECT_EQ(e.testMeshQuad, nullptr);
            for (const void* own :
                 {reinterpret_cast<const void*>(e.testTriangle), reinterpret_cast<const void*>(e.enterBody),
                  reinterpret_cast<const void*>(e.enterWorld),
                  reinterpret_cast<const void*>(e.testDynamicBody),
                  reinterpret_cast<const void*>(e.testHeightCell)})
                EXPECT_NE(own, nullptr);
            EXPECT_NE(e.testTriangle, v.mEntry[1].testTriangle);
            EXPECT_NE(e.testHeightCell, v.mEntry[1].testHeightCell);
            EXPECT_NE(e.testDynamicBody, v.mEntry[1].testDynamicBody);
        }
    }
    // Set up again on the same visitor: the rows stay inside the visitor's three.
    sCollision::Param p;
    p.mProbeType = 1;
    sCollision::QueryVisitor v;
    for (int i = 0; i < 4; ++i)
        system.setupAdjustSphereVisitor(&v, &p);
    EXPECT_EQ(v.mSetupIndex, 2u);
    expectCastRow(v.mEntry[2], true);
}

// A sphere of radius 0.25 dropped from (1, 1, 1) by 2 onto a floor at y = 0 through the row's
// world-body hook and triangle hook.
struct AdjustHooksDrop {
    AdjustHooksDrop() : bodies({adjustHooksFloor(2, 2, 0, 2)}) {
        record.setSbc(static_cast<s32>(bodies.ids[0]), nCollision::kMoveMatrixCurrent,
                      nCollision::kMoveMatrixPrevious);
        record.setMeshPart(0);
        rCollision& mesh = *bodies.meshes[0];
        record.mpFace = &mesh.mpFaces[0];
        record.mpAttribute = &mesh.mpAttributes[mesh.mpPrimitives[0].mAttributeIndex];
        shape.mSphere = sphere;
        work.mSphere = sphere;
    }
    s32 run(const Entry& e, sCollision::ScrCollisionInfo* d) {
        cast_query::sphereToBounds(sphere, d);
        e.enterWorld(&bodies.system, nullptr, nullptr, d);
        return e.testTriangle(&bodies.system, &record, d);
    }
    AdjustHooksBodies bodies;
    SbcInfo record;
    SphereRecord sphere{{0, 0, 0}, 0.25f};
    DvGeomSphere shape, work;
    Vector3 start{1, 1, 1, 0}, motion{0, -2, 0, 0};
};

TEST(AdjustHooksTest, ProbeHooksAddTheProbeTestOnlyForTheAdjustDescriptor) {
    AdjustHooksDrop drop;
    ASSERT_TRUE(drop.bodies.loaded);
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {1.5f, 1, 1.5f, 0};
    p.mProbeSegment[1] = {1.5f, -1, 1.5f, 0}; // crosses the floor half way
    sCollision::QueryVisitor v;
    drop.bodies.system.setupAdjustSphereVisitor(&v, &p);
    ASSERT_EQ(v.mSetupIndex, 1u);

    // Another kind of descriptor: the probe row answers as the cast row and tests nothing more.
    sCollision::ScrCollisionInfoCastConvex viaProbe(drop.start, drop.motion, &drop.shape, &drop.work, nullptr,
                                                    0.1f);
    sCollision::ScrCollisionInfoCastConvex viaCast(drop.start, drop.motion, &drop.shape, &drop.work, nullptr,
                                                   0.1f);
    viaProbe.mpParam = viaCast.mpParam = &p;
    const s32 plain = drop.run(v.mEntry[1], &viaCast);
    EXPECT_NE(plain, 0);
    EXPECT_EQ(drop.run(v.mEntry[0], &viaProbe), plain);
    EXPECT_EQ(viaProbe.mNearestTime, viaCast.mNearestTime);
    EXPECT_EQ(viaProbe.mContact.distance, viaCast.mContact.distance);

    // The adjust descriptor: the same cast result, and the probe's floor hit recorded by the probe
    // row alone.
    for (u32 row : {1u, 0u}) {
        SCOPED_TRACE(row);
        Adjust d(drop.start, drop.motion, &drop.shape, &drop.work, nullptr, 0.1f, 0);
        d.mpParam = &p;
        const s32 r = drop.run(v.mEntry[row], &d);
        EXPECT_EQ(r & plain, plain);
        EXPECT_EQ(d.mNearestTime, viaCast.mNearestTime);
        if (row == 0) {
            EXPECT_EQ(d.mProbeHitKind, 1u);
            EXPECT_NEAR(d.mProbeHitTime, 0.5f, 1e-5f);
        } else {
            EXPECT_EQ(d.mProbeHitKind, 0u);
            EXPECT_EQ(d.mProbeHitTime, FLT_MAX);
        }
    }
}

// What the hit callback sees of the descriptor at each pass with a contact. It marks the probe
// kind so that a pass that tests the probe again overwrites the mark.
struct AdjustHooksPasses {
    static constexpr u32 kMark = 0x40;
    static void seen(void* owner, void* descriptor, SbcInfo*, u32) {
        auto* self = static_cast<AdjustHooksPasses*>(owner);
        auto* d = static_cast<Adjust*>(descriptor);
        self->probeKinds.push_back(d->mProbeHitKind);
        if (self->probeKinds.size() == 1)
            self->firstMove = d->mMove;
        d->mProbeHitKind = kMark;
        d->mProbeHitTime = FLT_MAX;
    }
    void attach(sCollision::Param& p) {
        p.mpHitCallbackOwner = this;
        p.mpHitCallback3 = &seen;
    }
    std::vector<u32> probeKinds;
    Vector3 firstMove;
};

TEST(AdjustHooksTest, TheProbeRowServesThePassesUpToTheFirstContact) {
    // A floor at y = 0 and a wall at x = 2.5: a sphere moving down and right meets the floor first,
    // then slides into the wall.
    AdjustHooksBodies w({adjustHooksFloor(0, 0, 0, 10), adjustHooksWall(2.5f, 0, 0, 10)});
    ASSERT_TRUE(w.loaded);
    const SphereRecord sphere{{0, 0, 0}, 0.5f};
    struct Case {
        const char* name;
        s32 probe;
        u32 rowsAfter;
    } cases[] = {{"no probe", 0, 0}, {"segment probe", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mProbeType = c.probe;
        // Through the wall, which every pass's box holds.
        p.mProbeSegment[0] = {1.5f, 0.6f, 0, 0};
        p.mProbeSegment[1] = {3.5f, 0.6f, 0, 0};
        AdjustHooksPasses passes;
        passes.attach(p);
        sCollision::QueryVisitor v;
        w.system.setupAdjustSphereVisitor(&v, &p);
        ASSERT_EQ(v.mSetupIndex, c.rowsAfter);
        Vector3 target{3, 0, 0, 7};
        const Vector3 start{0, 1, 0, 3};
        w.system.runAdjustSphere(&target, start, sphere, &v, &sCollision::queryScene);
        EXPECT_EQ(v.mCurrentIndex, c.rowsAfter);
        ASSERT_GE(passes.probeKinds.size(), 2u);
        // The motion is target - start with a fourth component of 0.
        EXPECT_EQ(passes.firstMove.x, 3.0f);
        EXPECT_EQ(passes.firstMove.y, -1.0f);
        EXPECT_EQ(passes.firstMove.w, 0.0f);
        EXPECT_LE(target.x, 2.0f + 1e-3f);
        EXPECT_GT(target.y, 0.5f);
        // The probe met the wall in the first pass; the later passes ran the cast row alone.
        EXPECT_EQ(passes.probeKinds[0], c.probe == 0 ? 0u : 4u);
        for (size_t i = 1; i < passes.probeKinds.size(); ++i)
            EXPECT_EQ(passes.probeKinds[i], AdjustHooksPasses::kMark) << i;
    }

    // No contact at all: the probe row stays in use.
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {1.5f, 0.6f, 0, 0};
    p.mProbeSegment[1] = {3.5f, 0.6f, 0, 0};
    sCollision::QueryVisitor v;
    w.system.setupAdjustSphereVisitor(&v, &p);
    Vector3 target{0, 4, 0, 0};
    w.system.runAdjustSphere(&target, {0, 2, 0, 0}, sphere, &v, &sCollision::queryScene);
    EXPECT_EQ(v.mCurrentIndex, 0u);
    EXPECT_EQ(target.y, 4.0f);
}

TEST(AdjustHooksTest, TheCellHookProbesBothTrianglesOfTheCell) {
    collision_world::WorldSpec spec;
    spec.bodies = 0;
    collision_world::World world(spec);
    ASSERT_TRUE(world.loaded);
    // Both triangles of every cell go to the cell hook as one.
    for (u32 q = 0; q < world.field.mQuadNum; ++q)
        world.field.mpQuads[q].mRecord.mPaired = 1;
    // The sphere dropped on one triangle of a cell, the probe through the other's centre.
    auto centre = [](const collision_world::WorldTriangle& t) {
        return scale(add(add(t.v[0], t.v[1]), t.v[2]), 1.0f / 3.0f);
    };
    ASSERT_EQ(world.triangles.size(), 2u * world.field.mQuadNum);
    u32 tested = 0;
    for (u32 q = 0; q < world.field.mQuadNum; q += 5) {
        for (u32 dropOn : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "quad " << q << " dropped on " << dropOn);
            const Vector3 c = centre(world.triangles[2 * q + dropOn]);
            const Vector3 probe = centre(world.triangles[2 * q + 1 - dropOn]);
            sCollision::Param p;
            p.mProbeType = 1;
            p.mProbeSegment[0] = {probe.x, probe.y + 1, probe.z, 0};
            p.mProbeSegment[1] = {probe.x, probe.y - 1, probe.z, 0};
            Vector3 target{c.x, c.y - 5, c.z, 0};
            const u32 code =
                world.system.adjustSphere(&target, {c.x, c.y + 3, c.z, 0}, {{0, 0, 0}, 0.25f}, &p);
            EXPECT_NE(code & 1u, 0u);           // the sphere met the floor
            EXPECT_EQ((code >> 20) & 0xfu, 1u); // and so did the probe
            ++tested;
        }
    }
    EXPECT_GT(tested, 0u);
}

TEST(AdjustHooksTest, TheScrollUnitHookProbesItsEntries) {
    collision_world::WorldSpec spec;
    spec.bodies = 0;
    spec.fieldCells = 0;
    spec.scrollSpheres = 1;
    spec.transformed = false;
    collision_world::World world(spec);
    ASSERT_TRUE(world.loaded);
    const Vector3 c = world.spheres[0].centre;
    const f32 top = c.y + world.spheres[0].r;
    for (s32 probe : {0, 1}) {
        SCOPED_TRACE(probe);
        sCollision::Param p;
        p.mProbeType = probe;
        p.mProbeSegment[0] = {c.x + 0.1f, top + 1, c.z, 0};
        p.mProbeSegment[1] = {c.x + 0.1f, c.y, c.z, 0};
        Vector3 target{c.x, top - 2, c.z, 0};
        const u32 code = world.system.adjustSphere(&target, {c.x, top + 3, c.z, 0}, {{0, 0, 0}, 0.25f}, &p);
        EXPECT_GT(target.y, top); // stopped on the entry
        EXPECT_EQ((code >> 20) & 0xfu, probe == 0 ? 0u : 1u);
    }
}

// An upper floor at y = 1 over a lower one at y = 0, separate bodies.
struct AdjustHooksTwoFloors : AdjustHooksBodies {
    AdjustHooksTwoFloors()
        : AdjustHooksBodies({adjustHooksFloor(0, 0, 1, 2), adjustHooksFloor(0, 0, 0, 2)}) {}
    u32 cast(sCollision::TriangleInfo* out, f32 fromY) {
        const Vector3 seg[2] = {{0.5f, fromY, 0.25f, 0}, {0.5f, -1, 0.25f, 0}};
        return system.castSegment(seg, false, out, &param);
    }
    const Vector3 segment[2] = {{0.5f, 2, 0.25f, 0}, {0.5f, -1, 0.25f, 0}};
    sCollision::Param param;
};

TEST(AdjustHooksTest, CastAtHitTestsOnlyTheNamedBodyAndNullTheWholeWorld) {
    AdjustHooksTwoFloors w;
    ASSERT_TRUE(w.loaded);
    sCollision::TriangleInfo upper, lower;
    ASSERT_EQ(w.cast(&upper, 2) & 0xfu, 1u);
    EXPECT_NEAR(upper.mHitPos.y, 1.0f, 1e-4f);
    EXPECT_EQ(upper.mSbcIndex, static_cast<s32>(w.ids[0]));
    ASSERT_EQ(w.cast(&lower, 0.5f) & 0xfu, 1u);
    EXPECT_EQ(lower.mSbcIndex, static_cast<s32>(w.ids[1]));

    struct Case {
        const char* name;
        const SbcInfo* hit;
        f32 y;
        u32 body;
    } cases[] = {{"null", nullptr, 1, 0}, {"the upper hit", &upper, 1, 0}, {"the lower hit", &lower, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::TriangleInfo out;
        EXPECT_EQ(w.system.castSegmentAtHit(w.segment, c.hit, false, &out, &w.param) & 0xfu, 1u);
        EXPECT_NEAR(out.mHitPos.y, c.y, 1e-4f);
        EXPECT_EQ(out.mSbcIndex, static_cast<s32>(w.ids[c.body]));
    }
}

TEST(AdjustHooksTest, CastInCandidatesTestsOnlyTheListedTriangles) {
    AdjustHooksTwoFloors w;
    ASSERT_TRUE(w.loaded);
    DvGeomAABB around;
    around.mAABB = {{-3, -0.5f, -3, 0}, {3, 0.5f, 3, 0}}; // the lower floor only
    CollisionPoolBlock lowerOnly;
    ASSERT_EQ(w.system.collideGeometry(&around, &lowerOnly, &w.param), 2);
    CollisionPoolBlock none;

    struct Case {
        const char* name;
        const CollisionPoolBlock* candidates;
        u32 kind;
        f32 y;
    } cases[] = {
        {"null", nullptr, 1, 1}, {"the lower floor's", &lowerOnly, 1, 0}, {"an empty list", &none, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::TriangleInfo out;
        EXPECT_EQ(w.system.castSegmentInCandidates(w.segment, c.candidates, false, &out, &w.param) & 0xfu,
                  c.kind);
        if (c.kind != 0) {
            EXPECT_NEAR(out.mHitPos.y, c.y, 1e-4f);
        }
    }
    lowerOnly.release();
}

} // namespace adjust_hooks_test
