// The trail generator: the elements it refuses, the record it lays out, the times a particle draws
// at birth, the recording ring with its sliding tail, expiry, the drift, the colour track and the
// rebuilding and shifting of the points.
#include "engine/effect/kinds/trail_generator.h"

#include "engine/effect/kinds/tests/trail_test_support.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace trail_generator_test {

using namespace trail_test;

class TrailGeneratorTest : public TrailFixture {};

// The class row makes the kind, and a kind-26 element becomes one with the plain draw, or the
// faded one when its particles carry a direction.
TEST_F(TrailGeneratorTest, AKind26ElementIsATrailWithThePlainOrTheFadedDraw) {
    DvDTI* record = DvDTI::findByName("cParticleGeneratorTrail", &cParticleManager::sDTI);
    ASSERT_NE(record, nullptr);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<cParticleGeneratorTrail*>(made), nullptr);
    delete made;

    for (const bool directed : {false, true}) {
        SCOPED_TRACE(directed);
        TrailShape s;
        s.particle = [&](EflBuilder& b, u32 at) { b.u16At(at, kFlagHalf, directed ? 1 : 0); };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mDrawCode, directed ? TrailDrawCode::kFaded : TrailDrawCode::kPlain);
    }
}

// A ring of fewer than two points is refused (the steps read the oldest point's successor and the
// newest fixed point); an interval of 0 counts as one frame a point.
TEST_F(TrailGeneratorTest, CapacityBelowTwoIsRefusedAndIntervalZeroCountsAsOne) {
    struct Case {
        u16 capacity;
        bool built;
    } cases[] = {{0, false}, {1, false}, {2, true}, {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        TrailShape s;
        s.trailWord = c.capacity;
        build(s);
        EXPECT_EQ(generator() != nullptr, c.built);
    }

    TrailShape s;
    s.trailWord = 4 | kTimedFades;
    s.interval = 0;
    s.particle = [](EflBuilder& b, u32 at) { b.u16At(at, Block::kRecordingTime, 100); };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mInterval, 1u);
    // At birth: the head and the point being recorded.
    EXPECT_EQ(p->usedPoints(), 2u);
    // A point every frame: 2 at age 0, then one more each step up to the ring's 4.
    const u32 used[] = {3, 4, 4};
    for (u32 age = 1; age <= 3; ++age) {
        ASSERT_TRUE(step(*gen, *p, {static_cast<f32>(age), 0, 0, 0}));
        EXPECT_EQ(p->usedPoints(), used[age - 1]) << age;
    }
}

// The record: three N-point arrays behind it and, only when the block names a UV-offset block, a
// 32-byte record as the last bytes of the stride, which the particle names.
TEST_F(TrailGeneratorTest, TheUvOffsetRecordExistsOnlyWhenTheBlockNamesOne) {
    for (const bool uv : {false, true}) {
        SCOPED_TRACE(uv);
        TrailShape s;
        s.trailWord = 5;
        s.particle = [&](EflBuilder& b, u32 at) {
            if (uv)
                b.u16At(at, Block::kUvOffsetBlock, kUvBlockAt);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        const u32 record = (sizeof(TrailParticle) + 15) & ~15u;
        EXPECT_EQ(gen->mRecordSize, record);
        EXPECT_EQ(gen->mStride, record + 3 * 5 * 16 + (uv ? 32 : 0));
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mUvOffsetAt, uv ? gen->mStride - 32 : 0);
    }
}

