/*
 * Shifts the pitch of mono sound by whole semitones without changing its length, and assigns the
 * shifters to stream voices. Each 480-frame block goes through a delay line into a history;
 * stretch makes it longer or shorter by repeating or skipping whole periods under a crossfade, and
 * resample fits the result back into 480 frames, which moves the pitch. The period lengths come
 * from a table in the sound source. The native system's functions create the units, claim a free
 * one for a voice and load it from the source.
 */
#include "engine/sound/effect/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr f32 kCentsToOctaves = 0.00083333335f; // 1 / 1200 as the shifter computes it

// Frames that a 480-frame block is stretched to, rounded to the nearest: 0 cents gives 480, 100
// gives 509, 1200 gives 960 and -1200 gives 240.
u32 pitchSpan(s32 cents) {
    return static_cast<u32>(
        std::floor(std::pow(2.0f, static_cast<f32>(cents) * kCentsToOctaves) * 480.0f + 0.5f));
}

} // namespace

PitchResampleTable::PitchResampleTable(s32 semitones) {
    span = pitchSpan(semitones * 100);
    step = static_cast<f32>(kOutput) / static_cast<f32>(span);
    // A 3-tap sinc for the step, normalised; the window's single series term is 1.
    const f32 a = std::numbers::pi_v<f32> / step;
    const f32 outer = std::sin(a) / a;
    const f32 sum = 1.0f + 2.0f * outer;
    tap[0] = outer / sum;
    tap[1] = 1.0f / sum;
    tap[2] = outer / sum;
}

using PitchShifter = sSound::NativeSystemXAudio2::PitchShifter;

PitchShifter::PitchShifter() : Effect(nSoundEffects::kPitchShifterClassId, 4) {
    for (u32 i = 0; i < kTables; ++i)
        mTable[i] = std::make_unique<PitchResampleTable>(static_cast<s32>(i) - 12);
    mpCurrentTable = mTable[12].get();
}

void PitchShifter::clearBuffers() {
    mDelayLine.fill(0.0f);
    mHistory.fill(0.0f);
    mStretched.fill(0.0f);
}

// Zero interval and period make the next stretch start afresh. Pitch, position, period and loop
// are kept, so startPitchShifter can set the position before calling this.
void PitchShifter::restart() {
    clearBuffers();
    mSpliceCounter = mFadeIndex = 0;
    mReadOffset = 0;
    mRemaining = mInterval = mSplicePeriod = 0;
    mFractionCarry = 0.0f;
    mBlockCount = 0;
}

// Limits the shift to an octave each way and rounds to whole semitones: 149 becomes 100, 150
// becomes 200, -150 becomes -200. Every result matches a table, as the constructor built one for
// each semitone from the same pitchSpan.
void PitchShifter::setPitch(s32 cents) {
    if (cents < -1200)
        cents = -1200;
    else if (cents > 1200)
        cents = 1200;
    else
        cents = (cents >= 0 ? (cents + 50) / 100 : (cents - 50) / 100) * 100;
    mCents = cents;
    mStretchLength = pitchSpan(cents);
    mRatio = static_cast<f32>(mStretchLength) / static_cast<f32>(kBlock);
    mpCurrentTable = nullptr;
    for (const auto& table : mTable) {
        if (table->span == mStretchLength)
            mpCurrentTable = table.get();
    }
}

// Only the pointer is kept, so the table must outlive its use here.
void PitchShifter::setPeriodTable(u32 count, const PeriodEntry* table) {
    mPeriodCount = table ? count : 0;
    mpPeriodTable = table;
}

void PitchShifter::setLoop(bool on, u32 start, u32 end) {
    mLoopOn = on;
    mLoopStart = static_cast<s32>(start);
    mLoopEnd = static_cast<s32>(end);
}

f32 PitchShifter::history(s32 index) const {
    const s32 at = static_cast<s32>(kBlock * 4) + index;
    return at >= 0 && at < static_cast<s32>(mHistory.size()) ? mHistory[static_cast<u32>(at)] : 0.0f;
}

f32 PitchShifter::stretched(s32 index) const {
    return index >= 0 && index < static_cast<s32>(mStretched.size()) ? mStretched[static_cast<u32>(index)]
                                                                     : 0.0f;
}

