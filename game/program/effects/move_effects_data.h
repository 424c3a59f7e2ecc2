#pragma once

#include "game/program/effects/effects_data.h"

namespace board {

// The second effects section: the character move effects' larger tables (types 21 to 36), between
// the first characters' section and the stages'.
inline constexpr u32 kMoveEffectsDataSectionOffset = 0x380000;
inline constexpr u32 kMoveEffectsDataSectionSize = 0x10000;
static_assert(kMoveEffectsDataSectionOffset >= kEffectsDataSectionOffset + kEffectsDataSectionSize);

inline constexpr BoardAddress moveEffectsData(u32 offset) {
    return convertedDataAddress(kMoveEffectsDataSectionOffset + offset);
}
// The same place as an offset from the first effects section, for its table writers.
inline constexpr u32 moveEffectsTableOffset(u32 offset) {
    return kMoveEffectsDataSectionOffset - kEffectsDataSectionOffset + offset;
}

struct MoveEffectsData {
    static constexpr u32 kFragmentAnimations = 0x0000;      // type 21: 8 animations
    static constexpr u32 kBreakFlashAnimations = 0x0100;    // type 21 subtypes 12, 13: 4 animations
    static constexpr u32 kFragmentVelocityTable = 0x0200;   // 8 rows of 8 words
    static constexpr u32 kPieceVelocityTable = 0x0280;      // 12 rows of 8 words
    static constexpr u32 kPieceNumberTable = 0x0340;        // 32 bytes by subtype
    static constexpr u32 kPieceDropTable = 0x0360;          // 7 rows: delay, x offset, floor offset (words)
    static constexpr u32 kPieceRowTable = 0x0390;           // 5 rows: x offset, y offset (words)
    static constexpr u32 kPieceHoldTable = 0x03B0;          // 4 (x, y) word pairs
    static constexpr u32 kSparkVelocityTable = 0x0400;      // 8 rows of 4 longs: vx, ax, vy, ay
    static constexpr u32 kSparkOffsetTable = 0x0480;        // 8 (x, y) word pairs
    static constexpr u32 kMoveOverlayOffsets = 0x0500;      // 256 (x, y) word pairs
    static constexpr u32 kPieceThrowAnimations = 0x0900;    // type 36: 4 animations
    static constexpr u32 kSummonAnimations = 0x0A00;        // type 34: 32 animations
    static constexpr u32 kCompanionAnimations = 0x1000;     // type 22: 256 animations
    static constexpr u32 kSharedEffectAnimationsC = 0x3000; // types 27, 28: 256 animations
    static constexpr u32 kEnd = 0x4A00;
};

inline constexpr u32 kFragmentAnimationCount = 8;
inline constexpr u32 kBreakFlashAnimationCount = 4;
inline constexpr u32 kPieceThrowAnimationCount = 4;
inline constexpr u32 kSummonAnimationCount = 32;
inline constexpr u32 kCompanionAnimationCount = 256;
inline constexpr u32 kSharedEffectAnimationCountC = 256;
static_assert(MoveEffectsData::kFragmentAnimations + 26 * kFragmentAnimationCount <=
              MoveEffectsData::kBreakFlashAnimations);
static_assert(MoveEffectsData::kBreakFlashAnimations + 26 * kBreakFlashAnimationCount <=
              MoveEffectsData::kFragmentVelocityTable);
static_assert(MoveEffectsData::kPieceThrowAnimations + 26 * kPieceThrowAnimationCount <=
              MoveEffectsData::kSummonAnimations);
static_assert(MoveEffectsData::kSummonAnimations + 26 * kSummonAnimationCount <=
              MoveEffectsData::kCompanionAnimations);
static_assert(MoveEffectsData::kCompanionAnimations + 26 * kCompanionAnimationCount <=
              MoveEffectsData::kSharedEffectAnimationsC);
static_assert(MoveEffectsData::kSharedEffectAnimationsC + 26 * kSharedEffectAnimationCountC <=
              MoveEffectsData::kEnd);
static_assert(MoveEffectsData::kEnd <= kMoveEffectsDataSectionSize);

// Writes them (the effects section's builder); the reservation of the section.
void writeMoveEffectTables();
bool reserveMoveEffectsData();

} // namespace board
