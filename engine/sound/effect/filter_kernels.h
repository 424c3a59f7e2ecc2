#pragma once

// The filters' inner loops, local to engine/sound: a cascade of biquads and the one-pole low-pass
// over interleaved buffers, in place. The fast forms run up to four channels side by side with the
// state in registers and give the plain per-sample forms' results bit for bit; the plain forms
// stay as the reference they are checked against.

#include "engine/sound/effect/sound_effect.h"

namespace nSoundEffects {

inline constexpr u32 kMaxCascadeStages = 4;

// Biquads run in order on each channel. Stage k keeps channel c's history (x1, x2, y1, y2) at
// history + (c * slots + slot[k]) * 4. With flushInput the inputs get the denormal guard first, as
// an identity biquad in front of the cascade would give them.
struct BiquadCascade {
    Biquad stage[kMaxCascadeStages];
    u32 slot[kMaxCascadeStages] = {};
    u32 stages = 0;
    u32 slots = 1;
    bool flushInput = false;
};

// Channels [0, channels) of `frames` frames, `stride` channels apart, through the cascade.
void runBiquadCascade(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, u32 channels,
                      f32* history);
void runBiquadCascadePlain(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, u32 channels,
                           f32* history);

// y = x + b0 (y1 - x) with the denormal guard on each of `channels` interleaved channels; channel c
// keeps y1 at history[c * 4].
void runOnePole(f32 b0, f32* samples, u32 frames, u32 channels, f32* history);
void runOnePolePlain(f32 b0, f32* samples, u32 frames, u32 channels, f32* history);

} // namespace nSoundEffects