// Takes the length from the entry that opens the segment holding mPosition. With no such segment,
// or fewer than two entries, the previous period stays and is merely clamped.
void PitchShifter::readPeriod() {
    if (mpPeriodTable && mPeriodCount >= 2) {
        for (u32 i = 0; i + 1 < mPeriodCount; ++i) {
            if (mpPeriodTable[i].position <= mPosition && mPosition <= mpPeriodTable[i + 1].position) {
                mPeriod = static_cast<u32>(std::max(mpPeriodTable[i].length, 0));
                break;
            }
        }
    }
    mPeriod = std::clamp(mPeriod, kMinPeriod, kMaxPeriod);
    mPeriodRate = 48000.0f / static_cast<f32>(mPeriod);
    const f32 f = mRatio;
    const f32 p = static_cast<f32>(mPeriod);
    // At f = 1 no period is repeated or skipped: no splice (the interval would divide by zero).
    f32 interval = 0.0f;
    // At f = 2 the interval is P: a fade of P outputs repeats a period and P plain ones follow, so
    // P inputs give 2P outputs. At f = 0.5 it is P as well, and P outputs use up 2P inputs.
    if (f > 1.0f)
        interval = p / (f - 1.0f);
    else if (f < 1.0f)
        interval = f * p / (1.0f - f);
    const f32 rounded = std::round(interval);
    mSpliceInterval = static_cast<u32>(rounded);
    // stretch adds up this rounding error over the splices. At span 509 and P = 100 the interval
    // is 1655.17; the third splice brings the carry to 0.52, so its interval becomes 1656 and the
    // carry falls to -0.48.
    mSpliceFraction = interval - rounded;
}

void PitchShifter::stretch() {
    const u32 L = mStretchLength;
    std::memmove(mStretched.data(), mStretched.data() + L, 2 * L * sizeof(f32));
    if (mInterval == 0 && mSplicePeriod == 0) {
        mRemaining = L;
        mInterval = mSpliceInterval;
        mSplicePeriod = mPeriod;
        mReadOffset = 0;
    }
    f32* out = mStretched.data() + 2 * L;
    const bool longer = mRatio > 1.0f;
    const u32 n = mRemaining;
    for (u32 i = 0; i < n && i < L; ++i) {
        const s32 at = static_cast<s32>(i) + mReadOffset;
        if (n == kBlock) {
            out[i] = history(at);
            ++mPosition;
        } else {
            const u32 P = mSplicePeriod;
            if (mSpliceCounter + 1 <= P) {
                const f32 w = static_cast<f32>(mFadeIndex) / static_cast<f32>(P);
                if (longer) {
                    out[i] = history(at) * (1.0f - w) + history(at - static_cast<s32>(P)) * w;
                } else {
                    out[i] = history(at) * (1.0f - w) + history(at + static_cast<s32>(P)) * w;
                    // Two inputs for each output skip one period over the fade. The longer case
                    // leaves mPosition still, since it repeats one.
                    mPosition += 2;
                }
                ++mFadeIndex;
            } else {
                out[i] = history(at);
                ++mPosition;
            }
            // On the fade's last sample mFadeIndex equals P, so reading moves to the copy just
            // faded in and goes on from there without a jump.
            if (mSpliceCounter + 1 == P)
                mReadOffset += longer ? -static_cast<s32>(mFadeIndex) : static_cast<s32>(mFadeIndex);
        }
        // The overshoot carries over: with a loop from 1000 to 5000, position 5001 becomes 1001.
        if (mLoopOn && mPosition >= mLoopEnd)
            mPosition = mLoopStart + (mPosition - mLoopEnd);
        if (n == kBlock)
            continue; // copying: nothing is spliced
        const bool splice =
            longer ? mSpliceCounter + 1 >= mInterval + mSplicePeriod : mSpliceCounter + 1 >= mInterval;
        if (splice) {
            mSpliceCounter = 0;
            mFadeIndex = 0;
            readPeriod();
            mRemaining = L;
            mInterval = mSpliceInterval;
            mSplicePeriod = mPeriod;
            mFractionCarry += mSpliceFraction;
            const f32 r = std::round(mFractionCarry);
            if (r != 0.0f) {
                mInterval = static_cast<u32>(static_cast<s32>(mInterval) + static_cast<s32>(r));
                mFractionCarry -= r;
            }
        } else {
            ++mSpliceCounter;
        }
    }
    // The history moves on by one block while n frames were produced, so the offset takes up the
    // difference: +480 at a span of 960, which the splices take back.
    mReadOffset += static_cast<s32>(n) - static_cast<s32>(kBlock);
}

void PitchShifter::resample(f32* out) const {
    const PitchResampleTable& table = *mpCurrentTable;
    const s32 base = static_cast<s32>(2 * mStretchLength);
    for (u32 i = 0; i < kBlock; ++i) {
        f32 sum = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            const f32 x = (static_cast<f32>(i) + static_cast<f32>(k) - 1.0f) * mRatio;
            const f32 floorX = std::floor(x);
            const s32 n = static_cast<s32>(floorX);
            const f32 t = x - floorX;
            const f32 q0 = stretched(base + n), q1 = stretched(base + n + 1);
            sum += table.tap[k] * (q0 + (q1 - q0) * t * t);
        }
        out[i] = sum;
    }
}

