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
// The character props and overlays (types 57 to 62 and 70): animation tables of 16-bit offsets to
// 8-byte frames. Stand-ins until the characters' pictures land: the numbers the types start have
// three frames of their own (the frame events they wait for raised), every other number the one
// shared neutral animation. HeldBodyPointTable: one row per slot, body point 0.
struct CharacterPropsData {
    static constexpr u32 kEffect57AnimationsA = 0x1A60;
    static constexpr u32 kEffect57AnimationsB = 0x1BC0;
    static constexpr u32 kEffect57AnimationsC = 0x1CA0;
    static constexpr u32 kCommonEffectAnimations = 0x1D00;
    static constexpr u32 kEffect58AnimationsSlot6 = 0x1E00;
    static constexpr u32 kEffect58Animations = 0x1F40;
    static constexpr u32 kEffect59Animations = 0x2080;
    static constexpr u32 kEffect59SideAnimations = 0x21A0;
    static constexpr u32 kEffect61Animations = 0x2240;
    static constexpr u32 kEffect61AnimationsB = 0x2420;
    static constexpr u32 kEffect62Animations = 0x2460;
    static constexpr u32 kEffect70Animations = 0x25E0;
    static constexpr u32 kHeldBodyPointTable = 0x26C0; // 32 words by slot, then 8-byte rows
    static constexpr u32 kEnd = 0x2800;
};
inline constexpr u32 kEffect57AnimationCountA = 13;
inline constexpr u32 kEffect57AnimationCountB = 0x4A;
inline constexpr u32 kEffect57AnimationCountC = 2;
inline constexpr u32 kPropCommonAnimationCount = 0x27;
inline constexpr u32 kEffect58AnimationCount = 0x1B;
inline constexpr u32 kEffect59AnimationCount = 0x60;
inline constexpr u32 kEffect59SideAnimationCount = 0x24;
inline constexpr u32 kEffect61AnimationCount = 0x8F;
inline constexpr u32 kEffect61AnimationCountB = 2;
inline constexpr u32 kEffect62AnimationCount = 12;
inline constexpr u32 kEffect70AnimationCount = 6;
// The shown animation's frames: three of kEffectFrameDuration, the last ends; the follower code
// (the frame word's low byte) of types 62 and 70 is the animation number + 1.
inline constexpr u32 kPropAnimationBytes = 24;
// Where animation `number` of the prop table at `table` (a section offset) starts.
BoardAddress propAnimationStart(u32 table, u32 number);
// Installs their builder (registerPropEffectsData calls it).
bool registerCharacterPropsData();
static_assert(PropEffectsData::kEnd <= CharacterPropsData::kEffect57AnimationsA);
static_assert(CharacterPropsData::kEnd <= kPropEffectsDataSectionSize);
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
