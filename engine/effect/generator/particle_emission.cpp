/*
 * Decides how many particles a generator emits in the current frame. Two state machines share
 * mEmitState and mCountdown: one repeats periods of emission with pauses between them, the other
 * emits a single particle once. Both start by waiting out the joint's delay and move on only while
 * the generator runs. Counts and lengths come from the common block, through random draws, ramps
 * or a key track, and a low quality level thins out the periodic count. Either schedule ends by
 * calling stop(false), and a re-emit wait leads back to the waiting state.
 */
#include "engine/effect/generator/particle_generator.h"

#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"

#include <algorithm>
#include <cmath>

namespace {

// The common block's emission timing.
namespace EmissionCommonBlock {
inline constexpr u32 kCountBase = 72; // u16 base and range pairs
inline constexpr u32 kCountRange = 74;
inline constexpr u32 kPeriodsBase = 76;
inline constexpr u32 kPeriodsRange = 78;
inline constexpr u32 kPeriodBase = 80;
inline constexpr u32 kPeriodRange = 82;
inline constexpr u32 kPauseBase = 84;
inline constexpr u32 kPauseRange = 86;
inline constexpr u32 kPeriodRamp = 88; // f32 change per period; 0 draws each length
inline constexpr u32 kPauseRamp = 92;
inline constexpr u32 kWaitBase = 172;
inline constexpr u32 kWaitRange = 174;
inline constexpr u32 kCountTrack = 180; // u16 block offset of an integer track
// Bits of the common flags.
inline constexpr u32 kFlagIgnoreQuality = 1u << 2;
inline constexpr u32 kFlagRedrawCountRandom = 1u << 9;
} // namespace EmissionCommonBlock

// mState: the count comes from the count track.
inline constexpr u32 kEmissionCountFromTrack = 1u << 9;

namespace EmissionState {
inline constexpr u8 kNotStarted = 0;
inline constexpr u8 kWaiting = 1;
inline constexpr u8 kPeriodBegins = 2;
inline constexpr u8 kEmitting = 3;
inline constexpr u8 kPausing = 4;
inline constexpr u8 kFinishing = 5;
inline constexpr u8 kReEmitWait = 6;
} // namespace EmissionState

// A length by its base/range pair, drawn when `ramp` is 0, else stepped along the ramp `accumulated`
// and held at the pair's ends.
u16 emissionLength(u32& counter, EffectDataView common, u32 baseAt, u32 rangeAt, f32 ramp, f32& accumulated) {
    const u16 base = common.u16At(baseAt);
    const u16 range = common.u16At(rangeAt);
    // The ramped path below makes no draw, so mCounterA advances only for lengths without a ramp.
    if (ramp == 0.0f)
        return static_cast<u16>(randomIntRange(base, range, EffectRandomTable::nextInteger(counter)));
    // With base 10, range 5, ramp 2 and an accumulated value of 0, successive calls return 10, 12,
    // 14 and then 15, because 16 is past the end. The accumulator stops growing there, so the
    // length stays at 15. A negative ramp falls below the base on the second call and stays at the
    // base.
    const f32 v = std::trunc(accumulated + static_cast<f32>(base));
    const f32 last = static_cast<f32>(base) + static_cast<f32>(range);
    // A base and range past 16 bits end at the longest length the countdown holds, not wrapped.
    constexpr f32 kLongest = 65535.0f;
    if (!(v >= static_cast<f32>(base))) // below, or a NaN ramp
        return base;
    if (v > last)
        return static_cast<u16>(std::min(last, kLongest));
    accumulated += ramp;
    return static_cast<u16>(std::min(v, kLongest));
}

} // namespace

// Periods and pauses keep separate accumulators, so each ramp advances only when its own length is
// taken.
void cParticleGenerator::drawPeriodLength() {
    using namespace EmissionCommonBlock;
    mCountdown = emissionLength(mCounterA, mCommonBlock, kPeriodBase, kPeriodRange,
                                mCommonBlock.f32At(kPeriodRamp), mPeriodRamp);
}