void PitchShifter::process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                           port::audio::BufferFlags& output) {
    port::ScopedLock hold(mLock);
    if (frames != kBlock || channels != 1)
        return; // the shifter runs on its mono submix's 480-frame quanta only
    // A silent block spends one tail block and runs zeros through, so that sound still in the
    // buffers comes out. With none left, the shifter goes idle and reports silence.
    if (input == port::audio::BufferFlags::Silent) {
        if (mTailBlocks == 0) {
            if (mBlockCount > 0) {
                std::fill(samples, samples + kBlock, 0.0f);
                mBlockCount = 0;
                mActive = false;
            }
            output = port::audio::BufferFlags::Silent;
            return;
        }
        std::fill(samples, samples + kBlock, 0.0f);
        --mTailBlocks;
    }
    if (mBlockCount == 0) {
        clearBuffers();
        mActive = true;
    }
    // The history gets the delay line's oldest block, so sound enters it kCarried samples late.
    // The first block of a run takes the same amount off mPosition, which keeps the period lookup
    // in step.
    std::memmove(mDelayLine.data(), mDelayLine.data() + kBlock, kCarried * sizeof(f32));
    std::memcpy(mDelayLine.data() + kCarried, samples, kBlock * sizeof(f32));
    std::memmove(mHistory.data(), mHistory.data() + kBlock, (mHistory.size() - kBlock) * sizeof(f32));
    std::memcpy(mHistory.data() + mHistory.size() - kBlock, mDelayLine.data(), kBlock * sizeof(f32));
    std::fill(samples, samples + kBlock, 0.0f);
    ++mBlockCount;
    if (mBlockCount == 1) {
        readPeriod();
        mPosition -= static_cast<s32>(kCarried);
        mTailBlocks = kTailBlocks;
    }
    // Stretching waits for the fourth block and output for the fifth, so that resample has a
    // stretched block behind the current one. Until then zeros go out marked valid.
    if (mBlockCount >= 4)
        stretch();
    if (mBlockCount >= 5 && mpCurrentTable)
        resample(samples);
    output = port::audio::BufferFlags::Valid;
}

// ---- the native system's shifter operations

#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_allocation.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "port/audio/audio_engine.h"

namespace {

const rSoundSourceOggVorbis* periodSource(rSoundSource* source) {
    return source && source->isKindOf(&rSoundSourceOggVorbis::sDTI)
               ? static_cast<const rSoundSourceOggVorbis*>(source)
               : nullptr;
}

// startPitchShifter hands the source's table over by reinterpret_cast. This checks the size alone,
// so the fields of the two types must also be kept in the same order.
static_assert(sizeof(rSoundSourceOggVorbis::Period) == sizeof(PitchShifter::PeriodEntry));

} // namespace

using NativeBase = sSound::NativeSystem;
using NativeXAudio2 = sSound::NativeSystemXAudio2;

NativeBase::~NativeSystem() {
    for (SoundPitchShifterUnit*& unit : mpPitchShifterUnit) {
        destroySoundGlobal(unit);
        unit = nullptr;
    }
}

// Fills empty slots only, so it can be called again. A failed allocation leaves the remaining
// slots as they are, and mPitchShiftEnabled is set either way.
void NativeBase::createPitchShifters(bool enable) {
    for (u32 i = 0; i < kPitchShifters; ++i) {
        if (mpPitchShifterUnit[i])
            continue;
        mpPitchShifterUnit[i] = createSoundGlobal<SoundPitchShifterUnit>();
        if (!mpPitchShifterUnit[i])
            break;
        mpPitchShifterUnit[i]->setNumber(i);
    }
    mPitchShiftEnabled = enable;
}

void NativeBase::clearPitchShifters() {
    mPitchShiftEnabled = false;
    mPitchShiftParameter = -1;
    for (auto*& unit : mpPitchShifterUnit)
        unit = nullptr;
}

void NativeBase::destroyPitchShifterVoices() {
    for (auto*& unit : mpPitchShifterUnit) {
        destroySoundGlobal(unit);
        unit = nullptr;
    }
}

bool NativeBase::isPitchShiftable(u32, rSoundSource* source) {
    if (!source)
        return true;
    const rSoundSourceOggVorbis* ogg = periodSource(source);
    return source->getChannels() == 1 && ogg && ogg->getPeriods() && ogg->getPeriodCount() >= 1;
}

