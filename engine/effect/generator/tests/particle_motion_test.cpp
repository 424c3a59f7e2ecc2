// The vertex blocks of freely moving particles: their set-up at birth, the ballistic, damped,
// attached and swirl steps, and the collision step with its ground plane.
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace effect_fixtures;
using particle_test::EffectSystemScope;

using MotionTestGenerator = generator_test::InertGenerator;

// The sub-block's contact modes (byte 0) and its flags.
constexpr u8 kMotionHitStop = 0;
constexpr u8 kMotionHitPass = 2;
constexpr u32 kMotionPlaneFlag = 1u << 14;
constexpr u32 kMotionSweepFlag = 1u << 12;

// A record as the pool hands it out with its first position half at `p`, flipped once as the frame
// step does before the vertex pass.
ParticleRecord motionRecordAt(const Vector4& p) {
    ParticleRecord r{};
    r.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    r.mPos[0] = p;
    r.mPos[1] = p;
    r.flipBuffers(0);
    return r;
}

const Vector4& motionCurrent(const ParticleRecord& r) {
    return r.mPos[r.currentHalf()];
}

void motionExpectVec(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.0f);
}

void motionPutF32(u8* bytes, u32 at, f32 v) {
    std::memcpy(bytes + at, &v, sizeof v);
}
void motionPutU32(u8* bytes, u32 at, u32 v) {
    std::memcpy(bytes + at, &v, sizeof v);
}
void motionPutU16(u8* bytes, u32 at, u16 v) {
    std::memcpy(bytes + at, &v, sizeof v);
}

// A linear float track of two keys (time, value) with no random range, read at the particle's age.
void motionPutFloatTrack(u8* bytes, u32 at, u32 t0, f32 v0, u32 t1, f32 v1) {
    motionPutU32(bytes, at, 2u);
    motionPutU32(bytes, at + 4, t0);
    motionPutF32(bytes, at + 8, v0);
    motionPutF32(bytes, at + 12, 0.0f);
    motionPutU32(bytes, at + 16, t1);
    motionPutF32(bytes, at + 20, v1);
    motionPutF32(bytes, at + 24, 0.0f);
}

