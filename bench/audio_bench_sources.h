#pragma once

// Seeded MS-ADPCM input that the audio benchmarks share.

#include "port/audio/source_format.h"

#include <random>
#include <vector>

namespace audio_bench {

inline const std::vector<port::audio::AdpcmCoefficient> kStandardPairs = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// 48 kHz MS-ADPCM with 128 frames a block and the standard coefficient pairs.
inline port::audio::SourceFormat adpcmFormat(u16 channels) {
    port::audio::SourceFormat format;
    format.formatTag = port::audio::kFormatMsAdpcm;
    format.channels = channels;
    format.bitsPerSample = 4;
    format.blockAlign = static_cast<u16>(70 * channels);
    format.samplesPerBlock = 128;
    format.coefficients = kStandardPairs;
    return format;
}

// Seeded blocks of `format`: random nibbles behind valid headers.
inline std::vector<u8> adpcmBlocks(const port::audio::SourceFormat& format, u32 blocks, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<u8> data(size_t{blocks} * format.blockAlign);
    for (u8& b : data)
        b = static_cast<u8>(random());
    for (u32 i = 0; i < blocks; ++i) {
        u8* block = &data[size_t{i} * format.blockAlign];
        for (u32 c = 0; c < format.channels; ++c) {
            block[c] = static_cast<u8>(random() % kStandardPairs.size());
            block[format.channels + 2 * c] = 64; // a modest first step
            block[format.channels + 2 * c + 1] = 0;
        }
    }
    return data;
}

} // namespace audio_bench
