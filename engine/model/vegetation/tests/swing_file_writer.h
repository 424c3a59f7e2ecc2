#pragma once

// Writes swing files ("swg") from plain descriptions, for the swing tests: the header, the
// records and the swing vertices, each field at its place in the layout.

#include "engine/model/vegetation/swing_resource.h"

#include <cstring>
#include <vector>

namespace swing_test {

// A record of `stride` bytes a vertex at `offset`, with its flag bits above the stride.
inline SwingStreamRecord swingRecord(u32 offset, u32 stride, u32 flags, const f32 (&first)[3],
                                     const f32 (&second)[3]) {
    SwingStreamRecord r;
    r.mVertexOffset = offset;
    r.mFlags = (stride << SwingStreamRecord::kStrideShift) | flags;
    std::memcpy(r.mFirst, first, sizeof(first));
    std::memcpy(r.mSecond, second, sizeof(second));
    return r;
}

struct SwingFileWriter {
    u32 magic = SwingLayout::kMagic;
    u16 version = SwingLayout::kVersion;
    u8 layoutFlag = 0;
    u8 switchA = 0;
    u8 switchB = 0;
    u8 switchC = 0;
    u32 mode = 0;
    f32 frequencyFactor = 1.0f;
    std::vector<SwingStreamRecord> records;
    std::vector<u8> vertices = std::vector<u8>(256, 0);
    // The record count written, when it should differ from the records given.
    s64 recordCountOverride = -1;

    std::vector<u8> build() const {
        namespace L = SwingLayout;
        std::vector<u8> bytes(L::kHeaderBytes + records.size() * L::kRecordBytes + vertices.size(), 0);
        auto put = [&](u32 at, const void* value, size_t size) {
            std::memcpy(bytes.data() + at, value, size);
        };
        const u32 count = recordCountOverride >= 0 ? static_cast<u32>(recordCountOverride)
                                                   : static_cast<u32>(records.size());
        const u32 vertexBytes = static_cast<u32>(vertices.size());
        put(L::kMagicAt, &magic, 4);
        put(L::kVersionAt, &version, 2);
        put(L::kLayoutFlagAt, &layoutFlag, 1);
        put(L::kSwitchAAt, &switchA, 1);
        put(L::kSwitchBAt, &switchB, 1);
        put(L::kSwitchCAt, &switchC, 1);
        put(L::kModeAt, &mode, 4);
        put(L::kFrequencyAt, &frequencyFactor, 4);
        put(L::kRecordNumAt, &count, 4);
        put(L::kVertexBytesAt, &vertexBytes, 4);
        for (size_t i = 0; i < records.size(); ++i) {
            const SwingStreamRecord& r = records[i];
            const u32 at = L::kHeaderBytes + static_cast<u32>(i) * L::kRecordBytes;
            put(at + 0, r.mFirst, 12);
            put(at + 16, &r.mVertexOffset, 4);
            put(at + 32, r.mSecond, 12);
            put(at + 48, &r.mFlags, 4);
        }
        if (!vertices.empty())
            put(L::kHeaderBytes + static_cast<u32>(records.size()) * L::kRecordBytes, vertices.data(),
                vertices.size());
        return bytes;
    }
};

} // namespace swing_test
