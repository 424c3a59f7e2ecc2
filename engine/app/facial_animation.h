#pragma once

// Key-frame tracks for a face and a header naming the eye joints. The file is the 60-byte header,
// then per track a u32 key count, an f32 default value and the 36-byte key records.

#include "engine/app/resource/resource.h"
#include "engine/core/math/fcurve.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "facial-animation headers are read as stored");

inline constexpr u32 kFacialAnimationMagic = 0x00414346; // "FCA" and a zero byte
inline constexpr u32 kFacialAnimationVersion = 0x77CEF6CC;

struct FacialAnimationHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mTrackCount;
    u32 mFrameCount;
    s32 mRightEyeJoint;
    s32 mLeftEyeJoint;
    u8 mEyeFlag; // not 0: the facial unit skips its eye update
    u8 mReserved[35];
};
static_assert(sizeof(FacialAnimationHeader) == 60);

struct FacialTrack {
    u32 mKeyCount = 0;
    f32 mDefault = 0.0f; // the value of stretches whose interpolation is 0
    FCurveKeyRecord* mpKeys = nullptr;
};

class rFacialAnimation : public cResource {
    DV_DECLARE_CLASS(rFacialAnimation)
public:
    rFacialAnimation();
    ~rFacialAnimation() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "fca"; }
    // False, with the header cleared and no tracks, for another magic or version, and for a track
    // or key count the bytes left cannot hold.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override {}

    s32 getRightEyeJoint() const { return mHeader.mRightEyeJoint; }
    s32 getLeftEyeJoint() const { return mHeader.mLeftEyeJoint; }
    u8 getEyeFlag() const { return mHeader.mEyeFlag; }
    const FacialAnimationHeader& getHeader() const { return mHeader; }
    FacialAnimationHeader& header() { return mHeader; }
    u32 getTrackCount() const { return mpTracks ? mHeader.mTrackCount : 0; }
    FacialTrack* getTrack(u32 track) const { return mpTracks ? &mpTracks[track] : nullptr; }

    // Null when `index` is not below the track's key count. The track index is not checked.
    const FCurveKeyRecord* getKey(u32 track, u32 index) const;
    // The last key from `start` on whose frame is not after `frame`.
    u32 findKeyIndex(u32 track, f32 frame, u32 start) const;
    // The stretch from key `key` to the next at `frame`; the last key's value past the end.
    f32 evaluate(u32 track, f32 frame, u32 key) const;

    // Replaces the tracks with `count` empty ones and sets the header's count; false without memory.
    bool createTracks(u32 count);
    // Gives the track `count` zeroed keys; false without memory.
    bool allocKeys(u32 track, u32 count);

private:
    void freeTracks();
    void clearHeader();

    FacialAnimationHeader mHeader{};
    FacialTrack* mpTracks = nullptr;
};
