#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

namespace board {

// The section of ConvertedGameData of slots 13 to 24: the shared steps' tables first, then one area
// a slot. Every table of these slots is a board address: chars2Data(offset).
inline constexpr u32 kChars2DataSectionOffset = 0x240000;
inline constexpr u32 kChars2DataSectionSize = 0x38000;
inline constexpr u32 kChars2FirstSlot = 13;
inline constexpr u32 kChars2LastSlot = 24;

inline constexpr BoardAddress chars2Data(u32 offset) {
    return convertedDataAddress(kChars2DataSectionOffset + offset);
}

// Slot 13's area from 0x8000, slot 14's from 0xC000 and so on, 0x4000 bytes each; the first 0x8000
// bytes belong to the steps the slots share.
inline constexpr u32 kChars2SlotAreaSize = 0x4000;
inline constexpr u32 chars2SlotArea(u32 slot) {
    return 0x8000 + kChars2SlotAreaSize * (slot - kChars2FirstSlot);
}
static_assert(chars2SlotArea(kChars2LastSlot + 1) == kChars2DataSectionSize);

// The slot's walk speeds (tables A at level 0, B at any other level, C at level -1: forward, back)
// and its four jump sets, written into the players' tables.
void writeChars2SlotMovement(u32 slot, const u32 (&walk)[3][2], const u32 (&jumps)[4][4]);
// The same with jump sets of their own by table.
void writeChars2SlotMovement(u32 slot, const u32 (&walk)[3][2], const u32 (&jumps)[3][4][4]);
// Consecutive longs of this section from `offset`.
void writeChars2Longs(u32 offset, std::initializer_list<u32> values);

// Claims the section and installs its builder: after registerChars1Data(). Start-up only, once per
// image.
bool registerChars2Data();

} // namespace board
