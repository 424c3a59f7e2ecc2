#pragma once

// The vertex block a particle moves by: a fixed record beside its ParticleRecord in the pool buffer,
// laid out by the particle's vertex update routine. Every block starts with the same header; the
// free-moving routines (ballistic, damped, swirl and their simple forms) continue with the motion
// fields.

#include "engine/core/math/math_types.h"

#include <cstddef>

struct VertexBlockHeader {
    // Bits of mState.
    static constexpr u8 kStateMask = 0x3;
    static constexpr u8 kFrozen = 0;
    static constexpr u8 kColliding = 1; // moving, with collision
    static constexpr u8 kPassing = 2;   // moving without collision
    static constexpr u8 kDead = 3;
    static constexpr u8 kGravityByJointY = 1u << 2;
    static constexpr u8 kRadiusRamp = 1u << 4;

    u8 state() const { return mState & kStateMask; }
    void setState(u8 state) { mState = static_cast<u8>((mState & ~kStateMask) | (state & kStateMask)); }

    Vector4 mDirection; // the spawn direction, then the direction of the last step; w 0
    u8 mState;
    u8 mBounceCount;   // hits that bounce before the particle stops
    u8 mSkipCountdown; // steps without collision at the start of the life
    u8 mForceChannel;  // external force channel, 0 none
    f32 mForceStrength;
    f32 mCollisionRadius;
    f32 mBounceFactor; // the bounced step's length per unit of the incoming step
};
static_assert(offsetof(VertexBlockHeader, mState) == 16 && offsetof(VertexBlockHeader, mForceChannel) == 19);
static_assert(offsetof(VertexBlockHeader, mBounceFactor) == 28 && sizeof(VertexBlockHeader) == 32);

// Bits of VertexMotionBlock::mMotionFlags.
namespace VertexMotion {
inline constexpr u16 kAngleTrack = 0x10;
inline constexpr u16 kAngleTrackKeys28 = 0x20;
inline constexpr u16 kSpeedTrack = 0x40;
inline constexpr u16 kFallTrack = 0x80;
inline constexpr u16 kPostStepPending = 0x100;
inline constexpr u16 kFollowJoint = 0x200;
inline constexpr u16 kFollowCountdown = 0x400;
} // namespace VertexMotion

// The ballistic and damped routines' fields (96 bytes; routines 1 and 9 add the acceleration vector,
// the swirl routines their swirl fields).
struct VertexMotionBlock {
    VertexBlockHeader mHeader;
    f32 mSpeed;
    f32 mAcceleration; // the acceleration's magnitude, or the damping factor a step
    f32 mGravity;      // added to the falling speed every step
    f32 mFallingSpeed; // taken off every step's y
    u32 mAngleRandoms[3];
    f32 mSpeedRandom;
    f32 mGravityRandom;
    u16 mMotionFlags;
    u16 mFollowCountdown;
    f32 mPathDistance[2];
    Vector4 mVelocity; // a step; w 0
};
static_assert(offsetof(VertexMotionBlock, mSpeed) == 32 && offsetof(VertexMotionBlock, mFallingSpeed) == 44);
static_assert(offsetof(VertexMotionBlock, mMotionFlags) == 68 &&
              offsetof(VertexMotionBlock, mVelocity) == 80);
static_assert(sizeof(VertexMotionBlock) == 96);

struct BallisticVertexBlock {
    VertexMotionBlock mMotion;
    Vector4 mAccelerationVector; // added to the velocity every step; w 0
};
static_assert(sizeof(BallisticVertexBlock) == 112);

struct SwirlVertexBlock {
    VertexMotionBlock mMotion;
    Vector4 mCentre; // the point the damped motion moves; w 0
    Vector4 mAngles; // of the swirl plane
    Vector4 mAngularVelocity;
    f32 mRadius;
    f32 mRadialSpeed;
    f32 mPhase;
    f32 mPhaseSpeed;
};
static_assert(offsetof(SwirlVertexBlock, mCentre) == 96 && offsetof(SwirlVertexBlock, mRadius) == 144);
static_assert(sizeof(SwirlVertexBlock) == 160);

// Routine 0's block: the header, then a copy of the strip spawn record (the first 32 bytes of
// ParticleSpawnParams) so the particle can be placed again where it was picked every frame.
struct AttachedVertexBlock {
    // Bits of the copied pick word: the particle had a spawn direction (frame flag 0x80), and it was
    // in world space (frame flag 0x100).
    static constexpr u32 kHadDirection = 1u << 24;
    static constexpr u32 kWorldDirection = 1u << 25;

    VertexBlockHeader mHeader;
    Vector4 mSpawnPosition; // local, w as the spawn left it
    u32 mPickWord;
    u16 mSegment;
    u16 mVertexCount;
    f32 mFraction;
    f32 mSecondFraction;
};
static_assert(offsetof(AttachedVertexBlock, mSpawnPosition) == 32 &&
              offsetof(AttachedVertexBlock, mPickWord) == 48);
static_assert(sizeof(AttachedVertexBlock) == 64);

// The swirl point of a swirl block: the centre plus the circle of the block's radius at its phase,
// (scale.x sin, 0, scale.z cos) x radius, turned by the Euler matrix of the block's angles in
// `eulerOrder`; `aligned` first carries the swirl plane so that axis `axisCode` lies along the
// header direction. w 0.
Vector4 swirlPoint(const SwirlVertexBlock& block, const Vector4& axisScales, u32 eulerOrder, bool aligned,
                   u32 axisCode);