// The times a particle draws at birth, with random ranges of 0 so they are the bases: without
// timed fades the idle values; a growth rate not above 0 never widens.
TEST_F(TrailGeneratorTest, TimedFadesGiveTheBlocksTimesAndNoGrowthNeverWidens) {
    struct Case {
        const char* what;
        bool timed;
        f32 growth;
        u16 widening, recordingEnd, fadeOut, end;
    } cases[] = {
        {"timed, growing", true, 0.5f, 7, 30, 40, 55},
        {"timed, growth 0", true, 0.0f, 0xFFF0, 30, 40, 55},
        {"timed, shrinking", true, -1.0f, 0xFFF0, 30, 40, 55},
        {"not timed", false, 0.5f, 0xFFF0, 0, 0xFFF0, 0xFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailShape s;
        s.trailWord = 8 | (c.timed ? kTimedFades : 0);
        s.particle = [&](EflBuilder& b, u32 at) {
            b.f32At(at, Block::kGrowthBase, c.growth);
            b.u16At(at, Block::kWideningStart, 7);
            b.u16At(at, Block::kRecordingTime, 30);
            b.u16At(at, Block::kHoldTime, 10);
            b.u16At(at, Block::kFadeOutTime, 15);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mGrowthRate, c.timed ? c.growth : 0.0f);
        EXPECT_EQ(p->mWideningStart, c.widening);
        EXPECT_EQ(p->mRecordingEnd, c.recordingEnd);
        EXPECT_EQ(p->mFadeOutStart, c.fadeOut);
        EXPECT_EQ(p->mEnd, c.end);
        EXPECT_EQ(p->capacity(), 8u);
        EXPECT_TRUE(p->option(TrailParticle::kRecording));
    }
}

// Interval 4, capacity 8, the particle moving by (1, 2, -1) a frame (so the oldest point is x
// times that step, x how many steps the tail has come): nothing is dropped up to age 27; at 28 the
// oldest point goes (the next one was recorded at age 3); at 29, 30 and 31 the tail moves 1/4, 1/3
// and 1/2 of the rest of the way to the point recorded at 7, which it reaches at 32, when that
// point goes.
TEST_F(TrailGeneratorTest, AFullRingDropsItsOldestPointAndSlidesTheTailBetweenRecordings) {
    TrailShape s;
    s.trailWord = 8 | kTimedFades;
    s.interval = 4;
    s.particle = [](EflBuilder& b, u32 at) { b.u16At(at, Block::kRecordingTime, 1000); };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    const auto place = [](f32 x) { return Vector4{x, 2.0f * x, -x, 0.0f}; };
    const f32 stepLength = std::sqrt(6.0f);
    struct Expect {
        u32 age;
        f32 tail;
    } expect[] = {{27, 0.0f}, {28, 3.0f}, {29, 4.0f}, {30, 5.0f}, {31, 6.0f}, {32, 7.0f}};
    u32 next = 0;
    for (u32 age = 1; age <= 32; ++age) {
        ASSERT_TRUE(step(*gen, *p, place(static_cast<f32>(age))));
        ASSERT_EQ(p->mAge, age);
        const Vector4* a = gen->absolutePoints(*p);
        if (age < 27) {
            EXPECT_EQ(a[0].x, 0.0f) << age;
            continue;
        }
        SCOPED_TRACE(age);
        ASSERT_EQ(expect[next].age, age);
        EXPECT_EQ(p->usedPoints(), 8u);
        const Vector4 tail = place(expect[next].tail);
        EXPECT_NEAR(a[0].x, tail.x, 1e-5);
        EXPECT_NEAR(a[0].y, tail.y, 1e-5);
        EXPECT_NEAR(a[0].z, tail.z, 1e-5);
        // The tail cut is the way the tail came.
        EXPECT_NEAR(p->mTailCut, expect[next].tail * stepLength, 1e-4);
        // The head follows the particle.
        EXPECT_EQ(a[7].x, static_cast<f32>(age));
        ++next;
    }
    // After the drop at 32 the point recorded at 11 is the tail's next.
    EXPECT_EQ(gen->absolutePoints(*p)[1].x, 11.0f);
}

// Recording stops at the recording end; the trail then holds and is freed once its age since the
// last recording passes end - recording end. An element that holds until stopped keeps recording
// while the base lets its particle, and the end is counted from its last recording.
TEST_F(TrailGeneratorTest, AfterRecordingTheTrailExpiresAtItsEnd) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        TrailShape s;
        s.trailWord = 8 | kTimedFades;
        s.interval = 2;
        s.particle = [](EflBuilder& b, u32 at) {
            b.u16At(at, Block::kRecordingTime, 10);
            b.u16At(at, Block::kHoldTime, 5);
            b.u16At(at, Block::kFadeOutTime, 5);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        gen->mKindBits = hold ? gen->mKindBits | ParticleKindBits::kHoldUntilStopped
                              : gen->mKindBits & ~ParticleKindBits::kHoldUntilStopped;
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // Held: the base lets go of the particle at age 14 (its stop bit from then on).
        const u32 lastRecord = hold ? 14 : 10;
        for (u32 age = 1; age <= 40; ++age) {
            SCOPED_TRACE(age);
            p->flipBuffers(gen->mFrameFlagsTemplate);
            if (hold && age >= 14)
                p->mFrameFlags |= TrailParticle::kFrameStopRecording;
            p->mPos[p->currentHalf()] = {static_cast<f32>(age), 0, 0, 0};
            const bool kept = gen->updateParticle(*p);
            EXPECT_EQ(p->option(TrailParticle::kRecording), age < lastRecord);
            if (age <= lastRecord + 10) {
                ASSERT_TRUE(kept);
                EXPECT_EQ(p->mLastRecord, std::min(age, lastRecord));
                continue;
            }
            EXPECT_FALSE(kept);
            EXPECT_NE(p->mFrameFlags & TrailParticle::kFrameDead, 0u);
            EXPECT_EQ(age, lastRecord + 11);
            break;
        }
    }
}

