/*
 * Builds and checks the description of the audio a source voice plays. A stored format block is
 * decoded field by field into a local SourceFormat, which must pass validSourceFormat before it
 * replaces the caller's. PCM16 formats made directly are not checked here, so an odd channel count
 * or rate is found when the result is validated.
 */
#include "port/audio/source_format.h"

#include "port/audio/ms_adpcm.h"

namespace port::audio {
namespace {

u16 readU16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}
u32 readU32(const u8* p) {
    // The high half is widened to u32 before the shift; shifted as an int, a set top bit would
    // land in the sign.
    return static_cast<u32>(readU16(p)) | static_cast<u32>(readU16(p + 2)) << 16;
}

constexpr size_t kBaseFormatBytes = 16;
constexpr size_t kAdpcmHeadBytes = kBaseFormatBytes + 2 + 2 + 2; // extra size, samples, count

} // namespace

SourceFormat pcm16Format(u16 channels, u32 sampleRate) {
    SourceFormat format;
    format.formatTag = kFormatPcm;
    format.channels = channels;
    format.sampleRate = sampleRate;
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<u16>(2 * channels);
    return format;
}

bool readFormatBlock(const u8* bytes, size_t size, SourceFormat& out) {
    if (!bytes || size < kBaseFormatBytes)
        return false;
    SourceFormat format;
    format.formatTag = readU16(bytes);
    format.channels = readU16(bytes + 2);
    format.sampleRate = readU32(bytes + 4);
    // Bytes 8 to 11, the average byte rate in a WAV header, are skipped.
    format.blockAlign = readU16(bytes + 12);
    format.bitsPerSample = readU16(bytes + 14);
    if (format.formatTag == kFormatMsAdpcm) {
        if (size < kAdpcmHeadBytes)
            return false;
        u32 extra = readU16(bytes + 16);
        format.samplesPerBlock = readU16(bytes + 18);
        u32 count = readU16(bytes + 20);
        // The extension must hold its own count of pairs, and the block must hold the extension.
        if (extra < 4 + 4 * count || size < kBaseFormatBytes + 2 + 4 + 4 * size_t{count})
            return false;
        // Seven pairs need an extra size of at least 32 and a block of at least 50 bytes, so these
        // reads stay inside it.
        for (u32 i = 0; i < count; ++i) {
            const u8* pair = bytes + kAdpcmHeadBytes + 4 * i;
            format.coefficients.push_back(
                {static_cast<s16>(readU16(pair)), static_cast<s16>(readU16(pair + 2))});
        }
    }
    if (!validSourceFormat(format))
        return false;
    out = std::move(format);
    return true;
}

bool validSourceFormat(const SourceFormat& format) {
    if (format.sampleRate < 1000 || format.sampleRate > 200000)
        return false;
    if (format.formatTag == kFormatPcm) {
        return (format.channels == 1 || format.channels == 2 || format.channels == 6) &&
               format.bitsPerSample == 16 && format.blockAlign == 2 * format.channels;
    }
    if (format.formatTag == kFormatMsAdpcm) {
        // The smallest mono block is its 7-byte header; stereo needs 14.
        return (format.channels == 1 || format.channels == 2) && format.bitsPerSample == 4 &&
               format.blockAlign >= 7 * format.channels &&
               format.samplesPerBlock == msAdpcmSamplesPerBlock(format.channels, format.blockAlign) &&
               !format.coefficients.empty() && format.coefficients.size() <= 256;
    }
    return false;
}

} // namespace port::audio
