#pragma once

// Cookbook biquads shared by the equaliser and the voice filter. Local to engine/sound.

#include "engine/sound/effect/sound_effect.h"

#include <optional>

namespace nSoundEffects {

enum class BiquadShape { Peaking, LowShelf, HighPass, HighShelf, LowPass };

// The normalised filter at `hz` (already limited by the caller) for `sampleRate`, gain in dB and
// Q (below kMinimumQ counts as kMinimumQ; shelves use slope 1 and pass/cut filters Q 0.70710677,
// both ignoring it). Empty when the result is not finite, so the caller keeps what it had.
std::optional<Biquad> designBiquad(BiquadShape shape, f32 hz, f32 sampleRate, f32 db, f32 q);

// One biquad step on the history (x1, x2, y1, y2), with the denormal guard on the result.
inline f32 runBiquad(const Biquad& c, f32* h, f32 x) {
    f32 y = c.mB0 * x + c.mB1 * h[0] + c.mB2 * h[1] + c.mA1 * h[2] + c.mA2 * h[3];
    if (y < 0.000001f && y > -0.000001f)
        y = 0.0f;
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    h[2] = y;
    return y;
}

} // namespace nSoundEffects
