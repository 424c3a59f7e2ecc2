#pragma once

// The transform of one emission point of a particle effect: a joint of the effect's parent (or the
// effect itself) with a local offset and rotation, an optional second attach point, a random
// per-axis scale, an optional random spin, animated scale, offset and rotation tracks and a start
// delay. The owner effect keeps one per distinct joint number of its elements, steps the active
// ones and builds their world matrices from what the builders here give.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/particle/key_track.h"

class uEffect;

// Offsets in a joint block.
namespace JointBlock {
inline constexpr u32 kWord0 = 0; // orders, relation types, scale inheritance
inline constexpr u32 kWord1 = 4; // attach and mirroring flags
inline constexpr u32 kCameraFacing = 6;
inline constexpr u32 kRandomScale = 8; // three base / range pairs
inline constexpr u32 kPrimaryOffset = 32;
inline constexpr u32 kPrimaryJointNo = 44;
inline constexpr u32 kPrimaryRotation = 48;
inline constexpr u32 kSecondaryOffset = 64;
inline constexpr u32 kSecondaryJointNo = 76;
inline constexpr u32 kSecondaryRotation = 80;
inline constexpr u32 kSeed = 96;
inline constexpr u32 kDelayBase = 100;
inline constexpr u32 kDelayRange = 102;
inline constexpr u32 kScaleTrack = 104;
inline constexpr u32 kOffsetTrack = 106;
inline constexpr u32 kRotationTrack = 108;
inline constexpr u32 kSpinRecord = 110;
} // namespace JointBlock

// Offsets in a spin record.
namespace JointSpin {
inline constexpr u32 kAngle = 0;     // three base / range pairs
inline constexpr u32 kVelocity = 24; // three base / range pairs
inline constexpr u32 kDamping = 48;
inline constexpr u32 kSeed = 52;
} // namespace JointSpin

// The joint number that names no joint of the effect list's table.
inline constexpr u32 kNoJointNo = 255;

struct EffectJointSlot {
    // Bits of mFlagsA.
    static constexpr u32 kActive = 1u << 0;
    static constexpr u32 kOwnerFlag = 1u << 1; // read by the owner
    static constexpr u32 kScaleTrackOn = 1u << 4;
    static constexpr u32 kOffsetTrackOn = 1u << 5;
    static constexpr u32 kRotationTrackOn = 1u << 6;
    static constexpr u32 kAnimatedMask = 0xF0;
    // Bits of mFlagsB.
    static constexpr u32 kTimerStateMask = 0xF;
    static constexpr u32 kSpinCurrent = 1u << 4;
    static constexpr u32 kSpinOther = 1u << 5;
    static constexpr u32 kSecondary = 1u << 6;
    static constexpr u32 kMoved = 1u << 7;
    static constexpr u32 kMirrorAllowed = 1u << 8;
    static constexpr u32 kBlockFlag = 1u << 9;
    static constexpr u32 kMirrored = 1u << 10;
    static constexpr u32 kOffsetScaled = 1u << 11;
    static constexpr u32 kFaceCamera = 1u << 12;
    static constexpr u32 kTurnToCamera = 1u << 13;
    // Timer states.
    static constexpr u32 kTimerNotStarted = 0, kTimerDelaying = 1, kTimerRunning = 2;

    EffectJointSlot() = default;
    // Frees a buffer still held.
    ~EffectJointSlot() { freeBuffers(); }
    EffectJointSlot(const EffectJointSlot&) = delete;
    EffectJointSlot& operator=(const EffectJointSlot&) = delete;

    // The slot of joint `jointNo` of the owner's list. False, and the slot left unbound, for a
    // joint number at or past the list's joint count (the element is in error); kNoJointNo binds
    // no joint block: the slot sits at the effect itself.
    bool init(uEffect* owner, u32 jointNo, u32 slotIndex);
    // The one slot of unit-generator mode, on the list's unit-generator joint block.
    void initForUnitGenerator(uEffect* owner);
    // The track randoms and spin state the joint block asks for, from the effect unit's allocator;
    // false when that allocation fails.
    bool allocBuffers();
    void freeBuffers();
    void chooseSeed();
    void start();
    void stepSpin();
    void stepTimer();

