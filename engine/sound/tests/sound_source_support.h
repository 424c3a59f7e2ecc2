#pragma once

// What the source tests share: crafted "xsew" images, file images held in
// exactly their own bytes (so a read past one is a heap overflow the sanitizer reports), and the
// Debian tools that make the reference files.

#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/source/sound_source_build.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using nSoundSourceBuild::XsewParts;

// `image` with the format and data chunks' size fields rewritten (for crafted files): the data
// chunk's header is placed by the real format size.
inline std::string withXsewSizes(std::string image, u32 formatSize, u32 dataSize) {
    u32 realFormat;
    std::memcpy(&realFormat, image.data() + 16, 4);
    std::memcpy(image.data() + 16, &formatSize, 4);
    std::memcpy(image.data() + 24 + realFormat, &dataSize, 4);
    return image;
}

// A small mono file of four silent blocks, for tests that need some source on disk.
inline std::string smallMonoXsew() {
    XsewParts parts;
    parts.format = nSoundSourceBuild::adpcmFormatChunk(1);
    parts.data = std::string(70 * 4, '\0');
    return nSoundSourceBuild::xsewImage(parts);
}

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