Matrix44 motionIdentity() {
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

class MotionTest : public testing::Test {
protected:
    void SetUp() override {
        std::memset(drawBytes, 0, sizeof drawBytes);
        std::memset(subBytes, 0, sizeof subBytes);
        std::memset(commonBytes, 0, sizeof commonBytes);
        generator.mDrawBlock = EffectDataView(drawBytes, sizeof drawBytes);
        generator.mCommonBlock = EffectDataView(commonBytes, sizeof commonBytes);
        slot.mPrimaryMatrix = motionIdentity();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        generator.mpJointSlot = &slot;
        ballistic = {};
        ballistic.mMotion.mHeader.setState(VertexBlockHeader::kPassing);
        ballistic.mMotion.mHeader.mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    }
    // Collision against the ground plane y = `height` (the joint's y is 0), by the segment.
    void withGroundPlane(f32 height, u8 mode, u32 extraFlags = 0) {
        motionPutU32(subBytes, 0, 0);
        subBytes[0] = mode;
        u32 flags;
        std::memcpy(&flags, subBytes, 4);
        motionPutU32(subBytes, 0, flags | kMotionPlaneFlag | extraFlags);
        motionPutF32(subBytes, 32, height);
        generator.mVertexSubBlock = EffectDataView(subBytes, sizeof subBytes);
        ballistic.mMotion.mHeader.setState(VertexBlockHeader::kColliding);
    }
    // One frame: the flip, then the ballistic step.
    bool stepBallistic(ParticleRecord& r) {
        r.flipBuffers(0);
        return generator.updateVertexBallistic(r, &ballistic);
    }

    EffectSystemScope effect;
    MotionTestGenerator generator;
    EffectJointSlot slot;
    alignas(16) u8 drawBytes[256];
    alignas(16) u8 subBytes[192];
    alignas(16) u8 commonBytes[256];
    BallisticVertexBlock ballistic;
};

TEST_F(MotionTest, BallisticAndDampedStepsFollowTheirClosedForms) {
    // Reference sums in double precision: after n steps from P0 with velocity v, acceleration a,
    // gravity g and falling speed f, each step being the velocity less the falling speed in y.
    const double v0[3] = {0.75, 1.5, -0.5}, a[3] = {0.125, -0.0625, 0.25};
    const double g = 0.0375, f0 = 0.2, damping = 0.9;
    const Vector4 p0{1.0f, 2.0f, 3.0f, 0.0f};
    for (bool damped : {false, true}) {
        SCOPED_TRACE(damped ? "damped" : "ballistic");
        VertexMotionBlock& m = ballistic.mMotion;
        m.mVelocity = {0.75f, 1.5f, -0.5f, 0.0f};
        m.mSpeed = 2.0f;
        m.mGravity = static_cast<f32>(g);
        m.mFallingSpeed = static_cast<f32>(f0);
        m.mAcceleration = damped ? static_cast<f32>(damping) : 0.0f;
        ballistic.mAccelerationVector = {0.125f, -0.0625f, 0.25f, 0.0f};
        ParticleRecord r = motionRecordAt(p0);
        for (int n = 1; n <= 24; ++n) {
            r.flipBuffers(0);
            ASSERT_TRUE(damped ? generator.updateVertexDamped(r, &ballistic, true)
                               : generator.updateVertexBallistic(r, &ballistic));
            EXPECT_EQ(r.mFrameFlags & 0x180, 0x180);
            double pos[3], vel[3];
            for (int i = 0; i < 3; ++i) {
                if (damped) {
                    const double dn = std::pow(damping, n);
                    pos[i] = v0[i] * (1.0 - dn) / (1.0 - damping);
                    vel[i] = v0[i] * dn;
                } else {
                    pos[i] = n * v0[i] + a[i] * n * (n - 1) / 2.0;
                    vel[i] = v0[i] + n * a[i];
                }
            }
            pos[1] -= n * f0 + g * n * (n - 1) / 2.0;
            const Vector4& c = motionCurrent(r);
            EXPECT_NEAR(c.x, p0.x + pos[0], 1e-4) << "step " << n;
            EXPECT_NEAR(c.y, p0.y + pos[1], 1e-4) << "step " << n;
            EXPECT_NEAR(c.z, p0.z + pos[2], 1e-4) << "step " << n;
            EXPECT_NEAR(m.mVelocity.x, vel[0], 1e-5);
            EXPECT_NEAR(m.mVelocity.y, vel[1], 1e-5);
            EXPECT_NEAR(m.mVelocity.z, vel[2], 1e-5);
            EXPECT_NEAR(m.mFallingSpeed, f0 + n * g, 1e-5);
            if (damped) {
                EXPECT_NEAR(m.mSpeed, 2.0 * std::pow(damping, n), 1e-5);
            }
        }
        // The direction is the last step: velocity n-1 less falling speed n-1.
        const Vector4& d = m.mHeader.mDirection;
        const double n = 23;
        const double vx = damped ? v0[0] * std::pow(damping, n) : v0[0] + n * a[0];
        EXPECT_NEAR(d.x, vx, 1e-5);
        EXPECT_EQ(d.w, 0.0f);
    }
}

TEST_F(MotionTest, AStepTooShortToHaveADirectionKeepsTheLastOne) {
    struct Case {
        Vector4 velocity;
        f32 falling;
        bool replaced;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, false},   {{0.0f, 0.0f, 3.4e-4f, 0.0f}, 0.0f, false}, // 1.156e-7
        {{0.0f, 0.0f, 3.5e-4f, 0.0f}, 0.0f, true},                                             // 1.225e-7
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1.0f, false}, // the fall cancels the velocity
        {{2.0f, 0.0f, 0.0f, 0.0f}, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity.z);
        ballistic.mMotion.mHeader.mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
        ballistic.mMotion.mVelocity = c.velocity;
        ballistic.mMotion.mFallingSpeed = c.falling;
        ballistic.mMotion.mGravity = 0.0f;
        ballistic.mAccelerationVector = {};
        ParticleRecord r = motionRecordAt({0.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_TRUE(stepBallistic(r));
        const Vector4& d = ballistic.mMotion.mHeader.mDirection;
        if (c.replaced)
            motionExpectVec(d, c.velocity.x, c.velocity.y - c.falling, c.velocity.z, 0.0f);
        else
            motionExpectVec(d, 0.0f, 0.0f, 1.0f, 0.0f);
    }
}

TEST_F(MotionTest, TheSkipCountdownAndANegativeRadiusRampDelayThenEndCollision) {
    withGroundPlane(0.0f, kMotionHitPass);
    motionPutF32(subBytes, 4, -0.25f); // ramp per step
    motionPutF32(subBytes, 8, 1.0f);   // initial radius
    VertexBlockHeader& h = ballistic.mMotion.mHeader;
    h.mCollisionRadius = 1.0f;
    h.mSkipCountdown = 3;
    h.mState |= VertexBlockHeader::kRadiusRamp;
    // A step that crosses the ground every time it is asked.
    const Vector4 previous{0.0f, 0.5f, 0.0f, 0.0f}, step{0.0f, -1.0f, 0.0f, 0.0f};
    const u32 expected[] = {0, 0, 0, 0x10, 0x1};
    const f32 radius[] = {0.75f, 0.5f, 0.25f, 0.0f, -0.25f};
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Vector4 position{0.0f, -0.5f, 0.0f, 0.0f}, next = step;
        h.setState(VertexBlockHeader::kColliding);
        EXPECT_EQ(generator.collideVertex(&ballistic, previous, step, position, next), expected[i]);
        EXPECT_FLOAT_EQ(h.mCollisionRadius, radius[i]);
        EXPECT_EQ(h.mSkipCountdown, i < 3 ? 2 - i : 0);
    }

    // Inside a ballistic step the kill ends the particle.
    h.mCollisionRadius = 0.1f;
    ballistic.mMotion.mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    ParticleRecord r = motionRecordAt({0.0f, 5.0f, 0.0f, 0.0f});
    EXPECT_FALSE(stepBallistic(r));
}

TEST_F(MotionTest, AGrowingRadiusStopsAtItsLimit) {
    withGroundPlane(-100.0f, kMotionHitPass);
    motionPutF32(subBytes, 4, 0.5f);
    motionPutF32(subBytes, 8, 1.0f);
    motionPutF32(subBytes, 12, 0.75f); // the limit: 1.75
    VertexBlockHeader& h = ballistic.mMotion.mHeader;
    h.mCollisionRadius = 1.0f;
    h.mState |= VertexBlockHeader::kRadiusRamp;
    const Vector4 previous{}, step{1.0f, 0.0f, 0.0f, 0.0f};
    for (f32 want : {1.5f, 1.75f, 1.75f}) {
        Vector4 position = step, next = step;
        EXPECT_EQ(generator.collideVertex(&ballistic, previous, step, position, next), 0u);
        EXPECT_FLOAT_EQ(h.mCollisionRadius, want);
    }
    EXPECT_EQ(h.mState & VertexBlockHeader::kRadiusRamp, 0);
}

