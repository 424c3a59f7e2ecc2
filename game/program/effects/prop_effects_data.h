#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The animation tables of the thrown props (type 39) and of character slot 9's effects (types 40
// and 41): a section of their own, after the projectiles'.
inline constexpr u32 kPropEffectsDataSectionOffset = 0x328000;
inline constexpr u32 kPropEffectsDataSectionSize = 0x4000;

inline constexpr BoardAddress propEffectsData(u32 offset) {
    return convertedDataAddress(kPropEffectsDataSectionOffset + offset);
}

struct PropEffectsData {
    static constexpr u32 kEffect39Animations = 0x0000;    // 0x90 animations, 8-byte frames
    static constexpr u32 kEffectAnimationTableB = 0x1000; // 0x20 animations
    static constexpr u32 kGlowEffectAnimations = 0x1400;  // 0x10 animations
    static constexpr u32 kGlowLongAnimations = 0x1600;    // 8 animations, 20-byte frames
    static constexpr u32 kFlungFlashAnimations = 0x1800;  // 1 animation
    static constexpr u32 kEffect118Frame = 0x1840;        // one 8-byte frame, never stepped
    static constexpr u32 kEffect119Animations = 0x1860;   // 19 animations: 17 flying, 18 landed
    static constexpr u32 kEnd = 0x1A60;
};
inline constexpr u32 kEffect39AnimationCount = 0x90;
inline constexpr u32 kEffectAnimationCountB = 0x20;
inline constexpr u32 kGlowEffectAnimationCount = 0x10;
inline constexpr u32 kGlowLongAnimationCount = 8;
inline constexpr u32 kEffect119AnimationCount = 19;
inline constexpr u32 kTossedPropFlying = 17;
inline constexpr u32 kTossedPropLanded = 18;
// The crossing object's animation: its last frame's byte +0x35 is negative, the cue of its burst.
inline constexpr u32 kCrossingAnimation = 0x0D;
static_assert(PropEffectsData::kEffect39Animations + 26 * kEffect39AnimationCount <=
              PropEffectsData::kEffectAnimationTableB);
static_assert(PropEffectsData::kEffectAnimationTableB + 26 * kEffectAnimationCountB <=
              PropEffectsData::kGlowEffectAnimations);
static_assert(PropEffectsData::kGlowEffectAnimations + 26 * kGlowEffectAnimationCount <=
              PropEffectsData::kGlowLongAnimations);
static_assert(PropEffectsData::kGlowLongAnimations + 62 * kGlowLongAnimationCount <=
              PropEffectsData::kFlungFlashAnimations);
static_assert(PropEffectsData::kFlungFlashAnimations + 26 <= PropEffectsData::kEffect118Frame);
static_assert(PropEffectsData::kEffect118Frame + 8 <= PropEffectsData::kEffect119Animations);
static_assert(PropEffectsData::kEffect119Animations + 26 * kEffect119AnimationCount <= PropEffectsData::kEnd);
static_assert(PropEffectsData::kEnd <= kPropEffectsDataSectionSize);

// Claims the section and installs its builder (registerEffectsData calls it).
bool registerPropEffectsData();

} // namespace board
