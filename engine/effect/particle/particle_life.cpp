/*
 * Gives each particle a life value and decides when it dies. Four kinds of life are handled, each
 * with an init that draws its lengths at birth and an update that steps it once per call: a fade
 * in, hold and fade out, the same after a delay, a key-frame track, and a four-key curve. The
 * per-particle record carries the phase, a counter and the value between calls, so the init must
 * run before its update, and an update that returns false reports the particle dead. Lengths are
 * read from mThirdBlock with random draws through mCounterA, so the order of the draws decides
 * which random each length gets. They are then shortened by the owner's life frame volume.
 */
#include "engine/effect/particle/particle_life.h"

#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>

namespace {

using namespace LifePhase;

// Shortens a length without losing its phase: 0 stays 0, meaning no such phase, while any other
// length keeps at least one frame. With a shift of 2, 100 becomes 25 and 3 becomes 1.
u16 shiftCount(u16 value, u32 shift) {
    if (value == 0)
        return 0;
    return static_cast<u16>(std::max(value >> shift, 1));
}

// base + draw mod (range + 1) from a u16 pair; a draw is taken even when the range is 0.
u16 drawLength(EffectDataView block, u32 at, u32& counter) {
    // Drawing regardless keeps the number of draws independent of the range, so a zero range does
    // not shift the randoms of later lengths. With base 10, range 5 and a draw of 13 the length is
    // 10 + 13 mod 6 = 11.
    const u32 draw = EffectRandomTable::nextInteger(counter);
    return static_cast<u16>(randomIntRange(block.u16At(at), block.u16At(at + 2), draw));
}

// The phase after the delay (and at birth without one).
void enterFirstPhase(LifeFade& r) {
    if (r.mFadeIn != 0) {
        r.mPhase = kFadeIn;
        r.mCounter = 0;
        // The divisor is one more than the fade-in so that the particle is born above 0 and
        // reaches 1 on the last step: a fade-in of 3 gives 1/4 at birth, then 2/4, 3/4 and 1.
        r.mValue = 1.0f / (static_cast<f32>(r.mFadeIn) + 1.0f);
    } else if (r.mHold != 0) {
        r.mPhase = kHold;
        r.mCounter = r.mHold;
        r.mValue = 1.0f;
    } else {
        r.mPhase = kFadeOut;
        // With no phase at all the counter is still 1, so the particle lives at full value until
        // its next update, which counts it to 0 and ends it.
        r.mCounter = r.mFadeOut != 0 ? r.mFadeOut : 1;
        r.mValue = 1.0f;
    }
}

// Into the fade-out, or dead (reported by the next update) without one.
void enterFadeOut(LifeFade& r) {
    // The value is left as it is; the next update computes the first fade-out step.
    if (r.mFadeOut != 0) {
        r.mPhase = kFadeOut;
        r.mCounter = r.mFadeOut;
    } else {
        r.mPhase = kDead;
    }
}

} // namespace

u32 sortKeySizeForMode(const cParticleManager& manager) {
    const u32 mode = manager.sortMode();
    if (mode >= 1 && mode <= 6)
        return 16;
    if (mode == 7 || mode == 8)
        return 48;
    return 4;
}

u32 lifeVolumeShift(u32 lifeFrameVolume) {
    // Volume 2 keeps lengths whole, 0 quarters them and any other value halves them.
    return lifeFrameVolume == 2 ? 0 : lifeFrameVolume == 0 ? 2 : 1;
}

void shiftLifeCounts(LifeFade& record, u32 shift) {
    record.mFadeIn = shiftCount(record.mFadeIn, shift);
    record.mHold = shiftCount(record.mHold, shift);
    record.mFadeOut = shiftCount(record.mFadeOut, shift);
}

void shiftCurveLifeCounts(LifeCurve& record, u32 shift) {
    // A shorter period also makes the curve play faster, since updateLifeCurve divides the elapsed
    // frames by it.
    record.mPeriod = shiftCount(record.mPeriod, shift);
    record.mFadeOut = shiftCount(record.mFadeOut, shift);
}

