/*
 * Turns a filter shape, frequency, gain and Q into five normalised biquad coefficients. Terms
 * common to the shapes come first, the switch fills in one shape's values, and all are divided by
 * a0 at the end. The feedback terms are stored negated because runBiquad adds all five products.
 */
#include "engine/sound/effect/biquad_design.h"

#include <cmath>

namespace nSoundEffects {

std::optional<Biquad> designBiquad(BiquadShape shape, f32 hz, f32 sampleRate, f32 db, f32 q) {
    constexpr f32 kHalfRoot2 = 0.70710677f;
    // Written as a negated test so that a NaN Q is replaced too.
    if (!(q >= kMinimumQ))
        q = kMinimumQ;
    const f32 w = hz * 6.2831855f * (1.0f / sampleRate);
    // This is 10^(dB/40), the square root of the linear gain: 12 dB gives about 2, and a peaking
    // filter reaches a * a, about 4, at its centre.
    const f32 a = std::pow(10.0f, db * 0.025f);
    const f32 c = std::cos(w);
    const f32 s = std::sin(w);
    f32 a0 = 1.0f;
    f32 b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, f1 = 0.0f, f2 = 0.0f; // f1, f2: -a1, -a2 before dividing
    switch (shape) {
    case BiquadShape::Peaking: {
        const f32 alpha = s / (2.0f * q);
        a0 = 1.0f + alpha / a;
        b0 = 1.0f + alpha * a;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha * a;
        f1 = 2.0f * c;
        f2 = -(1.0f - alpha / a);
        break;
    }
    case BiquadShape::LowShelf: {
        const f32 r = 2.0f * std::sqrt(a) * s * kHalfRoot2;
        a0 = (a + 1.0f) + (a - 1.0f) * c + r;
        b0 = a * ((a + 1.0f) - (a - 1.0f) * c + r);
        b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c);
        b2 = a * ((a + 1.0f) - (a - 1.0f) * c - r);
        f1 = 2.0f * ((a - 1.0f) + (a + 1.0f) * c);
        f2 = -((a + 1.0f) + (a - 1.0f) * c - r);
        break;
    }
    case BiquadShape::HighShelf: {
        const f32 r = 2.0f * std::sqrt(a) * s * kHalfRoot2;
        a0 = (a + 1.0f) - (a - 1.0f) * c + r;
        b0 = a * ((a + 1.0f) + (a - 1.0f) * c + r);
        b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c);
        b2 = a * ((a + 1.0f) + (a - 1.0f) * c - r);
        f1 = -2.0f * ((a - 1.0f) - (a + 1.0f) * c);
        f2 = -((a + 1.0f) - (a - 1.0f) * c - r);
        break;
    }
    case BiquadShape::HighPass:
    case BiquadShape::LowPass: {
        const f32 alpha = s * kHalfRoot2;
        a0 = 1.0f + alpha;
        const f32 k = shape == BiquadShape::HighPass ? 1.0f + c : 1.0f - c;
        b0 = k / 2.0f;
        // At 0 Hz the low-pass numerator sums to 2k, equal to the denominator's 2 - 2c, for unity
        // gain; the high-pass one sums to 0.
        b1 = shape == BiquadShape::HighPass ? -k : k;
        b2 = k / 2.0f;
        f1 = 2.0f * c;
        f2 = -(1.0f - alpha);
        break;
    }
    }
    const Biquad out{b0 / a0, b1 / a0, b2 / a0, f1 / a0, f2 / a0};
    // A zero sample rate, for instance, makes w non-finite and its cosine NaN, which ends here.
    if (!std::isfinite(out.mB0) || !std::isfinite(out.mB1) || !std::isfinite(out.mB2) ||
        !std::isfinite(out.mA1) || !std::isfinite(out.mA2))
        return std::nullopt;
    return out;
}

} // namespace nSoundEffects
