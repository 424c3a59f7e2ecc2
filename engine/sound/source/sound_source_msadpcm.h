#pragma once

#include "engine/sound/source/sound_source.h"

// An MS-ADPCM sound ("xsew"): a RIFF/WAVE file whose chunks stand in a fixed order (format,
// data, sampler, date, version) and whose sizes alone place them. Sound effects play its data
// chunk straight from memory.
class rSoundSourceMSADPCM : public rSoundSourcePC {
    DV_DECLARE_CLASS(rSoundSourceMSADPCM)
public:
    // The format block kept from the file: the format chunk's first bytes.
    static constexpr u32 kFormatBlockBytes = 52;
    // The MS-ADPCM format chunk with its seven coefficient pairs.
    static constexpr u32 kMinFormatChunk = 50;
    // RIFF header, format chunk header, the kept format block.
    static constexpr u32 kHeadBytes = 12 + 8 + kFormatBlockBytes;
    // Sampler (header and 60-byte body), date (8 and 8) and version (8 and 4) chunks.
    static constexpr u32 kTrailerBytes = 8 + 60 + 8 + 8 + 8 + 4;

    rSoundSourceMSADPCM();
    ~rSoundSourceMSADPCM() override = default;

    const char* getExt() override { return "xsew"; }
    // 28 + F: the first byte of the data chunk's body.
    u32 getDataOffset() override { return mDataOffset; }
    bool getFormatBlock(const u8** block, u32* bytes) override;
    // Reads the chunks in their order. Refuses (one log line) a file whose format chunk is short
    // of the MS-ADPCM block, whose chunks run past its end, whose format no voice plays (48 kHz
    // MS-ADPCM, 1 or 2 channels, seven coefficient pairs, block size and samples per block in
    // agreement) or whose version is not 1.
    bool parseHeader() override;

    const u8* formatBlock() const { return mFormatBlock; }

    // Whether the format block of `bytes` bytes is the layout sound effects play: 48 kHz MS-ADPCM,
    // 1 or 2 channels (stored in `channels`), seven coefficient pairs, block size and samples per
    // block in agreement.
    static bool isPlayableFormat(const u8* block, u32 bytes, u32* channels);

private:
    // The chunks after the data, headers included.
    struct Trailer {
        u8 sampler[8 + 60];
        u8 date[8 + 8];
        u8 version[8 + 4];
    };
    static_assert(sizeof(Trailer) == kTrailerBytes);

    // Reads and checks the chunks up to the version; false after one log line.
    bool readChunks(Trailer* trailer, u32* channels);

    u8 mFormatBlock[kFormatBlockBytes] = {};
    u32 mFormatChunkBytes = 0; // F
    u32 mDataOffset = 0;
};
