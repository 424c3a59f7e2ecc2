#include "engine/core/math/vector_math.h"
#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

Float2 e2dMotionPosition(E2DPlayRig& rig) {
    const auto ps = rig.particles();
    EXPECT_EQ(ps.size(), 1u);
    return ps.empty() ? Float2{} : ps[0]->mPosition[ps[0]->writeSlot()];
}

// A parent whose joint 2 sits at (1, 2, 3) and joint 0 at (4, 5, 6).
class E2DMotionJointParent final : public uCoord {
public:
    E2DMotionJointParent() {
        mJoint.m[3][0] = 1.0f;
        mJoint.m[3][1] = 2.0f;
        mJoint.m[3][2] = 3.0f;
        mJoint0.m[3][0] = 4.0f;
        mJoint0.m[3][1] = 5.0f;
        mJoint0.m[3][2] = 6.0f;
    }
    Matrix44* getJointMatrix(s32 jointNo) override {
        return jointNo == 2 ? &mJoint : jointNo == 0 ? &mJoint0 : nullptr;
    }
    Matrix44 mJoint = identityMatrix();
    Matrix44 mJoint0 = identityMatrix();
};

TEST(E2DMotion, FollowTakesTheAnchorFromTheParentsJointOrTheUnitsPosition) {
    struct Case {
        s32 joint;
        Vector3 expected;
    };
    const Case cases[] = {
        {2, {1.0f, 2.0f, 3.0f, 0.0f}},  // the joint's translation
        {0, {4.0f, 5.0f, 6.0f, 0.0f}},  // joint 0 is a joint too
        {-1, {7.0f, 8.0f, 9.0f, 0.0f}}, // no joint: the unit's position
        {5, {7.0f, 8.0f, 9.0f, 0.0f}},  // a joint the parent lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        E2DMotionJointParent parent;
        E2DOneElement e(0, 0, 0, 0);
        e.emitter.s32At(E2DEmitter::kJoint, c.joint);
        E2DPlayRig rig;
        rig.play(e);
        rig.unit().setParentObject(&parent);
        rig.unit().mPos = Vector3{7.0f, 8.0f, 9.0f, 0.0f};
        rig.element()->follow();
        const Vector4& at = rig.element()->worldPosition();
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
        EXPECT_EQ(at.z, c.expected.z);
        rig.unit().setParentObject(nullptr);
    }
}

TEST(E2DMotion, VelocityKindScalesByItsFactorAndAccumulatesAcceleration) {
    E2DOneElement e(0, 0, 0, 2);
    e.motion.f32Pair(E2DMotion::kSpeed, 2.0f, 0.0f);
    e.motion.f32Pair(E2DMotion::kSecondSpeed, 0.5f, 0.0f); // the speed factor
    e.motion.f32Pair(E2DMotion::kAccelY, 1.0f, 0.0f);
    E2DPlayRig rig;
    rig.play(e);
    // Steps move by (2, 0), (1, 1), (0.5, 2.5).
    rig.steps(3);
    const Float2 at = e2dMotionPosition(rig);
    EXPECT_NEAR(at.x, 3.5f, 1e-5f);
    EXPECT_NEAR(at.y, 3.5f, 1e-5f);
    const auto* m = reinterpret_cast<const Effect2DVelocityMotion*>(
        reinterpret_cast<const u8*>(rig.particles()[0]) + rig.element()->motionOffset());
    EXPECT_NEAR(m->mDirection.x, 0.5f / std::sqrt(0.5f * 0.5f + 2.5f * 2.5f), 1e-5f);
    EXPECT_NE(rig.particles()[0]->mFlags & kE2DStepHasDirection, 0u);
}

