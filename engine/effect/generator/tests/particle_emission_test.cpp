#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using effect_test::TrackBytes;

// Counts the stops the schedule asks for; the stop itself is the base's.
class EmissionTestGenerator : public cParticleGenerator {
public:
    void updateTransform() override {}
    void shiftOrigin(const Vector3&) override {}
    bool update() override { return false; }
    void postUpdate() override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}
    void stop(bool immediate) override {
        ++mStops;
        mLastStopImmediate = immediate;
        cParticleGenerator::stop(immediate);
    }
    u32 mStops = 0;
    bool mLastStopImmediate = true;
};

class ParticleEmissionTest : public ::testing::Test {
protected:
    ParticleEmissionTest() : mCommon(256, 0) {
        gen.mCommonBlock = EffectDataView(mCommon.data(), static_cast<u32>(mCommon.size()));
        gen.mpJointSlot = &mSlot;
        commonFlags(1u << 2); // no quality thinning unless a test asks for it
        count(2);
        period(1);
    }
    template <class T> void put(u32 at, T v) { std::memcpy(mCommon.data() + at, &v, sizeof v); }
    // The element flags, in the block and in the manager's copy of them.
    void commonFlags(u32 flags) {
        put<u32>(8, flags);
        gen.mCommonFlags = flags;
    }
    void count(u16 base, u16 range = 0) { put<u16>(72, base), put<u16>(74, range); }
    void periods(u16 base, u16 range = 0) { put<u16>(76, base), put<u16>(78, range); }
    void period(u16 base, u16 range = 0) { put<u16>(80, base), put<u16>(82, range); }
    void pause(u16 base, u16 range = 0) { put<u16>(84, base), put<u16>(86, range); }
    void wait(u16 base, u16 range = 0) { put<u16>(172, base), put<u16>(174, range); }

    // The counts of `frames` frames of the machine the emission type picks.
    std::vector<u32> run(u32 frames, bool singleShot = false) {
        std::vector<u32> counts;
        for (u32 i = 0; i < frames; ++i)
            counts.push_back(singleShot ? gen.emitSingleShot() : gen.emitPeriodic());
        return counts;
    }

    EmissionTestGenerator gen;
    EffectJointSlot mSlot;
    std::vector<u8> mCommon;
};

using EmissionCounts = std::vector<u32>;

TEST_F(ParticleEmissionTest, StartDelayGivesEmptyFramesThenParticles) {
    mSlot.mDelay = 3;
    period(10);
    gen.mFrameCounter = 77;
    gen.mEmittedCount = 5;
    EXPECT_EQ(run(5), (EmissionCounts{0, 0, 0, 2, 2}));
    EXPECT_EQ(gen.mEmitState, 3);
    EXPECT_EQ(gen.mEmittedCount, 0u);
    EXPECT_EQ(gen.mFrameCounter, 2u); // waiting frames are not counted
}

TEST_F(ParticleEmissionTest, PeriodsAndPausesAlternateThenTheElementStopsOrWaits) {
    for (const bool reEmits : {false, true}) {
        gen.mEmitState = 0;
        gen.mStops = 0;
        commonFlags((1u << 2) | (reEmits ? 2u : 0u));
        periods(2);
        period(2);
        pause(1);
        EXPECT_EQ(run(6), (EmissionCounts{2, 2, 0, 2, 2, 0})) << reEmits;
        EXPECT_EQ(gen.mStops, 1u);
        EXPECT_FALSE(gen.mLastStopImmediate);
        EXPECT_EQ(gen.mEmitState, reEmits ? 6 : 5);
        EXPECT_EQ(gen.mFrameCounter, 6u);
        // Re-emission: the wait is drawn (0 here), a frame counted as the stopped one is, then the
        // periods begin again.
        EXPECT_EQ(run(1), (EmissionCounts{0})) << reEmits;
        EXPECT_EQ(gen.mFrameCounter, 7u) << reEmits;
        EXPECT_EQ(gen.mEmitState, reEmits ? 1 : 5);
        EXPECT_EQ(run(2), reEmits ? (EmissionCounts{2, 2}) : (EmissionCounts{0, 0})) << reEmits;
    }
}

