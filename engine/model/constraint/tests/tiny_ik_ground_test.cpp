#include "engine/model/constraint/tiny_ik.h"

#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/tests/tiny_ik_test_rig.h"
#include "tests/fixtures/model/leg_slope_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

namespace tiny_ik_ground_test {

using namespace tiny_ik_rig;

Vector3 upRowOf(const Matrix44& m) {
    return {m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
}

struct GroundCase {
    const char* name;
    f32 targetY;
    f32 modelScale;
    f32 lower;
    u32 state;
    f32 height;
    f32 liftedY;
};

// A unit on a model of the given scale (its probe and ground settings at their defaults: offset
// 10, band 10, probes 100) checking a target at (1, y, 2).
struct GroundProbe {
    explicit GroundProbe(f32 modelScale) : rig({3, 4}) {
        rig.model->unit.mScale = v3(modelScale, modelScale, modelScale);
    }
    u32 check(f32 y, Vector3* out = nullptr) {
        Vector3 g = v3(1, y, 2);
        const u32 state = rig.unit.checkGround(&g);
        EXPECT_EQ(g.x, 1.0f);
        EXPECT_EQ(g.z, 2.0f);
        if (out != nullptr)
            *out = g;
        return state;
    }
    ChainRig rig;
};

void expectGround(GroundProbe& probe, const GroundCase& c) {
    Vector3 g;
    EXPECT_EQ(probe.check(c.targetY, &g), c.state);
    EXPECT_EQ(probe.rig.unit.mGroundState, c.state);
    EXPECT_NEAR(g.y, c.liftedY, 1e-4f);
    if (c.state != uCnsTinyIK::kGroundNone) {
        EXPECT_NEAR(probe.rig.unit.mGroundHeight, c.height, 1e-4f);
        expectNear(xyzOf(probe.rig.unit.mGroundNormal), v3(0, 1, 0), 1e-6f);
    }
}

// Level 0, offset 10 and band 10 (times the model scale).
TEST(TinyIKGroundTest, AFlatLevelLiftsATargetBelowItAndFadesInOverTheBand) {
    const GroundCase cases[] = {
        {"below", 5.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 10.0f},
        {"on", 10.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 10.0f},
        {"in the band", 15.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundNear, 5.0f, 15.0f},
        {"at the band's top: still in it", 20.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundNear, 10.0f, 20.0f},
        {"above the band", 20.5f, 1.0f, 100.0f, uCnsTinyIK::kGroundNone, 10.5f, 20.5f},
        {"scale 2 doubles the offset", 5.0f, 2.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 20.0f},
        {"scale 2 doubles the band", 35.0f, 2.0f, 100.0f, uCnsTinyIK::kGroundNear, 15.0f, 35.0f},
        {"probe lengths do not matter", 15.0f, 1.0f, 0.0f, uCnsTinyIK::kGroundNear, 5.0f, 15.0f},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroundProbe probe(c.modelScale);
        probe.rig.unit.mCollisionMode = uCnsTinyIK::kCollisionFlat;
        probe.rig.unit.mCheckGroundLengthLower = c.lower;
        expectGround(probe, c);
        EXPECT_FLOAT_EQ(probe.rig.unit.mGroundHeight, c.height);
    }
    // Without a model the scale is 1.
    uCnsTinyIK unit;
    unit.mCollisionMode = uCnsTinyIK::kCollisionFlat;
    unit.mGroundLevel = -3.0f;
    Vector3 g = v3(0, 0, 0);
    EXPECT_EQ(unit.checkGround(&g), uCnsTinyIK::kGroundOn);
    EXPECT_FLOAT_EQ(g.y, 7.0f);
}

// The floor at height 0 in the collision system: the same rules, but a height on the band's top
// is outside it, and the probe lengths (never scaled) bound what is found.
TEST(TinyIKGroundTest, TheSceneCollisionGivesTheGroundUnderTheProbe) {
    Floor floor({Floor::level(0.0f)});
    ASSERT_TRUE(floor.ready());
    const GroundCase cases[] = {
        {"below", 5.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 10.0f},
        {"on", 10.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 10.0f},
        {"in the band", 15.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundNear, 5.0f, 15.0f},
        {"at the band's top: outside it", 20.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundNone, 10.0f, 20.0f},
        {"scale 2 doubles offset and band", 35.0f, 2.0f, 100.0f, uCnsTinyIK::kGroundNear, 15.0f, 35.0f},
        {"the probe ends above the floor", 25.0f, 1.0f, 10.0f, uCnsTinyIK::kGroundNone, 0.0f, 25.0f},
        {"scale 2 does not stretch the probe", 35.0f, 2.0f, 10.0f, uCnsTinyIK::kGroundNone, 0.0f, 35.0f},
        {"far below, within the upper probe", -80.0f, 1.0f, 100.0f, uCnsTinyIK::kGroundOn, 0.0f, 10.0f},
    };
    for (const u32 mode : {0u, uCnsTinyIK::kCollisionHinted, uCnsTinyIK::kCollisionCached, 7u}) {
        for (const GroundCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << c.name);
            GroundProbe probe(c.modelScale);
            probe.rig.unit.mCollisionMode = mode;
            probe.rig.unit.mCheckGroundLengthLower = c.lower;
            expectGround(probe, c);
        }
    }
}

TEST(TinyIKGroundTest, AMissKeepsTheLastGroundAndHit) {
    Floor floor({Floor::level(0.0f, 20.0f)});
    ASSERT_TRUE(floor.ready());
    GroundProbe probe(1.0f);
    uCnsTinyIK& unit = probe.rig.unit;
    unit.mCollisionMode = uCnsTinyIK::kCollisionHinted;
    ASSERT_EQ(probe.check(12.0f), uCnsTinyIK::kGroundNear);
    EXPECT_NE(unit.mLastHit.mpMeshPart, nullptr) << "the hit became the hint";
    EXPECT_FLOAT_EQ(unit.mLastHit.mHitPos.y, 0.0f);

    Vector3 g = v3(500, 5, 500); // off the floor
    EXPECT_EQ(unit.checkGround(&g), uCnsTinyIK::kGroundNone);
    EXPECT_FLOAT_EQ(g.y, 5.0f);
    EXPECT_FLOAT_EQ(unit.mGroundHeight, 2.0f);
    expectNear(xyzOf(unit.mGroundNormal), v3(0, 1, 0), 1e-6f);
    EXPECT_NE(unit.mLastHit.mpMeshPart, nullptr);
    EXPECT_FLOAT_EQ(unit.mLastHit.mHitPos.x, 1.0f);

    // Without a collision system nothing is found.
    sCollision* const system = sCollision::spInstance;
    sCollision::spInstance = nullptr;
    EXPECT_EQ(probe.check(5.0f), uCnsTinyIK::kGroundNone);
    sCollision::spInstance = system;
}

TEST(TinyIKGroundTest, ASlopeGivesItsFaceNormal) {
    model_fixtures::LegSlopeGround slope;
    ASSERT_TRUE(slope.ready());
    uCnsTinyIK unit;
    unit.mGroundOffset = 0.0f;
    Vector3 g = v3(1, -1, 0.5f);
    EXPECT_EQ(unit.checkGround(&g), uCnsTinyIK::kGroundOn);
    EXPECT_NEAR(g.y, model_fixtures::legSlopeHeight(1.0f), 1e-5f);
    expectNear(xyzOf(unit.mGroundNormal), model_fixtures::legSlopeNormal(), 1e-5f);
}

// Without bit 8 the solve looks for no ground: a target under a floor stays where it is.
TEST(TinyIKGroundTest, WithoutTheGroundBitAFloorLiftsNoTarget) {
    Floor floor({Floor::level(0.0f)});
    ASSERT_TRUE(floor.ready());
    for (const u32 attr : {0u, uCnsTinyIK::kAttrGroundCheck}) {
        SCOPED_TRACE(attr);
        ChainRig rig({3, 4});
        rig.unit.setAttr(attr);
        rig.unit.mGroundOffset = 0.0f;
        rig.target(v3(4, -4, 1));
        rig.evaluate();
        expectNear(rig.position(2), attr != 0 ? v3(4, 0, 1) : v3(4, -4, 1));
    }
}

// The probe is one-sided: a face turned away from it (a ceiling seen from above) is no ground.
TEST(TinyIKGroundTest, AFaceTurnedDownIsNoGround) {
    collision_fixtures::SoupTriangle down = Floor::level(0.0f);
    std::swap(down.v[1], down.v[2]);
    Floor floor({down});
    ASSERT_TRUE(floor.ready());
    for (const u32 mode : {0u, uCnsTinyIK::kCollisionHinted, uCnsTinyIK::kCollisionCached, 7u}) {
        SCOPED_TRACE(mode);
        GroundProbe probe(1.0f);
        probe.rig.unit.mCollisionMode = mode;
        // The second check finds the face already in the cache (mode 3).
        for (u32 check = 0; check < 2; ++check) {
            Vector3 g;
            EXPECT_EQ(probe.check(5.0f, &g), uCnsTinyIK::kGroundNone) << "check " << check;
            EXPECT_EQ(g.y, 5.0f);
        }
    }
}

// A cache is gathered around a model in a collision system: without either it stays empty, and a
// cached check of a unit without a model finds nothing.
TEST(TinyIKGroundTest, ACacheNeedsAModelAndACollisionSystem) {
    Floor floor({Floor::level(0.0f)});
    ASSERT_TRUE(floor.ready());
    {
        SCOPED_TRACE("without a model");
        uCnsTinyIK unit;
        unit.refreshGroundCache();
        EXPECT_EQ(unit.mGroundCache.mNum, 0u);
        unit.mCollisionMode = uCnsTinyIK::kCollisionCached;
        Vector3 g = v3(1, 5, 2);
        EXPECT_EQ(unit.checkGround(&g), uCnsTinyIK::kGroundNone);
    }
    {
        SCOPED_TRACE("without a collision system");
        ChainRig rig({3, 4});
        sCollision* const system = sCollision::spInstance;
        sCollision::spInstance = nullptr;
        rig.unit.refreshGroundCache();
        sCollision::spInstance = system;
        EXPECT_EQ(rig.unit.mGroundCache.mNum, 0u);
        rig.unit.refreshGroundCache();
        EXPECT_GT(rig.unit.mGroundCache.mNum, 0u) << "with both it gathers the floor";
    }
}

// A floor rising along z, y = 0.5 z + 2: its normal leans back along z.
TEST(TinyIKGroundTest, AFloorSlopedAlongZGivesItsFaceNormal) {
    collision_fixtures::SoupTriangle t;
    t.v[0] = v3(-40, -18, -40);
    t.v[1] = v3(-40, 22, 40);
    t.v[2] = v3(40, 2, 0);
    Floor floor({t});
    ASSERT_TRUE(floor.ready());
    for (const u32 mode : {0u, uCnsTinyIK::kCollisionHinted, uCnsTinyIK::kCollisionCached}) {
        SCOPED_TRACE(mode);
        GroundProbe probe(1.0f);
        probe.rig.unit.mCollisionMode = mode;
        probe.rig.unit.mGroundOffset = 0.0f;
        Vector3 g;
        EXPECT_EQ(probe.check(-1.0f, &g), uCnsTinyIK::kGroundOn);
        EXPECT_NEAR(g.y, 3.0f, 1e-5f);
        expectNear(xyzOf(probe.rig.unit.mGroundNormal), normalised(v3(0, 1, -0.5f)), 1e-5f);
        EXPECT_EQ(probe.rig.unit.mGroundNormal.w, 0.0f);
    }
}

// A sharer's model at x 200 with a joint 50 off it along z: its cache gathers around that joint's x
// and z when the cache joint names it, else around the model's position. One small floor lies under
// each; a sphere of 20 touches only one of them.
TEST(TinyIKGroundTest, TheSharedCacheGathersAroundTheCacheJointsXAndZ) {
    struct Case {
        const char* name;
        u8 jointNo;     // the number of the joint off the model
        u32 cacheJoint; // mCashTargetJntNo
        bool aroundJoint;
    };
    const Case cases[] = {
        {"joint 9", 9, 9, true},
        {"joint 254", 254, 254, true},
        {"255: the model's position, though the model numbers a joint 255", 255, 255, false},
        {"a number the model lacks: the model's position", 9, 77, false},
    };
    const Vector3 atModel = v3(200, 5, 0), atJoint = v3(205, 5, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Floor floor({Floor::level(0.0f, 2.0f, 200.0f, 0.0f), Floor::level(0.0f, 2.0f, 205.0f, 50.0f)});
        ASSERT_TRUE(floor.ready());
        JointTableBuilder b;
        b.joint(1, 255).joint(c.jointNo, 255, 5, 3, 50);
        auto sharerModel = b.buildUnit();
        sharerModel->unit.mPos = v3(200, 0, 0);
        sharerModel->unit.updateLocalMatrix();
        sharerModel->unit.updateWorldMatrix();
        uCnsTinyIK sharer;
        sharer.setModel(&sharerModel->unit);
        sharer.mCashTargetJntNo = c.cacheJoint;
        sharer.mCashRange = 20.0f;
        ChainRig own({3, 4});
        own.unit.mCollisionMode = uCnsTinyIK::kCollisionCached;
        own.unit.setCashShareIK(&sharer);
        auto check = [&](const Vector3& at) {
            Vector3 g = at;
            return own.unit.checkGround(&g);
        };
        EXPECT_EQ(check(atJoint), c.aroundJoint ? uCnsTinyIK::kGroundOn : uCnsTinyIK::kGroundNone);
        EXPECT_EQ(check(atModel), c.aroundJoint ? uCnsTinyIK::kGroundNone : uCnsTinyIK::kGroundOn);
        EXPECT_EQ(own.unit.mGroundCache.mNum, 0u);
    }
}

// Two floors far apart: one under the sharer's cache joint (joint 9 of a model at x 200, so at
// x 250), one under this unit's model at the origin. The caches hold what a sphere of 20 around
// their centres touches.
struct SharedCacheRig {
    SharedCacheRig()
        : floor({Floor::level(0.0f, 10.0f, 0.0f, 0.0f), Floor::level(0.0f, 10.0f, 250.0f, 0.0f)}),
          own({3, 4}), sharerModel(chainModel({3, 4})), sharer(std::make_unique<uCnsTinyIK>()) {
        sharerModel->unit.mPos = v3(200, 0, 0);
        sharerModel->unit.updateLocalMatrix();
        sharerModel->unit.updateWorldMatrix();
        sharer->mJointNo[0] = 1;
        sharer->setModel(&sharerModel->unit);
        sharer->mCashTargetJntNo = 9;
        sharer->mCashRange = 20.0f;
        own.unit.mCashRange = 20.0f;
        own.unit.mCollisionMode = uCnsTinyIK::kCollisionCached;
        own.unit.setCashShareIK(sharer.get());
    }
    u32 check(const Vector3& at) {
        Vector3 g = at;
        return own.unit.checkGround(&g);
    }