TEST(E2DMotion, DirectionOfAVectorBelowTwoToTheMinus23IsLeftAsItIs) {
    struct Case {
        f32 speed;
        f32 direction; // x of the direction after the first step
    };
    // Kind 2 at angle 0 and factor 1: the step's vector is (speed, 0).
    const Case cases[] = {{2.0f, 1.0f}, {0x1p-23f, 1.0f}, {0x1p-24f, 0x1p-24f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        E2DOneElement e(0, 0, 0, 2);
        e.motion.f32Pair(E2DMotion::kSpeed, c.speed, 0.0f);
        e.motion.f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.step();
        ASSERT_EQ(rig.element()->liveCount(), 1u);
        const auto* m = reinterpret_cast<const Effect2DVelocityMotion*>(
            reinterpret_cast<const u8*>(rig.particles()[0]) + rig.element()->motionOffset());
        EXPECT_EQ(m->mDirection.x, c.direction);
        EXPECT_EQ(m->mDirection.y, 0.0f);
    }
}

TEST(E2DMotion, SpeedTrackDrivesTheTrackedKindOnly) {
    struct Case {
        u8 kind;
        f32 x; // after two steps
    };
    // The track: speed 1 at age 0, 3 from age 1; the fixed speed word says 1. Kind 1 moves 1 then
    // 3; kind 2 (factor 1) keeps the word's speed.
    const Case cases[] = {{1, 4.0f}, {2, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.kind});
        E2DOneElement e(0, 0, 0, c.kind);
        e.motion.f32Pair(E2DMotion::kSpeed, 1.0f, 0.0f);
        e.motion.f32Pair(E2DMotion::kSecondSpeed, c.kind == 2 ? 1.0f : 0.0f, 0.0f);
        e.motion.u32At(E2DMotion::kSpeedTrack,
                       e.motion.floatTrack(e2dTrackFlags(0), {{0, 1.0f, 0.0f}, {1, 3.0f, 0.0f}}));
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(2);
        const Float2 at = e2dMotionPosition(rig);
        EXPECT_NEAR(at.x, c.x, 1e-5f);
        EXPECT_NEAR(at.y, 0.0f, 1e-5f);
        EXPECT_EQ((rig.particles()[0]->mTrackFlags & E2DTrack::kSpeedAnimated) != 0, c.kind == 1);
    }
}

TEST(E2DMotion, TrackedVelocityKindAddsItsSecondVelocityAndDrift) {
    E2DOneElement e(0, 0, 0, 1);
    e.motion.f32Pair(E2DMotion::kAngle, std::numbers::pi_v<f32> / 2.0f, 0.0f);
    e.motion.f32Pair(E2DMotion::kSpeed, 1.0f, 0.0f);
    e.motion.f32Pair(E2DMotion::kSecondSpeed, 0.5f, 0.0f);
    e.motion.f32Pair(E2DMotion::kAccelX, 1.0f, 0.0f);
    E2DPlayRig rig;
    rig.play(e);
    // Velocity (0, 1) growing by (0, 0.5) a step; the drift grows by (1, 0) from 0.
    rig.steps(3);
    const Float2 at = e2dMotionPosition(rig);
    EXPECT_NEAR(at.x, 0.0f + 1.0f + 2.0f, 1e-5f);
    EXPECT_NEAR(at.y, 1.0f + 1.5f + 2.0f, 1e-5f);
}

TEST(E2DMotion, AnimatedDriftTrackKeepsEachAxisOnItsOwnRandom) {
    // No velocity: the particle moves by the drift alone, x over a range of 10, y over 20.
    E2DOneElement e(0, 0, 0, 1);
    const u32 track = e.motion.vec2Track(e2dTrackFlags(0), {{0, 0.0f, 10.0f, 0.0f, 20.0f}});
    e.motion.u32At(E2DMotion::kDriftTrack, track);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(2);
    const auto* m = reinterpret_cast<const Effect2DVelocityMotion*>(
        reinterpret_cast<const u8*>(rig.particles()[0]) + rig.element()->motionOffset());
    ASSERT_NE(m->mDriftRandom[0], m->mDriftRandom[1]);
    // Seed 0: the birth draws angle, speed, second speed and the two accelerations, then x and y.
    EXPECT_EQ(m->mDriftRandom[0], EffectRandomTable::sFloats[6]);
    EXPECT_EQ(m->mDriftRandom[1], EffectRandomTable::sFloats[7]);
    // The birth drift and the one read at the first step.
    const Float2 at = e2dMotionPosition(rig);
    EXPECT_NEAR(at.x, 2.0f * 10.0f * m->mDriftRandom[0], 1e-4f);
    EXPECT_NEAR(at.y, 2.0f * 20.0f * m->mDriftRandom[1], 1e-4f);
    EXPECT_NEAR(m->mDrift.x, 10.0f * m->mDriftRandom[0], 1e-4f);
    EXPECT_NEAR(m->mDrift.y, 20.0f * m->mDriftRandom[1], 1e-4f);
}

