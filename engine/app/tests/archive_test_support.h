/*
 * Builds complete archives in memory and reads words back from them. An archive is an 8-byte
 * header, a table of 80-byte entries and then the compressed streams. buildArchive reserves header
 * and table first, appends the streams while noting their offsets and sizes, and fills the table
 * last from those notes.
 */
#pragma once

// Archive files written byte by byte for the archive tests, with zlib itself.

#include "port/sys/types.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

// Overwrites bytes in place, so the string must already reach past them; bits above the low 16 are
// dropped.
inline void putLE16(std::string& bytes, size_t at, u32 v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void putLE32(std::string& bytes, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string zlibOf(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    // On entry size is the buffer's capacity; compress2 changes it to the length written, which
    // the resize below trims to.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

struct TestMember {
    std::string path;
    u32 classId;
    std::string data;
    u32 qualityOffset = 2;
};

struct TestArchive {
    std::string bytes;
    std::vector<u32> offsets;
    std::vector<u32> compressed;
    // Entry 0 starts at byte 8, entry 1 at 88.
    size_t entryAt(size_t i) const { return 8 + i * 80; }
};

// Header, table, then the members' zlib streams; `dataOrder` gives the order in which the
// streams are laid out (entry order when empty).
inline TestArchive buildArchive(const std::vector<TestMember>& members, std::vector<size_t> dataOrder = {}) {
    // A given order must name every member: one left out gets no stream and keeps offset and size
    // 0.
    if (dataOrder.empty())
        for (size_t i = 0; i < members.size(); ++i)
            dataOrder.push_back(i);
    TestArchive archive;
    archive.bytes.assign(8 + members.size() * 80, '\0');
    std::memcpy(archive.bytes.data(), "ARC", 4);
    putLE16(archive.bytes, 4, 7);
    putLE16(archive.bytes, 6, static_cast<u32>(members.size()));
    archive.offsets.resize(members.size());
    archive.compressed.resize(members.size());
    for (size_t i : dataOrder) {
        const std::string stream = zlibOf(members[i].data);
        // Taken before the append, so it is the stream's start: 88 for the first stream of a
        // one-member archive.
        archive.offsets[i] = static_cast<u32>(archive.bytes.size());
        archive.compressed[i] = static_cast<u32>(stream.size());
        archive.bytes += stream;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const size_t at = archive.entryAt(i);
        // Copied without a terminator; the zero-filled table supplies it for paths shorter than
        // the 64-byte field.
        std::memcpy(archive.bytes.data() + at, members[i].path.data(), members[i].path.size());
        putLE32(archive.bytes, at + 64, members[i].classId);
        putLE32(archive.bytes, at + 68, archive.compressed[i]);
        // The size takes the low 29 bits and qualityOffset the top three: 5 bytes with the default
        // 2 give 0x40000005.
        putLE32(archive.bytes, at + 72,
                static_cast<u32>(members[i].data.size()) | (members[i].qualityOffset << 29));
        putLE32(archive.bytes, at + 76, archive.offsets[i]);
    }
    return archive;
}

inline u32 readLE32(const std::string& bytes, size_t at) {
    u32 v = 0;
    // Goes from the highest byte down; the unsigned cast keeps bytes of 0x80 and above from
    // sign-extending.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
