#pragma once

// What the source tests share: "xsew" images in their fixed chunk order, file images held in
// exactly their own bytes (so a read past one is a heap overflow the sanitizer reports), and the
// Debian tools that make the reference files.

#include "engine/core/dv_file.h"
#include "engine/core/dv_file_stream.h"
#include "engine/core/dv_memory_stream.h"
#include "engine/sound/sound_source.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace xsew {

inline void put16(std::string& out, u32 value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, u32 value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A format chunk body: the 16-byte base, the MS-ADPCM extension and `pairs` coefficient pairs
// (the usual seven first).
inline std::string formatChunk(u16 channels, u32 rate = 48000, u16 blockAlign = 0, u16 samplesPerBlock = 0,
                               u32 pairs = 7, u16 tag = 2) {
    if (blockAlign == 0)
        blockAlign = channels == 1 ? 70 : 140;
    if (samplesPerBlock == 0)
        samplesPerBlock = static_cast<u16>((blockAlign - 7 * channels) * 2 / channels + 2);
    static const s16 usual[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                    {240, 0}, {460, -208}, {392, -232}};
    std::string f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * blockAlign / samplesPerBlock);
    put16(f, blockAlign);
    put16(f, 4);
    put16(f, 4 + 4 * pairs);
    put16(f, samplesPerBlock);
    put16(f, pairs);
    for (u32 i = 0; i < pairs; ++i) {
        put16(f, static_cast<u16>(usual[i % 7][0]));
        put16(f, static_cast<u16>(usual[i % 7][1]));
    }
    return f;
}

struct Parts {
    std::string format; // the format chunk's body (F bytes)
    std::string data;   // the data chunk's body (D bytes)
    u32 loopStart = 0;  // sampler loop start
    u32 loopEnd = 0;    // sampler loop end, inclusive
    u32 version = 1;
    u8 date[8] = {0xE8, 0x07, 3, 14, 15, 9, 26, 0}; // 2024-03-14 15:09:26
    // Size fields written instead of the real ones (for crafted files).
    bool fakeSizes = false;
    u32 formatSize = 0;
    u32 dataSize = 0;
};

// The chunks in their fixed order: RIFF, format, data, sampler, date, version.
inline std::string image(const Parts& p) {
    std::string body;
    body += "WAVEfmt ";
    put32(body, p.fakeSizes ? p.formatSize : static_cast<u32>(p.format.size()));
    body += p.format;
    body += "data";
    put32(body, p.fakeSizes ? p.dataSize : static_cast<u32>(p.data.size()));
    body += p.data;
    body += "smpl";
    put32(body, 60);
    std::string sampler(60, '\0');
    std::memcpy(sampler.data() + 28, "\x01\0\0\0", 4); // one loop
    std::string loop;
    put32(loop, p.loopStart);
    put32(loop, p.loopEnd);
    sampler.replace(44, 8, loop);
    body += sampler;
    body += "date";
    put32(body, 8);
    body.append(reinterpret_cast<const char*>(p.date), 8);
    body += "vers";
    put32(body, 4);
    put32(body, p.version);
    std::string file = "RIFF";
    put32(file, static_cast<u32>(body.size()));
    return file + body;
}

// A small mono file of four silent blocks, for tests that need some source on disk.
inline std::string smallMonoImage() {
    Parts parts;
    parts.format = formatChunk(1);
    parts.data = std::string(70 * 4, '\0');
    return image(parts);
}

} // namespace xsew

// A file image in exactly its own heap bytes, and a memory stream over it. The buffer outlives the
// sources loaded from it (they keep it without copying) as long as this object does.
class ExactImage {
public:
    explicit ExactImage(const std::string& bytes)
        : mSize(static_cast<u32>(bytes.size())), mpBytes(new u8[bytes.size() ? bytes.size() : 1]) {
        std::memcpy(mpBytes.get(), bytes.data(), bytes.size());
    }
    bool loadInto(rSoundSource& source) {
        DvMemoryStream stream(mpBytes.get(), mSize, DvMemoryStream::kModeReadable);
        return source.load(&stream);
    }
    const u8* bytes() const { return mpBytes.get(); }
    u32 size() const { return mSize; }

private:
    u32 mSize;
    std::unique_ptr<u8[]> mpBytes;
};

// Loads `source` streamed from the file at the engine path, as the resource manager hands it.
inline bool loadStreamed(rSoundSource& source, const std::string& enginePath) {
    DvFile file(enginePath.c_str(), DvFile::kModeRead);
    DvFileStream stream(&file);
    return source.load(&stream);
}

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}
