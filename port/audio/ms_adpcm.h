#pragma once

#include "port/audio/source_format.h"
#include "port/sys/types.h"

namespace port::audio {

// Frames a whole MS-ADPCM block decodes to for `channels` channels and `blockAlign` bytes: the two
// header samples and two frames a byte per channel.
u32 msAdpcmSamplesPerBlock(u32 channels, u32 blockAlign);

// Decodes `bytes` bytes of whole blocks of `format` (a valid MS-ADPCM format) into interleaved s16
// at `out`, which holds bytes / blockAlign x samplesPerBlock x channels samples. False when `bytes`
// is not a whole number of blocks or a block names a coefficient pair the format lacks; `out` may
// then hold part of the result.
bool decodeMsAdpcm(const SourceFormat& format, const u8* data, size_t bytes, s16* out);

} // namespace port::audio
