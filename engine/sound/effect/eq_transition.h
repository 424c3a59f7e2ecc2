#pragma once

// The sound system's nine equaliser transitions: each moves one equaliser linearly towards an
// entry of the "EQ" resource.

#include "engine/sound/effect/native_effect_settings.h"

class rSoundEQ;

namespace nSoundEffects {

class EqTransition {
public:
    static constexpr u32 kBandValues = 12; // frequency, gain, Q of the four bands

    EqTransition();
    virtual ~EqTransition();

    // The neutral settings: equaliser 0, no band, default band values; mStart and mRate alike.
    // Leaves the state, duration and elapsed time.
    virtual void resetValues();
    // Main thread, once a game frame. The caller starts a transition with mTarget, mDuration and
    // mState = 1. `frameTime` in the unit of mDuration (ms). Nothing without a resource.
    virtual void update(const rSoundEQ* eq, NativeEffectSettingsAccess& native, f32 frameTime);

    s32 mTarget = -1;
    u32 mState = 0; // 0 idle, 1 start requested, 2 running
    f32 mDuration = 0.0f;
    f32 mElapsed = 0.0f;
    NativeEffectSettings mSettings;
    u32 mStartMask = 0;
    u32 mStartLowType = 0;
    u32 mStartHighType = 0;
    f32 mStart[kBandValues] = {};
    f32 mRate[kBandValues] = {};
};

} // namespace nSoundEffects