// The drift of a particle at an age is a random vector across the direction given, of at most the
// amplitude, drawn from the table at seed + pool index + age: the same again at the same age.
TEST_F(TrailGeneratorTest, TheDriftIsAcrossTheDirectionAndRepeatsAtTheSameAge) {
    TrailShape s;
    s.particle = [](EflBuilder& b, u32 at) { b.f32At(at, Block::kDriftAmplitude, 2.0f); };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDriftAmplitude, 2.0f);
    const Vector4 directions[] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0.6f, 0.8f, 0, 0}};
    for (const Vector4& d : directions) {
        for (const u32 age : {0u, 5u, 9u}) {
            SCOPED_TRACE(age);
            p->mAge = age;
            gen->newDrift(*p, d);
            const Vector4 drift = p->mDrift;
            // Independently: the angle's cosine and the length from the two table entries.
            const u32 i = u32{gen->seed()} + p->mIndex + age;
            const double r = EffectRandomTable::floatAt(i);
            const double c = 2.0 * EffectRandomTable::floatAt(i + 1) - 1.0;
            const double sn = std::sqrt(1.0 - c * c);
            const double want[3] = {c * d.z * r * 2.0, -sn * d.z * r * 2.0, (sn * d.y - c * d.x) * r * 2.0};
            EXPECT_NEAR(drift.x, want[0], 1e-5);
            EXPECT_NEAR(drift.y, want[1], 1e-5);
            EXPECT_NEAR(drift.z, want[2], 1e-5);
            EXPECT_EQ(drift.w, 0.0f);
            EXPECT_NEAR(drift.x * d.x + drift.y * d.y + drift.z * d.z, 0.0, 1e-5);
            gen->newDrift(*p, d);
            EXPECT_EQ(p->mDrift.x, drift.x);
            EXPECT_EQ(p->mDrift.y, drift.y);
            EXPECT_EQ(p->mDrift.z, drift.z);
        }
    }
}

// The drift is added to the newest fixed point each recording step; a direction shorter than
// 2^-23 is used as it is (here zero: the next drift is zero).
TEST_F(TrailGeneratorTest, TheNewestFixedPointDriftsAndAStillParticleDriftsNoMore) {
    TrailShape s;
    s.trailWord = 8 | kTimedFades;
    s.interval = 1;
    s.particle = [](EflBuilder& b, u32 at) {
        b.f32At(at, Block::kDriftAmplitude, 1.0f);
        b.u16At(at, Block::kRecordingTime, 100);
    };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    p->mDrift = {0.25f, -0.5f, 0.0f, 0.0f};
    // Age 1: m = 3, point 1 (the head so far, at the particle) takes the drift.
    ASSERT_TRUE(step(*gen, *p, {0, 0, 0, 0}));
    const Vector4* a = gen->absolutePoints(*p);
    EXPECT_EQ(a[1].x, 0.25f);
    EXPECT_EQ(a[1].y, -0.5f);
    // The next drift is across the way from the drifted point to the particle.
    EXPECT_NEAR(p->mDrift.x * -0.25f + p->mDrift.y * 0.5f, 0.0f, 1e-6);
    EXPECT_NE(p->mDrift.x * p->mDrift.x + p->mDrift.y * p->mDrift.y + p->mDrift.z * p->mDrift.z, 0.0f);
    // At age 2 the newest fixed point is where the particle still is: a zero direction, used as it
    // is, gives a zero drift.
    p->mDrift = {};
    ASSERT_TRUE(step(*gen, *p, {0, 0, 0, 0}));
    EXPECT_EQ(p->mDrift.x, 0.0f);
    EXPECT_EQ(p->mDrift.y, 0.0f);
    EXPECT_EQ(p->mDrift.z, 0.0f);
}