// Frames left to live, for the sort modes that use them. -1 means there is no such number: the
// mode does not need it, or the particle is held and its end is unknown. A stop request clears the
// record's hold flag in the update, and from then on the frames are counted.
s32 calcRemainingLife(const cParticleManager& manager, const LifeFade& r) {
    const u32 mode = manager.sortMode();
    if (mode != 1 && mode != 2 && mode != 5 && mode != 6)
        return -1;
    if ((manager.mKindBits & ParticleKindBits::kHoldUntilStopped) != 0 &&
        (r.mHoldFlags & LifeFade::kHoldUntilStopped) != 0)
        return -1;
    switch (r.mPhase) {
    case kDelay:
        return s32{r.mCounter} + r.mFadeIn + r.mHold + r.mFadeOut;
    case kFadeIn:
        // The fade-in counter runs up while the others run down, hence the subtraction: at frame 4
        // of a 10-frame fade-in, with a hold of 20 and a fade-out of 5, 31 frames are left.
        return s32{r.mFadeIn} - r.mCounter + r.mHold + r.mFadeOut;
    case kHold:
        return s32{r.mCounter} + r.mFadeOut;
    case kFadeOut:
        return r.mCounter;
    default:
        return 0;
    }
}

// A smooth curve through four keys at mT[0..2] and 1, built of one cubic per segment whose end
// slopes come from the neighbouring keys. When looping, the last segment runs back to y[0] and
// y[3] is not used.
f32 evalFadeCurve(const FadeCurve& curve, f32 s) {
    const bool loop = curve.mLoop != 0;
    const f32* y = curve.mY;
    if (s <= 0.0f)
        return y[0];
    if (s >= 1.0f)
        return loop ? y[0] : y[3];
    const f32 t0 = curve.mT[0], t1 = curve.mT[1], t2 = curve.mT[2];
    // The three segments' starts and lengths; the last runs to 1.
    const f32 start[3] = {t0, t1, t2};
    const f32 length[3] = {t1 - t0, t2 - t1, 1.0f - t2};
    // A time equal to a key's belongs to the segment that ends there, where the cubic gives
    // exactly that key's value.
    const u32 segment = s <= t1 ? 0 : s <= t2 ? 1 : 2;
    const u32 a = segment;
    const u32 b = segment < 2 ? segment + 1 : (loop ? 0 : 3);
    const f32 len = length[segment];
    const f32 v0 = y[a], v1 = y[b];
    // A segment of no length would divide by zero below, so its end key is taken. The negated test
    // also catches a NaN length.
    if (!(len > 0.0f))
        return std::clamp(v1, 0.0f, 1.0f);
    // A neighbouring segment of no length counts as one as long as this one.
    const auto ratio = [len](f32 other) { return other > 0.0f ? len / other : 1.0f; };

    // At the open ends of a curve that does not loop there is no neighbour, so the slope is this
    // segment's own rise.
    f32 m0 = v1 - v0;
    if (segment != 0 || loop) {
        const u32 p = segment == 0 ? 2 : segment - 1;
        const f32 prevLen = length[segment == 0 ? 2 : segment - 1];
        // The average of this segment's rise and the previous one's, the latter rescaled to this
        // segment's length. With keys 0, 0.8 and 1, a previous length of 0.4 and this one 0.2, the
        // rescaled rise is 0.4 and the slope (0.2 + 0.4) / 2 = 0.3.
        m0 = 0.5f * (v1 - (y[p] + (1.0f - ratio(prevLen)) * (v0 - y[p])));
    }
    f32 m1 = v1 - v0;
    if (segment != 2 || loop) {
        // The key after b and the segment that starts at b.
        const u32 n = segment == 0 ? 2 : segment == 1 ? (loop ? 0 : 3) : 1;
        const f32 nextLen = length[segment == 0 ? 1 : segment == 1 ? 2 : 0];
        m1 = 0.5f * (ratio(nextLen) * (y[n] - v1) + v1 - v0);
    }
    const f32 u = (s - start[segment]) / len;
    const f32 value = v0 + (2.0f * v0 - 2.0f * v1 + m0 + m1) * u * u * u +
                      (3.0f * v1 - 3.0f * v0 - 2.0f * m0 - m1) * u * u + m0 * u;
    // The cubic can overshoot its keys, so the result is held to 0..1.
    return std::clamp(value, 0.0f, 1.0f);
}