// Returns false for a pause of 0. The caller must then skip the pausing state, whose countdown is
// lowered before it is tested and would wrap from 0 to 65535.
bool cParticleGenerator::drawPauseLength() {
    using namespace EmissionCommonBlock;
    mCountdown = emissionLength(mCounterA, mCommonBlock, kPauseBase, kPauseRange,
                                mCommonBlock.f32At(kPauseRamp), mPauseRamp);
    return mCountdown != 0;
}

// Thins a frame's count by the quality level in the top bits of mSeedWord; level 2 and above leave
// it alone. What is cut is spread over frames by two members: mQualitySkip counts frames still to
// be left empty, and mQualityCarry keeps the remainder of a division for the next call. It must
// run once a frame, since each call uses up this state.
u32 cParticleGenerator::calcEmitCountForQuality(u32 n) {
    const u32 quality = mSeedWord >> ParticleSeedWord::kVolumeShift;
    if (quality >= 2)
        return n;
    if (mQualitySkip != 0) {
        --mQualitySkip;
        return 0;
    }
    // Level 0 keeps a quarter, level 1 a half; a count below that emits one every few frames.
    const u32 divisor = quality == 0 ? 4 : 2;
    if (n < divisor) {
        if (n == 0)
            return 0;
        // At level 0 a count of 1 emits one particle and then skips two frames, a count of 2 skips
        // one and a count of 3 skips none. At level 1 a count of 1 skips one frame.
        mQualitySkip = static_cast<u8>(quality == 0 ? 3 - n : 1);
        return 1;
    }
    // The carried remainder is added whole, and this call's own remainder is dropped. At level 0 a
    // steady count of 7 gives 1 with 3 carried, then 3 + 1 = 4, then 1 again.
    if (mQualityCarry != 0) {
        const u32 out = mQualityCarry + n / divisor;
        mQualityCarry = 0;
        return out;
    }
    mQualityCarry = static_cast<u8>(n % divisor);
    return n / divisor;
}

// Runs one frame of the periodic schedule and returns the number of particles to emit. A generator
// that is not running stays in its state with its countdown unchanged, so it resumes where it
// stood.
u32 cParticleGenerator::emitPeriodic() {
    using namespace EmissionCommonBlock;
    const bool running = (mState & ParticleState::kRunning) != 0;
    // Each state falls through into the next where the schedule moves on in the same frame.
    switch (mEmitState) {
    case EmissionState::kNotStarted:
        mFrameCounter = 0;
        mEmittedCount = 0;
        mEmitFrameCount = 0;
        mCountdown = mpJointSlot != nullptr ? mpJointSlot->mDelay : 0;
        mQualitySkip = 0;
        mQualityCarry = 0;
        mEmitState = EmissionState::kWaiting;
        [[fallthrough]];
    case EmissionState::kWaiting:
        if (!running)
            return 0;
        // A delay of 2 gives two empty frames, and emission begins on the third.
        if (mCountdown != 0) {
            --mCountdown;
            return 0;
        }
        startVibration();
        // A drawn number of 0 means the periods repeat without end; endPeriod relies on this.
        mPeriodsLeft = static_cast<u16>(randomIntRange(mCommonBlock.u16At(kPeriodsBase),
                                                       mCommonBlock.u16At(kPeriodsRange),
                                                       EffectRandomTable::nextInteger(mCounterA)));
        mEmitState = EmissionState::kPeriodBegins;
        [[fallthrough]];
    case EmissionState::kPeriodBegins:
        drawPeriodLength();
        // Drawn once here and then kept, so every frame of the period evaluates the count track
        // with the same random value.
        if ((mState & kEmissionCountFromTrack) != 0 && (mCommonFlags & kFlagRedrawCountRandom) != 0)
            mCountTrackRandom = static_cast<u16>(EffectRandomTable::nextInteger(mCounterA));
        mEmitState = EmissionState::kEmitting;
        [[fallthrough]];
    case EmissionState::kEmitting: {
        if (!running)
            return 0;
        u32 n;
        if ((mState & kEmissionCountFromTrack) != 0) {
            const KeyTrack track = KeyTrack::at(mCommonBlock, mCommonBlock.u16At(kCountTrack));
            const s32 value =
                evalKeyTrackInt(track, selectGeneratorTrackTime(trackClocks(), track), mCountTrackRandom);
            // A negative key would ask for some four billion particles.
            n = value > 0 ? static_cast<u32>(value) : 0;
        } else {
            n = randomIntRange(mCommonBlock.u16At(kCountBase), mCommonBlock.u16At(kCountRange),
                               EffectRandomTable::nextInteger(mCounterA));
        }
        if ((mCommonFlags & kFlagIgnoreQuality) == 0)
            n = calcEmitCountForQuality(n);
        // A period of 0 wraps here and runs 65536 frames.
        --mCountdown;
        // Tested after the count is settled, so the last frame of a period still emits. The pause
        // length is drawn in that same frame and the pause starts with the next one.
        if (mCountdown == 0) {
            if (drawPauseLength())
                mEmitState = EmissionState::kPausing;
            else
                endPeriod();
        }
        ++mFrameCounter;
        return n;
    }
    case EmissionState::kPausing:
        if (!running)
            return 0;
        // The countdown cannot be 0 on entry, because this state is set only after drawPauseLength
        // returned true.
        if (--mCountdown == 0)
            endPeriod();
        ++mFrameCounter;
        return 0;
    case EmissionState::kFinishing:
        ++mFrameCounter;
        return 0;
    case EmissionState::kReEmitWait:
        beginReEmitWait();
        return 0;
    default:
        return 0;
    }
}