// A colour track whose header has bit 31 is evaluated once at birth; without it the colour follows
// the track every step.
TEST_F(TrailGeneratorTest, AColourTrackWithHeaderBit31IsEvaluatedOnlyAtBirth) {
    constexpr u32 kRed = 0xFF0000FFu;
    constexpr u32 kBlue = 0xFFFF0000u;
    for (const bool atBirth : {true, false}) {
        SCOPED_TRACE(atBirth);
        TrailShape s;
        s.particle = [&](EflBuilder& b, u32 at) {
            effect_test::TrackBytes track(atBirth ? kKeyTrackEvaluateAtBirth : 0u);
            track.colorKey(0, kRed, kRed).colorKey(4, kBlue, kBlue);
            b.bytes(at, kTrackAt, track.bytes());
            b.u16At(at, Block::kColorTrack, kTrackAt);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mBaseColor, kRed);
        EXPECT_EQ((p->mParticleState & TrailParticle::kColorAnimated) != 0, !atBirth);
        for (u32 age = 1; age <= 4; ++age)
            ASSERT_TRUE(step(*gen, *p, {0, 0, 0, 0}));
        EXPECT_EQ(p->mBaseColor, atBirth ? kRed : kBlue);
        EXPECT_EQ(p->mColor[p->currentHalf()], atBirth ? kRed : kBlue);
    }
}

// Without a colour track the pick colour is taken; the width is the width factor times the size
// scale, both halves.
TEST_F(TrailGeneratorTest, WithoutATrackThePickColourAndTheWidthFactor) {
    TrailShape s;
    s.particle = [](EflBuilder& b, u32 at) {
        b.u32At(at, Block::kColorA0, 0x80402010u);
        b.u32At(at, Block::kColorA1, 0x80402010u);
        b.f32At(at, Block::kWidthBase, 1.5f);
    };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mBaseColor, 0x80402010u);
    EXPECT_EQ(p->mColor[0], 0x80402010u);
    EXPECT_EQ(p->mColor[1], 0x80402010u);
    EXPECT_EQ(p->mWidthFactor, 1.5f);
    EXPECT_EQ(p->mWidth[0], 1.5f * gen->mWorldScale);
    EXPECT_EQ(p->mWidth[1], 1.5f * gen->mWorldScale);
}

// The texture length factor keeps the first texture's aspect (64 x 32: 2), turned (0.5) only when
// a pattern is bound and its flags say the texture is turned.
TEST_F(TrailGeneratorTest, TheTextureLengthKeepsTheTexturesAspect) {
    struct Case {
        bool anim;
        bool turned;
        f32 want;
    } cases[] = {{false, false, 3.0f}, {false, true, 3.0f}, {true, false, 3.0f}, {true, true, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anim << c.turned);
        TrailShape s;
        s.anim = c.anim;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.f32At(at, Block::kTexLengthBase, 1.5f);
            b.u32At(at, Block::kPatternFlags, c.turned ? Block::kPatternRotated : 0u);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->textureRotated(), c.anim && c.turned);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->mTexLength, c.want);
    }
}

