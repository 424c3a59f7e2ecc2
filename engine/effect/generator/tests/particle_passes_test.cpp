// The per-particle steps of the generator's passes (the buffer flip, the reduced ballistic and
// damped routines, the custom routine, the finishing forms and the life records), the final-contact
// response, hit effects, the cull shape and the direction copy of the polygon kinds.
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/unit/effect_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using particle_test::EffectSystemScope;

using PassesTestGenerator = generator_test::InertGenerator;

// An owner that answers the custom routine's question and counts the units it makes and loses.
class PassesOwner : public uEffect {
public:
    // Holds the arguments of one checkParticle call. The pointers are stored as they came, so a
    // test can compare them with the addresses of its own record and block.
    struct Check {
        void* particle;
        void* block;
        bool finishing;
    };
    bool checkParticle(cParticleManager*, void* particle, void* block, bool finishing) override {
        // The call is logged before the answer is given, so refused particles are in the list too.
        // An empty list therefore proves that the owner was not asked.
        checks.push_back({particle, block, finishing});
        return keep;
    }
    uEffect* createChildUnit() override;
    // The default move, with a frame bit of its own to show that the bits are added.
    u32 applyExternalForce(u8 channel, f32 strength, const Vector3& offset, Vector3& position) override {
        forceChannels.push_back(channel);
        // The base class does the actual move. For channel 1 the force test sees strength times
        // offset added to the position; for channel 2 it sees no change.
        uEffect::applyExternalForce(channel, strength, offset, position);
        return 0x1000;
    }
    std::vector<u8> forceChannels;

    bool keep = true;
    std::vector<Check> checks;
    u32 made = 0;
    // Each child gets this pointer when it is made, so it must be set before the spawn whose
    // deletions are to be counted. Null means that nothing is counted.
    u32* pDeleted = nullptr;
};

class PassesChild : public uEffect {
public:
    explicit PassesChild(u32* deleted) : mpDeleted(deleted) {}
    ~PassesChild() override {
        if (mpDeleted != nullptr)
            ++*mpDeleted;
    }
    u32* mpDeleted;
};

// Defined below PassesChild because it needs the complete type. The new unit belongs to the
// caller, which has to place it on a line or delete it.
uEffect* PassesOwner::createChildUnit() {
    ++made;
    return new PassesChild(pDeleted);
}

// A record with the first position half at `p` and the halves as allocation leaves them.
ParticleRecord passesFreshRecord(const Vector4& p) {
    ParticleRecord r{};
    r.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    r.mPos[0] = p;
    // The second half starts with values that no test expects, in w as well, so a flip that failed
    // to write a component would show as -9.
    r.mPos[1] = {-9.0f, -9.0f, -9.0f, -9.0f};
    return r;
}

// With w left out the check still covers it and demands 0. Many tests rely on this to show that a
// w was cleared and not carried over.
void passesExpectVec(const Vector4& v, f32 x, f32 y, f32 z, f32 w = 0.0f) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

TEST(PassesFlipTest, AFlipSwapsTheHalvesCopiesThePreviousPositionAndCountsTheAge) {
    ParticleRecord r = passesFreshRecord({1.0f, 2.0f, 3.0f, 7.0f});
    // All bits are set beforehand to show that the flip stores its argument in place of the old
    // flags. If it only added bits, 0xFFFF would remain instead of 0x0180.
    r.mFrameFlags = 0xFFFF;
    r.flipBuffers(0x0180);
    EXPECT_EQ(r.currentHalf(), 1u);
    EXPECT_EQ(r.previousHalf(), 0u);
    EXPECT_NE(r.mHalfBits & ParticleRecord::kHalfLive, 0);
    // Half 1 held -9 in w and half 0 holds 7, so the expected 0 shows that the flip writes w
    // itself and keeps neither value.
    passesExpectVec(r.mPos[1], 1.0f, 2.0f, 3.0f); // w is not carried
    passesExpectVec(r.mPos[0], 1.0f, 2.0f, 3.0f, 7.0f);
    EXPECT_EQ(r.mAge, 1u);
    EXPECT_EQ(r.mFrameFlags, 0x0180);

    // Half 1 is current now, so this stands for a step's result. The next flip has to carry it
    // into half 0, over the old 1, 2, 3, 7.
    r.mPos[1] = {4.0f, 5.0f, 6.0f, 0.0f};
    r.flipBuffers(0);
    EXPECT_EQ(r.currentHalf(), 0u);
    EXPECT_EQ(r.previousHalf(), 1u);
    passesExpectVec(r.mPos[0], 4.0f, 5.0f, 6.0f);
    EXPECT_EQ(r.mAge, 2u);
    EXPECT_EQ(r.mFrameFlags, 0);
}

// Sets up one moving particle for the vertex routines. After SetUp's flip, half 1 is current, both
// halves are at 10, 20, 30, the age is 1 and the frame flags are 0. Some tests call SetUp again to
// restart the block and the record; the owner's logs and the generator's other fields carry on
// from before.
class PassesVertexTest : public testing::Test {
protected:
    void SetUp() override {
        generator.mpOwner = &owner;
        block = {};
        block.mMotion.mHeader.setState(VertexBlockHeader::kColliding);
        block.mMotion.mHeader.mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
        record = passesFreshRecord({10.0f, 20.0f, 30.0f, 0.0f});
        record.flipBuffers(0);
    }
    // Looks up the current half on each call, so it still gives the right position after a test
    // has flipped the record.
    const Vector4& current() const { return record.mPos[record.currentHalf()]; }

