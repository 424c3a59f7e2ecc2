#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// This library's tables in ConvertedGameData, right after the base section.
inline constexpr u32 kFlowDataSectionOffset = 0x0100;
inline constexpr u32 kFlowDataSectionSize = 0x1F00;

inline constexpr u32 kSettingRecordTableOffset = 0x0100; // 16-bit offsets, then the 24-byte records
inline constexpr u32 kSettingRecordCount = 7;            // A5+0x90 = 0, 2, ... 12
inline constexpr u32 kSettingRecordSize = 24;
inline constexpr u32 kBootPaletteSourceOffset = 0x0200; // four groups of 32 palettes
inline constexpr u32 kBootPaletteGroupSize = 32 * 32;
inline constexpr u32 kTaskStackTableOffset = 0x1200;     // 16 longs
inline constexpr u32 kCoinModePairTableOffset = 0x1240;  // 4 byte pairs
inline constexpr u32 kStartupColourTableOffset = 0x1250; // 7 longs
static_assert(kStartupColourTableOffset + 7 * 4 <= kFlowDataSectionOffset + kFlowDataSectionSize);

// Installs the tables above into the image's sources (the next board reset loads them). Start-up,
// once, in the libraries' registration order. False when the image refused a block (for example
// because they are installed already).
bool registerFlowData();

} // namespace board