// The ranged values draw within their ranges: growth 0.5 + 0.25 r, widening start 10 + 20 r,
// width factor 1 + 0.5 r, texture length (1 + r) times the aspect of 2; two particles draw apart.
TEST_F(TrailGeneratorTest, RangedValuesFallWithinTheirRanges) {
    TrailShape s;
    s.capacity = 8;
    s.trailWord = 8 | kTimedFades;
    s.particle = [](EflBuilder& b, u32 at) {
        b.f32At(at, Block::kGrowthBase, 0.5f).f32At(at, Block::kGrowthBase + 4, 0.25f);
        b.u16At(at, Block::kWideningStart, 10).u16At(at, Block::kWideningStart + 2, 20);
        b.f32At(at, Block::kWidthBase, 1.0f).f32At(at, Block::kWidthBase + 4, 0.5f);
        b.f32At(at, Block::kTexLengthBase, 1.0f).f32At(at, Block::kTexLengthBase + 4, 1.0f);
    };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    std::vector<f32> widths, lengths, growths;
    for (u32 i = 0; i < 4; ++i) {
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->mWidthFactor, 1.0f);
        EXPECT_LE(p->mWidthFactor, 1.5f);
        EXPECT_GE(p->mTexLength, 2.0f);
        EXPECT_LE(p->mTexLength, 4.0f);
        EXPECT_GE(p->mGrowthRate, 0.5f);
        EXPECT_LE(p->mGrowthRate, 0.75f);
        EXPECT_GE(p->mWideningStart, 10u);
        EXPECT_LE(p->mWideningStart, 30u);
        widths.push_back(p->mWidthFactor);
        growths.push_back(p->mGrowthRate);
        lengths.push_back(p->mTexLength);
    }
    EXPECT_NE(widths[0], widths[1]);
    EXPECT_NE(lengths[0], lengths[1]);
    EXPECT_NE(growths[0], growths[1]);
}

// A texture with a side of 0 has no aspect: the length factor is taken as it is.
TEST_F(TrailGeneratorTest, ATextureWithASideOfZeroKeepsTheLengthFactor) {
    for (const bool flatWidth : {true, false}) {
        SCOPED_TRACE(flatWidth);
        const char* name = flatWidth ? "fx\\trail_test_narrow" : "fx\\trail_test_flat";
        effect_fixtures::HeldResource flat =
            effect_fixtures::memoryTexture(name, flatWidth ? 0 : 64, flatWidth ? 32 : 0);
        ASSERT_TRUE(flat);
        TrailShape s;
        s.texture = name;
        s.particle = [](EflBuilder& b, u32 at) { b.f32At(at, Block::kTexLengthBase, 1.5f); };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mTexLength, 1.5f);
        mEffect.reset();
        mList.reset();
    }
}

// A scratch stride below the staging the draw needs refuses the element.
TEST_F(TrailGeneratorTest, TooSmallAWorkStrideRefusesTheElement) {
    (*mScope)->mTempBuffSize = 8 * 64 - 16;
    TrailShape s;
    build(s);
    EXPECT_EQ(generator(), nullptr);
    (*mScope)->mTempBuffSize = 8 * 64;
    build(s);
    EXPECT_NE(generator(), nullptr);
}

// A bound pattern plays with the particle's steps (its frame into the current half); a play-once
// pattern that reports its end ends the particle.
TEST_F(TrailGeneratorTest, ABoundPatternStepsAndItsEndEndsTheParticle) {
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        TrailShape s;
        s.anim = true;
        s.trailWord = 8 | kTimedFades;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u16At(at, Block::kRecordingTime, 100);
            // Playing, looping or reporting its end; half a frame a step over the two frames.
            b.u16At(at, Block::kPatternFlags, loop ? 0x3 : 0x9);
            b.f32At(at, 88, 0.5f);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        ASSERT_TRUE(step(*gen, *p, {}));
        EXPECT_EQ(p->mFrame[p->currentHalf()], 0.5f);
        EXPECT_EQ(p->mFrame[p->previousHalf()], 0.0f);
        ASSERT_TRUE(step(*gen, *p, {}));
        ASSERT_TRUE(step(*gen, *p, {}));
        EXPECT_EQ(p->mFrame[p->currentHalf()], 1.5f);
        // The fourth step runs past the last frame.
        EXPECT_EQ(step(*gen, *p, {}), loop);
    }
}

