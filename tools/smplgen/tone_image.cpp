/*
 * Renders each tone of kTones into one zero-filled image of signed 8-bit samples, computing every
 * sample from the tone's shape and its position in the tone.
 */
#include "tools/smplgen/tone_image.h"

#include <cmath>
#include <numbers>

namespace smplgen {
namespace {

// Rounds first, then clamps: 127.6 becomes 128 and is stored as 127.
s8 toSample(f64 value) {
    const f64 rounded = std::lround(value);
    return static_cast<s8>(rounded > 127 ? 127 : rounded < -128 ? -128 : rounded);
}

// The noise state carries over between calls, so samples must be asked for in order.
f64 toneValue(const ToneLayout& tone, u32 i, u32 length, u32& noise) {
    const f64 position = static_cast<f64>(i) / length; // 0 .. 1 over the tone
    const f64 phase = position * tone.periods;
    switch (tone.shape) {
    case ToneShape::Sine:
        return tone.peak * std::sin(2 * std::numbers::pi * phase);
    case ToneShape::Square:
        // Counts half periods in integers: with length 100 and 2 periods, i = 24 gives 0 (high)
        // and i = 25 gives 1 (low).
        return (u64{i} * tone.periods * 2 / length) % 2 == 0 ? tone.peak : -tone.peak;
    case ToneShape::DecayingSine:
        return tone.peak * std::exp(-4 * position) * std::sin(2 * std::numbers::pi * phase);
    case ToneShape::Noise:
        // 16-bit Galois shift register: the same burst every time.
        noise = (noise >> 1) ^ (-(noise & 1u) & 0xB400u);
        return tone.peak * std::exp(-5 * position) * (static_cast<s32>(noise & 0xFF) - 128) / 128.0;
    }
    return 0;
}

} // namespace

std::vector<u8> buildToneImage() {
    std::vector<u8> image(kImageBytes, 0);
    for (const ToneLayout& tone : kTones) {
        // Banks are 64 KiB apart: bank 1, start 0x0100 is byte 0x10100.
        const u32 base = tone.bank * 0x10000u + tone.start;
        const u32 length = static_cast<u32>(tone.end - tone.start);
        // Restarted for each tone; a zero state would stay zero.
        u32 noise = 0xACE1;
        for (u32 i = 0; i < length && base + i < image.size(); ++i)
            image[base + i] = static_cast<u8>(toSample(toneValue(tone, i, length, noise)));
    }
    return image;
}

} // namespace smplgen