    // Declared first, so it is constructed before the owner and the generator and destroyed after
    // them.
    EffectSystemScope effect;
    PassesOwner owner;
    PassesTestGenerator generator;
    BallisticVertexBlock block;
    ParticleRecord record;
};

// The step is the velocity with the falling speed taken from y: 1, 2 - 0.5, 3. It moves the
// position and becomes the direction without being normalised. Only then do the velocity and the
// falling speed change, so the new values 1.5, 2, 2 and 0.75 first count in the next step.
TEST_F(PassesVertexTest, RoutineNineMovesByTheStepThenAcceleratesAndFalls) {
    VertexMotionBlock& m = block.mMotion;
    m.mVelocity = {1.0f, 2.0f, 3.0f, 0.0f};
    m.mFallingSpeed = 0.5f;
    m.mGravity = 0.25f;
    block.mAccelerationVector = {0.5f, 0.0f, -1.0f, 0.0f};
    ASSERT_TRUE(generator.stepVertexRoutine9(&record, &block));
    passesExpectVec(current(), 11.0f, 21.5f, 33.0f);
    passesExpectVec(m.mHeader.mDirection, 1.0f, 1.5f, 3.0f);
    passesExpectVec(m.mVelocity, 1.5f, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(m.mFallingSpeed, 0.75f);
    EXPECT_EQ(record.mFrameFlags, 0x180);
    // The routine writes the current half only and does not flip. The previous half keeps the
    // start of the step.
    passesExpectVec(record.mPos[record.previousHalf()], 10.0f, 20.0f, 30.0f);
}

TEST_F(PassesVertexTest, AStepTooShortLeavesTheDirection) {
    // Squared step lengths around the limit 1.1920929e-7.
    // 2^-12 twice gives exactly the limit, which is still too short.
    const f32 atLimit = std::ldexp(1.0f, -12);
    // The squares are 0, 1.0e-8, 2^-24 + 2^-24 = 2^-23 and 1.6e-7. Only the last is above the
    // limit, so only there does the step replace the direction.
    const struct {
        f32 vx;
        f32 vy;
        bool replaced;
    } cases[] = {
        {0.0f, 0.0f, false}, {1.0e-4f, 0.0f, false}, {atLimit, atLimit, false}, {4.0e-4f, 0.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vx);
        // Puts back the direction 0, 0, 1 and the position, which the case before may have
        // changed.
        SetUp();
        block.mMotion.mVelocity = {c.vx, c.vy, 0.0f, 0.0f};
        ASSERT_TRUE(generator.stepVertexRoutine9(&record, &block));
        if (c.replaced)
            passesExpectVec(block.mMotion.mHeader.mDirection, c.vx, c.vy, 0.0f);
        else
            passesExpectVec(block.mMotion.mHeader.mDirection, 0.0f, 0.0f, 1.0f);
        // Acceleration, gravity and falling speed are all 0 here, so routine 9 left the velocity
        // as it was and routine 10 meets the same short step.
        ASSERT_TRUE(generator.stepVertexRoutine10(&record, &block));
        if (!c.replaced)
            passesExpectVec(block.mMotion.mHeader.mDirection, 0.0f, 0.0f, 1.0f);
    }
}

// The return value tells whether the particle lives on: a frozen one gives true without being
// moved, a dead one gives false. The velocity of 1 is there so that a routine which ignored the
// frozen state would shift x to 11.
TEST_F(PassesVertexTest, FrozenParticlesStayAndDeadOnesAreRefusedByEveryRoutine) {
    block.mMotion.mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    block.mMotion.mHeader.setState(VertexBlockHeader::kFrozen);
    EXPECT_TRUE(generator.stepVertexRoutine9(&record, &block));
    EXPECT_TRUE(generator.stepVertexRoutine10(&record, &block));
    EXPECT_TRUE(generator.stepVertexCustom(&record, &block));
    EXPECT_TRUE(generator.finishVertexCustom(&record, &block));
    passesExpectVec(current(), 10.0f, 20.0f, 30.0f);
    // The flags are still those of SetUp's flip, so a frozen particle does not get the 0x180 that
    // a step reports.
    EXPECT_EQ(record.mFrameFlags, 0);

    block.mMotion.mHeader.setState(VertexBlockHeader::kDead);
    EXPECT_FALSE(generator.stepVertexRoutine9(&record, &block));
    EXPECT_FALSE(generator.stepVertexRoutine10(&record, &block));
    EXPECT_FALSE(generator.stepVertexCustom(&record, &block));
    EXPECT_FALSE(generator.finishVertexCustom(&record, &block));
    EXPECT_TRUE(owner.checks.empty()); // the owner is asked only about moving particles
}

// The position moves by the full velocity first, 10 + 2 and 20 + 4, and the factor 0.5 is applied
// afterwards, to the velocity and to the speed. Gravity is added to the falling speed undamped: 0
// - 0.5 = -0.5.
TEST_F(PassesVertexTest, RoutineTenDampsTheSpeedAndVelocityAndLeavesTheBytesPastItsBlock) {
    VertexMotionBlock& m = block.mMotion;
    m.mVelocity = {2.0f, 4.0f, 0.0f, 0.0f};
    m.mSpeed = 8.0f;
    m.mAcceleration = 0.5f; // the damping factor
    m.mGravity = -0.5f;
    // This field lies past the part of the block that routine 10 works on. The sevens would change
    // if the routine accelerated the particle or wrote beyond its own block.
    block.mAccelerationVector = {7.0f, 7.0f, 7.0f, 7.0f};
    ASSERT_TRUE(generator.stepVertexRoutine10(&record, &block));
    passesExpectVec(current(), 12.0f, 24.0f, 30.0f);
    passesExpectVec(m.mVelocity, 1.0f, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(m.mSpeed, 4.0f);
    EXPECT_FLOAT_EQ(m.mFallingSpeed, -0.5f);
    passesExpectVec(block.mAccelerationVector, 7.0f, 7.0f, 7.0f, 7.0f);
}

TEST_F(PassesVertexTest, AForceChannelMovesTheParticleAndAPendingPostStepIsReported) {
    VertexMotionBlock& m = block.mMotion;
    m.mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    m.mHeader.mForceChannel = 1;
    m.mHeader.mForceStrength = 2.0f;
    m.mMotionFlags = VertexMotion::kPostStepPending | VertexMotion::kFollowJoint;
    generator.mFrameOffset = {0.0f, 0.5f, -1.0f, 0.0f};
    ASSERT_TRUE(generator.stepVertexRoutine9(&record, &block));
    // The step gives 11, 20, 30, and the force adds 2 times 0, 0.5, -1, which makes 11, 21, 28.
    passesExpectVec(current(), 11.0f, 21.0f, 28.0f);
    // The value joins three sources: 0x180 from the step, 0x800 for the pending post step and
    // 0x1000 from the owner.
    EXPECT_EQ(record.mFrameFlags, 0x1980);
    // Reporting the post step uses up its bit, while the bit for following the joint stays set for
    // later steps.
    EXPECT_EQ(m.mMotionFlags, VertexMotion::kFollowJoint);

    // Another channel leaves the position to the step; channel 0 asks the owner nothing.
    m.mHeader.mForceChannel = 2;
    // The flip carries 11, 21, 28 into the new current half and clears the frame flags, so the
    // next check sees only what routine 10 adds.
    record.flipBuffers(0);
    ASSERT_TRUE(generator.stepVertexRoutine10(&record, &block));
    passesExpectVec(current(), 12.0f, 21.0f, 28.0f);
    // The step's 0x180 and the owner's 0x1000. The 0x800 does not come back, as the step before
    // has cleared the pending bit.
    EXPECT_EQ(record.mFrameFlags, 0x1180);
    m.mHeader.mForceChannel = 0;
    ASSERT_TRUE(generator.stepVertexRoutine9(&record, &block));
    ASSERT_TRUE(generator.stepVertexRoutine10(&record, &block));
    // Four steps were made but only two entries logged, since the last two ran on channel 0.
    EXPECT_EQ(owner.forceChannels, (std::vector<u8>{1, 2}));
}

// The owner's answer is handed back unchanged by both forms. They differ only in the flag they
// pass: false while stepping, true when finishing.
TEST_F(PassesVertexTest, TheCustomRoutineAsksTheOwnerWithItsForm) {
    owner.keep = false;
    EXPECT_FALSE(generator.stepVertexCustom(&record, &block));
    owner.keep = true;
    EXPECT_TRUE(generator.finishVertexCustom(&record, &block));
    ASSERT_EQ(owner.checks.size(), 2u);
    EXPECT_EQ(owner.checks[0].particle, &record);
    EXPECT_EQ(owner.checks[0].block, &block);
    EXPECT_FALSE(owner.checks[0].finishing);
    EXPECT_TRUE(owner.checks[1].finishing);
}

// A finishing form does not add the velocity to the position. It sets the direction, here 1 - 3 =
// -2 in y, and may shift the particle by the joint's velocity. The bits it returns are also the
// record's frame flags, and 0x800 appears both for a pending post step and for following.
TEST_F(PassesVertexTest, TheFinishingFormsTakeTheDirectionAndFollowTheJoint) {
    EffectJointSlot slot;
    slot.mVelocity = {1.0f, -2.0f, 0.5f, 0.0f};
    generator.mpJointSlot = &slot;
    const struct {
        u16 flags;
        u32 bits;
        bool followed;
        u16 flagsAfter;
    } cases[] = {
        {0, 0x180, false, 0},
        {VertexMotion::kPostStepPending, 0x980, false, 0},
        {VertexMotion::kFollowJoint, 0x980, true, VertexMotion::kFollowJoint},
        // A pending post step is taken first: the particle does not follow in that step.
        {VertexMotion::kPostStepPending | VertexMotion::kFollowJoint, 0x980, false,
         VertexMotion::kFollowJoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SetUp();
        generator.mpJointSlot = &slot;
        block.mMotion.mVelocity = {0.0f, 1.0f, 0.0f, 0.0f};
        block.mMotion.mFallingSpeed = 3.0f;
        block.mMotion.mMotionFlags = c.flags;
        // SetUp leaves both halves equal. Different values show that following shifts each half by
        // the same amount from its own place, so the distance between the two positions is kept.
        record.mPos[0] = {1.0f, 1.0f, 1.0f, 0.0f};
        record.mPos[1] = {2.0f, 2.0f, 2.0f, 0.0f};
        EXPECT_EQ(generator.finishVertexBallistic(&record, &block), c.bits);
        EXPECT_EQ(record.mFrameFlags, c.bits);
        EXPECT_EQ(block.mMotion.mMotionFlags, c.flagsAfter);
        passesExpectVec(block.mMotion.mHeader.mDirection, 0.0f, -2.0f, 0.0f);
        // Turns the flag into a factor: 1 adds the slot's velocity of 1, -2, 0.5 to the expected
        // positions, 0 expects them unmoved.
        const f32 d = c.followed ? 1.0f : 0.0f;
        passesExpectVec(record.mPos[0], 1.0f + d, 1.0f - 2.0f * d, 1.0f + 0.5f * d);
        passesExpectVec(record.mPos[1], 2.0f + d, 2.0f - 2.0f * d, 2.0f + 0.5f * d);
    }
}

// Here the joint moves the centre, 3 + 4 = 7 in z, and the record stays where it is. Unlike in the
// ballistic form, a pending post step does not hold the following back.
TEST_F(PassesVertexTest, TheSwirlCentreFollowsTheJointEvenWhenThePostStepWasPending) {
    EffectJointSlot slot;
    slot.mVelocity = {0.0f, 0.0f, 4.0f, 0.0f};
    generator.mpJointSlot = &slot;
    SwirlVertexBlock swirl{};
    swirl.mMotion.mHeader.setState(VertexBlockHeader::kColliding);
    swirl.mMotion.mMotionFlags = VertexMotion::kPostStepPending | VertexMotion::kFollowJoint;
    swirl.mCentre = {1.0f, 2.0f, 3.0f, 0.0f};
    EXPECT_EQ(generator.finishVertexSwirl(&record, &swirl), 0x980u);
    passesExpectVec(swirl.mCentre, 1.0f, 2.0f, 7.0f);
    passesExpectVec(current(), 10.0f, 20.0f, 30.0f);

    // With neither bit set the centre must stay at 7, and the call returns the plain 0x180.
    swirl.mMotion.mMotionFlags = 0;
    EXPECT_EQ(generator.finishVertexSwirl(&record, &swirl), 0x180u);
    passesExpectVec(swirl.mCentre, 1.0f, 2.0f, 7.0f);
}

// Places a life record in a plain buffer, as the pool would hold it. Records start at byte 64 and
// are found by the particle's index times the record size. Index 1 is used so that the
// multiplication matters. SetUp does not reset mKindBits, so each test sets its own.
class PassesLifeTest : public testing::Test {
protected:
    void SetUp() override {
        generator.mpOwner = &owner;
        generator.mpBuffer = buffer;
        generator.mBufferSize = sizeof(buffer);
        generator.mLifeRecordOffset = 64;
        generator.mLifeRecordSize = sizeof(LifeFade);
        std::memset(buffer, 0, sizeof(buffer));
        record = passesFreshRecord({});
        record.mIndex = 1;
    }
    LifeFade& fade() { return *reinterpret_cast<LifeFade*>(buffer + 64 + sizeof(LifeFade)); }
    // A record fading in over 3 steps.
    void fadingIn() {
        // The counter and the value stay 0 from SetUp's memset, so the first step is the one that
        // reaches 1.
        fade().mPhase = LifePhase::kFadeIn;
        fade().mFadeIn = 3;
        fade().mFadeOut = 2;
    }

    EffectSystemScope effect;
    PassesOwner owner;
    PassesTestGenerator generator;
    alignas(16) u8 buffer[256];
    ParticleRecord record;
};

TEST_F(PassesLifeTest, TheLifeModeChoosesTheRecordStepAndBitThirtySquaresTheFade) {
    fadingIn();
    generator.mKindBits = 1u << ParticleKindBits::kSortModeShift;
    EXPECT_TRUE(generator.stepLifeRecord(record));
    EXPECT_FLOAT_EQ(fade().mValue, 0.5f); // (1 + 1) / (3 + 1)
    EXPECT_NE(record.mFrameFlags & LifeParticle::kFlagValueChanged, 0);

    // The step above has already advanced the counter, so the record is rebuilt. The same fade
    // step then gives 0.5 * 0.5 = 0.25 with squaring on.
    SetUp();
    fadingIn();
    generator.mKindBits = (2u << ParticleKindBits::kSortModeShift) | ParticleKindBits::kSquaredFade;
    EXPECT_TRUE(generator.stepLifeRecord(record));
    EXPECT_FLOAT_EQ(fade().mValue, 0.25f);
}

// Two equal copies are stepped, one through stepLifeRecord and one by calling the expected update
// directly. The results, the bytes and the flags must then agree. The modes go in pairs: 1 and 2
// fade, 3 and 4 track, 5 and 6 delayed, 7 and 8 curve.
TEST_F(PassesLifeTest, EachLifeModeStepsItsKindOfRecord) {
    // A fade record still in its delay: each kind of record reads these bytes differently.
    auto fill = [](u8* at) {
        LifeFade r{};
        r.mValue = 0.25f;
        r.mFadeIn = 2;
        r.mFadeOut = 4;
        r.mCounter = 3;
        r.mPhase = LifePhase::kDelay;
        // Clears the 48 bytes of the largest record first, so that the curve update reads zeros
        // past the fade fields and both copies start out equal.
        std::memset(at, 0, 48);
        std::memcpy(at, &r, sizeof(r));
    };
    for (u32 mode = 1; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        SetUp();
        generator.mKindBits = mode << ParticleKindBits::kSortModeShift;
        generator.mLifeRecordSize = mode >= 7 ? 48 : 16;
        // Particle 1's record again, but with this mode's size: byte 80 for 16-byte records and
        // byte 112 for 48-byte ones.
        u8* at = buffer + 64 + generator.mLifeRecordSize;
        fill(at);
        alignas(16) u8 copy[48];
        fill(copy);
        LifeParticle life;
        bool expected;
        if (mode <= 2)
            expected = generator.updateLifeFade(life, *reinterpret_cast<LifeFade*>(copy));
        else if (mode <= 4)
            expected = generator.updateLifeTrack(life, *reinterpret_cast<LifeTrack*>(copy));
        else if (mode <= 6)
            expected = generator.updateLifeDelayed(life, *reinterpret_cast<LifeFade*>(copy));
        else
            expected = generator.updateLifeCurve(life, *reinterpret_cast<LifeCurve*>(copy));
        EXPECT_EQ(generator.stepLifeRecord(record), expected);
        EXPECT_EQ(std::memcmp(at, copy, generator.mLifeRecordSize), 0);
        EXPECT_EQ(record.mFrameFlags, life.mFlags);
    }
}

TEST_F(PassesLifeTest, TheLastFadeOutStepEndsTheLifeAndModeZeroHasNoRecord) {
    fade().mPhase = LifePhase::kFadeOut;
    fade().mFadeOut = 2;
    // One step before the end of a fade-out of 2. The next step completes it, so the record turns
    // dead and the call returns false.
    fade().mCounter = 1;
    fade().mValue = 0.5f;
    generator.mKindBits = (1u << ParticleKindBits::kSortModeShift) | ParticleKindBits::kSquaredFade;
    EXPECT_FALSE(generator.stepLifeRecord(record));
    EXPECT_EQ(fade().mPhase, LifePhase::kDead);

    SetUp();
    fade().mValue = 0.5f;
    // The squaring bit is set on purpose: without a life record it must do nothing, or 0.5 would
    // become 0.25.
    generator.mKindBits = ParticleKindBits::kSquaredFade; // life mode 0
    EXPECT_TRUE(generator.stepLifeRecord(record));
    EXPECT_FLOAT_EQ(fade().mValue, 0.5f);
}

TEST_F(PassesLifeTest, ARecordPastThePoolBufferIsNotTouched) {
    generator.mKindBits = 1u << ParticleKindBits::kSortModeShift;
    // Even at one byte a record this index would start at 64 + 200 = 264, past the 256 bytes of
    // the buffer. The particle is kept and nothing is written.
    record.mIndex = 200;
    EXPECT_TRUE(generator.stepLifeRecord(record));
    for (u8 b : buffer)
        ASSERT_EQ(b, 0);
}

class PassesHitTest : public testing::Test {
protected:
    // The first byte of the block is the contact mode, the second the set of results it asks for.
    void setHitBlock(u8 mode, u8 results) {
        hitBlock[0] = mode;
        hitBlock[1] = results;
        generator.mVertexSubBlock = EffectDataView(hitBlock, sizeof(hitBlock));
    }
    PassesTestGenerator generator;
    u8 hitBlock[32] = {};
};

// Modes 0, 1 and 2 make the particle dead, frozen or passing, and 7 leaves its state alone. Dead
// and frozen ones are put at the contact point plus 0.5 along the normal, 2 + 0.5 = 2.5 in y,
// unless keep is set. The w of 9 is not copied.
TEST_F(PassesHitTest, TheContactModeStopsSticksOrPassesTheParticle) {
    const Vector4 p{1.0f, 2.0f, 3.0f, 9.0f};
    const Vector4 n{0.0f, 1.0f, 0.0f, 0.0f};
    const struct {
        u8 mode;
        bool keep;
        u8 state;
        bool moved;
    } cases[] = {
        {0, false, VertexBlockHeader::kDead, true},     {0, true, VertexBlockHeader::kDead, false},
        {1, false, VertexBlockHeader::kFrozen, true},   {1, true, VertexBlockHeader::kFrozen, false},
        {2, false, VertexBlockHeader::kPassing, false}, {7, false, VertexBlockHeader::kColliding, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " keep " << c.keep);
        setHitBlock(c.mode, 0);
        VertexBlockHeader header{};
        // The state shares its field with this flag bit, so a change of state must leave the bit
        // set.
        header.mState = VertexBlockHeader::kGravityByJointY | VertexBlockHeader::kColliding;
        Vector4 out{5.0f, 5.0f, 5.0f, 5.0f};
        EXPECT_EQ(generator.hitResponse(&header, p, n, 0.5f, c.keep, out), 0u);
        EXPECT_EQ(header.state(), c.state);
        EXPECT_NE(header.mState & VertexBlockHeader::kGravityByJointY, 0);
        if (c.moved)
            passesExpectVec(out, 1.0f, 2.5f, 3.0f);
        else
            passesExpectVec(out, 5.0f, 5.0f, 5.0f, 5.0f);
    }
}

// The asked bits are not passed straight through: 1 becomes 4, 2 becomes 8 and 4 becomes 2, so 7
// gives 4 + 8 + 2 = 14. Bits above the lowest three have no effect.
TEST_F(PassesHitTest, TheResultBitsAreTheOnesTheBlockAsksFor) {
    const struct {
        u8 asked;
        u32 result;
    } cases[] = {{0, 0}, {1, 4}, {2, 8}, {4, 2}, {7, 14}, {0xF8, 0}};
    for (const auto& c : cases) {
        setHitBlock(2, c.asked);
        VertexBlockHeader header{};
        Vector4 out{};
        EXPECT_EQ(generator.hitResponse(&header, {}, {}, 0.0f, false, out), c.result) << int(c.asked);
    }
    // Without a hit block nothing is asked and the mode reads as a stop.
    generator.mVertexSubBlock = EffectDataView();
    VertexBlockHeader header{};
    Vector4 out{};
    EXPECT_EQ(generator.hitResponse(&header, {}, {}, 0.0f, true, out), 0u);
    EXPECT_EQ(header.state(), VertexBlockHeader::kDead);
}

class PassesHitEffectTest : public testing::Test {
protected:
    void SetUp() override {
        list = particle_test::loadList(particle_test::elementList(nullptr));
        units = std::make_unique<sUnit>(kLines, 64);
        // Made with new because the unit manager takes it over. A test that does not add it to a
        // line has to delete it itself.
        owner = new PassesOwner();
        owner->pDeleted = &deleted;
        generator.mpOwner = owner;
    }
    void TearDown() override {
        units.reset();
        // The static pointer would otherwise still point to the destroyed manager when the next
        // test runs.
        sUnit::mpInstance = nullptr;
    }
    // Collects the units of one line in list order. The cast holds because these tests put only
    // uEffect units on the lines.
    std::vector<uEffect*> line(u32 index) {
        std::vector<uEffect*> out;
        for (cUnit* u = units->getLine(index).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<uEffect*>(u));
        return out;
    }

    static constexpr u32 kLines = 4;
    EffectSystemScope effect;
    std::unique_ptr<rEffectList> list;
    std::unique_ptr<sUnit> units;
    PassesOwner* owner = nullptr; // held by the unit manager once added
    PassesTestGenerator generator;
    u32 deleted = 0;
};

TEST_F(PassesHitEffectTest, AHitEffectTakesTheOwnersSettingsAndMovesOnTheNextLine) {
    // The owner must be on a line before the spawn, since the new unit's line is derived from it:
    // 1 + 1 = 2.
    ASSERT_TRUE(units->add(1, owner));
    owner->mDeltaTimeCoef = 0.5f;
    owner->mScale = {2.0f, 3.0f, 4.0f, 9.0f};
    owner->mParticleScale = 1.5f;
    owner->mKillNo = 12;
    owner->setParticleVolume(1);
    owner->setFilterVolume(1);
    owner->setLifeFrameVolume(0);
    owner->setFlag(uBaseEffect::kModeTextureOmit, true);
    owner->setDrawView(0x5);
    owner->mChainLevel = 1;

    const Vector3 at{1.0f, 2.0f, 3.0f, 0.0f};
    const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
    generator.spawnHitEffect(list.get(), 0x30, 0x7, &at, &up, 0, 4);
    const std::vector<uEffect*> spawned = line(2);
    ASSERT_EQ(spawned.size(), 1u);
    const uEffect& unit = *spawned[0];
    EXPECT_EQ(unit.mpEffectList, list.get());
    EXPECT_EQ(unit.mGroupFlag, 0x30u);
    EXPECT_EQ(unit.mMaterialFlag, 0x7u);
    EXPECT_EQ(unit.mDeltaTimeCoef, 0.5f);
    // The owner's scale has 9 in w, but the check expects 0, so only x, y and z are taken over.
    passesExpectVec({unit.mScale.x, unit.mScale.y, unit.mScale.z, unit.mScale.w}, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(unit.mParticleScale, 1.5f);
    EXPECT_EQ(unit.mKillNo, 12u);
    EXPECT_EQ(unit.getParticleVolume(), 1u);
    EXPECT_EQ(unit.getFilterVolume(), 1u);
    EXPECT_EQ(unit.getLifeFrameVolume(), 0u);
    EXPECT_TRUE(unit.isTextureOmitMode());
    EXPECT_EQ(unit.getDrawView(), 0x5u);
    // One more than the owner's level. This count is what ends a chain of effects that spawn
    // further effects.
    EXPECT_EQ(unit.mChainLevel, 2u);
    EXPECT_FLOAT_EQ(unit.mPos.x, 1.0f);
    EXPECT_FLOAT_EQ(unit.mPos.y, 2.0f);
    EXPECT_FLOAT_EQ(unit.mPos.z, 3.0f);
    EXPECT_FLOAT_EQ(unit.mDir.y, 1.0f);
    EXPECT_EQ(owner->made, 1u);
}

TEST_F(PassesHitEffectTest, TheLastLineHoldsTheHitEffectOfAnOwnerOnIt) {
    ASSERT_TRUE(units->add(kLines - 1, owner));
    const Vector3 at{};
    generator.spawnHitEffect(list.get(), 1, 1, &at, nullptr, 0, 6);
    EXPECT_EQ(line(kLines - 1).size(), 2u);
    EXPECT_EQ(deleted, 0u);
}

TEST_F(PassesHitEffectTest, ARefusedUnitIsDeletedAndTheChainLevelStopsSpawning) {
    // Without a unit manager the new unit has nowhere to live.
    PassesOwner lone;
    lone.pDeleted = &deleted;
    generator.mpOwner = &lone;
    // Keeps the manager alive outside the fixture while the static pointer is null. Both are put
    // back below so that TearDown finds them as usual.
    std::unique_ptr<sUnit> saved = std::move(units);
    sUnit::mpInstance = nullptr;
    generator.spawnHitEffect(list.get(), 1, 1, nullptr, nullptr, 0, 6);
    EXPECT_EQ(lone.made, 1u);
    // The unit was made first and refused afterwards, so the generator had to delete it.
    EXPECT_EQ(deleted, 1u);
    units = std::move(saved);
    sUnit::mpInstance = units.get();
    delete owner; // never added

    // At the limit the spawn stops before asking the owner for a unit, so made stays at 1.
    lone.mChainLevel = static_cast<u8>((*effect).mChildUnitLevel);
    generator.spawnHitEffect(list.get(), 1, 1, nullptr, nullptr, 0, 6);
    EXPECT_EQ(lone.made, 1u);
    generator.spawnHitEffect(nullptr, 1, 1, nullptr, nullptr, 0, 6);
    EXPECT_EQ(lone.made, 1u);
}

class PassesShapeTest : public testing::Test {
protected:
    void SetUp() override {
        generator.mpOwner = &owner;
        owner.setBoundaryType(2);
        slot.mPrimaryMatrix.m[3][0] = 1.0f;
        slot.mPrimaryMatrix.m[3][1] = 2.0f;
        slot.mPrimaryMatrix.m[3][2] = 3.0f;
        slot.mUniformScale = 2.0f;
        generator.mpJointSlot = &slot;
        generator.mBoxMin = {-1.0f, -2.0f, -3.0f, 0.0f};
        generator.mBoxMax = {1.0f, 2.0f, 3.0f, 0.0f};
        generator.mCullRadius = 1.5f;
        generator.mCullDistanceSq = 100.0f;
    }
    // Replaces only the four bits of the cull mode and keeps the rest of the seed word.
    void cullMode(u32 mode) {
        generator.mSeedWord = (generator.mSeedWord & ~(0xFu << ParticleSeedWord::kCullModeShift)) |
                              (mode << ParticleSeedWord::kCullModeShift);
    }

    EffectSystemScope effect;
    PassesOwner owner;
    EffectJointSlot slot;
    PassesTestGenerator generator;
};

// The joint sits at 1, 2, 3 with scale 2. The radius becomes 1.5 * 2 = 3, and the box corners are
// the centre plus twice the element's box: 1 - 2 = -1 up to 1 + 2 = 3 in x.
TEST_F(PassesShapeTest, TheElementsShapeSitsAtItsJointScaledByTheJoint) {
    cullMode(ParticleCullMode::kSphere | ParticleCullMode::kBox | ParticleCullMode::kDistance);
    cParticleGenerator::ShapeInfo shape;
    ASSERT_TRUE(generator.buildShapeInfo(shape));
    passesExpectVec(shape.mCentre, 1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(shape.mRadius, 3.0f);
    passesExpectVec(shape.mBoxA, -1.0f, -2.0f, -3.0f);
    passesExpectVec(shape.mBoxB, 3.0f, 6.0f, 9.0f);
    EXPECT_FLOAT_EQ(shape.mDistanceSq, 100.0f); // not scaled
    EXPECT_EQ(shape.mSphereValid, 1);
    EXPECT_EQ(shape.mBoxValid, 1);
    EXPECT_EQ(shape.mDistanceValid, 1);
    EXPECT_EQ(shape.mCullMode, 2);

    // The same shape object is filled again, so the zeros below show that the valid marks of the
    // first call are cleared.
    cullMode(ParticleCullMode::kBox);
    ASSERT_TRUE(generator.buildShapeInfo(shape));
    EXPECT_EQ(shape.mSphereValid, 0);
    EXPECT_EQ(shape.mDistanceValid, 0);
    EXPECT_EQ(shape.mBoxValid, 1);

    cullMode(0);
    EXPECT_FALSE(generator.buildShapeInfo(shape));
}

TEST_F(PassesShapeTest, AnOwnerCullingByItsListTakesTheListsBoundsAtItsPosition) {
    cullMode(ParticleCullMode::kSphere);
    constexpr u32 kRecordAt = 32;
    std::unique_ptr<rEffectList> list = particle_test::loadList([&] {
        particle_test::EflBuilder b(1, 0);
        const u32 common = b.addCommonBlock();
        b.element(0, {{common, 0}, {}, {}, {}});
        const u32 options = b.addBlock(96);
        b.options(options);
        // The u16 at offset 8 says where in the block the bounds record starts. The two bits set
        // in the u32 come out as a valid sphere and a valid distance.
        b.u32At(options, 4, (1u << 20) | (4u << 20)).u16At(options, 8, kRecordAt);
        b.f32At(options, kRecordAt + 32, 5.0f).f32At(options, kRecordAt + 36, 49.0f);
        return b.build();
    }());
    owner.mpEffectList = list.get();
    // Switches from the element's shape to the list's. The centre is then the owner's position,
    // and the joint's scale of 2 leaves the radius at 5.
    owner.mPackedParams |= uBaseEffect::kListBounds;
    owner.mPos = {4.0f, 5.0f, 6.0f, 0.0f};
    cParticleGenerator::ShapeInfo shape;
    ASSERT_TRUE(generator.buildShapeInfo(shape));
    passesExpectVec(shape.mCentre, 4.0f, 5.0f, 6.0f);
    EXPECT_FLOAT_EQ(shape.mRadius, 5.0f);
    EXPECT_FLOAT_EQ(shape.mDistanceSq, 49.0f);
    EXPECT_EQ(shape.mSphereValid, 1);
    EXPECT_EQ(shape.mBoxValid, 0);
    EXPECT_EQ(shape.mDistanceValid, 1);
    EXPECT_EQ(shape.mCullMode, 2);

    // The list's bounds decide alone: without their record there is no shape, whatever the
    // element's.
    owner.mpEffectList = nullptr;
    EXPECT_FALSE(generator.buildShapeInfo(shape));
}

// The point is treated as a row vector: x is 1*1 - 1*5 + 2*9 + 13 = 27. Its own w of 99 does not
// enter, and the result's w is computed from the fourth column like the others.
TEST(PassesTransformTest, APointIsTurnedByTheRowsAndMovedByTheLastOnAllFourComponents) {
    Matrix44 m;
    const f32 rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    std::memcpy(m.m, rows, sizeof(rows));
    Vector4 p{1.0f, -1.0f, 2.0f, 99.0f};
    // In place: the point is read before it is written.
    cParticleGenerator::transformPoint(p, m, p);
    passesExpectVec(p, 1 - 5 + 18 + 13, 2 - 6 + 20 + 14, 3 - 7 + 22 + 15, 4 - 8 + 24 + 16);
}

TEST(PassesDirectionCopyTest, EachLiveParticlesDirectionFillsBothHalvesOfItsPair) {
    EffectSystemScope effect;
    PassesTestGenerator generator;
    constexpr u32 kStride = 192;
    // Two records of 192 bytes come first, then their two 64-byte vertex blocks from byte 384. The
    // zeroed buffer also ends the list, as the second record's mpNext stays null.
    alignas(16) u8 buffer[2 * kStride + 2 * 64] = {};
    auto* first = reinterpret_cast<ParticleRecord*>(buffer);
    auto* second = reinterpret_cast<ParticleRecord*>(buffer + kStride);
    first->mIndex = 0;
    second->mIndex = 1;
    first->mpNext = second;
    generator.mpActiveHead = first;
    generator.mpBuffer = buffer;
    generator.mBufferSize = sizeof(buffer);
    generator.mRecordSize = kStride;
    generator.mVertexOffset = 2 * kStride;
    generator.mVertexBlockSize = 64;
    auto header = [&](u32 i) { return reinterpret_cast<VertexBlockHeader*>(buffer + 2 * kStride + 64 * i); };
    header(0)->mDirection = {3.0f, 0.0f, 4.0f, 0.0f};
    header(1)->mDirection = {1.0e-8f, 0.0f, 0.0f, 0.0f}; // too short to normalise
    // The two vectors that receive the direction take the last 32 bytes of each record, from byte
    // 160 to 192.
    auto pair = [&](u32 i) { return reinterpret_cast<Vector4*>(buffer + kStride * i + 160); };

    // While the generator is not running nothing is copied, so the pair still holds the zeros of
    // the buffer.
    generator.mState &= ~ParticleState::kRunning;
    generator.copyDirectionToRecord();
    passesExpectVec(pair(0)[0], 0.0f, 0.0f, 0.0f);

    generator.mState |= ParticleState::kRunning;
    generator.copyDirectionToRecord();
    for (u32 h = 0; h < 2; ++h) {
        // The direction 3, 0, 4 has length 5 and is normalised to 0.6, 0, 0.8. The very short one
        // is copied as it is, which avoids dividing by a length near zero.
        passesExpectVec(pair(0)[h], 0.6f, 0.0f, 0.8f);
        passesExpectVec(pair(1)[h], 1.0e-8f, 0.0f, 0.0f);
    }
}

} // namespace