// A size scale that integrates below 0 ends the particle; the width follows the scale.
TEST_F(TrailGeneratorTest, ASizeScaleFallingBelowZeroEndsTheParticle) {
    TrailShape s;
    s.trailWord = 8 | kTimedFades;
    s.particle = [](EflBuilder& b, u32 at) {
        b.u16At(at, Block::kRecordingTime, 100);
        b.f32At(at, 28, 1.0f);  // the scale's step is kept (damping 1)
        b.f32At(at, 48, -0.4f); // its step a frame
        b.f32At(at, Block::kWidthBase, 2.0f);
    };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(step(*gen, *p, {}));
    EXPECT_NEAR(p->mWidth[p->currentHalf()], 2.0f * 0.6f * gen->mWorldScale, 1e-5);
    ASSERT_TRUE(step(*gen, *p, {}));
    EXPECT_NEAR(p->mWidth[p->currentHalf()], 2.0f * 0.2f * gen->mWorldScale, 1e-5);
    EXPECT_FALSE(step(*gen, *p, {}));
}

// With the particle's fade flag its colour is the base colour faded by its fade factor as the sort
// mode says (mode 1: the alpha); without it the base colour as it is.
TEST_F(TrailGeneratorTest, TheFadeFlagScalesTheColourByTheFadeFactor) {
    for (const bool fade : {true, false}) {
        SCOPED_TRACE(fade);
        TrailShape s;
        s.thirdTag = 1u << 4;
        s.particle = [](EflBuilder& b, u32 at) {
            b.u32At(at, Block::kColorA0, 0x80402010u);
            b.u32At(at, Block::kColorA1, 0x80402010u);
        };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(gen->sortMode(), 1u);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        u8* life = gen->lifeRecordOf(*p);
        ASSERT_NE(life, nullptr);
        const f32 half = 0.5f;
        std::memcpy(life, &half, sizeof half);
        p->flipBuffers(gen->mFrameFlagsTemplate);
        if (fade)
            p->mFrameFlags |= TrailParticle::kFrameFadeColor;
        ASSERT_TRUE(gen->updateParticle(*p));
        EXPECT_EQ(p->mColor[p->currentHalf()], fade ? 0x40402010u : 0x80402010u);
        EXPECT_EQ(p->mBaseColor, 0x80402010u);
    }
}

// The UV offset steps with the particle; a generator with no particle has nothing to update.
TEST_F(TrailGeneratorTest, TheUvOffsetStepsAndAnIdleGeneratorUpdatesNothing) {
    TrailShape s;
    s.trailWord = 4 | kTimedFades;
    s.interval = 1;
    s.particle = [](EflBuilder& b, u32 at) {
        b.u16At(at, Block::kRecordingTime, 100);
        b.u16At(at, Block::kUvOffsetBlock, kUvBlockAt);
        b.f32At(at, kUvBlockAt + 16, 0.125f); // u's step a frame
        b.f32At(at, kUvBlockAt + 32, 1.0f);   // kept undamped
    };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    EXPECT_FALSE(gen->updateParticles());
    TrailParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->mUvOffsetAt, 0u);
    const auto scrollU = [&] {
        cParticleGenerator::TexScroll scroll;
        std::memcpy(&scroll, reinterpret_cast<const u8*>(p) + p->mUvOffsetAt, sizeof scroll);
        return scroll.mUv[p->currentHalf()][0];
    };
    const f32 start = scrollU();
    ASSERT_TRUE(step(*gen, *p, {1, 0, 0, 0}));
    EXPECT_NEAR(scrollU(), start + 0.125f, 1e-6);
    ASSERT_TRUE(step(*gen, *p, {2, 0, 0, 0}));
    EXPECT_NEAR(scrollU(), start + 0.25f, 1e-6);
}

// The per-view work holds N + k (N - 1) + e staging points of 64 bytes and, to subdivide from, N
// raw 16-byte points.
TEST_F(TrailGeneratorTest, TheWorkHoldsTheStagingPointsAndTheRawPoints) {
    struct Case {
        u32 n, k, e;
        u32 bytes;
    } cases[] = {
        {8, 0, 0, 8 * 64},
        {8, 0, 3, 11 * 64},
        {8, 2, 0, (8 + 14) * 64 + 8 * 16},
        {5, 3, 4, (5 + 12 + 4) * 64 + 5 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.k << " " << c.e);
        TrailShape s;
        s.trailWord = c.n | c.k << 16 | c.e << 20;
        build(s);
        ASSERT_NE(generator(), nullptr);
        EXPECT_EQ(mEffect->mWorkSize, c.bytes);
    }
}