// The result tells whether the source has periods, not whether a unit was there: with an empty
// slot it is still true.
bool NativeBase::startPitchShifter(u32 index, rSoundSource* source, u32 position) {
    const rSoundSourceOggVorbis* ogg = periodSource(source);
    if (!ogg || !ogg->getPeriods())
        return false;
    if (SoundPitchShifterUnit* unit = getPitchShifterUnit(index)) {
        unit->setPeriodTable(ogg->getPeriodCount(),
                             reinterpret_cast<const PitchPeriodEntry*>(ogg->getPeriods()));
        if (source->getLoopStart() != -1 && source->getLoopEnd() != -1)
            unit->setLoop(true, static_cast<u32>(source->getLoopStart()),
                          static_cast<u32>(source->getLoopEnd()));
        else
            unit->setLoop(false, 0, 0);
        unit->setPosition(position);
        unit->restart();
    }
    return true;
}

void NativeBase::assignPitchShifter(SoundStreamVoice& voice) {
    // mStreamParam caches the pitch in cents. Zero stands for none found, so the lookup is tried
    // again on the next call.
    if (voice.mStreamParam == 0) {
        if (mPitchShiftParameter == -1)
            return;
        const auto* request = voice.mpHeld && voice.mpHeld->isKindOf(&rSoundStreamRequest::sDTI)
                                  ? static_cast<const rSoundStreamRequest*>(voice.mpHeld)
                                  : nullptr;
        voice.mStreamParam = sSound::getStreamRequestParam(request, voice.mRequestIndex,
                                                           static_cast<u32>(mPitchShiftParameter));
        if (voice.mStreamParam == 0)
            return;
    }
    if (!mPitchShiftEnabled || !voice.mpNativeVoice)
        return;
    for (u32 i = 0; i < kPitchShifters; ++i) {
        SoundPitchShifterUnit* unit = mpPitchShifterUnit[i];
        if (!unit || unit->isActive())
            continue;
        // PitchShifter sets mActive only when it processes a first block, so a unit claimed a
        // moment ago can look idle. The index held by its voice shows that it is taken.
        bool used = false;
        for (u32 v = 0; v < kStreamVoices && !used; ++v) {
            SoundNativeVoice* other = mOwner.mStreamVoice[v].mpNativeVoice;
            used = other && other->getPitchShifterIndex() == static_cast<s32>(i);
        }
        if (used)
            continue;
        voice.mpNativeVoice->setPitchShifterIndex(static_cast<s32>(i));
        // setPitch changes the span, the ratio and the table one after another, and process uses
        // them together, hence the lock around it.
        unit->lock();
        unit->setPitch(voice.mStreamParam);
        unit->unlock();
        return;
    }
}

void NativeBase::lockPitchShifter(u32 index) {
    if (SoundPitchShifterUnit* unit = getPitchShifterUnit(index))
        unit->lock();
}

void NativeBase::unlockPitchShifter(u32 index) {
    if (SoundPitchShifterUnit* unit = getPitchShifterUnit(index))
        unit->unlock();
}

NativeXAudio2::PitchShifterUnit* NativeXAudio2::getPitchShifterUnit(u32 index) const {
    return static_cast<PitchShifterUnit*>(NativeBase::getPitchShifterUnit(index));
}

void NativeXAudio2::createPitchShifters(bool enable) {
    for (u32 i = 0; i < kPitchShifters; ++i) {
        if (mpPitchShifterUnit[i])
            continue;
        PitchShifterUnit* unit = createSoundGlobal<PitchShifterUnit>();
        mpPitchShifterUnit[i] = unit;
        if (!unit)
            break;
        unit->setNumber(i);
    }
    // A separate pass, so that a call made before the engine is ready creates the units and a
    // later one adds the missing submixes.
    for (u32 i = 0; i < kPitchShifters && mpEngine && mEngineReady; ++i) {
        if (mpPitchShifterSubmix[i] || !mpPitchShifterUnit[i])
            continue;
        mpPitchShifterSubmix[i] = mpEngine->createSubmixVoice(1, 0);
        if (mpPitchShifterSubmix[i]) {
            port::audio::Effect* effects[1] = {&getPitchShifterUnit(i)->effect()};
            mpPitchShifterSubmix[i]->setEffectChain(effects);
        }
    }
    mPitchShiftEnabled = enable;
}

void NativeXAudio2::clearPitchShifters() {
    NativeBase::clearPitchShifters();
    for (auto*& submix : mpPitchShifterSubmix)
        submix = nullptr;
}

// Destroys the submix voices alone; the units whose effects they run stay in their slots.
void NativeXAudio2::destroyPitchShifterVoices() {
    for (auto*& submix : mpPitchShifterSubmix) {
        if (submix && mpEngine)
            mpEngine->destroyVoice(submix);
        submix = nullptr;
    }
}
