#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The player palette effects' tables in ConvertedGameData: CharacterEffectPalettes and
// CharacterExtraPalettes (32 row offsets, then each row's palettes) and PaletteAddressTable (64
// longs). A section of their own, right after the fight bars' tables, whose registration calls
// this one's.
inline constexpr u32 kPlayerPaletteEffectDataSectionOffset = 0x208104;
inline constexpr u32 kEffectPaletteRowPalettes = 64;
// The rows' 16-bit offsets reach 32 KB at most, so until the characters' own palettes are known
// every row starts at the same block.
inline constexpr u32 kEffectPaletteTableBytes = 2 * kCharacterSlotCount + kEffectPaletteRowPalettes * 32;
inline constexpr u32 kCharacterEffectPalettesOffset = kPlayerPaletteEffectDataSectionOffset;
inline constexpr u32 kCharacterExtraPalettesOffset =
    kCharacterEffectPalettesOffset + kEffectPaletteTableBytes;
inline constexpr u32 kPaletteAddressTableOffset = kCharacterExtraPalettesOffset + kEffectPaletteTableBytes;
inline constexpr u32 kPaletteAddressCount = 64;
// The palette the address table's rows point at until the screens' own palettes are known.
inline constexpr u32 kNeutralEffectPaletteOffset = kPaletteAddressTableOffset + 4 * kPaletteAddressCount;
inline constexpr u32 kPlayerPaletteEffectDataSectionEnd = kNeutralEffectPaletteOffset + 32;
static_assert(kPlayerPaletteEffectDataSectionEnd <= kConvertedGameDataSize);

// Claims the section and installs its builder. False when the image refused the section.
bool registerPlayerPaletteEffectData();

} // namespace board
