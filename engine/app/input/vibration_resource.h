#pragma once

// Vibration patterns: a list of entries, each naming a pad pattern (a ramp per motor), a camera
// pattern (a sine shake with a fade-out) or both. The file is one little-endian block: a 16-byte
// header and the data block, which begins with the list; patterns are found by their byte offset
// from the start of the data block.

#include "engine/app/resource/resource.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "vibration records are read as stored");

inline constexpr u32 kVibrationMagic = 0x00424956; // "VIB" and a zero byte
inline constexpr u32 kVibrationVersion = 0x20110824;

struct VibrationFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mDataSize;
    u16 mBaseFps;
    u16 mListNum;
};
static_assert(sizeof(VibrationFileHeader) == 16);

// A pattern word: bits 0-7 the kind (0 none), bits 8-31 the pattern's offset (0 none).
inline u32 vibrationPatternKind(u32 word) {
    return word & 0xFFu;
}
inline u32 vibrationPatternOffset(u32 word) {
    return word >> 8;
}

struct VibrationListEntry {
    u32 mPadWord;    // kind 1: ramps
    u32 mCameraWord; // kind 1: shake
    u32 mReserved[2];
};
static_assert(sizeof(VibrationListEntry) == 16);

// Times are in pattern time units (milliseconds when the base rate equals the main system's rate).
struct PadVibrationPattern {
    u32 mFlags; // kVibrationWeakenWithDistance
    u32 mReserved0;
    f32 mNear; // full strength at this distance or closer
    f32 mFar;  // no strength at this distance or farther
    f32 mLeftStart;
    f32 mLeftEnd;
    u32 mLeftTime; // 0: no left ramp
    u32 mReserved1;
    f32 mRightStart;
    f32 mRightEnd;
    u32 mRightTime;
};
static_assert(sizeof(PadVibrationPattern) == 44);

struct CameraVibrationPattern {
    u32 mFlags;
    u32 mReserved;
    f32 mNear;
    f32 mFar;
    f32 mAmplitudeX; // along the camera's own axes
    f32 mAmplitudeY;
    f32 mAmplitudeZ;
    f32 mTargetShare; // the part of the offset the target moves by as well
    u32 mPeriod;      // per full sine cycle
    u32 mDuration;
    u32 mFadeOut;
};
static_assert(sizeof(CameraVibrationPattern) == 44);

inline constexpr u32 kVibrationWeakenWithDistance = 0x80000000u;
inline constexpr u32 kVibrationPatternSize = 44;

class rVibration : public cResource {
    DV_DECLARE_CLASS(rVibration)
public:
    rVibration();
    // Frees the data block.
    ~rVibration() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "vib"; }
    // False for an empty or short stream, another magic or version, and for a data block that
    // does not hold its list or a pattern an entry points at.
    bool load(DvStream* stream) override;
    // False without data, or when the stream takes fewer bytes than the file has.
    bool save(DvStream* stream) override;
    void unload() override;

    // Replaces the data block with `size` zero bytes (16-aligned, from the class's allocator).
    // Size 0 changes nothing and answers false; a failed allocation leaves no data.
    bool allocData(u32 size);

    u8* getData() const { return mpData; }
    u32 getDataSize() const { return mDataSize; }

    // Copies of the records; false when `listNo` is not below mListNum, the entry names no pattern
    // of that part (offset 0), or a record would reach past the data block.
    bool getListEntry(u32 listNo, VibrationListEntry& out) const;
    bool getPadPattern(u32 listNo, PadVibrationPattern& out) const;
    bool getCameraPattern(u32 listNo, CameraVibrationPattern& out) const;

    f32 mBaseFps = 0.0f; // frames per second of the pattern time
    u32 mListNum = 0;

private:
    u32 getResourceSize() const;
    void ignoreResourceSize(u32) {}
    void freeData();
    // The `size` bytes at `offset` of the data block, or false.
    bool copyRecord(u64 offset, void* out, u32 size) const;

    u8* mpData = nullptr;
    u32 mDataSize = 0;
};