TEST_F(ParticleEmissionTest, APauseOfZeroStartsTheNextPeriodOnTheNextFrame) {
    periods(3);
    period(2);
    pause(0);
    EXPECT_EQ(run(7), (EmissionCounts{2, 2, 2, 2, 2, 2, 0}));
    EXPECT_EQ(gen.mStops, 1u);
    EXPECT_EQ(gen.mEmitState, 5);
}

TEST_F(ParticleEmissionTest, UnlimitedPeriodsRepeatForEver) {
    periods(0);
    period(1);
    pause(2);
    EXPECT_EQ(run(9), (EmissionCounts{2, 0, 0, 2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(gen.mStops, 0u);
}

TEST_F(ParticleEmissionTest, APeriodOfZeroRuns65536EmittingFrames) {
    periods(1);
    period(0);
    count(1);
    u32 emitting = 0;
    while (gen.mStops == 0 && emitting < 70000)
        emitting += gen.emitPeriodic();
    EXPECT_EQ(emitting, 65536u);
    EXPECT_EQ(gen.mEmitState, 5);
}

TEST_F(ParticleEmissionTest, ThePausedClockHoldsEveryState) {
    mSlot.mDelay = 2;
    gen.mState &= ~ParticleState::kRunning;
    EXPECT_EQ(run(4), (EmissionCounts{0, 0, 0, 0}));
    EXPECT_EQ(gen.mEmitState, 1);
    EXPECT_EQ(gen.mCountdown, 2);
    gen.mState |= ParticleState::kRunning;
    period(3);
    EXPECT_EQ(run(4), (EmissionCounts{0, 0, 2, 2}));
    gen.mState &= ~ParticleState::kRunning;
    EXPECT_EQ(run(3), (EmissionCounts{0, 0, 0}));
    EXPECT_EQ(gen.mCountdown, 1);
    EXPECT_EQ(gen.mEmitState, 3);
}

TEST_F(ParticleEmissionTest, RampedLengthsStepWithinBaseAndRange) {
    const struct {
        f32 ramp;
        f32 startAt; // what the reset puts in the accumulator
        EmissionCounts lengths;
    } cases[] = {
        {1.0f, 0.0f, {5, 6, 7, 8, 8, 8}},
        {-1.0f, 3.0f, {8, 7, 6, 5, 5, 5}},
        {0.5f, 0.0f, {5, 5, 6, 6, 7, 7}},
        {std::numeric_limits<f32>::quiet_NaN(), 0.0f, {5, 5, 5, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        period(5, 3);
        pause(5, 3);
        put<f32>(88, c.ramp);
        put<f32>(92, c.ramp);
        gen.mPeriodRamp = c.startAt;
        gen.mPauseRamp = c.startAt;
        EmissionCounts periodsSeen, pausesSeen;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            gen.drawPeriodLength();
            periodsSeen.push_back(gen.mCountdown);
            EXPECT_TRUE(gen.drawPauseLength());
            pausesSeen.push_back(gen.mCountdown);
        }
        EXPECT_EQ(periodsSeen, c.lengths) << c.ramp;
        EXPECT_EQ(pausesSeen, c.lengths) << c.ramp;
    }
}

TEST_F(ParticleEmissionTest, RampedLengthsPastSixteenBitsHoldAtTheLongest) {
    // Base 65000, range 1000: the ramp passes 65535 before it reaches the range's end.
    const struct {
        f32 ramp;
        EmissionCounts lengths;
    } cases[] = {
        {300.0f, {65000, 65300, 65535, 65535, 65535}},
        {std::numeric_limits<f32>::infinity(), {65000, 65535, 65535, 65535, 65535}},
    };
    for (const auto& c : cases) {
        period(65000, 1000);
        pause(65000, 1000);
        put<f32>(88, c.ramp);
        put<f32>(92, c.ramp);
        gen.mPeriodRamp = 0.0f;
        gen.mPauseRamp = 0.0f;
        EmissionCounts periodsSeen, pausesSeen;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            gen.drawPeriodLength();
            periodsSeen.push_back(gen.mCountdown);
            EXPECT_TRUE(gen.drawPauseLength());
            pausesSeen.push_back(gen.mCountdown);
        }
        EXPECT_EQ(periodsSeen, c.lengths) << c.ramp;
        EXPECT_EQ(pausesSeen, c.lengths) << c.ramp;
    }
}

TEST_F(ParticleEmissionTest, UnrampedLengthsAreDrawnFromRandomA) {
    period(4, 5);
    pause(0, 0);
    gen.mCounterA = 30;
    gen.drawPeriodLength();
    EXPECT_EQ(gen.mCountdown, 4 + EffectRandomTable::integerAt(31) % 6);
    EXPECT_FALSE(gen.drawPauseLength());
    EXPECT_EQ(gen.mCounterA, 32u); // a range of 0 still takes its draw
}

TEST_F(ParticleEmissionTest, QualityThinsCountsWithSkipsAndCarries) {
    const struct {
        u32 quality;
        u32 n;
        EmissionCounts out;
    } cases[] = {
        {0, 1, {1, 0, 0, 1, 0, 0, 1}},
        {0, 6, {1, 3, 1, 3}},
        {0, 2, {1, 0, 1, 0}},
        {0, 3, {1, 1, 1}},
        {0, 0, {0, 0}},
        {0, 8, {2, 2, 2}},
        // A count equal to the divisor is thinned, not skipped past (3 - 4 would skip 255 frames).
        {0, 4, {1, 1, 1}},
        {1, 2, {1, 1, 1}},
        {1, 1, {1, 0, 1, 0}},
        {1, 3, {1, 2, 1, 2}},
        {1, 0, {0}},
        {2, 5, {5, 5}},
        {3, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        gen.mSeedWord = (c.quality << ParticleSeedWord::kVolumeShift) | 0x1234;
        gen.mQualitySkip = 0;
        gen.mQualityCarry = 0;
        EmissionCounts out;
        for (size_t i = 0; i < c.out.size(); ++i)
            out.push_back(gen.calcEmitCountForQuality(c.n));
        EXPECT_EQ(out, c.out) << "quality " << c.quality << " n " << c.n;
    }
}

TEST_F(ParticleEmissionTest, TheScheduleThinsUnlessTheElementIgnoresQuality) {
    period(100);
    count(1);
    gen.mSeedWord = 0u << ParticleSeedWord::kVolumeShift;
    commonFlags(0);
    gen.mQualitySkip = 2; // the reset clears what a former run left
    EXPECT_EQ(run(6), (EmissionCounts{1, 0, 0, 1, 0, 0}));
    gen.mEmitState = 0;
    commonFlags(1u << 2);
    EXPECT_EQ(run(3), (EmissionCounts{1, 1, 1}));
}

TEST_F(ParticleEmissionTest, TheCountTrackGivesTheCountAndNeverANegativeOne) {
    TrackBytes track(0);
    track.intKey(0, 3, 4).intKey(2, 1);
    const std::vector<u8>& bytes = track.bytes();
    std::memcpy(mCommon.data() + 200, bytes.data(), bytes.size());
    put<u16>(180, 200);
    gen.mState |= 1u << 9;
    gen.mCountTrackRandom = 6;
    period(10);
    // The generator's frame counter is the track's clock: 3 + 6 % 5, then towards 1.
    EXPECT_EQ(run(3), (EmissionCounts{4, 2, 1}));

    // Common flag 9 draws a fresh random at every period.
    gen.mEmitState = 0;
    commonFlags(gen.mCommonFlags | 1u << 9);
    gen.mCounterA = 50;
    run(1);
    // Draws: the period count, the period length, then the count random.
    EXPECT_EQ(gen.mCountTrackRandom, static_cast<u16>(EffectRandomTable::integerAt(53)));

    // A cubic track overshoots below 0 between its keys: those frames emit nothing.
    TrackBytes cubic(effect_test::trackFlags(static_cast<u32>(KeyInterpolation::Cubic4)));
    cubic.intKey(0, 0).intKey(8, 600).intKey(16, 0).intKey(24, 0).intKey(32, 0);
    const std::vector<u8>& cb = cubic.bytes();
    std::memcpy(mCommon.data() + 200, cb.data(), cb.size());
    gen.mEmitState = 0;
    commonFlags(1u << 2);
    period(100);
    const EmissionCounts counts = run(32);
    u32 negatives = 0;
    for (u32 t = 0; t < 32; ++t) {
        const s32 v = evalKeyTrackInt(cubic.track(), t, gen.mCountTrackRandom);
        negatives += v < 0;
        EXPECT_EQ(counts[t], v > 0 ? static_cast<u32>(v) : 0u) << "frame " << t;
    }
    EXPECT_GT(negatives, 0u);
}

TEST_F(ParticleEmissionTest, SingleShotEmitsOneAndReEmitsAfterEveryWait) {
    commonFlags(2u);
    wait(10);
    const EmissionCounts counts = run(37, true);
    for (u32 i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], i % 12 == 0 ? 1u : 0u) << "frame " << i;
    EXPECT_EQ(gen.mStops, 4u);
    EXPECT_EQ(gen.mEmitState, 6); // frame 37 emitted
}

TEST_F(ParticleEmissionTest, SingleShotWithoutReEmissionEmitsOnceAfterItsDelay) {
    mSlot.mDelay = 2;
    commonFlags(0);
    EXPECT_EQ(run(6, true), (EmissionCounts{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(gen.mEmitState, 5);
    EXPECT_EQ(gen.mStops, 1u);
    EXPECT_EQ(gen.mFrameCounter, 4u);
    // A paused clock holds the wait.
    gen.mEmitState = 0;
    gen.mState &= ~ParticleState::kRunning;
    EXPECT_EQ(run(4, true), (EmissionCounts{0, 0, 0, 0}));
    EXPECT_EQ(gen.mCountdown, 2);
}

// The counters of the element start again at every start, in both schedules; without a joint slot
// there is no start delay.
TEST_F(ParticleEmissionTest, EachStartResetsTheCountersAndNoSlotMeansNoDelay) {
    gen.mpJointSlot = nullptr;
    for (const bool singleShot : {false, true}) {
        SCOPED_TRACE(singleShot);
        gen.mEmitState = 0;
        gen.mEmitFrameCount = 7;
        gen.mEmittedCount = 9;
        EXPECT_EQ(run(1, singleShot), (EmissionCounts{singleShot ? 1u : 2u}));
        EXPECT_EQ(gen.mEmitFrameCount, 0u);
        EXPECT_EQ(gen.mEmittedCount, 0u);
    }
}

// Period counts and re-emission waits are drawn from their whole base/range pairs.
TEST_F(ParticleEmissionTest, PeriodCountsAndWaitsAreDrawnWithinTheirRanges) {
    periods(1, 2);
    wait(1, 2);
    commonFlags((1u << 2) | 2u);
    std::vector<u32> periodCounts, waits;
    for (u32 start = 0; start < 40; ++start) {
        gen.mEmitState = 0;
        run(1);
        // The first emitting frame (a period of 1) has ended one period already.
        periodCounts.push_back(gen.mPeriodsLeft + 1u);
        gen.mEmitState = 6;
        run(1);
        waits.push_back(gen.mCountdown);
    }
    for (const std::vector<u32>* drawn : {&periodCounts, &waits}) {
        EXPECT_EQ(*std::min_element(drawn->begin(), drawn->end()), 1u);
        EXPECT_EQ(*std::max_element(drawn->begin(), drawn->end()), 3u);
    }
}

// Only a count taken from the track draws a new track random at each period.
TEST_F(ParticleEmissionTest, ThePeriodsRedrawFlagLeavesARandomCountAlone) {
    commonFlags((1u << 2) | (1u << 9));
    period(1);
    gen.mEmitState = 2;
    gen.mCountTrackRandom = 1234;
    const u32 before = gen.mCounterA;
    EXPECT_EQ(run(1), (EmissionCounts{2}));
    EXPECT_EQ(gen.mCountTrackRandom, 1234u);
    // The period length, the count and the pause after the period: one draw each.
    EXPECT_EQ(gen.mCounterA, before + 3);
}

} // namespace