    Floor floor;
    ChainRig own;
    std::unique_ptr<JointTableUnit> sharerModel;
    std::unique_ptr<uCnsTinyIK> sharer;
};

TEST(TinyIKGroundTest, AMissRefillsTheSharersCacheAroundItsJoint) {
    SharedCacheRig rig;
    ASSERT_TRUE(rig.floor.ready());
    EXPECT_EQ(rig.check(v3(1, 5, 0)), uCnsTinyIK::kGroundNone)
        << "the sharer's cache holds only its own floor";
    EXPECT_GT(rig.sharer->mGroundCache.mNum, 0u);
    EXPECT_EQ(rig.own.unit.mGroundCache.mNum, 0u) << "this unit's cache is not filled";
    EXPECT_EQ(rig.check(v3(252, 5, 1)), uCnsTinyIK::kGroundOn);
}

TEST(TinyIKGroundTest, ASharerThatIsGoneOrHasNoModelLeavesTheUnitToCastForItself) {
    struct Case {
        const char* name;
        void (*lose)(SharedCacheRig&);
    };
    const Case cases[] = {
        {"killed", [](SharedCacheRig& r) { r.sharer->kill(); }},
        {"deleted", [](SharedCacheRig& r) { r.sharer.reset(); }},
        {"without a model", [](SharedCacheRig& r) { r.sharer->setModel(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedCacheRig rig;
        ASSERT_TRUE(rig.floor.ready());
        c.lose(rig);
        EXPECT_EQ(rig.check(v3(1, 5, 0)), uCnsTinyIK::kGroundOn);
        EXPECT_GT(rig.own.unit.mGroundCache.mNum, 0u) << "its own cache, around its own model";
        EXPECT_EQ(rig.check(v3(252, 5, 1)), uCnsTinyIK::kGroundNone) << "its cache holds only its own floor";
    }
}

// A leg stepping over a 10 degree slope for 1,000 frames, its ankle's target sinking a little
// below the heel height: each ground mode lifts the ankle onto the slope and fits it.
TEST(TinyIKGroundTest, AFootStaysOnASlopeThroughAThousandFrames) {
    model_fixtures::LegSlopeGround slope;
    ASSERT_TRUE(slope.ready());
    constexpr f32 kHeel = 0.05f;
    for (const u32 mode : {0u, uCnsTinyIK::kCollisionHinted, uCnsTinyIK::kCollisionCached}) {
        SCOPED_TRACE(mode);
        ChainRig rig({0.5f, 0.5f}, v3(0, 0.9f, 0));
        uCnsTinyIK& unit = rig.unit;
        unit.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit);
        unit.mCollisionMode = mode;
        unit.mGroundOffset = kHeel;
        unit.mGroundBlendDist = 0.1f;
        unit.mCheckGroundLengthUpper = 1.0f;
        unit.mCheckGroundLengthLower = 1.0f;
        f32 worstHeight = 0.0f, worstTilt = 0.0f;
        u32 nonFinite = 0;
        for (u32 frame = 0; frame < 1000; ++frame) {
            const f32 phase = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame) / 120.0f;
            const f32 x = 0.3f * std::sin(phase);
            const f32 sink = 0.01f + 0.04f * (0.5f + 0.5f * std::cos(3.0f * phase));
            unit.mEffPos = v3(x, model_fixtures::legSlopeHeight(x) + kHeel - sink, 0.1f * std::cos(phase));
            rig.evaluate();
            const Vector3 ankle = rig.position(2);
            worstHeight =
                std::fmax(worstHeight, std::fabs(ankle.y - kHeel - model_fixtures::legSlopeHeight(ankle.x)));
            const Vector3 up = upRowOf(rig.joint(2).mWmat);
            const f32 c = dot(normalised(up), model_fixtures::legSlopeNormal());
            worstTilt = std::fmax(worstTilt, std::acos(std::fmin(1.0f, c)));
            nonFinite += nonFiniteCount(rig.model->unit);
        }
        EXPECT_LE(worstHeight, 1e-3f);
        EXPECT_LE(worstTilt, 1e-3f);
        EXPECT_EQ(nonFinite, 0u);
    }
}

// A mesh of its own, for a body slot to be given after the floor in it is released; it must outlive
// the collision system that may hold it.
struct LooseMesh {
    explicit LooseMesh(const std::vector<collision_fixtures::SoupTriangle>& triangles) {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {triangles};
        spec.rootKind = 3;
        bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
    }
    std::vector<u8> bytes;
    rCollision mesh;
    bool loaded = false;
};

// The floor at 0 changes after a cached check has filled the cache: the next cached check sees the
// change, and finds what a direct cast finds.
TEST(TinyIKGroundTest, ACachedCheckSeesAStaticBodyChangedAfterTheCacheWasFilled) {
    struct Case {
        const char* name;
        void (*change)(sCollision& system, rCollision* raised);
        u32 state;
        f32 liftedY;
    } cases[] = {
        {"untouched", [](sCollision&, rCollision*) {}, uCnsTinyIK::kGroundOn, 10.0f},
        {"moved up by 3",
         [](sCollision& system, rCollision*) {
             Matrix44 m;
             for (u32 i = 0; i < 4; ++i)
                 m.m[i][i] = 1.0f;
             m.m[3][1] = 3.0f;
             ASSERT_TRUE(system.moveSbcNow(0, &m, 1));
         },
         uCnsTinyIK::kGroundOn, 13.0f},
        {"disabled", [](sCollision& system, rCollision*) { system.setSbcEnable(0, 0); },
         uCnsTinyIK::kGroundNone, 5.0f},
        {"released, its slot given a floor at 2",
         [](sCollision& system, rCollision* raised) {
             system.unregisterSbc(0);
             ASSERT_EQ(system.registerSbc(raised, 1, 0, true, 0), 0u);
         },
         uCnsTinyIK::kGroundOn, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LooseMesh raised({Floor::level(2.0f)});
        Floor floor({Floor::level(0.0f)});
        ASSERT_TRUE(floor.ready() && raised.loaded);
        GroundProbe cached(1.0f), direct(1.0f);
        cached.rig.unit.mCollisionMode = uCnsTinyIK::kCollisionCached;
        // The first check misses on the empty cache, fills it and finds the floor in it.
        ASSERT_EQ(cached.check(5.0f), uCnsTinyIK::kGroundOn);
        const CollisionPoolBlock& list = cached.rig.unit.mGroundCache;
        ASSERT_GT(list.mNum, 0u);
        const u32 fill = list.mFillStamp;

        c.change(floor.system(), &raised.mesh);
        Vector3 g, d;
        EXPECT_EQ(cached.check(5.0f, &g), c.state);
        EXPECT_EQ(g.y, c.liftedY);
        EXPECT_EQ(direct.check(5.0f, &d), c.state);
        EXPECT_EQ(g.y, d.y);
        if (c.state != uCnsTinyIK::kGroundNone) {
            EXPECT_EQ(list.mFillStamp, fill) << "answered from the cache as filled";
            EXPECT_EQ(cached.rig.unit.mGroundHeight, direct.rig.unit.mGroundHeight);
            EXPECT_EQ(
                std::memcmp(&cached.rig.unit.mGroundNormal, &direct.rig.unit.mGroundNormal, sizeof(Vector4)),
                0);
        }
    }
}

} // namespace tiny_ik_ground_test
