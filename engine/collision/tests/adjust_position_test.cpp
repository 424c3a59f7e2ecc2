#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/collision_work_slot.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace adjust_position_test {

using Adjust = sCollision::ScrCollisionInfoAdjustPosition;
using SbcInfo = sCollision::SbcInfo;
using collision_world::World;
using collision_world::WorldSpec;
using Soup = collision_fixtures::SoupTriangle;

// One body of the given faces, every edge set, each face a primitive of its own.
struct Faces {
    explicit Faces(std::vector<Soup> faces) {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {faces};
        spec.rootKind = 3;
        spec.edge[0] = spec.edge[1] = spec.edge[2] = 0;
        file = collision_fixtures::writeSbc(spec);
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    SbcInfo record(s32 face) {
        SbcInfo h;
        h.setSbc(static_cast<s32>(body), nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
        h.setMeshPart(0);
        h.mPrimitiveIndex = face;
        h.mFaceIndex = face;
        h.mpFace = &mesh.mpFaces[face];
        h.mpAttribute = &mesh.mpAttributes[mesh.mpPrimitives[face].mAttributeIndex];
        return h;
    }
    collision_fixtures::SbcFile file;
    sCollision system;
    rCollision mesh;
    sCollision::Param param;
    u32 body = 0;
    bool loaded = false;
};

// A square of half size h about `centre` spanned by the unit vectors u and v, its front u x v.
std::vector<Soup> square(const Vector3& centre, const Vector3& u, const Vector3& v, f32 h) {
    const Vector3 a = add(centre, add(scale(u, -h), scale(v, -h)));
    const Vector3 b = add(centre, add(scale(u, h), scale(v, -h)));
    const Vector3 c = add(centre, add(scale(u, h), scale(v, h)));
    const Vector3 d = add(centre, add(scale(u, -h), scale(v, h)));
    return {{{a, b, c}}, {{a, c, d}}};
}

TEST(AdjustPositionTest, SphereAndCapsuleStopAboveTheFlatFloor) {
    WorldSpec spec;
    spec.bodies = 0;
    spec.fieldCells = 8;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    const f32 floor = -spec.span * 0.5f;
    sCollision::Param param;
    for (f32 x : {0.3f, 7.5f, -22.0f}) {
        SCOPED_TRACE(x);
        Vector3 target{x, floor - 10, 2, 0};
        const u32 code = world.system.adjustSphere(&target, {x, floor + 10, 2, 0}, {{0, 0, 0}, 0.5f}, &param);
        EXPECT_EQ(code & 0xfu, 1u); // a floor
        const f32 gap = target.y - 0.5f - floor;
        EXPECT_GE(gap, param.mSkinWidth - 1e-3f);
        EXPECT_LE(gap, param.mSkinWidth + 0.01f + 1e-3f);
        EXPECT_NEAR(target.x, x, 1e-4f);

        Vector3 capsuleTarget{x, floor - 10, 2, 0};
        const u32 capsuleCode = world.system.adjustCapsule(&capsuleTarget, {x, floor + 10, 2, 0},
                                                           {{0, 0, 0, 0}, {0, 1.5f, 0, 0}, 0.4f}, &param);
        EXPECT_EQ(capsuleCode & 0xfu, 1u);
        const f32 capsuleGap = capsuleTarget.y - 0.4f - floor;
        EXPECT_GE(capsuleGap, param.mSkinWidth - 1e-3f);
        EXPECT_LE(capsuleGap, param.mSkinWidth + 0.01f + 1e-3f);
    }
    // Nothing in the way: the whole motion.
    Vector3 free{0, floor + 20, 0, 0};
    EXPECT_EQ(world.system.adjustSphere(&free, {0, floor + 10, 0, 0}, {{0, 0, 0}, 0.5f}, &param), 0u);
    EXPECT_EQ(free.y, floor + 20);
}

TEST(AdjustPositionTest, MovedIntoAWallTheySlideAlongIt) {
    // A wall at x = 5 facing -x.
    Faces w(square({5, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 20));
    ASSERT_TRUE(w.loaded);
    Vector3 target{10, 0, 10, 0};
    const u32 code = w.system.adjustSphere(&target, {0, 0, 0, 0}, {{0, 0, 0}, 0.5f}, &w.param);
    EXPECT_NE(code & 4u, 0u); // a wall
    EXPECT_LE(target.x, 5 - 0.5f + 1e-3f);
    EXPECT_GT(target.x, 4.0f);
    EXPECT_GT(target.z, 5.0f); // slid on past where it met the wall
    EXPECT_NEAR(target.y, 0.0f, 1e-3f);

    Vector3 capsuleTarget{10, 0, 10, 0};
    w.system.adjustCapsule(&capsuleTarget, {0, 0, 0, 0}, {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.4f}, &w.param);
    EXPECT_LE(capsuleTarget.x, 5 - 0.4f + 1e-3f);
    EXPECT_GT(capsuleTarget.z, 5.0f);
}

TEST(AdjustPositionTest, DroppedOnAThirtyDegreeSlopeTheyStopOnIt) {
    // The slope y = -tan(30) x through the origin: its normal (sin 30, cos 30, 0).
    const f32 s = 0.5f, c = std::sqrt(3.0f) * 0.5f;
    const Vector3 n{s, c, 0, 0};
    Faces w(square({0, 0, 0, 0}, {0, 0, 1, 0}, {c, -s, 0, 0}, 20));
    ASSERT_TRUE(w.loaded);
    for (bool capsule : {false, true}) {
        SCOPED_TRACE(capsule);
        Vector3 target{1, -10, 1, 0};
        const u32 code = capsule ? w.system.adjustCapsule(&target, {1, 5, 1, 0},
                                                          {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f}, &w.param)
                                 : w.system.adjustSphere(&target, {1, 5, 1, 0}, {{0, 0, 0}, 0.5f}, &w.param);
        EXPECT_EQ(code & 0xfu, 1u); // a floor by the default angles
        // Above the slope by about the radius, not through it.
        const f32 height = dot(target, n);
        EXPECT_GT(height, 0.5f - 1e-3f);
        EXPECT_LT(height, 0.5f + w.param.mSkinWidth + 0.02f);
    }
}

TEST(AdjustPositionTest, OnePassAtTheIterationLimitLeavesNoMotion) {
    WorldSpec spec;
    spec.bodies = 0;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    const f32 floor = -spec.span * 0.5f;
    sCollision::Param limited;
    limited.mIterationLimit = 1;
    sCollision::Param free;
    free.mIterationLimit = 0;
    // Falling at a slant: without the limit the sphere slides on along x after landing.
    const Vector3 start{0, floor + 2, 0, 0};
    Vector3 once{4, floor - 2, 0, 0}, slid{4, floor - 2, 0, 0};
    world.system.adjustSphere(&once, start, {{0, 0, 0}, 0.5f}, &limited);
    world.system.adjustSphere(&slid, start, {{0, 0, 0}, 0.5f}, &free);
    EXPECT_NEAR(once.x, 1.49f, 0.02f); // where it met the floor
    EXPECT_GT(slid.x, 3.9f);
    EXPECT_NEAR(once.y, slid.y, 0.02f);
    EXPECT_EQ(world.system.mHitCount[getCollisionThreadIndex()], 1u);
}

TEST(AdjustPositionTest, CapsuleFallingStraightOntoAStillFloorStopsOrRestores) {
    Faces w(std::vector<Soup>{Soup{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}});
    ASSERT_TRUE(w.loaded);
    struct Case {
        f32 time;
        s32 result;
    } cases[] = {{0.05f, 2}, {0.0625f, 2}, {0.1f, 1}};
    for (const Case& c : cases) {
        DvGeomCapsule shape, work;
        shape.mCapsule = {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f};
        Adjust d({1, 1, 1, 0}, {0, -2, 0, 0}, &shape, &work, nullptr, 0.1f, 0);
        d.mpParam = &w.param;
        d.mNearestTime = c.time;
        SbcInfo h = w.record(0);
        Vector3 pos{1, 1, 1, 0};
        Vector3 move{0, -2, 0, 0};
        u32 flags = 0;
        EXPECT_EQ(w.system.respondToHit(&pos, pos, {1, -1, 1, 0}, &move, move, move, &shape, {1, 0.5f, 1, 0},
                                        {0, 1, 0, 0}, &w.param, &h, &d, &flags),
                  c.result)
            << c.time;
        EXPECT_EQ(dot(move, move), 0.0f);
        // Once landed, a floor only stops the motion.
        d.mFlgDriverSecond = 1;
        move = {0, -2, 0, 0};
        EXPECT_EQ(w.system.respondToHit(&pos, pos, {1, -1, 1, 0}, &move, move, move, &shape, {1, 0.5f, 1, 0},
                                        {0, 1, 0, 0}, &w.param, &h, &d, &flags),
                  0);
        EXPECT_EQ(dot(move, move), 0.0f);
    }
}

// ---- the probe ----

TEST(AdjustProbeTest, SegmentAgainstTriangle) {
    const TriangleRecord tri{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}};
    const Vector3 n{0, 1, 0, 0};
    struct Case {
        const char* name;
        Vector3 p, q;
        bool hit;
        f32 t;
    } cases[] = {
        {"down through", {1, 1, 1, 0}, {1, -1, 1, 0}, true, 0.5f},
        {"from behind", {1, -1, 1, 0}, {1, 1, 1, 0}, false, 0},
        {"exactly on an edge", {0, 1, 1, 0}, {0, -1, 1, 0}, true, 0.5f},
        {"just outside an edge, within the tolerance", {-0.002f, 1, 1, 0}, {-0.002f, -1, 1, 0}, true, 0.5f},
        {"ending on the plane", {1, 1, 1, 0}, {1, 0, 1, 0}, true, 1.0f},
        {"0.001 short", {1, 1, 1, 0}, {1, 0.001f, 1, 0}, false, 0},
        {"parallel", {1, 0.5f, 1, 0}, {2, 0.5f, 1, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 seg[2] = {c.p, c.q};
        GeomContact out;
        clearContact(out);
        EXPECT_EQ(Adjust::intersectSegmentTriangle(seg, tri, n, &out), c.hit);
        if (c.hit) {
            EXPECT_NEAR(out.toi, c.t, 1e-5f);
            EXPECT_TRUE(out.bFind);
            EXPECT_EQ(out.distance, 0.0f);
        }
    }
}

// A floor (face 0) and a slope of 70 degrees facing +x+y (face 1) below a probe.
struct ProbeWorld : Faces {
    ProbeWorld()
        : Faces(std::vector<Soup>{Soup{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}},
                                  Soup{{{0, 0, 0, 0}, {0, 0, 4, 0}, {1.368f, -3.759f, 0, 0}}}}) {}
    std::unique_ptr<Adjust> descriptor(sCollision::Param& p) {
        auto d = std::make_unique<Adjust>(Vector3{}, Vector3{}, &shape, &work, nullptr, 0.1f, 0);
        d->mpParam = &p;
        return d;
    }
    DvGeomSphere shape, work;
};

TEST(AdjustProbeTest, SweptSphereTiesPreferTheSteeperKind) {
    ProbeWorld w;
    ASSERT_TRUE(w.loaded);
    sCollision::Param p;
    p.mProbeType = 2;
    p.mProbeSphere[0] = 1;
    p.mProbeSphere[1] = 2;
    p.mProbeSphere[2] = 1;
    p.mProbeSphere[3] = 0.5f;
    p.mProbeSphereMove = {0, -4, 0, 0};
    SbcInfo floor = w.record(0), slope = w.record(1);
    // Where each alone is met.
    auto d = w.descriptor(p);
    d->prepareSphereProbeWorld(nullptr);
    ASSERT_EQ(d->testTriangleSweptSphere(&slope), 2u);
    const f32 slopeTime = d->mProbeHitTime;
    // Floor held at the slope's fraction: the slope replaces it, keeping the time.
    d = w.descriptor(p);
    d->prepareSphereProbeWorld(nullptr);
    d->mProbeHitTime = slopeTime;
    d->mProbeHitKind = 1;
    EXPECT_EQ(d->testTriangleSweptSphere(&slope), 2u);
    EXPECT_EQ(d->mProbeHitKind, 2u);
    EXPECT_EQ(d->mProbeHitTime, slopeTime);
    EXPECT_EQ(d->mProbeHit.mFaceIndex, 1);
    // The other way round: a floor does not replace a slope.
    d = w.descriptor(p);
    d->prepareSphereProbeWorld(nullptr);
    ASSERT_EQ(d->testTriangleSweptSphere(&floor), 1u);
    const f32 floorTime = d->mProbeHitTime;
    d = w.descriptor(p);
    d->prepareSphereProbeWorld(nullptr);
    d->mProbeHitTime = floorTime;
    d->mProbeHitKind = 2;
    EXPECT_EQ(d->testTriangleSweptSphere(&floor), 0u);
    EXPECT_EQ(d->mProbeHitKind, 2u);
    // A hit of an earlier pass blocks later, larger fractions.
    d = w.descriptor(p);
    d->prepareSphereProbeWorld(nullptr);
    d->mProbeHitTime = floorTime * 0.5f;
    EXPECT_EQ(d->testTriangleSweptSphere(&floor), 0u);
    EXPECT_EQ(d->mProbeHitKind, 0u);
}

TEST(AdjustProbeTest, SegmentProbeAndItsReach) {
    ProbeWorld w;
    ASSERT_TRUE(w.loaded);
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {1, 1, 1, 0};
    p.mProbeSegment[1] = {1, 0.5f, 1, 0}; // half a unit: short of the floor
    SbcInfo floor = w.record(0);
    auto d = w.descriptor(p);
    d->prepareSegmentProbeWorld(nullptr);
    EXPECT_EQ(d->testTriangleShape(&floor), 0u);
    EXPECT_EQ(d->mReachHitKind, 0u);
    // A test motion reaching further than the probe lengthens the reach, not the probe.
    Vector3 motion{0, 2, 0, 0};
    d->mpTestMove = &motion;
    Vector3 reach[2];
    ASSERT_TRUE(d->getReachSegment(reach));
    EXPECT_NEAR(reach[1].y, -1.0f, 1e-5f);
    EXPECT_EQ(d->testTriangleShape(&floor), 0u);
    EXPECT_EQ(d->mReachHitKind, 1u);
    EXPECT_NEAR(d->mReachHitTime, 0.5f, 1e-5f);
    EXPECT_EQ(d->mFlgReachHitFresh, 1);
    d->convertProbeHits();
    EXPECT_EQ(d->mFlgReachHitFresh, 0);
    // Shorter motion: the probe itself.
    motion = {0, 0.1f, 0, 0};
    ASSERT_TRUE(d->getReachSegment(reach));
    EXPECT_NEAR(reach[1].y, 0.5f, 1e-5f);
    // A probe long enough hits the floor.
    p.mProbeSegment[1] = {1, -1, 1, 0};
    d = w.descriptor(p);
    d->prepareSegmentProbeWorld(nullptr);
    EXPECT_EQ(d->testTriangleShape(&floor), 1u);
    EXPECT_NEAR(d->mProbeHitTime, 0.5f, 1e-5f);
}

TEST(AdjustProbeTest, ProbeRowReportsTheProbeKindInTheCode) {
    WorldSpec spec;
    spec.bodies = 0;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    const f32 floor = -spec.span * 0.5f;
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {0, floor + 3, 0, 0};
    p.mProbeSegment[1] = {0, floor - 1, 0, 0};
    Vector3 target{0, floor - 5, 0, 0};
    const u32 code = world.system.adjustSphere(&target, {0, floor + 3, 0, 0}, {{0, 0, 0}, 0.5f}, &p);
    EXPECT_EQ((code >> 20) & 0xfu, 1u); // the probe met the floor
    EXPECT_GT(target.y, floor + 0.5f);
}

TEST(AdjustProbeTest, ThinDynamicTrianglesAreIgnoredButNotStaticOnes) {
    // A sliver (0,0,0)-(4,0,0)-(2,0,1e-3): an area far too small for a dynamic-body triangle.
    const Vector3 a{0, 0, 0, 0}, b{4, 0, 0, 0}, c{2, 0, 0.001f, 0};
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {2, 1, 0.0005f, 0};
    p.mProbeSegment[1] = {2, -1, 0.0005f, 0};
    DvGeomSphere shape, work;
    {
        Faces w(std::vector<Soup>{Soup{{a, c, b}}});
        ASSERT_TRUE(w.loaded);
        SbcInfo h = w.record(0);
        Adjust d({}, {}, &shape, &work, nullptr, 0.1f, 0);
        d.mpParam = &p;
        d.prepareSegmentProbeWorld(nullptr);
        EXPECT_NE(d.testTriangleShape(&h), 0u);
    }
    WorldSpec spec;
    spec.bodies = 0;
    spec.fieldCells = 0;
    spec.dynamicTriangles = 1;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    world.dynamicVertices[0] = a;
    world.dynamicVertices[1] = b;
    world.dynamicVertices[2] = c;
    SbcInfo h;
    h.setDynamicTriangle(world.dynamicBody.get(), 0, 0, 0);
    ASSERT_TRUE(h.isLiveDynamicTriangle());
    Vector3 n{};
    h.getNormal(&n);
    ASSERT_NEAR(std::fabs(n.y), 1.0f, 1e-4f); // a normal it would be hit by
    Adjust d({}, {}, &shape, &work, nullptr, 0.1f, 0);
    d.mpParam = &p;
    d.prepareSegmentProbeWorld(nullptr);
    if (n.y < 0) {
        std::swap(p.mProbeSegment[0], p.mProbeSegment[1]);
    }
    EXPECT_EQ(d.testTriangleShape(&h), 0u);
    EXPECT_EQ(d.mReachHitKind, 0u);
}

// One response of a sphere at the origin to a hit with normal n; the motion it leaves and the result.
struct Response {
    s32 result;
    Vector3 move;
};

struct Responder {
    Responder() : w(std::vector<Soup>{Soup{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}}) {
        shape.mSphere = {{0, 0, 0}, 0.5f};
        d = std::make_unique<Adjust>(Vector3{}, Vector3{}, &shape, &work, nullptr, 0.1f, 0);
        d->mpParam = &w.param;
        d->mNearestTime = 0.5f;
        d->mNearestPoint = {0.5f, 0, 0, 0};
    }
    Response respond(Vector3 move, const Vector3& n, const Vector3& initial) {
        SbcInfo h = w.record(0);
        Vector3 pos{};
        u32 flags = 0;
        const s32 r = w.system.respondToHit(&pos, {}, initial, &move, initial, initial, &shape,
                                            {0.4f, 0, 0, 0}, n, &w.param, &h, d.get(), &flags);
        return {r, move};
    }
    Faces w;
    DvGeomSphere shape, work;
    std::unique_ptr<Adjust> d;
};

TEST(AdjustResponseTest, WallsSlopesAndOtherKinds) {
    const Vector3 wall{-1, 0, 0, 0};
    {
        // A climbing-limited wall without a reach hit: upward travel turns along the wall.
        Responder r;
        r.w.param.mWallClimbLimit = 1;
        const Response a = r.respond({1, 1, 1, 0}, wall, {1, 1, 1, 0});
        EXPECT_EQ(a.result, 0);
        EXPECT_NEAR(a.move.x, 0, 1e-6f);
        EXPECT_NEAR(a.move.y, 0, 1e-6f);
        EXPECT_NEAR(a.move.z, 1, 1e-6f);
        // With a floor reached ahead: along the crease of the wall and that floor.
        r.d->mReachHitKind = 1;
        r.d->mReachHitNormal = {0, 1, 0, 0};
        const Response b = r.respond({1, -1, 2, 0}, wall, {1, -1, 2, 0});
        EXPECT_EQ(b.result, 4);
        EXPECT_NEAR(b.move.x, 0, 1e-6f);
        EXPECT_NEAR(b.move.y, 0, 1e-6f);
        EXPECT_NEAR(b.move.z, 2, 1e-5f);
    }
    {
        // Without the climbing limit the wall only takes away the part into it.
        Responder r;
        const Response a = r.respond({1, 1, 1, 0}, wall, {1, 1, 1, 0});
        EXPECT_EQ(a.result, 0);
        EXPECT_NEAR(a.move.x, 0, 1e-6f);
        EXPECT_NEAR(a.move.y, 1, 1e-6f);
        EXPECT_NEAR(a.move.z, 1, 1e-6f);
    }
    {
        // A slope slides; taken as a wall when asked, the upward part turns along it.
        const Vector3 slope = normalised({-0.9f, 0.3f, 0, 0});
        Responder r;
        r.w.param.mWallClimbLimit = 1;
        const Response slid = r.respond({1, 1, 0, 0}, slope, {1, 1, 0, 0});
        EXPECT_GT(slid.move.y, 0.0f);
        r.w.param.mSlopeAsWall = 1;
        const Response asWall = r.respond({1, 1, 0, 0}, slope, {1, 1, 0, 0});
        EXPECT_NEAR(asWall.move.y, 0.0f, 1e-6f);
    }
    {
        // Mode 4 makes every hit "other": motion turned back against the first one stops.
        Responder r;
        r.w.param.mResponseFlags = 4;
        const Response back = r.respond({1, 0, 0, 0}, normalised({-1, 0, -0.1f, 0}), {-1, 0, 0, 0});
        EXPECT_EQ(back.result, 1);
        EXPECT_EQ(dot(back.move, back.move), 0.0f);
        const Response on = r.respond({1, 0, 0, 0}, normalised({-1, 0, -0.1f, 0}), {0, 0, -1, 0});
        EXPECT_EQ(on.result, 0);
        EXPECT_GT(dot(on.move, on.move), 0.0f);
    }
    {
        // Stepping down while moving down: pushed away from the hit point, no further than the pass
        // moved.
        Responder r;
        r.w.param.mResponseFlags = sCollision::Param::kStepDownWhenMovingDown;
        const Response a = r.respond({0.3f, -1, 0, 0}, normalised({-1, 0.2f, 0, 0}), {0.3f, -1, 0, 0});
        EXPECT_EQ(a.result, 0);
        // The centre lies 0.5 from the hit point at (0.5, 0, 0): pushed by r - 0.5 + 0.01 along -x.
        EXPECT_NEAR(a.move.x, -0.01f, 1e-5f);
        EXPECT_NEAR(a.move.y, 0, 1e-6f);
    }
}

TEST(AdjustResponseTest, FallingStraightOntoASlantedFaceIsNudgedOffItsEdge) {
    // A face slanted towards +x met by a contact normal straight up (its edge).
    Faces w(std::vector<Soup>{Soup{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, -1, 0, 0}}}});
    ASSERT_TRUE(w.loaded);
    DvGeomSphere shape, work;
    for (u8 option : {0, 1}) {
        Adjust d({}, {}, &shape, &work, nullptr, 0.1f, option);
        SbcInfo h = w.record(0);
        Vector3 pos{1, 1, 1, 0};
        w.system.nudgeOffEdge(&pos, {0, -1, 0, 0}, {0, 1, 0, 0}, &h, &d);
        if (option == 0) {
            EXPECT_EQ(pos.x, 1.0f);
            continue;
        }
        Vector3 nf{};
        h.getWorldNormal(&nf);
        EXPECT_NEAR(pos.x, 1 + nf.x, 1e-5f);
        EXPECT_NEAR(pos.y, 2 + nf.y, 1e-5f);
        // Not straight down: no nudge.
        Vector3 still{1, 1, 1, 0};
        w.system.nudgeOffEdge(&still, {0.1f, -1, 0, 0}, {0, 1, 0, 0}, &h, &d);
        EXPECT_EQ(still.x, 1.0f);
    }
}

TEST(AdjustPositionTest, FinalSlideCheckKeepsTheStartWhenPushedBack) {
    // A wall at x = 5 facing -x; the sphere starts sunk into it and is pushed back out.
    Faces w(square({5, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 20));
    ASSERT_TRUE(w.loaded);
    for (bool check : {false, true}) {
        SCOPED_TRACE(check);
        w.param.mResponseFlags = check ? sCollision::Param::kFinalSlideCheck : 0;
        Vector3 target{4.9f, 0, 0, 0};
        w.system.adjustSphere(&target, {4.7f, 0, 0, 0}, {{0, 0, 0}, 0.5f}, &w.param);
        if (check) {
            EXPECT_EQ(target.x, 4.7f);
        } else {
            EXPECT_LT(target.x, 4.7f);
        }
    }
}

} // namespace adjust_position_test
