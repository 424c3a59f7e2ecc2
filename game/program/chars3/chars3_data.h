#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/players/players_data.h"

namespace board {

// The section of ConvertedGameData of slots 25 to 31: the shared steps' tables first, then one area
// a slot. Every table of these slots is a board address: chars3Data(offset).
inline constexpr u32 kChars3DataSectionOffset = 0x280000;
inline constexpr u32 kChars3DataSectionSize = 0x24000;
inline constexpr u32 kChars3FirstSlot = 25;
inline constexpr u32 kChars3LastSlot = 31;

inline constexpr BoardAddress chars3Data(u32 offset) {
    return convertedDataAddress(kChars3DataSectionOffset + offset);
}

inline constexpr u32 kChars3SlotAreaSize = 0x4000;
inline constexpr u32 chars3SlotArea(u32 slot) {
    return 0x8000 + kChars3SlotAreaSize * (slot - kChars3FirstSlot);
}
static_assert(chars3SlotArea(kChars3LastSlot + 1) == kChars3DataSectionSize);
static_assert(kChars3DataSectionOffset + kChars3DataSectionSize <= kCpuScriptSectionOffset);

// Claims the section and installs its builder: after registerChars2Data(), since the builder also
// writes the cells of the columns of slots 13 to 24 that hold this library's routines. Start-up
// only, once per image.
bool registerChars3Data();

} // namespace board
