#pragma once

// The tool side of "xsew" sources: the file written from its parts, in the fixed chunk order the
// loader reads, and a RIFF WAV of MS-ADPCM taken apart into those parts. Used by the fixture
// writer and the tests, so that one writer makes every "xsew" file.

#include "port/sys/types.h"

#include <cstddef>
#include <string>

namespace nSoundSourceBuild {

struct XsewParts {
    std::string format; // the format chunk's body (F bytes)
    std::string data;   // the data chunk's body (D bytes)
    u32 loopStart = 0;  // sampler loop start, frames
    u32 loopEnd = 0;    // sampler loop end, inclusive; 0: no loop
    u32 version = 1;
    u8 date[8] = {}; // year (2 bytes), month, day, hour, minute, second, 0
};

// The chunks in their fixed order: RIFF, format, data, sampler (one loop), date, version.
std::string xsewImage(const XsewParts& parts);

// A format chunk body: the 16-byte base, the MS-ADPCM extension and `pairs` coefficient pairs (the
// usual seven first, repeated past them). A block align of 0 takes 70 bytes a channel; samples per
// block 0 takes what the block holds.
std::string adpcmFormatChunk(u16 channels, u32 rate = 48000, u16 blockAlign = 0, u16 samplesPerBlock = 0,
                             u32 pairs = 7, u16 tag = 2);

// Takes the format and data chunks of a RIFF WAVE file of `size` bytes into `out` (the loop,
// version and date left as they were). Other chunks are skipped. False, with `error` saying why,
// when a chunk size runs past the RIFF body or the file, a chunk is missing or repeated, or the
// format is not one a sound-effect voice plays (see rSoundSourceMSADPCM::isPlayableFormat).
bool readAdpcmWav(const u8* bytes, size_t size, XsewParts& out, std::string& error);

} // namespace nSoundSourceBuild
