#pragma once

// The motion-list resource ("lmt") and the key-frame track evaluators that read it. The list keeps
// the file image as it was read: offsets stay offsets (a 32-bit offset has no room for a pointer)
// and are resolved through the list's one bounds-checked accessor. Every offset, count and key walk
// a reader can follow is checked at load, so the records handed out never lead outside the image.
//
// A camera cut is a motion with kMotionFlagCameraCut set: its header goes on past the 60 bytes with
// a type value and a field-of-view float track; tracks 0, 1 and 2 of its track table are the
// position, target and up rotation.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

#include <bit>
#include <cstddef>

static_assert(std::endian::native == std::endian::little, "motion lists are read in place");

inline constexpr u32 kMotionListMagic = 0x00544D4C; // "LMT" and a zero byte
inline constexpr u16 kMotionListVersion = 67;

// Bits of a motion's flag word.
inline constexpr u32 kMotionFlagLayerAttr4000 = 0x1;
inline constexpr u32 kMotionFlagLayerAttr100000 = 0x2;
inline constexpr u32 kMotionFlagCameraCut = 0x100;
inline constexpr u32 kMotionKeyFrameCountShift = 16;
inline constexpr u32 kMotionKeyFrameCountMask = 0x1F;
// Frames are played as floats: past 2^24 a step of one frame is lost, so no longer motion plays.
inline constexpr u32 kMotionMaxFrameNum = 1u << 24;

class rMotionList : public cResource {
    DV_DECLARE_CLASS(rMotionList)
public:
    struct FileHeader {
        u32 mMagic;
        u16 mVersion;
        u16 mMotionNum;
        // then mMotionNum u32 offsets of motion headers, 0 = no motion
    };

    struct MotionData {
        u32 mTrackOffset;
        u32 mTrackNum;
        u32 mFrameNum;  // at least 1: the last frame is mFrameNum - 1
        s32 mLoopFrame; // negative: the motion does not loop
        f32 mRootTrans[4];
        f32 mRootQuat[4];
        u32 mFlags;
        u32 mSequenceOffset; // 0 = none
        u32 mKeyFrameTrackOffset;

        u32 keyFrameTrackNum() const {
            return (mFlags >> kMotionKeyFrameCountShift) & kMotionKeyFrameCountMask;
        }
    };

    // One animated channel.
    struct Track {
        u8 mKind;      // key kind 0 to 15
        u8 mChannel;   // 0 joint rotation, 1 translation, 2 scale, 3 root rotation, 4 root translation
        u8 mJointType; // 2 = keep the joint's type
        u8 mJointNo;
        f32 mWeight;
        u32 mReserved;
        u32 mKeyOffset;   // 0 = none
        f32 mConstant[4]; // kinds 1 and 2
        u32 mQuantizeOffset;
    };

    struct QuantizeParam {
        f32 mScale[4];
        f32 mBias[4];
    };

    struct SequencePage {
        u8 mReserved[64];
        s32 mSpanNum;
        u32 mSpanOffset;
    };

    struct SequenceSpan {
        u32 mBits;
        s32 mLength; // frames
    };

    struct KeyFrameTrack {
        u32 mWord; // value type in bits 0-7 (0 s32, 1 f32), identifier in bits 8-31
        u32 mKeyNum;
        u32 mKeyOffset;

        u32 valueType() const { return mWord & 0xFFu; }
        u32 id() const { return mWord >> 8; }
    };

    struct KeyFrameKey {
        u8 mInterpolation; // 0 step, 1 linear, 2 cubic Hermite
        u8 mFrame[2];      // u16, not aligned in the file
        u8 mReserved;
        u32 mValue; // s32 or f32 bits, by the track's value type
        f32 mTangent;
        f32 mNextTangent;

        u32 frame() const { return mFrame[0] | u32{mFrame[1]} << 8; }
        s32 intValue() const { return static_cast<s32>(mValue); }
        f32 floatValue() const { return std::bit_cast<f32>(mValue); }
    };

    // A single-float track: kind 0 to 5, bias (kind 2: the constant) and scale of its keys.
    struct FloatTrack {
        u8 mKind;
        u8 mReserved[7];
        f32 mBias;
        f32 mScale;
        u32 mKeyOffset;
    };

    struct CameraCut {
        MotionData mMotion;
        u32 mType; // becomes the camera's mFovType
        FloatTrack mFov;
    };

    rMotionList();
    // Frees the image.
    ~rMotionList() override;

    const char* getExt() override { return "lmt"; }
    // Reads the whole stream and checks it; a refused file keeps nothing.
    bool load(DvStream* stream) override;
    // Frees the image.
    void unload() override;

