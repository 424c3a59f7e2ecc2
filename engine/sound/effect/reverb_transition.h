#pragma once

// The sound system's four reverb transitions: each moves one reverb linearly towards an entry of
// the "Reverb" resource.

#include "engine/sound/effect/native_effect_settings.h"

class rSoundReverb;

namespace nSoundEffects {

class ReverbTransition {
public:
    static constexpr u32 kValues = NativeEffectSettings::kReverbValues;

    explicit ReverbTransition(u32 reverbNumber = 0);
    virtual ~ReverbTransition();

    // The default preset in mSettings, mStart and mRate. Leaves the state, duration and elapsed time.
    virtual void resetValues();
    // Main thread, once a game frame. The caller starts a transition with mTarget, mDuration and
    // mState = 1. `frameTime` in the unit of mDuration (ms). Nothing without a resource.
    virtual void update(const rSoundReverb* reverb, NativeEffectSettingsAccess& native, f32 frameTime);

    // A target the resource does not have: the defaults are applied and the transition ends
    // (rather than running on towards nothing).
    void endWithDefaults(NativeEffectSettingsAccess& native);

    s32 mTarget = -1;
    u32 mState = 0; // 0 idle, 1 start requested, 2 running
    f32 mDuration = 0.0f;
    f32 mElapsed = 0.0f;
    u32 mReverbNumber = 0;
    NativeEffectSettings mSettings;
    u32 mStart[kValues] = {}; // words 4-17 at the start, as stored (integers or floats)
    f32 mRate[kValues] = {};
    f32 mStartLevel = 1.0f;
    f32 mLevelRate = 0.0f;

    // Whether value i (of words 4-17) is an integer field (Room, RoomHF, Reflections, Reverb).
    static bool isIntegerValue(u32 i) { return i == 0 || i == 1 || i == 4 || i == 6; }
};

} // namespace nSoundEffects