// An owner's colour hook sees the current colour and value at birth (both halves take what it
// leaves) and after every step.
class TrailHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        ++calls;
        counts.push_back(count);
        colours[0] = 0x22000000u + calls;
        *static_cast<u32*>(scalar) = 0x300u + calls;
    }
    u32 calls = 0;
    std::vector<u32> counts;
};

TEST_F(TrailGeneratorTest, TheOwnersHookRewritesTheColourAtBirthAndEachStep) {
    for (const bool hooked : {true, false}) {
        SCOPED_TRACE(hooked);
        TrailShape s;
        s.trailWord = 8 | kTimedFades;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u16At(at, Block::kRecordingTime, 100);
            b.u32At(at, Block::kColorA0, 0x80402010u);
            b.u32At(at, Block::kColorA1, 0x80402010u);
            b.u32At(at, 24, hooked ? 8 : 0); // the mode word: bits 0-3 the owner's hook
        };
        auto owner = std::make_unique<TrailHookEffect>();
        TrailHookEffect* hook = owner.get();
        build(s, std::move(owner));
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        if (!hooked) {
            ASSERT_TRUE(gen->updateParticles());
            EXPECT_EQ(hook->calls, 0u);
            EXPECT_EQ(p->mColor[p->currentHalf()], 0x80402010u);
            continue;
        }
        const u32 birth = hook->calls;
        ASSERT_GE(birth, 1u);
        EXPECT_EQ(p->mColor[0], 0x22000000u + birth);
        EXPECT_EQ(p->mColor[1], 0x22000000u + birth);
        EXPECT_EQ(p->mScalarA8[0], 0x300u + birth);
        EXPECT_EQ(p->mScalarA8[1], 0x300u + birth);
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(gen->mLiveCount, 1u);
        EXPECT_EQ(hook->calls, birth + 1);
        EXPECT_EQ(p->mColor[p->currentHalf()], 0x22000000u + birth + 1);
        EXPECT_EQ(p->mScalarA8[p->currentHalf()], 0x300u + birth + 1);
        // One colour a call.
        for (const u32 count : hook->counts)
            EXPECT_EQ(count, 1u);
    }
}

// A new trail: both relative halves zero, every absolute point at the particle.
TEST_F(TrailGeneratorTest, ANewTrailHasEveryPointAtTheParticle) {
    TrailShape s;
    s.trailWord = 5;
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen, {1, 2, 3, 0});
    ASSERT_NE(p, nullptr);
    Vector4* all = gen->relativeHalf(*p, 0);
    for (u32 i = 0; i < 15; ++i)
        all[i] = {-7.0f, -7.0f, -7.0f, -7.0f};
    gen->initTrailPoints(*p);
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        for (u32 h = 0; h < 2; ++h) {
            const Vector4& r = gen->relativeHalf(*p, h)[i];
            EXPECT_EQ(r.x, 0.0f);
            EXPECT_EQ(r.y, 0.0f);
            EXPECT_EQ(r.z, 0.0f);
            EXPECT_EQ(r.w, 0.0f);
        }
        const Vector4& a = gen->absolutePoints(*p)[i];
        EXPECT_EQ(a.x, 1.0f);
        EXPECT_EQ(a.y, 2.0f);
        EXPECT_EQ(a.z, 3.0f);
        EXPECT_EQ(a.w, 0.0f);
    }
}