TEST_F(MotionTest, ASpeedTrackAloneKeepsTheVelocitysDirection) {
    // Speed 2 at age 0 rising to 12 at age 10: the speed is 2 + age.
    motionPutFloatTrack(drawBytes, 192, 0, 2.0f, 10, 12.0f);
    motionPutU16(drawBytes, 58, 192);
    struct Case {
        Vector4 velocity;
        Vector4 expected; // at age 5, speed 7
    } cases[] = {
        {{3.0f, 0.0f, 4.0f, 0.0f}, {4.2f, 0.0f, 5.6f, 0.0f}},
        {{0.0f, -0.5f, 0.0f, 0.0f}, {0.0f, -7.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity.x);
        VertexMotionBlock& m = ballistic.mMotion;
        m.mMotionFlags = VertexMotion::kSpeedTrack;
        m.mVelocity = c.velocity;
        m.mSpeed = 0.0f;
        ParticleRecord r = motionRecordAt({});
        r.mAge = 4; // the flip makes it 5
        ASSERT_TRUE(stepBallistic(r));
        EXPECT_FLOAT_EQ(m.mSpeed, 7.0f);
        motionExpectVec(m.mVelocity, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(MotionTest, ABounceThatReplacesTheStepResetsTheFallingSpeed) {
    withGroundPlane(0.0f, kMotionHitStop);
    VertexMotionBlock& m = ballistic.mMotion;
    m.mHeader.mBounceCount = 2;
    m.mHeader.mBounceFactor = 0.5f;
    m.mVelocity = {1.0f, -1.0f, 0.0f, 0.0f};
    m.mFallingSpeed = 1.0f; // a step of (1, -2, 0) from y 1 crosses the ground half way
    m.mGravity = 0.5f;
    ParticleRecord r = motionRecordAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(stepBallistic(r));
    EXPECT_EQ(r.mFrameFlags & 0x30, 0x30);
    EXPECT_EQ(m.mHeader.mBounceCount, 1);
    // The reflected step (1, 2, 0) x the factor; the particle put 0.1 off the ground at the contact.
    motionExpectVec(m.mVelocity, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(m.mFallingSpeed, 0.0f);
    motionExpectVec(motionCurrent(r), 0.5f, 0.1f, 0.0f);
    // The next step is the response's velocity alone, and gravity starts again from 0.
    ASSERT_TRUE(stepBallistic(r));
    motionExpectVec(motionCurrent(r), 1.0f, 1.1f, 0.0f);
    EXPECT_FLOAT_EQ(m.mFallingSpeed, 0.5f);
}

TEST_F(MotionTest, AHitClearsTheSpeedAndFallTracks) {
    withGroundPlane(0.0f, kMotionHitPass);
    motionPutFloatTrack(drawBytes, 192, 0, 3.0f, 10, 3.0f);
    motionPutU16(drawBytes, 58, 192);
    motionPutU16(drawBytes, 60, 192);
    VertexMotionBlock& m = ballistic.mMotion;
    m.mMotionFlags = VertexMotion::kSpeedTrack | VertexMotion::kFallTrack | VertexMotion::kFollowJoint;
    m.mVelocity = {0.0f, -3.0f, 0.0f, 0.0f};
    ParticleRecord r = motionRecordAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(stepBallistic(r));
    EXPECT_EQ(r.mFrameFlags & 0x10, 0x10);
    EXPECT_EQ(m.mMotionFlags, VertexMotion::kFollowJoint);
    EXPECT_EQ(m.mHeader.state(), VertexBlockHeader::kPassing);
}

TEST_F(MotionTest, TwoBouncesOnTheGroundThenTheThirdContactStops) {
    withGroundPlane(-1.0f, kMotionHitStop);
    subBytes[1] |= 0x1; // the stop reports frame bit 0x4
    VertexMotionBlock& m = ballistic.mMotion;
    m.mHeader.mBounceCount = 2;
    m.mHeader.mBounceFactor = 1.0f;
    m.mVelocity = {0.0f, -0.5f, 0.0f, 0.0f};
    m.mGravity = 0.25f;
    ParticleRecord r = motionRecordAt({0.0f, 0.0f, 0.0f, 0.0f});
    u32 contacts = 0;
    u32 steps = 0;
    while (stepBallistic(r) && steps < 100) {
        ++steps;
        const Vector4& c = motionCurrent(r);
        EXPECT_GE(c.y, -1.0f) << "step " << steps;
        if ((r.mFrameFlags & 0x10) == 0)
            continue;
        ++contacts;
        if (contacts <= 2) {
            EXPECT_EQ(r.mFrameFlags & 0x24, 0x20);
            EXPECT_EQ(m.mHeader.mBounceCount, 2 - contacts);
            EXPECT_EQ(m.mHeader.state(), VertexBlockHeader::kColliding);
            EXPECT_GT(m.mVelocity.y, 0.0f);
        } else {
            EXPECT_EQ(r.mFrameFlags & 0x24, 0x4);
            EXPECT_EQ(m.mHeader.state(), VertexBlockHeader::kDead);
            EXPECT_NEAR(c.y, -1.0f, 1e-5f); // stopped on the ground
        }
    }
    EXPECT_EQ(contacts, 3u);
    EXPECT_LT(steps, 100u);
    EXPECT_EQ(m.mHeader.state(), VertexBlockHeader::kDead);
}

TEST_F(MotionTest, TheSphereSweepStopsTheSphereOnTheGround) {
    withGroundPlane(0.0f, kMotionHitStop, kMotionSweepFlag);
    generator.mWorldScale = 2.0f;
    VertexBlockHeader& h = ballistic.mMotion.mHeader;
    h.mCollisionRadius = 0.25f; // r 0.5
    struct Case {
        f32 jointY;
        f32 fromY, toY;
        bool hit;
        f32 endY; // where the sphere stops: a radius above the ground
    } cases[] = {
        {0.0f, 2.0f, 0.0f, true, 0.5f},
        {5.0f, 8.0f, 4.0f, true, 5.5f}, // the ground moves with the joint
        {-5.0f, 2.0f, 0.0f, false, 0.0f},
        {0.0f, 2.0f, 0.75f, false, 0.75f}, // stops short of touching
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jointY);
        slot.mPrimaryMatrix.m[3][1] = c.jointY;
        h.setState(VertexBlockHeader::kColliding);
        const Vector4 previous{3.0f, c.fromY, 0.0f, 0.0f}, step{0.0f, c.toY - c.fromY, 0.0f, 0.0f};
        Vector4 position{3.0f, c.toY, 0.0f, 0.0f}, next = step;
        EXPECT_EQ(generator.collideVertexPlane(&ballistic, previous, step, position, next),
                  c.hit ? 0x10u : 0u);
        EXPECT_EQ(h.state(), c.hit ? VertexBlockHeader::kDead : VertexBlockHeader::kColliding);
        motionExpectVec(position, 3.0f, c.endY, 0.0f);
    }
}

TEST_F(MotionTest, TheSwirlStepTurnsAndGoesToTheSwirlPoint) {
    // Dampings: the spin per axis, the radial speed and the phase speed.
    motionPutF32(drawBytes, 128, 0.5f);
    motionPutF32(drawBytes, 132, 0.25f);
    motionPutF32(drawBytes, 136, 1.0f);
    motionPutF32(drawBytes, 160, 0.5f);
    motionPutF32(drawBytes, 184, 0.75f);
    slot.mScale = {2.0f, 1.0f, 3.0f, 0.0f};
    generator.mGenFlags = 2u; // Euler order 2
    SwirlVertexBlock block{};
    block.mMotion.mHeader.setState(VertexBlockHeader::kPassing);
    const f32 tableStep = 6.2831855f / 4096.0f;
    block.mAngles = {0.1f, 0.2f, 0.3f, 0.0f};
    block.mAngularVelocity = {0.2f, 0.4f, -0.1f, 0.0f};
    block.mRadius = 1.5f;
    block.mRadialSpeed = 0.5f;
    block.mPhase = 100.0f * tableStep;
    block.mPhaseSpeed = 412.0f * tableStep;
    ParticleRecord r = motionRecordAt({1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_TRUE(generator.updateVertexSwirl(r, &block, false));

    motionExpectVec(block.mCentre, 1.0f, 2.0f, 3.0f);
    motionExpectVec(block.mAngles, 0.3f, 0.6f, 0.2f);
    motionExpectVec(block.mAngularVelocity, 0.1f, 0.1f, -0.1f);
    EXPECT_FLOAT_EQ(block.mRadius, 2.0f);
    EXPECT_FLOAT_EQ(block.mRadialSpeed, 0.25f);
    EXPECT_FLOAT_EQ(block.mPhase, 512.0f * tableStep);
    EXPECT_FLOAT_EQ(block.mPhaseSpeed, 309.0f * tableStep);
    // The phase is an eighth of a turn: sine and cosine both sqrt(1/2).
    const double s = std::sqrt(0.5);
    const Vector3 local{static_cast<f32>(2.0 * s * 2.0), 0.0f, static_cast<f32>(3.0 * s * 2.0), 0.0f};
    Matrix44 turn;
    eulerToMatrix(turn, {0.3f, 0.6f, 0.2f, 0.0f}, 2);
    const Vector3 offset = rowTimes(local, turn, false);
    motionExpectVec(motionCurrent(r), 1.0f + offset.x, 2.0f + offset.y, 3.0f + offset.z, 1e-4f);

    // The driven step starts again from the centre, not from the point shown.
    block.mMotion.mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    block.mMotion.mAcceleration = 1.0f; // no damping
    r.flipBuffers(0);
    ASSERT_TRUE(generator.stepSwirlVertex(r, &block));
    motionExpectVec(block.mCentre, 2.0f, 2.0f, 3.0f);
}

TEST_F(MotionTest, TheAttachedParticleFollowsItsJoint) {
    AttachedVertexBlock block{};
    block.mHeader.setState(VertexBlockHeader::kPassing);
    block.mSpawnPosition = {1.0f, 2.0f, 3.0f, 0.0f};
    block.mPickWord = AttachedVertexBlock::kHadDirection;
    slot.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    slot.mPrimaryMatrix.m[3][0] = 10.0f;
    ParticleRecord r = motionRecordAt({});
    ASSERT_TRUE(generator.updateVertexAttached(r, &block, false));
    motionExpectVec(r.mPos[0], 12.0f, 2.0f, 3.0f);
    motionExpectVec(r.mPos[1], 12.0f, 2.0f, 3.0f);
    EXPECT_EQ(r.mFrameFlags, 0x80);

    // The joint turns a quarter about z (x onto y) and moves.
    Matrix44& j = slot.mPrimaryMatrix;
    j = motionIdentity();
    j.m[0][0] = 0.0f, j.m[0][1] = 1.0f;
    j.m[1][0] = -1.0f, j.m[1][1] = 0.0f;
    j.m[3][0] = 0.0f, j.m[3][1] = 5.0f, j.m[3][2] = -1.0f;
    block.mPickWord = 0;
    r.flipBuffers(0);
    ASSERT_TRUE(generator.updateVertexAttached(r, &block, false));
    motionExpectVec(r.mPos[0], -2.0f, 7.0f, 2.0f);
    motionExpectVec(r.mPos[1], -2.0f, 7.0f, 2.0f);
    EXPECT_EQ(r.mFrameFlags, 0);

    // The finishing form marks the post step; a frozen block is still carried.
    block.mHeader.setState(VertexBlockHeader::kFrozen);
    j.m[3][1] = 6.0f;
    r.flipBuffers(0);
    ASSERT_TRUE(generator.updateVertexAttached(r, &block, true));
    motionExpectVec(motionCurrent(r), -2.0f, 8.0f, 2.0f);
    EXPECT_EQ(r.mFrameFlags, 0x800);
}

TEST_F(MotionTest, AnAttachedParticleThatFallsBelowTheGroundStops) {
    withGroundPlane(0.0f, kMotionHitStop);
    AttachedVertexBlock block{};
    block.mHeader.setState(VertexBlockHeader::kColliding);
    block.mSpawnPosition = {0.0f, -1.0f, 0.0f, 0.0f};
    ParticleRecord r = motionRecordAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(generator.updateVertexAttached(r, &block, false));
    EXPECT_EQ(r.mFrameFlags & 0x10, 0x10);
    EXPECT_EQ(block.mHeader.state(), VertexBlockHeader::kDead);
}

TEST_F(MotionTest, FrozenAndDeadBlocksAreNotMoved) {
    for (u8 state : {VertexBlockHeader::kFrozen, VertexBlockHeader::kDead}) {
        for (bool damped : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(state) << damped);
            ballistic.mMotion.mHeader.setState(state);
            ballistic.mMotion.mVelocity = {1.0f, 1.0f, 1.0f, 0.0f};
            ballistic.mMotion.mGravity = 1.0f;
            ballistic.mMotion.mFallingSpeed = 0.5f;
            ballistic.mMotion.mAcceleration = 0.5f;
            ParticleRecord r = motionRecordAt({4.0f, 5.0f, 6.0f, 0.0f});
            r.flipBuffers(0);
            const bool alive = damped ? generator.updateVertexDamped(r, &ballistic, true)
                                      : generator.updateVertexBallistic(r, &ballistic);
            EXPECT_EQ(alive, state == VertexBlockHeader::kFrozen);
            motionExpectVec(motionCurrent(r), 4.0f, 5.0f, 6.0f);
            motionExpectVec(ballistic.mMotion.mVelocity, 1.0f, 1.0f, 1.0f);
            EXPECT_EQ(ballistic.mMotion.mFallingSpeed, 0.5f);
            EXPECT_EQ(r.mFrameFlags, 0);
        }
    }
}

TEST_F(MotionTest, TheJointsMotionIsFollowedUntilTheCountdownEnds) {
    slot.mVelocity = {0.0f, 0.0f, 2.0f, 0.0f};
    VertexMotionBlock& m = ballistic.mMotion;
    m.mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    m.mMotionFlags =
        VertexMotion::kPostStepPending | VertexMotion::kFollowJoint | VertexMotion::kFollowCountdown;
    m.mFollowCountdown = 2;
    ParticleRecord r = motionRecordAt({});
    // The first step only reports the pending post step; the second follows the joint; then the
    // countdown has run out and the particle moves by itself.
    const f32 z[] = {0.0f, 2.0f, 2.0f};
    const u16 post[] = {0x800, 0x800, 0};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(stepBallistic(r));
        motionExpectVec(motionCurrent(r), static_cast<f32>(i + 1), 0.0f, z[i]);
        EXPECT_EQ(r.mFrameFlags & 0x800, post[i]);
    }
    EXPECT_EQ(m.mMotionFlags, 0);
}

TEST_F(MotionTest, TheBallisticInitialiserDrawsInOrderFromTheSpawnSource) {
    // Angles 0 turn the +X emission axis; speed, acceleration and gravity ranges show the draws.
    motionPutF32(drawBytes, 40, 1.0f);
    motionPutF32(drawBytes, 44, 2.0f);
    motionPutF32(drawBytes, 64, 0.5f);
    motionPutF32(drawBytes, 68, 1.0f);
    motionPutF32(drawBytes, 48, -0.25f);
    motionPutF32(drawBytes, 52, 0.5f);
    motionPutU32(drawBytes, 0, 2u); // gravity not scaled by the joint
    slot.mScale = {1.0f, 4.0f, 1.0f, 0.0f};
    for (u32 routine : {1u, 9u}) {
        SCOPED_TRACE(routine);
        generator.mKindBits = routine << cParticleGenerator::kVertexRoutineShift;
        BallisticVertexBlock block{};
        ParticleRecord r = motionRecordAt({});
        u16 source = 40;
        ParticleSpawnParams spawn{};
        spawn.mpRandomSource = &source;
        generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
        // One draw for the header's force strength, three for the angles, then speed,
        // acceleration and gravity.
        EXPECT_EQ(source, 47);
        const f32 speed = 1.0f + EffectRandomTable::floatAt(45) * 2.0f;
        const f32 accel = 0.5f + EffectRandomTable::floatAt(46);
        EXPECT_FLOAT_EQ(block.mMotion.mSpeed, speed);
        EXPECT_FLOAT_EQ(block.mMotion.mAcceleration, accel);
        EXPECT_FLOAT_EQ(block.mMotion.mGravity, -0.25f + EffectRandomTable::floatAt(47) * 0.5f);
        EXPECT_EQ(block.mMotion.mFallingSpeed, 0.0f);
        EXPECT_EQ(block.mMotion.mMotionFlags, 0);
        EXPECT_EQ(block.mMotion.mHeader.state(), VertexBlockHeader::kPassing);
        motionExpectVec(block.mMotion.mVelocity, speed, 0.0f, 0.0f);
        motionExpectVec(block.mAccelerationVector, accel, 0.0f, 0.0f);
        motionExpectVec(block.mMotion.mHeader.mDirection, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ(r.mFrameFlags, 0x180);
    }
}

TEST_F(MotionTest, AParticleBornWhileTheJointMovesGetsItsFollowFlags) {
    motionPutU32(drawBytes, 0, 1u << 5); // follow the joint, with the countdown
    motionPutU16(drawBytes, 72, 3);
    motionPutU16(drawBytes, 74, 4);
    slot.mFlagsB = EffectJointSlot::kMoved;
    generator.mKindBits = 1u << cParticleGenerator::kVertexRoutineShift;
    BallisticVertexBlock block{};
    ParticleRecord r = motionRecordAt({});
    u16 source = 7;
    ParticleSpawnParams spawn{};
    spawn.mpRandomSource = &source;
    generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
    EXPECT_EQ(block.mMotion.mMotionFlags, 0x700);
    // After the header's one draw, the countdown's integer.
    EXPECT_EQ(block.mMotion.mFollowCountdown, 3 + EffectRandomTable::integerAt(9) % 5);

    // The simple routine has no countdown.
    generator.mKindBits = 9u << cParticleGenerator::kVertexRoutineShift;
    generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
    EXPECT_EQ(block.mMotion.mMotionFlags, 0x100);
}

TEST_F(MotionTest, AnAngleTrackTurnsTheVelocityEveryStepUnlessReadAtBirth) {
    // A one-key track of zero angles: the emission axis +X; the speed is 3 throughout.
    motionPutFloatTrack(drawBytes, 192, 0, 3.0f, 10, 3.0f);
    motionPutU16(drawBytes, 58, 192);
    motionPutU16(drawBytes, 56, 224);
    generator.mKindBits = 1u << cParticleGenerator::kVertexRoutineShift;
    struct Case {
        u32 headerBits;
        u16 angleFlags;
        Vector4 afterStep; // from a velocity of (0, 5, 0)
    } cases[] = {
        {0, VertexMotion::kAngleTrack, {3.0f, 0.0f, 0.0f, 0.0f}},
        {1u << 8, VertexMotion::kAngleTrack | VertexMotion::kAngleTrackKeys28, {3.0f, 0.0f, 0.0f, 0.0f}},
        {1u << 31, 0, {0.0f, 3.0f, 0.0f, 0.0f}}, // the speed alone keeps the direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerBits);
        motionPutU32(drawBytes, 224, 1u | c.headerBits);
        BallisticVertexBlock block{};
        ParticleRecord r = motionRecordAt({});
        u16 source = 100;
        ParticleSpawnParams spawn{};
        spawn.mpRandomSource = &source;
        generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
        EXPECT_EQ(source, 107);
        EXPECT_EQ(block.mMotion.mMotionFlags, c.angleFlags | VertexMotion::kSpeedTrack);
        EXPECT_FLOAT_EQ(block.mMotion.mSpeedRandom, EffectRandomTable::floatAt(105));
        motionExpectVec(block.mMotion.mVelocity, 3.0f, 0.0f, 0.0f);
        motionExpectVec(block.mMotion.mHeader.mDirection, 1.0f, 0.0f, 0.0f);
        block.mMotion.mVelocity = {0.0f, 5.0f, 0.0f, 0.0f};
        r.flipBuffers(0);
        ASSERT_TRUE(generator.updateVertexBallistic(r, &block));
        motionExpectVec(block.mMotion.mVelocity, c.afterStep.x, c.afterStep.y, c.afterStep.z);
    }
}

TEST_F(MotionTest, TheSwirlRoutinesCollideOnlyInTheSwirlStep) {
    withGroundPlane(0.0f, kMotionHitStop);
    // A swirl of radius 0 sits on its centre, which crosses the ground this step. One step without
    // collision: the first routine to ask for a collision uses it up.
    struct Case {
        bool simple;
        u8 skipLeft;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simple);
        SwirlVertexBlock block{};
        block.mMotion.mHeader.setState(VertexBlockHeader::kColliding);
        block.mMotion.mHeader.mSkipCountdown = 1;
        block.mMotion.mVelocity = {0.0f, -2.0f, 0.0f, 0.0f};
        block.mMotion.mAcceleration = 1.0f;
        block.mCentre = {0.0f, 1.0f, 0.0f, 0.0f};
        ParticleRecord r = motionRecordAt({0.0f, 1.0f, 0.0f, 0.0f});
        r.flipBuffers(0);
        ASSERT_TRUE(c.simple ? generator.stepSwirlVertexSimple(r, &block)
                             : generator.stepSwirlVertex(r, &block));
        EXPECT_EQ(block.mMotion.mHeader.mSkipCountdown, c.skipLeft);
        EXPECT_EQ(r.mFrameFlags & 0x10, 0);
        EXPECT_EQ(block.mMotion.mHeader.state(), VertexBlockHeader::kColliding);
        motionExpectVec(motionCurrent(r), 0.0f, -1.0f, 0.0f);
    }
}

TEST_F(MotionTest, AFallTrackSetsTheFallingSpeedAtBirthAndEveryStep) {
    // Falling speed 1 + age / 2, times the joint's y scale 2.
    motionPutFloatTrack(drawBytes, 192, 0, 1.0f, 10, 6.0f);
    motionPutU16(drawBytes, 60, 192);
    slot.mScale = {1.0f, 2.0f, 1.0f, 0.0f};
    generator.mKindBits = 2u << cParticleGenerator::kVertexRoutineShift;
    BallisticVertexBlock block{};
    ParticleRecord r = motionRecordAt({});
    r.mAge = 0;
    u16 source = 20;
    ParticleSpawnParams spawn{};
    spawn.mpRandomSource = &source;
    generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
    VertexMotionBlock& m = block.mMotion;
    // The header's draw, three angles, speed, damping and gravity, then the fall track's random.
    EXPECT_EQ(source, 28);
    EXPECT_FLOAT_EQ(m.mGravityRandom, EffectRandomTable::floatAt(28));
    EXPECT_FLOAT_EQ(m.mFallingSpeed, 2.0f);
    EXPECT_EQ(m.mMotionFlags, VertexMotion::kFallTrack);

    // The step falls by the speed it had, then reads the track at age 5: 3.5 x 2.
    m.mAcceleration = 1.0f; // no damping
    r.mAge = 4;
    r.flipBuffers(0);
    ASSERT_TRUE(generator.updateVertexDamped(r, &block, false));
    motionExpectVec(motionCurrent(r), 0.0f, -2.0f, 0.0f);
    EXPECT_FLOAT_EQ(m.mFallingSpeed, 7.0f);
}

TEST_F(MotionTest, EmissionAnglesTakeEachAxisBaseAndRange) {
    // Different bases and ranges on the three axes; the direction is the emission axis turned by
    // the angles, checked on two axes so no angle turns the axis about itself alone.
    const f32 base[3] = {0.2f, -0.3f, 0.4f}, range[3] = {0.5f, 0.7f, -0.9f};
    for (u32 i = 0; i < 3; ++i) {
        motionPutF32(drawBytes, 16 + 8 * i, base[i]);
        motionPutF32(drawBytes, 20 + 8 * i, range[i]);
    }
    for (const u32 routine : {1u, 9u}) {
        for (const u32 axis : {0u, 4u}) {
            SCOPED_TRACE(testing::Message() << "routine " << routine << " axis " << axis);
            generator.mKindBits = routine << cParticleGenerator::kVertexRoutineShift;
            generator.mGenFlags = (axis << 4) | 1u; // Euler order 1
            BallisticVertexBlock block{};
            ParticleRecord r = motionRecordAt({});
            u16 source = 40;
            ParticleSpawnParams spawn{};
            spawn.mpRandomSource = &source;
            generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
            // After the header's draw, one per axis.
            Vector3 angles{};
            f32* a = &angles.x;
            for (u32 i = 0; i < 3; ++i)
                a[i] = base[i] + EffectRandomTable::floatAt(42 + i) * range[i];
            Vector4 want;
            rotateAxisByEuler(want, angles, 1, axis);
            motionExpectVec(block.mMotion.mHeader.mDirection, want.x, want.y, want.z);
        }
    }
}

TEST_F(MotionTest, AStepReadsAKeptAngleTrackWithEachAxisOwnRandom) {
    // One key, base 0 on every axis and a range per axis, kept for every step; in the 28-byte form
    // the ranges are integers.
    motionPutU16(drawBytes, 56, 224);
    motionPutF32(drawBytes, 40, 3.0f); // speed
    generator.mKindBits = 1u << cParticleGenerator::kVertexRoutineShift;
    for (const bool integers : {true, false}) {
        motionPutU32(drawBytes, 224, 1u | (integers ? 1u << 8 : 0u));
        const KeyTrack track = KeyTrack::at(generator.mDrawBlock, 224);
        for (u32 i = 0; i < 3; ++i) {
            if (integers)
                motionPutU32(drawBytes, 236 + 8 * i, 1000u);
            else
                motionPutF32(drawBytes, 236 + 8 * i, 0.5f + 0.25f * static_cast<f32>(i));
        }
        // Three emission axes, so that every angle turns at least one of them.
        for (const u32 axis : {0u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << (integers ? "integers" : "floats") << " axis " << axis);
            generator.mGenFlags = axis << 4;
            BallisticVertexBlock block{};
            ParticleRecord r = motionRecordAt({});
            u16 source = 60;
            ParticleSpawnParams spawn{};
            spawn.mpRandomSource = &source;
            generator.initVertexBlock(r, reinterpret_cast<u8*>(&block), spawn);
            VertexMotionBlock& m = block.mMotion;
            ASSERT_EQ(m.mMotionFlags, integers ? VertexMotion::kAngleTrack | VertexMotion::kAngleTrackKeys28
                                               : VertexMotion::kAngleTrack);
            // The three draws after the header's, x, y, z in that order.
            const Vector4 angles =
                integers
                    ? evalKeyTrackVec3B(track, 0, EffectRandomTable::integerAt(62),
                                        EffectRandomTable::integerAt(63), EffectRandomTable::integerAt(64))
                    : evalKeyTrackVec3(track, 0, EffectRandomTable::floatAt(62),
                                       EffectRandomTable::floatAt(63), EffectRandomTable::floatAt(64));
            ASSERT_NE(angles.x, angles.y);
            Vector4 want;
            rotateAxisByEuler(want, {angles.x, angles.y, angles.z, 0.0f}, 0, axis);
            motionExpectVec(m.mVelocity, want.x * 3.0f, want.y * 3.0f, want.z * 3.0f);
            // A step turns a changed velocity back onto the track's direction from the stored
            // randoms.
            m.mVelocity = {0.0f, 5.0f, 0.0f, 0.0f};
            r.flipBuffers(0);
            ASSERT_TRUE(generator.updateVertexBallistic(r, &block));
            motionExpectVec(m.mVelocity, want.x * 3.0f, want.y * 3.0f, want.z * 3.0f);
        }
    }
}

// `count` strip vertices on a bent line.
EfsPart motionStripPart(u32 count) {
    EfsPart part;
    for (u32 i = 0; i < count; ++i) {
        const f32 t = static_cast<f32>(i);
        part.vertices.push_back(efsVertex(t, t * t, 1.0f - t, 0.0f, 1.0f, 0.0f));
    }
    return part;
}

TEST_F(MotionTest, AnAttachedParticleOnAStripSamplesByTheStripMode) {
    rEffectStrip strip;
    std::vector<u8> image = EfsBuilder().part(motionStripPart(4)).build().bytes;
    DvMemoryStream stream(image.data(), static_cast<u32>(image.size()), DvMemoryStream::kModeReadable);
    ASSERT_TRUE(strip.load(&stream));
    EffectElementInfo info;
    info.mpStrip = &strip;
    generator.mpElementInfo = &info;
    generator.m3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.mPrimaryMatrix.m[3][0] = 10.0f;
    const Vector3 unit{1.0f, 1.0f, 1.0f, 0.0f};
    struct Case {
        u8 mode, pickFlags; // the pick flags next to the mode name another mode
        Vector4 sample;
    } cases[3] = {{0, 1, {}}, {1, 2, {}}, {2, 0, {}}};
    Vector4 nrm;
    strip.getVertex(0, unit, 1, &cases[0].sample, &nrm);
    strip.lerpVertex(0, unit, 1, 2, 0.25f, &cases[1].sample, &nrm);
    strip.hermiteVertex(0, unit, 1, 2, 3, 0.25f, &cases[2].sample, &nrm);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        commonBytes[124] = c.mode;
        commonBytes[125] = c.pickFlags;
        AttachedVertexBlock block{};
        block.mHeader.setState(VertexBlockHeader::kPassing);
        block.mSpawnPosition = {0.5f, 0.0f, 0.0f, 0.0f};
        block.mSegment = 1;
        block.mVertexCount = 4;
        block.mFraction = 0.25f;
        ParticleRecord r = motionRecordAt({});
        ASSERT_TRUE(generator.updateVertexAttached(r, &block, false));
        // Strip space, moved by the offset and then by the joint.
        motionExpectVec(motionCurrent(r), c.sample.x + 10.5f, c.sample.y, c.sample.z, 1e-4f);
        EXPECT_EQ(r.mFrameFlags, 0x80);
    }
    generator.mpElementInfo = nullptr;
}

// The ground plane with an owner in a unit manager, so its hit effects are made and can be counted.
class MotionPlaneHitTest : public testing::Test {
protected:
    void SetUp() override {
        savedUnits = sUnit::mpInstance;
        units = std::make_unique<sUnit>(4, 64);
        owner = new uEffect();
        ASSERT_TRUE(units->add(1, owner));
        owner->mGroupFlag = 0x44;
        owner->mMaterialFlag = 0x77;
        slot.mPrimaryMatrix = motionIdentity();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        generator.mpJointSlot = &slot;
        generator.mpOwner = owner;
        generator.mpElementInfo = &info;
        bounceList = particle_test::loadList(particle_test::elementList(nullptr));
        stopList = particle_test::loadList(particle_test::elementList(nullptr));
        info.mpHitList[0] = bounceList.get();
        info.mpHitList[1] = stopList.get();
        // Stop on contact; the bounce record at 40 takes the owner's masks, the stop record at 116
        // its own.
        motionPutU32(subBytes, 0, kMotionPlaneFlag | kMotionHitStop);
        motionPutU16(subBytes, 28, 40);
        motionPutU16(subBytes, 30, 116);
        motionPutU32(subBytes, 40 + 72, 0x23);
        motionPutU32(subBytes, 116 + 64, 0x55);
        motionPutU32(subBytes, 116 + 68, 0x66);
        motionPutU32(subBytes, 116 + 72, 0x23);
        generator.mVertexSubBlock = EffectDataView(subBytes, sizeof subBytes);
        header.setState(VertexBlockHeader::kColliding);
        header.mBounceFactor = 0.5f;
    }
    void TearDown() override {
        info.mpHitList[0] = info.mpHitList[1] = nullptr;
        units.reset();
        sUnit::mpInstance = savedUnits;
    }
    std::vector<uEffect*> spawned() {
        std::vector<uEffect*> out;
        for (cUnit* u = units->getLine(2).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<uEffect*>(u));
        return out;
    }

    EffectSystemScope effect;
    sUnit* savedUnits = nullptr;
    std::unique_ptr<sUnit> units;
    uEffect* owner = nullptr; // held by the unit manager
    std::unique_ptr<rEffectList> bounceList;
    std::unique_ptr<rEffectList> stopList;
    EffectElementInfo info;
    MotionTestGenerator generator;
    EffectJointSlot slot;
    alignas(16) u8 subBytes[192] = {};
    VertexBlockHeader header;
};

TEST_F(MotionPlaneHitTest, ABounceStartsTheBounceListAndAStopTheStopList) {
    const struct {
        u8 bounces;
        rEffectList* list;
        u32 group, material;
    } cases[] = {
        {1, bounceList.get(), 0x44, 0x77},
        {0, stopList.get(), 0x55, 0x66},
    };
    u32 count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.bounces));
        header.setState(VertexBlockHeader::kColliding);
        header.mBounceCount = c.bounces;
        // From y 1 down to y -1: the ground at y 0 is crossed at x 0.5.
        const Vector4 previous{0.0f, 1.0f, 0.0f, 0.0f}, step{1.0f, -2.0f, 0.0f, 0.0f};
        Vector4 position{1.0f, -1.0f, 0.0f, 0.0f}, next = step;
        EXPECT_NE(generator.collideVertexPlane(&header, previous, step, position, next) & 0x10u, 0u);
        // One new effect a contact, after the earlier ones.
        const std::vector<uEffect*> made = spawned();
        ASSERT_EQ(made.size(), ++count);
        const uEffect* e = made.back();
        EXPECT_EQ(e->mpEffectList, c.list);
        EXPECT_EQ(e->mGroupFlag, c.group);
        EXPECT_EQ(e->mMaterialFlag, c.material);
        EXPECT_FLOAT_EQ(e->mPos.x, 0.5f);
        EXPECT_FLOAT_EQ(e->mPos.y, 0.0f);
    }
}

} // namespace
