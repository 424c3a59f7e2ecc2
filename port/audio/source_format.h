#pragma once

#include "port/sys/types.h"

#include <vector>

namespace port::audio {

// Format tags as a WAV file stores them.
inline constexpr u16 kFormatPcm = 1;
inline constexpr u16 kFormatMsAdpcm = 2;

struct AdpcmCoefficient {
    s16 first;  // weight of the newest sample
    s16 second; // weight of the one before
};

// What a source voice plays. PCM: 16-bit, 1, 2 or 6 channels. MS-ADPCM: 4-bit, 1 or 2 channels,
// blocks of `blockAlign` bytes that each decode to `samplesPerBlock` frames.
struct SourceFormat {
    u16 formatTag = kFormatPcm;
    u16 channels = 0;
    u32 sampleRate = 48000; // Hz
    u16 bitsPerSample = 16;
    u16 blockAlign = 0;                         // bytes; PCM: 2 x channels
    u16 samplesPerBlock = 0;                    // MS-ADPCM only
    std::vector<AdpcmCoefficient> coefficients; // MS-ADPCM only
};

SourceFormat pcm16Format(u16 channels, u32 sampleRate = 48000);

// Reads a format block as stored in a WAV file's "fmt " chunk (the 16-byte base, then for MS-ADPCM
// the extra size, samples per block, coefficient count and pairs, little-endian). False, with `out`
// unchanged, when the block is short, its counts do not fit its size, or the format is not one a
// source voice plays (see validSourceFormat).
bool readFormatBlock(const u8* bytes, size_t size, SourceFormat& out);

// True for the formats a source voice plays: PCM16 with 1, 2 or 6 channels, or MS-ADPCM with 1 or 2
// channels, 4 bits, a block of at least one header whose sample count matches its size and 1 to 256
// coefficient pairs; sample rate 1000 to 200000 Hz.
bool validSourceFormat(const SourceFormat& format);

} // namespace port::audio