// The step rebuilds only the current relative half while the joint stays, unless the element
// asks for a post-update every step; the post-update rebuilds both, from the two positions.
TEST_F(TrailGeneratorTest, TheStepRebuildsTheCurrentHalfAndThePostUpdateBoth) {
    const Vector4 sentinel{-99.0f, -99.0f, -99.0f, 0.0f};
    struct Case {
        const char* what;
        bool everyStep, jointMoved;
    } cases[] = {{"still", false, false}, {"every step", true, false}, {"joint moved", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool everyStep = c.everyStep || c.jointMoved;
        TrailShape s;
        s.trailWord = 4 | kTimedFades;
        s.interval = 1;
        s.particle = [](EflBuilder& b, u32 at) { b.u16At(at, Block::kRecordingTime, 100); };
        build(s);
        cParticleGeneratorTrail* gen = generator();
        ASSERT_NE(gen, nullptr);
        gen->mKindBits = c.everyStep ? gen->mKindBits | ParticleKindBits::kPostUpdateEveryFrame
                                     : gen->mKindBits & ~ParticleKindBits::kPostUpdateEveryFrame;
        ASSERT_NE(gen->mpJointSlot, nullptr);
        gen->mpJointSlot->mFlagsB = c.jointMoved ? gen->mpJointSlot->mFlagsB | EffectJointSlot::kMoved
                                                 : gen->mpJointSlot->mFlagsB & ~EffectJointSlot::kMoved;
        TrailParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(step(*gen, *p, {1, 0, 0, 0}));
        ASSERT_TRUE(step(*gen, *p, {2, 0, 0, 0}));
        // The current half becomes the previous one at the next step's flip.
        Vector4* marked = gen->relativeHalf(*p, p->currentHalf());
        for (u32 i = 0; i < 4; ++i)
            marked[i] = sentinel;
        ASSERT_TRUE(step(*gen, *p, {3, 1, 0, 0}));
        const u32 n = p->usedPoints();
        ASSERT_EQ(n, 4u);
        const Vector4* a = gen->absolutePoints(*p);
        const Vector4* cur = gen->relativeHalf(*p, p->currentHalf());
        const Vector4* prev = gen->relativeHalf(*p, p->previousHalf());
        ASSERT_EQ(prev, marked);
        const Vector4& q = p->mPos[p->previousHalf()];
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cur[i].x, a[i].x - 3.0f);
            EXPECT_EQ(cur[i].y, a[i].y - 1.0f);
            EXPECT_EQ(prev[i].x, everyStep ? a[i].x - q.x : sentinel.x);
        }
        for (u32 i = 0; i < n; ++i)
            marked[i] = sentinel;
        // The post-update's final pass may place the particle again (here at its joint): both
        // halves follow the positions it leaves.
        gen->postUpdate();
        const Vector4& now = p->mPos[p->currentHalf()];
        EXPECT_EQ(a[n - 1].x, now.x);
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(prev[i].x, a[i].x - q.x);
            EXPECT_EQ(prev[i].y, a[i].y - q.y);
            EXPECT_EQ(cur[i].x, a[i].x - now.x);
            EXPECT_EQ(cur[i].y, a[i].y - now.y);
        }
    }
}

// The origin shift moves both positions and every absolute point; the relative halves stay.
TEST_F(TrailGeneratorTest, AnOriginShiftMovesPositionsAndAbsolutePointsOnly) {
    TrailShape s;
    s.trailWord = 4 | kTimedFades;
    s.interval = 1;
    s.particle = [](EflBuilder& b, u32 at) { b.u16At(at, Block::kRecordingTime, 100); };
    build(s);
    cParticleGeneratorTrail* gen = generator();
    ASSERT_NE(gen, nullptr);
    TrailParticle* p = spawn(*gen, {1, 2, 3, 0});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(step(*gen, *p, {2, 2, 3, 0}));
    ASSERT_TRUE(step(*gen, *p, {3, 2, 3, 0}));
    std::vector<Vector4> absolute(gen->absolutePoints(*p), gen->absolutePoints(*p) + 4);
    std::vector<Vector4> relative(gen->relativeHalf(*p, 0), gen->relativeHalf(*p, 0) + 8);
    const Vector4 pos[2] = {p->mPos[0], p->mPos[1]};
    gen->shiftOrigin({10.0f, -20.0f, 0.5f, 0.0f});
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_EQ(p->mPos[h].x, pos[h].x + 10.0f);
        EXPECT_EQ(p->mPos[h].y, pos[h].y - 20.0f);
        EXPECT_EQ(p->mPos[h].z, pos[h].z + 0.5f);
    }
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gen->absolutePoints(*p)[i].x, absolute[i].x + 10.0f);
        EXPECT_EQ(gen->absolutePoints(*p)[i].y, absolute[i].y - 20.0f);
        EXPECT_EQ(gen->absolutePoints(*p)[i].z, absolute[i].z + 0.5f);
    }
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(gen->relativeHalf(*p, 0)[i].x, relative[i].x) << i;
}

} // namespace trail_generator_test
