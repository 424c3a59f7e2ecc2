// The effect joint slot: binding to the joint table, its seed, start-up from the joint block, its
// delayed clock, the spin halves and the matrix builders.
#include "engine/effect/particle/effect_joint_slot.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace particle_test;

// Room for the block's own fields, a spin record from 128 and 64 bytes of track data from 192.
constexpr u32 kJointBlockBytes = 256;
constexpr u32 kSpinAt = 128;       // where the tests put the spin record, from the joint block
constexpr u32 kJointTrackAt = 192; // and a track

void expectMatrixNear(const Matrix44& a, const Matrix44& b, f32 tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// Builds an effect list in memory, hangs it on an owner and runs one slot against it. The order is
// fixed: build() first, since init() finds the joint block through the owner's list, then
// startSlot(), then the steps and matrix builders. Tests may change the owner's scale or step
// count after the start, because the builders read them when called.
class JointSlotTest : public testing::Test {
protected:
    // A list of `joints` joint blocks (joint i at block[i]), each filled by `fill`.
    void build(u16 joints, const std::function<void(EflBuilder&, u32 joint, u32 index)>& fill) {
        EflBuilder b(1, joints);
        const u32 common = b.addCommonBlock();
        for (u32 i = 0; i < joints; ++i) {
            block[i] = b.addBlock(kJointBlockBytes);
            b.joint(i, block[i]);
            if (fill)
                fill(b, block[i], i);
        }
        // The unit generator gets the last joint's block, or 0 when the list has no joints.
        b.unitBlocks(0, 0, joints != 0 ? block[joints - 1] : 0);
        b.element(0, {{common, 0}, {}, {}, {}});
        // Assigning the new list destroys the one before it, and a slot's mJointBlock points into
        // the list's body. After a second build() the slot must therefore go through init() again
        // before use.
        list = loadList(b.build());
        owner.mpEffectList = list.get();
    }
    // The owner's order of use up to the first step.
    void startSlot(u32 joint = 0) {
        // chooseSeed() puts the seed into mCounter and start() takes its draws from there, so the
        // two cannot be swapped. The buffers come earlier still, because start() needs a place for
        // the track randoms it draws.
        ASSERT_TRUE(slot.init(&owner, joint, 0));
        ASSERT_TRUE(slot.allocBuffers());
        slot.chooseSeed();
        slot.start();
    }

    // Declared first so that it is constructed before the owner, list and slot and destroyed after
    // them.
    EffectSystemScope effect;
    uEffect owner;
    std::unique_ptr<rEffectList> list;
    // Body offsets of the joint blocks, filled by build(); with four entries, a test can ask for
    // at most four joints.
    u32 block[4] = {};
    EffectJointSlot slot;
};

TEST_F(JointSlotTest, InitBindsTheTablesJointAndRefusesAJointPastIt) {
    build(2, [](EflBuilder& b, u32 joint, u32 index) {
        // Joint 1 alone has bit 2 of word 1, which adds bit 1 to the low byte of mFlagsA: 1
        // becomes 3. Joints 0 and 1 exist, so 2 is the first number past the table.
        if (index == 1)
            b.u32At(joint, JointBlock::kWord1, 1u << 2);
    });
    const struct {
        u32 jointNo;
        bool bound;
        u32 firstFlags;
    } cases[] = {{0, true, 1}, {1, true, 3}, {2, false, 0}, {200, false, 0}};
    for (const auto& c : cases) {
        EffectJointSlot s;
        ASSERT_EQ(s.init(&owner, c.jointNo, 4), c.bound) << c.jointNo;
        if (!c.bound) {
            EXPECT_TRUE(s.mJointBlock.empty());
            continue;
        }
        EXPECT_EQ(s.mJointBlock.data(), list->mpBody + block[c.jointNo]) << c.jointNo;
        EXPECT_EQ(s.mFlagsA & 0xFFu, c.firstFlags) << c.jointNo;
        EXPECT_EQ(s.mJointNo, c.jointNo);
        EXPECT_EQ(s.mSlotIndex, 4u);
        EXPECT_EQ(s.timerState(), EffectJointSlot::kTimerNotStarted);
    }
    EffectJointSlot unit;
    // build() handed the unit generator the last block, block[1], whose bit 2 is set. The flag
    // byte must stay 1 all the same, where init() on joint 1 gave 3.
    unit.initForUnitGenerator(&owner);
    EXPECT_EQ(unit.mJointBlock.data(), list->mpBody + block[1]);
    EXPECT_EQ(unit.mFlagsA & 0xFFu, 1u) << "unit-generator slots never take the block's flag";
}

TEST_F(JointSlotTest, TheNoJointNumberSitsAtTheEffectItself) {
    build(1, [](EflBuilder& b, u32 joint, u32) { b.f32At(joint, JointBlock::kPrimaryOffset, 5.0f); });
    owner.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    // kNoJointNo is accepted, unlike a number past the table, but binds no block. The 5.0 offset
    // in the list's one joint must therefore not show up, and only the owner's scale is left: {2,
    // 3, 4}, with 4 for the uniform scale.
    ASSERT_TRUE(slot.init(&owner, kNoJointNo, 0));
    EXPECT_TRUE(slot.mJointBlock.empty());
    ASSERT_TRUE(slot.allocBuffers());
    slot.chooseSeed();
    slot.start();
    Matrix44 rotation;
    Vector4 position;
    slot.buildPrimaryMatrix(rotation, position);
    expectMatrixNear(rotation, identityMatrix());
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(slot.mScale.y, 3.0f);
    EXPECT_FLOAT_EQ(slot.mUniformScale, 4.0f);
    slot.buildSecondaryMatrix(rotation, position);
    expectMatrixNear(rotation, identityMatrix());
    EXPECT_EQ(position.x, 0.0f);
}

TEST_F(JointSlotTest, ANegativeSeedIsDrawnFromTheEffectRandomOfTheOwnersMode) {
    build(1, [](EflBuilder& b, u32 joint, u32) { b.u32At(joint, JointBlock::kSeed, 0xFFFFFFFFu); });
    const struct {
        bool eventMode;
        u16 seed;
    } cases[] = {{true, 0xABC}, {false, 0xDEF}};
    for (const auto& c : cases) {
        owner.mEffectFlags = c.eventMode ? uEffect::kModeEventMode : 0;
        // The two generators are primed differently, so the seed tells which one was used. Only
        // the low 12 bits are kept: 0x1ABC gives 0xABC and 0x5DEF gives 0xDEF.
        primeRandom(effect->mRandom, 0x1ABC); // the locked generator
        primeRandom(gRandom, 0x5DEF);         // the shared one
        ASSERT_TRUE(slot.init(&owner, 0, 0));
        slot.chooseSeed();
        EXPECT_EQ(slot.mSeed, c.seed) << c.eventMode;
        EXPECT_EQ(slot.mCounter, c.seed);
    }
    build(1, [](EflBuilder& b, u32 joint, u32) { b.u32At(joint, JointBlock::kSeed, 77); });
    ASSERT_TRUE(slot.init(&owner, 0, 0));
    slot.chooseSeed();
    EXPECT_EQ(slot.mSeed, 77u);
}

TEST_F(JointSlotTest, TheClockWaitsTheOwnersWaitFramesAndTheBlocksDelay) {
    build(1, [](EflBuilder& b, u32 joint, u32) { b.u16At(joint, JointBlock::kDelayBase, 3); });
    owner.mWaitFrame = 2;
    startSlot();
    // 2 wait frames and a delay base of 3 make 5 steps that leave the frame counter at 0. The
    // sixth moves it to 1, and from there it goes up by one a step.
    EXPECT_EQ(slot.mDelay, 5u);
    for (int step = 1; step <= 5; ++step) {
        slot.stepTimer();
        EXPECT_EQ(slot.mFrameCounter, 0u) << step;
    }
    slot.stepTimer();
    EXPECT_EQ(slot.mFrameCounter, 1u);
    EXPECT_EQ(slot.timerState(), EffectJointSlot::kTimerRunning);
    slot.stepTimer();
    EXPECT_EQ(slot.mFrameCounter, 2u);
}

TEST_F(JointSlotTest, TheDelayRangeDrawsOnceAfterTheScaleDraws) {
    build(1, [](EflBuilder& b, u32 joint, u32) {
        b.u32At(joint, JointBlock::kSeed, 40).u16At(joint, JointBlock::kDelayBase, 10);
        b.u16At(joint, JointBlock::kDelayRange, 6);
        // Only x has a range, yet y and z use up draws 42 and 43 too, so the delay gets draw 44.
        b.f32At(joint, JointBlock::kRandomScale, 1.0f).f32At(joint, JointBlock::kRandomScale + 4, 2.0f);
    });
    startSlot();
    // Three scale draws (41-43), then the delay's (44).
    EXPECT_FLOAT_EQ(slot.mRandomScale[0], 1.0f + 2.0f * EffectRandomTable::floatAt(41));
    // Modulo range plus one: a range of 6 allows an extra delay of 0 to 6, so the result lies
    // between 10 and 16, ends included.
    EXPECT_EQ(slot.mDelay, 10 + EffectRandomTable::integerAt(44) % 7);
    EXPECT_EQ(slot.mCounter, 44u);
}

TEST_F(JointSlotTest, AScaleTrackKeepsRawRandomsInsteadOfScales) {
    effect_test::TrackBytes track(effect_test::trackFlags(0));
    // A key holds a base and a range for each axis. With the ranges 0 the randoms drop out and the
    // track yields 2 on every axis, so z comes to 2 * 3 = 6.
    track.vec3Key(0, {2, 0, 2, 0, 2, 0});
    build(1, [&](EflBuilder& b, u32 joint, u32) {
        b.u32At(joint, JointBlock::kSeed, 9).u16At(joint, JointBlock::kScaleTrack, kJointTrackAt);
        b.f32At(joint, JointBlock::kRandomScale, 50.0f); // not used with the track
        b.bytes(joint, kJointTrackAt, track.bytes());
    });
    startSlot();
    EXPECT_NE(slot.mFlagsA & EffectJointSlot::kScaleTrackOn, 0u);
    for (u32 i = 0; i < 3; ++i) {
        // Seed 9 makes the draws 10, 11 and 12. They are stored unscaled because the track's own
        // range is applied when it is sampled; the base of 50 mixed in here would break the limits
        // of 0 and 1.
        EXPECT_EQ(slot.mRandomScale[i], EffectRandomTable::floatAt(10 + i));
        EXPECT_GT(slot.mRandomScale[i], 0.0f);
        EXPECT_LT(slot.mRandomScale[i], 1.0f);
    }
    owner.mScale = {1.0f, 2.0f, 3.0f, 0.0f};
    Matrix44 rotation;
    Vector4 position;
    slot.buildAnimatedMatrix(rotation, position, 0.0f);
    EXPECT_FLOAT_EQ(slot.mScale.z, 6.0f) << "the track's value times the owner's scale";
    EXPECT_FLOAT_EQ(slot.mUniformScale, 6.0f);
}

TEST_F(JointSlotTest, ASpinAddsItsDampedVelocityEveryStep) {
    build(1, [](EflBuilder& b, u32 joint, u32) {
        b.u16At(joint, JointBlock::kSpinRecord, kSpinAt);
        // Each component is a base and a range of 4 bytes each, so z is 16 bytes in. Damping 0.5
        // halves the velocity after each step: 1, 0.5, 0.25 and 0.125 are added in turn, giving 1,
        // 1.5, 1.75 and 1.875.
        b.f32At(joint, kSpinAt + JointSpin::kVelocity + 16, 1.0f); // z base
        b.f32At(joint, kSpinAt + JointSpin::kDamping, 0.5f);
        b.u32At(joint, kSpinAt + JointSpin::kSeed, 3);
    });
    startSlot();
    // Three vectors of 16 bytes: the two angle halves and, at index 2, the velocity.
    EXPECT_EQ(slot.mBufferBytes, 48u);
    EXPECT_NE(slot.mFlagsA & EffectJointSlot::kOwnerFlag, 0u);
    ASSERT_NE(slot.mpSpinState, nullptr);
    const f32 angles[] = {1.0f, 1.5f, 1.75f, 1.875f};
    f32 previous = 0.0f;
    u32 steps = 0;
    for (const f32 z : angles) {
        slot.stepSpin();
        ++steps;
        // Start leaves half 0 current; every step moves to the other half.
        EXPECT_EQ(slot.spinHalf(true), &slot.mpSpinState[steps % 2]);
        EXPECT_EQ(slot.spinHalf(false), &slot.mpSpinState[1 - steps % 2]);
        EXPECT_FLOAT_EQ(slot.spinHalf(true)->z, z);
        EXPECT_FLOAT_EQ(slot.spinHalf(false)->z, previous) << "the other half keeps the last step";
        previous = z;
    }
    // Between two steps the draw interpolates the halves.
    Matrix44 rotation, expected;
    Vector4 position;
    slot.buildAnimatedMatrix(rotation, position, 0.5f);
    // Half way between 1.75 and 1.875 is 1.8125; the blend is made on the angles, before the
    // matrix is built.
    eulerToMatrix(expected, Vector3{0.0f, 0.0f, 1.8125f, 0.0f}, slot.primaryOrder());
    expectMatrixNear(rotation, expected);
}

TEST_F(JointSlotTest, SpinAnglesDrawFromTheSpinSeedNotTheSlotCounter) {
    build(1, [](EflBuilder& b, u32 joint, u32) {
        b.u32At(joint, JointBlock::kSeed, 1000);
        b.u16At(joint, JointBlock::kSpinRecord, kSpinAt);
        // Component k draws at seed + k, angles first: the y angle takes 21 and the x velocity 23.
        // The bases stay 0, so each value is just range times draw.
        b.f32At(joint, kSpinAt + JointSpin::kAngle + 8 + 4, 2.0f); // y range
        b.f32At(joint, kSpinAt + JointSpin::kVelocity + 4, 3.0f);  // x velocity range
        b.u32At(joint, kSpinAt + JointSpin::kSeed, 20);
    });
    startSlot();
    EXPECT_FLOAT_EQ(slot.mpSpinState[0].y, 2.0f * EffectRandomTable::floatAt(21));
    // Both halves start from the same angles, so interpolating before the first step blends equal
    // values.
    EXPECT_FLOAT_EQ(slot.mpSpinState[1].y, slot.mpSpinState[0].y);
    EXPECT_FLOAT_EQ(slot.mpSpinState[2].x, 3.0f * EffectRandomTable::floatAt(23));
    EXPECT_EQ(slot.mCounter, 1003u) << "only the scale draws advance the slot's counter";
}

// Each of the six spin values has its own base, range and draw (seed + component), and the start
// angles give the primary rotation in the primary order.
TEST_F(JointSlotTest, EverySpinComponentStartsFromItsOwnBaseRangeAndDraw) {
    const f32 base[6] = {0.1f, 0.2f, 0.3f, 0.01f, 0.02f, 0.03f};
    const f32 range[6] = {0.5f, 0.25f, 0.125f, 0.4f, 0.2f, 0.1f};
    const u32 order = 2;
    build(1, [&](EflBuilder& b, u32 joint, u32) {
        b.u32At(joint, JointBlock::kWord0, order << 8);
        b.u16At(joint, JointBlock::kSpinRecord, kSpinAt);
        for (u32 k = 0; k < 6; ++k)
            b.f32At(joint, kSpinAt + 8 * k, base[k]).f32At(joint, kSpinAt + 8 * k + 4, range[k]);
        b.u32At(joint, kSpinAt + JointSpin::kSeed, 100);
    });
    startSlot();
    // Spin draws begin at the seed itself, here 100 to 105, while the slot's counter moves up
    // before a draw, so that a slot seed of 40 gives 41 first.
    f32 v[6];
    for (u32 k = 0; k < 6; ++k)
        v[k] = base[k] + range[k] * EffectRandomTable::floatAt(100 + k);
    for (u32 half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        EXPECT_FLOAT_EQ(slot.mpSpinState[half].x, v[0]);
        EXPECT_FLOAT_EQ(slot.mpSpinState[half].y, v[1]);
        EXPECT_FLOAT_EQ(slot.mpSpinState[half].z, v[2]);
    }
    EXPECT_FLOAT_EQ(slot.mpSpinState[2].x, v[3]);
    EXPECT_FLOAT_EQ(slot.mpSpinState[2].y, v[4]);
    EXPECT_FLOAT_EQ(slot.mpSpinState[2].z, v[5]);
    Matrix44 rotation, expected;
    Vector4 position;
    slot.buildPrimaryMatrix(rotation, position);
    eulerToMatrix(expected, Vector3{v[0], v[1], v[2], 0.0f}, order);
    expectMatrixNear(rotation, expected);
}

// Each flag bit of word 1 and each camera-facing value, alone.
TEST_F(JointSlotTest, EachJointBlockFlagBitSetsOnlyItsSlotFlag) {
    using S = EffectJointSlot;
    // The rows try the bits one at a time. Bit 2 sets nothing in mFlagsB because it goes to
    // mFlagsA, and a facing value of 3 acts like 2.
    const struct {
        u32 word1;
        u32 facing;
        u32 flagsB;
    } cases[] = {{0, 0, 0},
                 {1u << 0, 0, S::kMirrorAllowed},
                 {1u << 1, 0, S::kBlockFlag},
                 {1u << 2, 0, 0},
                 {1u << 4, 0, S::kSecondary},
                 {1u << 5, 0, S::kOffsetScaled},
                 {0, 1, S::kFaceCamera},
                 {0, 2, S::kFaceCamera | S::kTurnToCamera},
                 {0, 3, S::kFaceCamera | S::kTurnToCamera}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "word 1 " << c.word1 << " facing " << c.facing);
        build(1, [&](EflBuilder& b, u32 joint, u32) {
            b.u16At(joint, JointBlock::kWord1, c.word1).u16At(joint, JointBlock::kCameraFacing, c.facing);
        });
        // Has to come before startSlot(): start-up must drop the stale kSpinCurrent and kMirrored,
        // or they would appear next to kSpinOther in the compare below. The timer state shares the
        // word and is masked out there.
        slot.mFlagsB = S::kSpinCurrent | S::kMirrored; // what a previous run left
        startSlot();
        EXPECT_EQ(slot.mFlagsB & ~S::kTimerStateMask, S::kSpinOther | c.flagsB);
    }
}