// ---- the managers' initialisers and updates ----

namespace {

u32 ownerLifeShift(const uEffect* owner) {
    // Without an owner the lengths stay unscaled.
    return lifeVolumeShift(owner != nullptr ? owner->getLifeFrameVolume() : 2);
}

bool holdsUntilStopped(u32 kindBits) {
    return (kindBits & ParticleKindBits::kHoldUntilStopped) != 0;
}

} // namespace

void cParticleManager::initLifeFade(LifeParticle& particle, LifeFade& r) {
    const EffectDataView& third = mThirdBlock;
    r = LifeFade{};
    r.mFadeIn = drawLength(third, LifeBlock::kFadeIn, mCounterA);
    // Bit 0 is not part of the offset and is masked off. A remaining offset of 0 means that the
    // hold is a base and range pair instead of a track; both ways take one draw, so the fade-out
    // gets the same random either way.
    const u32 holdTrack = third.u16At(LifeBlock::kHoldWord) & 0xFFFEu;
    if (holdTrack != 0) {
        const KeyTrack track(third.from(holdTrack));
        const u32 draw = EffectRandomTable::nextInteger(mCounterA);
        const s32 hold =
            evalKeyTrackInt(track, selectGeneratorTrackTime(trackClocks(particle.mAge), track), draw);
        r.mHold = static_cast<u16>(std::clamp(hold, 0, 0xFFFF));
    } else {
        r.mHold = drawLength(third, LifeBlock::kHold, mCounterA);
    }
    r.mFadeOut = drawLength(third, LifeBlock::kFadeOut, mCounterA);
    shiftLifeCounts(r, ownerLifeShift(mpOwner));
    // Set after the scaling, so the hold count is the data's own whatever the volume.
    r.mHoldCount = third.u16At(LifeBlock::kHoldCount);
    r.mHoldFlags = holdsUntilStopped(mKindBits) ? LifeFade::kHoldUntilStopped : 0;
    // Must follow the scaling, because it copies the lengths into the counter and the first value.
    enterFirstPhase(r);
}

void cParticleManager::initLifeDelayed(LifeParticle& particle, LifeFade& r) {
    // Goes first because it resets the whole record; the phase, counter and value it sets are then
    // replaced by those of the delay. The delay is thus the fourth draw, and enterFirstPhase runs
    // again when it ends.
    initLifeFade(particle, r);
    // The delay is not scaled by the volume.
    r.mCounter = std::max<u16>(drawLength(mThirdBlock, LifeBlock::kDelay, mCounterA), 1);
    r.mPhase = kDelay;
    r.mValue = 0.0f;
}

bool cParticleManager::updateLifeDelayed(LifeParticle& particle, LifeFade& r) {
    if (r.mPhase != kDelay)
        return updateLifeFade(particle, r);
    // A stop request during the delay does not shorten it, but is remembered by clearing the hold
    // flag, so the later hold will run out by itself.
    if ((particle.mFlags & LifeParticle::kFlagStopRequest) != 0)
        r.mHoldFlags &= ~LifeFade::kHoldUntilStopped;
    if (r.mCounter != 0)
        --r.mCounter;
    // With a delay of 3, two updates stay at value 0 and the third starts the first phase.
    if (r.mCounter == 0)
        enterFirstPhase(r);
    particle.mFlags |= LifeParticle::kFlagValueChanged;
    return true;
}

