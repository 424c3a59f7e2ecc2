/*
 * Moves an equaliser from its present settings to an entry of the EQ resource over several
 * updates. The caller sets target, duration and state 1; the next update reads the band values
 * back and works out a rate for each, later ones write start plus rate times elapsed time, and the
 * last writes the entry itself and returns to state 0. The settings record is kept between updates
 * and so also remembers which equaliser is driven.
 */
#include "engine/sound/effect/eq_transition.h"

#include "engine/sound/tables/sound_settings_resources.h"

namespace nSoundEffects {

namespace {

using S = NativeEffectSettings;

// The twelve band values of an entry, in the record's order (frequency, gain, Q; low to high).
void entryBandValues(const rSoundEQ::cEQData& e, f32 out[EqTransition::kBandValues]) {
    const f32 values[EqTransition::kBandValues] = {e.mLowFreq,    e.mLowGain,  e.mLowQ,        e.mMidLowFreq,
                                                   e.mMidLowGain, e.mMidLowQ,  e.mMidHighFreq, e.mMidHighGain,
                                                   e.mMidHighQ,   e.mHighFreq, e.mHighGain,    e.mHighQ};
    for (u32 i = 0; i < EqTransition::kBandValues; ++i)
        out[i] = values[i];
}

} // namespace

EqTransition::EqTransition() {
    resetValues();
}

EqTransition::~EqTransition() = default;

void EqTransition::resetValues() {
    // The Q is the f32 with bits 0x3F3504F7, a hair above 1/sqrt(2).
    const f32 q = std::bit_cast<f32>(0x3F3504F7u);
    const f32 values[kBandValues] = {100.0f, 0.0f, q, 400.0f, 0.0f, q, 1000.0f, 0.0f, q, 4000.0f, 0.0f, q};
    mSettings = NativeEffectSettings{};
    mSettings.setWord(S::kKind, S::kKindEqualiser);
    for (u32 i = 0; i < kBandValues; ++i) {
        mSettings.setReal(S::kEqFirstBand + i, values[i]);
        mStart[i] = values[i];
        mRate[i] = values[i];
    }
    mStartMask = 0;
    mStartLowType = 0;
    mStartHighType = 0;
}

void EqTransition::update(const rSoundEQ* eq, NativeEffectSettingsAccess& native, f32 frameTime) {
    if (!eq)
        return;
    if (mState == 1) {
        mState = 2;
        mElapsed = 0.0f;
        // With no time to spend, mState is already 2, so the next update finds no time left and
        // writes the target in one step.
        if (mDuration <= 0.0f)
            return;
        const rSoundEQ::cEQData* entry = eq->findEntry(mTarget);
        if (!entry) {
            // Nothing to move towards: end here rather than drive equaliser 0 with the defaults.
            resetValues();
            mState = 0;
            mDuration = 0.0f;
            return;
        }
        mSettings.setWord(S::kKind, S::kKindEqualiser);
        mSettings.setWord(S::kNumber, entry->mCategory);
        // Kind and number go in first because they say which equaliser is to be read into the
        // record.
        native.getEffectSettings(&mSettings);
        mStartMask = mSettings.word(S::kEqMask);
        mStartLowType = mSettings.word(S::kEqLowType);
        mStartHighType = mSettings.word(S::kEqHighType);
        // The mask and types switch to the entry's with the first step written, while the twelve
        // band values still start from the old ones.
        mSettings.setWord(S::kEqMask, entry->mEnable);
        mSettings.setWord(S::kEqLowType, entry->mLowType);
        mSettings.setWord(S::kEqHighType, entry->mHighType);
        f32 target[kBandValues];
        entryBandValues(*entry, target);
        for (u32 i = 0; i < kBandValues; ++i) {
            mStart[i] = mSettings.real(S::kEqFirstBand + i);
            // From 400 Hz to 1000 Hz in 300 ms the rate is 2 Hz per ms, so after 150 ms the band
            // stands at 700 Hz.
            mRate[i] = (target[i] - mStart[i]) / mDuration;
        }
        return;
    }
    if (mState != 2)
        return;
    mElapsed += frameTime;
    if (mDuration - mElapsed > 0.0f) {
        for (u32 i = 0; i < kBandValues; ++i)
            mSettings.setReal(S::kEqFirstBand + i, mStart[i] + mRate[i] * mElapsed);
        native.setEffectSettings(&mSettings);
        return;
    }
    // The last step takes the entry's exact values rather than the sum. If the entry has gone
    // meanwhile, nothing is written and the equaliser keeps the step before.
    if (const rSoundEQ::cEQData* entry = eq->findEntry(mTarget)) {
        NativeEffectSettings last;
        last.setWord(S::kKind, S::kKindEqualiser);
        last.setWord(S::kNumber, entry->mCategory);
        last.setWord(S::kEqMask, entry->mEnable);
        last.setWord(S::kEqLowType, entry->mLowType);
        last.setWord(S::kEqHighType, entry->mHighType);
        f32 target[kBandValues];
        entryBandValues(*entry, target);
        for (u32 i = 0; i < kBandValues; ++i)
            last.setReal(S::kEqFirstBand + i, target[i]);
        native.setEffectSettings(&last);
        mSettings = last;
    } else {
        resetValues();
    }
    mState = 0;
    mDuration = 0.0f;
    mElapsed = 0.0f;
}

} // namespace nSoundEffects