// Each axis takes its own random factor, in the primary and in the animated builder.
TEST_F(JointSlotTest, BothBuildersScaleEachAxisByItsOwnRandomFactor) {
    effect_test::TrackBytes track(effect_test::trackFlags(0));
    track.vec3Key(0, {0, 0, 0, 0, 0, 0});
    build(1, [&](EflBuilder& b, u32 joint, u32) {
        // The factors are bases 8 bytes apart; the ranges between them stay 0, so the randoms
        // leave them exact. With the owner's scale the axes come to 2 * 1, 3 * 10 and 5 * 100, and
        // a mixed-up axis would give another number.
        const f32 factors[3] = {2.0f, 3.0f, 5.0f};
        for (u32 i = 0; i < 3; ++i)
            b.f32At(joint, JointBlock::kRandomScale + 8 * i, factors[i]);
        b.u16At(joint, JointBlock::kOffsetTrack, kJointTrackAt); // the animated builder's reason
        b.bytes(joint, kJointTrackAt, track.bytes());
    });
    startSlot();
    owner.mScale = {1.0f, 10.0f, 100.0f, 0.0f};
    Matrix44 rotation;
    Vector4 position;
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        // Cleared before each pass, so the animated builder cannot pass on the values the primary
        // one left.
        slot.mScale = {};
        if (animated)
            slot.buildAnimatedMatrix(rotation, position, 0.0f);
        else
            slot.buildPrimaryMatrix(rotation, position);
        EXPECT_FLOAT_EQ(slot.mScale.x, 2.0f);
        EXPECT_FLOAT_EQ(slot.mScale.y, 30.0f);
        EXPECT_FLOAT_EQ(slot.mScale.z, 500.0f);
        EXPECT_EQ(slot.mScale.w, 0.0f);
        EXPECT_FLOAT_EQ(slot.mUniformScale, 500.0f);
    }
}