    bool hasData() const { return mpData != nullptr; }
    // Bumped by every load and unload, so a holder of addresses into the image can tell a new one.
    u32 getImageSerial() const { return mImageSerial; }
    u32 getMotionNum() const;
    // Null while nothing is loaded, past the count and for an entry of offset 0.
    const MotionData* getMotion(u32 index) const;
    // Null when getMotion is, and for a motion that is no camera cut.
    const CameraCut* getCameraCut(u32 index) const;

    // The parts of a loaded motion (the motion must come from this list). Each is null when absent.
    const Track* getTrack(const MotionData* motion, u32 index) const;
    const QuantizeParam* getQuantizeParam(const Track* track) const;
    // Page 0 to 3 of the motion's sequence block.
    const SequencePage* getSequencePage(const MotionData* motion, u32 page) const;
    // The page's mSpanNum spans.
    const SequenceSpan* getSequenceSpans(const SequencePage* page) const;
    // keyFrameTrackNum() records.
    const KeyFrameTrack* getKeyFrameTracks(const MotionData* motion) const;
    // mKeyNum records.
    const KeyFrameKey* getKeyFrameKeys(const KeyFrameTrack* track) const;
    // The first key of a track (null for kinds without keys), and the last key a walk may reach
    // (null when the track ends at its zero-duration key).
    const u8* getFirstKey(const Track* track) const;
    const u8* getLastKey(const MotionData* motion, const Track* track) const;
    const u8* getFirstKey(const FloatTrack* track) const;

    // `count` records of T at `offset`: null unless they lie inside the image, on T's alignment,
    // with a non-zero offset. Every read of the image goes through here.
    template <class T> const T* at(u32 offset, u64 count = 1) const {
        return static_cast<const T*>(checkedRange(offset, count * sizeof(T), alignof(T)));
    }

    u8* mpData = nullptr;
    u32 mDataSize = 0;

private:
    const void* checkedRange(u32 offset, u64 bytes, u32 alignment) const;
    bool checkImage();
    void freeImage();

    u32 mImageSerial = 0;
};

static_assert(sizeof(rMotionList::FileHeader) == 8);
static_assert(sizeof(rMotionList::MotionData) == 60);
static_assert(offsetof(rMotionList::MotionData, mFlags) == 0x30);
static_assert(offsetof(rMotionList::MotionData, mKeyFrameTrackOffset) == 0x38);
static_assert(sizeof(rMotionList::Track) == 36);
static_assert(offsetof(rMotionList::Track, mKeyOffset) == 0x0C);
static_assert(offsetof(rMotionList::Track, mQuantizeOffset) == 0x20);
static_assert(sizeof(rMotionList::QuantizeParam) == 32);
static_assert(sizeof(rMotionList::SequencePage) == 72);
static_assert(sizeof(rMotionList::SequenceSpan) == 8);
static_assert(sizeof(rMotionList::KeyFrameTrack) == 12);
static_assert(sizeof(rMotionList::KeyFrameKey) == 16);
static_assert(sizeof(rMotionList::FloatTrack) == 20);
static_assert(offsetof(rMotionList::FloatTrack, mBias) == 0x08);
static_assert(offsetof(rMotionList::FloatTrack, mKeyOffset) == 0x10);
static_assert(sizeof(rMotionList::CameraCut) == 84);

// The play position within one track. Owned by the caller; points into the list's image, so it is
// set up again after the list loads or unloads.
struct TrackCursor {
    const void* mpTrack = nullptr; // a rMotionList::Track or FloatTrack; null = no track
    f32 mKeyStart = 0.0f;          // when the current key begins, in frames
    const u8* mpKey = nullptr;     // the current key
    f32 mWeight = 0.0f;            // the track's weight (vector tracks); read by the layers
    const u8* mpFirstKey = nullptr;
    const u8* mpLastKey = nullptr; // null: the track ends at its zero-duration key
    const rMotionList::QuantizeParam* mpQuantize = nullptr;
};

// Key bytes of a vector and a float key kind; 0 for kinds without keys and outside the tables.
u32 vectorKeySize(u32 kind);
u32 floatKeySize(u32 kind);

// Starts at the track's first key with key start 0 and takes the track's weight. A null track
// gives an empty cursor. `motion` is the motion of the track, both from `list`.
void initTrackCursor(TrackCursor* cursor, const rMotionList* list, const rMotionList::MotionData* motion,
                     const rMotionList::Track* track);
void initFloatTrackCursor(TrackCursor* cursor, const rMotionList* list, const rMotionList::FloatTrack* track);

// The track's value at `time` (frames), moving the cursor forward or back. No track gives the
// identity rotation (0, 0, 0, 1); times past the last key give the last key's value.
Vector4* evaluateVectorTrack(Vector4* out, TrackCursor* cursor, f32 time);
// As above for a float track; no track gives 0.
f32 evaluateFloatTrack(TrackCursor* cursor, f32 time);
