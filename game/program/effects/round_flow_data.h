#pragma once

#include "game/program/effects/effects_data.h"

namespace board {

// The round-flow family's tables in the effects' section: the ones its pictures point at (offset
// pairs, palettes) and its animation tables. Offsets from the section's start.
struct RoundFlowData {
    static constexpr u32 kAnimations = EffectsData::kRoundFlowData;              // RoundFlowAnimations
    static constexpr u32 kAnimationsB = kAnimations + 0x340;                     // RoundFlowAnimationsB
    static constexpr u32 kAnimationsC = kAnimationsB + 0x70;                     // RoundFlowAnimationsC
    static constexpr u32 kHitCounterAnimations = kAnimationsC + 0x1A0;           // 18
    static constexpr u32 kComboFinishAnimations = kHitCounterAnimations + 0x1E0; // 13
    static constexpr u32 kHitEventAnimations = kComboFinishAnimations + 0x160;   // 128
    // (x, y) word pairs.
    static constexpr u32 kHitCounterOffsets = kHitEventAnimations + 0xD00;       // 3 pairs
    static constexpr u32 kHitCounterOffsets2 = kHitCounterOffsets + 12;          // 3 pairs
    static constexpr u32 kHitCounterShakeOffsets = kHitCounterOffsets2 + 12;     // 16 tables of 3 pairs
    static constexpr u32 kTimerDigitOffsets = kHitCounterShakeOffsets + 16 * 12; // 5 pairs
    static constexpr u32 kResultBonusOffsets4 = kTimerDigitOffsets + 20;
    static constexpr u32 kResultBonusOffsets10 = kResultBonusOffsets4 + 16;
    static constexpr u32 kResultBonusOffsets14 = kResultBonusOffsets10 + 40;
    static constexpr u32 kResultBonusOffsets16 = kResultBonusOffsets14 + 56;
    static constexpr u32 kResultBonusOffsets22 = kResultBonusOffsets16 + 64;
    static constexpr u32 kResultBadgeOffsets = kResultBonusOffsets22 + 88; // 8 pairs
    // RoundFlowPaletteSource: the announcers' palettes, 32 bytes each, by stage offset (+0x300 for
    // the conclusion announcer).
    static constexpr u32 kPaletteSource = kResultBadgeOffsets + 32;
    static constexpr u32 kPaletteSourceSize = 0x620;
    static constexpr u32 kEnd = kPaletteSource + kPaletteSourceSize;
};
static_assert(RoundFlowData::kEnd <= EffectsData::kEnd);

// Animation counts: a number past its table is bad data (checked at the start).
inline constexpr u32 kRoundFlowAnimationCount = 32;
inline constexpr u32 kRoundFlowAnimationCountB = 4;
inline constexpr u32 kRoundFlowAnimationCountC = 16;
inline constexpr u32 kHitCounterAnimationCount = 18;
inline constexpr u32 kComboFinishAnimationCount = 13;
inline constexpr u32 kHitEventAnimationCount = 128;

// The frame word of RoundFlowAnimationsB 1, the conclusion's strip: its bytes exchanged, the
// strip's period of 96 pixels.
inline constexpr u16 kConclusionStripFrameWord = 0x6000;

// Writes the tables above; part of the effects' builder.
void buildRoundFlowData();

} // namespace board
