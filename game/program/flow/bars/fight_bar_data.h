#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/services/player_palette_effect_data.h"

namespace board {

// The tables of the fight bars in ConvertedGameData. The section
// sits at a fixed offset well past the flow's sections, so the sections that come after the game
// flow's can grow without moving it.
inline constexpr u32 kFightBarDataSectionOffset = 0x200000;
static_assert(kFightBarDataSectionOffset >= kGameFlowDataSectionEnd);

// Bar tile rows: per value nine tile words in rows of 18 bytes (the length gauges use seven of
// them). Every table here is built by one rule: tile k of value v shows min(max(v - 16k, 0), 16)
// columns lit, tile kBarFillCode + that count. Piece tiles count from the large objects' tile
// base: the sprite code is 0x6C00 + the tile.
inline constexpr u32 kBarRowBytes = 18;
inline constexpr u32 kBarValueCount = 145; // 0 .. 144
inline constexpr u32 kBarTableBytes = kBarValueCount * kBarRowBytes;
inline constexpr u16 kBarFillCode = 0x7F00; // 17 tiles: 0 .. 16 columns lit from the left
// The length gauges' layers are flipped on the left and plain on the right, the other way round
// from the bars above them: their 17 tiles light the columns from the right.
inline constexpr u16 kLengthFillCode = 0x7F20;

// Vitality layers; the trail layers' table follows directly.
inline constexpr u32 kVitalityTilesOffset = kFightBarDataSectionOffset;
inline constexpr u32 kTrailTilesOffset = kVitalityTilesOffset + kBarTableBytes;
// Super-combo gauge bars: the long (negative kind), stock (zero) and marker (positive) kinds,
// then the stock kind's active state.
inline constexpr u32 kComboTilesOffset = kTrailTilesOffset + kBarTableBytes;
inline constexpr u32 kComboTableCount = 4;
enum ComboTable : u32 { kComboLong = 0, kComboStock = 1, kComboMarker = 2, kComboActive = 3 };
// Length gauges: shrink layer, length frame and fill, one row for each byte value (tiles from
// kLengthFillCode).
inline constexpr u32 kLengthValueCount = 256;
inline constexpr u32 kLengthTableBytes = kLengthValueCount * kBarRowBytes;
inline constexpr u32 kLengthTilesOffset = kComboTilesOffset + kComboTableCount * kBarTableBytes;
enum LengthTable : u32 { kLengthShrink = 0, kLengthFrame = 1, kLengthFill = 2 };

// Super-combo gauge colours, 16-colour palettes: the plain set of each kind, and per kind and
// stock level the eight steps of its cycle.
inline constexpr u32 kPaletteBytesFightBars = 32;
inline constexpr u32 kComboPlainPalettesOffset = kLengthTilesOffset + 3 * kLengthTableBytes;
inline constexpr u32 kComboCyclePalettesOffset = kComboPlainPalettesOffset + 3 * kPaletteBytesFightBars;
inline constexpr u32 kComboCycleBytes = 3 * 4 * 8 * kPaletteBytesFightBars;
// Four pairs of words for the marker gauge's active colours, four words for the long gauge's.
inline constexpr u32 kComboActivePairsOffset = kComboCyclePalettesOffset + kComboCycleBytes;
inline constexpr u32 kComboActiveColoursOffset = kComboActivePairsOffset + 16;
// Six words by strength x 2 + stock level (16 rows): the stock gauge's active patch.
inline constexpr u32 kComboStrengthPatchOffset = kComboActiveColoursOffset + 8;
inline constexpr u32 kComboStrengthPatchRows = 16;
// Length gauges: two 16-colour shrink sets, and per kind 16 fill colours (0 normal, 1-8 the flash
// steps 0-7, 9-12 the warning steps 0-3).
inline constexpr u32 kLengthShrinkPalettesOffset = kComboStrengthPatchOffset + kComboStrengthPatchRows * 12;
inline constexpr u32 kLengthFillColoursOffset = kLengthShrinkPalettesOffset + 2 * kPaletteBytesFightBars;
inline constexpr u32 kLengthFillNormal = 0;
inline constexpr u32 kLengthFillFlash = 1;
inline constexpr u32 kLengthFillWarning = 9;

inline constexpr u32 kFightBarTablesEnd = kLengthFillColoursOffset + 3 * 32;
// The player palette effects' tables, a section of the services' own, follow the bars' tables; the
// screens' section comes after both.
static_assert(kFightBarTablesEnd <= kPlayerPaletteEffectDataSectionOffset);
inline constexpr u32 kFightBarDataSectionEnd = kPlayerPaletteEffectDataSectionEnd;
static_assert(kFightBarDataSectionEnd <= kConvertedGameDataSize);

// The fill count of tile k for value v, as every bar table holds it.
constexpr u16 barFill(s32 value, u32 tile) {
    const s32 fill = value - 16 * static_cast<s32>(tile);
    return static_cast<u16>(fill < 0 ? 0 : fill > 16 ? 16 : fill);
}

// Claims the section (and the player palette effects' section after it) and installs the builders
// (the next board reset writes the rows). Start-up, once, in the libraries' registration order.
// False when the image refused a section.
bool registerFightBarData();

} // namespace board