// The offset track's randoms are the three draws after the scale's, the rotation track's the three
// after those (or after the scale's alone); each track samples with its own. A track that is not
// there leaves its part to the block's pose.
TEST_F(JointSlotTest, TheTrackRandomsAreDrawnInOrderAndEachTrackUsesItsOwn) {
    const Vector3 angles{0.3f, 0.2f, 0.1f, 0.0f};
    Vector4 q;
    eulerToQuat(q, angles, 0);
    effect_test::TrackBytes offsets(effect_test::trackFlags(0));
    offsets.vec3Key(0, {1, 2, 3, 4, 5, 6});
    effect_test::TrackBytes turns(effect_test::trackFlags(0));
    turns.vec3Key(0, {0.1f, 0.2f, 0.2f, 0.4f, 0.3f, 0.6f});
    constexpr u32 kTurnsAt = kJointTrackAt + 32;
    const struct {
        bool offsetTrack;
        bool rotationTrack;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offsetTrack << " rotation " << c.rotationTrack);
        build(1, [&](EflBuilder& b, u32 joint, u32) {
            b.f32At(joint, JointBlock::kPrimaryOffset, -7.0f);
            for (u32 i = 0; i < 4; ++i)
                b.f32At(joint, JointBlock::kPrimaryRotation + 4 * i, (&q.x)[i]);
            if (c.offsetTrack)
                b.u16At(joint, JointBlock::kOffsetTrack, kJointTrackAt)
                    .bytes(joint, kJointTrackAt, offsets.bytes());
            if (c.rotationTrack)
                b.u16At(joint, JointBlock::kRotationTrack, kTurnsAt).bytes(joint, kTurnsAt, turns.bytes());
        });
        startSlot(); // seed 0: the scale draws 1-3
        Matrix44 rotation, expected;
        Vector4 position;
        slot.buildAnimatedMatrix(rotation, position, 0.0f);
        const auto r = [](u32 index) { return EffectRandomTable::floatAt(index); };
        if (c.offsetTrack) {
            EXPECT_FLOAT_EQ(position.x, 1.0f + 2.0f * r(4));
            EXPECT_FLOAT_EQ(position.y, 3.0f + 4.0f * r(5));
            EXPECT_FLOAT_EQ(position.z, 5.0f + 6.0f * r(6));
        } else {
            EXPECT_EQ(position.x, -7.0f);
        }
        if (c.rotationTrack) {
            // Draws 1 to 3 went to the scale. An offset track takes 4 to 6 and pushes the rotation
            // track's to 7 to 9; without it the rotation track starts at 4.
            const u32 first = c.offsetTrack ? 7 : 4;
            eulerToMatrix(
                expected,
                Vector3{0.1f + 0.2f * r(first), 0.2f + 0.4f * r(first + 1), 0.3f + 0.6f * r(first + 2), 0.0f},
                0);
        } else {
            eulerToMatrix(expected, angles, 0);
        }
        expectMatrixNear(rotation, expected);
        slot.freeBuffers();
    }
}