bool cParticleManager::updateLifeFade(LifeParticle& particle, LifeFade& r) {
    if ((particle.mFlags & LifeParticle::kFlagStopRequest) != 0)
        r.mHoldFlags &= ~LifeFade::kHoldUntilStopped;
    const bool finishAtOnce = (mState & ParticleState::kFinishAtOnce) != 0;
    // Both the kind and this particle's record must still ask for the hold; one stop request ends
    // it for good.
    const bool held = holdsUntilStopped(mKindBits) && (r.mHoldFlags & LifeFade::kHoldUntilStopped) != 0;
    switch (r.mPhase) {
    case kFadeIn:
        ++r.mCounter;
        if (r.mCounter < r.mFadeIn) {
            r.mValue = (static_cast<f32>(r.mCounter) + 1.0f) / (static_cast<f32>(r.mFadeIn) + 1.0f);
        } else {
            r.mValue = 1.0f;
            if (r.mHold != 0) {
                r.mPhase = kHold;
                r.mCounter = r.mHold;
            } else if (held) {
                r.mPhase = kHold;
                // A held particle needs a counter other than 0, or the hold phase would end on its
                // next update. After the stop this 1 is counted off in a single update.
                r.mCounter = 1;
            } else {
                enterFadeOut(r);
            }
        }
        // Cuts the fade-in short. If the step above has already entered the fade-out, entering it
        // again changes nothing.
        if (finishAtOnce)
            enterFadeOut(r);
        particle.mFlags |= LifeParticle::kFlagValueChanged;
        return true;
    case kHold:
        if (held) {
            // While held, mCounter stands still, so the full hold length still runs after the
            // stop. A hold count other than 0 limits the wait: with 3, the third held update ends
            // the hold. 0 sets no limit.
            if (r.mHoldCount != 0 && --r.mHoldCount == 0)
                r.mCounter = 0;
        } else if (r.mCounter != 0) {
            --r.mCounter;
        }
        if (r.mCounter == 0 || finishAtOnce)
            enterFadeOut(r);
        // The value does not change during the hold, so the changed flag is not raised.
        return true;
    case kFadeOut:
        if (r.mCounter != 0)
            --r.mCounter;
        // A fade-out of 4 gives 3/4, 2/4 and 1/4, and the fourth update ends the particle. Testing
        // mFadeOut as well keeps a length of 0 out of the division.
        if (r.mCounter != 0 && r.mFadeOut != 0) {
            r.mValue = static_cast<f32>(r.mCounter) / static_cast<f32>(r.mFadeOut);
            particle.mFlags |= LifeParticle::kFlagValueChanged;
            return true;
        }
        r.mValue = 0.0f;
        r.mPhase = kDead;
        return false;
    case kDead:
        return false;
    default:
        return true;
    }
}

void cParticleManager::initLifeTrack(LifeParticle& particle, LifeTrack& r) {
    const EffectDataView& third = mThirdBlock;
    r = LifeTrack{};
    r.mLife = shiftCount(drawLength(third, LifeBlock::kLife, mCounterA), ownerLifeShift(mpOwner));
    r.mPhase = kHold;
    r.mCounter = r.mLife;
    const u32 trackOffset = third.u32At(LifeBlock::kLifeTrack);
    if (trackOffset == 0) {
        r.mValue = 0.0f;
        return;
    }
    const KeyTrack track(third.from(trackOffset));
    // Kept in the record so that later evaluations follow the same curve within the track's random
    // range.
    r.mRandom = EffectRandomTable::nextFloat(mCounterA);
    // Negative track values count as 0.
    r.mValue = std::max(
        evalKeyTrackFloat(track, selectTrackTime(trackClocks(particle.mAge), track), r.mRandom), 0.0f);
    // Tells updateLifeTrack to evaluate the track again on each call; without it the birth value
    // stands.
    if (!track.evaluatedAtBirth())
        particle.mStateFlags |= LifeParticle::kStateReevaluate;
}

namespace {

// The live and fade-out phases the track and curve lives share: leaving the live phase (unless the
// particle holds until stopped), then counting the fade-out of `length` frames down. False, the
// value 0, once the particle is dead; `factor` the fade-out's share of this frame, else 1.
template <class Record>
bool stepLiveAndFadeOut(u32 kindBits, LifeParticle& particle, Record& r, u16 length, f32& factor) {
    switch (r.mPhase) {
    case kHold:
        // A kind that does not hold leaves the live phase on its first update, with the factor
        // still 1 for that call. With a length of 10, the next updates give 9/10 down to 1/10 and
        // the eleventh ends the particle.
        if (!holdsUntilStopped(kindBits) || (particle.mFlags & LifeParticle::kFlagStopRequest) != 0) {
            if (length != 0) {
                r.mPhase = kFadeOut;
                r.mCounter = length;
            } else {
                r.mPhase = kDead; // found by the next update
            }
        }
        return true;
    case kFadeOut:
        if (r.mCounter != 0)
            --r.mCounter;
        if (r.mCounter == 0 || length == 0) {
            r.mValue = 0.0f;
            r.mPhase = kDead;
            return false;
        }
        factor = static_cast<f32>(r.mCounter) / static_cast<f32>(length);
        particle.mFlags |= LifeParticle::kFlagValueChanged;
        return true;
    case kDead:
        r.mValue = 0.0f;
        return false;
    default:
        return true;
    }
}

} // namespace

