/*
 * Converts between loose parts of a sound and RIFF files held in memory. xsewImage serialises an
 * XsewParts into a complete file, adpcmFormatChunk produces a body for its format part, and
 * readAdpcmWav fills the format and data parts from an existing WAV. All multi-byte numbers pass
 * through the small helpers at the top, which fix the byte order as little-endian whatever the
 * host uses.
 */
#include "engine/sound/source/sound_source_build.h"

#include "engine/sound/source/sound_source_msadpcm.h"

#include <cstring>

namespace {

void putWavU16(std::string& out, u32 value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first: 0x12345678 is written as 78 56 34 12.
void putWavU32(std::string& out, u32 value) {
    putWavU16(out, value & 0xFFFF);
    putWavU16(out, value >> 16);
}

// Assembling single bytes also lets p be unaligned, which chunk positions in a file may be.
u32 wavWord(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// The id must have at least four characters, as exactly four are copied. The size written counts
// the body alone, without this 8-byte header.
void putChunk(std::string& out, const char* id, const std::string& body) {
    out.append(id, 4);
    putWavU32(out, static_cast<u32>(body.size()));
    out += body;
}

} // namespace

std::string nSoundSourceBuild::xsewImage(const XsewParts& p) {
    // The loader places each chunk by the sizes before it, so none is padded.
    std::string sampler(60, '\0');
    sampler[28] = 1; // one loop
    std::string loop;
    putWavU32(loop, p.loopStart);
    putWavU32(loop, p.loopEnd);
    // The 60 bytes are a 36-byte sampler header and one 24-byte loop record, whose start and end
    // lie 8 bytes in, at 44. Replacing 8 bytes by 8 keeps the size.
    sampler.replace(44, 8, loop);
    std::string version;
    putWavU32(version, p.version);

    std::string body = "WAVE";
    putChunk(body, "fmt ", p.format);
    putChunk(body, "data", p.data);
    putChunk(body, "smpl", sampler);
    putChunk(body, "date", std::string(reinterpret_cast<const char*>(p.date), 8));
    putChunk(body, "vers", version);
    std::string file = "RIFF";
    // The RIFF size includes the "WAVE" tag but not the 8 bytes before it.
    putWavU32(file, static_cast<u32>(body.size()));
    return file + body;
}

std::string nSoundSourceBuild::adpcmFormatChunk(u16 channels, u32 rate, u16 blockAlign, u16 samplesPerBlock,
                                                u32 pairs, u16 tag) {
    if (blockAlign == 0)
        blockAlign = static_cast<u16>(70 * channels);
    // Per channel, 7 header bytes carry two samples, and each further byte carries two more. Mono
    // with 70 bytes gives 63 * 2 + 2 = 128; stereo with 140 gives 128 as well.
    if (samplesPerBlock == 0 && channels != 0)
        samplesPerBlock = static_cast<u16>((blockAlign - 7 * channels) * 2 / channels + 2);
    static const s16 usual[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                    {240, 0}, {460, -208}, {392, -232}};
    std::string f;
    putWavU16(f, tag);
    putWavU16(f, channels);
    putWavU32(f, rate);
    putWavU32(f, samplesPerBlock ? rate * blockAlign / samplesPerBlock : 0);
    putWavU16(f, blockAlign);
    putWavU16(f, 4);
    // Size of what follows this field: two 16-bit counts and 4 bytes a pair, so 32 for seven
    // pairs.
    putWavU16(f, 4 + 4 * pairs);
    putWavU16(f, samplesPerBlock);
    putWavU16(f, pairs);
    for (u32 i = 0; i < pairs; ++i) {
        putWavU16(f, static_cast<u16>(usual[i % 7][0]));
        putWavU16(f, static_cast<u16>(usual[i % 7][1]));
    }
    return f;
}

bool nSoundSourceBuild::readAdpcmWav(const u8* bytes, size_t size, XsewParts& out, std::string& error) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    // Computed in 64 bits so that a size near the 32-bit limit cannot wrap and pass the check.
    const u64 end = u64{8} + wavWord(bytes + 4);
    if (end > size) {
        error = "the RIFF chunk of " + std::to_string(end - 8) + " bytes runs past the file's " +
                std::to_string(size) + " bytes";
        return false;
    }
    const u8* format = nullptr;
    const u8* data = nullptr;
    u32 formatBytes = 0, dataBytes = 0;
    for (u64 at = 12; at < end;) {
        if (end - at < 8) {
            error = "a chunk header is cut off at byte " + std::to_string(at);
            return false;
        }
        const u8* chunk = bytes + at;
        const u32 chunkBytes = wavWord(chunk + 4);
        const std::string id(reinterpret_cast<const char*>(chunk), 4);
        // The subtraction cannot go below zero, since at least 8 bytes were just found to remain.
        if (chunkBytes > end - at - 8) {
            error = "the \"" + id + "\" chunk of " + std::to_string(chunkBytes) + " bytes at byte " +
                    std::to_string(at) + " runs past the RIFF body";
            return false;
        }
        const u8** slot = id == "fmt " ? &format : id == "data" ? &data : nullptr;
        if (slot) {
            if (*slot) {
                error = "a second \"" + id + "\" chunk";
                return false;
            }
            if (slot == &data && !format) {
                error = "the \"data\" chunk comes before the \"fmt \" chunk";
                return false;
            }
            *slot = chunk + 8;
            (slot == &format ? formatBytes : dataBytes) = chunkBytes;
        }
        // Chunks start on even bytes; the last one's pad byte may be missing.
        at += u64{8} + chunkBytes + (chunkBytes & 1);
    }
    if (!format || !data) {
        error = format ? "no \"data\" chunk" : "no \"fmt \" chunk";
        return false;
    }
    u32 channels = 0;
    // The length is tested first, so isPlayableFormat is only called with at least the minimum
    // chunk.
    if (formatBytes < rSoundSourceMSADPCM::kMinFormatChunk ||
        !rSoundSourceMSADPCM::isPlayableFormat(format, formatBytes, &channels)) {
        error = "not 48 kHz MS-ADPCM with 1 or 2 channels, seven coefficient pairs and matching block sizes";
        return false;
    }
    // The parts are written only after every check, so a failure leaves `out` untouched.
    out.format.assign(reinterpret_cast<const char*>(format), formatBytes);
    out.data.assign(reinterpret_cast<const char*>(data), dataBytes);
    return true;
}