TEST_F(JointSlotTest, MirroringNegatesTheSecondAndThirdAngleNotTheQuaternion) {
    const Vector3 angles{0.3f, 0.2f, 0.1f, 0.0f};
    const u32 order = 4;
    Vector4 q;
    eulerToQuat(q, angles, order);
    build(1, [&](EflBuilder& b, u32 joint, u32) {
        b.u32At(joint, JointBlock::kWord0, order << 8);
        b.f32At(joint, JointBlock::kPrimaryRotation, q.x).f32At(joint, JointBlock::kPrimaryRotation + 4, q.y);
        b.f32At(joint, JointBlock::kPrimaryRotation + 8, q.z)
            .f32At(joint, JointBlock::kPrimaryRotation + 12, q.w);
    });
    startSlot();
    Matrix44 plain, mirrored, expected;
    Vector4 position;
    slot.buildPrimaryMatrix(plain, position);
    eulerToMatrix(expected, angles, order);
    expectMatrixNear(plain, expected);

    // Set after the start, which clears this flag. The matrix must then be that of the angles
    // {0.3, -0.2, -0.1}, still in the block's order 4.
    slot.mFlagsB |= EffectJointSlot::kMirrored;
    slot.buildPrimaryMatrix(mirrored, position);
    eulerToMatrix(expected, Vector3{0.3f, -0.2f, -0.1f, 0.0f}, order);
    expectMatrixNear(mirrored, expected);
}