bool cParticleManager::updateLifeTrack(LifeParticle& particle, LifeTrack& r) {
    f32 factor = 1.0f;
    // mLife is the length of the fade-out here, so for a kind that does not hold it spans nearly
    // the whole life.
    if (!stepLiveAndFadeOut(mKindBits, particle, r, r.mLife, factor))
        return false;
    const u32 trackOffset = mThirdBlock.u32At(LifeBlock::kLifeTrack);
    if (trackOffset == 0) {
        r.mValue = 0.0f;
        return false;
    }
    if ((particle.mStateFlags & LifeParticle::kStateReevaluate) == 0)
        return true; // keeps its birth value
    const KeyTrack track(mThirdBlock.from(trackOffset));
    const u32 t = selectTrackTime(trackClocks(particle.mAge), track);
    r.mValue = std::max(evalKeyTrackFloat(track, t, r.mRandom) * factor, 0.0f);
    particle.mFlags |= LifeParticle::kFlagValueChanged;
    // A value of 0 ends the particle only once a non-looping track has reached its last key;
    // before that the track may still rise again.
    if (!track.loops() && r.mValue == 0.0f) {
        const u32 count = track.keyCount();
        // Each key starts with its time, so the last of 3 keys is read at byte 24. A track without
        // keys counts as finished at time 0.
        const u32 lastTime = count != 0 ? track.keys().u32At((count - 1) * kFloatKeyBytes) : 0;
        if (t >= lastTime)
            return false;
    }
    return true;
}

void cParticleManager::initLifeCurve(LifeParticle& particle, LifeCurve& r) {
    (void)particle;
    const EffectDataView& third = mThirdBlock;
    r = LifeCurve{};
    // The curve is stored as three key times, the loop word at byte 12, then four key values from
    // byte 16.
    for (u32 i = 0; i < 3; ++i)
        r.mCurve.mT[i] = third.f32At(LifeBlock::kCurve + 4 * i);
    r.mCurve.mLoop = third.u32At(LifeBlock::kCurve + 12);
    for (u32 i = 0; i < 4; ++i)
        r.mCurve.mY[i] = third.f32At(LifeBlock::kCurve + 16 + 4 * i);
    r.mPeriod = drawLength(third, LifeBlock::kPeriod, mCounterA);
    r.mFadeOut = drawLength(third, LifeBlock::kCurveFadeOut, mCounterA);
    shiftCurveLifeCounts(r, ownerLifeShift(mpOwner));
    // The period divides the elapsed time: a period of 0 in the data counts as 1.
    r.mPeriod = std::max<u16>(r.mPeriod, 1);
    // The curve starts at time 0, so the birth value is y[0]; the first update already moves to 1
    // / period.
    r.mElapsed = 0;
    r.mPhase = kHold;
    r.mCounter = r.mFadeOut;
    r.mValue = evalFadeCurve(r.mCurve, 0.0f);
}

bool cParticleManager::updateLifeCurve(LifeParticle& particle, LifeCurve& r) {
    f32 factor = 1.0f;
    if (!stepLiveAndFadeOut(mKindBits, particle, r, r.mFadeOut, factor))
        return false;
    const u16 period = std::max<u16>(r.mPeriod, 1);
    ++r.mElapsed;
    r.mValue = std::max(
        evalFadeCurve(r.mCurve, static_cast<f32>(r.mElapsed) / static_cast<f32>(period)) * factor, 0.0f);
    particle.mFlags |= LifeParticle::kFlagValueChanged;
    if (r.mElapsed >= period) {
        // Time 1 of a looping curve already gives y[0], so wrapping to 0 repeats no frame: with a
        // period of 4 the next update evaluates 1/4.
        if (r.mCurve.mLoop != 0)
            r.mElapsed = static_cast<u16>(r.mElapsed % period);
        else if (r.mValue == 0.0f)
            return false;
    }
    return true;
}
