#include "engine/core/math/vector_math.h"
#include "engine/effect/e2d/tests/e2d_element_test_support.h"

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

// A parent whose joint 2 sits at (1, 2, 3).
class E2DMotionJointParent final : public uCoord {
public:
    E2DMotionJointParent() {
        mJoint.m[3][0] = 1.0f;
        mJoint.m[3][1] = 2.0f;
        mJoint.m[3][2] = 3.0f;
    }
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo == 2 ? &mJoint : nullptr; }
    Matrix44 mJoint = identityMatrix();
};

TEST(E2DMotion, FollowTakesTheAnchorFromTheParentsJointOrTheUnitsPosition) {
    struct Case {
        s32 joint;
        Vector3 expected;
    };
    const Case cases[] = {
        {2, {1.0f, 2.0f, 3.0f, 0.0f}},  // the joint's translation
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
    E2DOneElement e(2, 0, 0, 0);
    // Integer keys 1 at time 0 and 5 at time 4, read at the emission time before it counts the step.
    e.emitter.u32At(E2DEmitter::kCountTrack, e.emitter.intTrack(e2dTrackFlags(0), {{0, 1}, {4, 5}}));
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(3);
    EXPECT_EQ(rig.element()->emitted(), 1u + 2u + 3u);
}

} // namespace
