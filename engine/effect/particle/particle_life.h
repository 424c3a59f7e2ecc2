#pragma once

// The life record of a particle: a value between 0 and 1 each frame (its fade, by which the kinds
// scale alpha, size or colour) and the decision when the particle dies. The element's sort mode
// picks one of four life types; the record sits in the particle's sort-key area, whose size
// follows the sort mode too. The managers' initialisers and updates are in particle_manager.h.

#include "port/sys/types.h"

#include <cstddef>

class cParticleManager;

// What the life phases read of a particle; the particle record itself comes with the generator
// base.
struct LifeParticle {
    static constexpr u32 kFlagStopRequest = 1u << 1;  // set by the base: leave the hold
    static constexpr u32 kFlagValueChanged = 1u << 6; // the life value changed this frame
    static constexpr u32 kStateReevaluate = 1u << 28; // the life track is evaluated every frame
    u32 mFlags = 0;
    u32 mStateFlags = 0;
    u32 mAge = 0; // frames
};

// Phases of the fade records.
namespace LifePhase {
inline constexpr u8 kDelay = 0;
inline constexpr u8 kFadeIn = 1;
inline constexpr u8 kHold = 2; // "live" for the track and curve records
inline constexpr u8 kFadeOut = 3;
inline constexpr u8 kDead = 4;
} // namespace LifePhase

// Fade (in, hold, out) and delayed fade.
struct LifeFade {
    static constexpr u8 kHoldUntilStopped = 1u << 0;
    f32 mValue;
    u16 mFadeIn;
    u16 mHold;
    u16 mFadeOut;
    u16 mCounter;
    u16 mHoldCount;
    u8 mPhase;
    u8 mHoldFlags;
};
static_assert(sizeof(LifeFade) == 16);
static_assert(offsetof(LifeFade, mCounter) == 10 && offsetof(LifeFade, mPhase) == 14);

struct LifeTrack {
    f32 mValue;
    f32 mRandom; // drawn at birth
    u16 mLife;
    u16 mCounter;
    u8 mPhase;
    u8 mPad[3];
};
static_assert(sizeof(LifeTrack) == 16);

// Three inner key times in 0..1 (the fourth key is at 1) and four key values; a looping curve
// wraps from its last key back to the first.
struct FadeCurve {
    f32 mT[3];
    u32 mLoop;
    f32 mY[4];
};
static_assert(sizeof(FadeCurve) == 32);

struct LifeCurve {
    f32 mValue;
    u16 mCounter;
    u8 mPhase;
    u8 mPad0;
    u16 mFadeOut;
    u16 mPeriod;
    u16 mElapsed;
    u16 mPad1;
    FadeCurve mCurve;
};
static_assert(sizeof(LifeCurve) == 48);
static_assert(offsetof(LifeCurve, mFadeOut) == 8 && offsetof(LifeCurve, mCurve) == 16);

// Offsets in the third block, by life type.
namespace LifeBlock {
inline constexpr u32 kFadeIn = 0; // base, range
inline constexpr u32 kHold = 4;
inline constexpr u32 kFadeOut = 8;
inline constexpr u32 kHoldWord = 12; // bit 0 hold until stopped; the rest the hold track's offset
inline constexpr u32 kHoldCount = 14;
inline constexpr u32 kDelay = 16;
inline constexpr u32 kLife = 0;      // track type
inline constexpr u32 kLifeTrack = 4; // u32 offset
inline constexpr u32 kCurve = 0;     // curve type: the FadeCurve
inline constexpr u32 kPeriod = 32;
inline constexpr u32 kCurveFadeOut = 36;
} // namespace LifeBlock

// 4, 16 or 48 bytes of life record for the manager's sort mode.
u32 sortKeySizeForMode(const cParticleManager& manager);
// The curve's value at s (0..1), in 0..1.
f32 evalFadeCurve(const FadeCurve& curve, f32 s);
// Right shifts of the life lengths for the owner's mLifeFrameVolume (2: 0, 0: 2, others 1); a
// length that was not 0 stays at least 1.
u32 lifeVolumeShift(u32 lifeFrameVolume);
void shiftLifeCounts(LifeFade& record, u32 shift);
void shiftCurveLifeCounts(LifeCurve& record, u32 shift);
// Frames left of a fade or delayed-fade particle; -1 for the other types and for a particle held
// until the element stops.
s32 calcRemainingLife(const cParticleManager& manager, const LifeFade& record);
