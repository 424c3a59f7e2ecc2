/*
 * Moves one reverb's output level and preset values in straight lines from the settings the native
 * system reports to those of a resource entry. A requested start records the start values and a
 * rate for each, and later updates compute start plus rate times elapsed time and send the whole
 * record. When the time is up, the entry is looked up again and its stored values are sent
 * unchanged, which leaves the transition idle. A target that cannot be found at either lookup ends
 * it with the default preset.
 */
#include "engine/sound/effect/reverb_transition.h"

#include "engine/sound/tables/sound_settings_resources.h"

#include <cmath>
#include <cstring>

namespace nSoundEffects {

namespace {

using S = NativeEffectSettings;

// The default preset's words 4-17 and output level.
void fillReverbDefaults(NativeEffectSettings& s) {
    // Words 4, 5, 8 and 10 are set as integers and the rest as reals. This split must match
    // isIntegerValue, which decides how the same words are read back.
    s.setReal(S::kReverbOutputLevel, 1.0f);
    s.setInteger(4, -10000);
    s.setInteger(5, 0);
    s.setReal(6, 1.0f);
    s.setReal(7, 0.5f);
    s.setInteger(8, -10000);
    s.setReal(9, 0.02f);
    s.setInteger(10, -10000);
    s.setReal(11, 0.04f);
    s.setReal(12, 100.0f);
    s.setReal(13, 100.0f);
    s.setReal(14, 5000.0f);
    s.setReal(15, 100.0f);
    s.setReal(16, 20000.0f);
    s.setReal(17, -400.0f);
}

// The entry's fourteen values in word order (mRoom .. mRoomLF), as stored.
void reverbTargetWords(const rSoundReverb::cSoundReverbData& e, u32 out[ReverbTransition::kValues]) {
    // A scratch record turns each field into its stored 32-bit word, so integers and floats can
    // share one array.
    NativeEffectSettings s;
    s.setInteger(4, e.mRoom);
    s.setInteger(5, e.mRoomHF);
    s.setReal(6, e.mDecayTime);
    s.setReal(7, e.mDecayHFRatio);
    s.setInteger(8, e.mReflections);
    s.setReal(9, e.mReflectionsDelay);
    s.setInteger(10, e.mReverb);
    s.setReal(11, e.mReverbDelay);
    s.setReal(12, e.mDiffusion);
    s.setReal(13, e.mDensity);
    s.setReal(14, e.mHFReference);
    s.setReal(15, e.mEarlyReflectionScaler);
    s.setReal(16, e.mLFreference);
    s.setReal(17, e.mRoomLF);
    for (u32 i = 0; i < ReverbTransition::kValues; ++i)
        out[i] = s.word(NativeEffectSettings::kReverbFirstValue + i);
}

// i counts from the first reverb value, so i = 6 is word 10, an integer. A float word has its bits
// copied, since a cast would convert them as a number.
f32 reverbValueAsNumber(u32 word, u32 i) {
    if (ReverbTransition::isIntegerValue(i))
        return static_cast<f32>(static_cast<s32>(word));
    f32 v;
    std::memcpy(&v, &word, 4);
    return v;
}

} // namespace

ReverbTransition::ReverbTransition(u32 reverbNumber) : mReverbNumber(reverbNumber) {
    resetValues();
}

ReverbTransition::~ReverbTransition() = default;

void ReverbTransition::resetValues() {
    mSettings = NativeEffectSettings{};
    mSettings.setWord(S::kKind, S::kKindReverb);
    fillReverbDefaults(mSettings);
    // mRate receives the default values themselves here. A start with a positive duration replaces
    // them with changes per unit of time.
    for (u32 i = 0; i < kValues; ++i) {
        mStart[i] = mSettings.word(S::kReverbFirstValue + i);
        mRate[i] = reverbValueAsNumber(mStart[i], i);
    }
    mStartLevel = 1.0f;
    mLevelRate = 0.0f;
}

void ReverbTransition::endWithDefaults(NativeEffectSettingsAccess& native) {
    resetValues();
    // resetValues has just replaced the whole record, so the reverb number has to be written after
    // it.
    mSettings.setWord(S::kNumber, mReverbNumber);
    native.setEffectSettings(&mSettings);
    mState = 0;
    mDuration = 0.0f;
    mElapsed = 0.0f;
}

void ReverbTransition::update(const rSoundReverb* reverb, NativeEffectSettingsAccess& native, f32 frameTime) {
    // Returning before the state is looked at keeps a requested start pending, and a running
    // transition does not advance.
    if (!reverb)
        return;
    if (mState == 1) {
        mState = 2;
        mElapsed = 0.0f;
        mSettings.setWord(S::kKind, S::kKindReverb);
        mSettings.setWord(S::kNumber, mReverbNumber);
        if (mDuration > 0.0f) {
            const rSoundReverb::cSoundReverbData* target = reverb->findEntry(mTarget);
            if (!target) {
                endWithDefaults(native);
                return;
            }
            native.getEffectSettings(&mSettings);
            u32 goal[kValues];
            reverbTargetWords(*target, goal);
            const f32 k = 1.0f / mDuration;
            for (u32 i = 0; i < kValues; ++i) {
                mStart[i] = mSettings.word(S::kReverbFirstValue + i);
                // Integer values are subtracted as integers before scaling. From -10000 to -1000
                // over 512 ms the rate is 9000 / 512 = 17.578125 per ms.
                if (isIntegerValue(i))
                    mRate[i] = static_cast<f32>(static_cast<s32>(goal[i]) - static_cast<s32>(mStart[i])) * k;
                else
                    mRate[i] = (reverbValueAsNumber(goal[i], i) - reverbValueAsNumber(mStart[i], i)) * k;
            }
            mStartLevel = mSettings.real(S::kReverbOutputLevel);
            mLevelRate = (target->mOutputLevel - mStartLevel) * k;
            // Nothing is sent on the starting call, and its frame time is not counted. The first
            // step comes with the next update.
            return;
        }
        native.getEffectSettings(&mSettings);
    } else if (mState != 2) {
        return;
    }
    mElapsed += frameTime;
    // A duration of zero fails this test in the same call that started it, so the target is
    // applied at once.
    if (mDuration - mElapsed > 0.0f) {
        for (u32 i = 0; i < kValues; ++i) {
            // Each step is computed from the start, so rounding does not build up over frames.
            // Truncation keeps integers on the start's side: at 16 ms the rate 17.578125 gives
            // 281.25, so -10000 becomes -9719.
            if (isIntegerValue(i))
                mSettings.setInteger(S::kReverbFirstValue + i,
                                     static_cast<s32>(std::trunc(mRate[i] * mElapsed)) +
                                         static_cast<s32>(mStart[i]));
            else
                mSettings.setReal(S::kReverbFirstValue + i,
                                  mRate[i] * mElapsed + reverbValueAsNumber(mStart[i], i));
        }
        mSettings.setReal(S::kReverbOutputLevel, mLevelRate * mElapsed + mStartLevel);
        native.setEffectSettings(&mSettings);
        return;
    }
    // The rates date from the start, so changing mTarget during a run has no effect until here,
    // where the new entry is applied in one jump.
    const rSoundReverb::cSoundReverbData* target = reverb->findEntry(mTarget);
    if (!target) {
        endWithDefaults(native);
        return;
    }
    // Built afresh from the entry's words, so no interpolation error remains. Word 2 is carried
    // over from the current settings.
    NativeEffectSettings exact;
    exact.setWord(S::kKind, S::kKindReverb);
    exact.setWord(S::kNumber, mReverbNumber);
    exact.setWord(2, mSettings.word(2));
    exact.setReal(S::kReverbOutputLevel, target->mOutputLevel);
    u32 goal[kValues];
    reverbTargetWords(*target, goal);
    for (u32 i = 0; i < kValues; ++i)
        exact.setWord(S::kReverbFirstValue + i, goal[i]);
    mSettings = exact;
    native.setEffectSettings(&exact);
    mState = 0;
    mDuration = 0.0f;
    mElapsed = 0.0f;
}

} // namespace nSoundEffects
