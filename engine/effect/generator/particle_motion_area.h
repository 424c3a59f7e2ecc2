#pragma once

// The motion area of a particle that carries a motion kind: mRecordSize bytes from its record
// start. The point-list kinds begin it with two halves of n points relative to the particle (half 0,
// then half 1); the kinds' state follows in the records below. The draws of the line-like kinds
// read the points and angles through these records.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/strip_chains.h"

#include <cstddef>

// The motion word's fields.
namespace MotionWord {
inline constexpr u32 kPathHistory = 0;
inline constexpr u32 kTemplate = 1;
inline constexpr u32 kTrail = 2;
inline constexpr u32 kChain = 3;
inline constexpr u32 kLine = 4;
inline constexpr u32 kHeading = 5;
inline constexpr u32 kOffsetTemplate = 6;
// Kind 5's sub-kinds (bits 28-31).
inline constexpr u32 kLinked = 0;
inline constexpr u32 kHeadingOnly = 1;
inline constexpr u32 kHeadingDrift = 2;
inline constexpr u32 kShapePoint = 3;
// A kind-5 word at or above this one (bit 30 or 31, set by the strip kinds) carries no motion data.
inline constexpr u32 kBareHeading = 0x40000000u;

constexpr u32 kindOf(u32 word) {
    return word & 0xFFu;
}
constexpr u32 pointsOf(u32 word) {
    return (word >> 8) & 0xFFu;
}
constexpr u32 subKindOf(u32 word) {
    return word >> 28;
}
} // namespace MotionWord

// Kind 1, behind the points.
struct TemplateMotionState {
    Vector4 mAngles[2];
    Vector3 mAngularVelocity; // or the angle track's randoms
    Vector4 mScale[2];
    Vector4 mScaleRate; // or the scale track's randoms
};
static_assert(offsetof(TemplateMotionState, mAngularVelocity) == 32 &&
              offsetof(TemplateMotionState, mScale) == 48);
static_assert(offsetof(TemplateMotionState, mScaleRate) == 80 && sizeof(TemplateMotionState) == 96);

// Kind 4, behind the points: TrailMotionRecord with the angles in mVector, the angular velocity in
// mVelocity, the line length in mValue and its rate (or track random) in mStep.
using LineMotionState = TrailMotionRecord;

// Kind 6, behind the points and their jitter offsets (the third array of n points). It overlays the
// trail tail the jitter routine reads: length, offset vector, amplitudes and random counter.
struct OffsetTemplateMotionState {
    LineMotionState mLine;
    Vector4 mOffset[2];
    Vector4 mOffsetRate; // or the offset track's randoms
    Vector4 mJitterAmplitude;
    u32 mJitterSeed;      // the jitter's own random counter
    u32 mJitterCountdown; // steps until new jitter
    u8 mReserved[8];
};
static_assert(offsetof(OffsetTemplateMotionState, mLine) + offsetof(TrailMotionRecord, mValue) ==
              offsetof(TrailTailRecord, mLength));
static_assert(offsetof(OffsetTemplateMotionState, mOffset) == offsetof(TrailTailRecord, mVector) &&
              offsetof(OffsetTemplateMotionState, mJitterAmplitude) == offsetof(TrailTailRecord, mAmplitude));
static_assert(offsetof(OffsetTemplateMotionState, mJitterSeed) == offsetof(TrailTailRecord, mRandomCounter) &&
              offsetof(OffsetTemplateMotionState, mJitterCountdown) == 132);
static_assert(sizeof(OffsetTemplateMotionState) == 144);

// Kind 5, sub-kind 0: two axes and a length between the particle and its target.
struct LinkedMotionData {
    // Bits of mFlags.
    static constexpr u16 kLengthSteps = 1u << 1;
    static constexpr u16 kLengthFromTrack = 1u << 2;
    static constexpr u16 kAxisAFromTrack = 1u << 3;
    static constexpr u16 kAxisBFromTrack = 1u << 4;
    static constexpr u16 kAxisAUpdated = 1u << 6;
    static constexpr u16 kAxisBUpdated = 1u << 7;

    Vector4 mTarget; // local to the joint slot's target matrix
    Vector4 mAxisA[2];
    Vector4 mAxisB[2];
    f32 mLength[2];
    f32 mLengthStep; // or the length track's random, or the target offset (linked form)
    u16 mFreezeCountdown;
    u16 mFlags;
    u16 mBlockWord;
    u16 mReserved98;
    f32 mRandoms[3];
    Vector4 mLocalA;
    Vector4 mLocalB;
    f32 mRandomsA[3];
    f32 mRandomsB[3];
    f32 mApproachRate;
    f32 mExtras[2];
};
static_assert(offsetof(LinkedMotionData, mAxisB) == 48 && offsetof(LinkedMotionData, mLength) == 80);
static_assert(offsetof(LinkedMotionData, mFreezeCountdown) == 92 && offsetof(LinkedMotionData, mFlags) == 94);
static_assert(offsetof(LinkedMotionData, mRandoms) == 100 && offsetof(LinkedMotionData, mLocalA) == 112);
static_assert(offsetof(LinkedMotionData, mRandomsA) == 144 &&
              offsetof(LinkedMotionData, mApproachRate) == 168);
static_assert(offsetof(LinkedMotionData, mExtras) == 172 && sizeof(LinkedMotionData) == 192);

// Kind 5, sub-kind 1: a heading the particle's draws follow.
struct HeadingMotionData {
    // Bits of mFlags.
    static constexpr u16 kCountdownReloaded = 1u << 0;

    Vector4 mHeading[2]; // the base offset in the world frame
    Vector4 mAngles;
    Vector3 mAngleStep; // or the angle track's randoms
    u16 mFlags;
    u16 mSegmentMode;
    f32 mLengthFactor;
    u8 mReserved72[8];
    Vector4 mAnchor; // a point of the motion block's spawn shape
};
static_assert(offsetof(HeadingMotionData, mAngles) == 32 && offsetof(HeadingMotionData, mFlags) == 64);
static_assert(offsetof(HeadingMotionData, mLengthFactor) == 68 && offsetof(HeadingMotionData, mAnchor) == 80);
static_assert(sizeof(HeadingMotionData) == 96);

// Kind 5, sub-kind 2: the heading and a drift.
struct HeadingDriftMotionData {
    HeadingMotionData mHeading;
    Vector4 mDrift[2];
    Vector3 mDriftStep; // or the drift track's randoms
    u32 mCountdown;
    f32 mValues[3];
    u32 mSeed;
};
static_assert(offsetof(HeadingDriftMotionData, mDrift) == 96 &&
              offsetof(HeadingDriftMotionData, mDriftStep) == 128);
static_assert(offsetof(HeadingDriftMotionData, mCountdown) == 144 &&
              offsetof(HeadingDriftMotionData, mSeed) == 160);
static_assert(sizeof(HeadingDriftMotionData) == 176);

// The points of a point-list kind: half `half` of n points.
inline Vector4* motionPoints(u8* area, u32 n, u32 half) {
    return reinterpret_cast<Vector4*>(area) + static_cast<size_t>(half) * n;
}
// What follows the `arrays` arrays of n points.
template <class T> T& motionStateAfter(u8* area, u32 n, u32 arrays) {
    return *reinterpret_cast<T*>(area + static_cast<size_t>(arrays) * n * sizeof(Vector4));
}