// Goes back to kWaiting and not to kNotStarted: the emitted count and the quality carry live on,
// and the drawn wait takes the place of the joint's delay.
void cParticleGenerator::beginReEmitWait() {
    using namespace EmissionCommonBlock;
    mCountdown =
        static_cast<u16>(randomIntRange(mCommonBlock.u16At(kWaitBase), mCommonBlock.u16At(kWaitRange),
                                        EffectRandomTable::nextInteger(mCounterA)));
    ++mFrameCounter;
    mEmitState = EmissionState::kWaiting;
}

// Runs after the pause, so the last period is followed by its pause before the generator stops.
// With two periods the count goes 2 to 1 and a new period begins, then 1 to 0 and stop is called.
void cParticleGenerator::endPeriod() {
    if (mPeriodsLeft == 0) {
        mEmitState = EmissionState::kPeriodBegins;
        return;
    }
    if (--mPeriodsLeft == 0)
        stop(false);
    else
        mEmitState = EmissionState::kPeriodBegins;
}

// Emits exactly one particle after the delay, with no quality thinning and no count from the
// block.
u32 cParticleGenerator::emitSingleShot() {
    using namespace EmissionCommonBlock;
    switch (mEmitState) {
    case EmissionState::kNotStarted:
        mFrameCounter = 0;
        mEmittedCount = 0;
        mEmitFrameCount = 0;
        mCountdown = mpJointSlot != nullptr ? mpJointSlot->mDelay : 0;
        mEmitState = EmissionState::kWaiting;
        [[fallthrough]];
    case EmissionState::kWaiting:
        if ((mState & ParticleState::kRunning) == 0)
            return 0;
        if (mCountdown != 0) {
            --mCountdown;
            return 0;
        }
        startVibration();
        [[fallthrough]];
    case EmissionState::kEmitting:
        // The state is written before stop is called, so a state that stop sets is not
        // overwritten.
        mEmitState = EmissionState::kEmitting;
        stop(false);
        ++mFrameCounter;
        return 1;
    case EmissionState::kFinishing:
        ++mFrameCounter;
        return 0;
    case EmissionState::kReEmitWait:
        beginReEmitWait();
        return 0;
    default: // 2 and 4 do not occur in a single shot
        return 0;
    }
}
