#pragma once

// The facial pattern: for a set of face joints, a neutral value and per-expression values of their
// rotation, translation or scale, which the facial unit blends by the animation's weights.
//
// The file ("fcp") is this project's own layout, little-endian, written only by our tools and tests:
//
//   header (12 bytes): u32 magic "FCP\0" (0x00504346), u32 version 1, u32 entry count n
//   data block (the rest of the file), offsets from the block's start:
//     6          u16 entry count, equal to the header's
//     24 + 16 i  entry i: u8 value form, u8 channel, u8 unused, u8 joint number,
//                u32 value count (the neutral value and the expression values),
//                u32 unused, u32 offset of the values
//   A rotation value is a quaternion (x, y, z, w: 16 bytes), a translation or scale value three f32
//   (12 bytes). Value 0 is the neutral value, value e that of expression e.
//
// The block is kept as read; every count and offset is checked at load, so the accessors below
// never leave it. Entries of other channels than 0 to 2 are kept but not checked: nothing reads
// their values. A refused file leaves the resource empty.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

namespace FacialPatternLayout {
inline constexpr u32 kMagic = 0x00504346; // "FCP\0"
inline constexpr u32 kVersion = 1;
inline constexpr u32 kHeaderBytes = 12;
inline constexpr u32 kMagicAt = 0, kVersionAt = 4, kCountAt = 8;
// In the data block.
inline constexpr u32 kBlockCountAt = 6;
inline constexpr u32 kEntriesAt = 24;
inline constexpr u32 kEntryBytes = 16;
// In an entry.
inline constexpr u32 kFormAt = 0, kChannelAt = 1, kJointAt = 3, kValueNumAt = 4, kValuesAt = 12;
inline constexpr u32 kRotationBytes = 16;
inline constexpr u32 kVectorBytes = 12;
// The value form that gives a rotation entry, and a translation or scale entry, its expression
// values; with any other form only the neutral value is read.
inline constexpr u8 kRotationExpressions = 3;
inline constexpr u8 kVectorExpressions = 1;
} // namespace FacialPatternLayout

namespace FacialChannel {
inline constexpr u8 Rotation = 0;
inline constexpr u8 Translation = 1;
inline constexpr u8 Scale = 2;
} // namespace FacialChannel

class rFacialPattern : public cResource {
    DV_DECLARE_CLASS(rFacialPattern)
public:
    // One entry's fields.
    struct Entry {
        u8 form = 0;
        u8 channel = 0;
        u8 jointNo = 0;
        u32 valueNum = 0;
        // Whether value e is an expression value of its own (else expressions read value 0).
        bool hasExpressions() const;
    };

    rFacialPattern();
    ~rFacialPattern() override;

    const char* getExt() override { return "fcp"; }
    // False, with the resource left empty and a warning saying why, for a file it refuses.
    bool load(DvStream* stream) override;
    // The header and the block as held; false when empty.
    bool save(DvStream* stream) override;
    void unload() override;

    // The same as load from a file image in memory.
    bool loadImage(const u8* file, u64 size);
    // Why the file image is refused, or null when it is sound.
    static const char* checkImage(const u8* file, u64 size);

    u32 getEntryNum() const { return mEntryNum; }
    // Entry i; a blank entry past the table.
    Entry getEntry(u32 i) const;
    // Value v of entry i as a quaternion (rotation entries) or as a vector with a fourth 0
    // (translation and scale entries). False, `out` untouched, past the entry's values or for
    // another channel.
    bool getRotation(u32 i, u32 v, Vector4* out) const;
    bool getVector(u32 i, u32 v, Vector3* out) const;
    // The values of entry i back to back (16 bytes a rotation, 12 a vector), when all its values
    // lie in the block; null for another channel, an entry without values or one past the table.
    // Valid until the block changes.
    const u8* getValues(u32 i) const;

    // The data block (the file after its header) and its size in bytes; null when empty.
    u8* mpData = nullptr;
    u32 mDataSize = 0;

private:
    const u8* valueAt(u32 i, u32 v, u32 bytes) const;

    u32 mEntryNum = 0;
};
