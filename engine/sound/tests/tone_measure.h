#pragma once

// Test helpers: tones run through an effect the way the mixer runs it, and their level measured.

#include "port/audio/effect.h"

#include <cmath>
#include <vector>

namespace sound_test {

inline constexpr u32 kRate = 48000;
inline constexpr u32 kQuantum = 480;

// `frames` frames of a sine of `hz` at amplitude 0.5 on each of `channels` channels.
inline std::vector<f32> sineTone(f64 hz, u32 frames, u32 channels = 1) {
    std::vector<f32> out(static_cast<size_t>(frames) * channels);
    for (u32 i = 0; i < frames; ++i)
        for (u32 c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<f32>(0.5 * std::sin(2.0 * M_PI * hz * i / kRate));
    return out;
}

// Runs `samples` through `effect` quantum by quantum, each after beforeProcess, as valid buffers.
inline void runQuanta(port::audio::Effect& effect, std::vector<f32>& samples, u32 channels,
                      port::audio::BufferFlags flags = port::audio::BufferFlags::Valid) {
    const u32 frames = static_cast<u32>(samples.size() / channels);
    for (u32 at = 0; at < frames; at += kQuantum) {
        const u32 n = frames - at < kQuantum ? frames - at : kQuantum;
        port::audio::BufferFlags out = flags;
        effect.beforeProcess();
        effect.process(samples.data() + static_cast<size_t>(at) * channels, flags, n, channels, out);
    }
}

// Level in dB of channel `channel` of `out` against `in` over frames [from, from + 48000): one
// second, so every whole-hertz tone fills whole cycles.
inline f64 levelDb(const std::vector<f32>& in, const std::vector<f32>& out, u32 from, u32 channels = 1,
                   u32 channel = 0) {
    f64 si = 0.0, so = 0.0;
    for (u32 i = from; i < from + kRate; ++i) {
        const size_t k = static_cast<size_t>(i) * channels + channel;
        si += static_cast<f64>(in[k]) * in[k];
        so += static_cast<f64>(out[k]) * out[k];
    }
    return 10.0 * std::log10(so / si);
}

// Gain in dB that `effect` gives a `hz` tone on one channel, after 0.2 s to settle.
inline f64 toneGainDb(port::audio::Effect& effect, f64 hz, u32 channels = 1, u32 channel = 0) {
    const u32 settle = kRate / 5;
    const std::vector<f32> in = sineTone(hz, settle + kRate, channels);
    std::vector<f32> out = in;
    runQuanta(effect, out, channels);
    return levelDb(in, out, settle, channels, channel);
}

inline constexpr f64 kHalfPowerDb = -3.0103; // 20 log10(1 / sqrt 2)

} // namespace sound_test