    u32 selectTrackTime(const KeyTrack& track) const;
    // The track between this step and the next, at the owner's carried fraction; w 0.
    void sampleVec3Track(Vector4& out, const KeyTrack& track, const f32 randoms[3]) const;
    // The local rotation (row vectors) and position of the attach point; the primary builders also
    // set mScale and mUniformScale.
    void buildPrimaryMatrix(Matrix44& rotation, Vector4& position);
    void buildSecondaryMatrix(Matrix44& rotation, Vector4& position) const;
    void buildAnimatedMatrix(Matrix44& rotation, Vector4& position, f32 fraction);

    // The main and the target matrix, copied whole.
    void setMatrix(const Matrix44& matrix);
    void setTargetMatrix(const Matrix44& matrix);

    u32 primaryOrder() const { return (mFlagsA >> 8) & 0xFu; }
    u32 secondaryOrder() const { return (mFlagsA >> 12) & 0xFu; }
    u32 timerState() const { return mFlagsB & kTimerStateMask; }
    bool isMirrored() const { return (mFlagsB & kMirrored) != 0; }
    // Row 3 of the primary world matrix.
    Vector4 position() const {
        return {mPrimaryMatrix.m[3][0], mPrimaryMatrix.m[3][1], mPrimaryMatrix.m[3][2], 0.0f};
    }
    // The halves of the spin state: the current one (chosen by kSpinCurrent) and the other.
    Vector4* spinHalf(bool current) const;
    // The primary matrix with rows 0-2 (all four values) multiplied by the scale's x, y and z; row 3
    // as it is. Returns out.
    Matrix44& getScaledFrameMatrix(Matrix44& out) const;

    Matrix44 mPrimaryMatrix;   // world matrix of the primary attach point; row 3 the slot position
    Matrix44 mSecondaryMatrix; // world matrix of the secondary attach point
    Vector4 mPrimaryOffset;
    u32 mPrimaryJointNo = 0;
    Vector4 mPrimaryRotation; // quaternion x, y, z, w
    Vector4 mSecondaryOffset;
    u32 mSecondaryJointNo = 0;
    Vector4 mSecondaryRotation;
    Vector4 mPreviousPosition; // the owner's, each frame
    Vector4 mVelocity;
    Vector4 mScale; // world scale x, y, z; w 0
    // Random per-axis factors, or the raw randoms of the scale track.
    f32 mRandomScale[3] = {};
    f32 mUniformScale = 0.0f; // the largest of mScale x, y, z
    uEffect* mpOwner = nullptr;
    EffectDataView mJointBlock;
    u16 mJointNo = 0;
    u16 mSlotIndex = 0;
    u32 mFlagsA = 0;
    u32 mFlagsB = 0;
    u16 mSeed = 0;
    u32 mCounter = 0;      // running index into EffectRandomTable
    u32 mFrameCounter = 0; // runs after the delay: the slot's default time source
    u16 mDelay = 0;
    u16 mDelayLeft = 0;
    u32 mBufferBytes = 0;
    void* mpBuffer = nullptr;
    Vector4* mpAnimRandoms = nullptr; // the offset track's randoms, then the rotation track's
    Vector4* mpSpinState = nullptr;   // angle half 0, angle half 1, angular velocity

private:
    void bind(uEffect* owner, EffectDataView block, u32 jointNo, u32 slotIndex, u32 firstFlags);
    KeyTrack track(u32 offsetField) const;
    EffectDataView spinRecord() const;
    // The rotation of a quaternion in `order`, negating the second and third angle when mirrored.
    void rotationOf(Matrix44& out, const Vector4& quaternion, u32 order) const;
};
