#pragma once

// The swing data of one model: per primitive a record of two constant vectors, the primitive's
// offset and stride in one vertex buffer of swing vertices, and its flags; for the whole model
// the stream layout flag, three shader switch flags, a mode and a frequency factor.
//
// The file ("swg") is this project's own layout, written only by our tools and tests: native
// fields, little-endian, after a magic and a version word. The header, then the records (64 bytes
// each, exactly as SwingStreamRecord), then the swing vertices. Every count, offset and extent is
// checked before anything is kept; a refused file leaves the resource empty.

#include "engine/app/resource/resource.h"

#include <cstddef>

namespace nDraw {
class VertexBuffer;
} // namespace nDraw

namespace SwingLayout {
inline constexpr u32 kMagic = 0x00475753; // "SWG\0"
inline constexpr u16 kVersion = 1;
inline constexpr u32 kHeaderBytes = 32;
inline constexpr u32 kRecordBytes = 64;
// The mode selects one of five shader variants.
inline constexpr u32 kModeCount = 5;
// Header fields.
inline constexpr u32 kMagicAt = 0x00, kVersionAt = 0x04, kLayoutFlagAt = 0x06, kSwitchAAt = 0x07,
                     kSwitchBAt = 0x08, kSwitchCAt = 0x09, kModeAt = 0x0C, kFrequencyAt = 0x10,
                     kRecordNumAt = 0x14, kVertexBytesAt = 0x18;
} // namespace SwingLayout

// One primitive's swing data.
struct SwingStreamRecord {
    // Bits of mFlags.
    static constexpr u32 kStrideShift = 16;
    static constexpr u32 kStatic = 1u << 24;
    static constexpr u32 kShading = 1u << 25;
    static constexpr u32 kShadingA = 1u << 26;
    static constexpr u32 kShadingB = 1u << 27;

    f32 mFirst[3] = {};
    u32 mSpare0 = 0;
    u32 mVertexOffset = 0; // bytes into the swing vertex buffer
    u32 mSpare1[3] = {};
    f32 mSecond[3] = {};
    u32 mSpare2 = 0;
    u32 mFlags = 0;
    u32 mSpare3[3] = {};

    // 0: the primitive has no swing data.
    u32 stride() const { return (mFlags >> kStrideShift) & 0xFFu; }
    bool isStatic() const { return (mFlags & kStatic) != 0; }
};
static_assert(sizeof(SwingStreamRecord) == SwingLayout::kRecordBytes &&
              offsetof(SwingStreamRecord, mVertexOffset) == 16 &&
              offsetof(SwingStreamRecord, mSecond) == 32 && offsetof(SwingStreamRecord, mFlags) == 48);

class rSwing : public cResource {
    DV_DECLARE_CLASS(rSwing)
public:
    rSwing();
    ~rSwing() override;

    const char* getExt() override { return "swg"; }
    // False, with the resource left empty and a warning saying why, for a file it refuses.
    bool load(DvStream* stream) override;
    void unload() override;

    // The same from a file image in memory.
    bool loadImage(const u8* file, u64 size);
    // The file's reason for refusal, or null.
    static const char* checkImage(const u8* file, u64 size);

    // Record `primitive`, or null past the table.
    const SwingStreamRecord* recordOf(u32 primitive) const {
        return mpRecords != nullptr && primitive < mRecordNum ? &mpRecords[primitive] : nullptr;
    }

    SwingStreamRecord* mpRecords = nullptr;
    u32 mRecordNum = 0;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr; // one reference held
    u32 mVertexBytes = 0;
    u8 mLayoutFlag = 0;
    u8 mSwitchA = 0;
    u8 mSwitchB = 0;
    u8 mSwitchC = 0;
    u32 mMode = 0; // below SwingLayout::kModeCount
    f32 mFrequencyFactor = 1.0f;
};