TEST_F(JointSlotTest, StartTakesThePoseAndFlagsOfTheJointBlock) {
    build(1, [](EflBuilder& b, u32 joint, u32) {
        // Hex digits of word 0 from the right: the third, 3, is the primary order and the sixth,
        // 7, the secondary one. The four above and between, 5, 6, 8 and 9, close up in the top
        // half of mFlagsA, which reads 0x9865.
        b.u32At(joint, JointBlock::kWord0, 0x98765300u);
        b.u16At(joint, JointBlock::kWord1, 0x0033); // bits 0, 1, 4, 5
        b.u16At(joint, JointBlock::kCameraFacing, 2);
        b.f32At(joint, JointBlock::kPrimaryOffset + 4, 7.0f).u32At(joint, JointBlock::kPrimaryJointNo, 12);
        b.f32At(joint, JointBlock::kSecondaryOffset + 8, -3.0f)
            .u32At(joint, JointBlock::kSecondaryJointNo, 14);
        // Only w is set, so the secondary quaternion is {0, 0, 0, 1}, no turn, and its matrix must
        // be the identity.
        b.f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f);
    });
    startSlot();
    EXPECT_EQ(slot.primaryOrder(), 3u);
    EXPECT_EQ(slot.secondaryOrder(), 7u);
    EXPECT_EQ(slot.mFlagsA >> 16, 0x9865u) << "relation, inheritance, secondary relation, top nibble";
    using S = EffectJointSlot;
    EXPECT_EQ(slot.mFlagsB & ~S::kTimerStateMask, S::kSpinOther | S::kSecondary | S::kOffsetScaled |
                                                      S::kMirrorAllowed | S::kBlockFlag | S::kFaceCamera |
                                                      S::kTurnToCamera);
    EXPECT_EQ(slot.mPrimaryJointNo, 12u);
    EXPECT_EQ(slot.mSecondaryJointNo, 14u);
    Matrix44 rotation;
    Vector4 position;
    slot.buildPrimaryMatrix(rotation, position);
    EXPECT_EQ(position.y, 7.0f);
    slot.buildSecondaryMatrix(rotation, position);
    EXPECT_EQ(position.z, -3.0f);
    expectMatrixNear(rotation, identityMatrix());
}

