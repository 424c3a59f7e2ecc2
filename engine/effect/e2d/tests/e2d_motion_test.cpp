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
