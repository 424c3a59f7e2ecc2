/*
 * Parses an MS-ADPCM RIFF/WAVE file into the fields a voice needs, without decoding any audio.
 * parseHeader opens the read, lets readChunks walk the chunks by their stored sizes, then fills
 * the sound facts, loop points and date from the trailer it got back. readChunks sets the chunk
 * sizes and offsets only after its last check, and parseHeader clears the format size first, so
 * getFormatBlock reports nothing after a failed parse.
 */
#include "engine/sound/source/sound_source_msadpcm.h"

#include "port/audio/source_format.h"
#include "port/sys/log.h"

#include <algorithm>

DV_DEFINE_CLASS(rSoundSourceMSADPCM)

namespace {

// Builds the value from little-endian bytes, so neither the host's byte order nor the alignment of
// p matters: C0 12 00 00 gives 0x12C0, 4800.
u32 adpcmFileWord(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

} // namespace

// The layout every sound effect plays in: anything else would reach a voice as noise.
bool rSoundSourceMSADPCM::isPlayableFormat(const u8* block, u32 bytes, u32* channels) {
    port::audio::SourceFormat format;
    if (!port::audio::readFormatBlock(block, bytes, format))
        return false;
    // Seven pairs of 4 bytes after 22 bytes of fixed fields make 50, which is kMinFormatChunk.
    if (format.formatTag != port::audio::kFormatMsAdpcm || format.sampleRate != 48000 ||
        (format.channels != 1 && format.channels != 2) || format.coefficients.size() != 7)
        return false;
    *channels = format.channels;
    return true;
}

rSoundSourceMSADPCM::rSoundSourceMSADPCM() {
    mFormat = kFormatMsAdpcm;
}

bool rSoundSourceMSADPCM::getFormatBlock(const u8** block, u32* bytes) {
    *block = mFormatBlock;
    *bytes = std::min(mFormatChunkBytes, kFormatBlockBytes);
    return mFormatChunkBytes != 0;
}

bool rSoundSourceMSADPCM::readChunks(Trailer* trailer, u32* channels) {
    const u32 size = mDataSize;
    u32 at = 0;
    // Every size is checked against the file before the read it leads to: no read passes its end.
    if (size < kHeadBytes) {
        reportSoundSourceFault(getPath(), "%s: %u bytes, too short for its headers; not loaded", getPath(),
                               size);
        return false;
    }
    u8 head[20];
    read(head, sizeof head, &at);
    const u32 f = adpcmFileWord(head + 16);
    if (f < kMinFormatChunk) {
        reportSoundSourceFault(
            getPath(), "%s: a format chunk of %u bytes lacks the MS-ADPCM block; not loaded", getPath(), f);
        return false;
    }
    // This reads 52 bytes even when the chunk has only 50; the last two then belong to the data
    // chunk's header, which is why the block's length is passed on as the smaller of f and 52.
    read(mFormatBlock, kFormatBlockBytes, &at);
    // 28 is the RIFF header (12) plus two chunk headers (8 each). The sum is made in 64 bits
    // because a size near 4294967295 would wrap in 32 and pass.
    if (u64{28} + f > size) {
        reportSoundSourceFault(getPath(), "%s: the format chunk runs past the end of the file; not loaded",
                               getPath());
        return false;
    }
    at = 20 + f;
    u8 dataHeader[8];
    read(dataHeader, sizeof dataHeader, &at);
    const u32 d = adpcmFileWord(dataHeader + 4);
    // With f = 50 and d = 1024 the data header is at 70, its body at 78 and the trailer at 1102,
    // so the file needs at least 1198 bytes.
    const u64 dataEnd = u64{28} + f + d;
    if (dataEnd > size) {
        reportSoundSourceFault(getPath(),
                               "%s: a data chunk of %u bytes runs past the end of the file; not loaded",
                               getPath(), d);
        return false;
    }
    if (dataEnd + kTrailerBytes > size) {
        reportSoundSourceFault(getPath(), "%s: ends before its sampler, date and version chunks; not loaded",
                               getPath());
        return false;
    }
    if (!isPlayableFormat(mFormatBlock, std::min(f, kFormatBlockBytes), channels)) {
        PORT_LOG_WARNING("sound",
                         "%s: not 48 kHz MS-ADPCM with 1 or 2 channels, seven coefficient pairs and "
                         "matching block sizes; not loaded",
                         getPath());
        return false;
    }
    at = static_cast<u32>(dataEnd);
    read(trailer, sizeof *trailer, &at);
    const u32 version = adpcmFileWord(trailer->version + 8);
    if (version != 1) {
        reportSoundSourceFault(getPath(), "%s: version %u, not 1; not loaded", getPath(), version);
        return false;
    }
    mVersion = version;
    mFormatChunkBytes = f;
    mDataOffset = 28 + f;
    mEncodedSize = d;
    return true;
}

bool rSoundSourceMSADPCM::parseHeader() {
    mFormatChunkBytes = 0;
    if (!beginReadHeld()) {
        reportSoundSourceFault(getPath(), "%s: nothing to read; not loaded", getPath());
        return false;
    }
    Trailer trailer;
    u32 channels = 0;
    const bool ok = readChunks(&trailer, &channels);
    endReadHeld();
    if (!ok)
        return false;
    mChannels = channels;
    mBitPerSample = 16;
    mBitRate = 0;
    mDuration = 0.0f;
    mFormat = kFormatMsAdpcm;
    mSamples = 0;
    mMarkerNum = 0;
    // The sampler's end is inclusive; an end of 0 means no loop at all, whatever the start says.
    const u32 loopStart = adpcmFileWord(trailer.sampler + 8 + 44);
    const u32 loopEnd = adpcmFileWord(trailer.sampler + 8 + 48);
    mLoopStart = loopEnd != 0 ? static_cast<s32>(loopStart) : 0;
    // An inclusive end of 47999 is stored as 48000, one past the last looped sample.
    mLoopEnd = loopEnd != 0 ? static_cast<s32>(loopEnd + 1) : 0;
    const u8* when = trailer.date + 8;
    mYear = static_cast<u16>(when[0] | when[1] << 8);
    mMonth = when[2];
    mDay = when[3];
    mHour = when[4];
    mMinute = when[5];
    mSecond = when[6];
    return true;
}