TEST_F(JointSlotTest, AnOffsetTrackIsSampledBetweenStepsAtTheOwnersFraction) {
    effect_test::TrackBytes track(effect_test::trackFlags(0));
    // At frame f the track gives f, 2 * f and 3 * f, as the ranges are 0. An expected value thus
    // shows the sampled frame directly: 4.5, 9 and 13.5 all mean frame 4.5.
    track.vec3Key(0, {0, 0, 0, 0, 0, 0}).vec3Key(10, {10, 0, 20, 0, 30, 0});
    build(1, [&](EflBuilder& b, u32 joint, u32) {
        b.u16At(joint, JointBlock::kOffsetTrack, kJointTrackAt);
        b.bytes(joint, kJointTrackAt, track.bytes());
    });
    startSlot();
    EXPECT_EQ(slot.mBufferBytes, 32u);
    ASSERT_NE(slot.mpAnimRandoms, nullptr);
    for (int i = 0; i < 5; ++i)
        slot.stepTimer();
    ASSERT_EQ(slot.mFrameCounter, 5u);
    owner.mTimeInterpolationRate = 0.5f;
    Matrix44 rotation;
    Vector4 position;
    slot.buildAnimatedMatrix(rotation, position, 0.5f);
    // One frame back (4), blended half way to 5.
    EXPECT_FLOAT_EQ(position.x, 4.5f);
    EXPECT_FLOAT_EQ(position.y, 9.0f);
    EXPECT_FLOAT_EQ(position.z, 13.5f);
    // Two whole steps add to the sampled frame without a call to stepTimer(): 4.5 + 2 = 6.5.
    owner.mStepCount = 2;
    slot.buildAnimatedMatrix(rotation, position, 0.5f);
    EXPECT_FLOAT_EQ(position.x, 6.5f) << "the whole steps of the frame move it on";
    slot.freeBuffers();
    EXPECT_EQ(slot.mpAnimRandoms, nullptr);
}

} // namespace

namespace {

TEST(JointSlotFrameMatrix, TheScaleMultipliesEachAxisRowAndLeavesTheTranslation) {
    EffectJointSlot slot;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            slot.mPrimaryMatrix.m[r][c] = static_cast<f32>(r * 4 + c + 1);
    const struct {
        Vector4 scale;
    } cases[] = {{{1.0f, 1.0f, 1.0f, 0.0f}}, {{2.0f, 1.0f, 1.0f, 0.0f}}, {{-0.5f, 3.0f, 0.0f, 7.0f}}};
    // In the last case row 0 is multiplied by -0.5, row 1 by 3 and row 2 by 0, fourth column
    // included, while row 3 stays 13 to 16.
    for (const auto& tc : cases) {
        slot.mScale = tc.scale;
        Matrix44 out;
        Matrix44& back = slot.getScaledFrameMatrix(out);
        EXPECT_EQ(&back, &out);
        const f32 factors[4] = {tc.scale.x, tc.scale.y, tc.scale.z, 1.0f}; // w of the scale is unused
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out.m[r][c], static_cast<f32>(r * 4 + c + 1) * factors[r])
                    << r << "," << c << " scale " << tc.scale.x << " " << tc.scale.y << " " << tc.scale.z;
    }
}

} // namespace