TEST(E2DMotion, AnimatedAngleTrackSteersTheVelocity) {
    // The angle runs from 0 to pi/2 over 2 steps of the particle's age at speed 1.
    E2DOneElement e(0, 0, 0, 1);
    e.motion.u32At(
        E2DMotion::kAngleTrack,
        e.motion.floatTrack(e2dTrackFlags(0), {{0, 0.0f, 0.0f}, {2, std::numbers::pi_v<f32> / 2.0f, 0.0f}}));
    e.motion.f32Pair(E2DMotion::kSpeed, 1.0f, 0.0f);
    E2DPlayRig rig;
    rig.play(e);
    // Step 1 moves along angle 0 and re-aims at age 1 (pi/4); step 2 along pi/4.
    rig.steps(2);
    const Float2 at = e2dMotionPosition(rig);
    EXPECT_NEAR(at.x, 1.0f + std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(at.y, std::sqrt(0.5f), 1e-4f);
}

TEST(E2DMotion, UnknownMotionKindKeepsTheParticleAliveAtItsSpawnPoint) {
    E2DOneElement e(0, 0, 0, 4);
    e.emitter.u8At(E2DEmitter::kShape, 1).u32At(E2DEmitter::kDivisions, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 2.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(3);
    const Float2 at = e2dMotionPosition(rig);
    EXPECT_EQ(at.x, -2.0f);
    EXPECT_EQ(at.y, 0.0f);
}

// Records the unit-defined motion hooks and ends the particle at its third step.
class E2DMotionHookUnit : public uEffect2D {
public:
    void initCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area, const Float2& p,
                            const Float2& q) override {
        ++mInits;
        mOffset = p;
        mDirection = q;
        mArea = area;
        uEffect2D::initCustomParticle(element, particle, area, p, q);
    }
    bool updateCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area) override {
        ++mUpdates;
        mArea = area;
        return uEffect2D::updateCustomParticle(element, particle, area) && mUpdates < 3;
    }
    u32 mInits = 0;
    u32 mUpdates = 0;
    Float2 mOffset;
    Float2 mDirection;
    const u8* mArea = nullptr;
};

TEST(E2DMotion, UnitDefinedMotionGoesThroughTheUnitAndItsFalseKills) {
    E2DOneElement e(0, 0, 0, 3);
    e.emitter.u8At(E2DEmitter::kShape, 1).u32At(E2DEmitter::kDivisions, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 2.0f);
    e.emitter.u8At(E2DEmitter::kDirection, 2);
    E2DPlayRig rig;
    rig.load(e);
    E2DMotionHookUnit unit;
    unit.mScreenPos = {10.0f, 0.0f};
    unit.setEffect2D(&rig.resource());
    Effect2DElement* element = unit.element(0);
    ASSERT_NE(element, nullptr);
    element->follow();
    element->update();
    ASSERT_EQ(unit.mInits, 1u);
    EXPECT_FLOAT_EQ(unit.mOffset.x, -2.0f);
    EXPECT_FLOAT_EQ(unit.mDirection.x, 1.0f); // towards the centre
    const Effect2DParticle* p = element->firstParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(unit.mArea, reinterpret_cast<const u8*>(p) + element->motionOffset());
    EXPECT_FLOAT_EQ(p->mPosition[p->writeSlot()].x, 8.0f);
    element->update();
    EXPECT_EQ(element->liveCount(), 1u);
    element->update();
    EXPECT_EQ(unit.mUpdates, 3u);
    EXPECT_EQ(element->liveCount(), 0u);
}

TEST(E2DMotion, CountTrackGivesTheParticlesOfEachEmittingStep) {
    struct Case {
        u32 source;
        u32 emitted; // over three steps
    };
    // Integer keys 1 at time 0 and 5 at time 4. The emission time is read before it counts the
    // step (1, 2, 3); the unit's timer stays 0 (1 each); the global time is held at 4 (5 each).
    const Case cases[] = {{0, 1 + 2 + 3}, {1, 1 + 2 + 3}, {2, 3},        {3, 3},
                          {4, 15},        {5, 1 + 2 + 3}, {7, 1 + 2 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        E2DOneElement e(2, 0, 0, 0);
        e.emitter.u32At(E2DEmitter::kCountTrack,
                        e.emitter.intTrack(e2dTrackFlags(c.source), {{0, 1}, {4, 5}}));
        e.emitter.u32At(E2DEmitter::kCapacity, 64);
        E2DPlayRig rig;
        sEffect::spInstance->mFrameCounter = 4;
        rig.play(e);
        rig.steps(3);
        EXPECT_EQ(rig.element()->emitted(), c.emitted);
    }
}

} // namespace
