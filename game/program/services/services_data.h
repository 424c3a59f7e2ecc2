#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The tables of the run-time services, object queues and palette loads in ConvertedGameData,
// after the flow section. Each offset follows the one before it.
inline constexpr u32 kServicesDataSectionOffset = 0x2000;

// 18 routine handles: the queue routines by family code and by display priority.
inline constexpr u32 kQueueRoutineTableOffset = kServicesDataSectionOffset;
inline constexpr u32 kQueueRoutineCount = 18;
// 4 longs by the coordinate frame byte (0, 4, 8, 12): the frame blocks in work RAM.
inline constexpr u32 kCoordinateFrameTableOffset = kQueueRoutineTableOffset + 4 * kQueueRoutineCount;
// 32 entries of two longs (high eight digits, low eight digits): 2^k in packed BCD.
inline constexpr u32 kBinaryToBcdTableOffset = kCoordinateFrameTableOffset + 4 * 4 + 8;
inline constexpr u32 kBinaryToBcdEntryCount = 32;
// 4-byte BCD points; value number n (from 1) at +4(n - 1). The long before it reads as number 0.
inline constexpr u32 kPointsTableOffset = kBinaryToBcdTableOffset + 8 * kBinaryToBcdEntryCount + 4;
inline constexpr u32 kPointsTableEntryCount = 255;
// Longs by palette-set index of a palette script; indices below 0x10 address offset tables.
inline constexpr u32 kPaletteSetTableOffset = 0x2600;
inline constexpr u32 kPaletteSetTableEntryCount = 64;
inline constexpr u32 kPaletteSetStageDependentCount = 0x10;
// Zero palettes that the palette-set rows point at until the sets are known.
inline constexpr u32 kNeutralPaletteBlockOffset = kPaletteSetTableOffset + 4 * kPaletteSetTableEntryCount;
inline constexpr u32 kNeutralPaletteBlockSize = 32 * 32;

inline constexpr u32 kPaletteBytes = 32;
// Tables by stage word A5+0x100: 16-bit offsets from the table start, then the stages' data.
inline constexpr u32 kStageTableRowCount = 64; // stage words 0, 2, ... 0x7E
inline constexpr u32 kStageOffsetBytes = 2 * kStageTableRowCount;
inline constexpr u32 kStageLayer1Palettes = kNeutralPaletteBlockOffset + kNeutralPaletteBlockSize;
inline constexpr u32 kStageLayer1PaletteCount = 32;
inline constexpr u32 kStageLayer2Palettes =
    kStageLayer1Palettes + kStageOffsetBytes + kStageLayer1PaletteCount * kPaletteBytes;
inline constexpr u32 kStageLayer2PaletteCount = 32;
inline constexpr u32 kStageLayer3Palettes =
    kStageLayer2Palettes + kStageOffsetBytes + kStageLayer2PaletteCount * kPaletteBytes;
inline constexpr u32 kStageLayer3PaletteCount = 31;
inline constexpr u32 kStageObjectPalettes =
    kStageLayer3Palettes + kStageOffsetBytes + kStageLayer3PaletteCount * kPaletteBytes;
inline constexpr u32 kStageObjectPaletteCount = 6;
inline constexpr u32 kFightObjectPalettes =
    kStageObjectPalettes + kStageOffsetBytes + kStageObjectPaletteCount * kPaletteBytes;
inline constexpr u32 kFightObjectPaletteCount = 9;
// Room once held by the stages' scene-object lists, which are now the effects' StageSceneList;
// kept so that the tables after it stay where they are.
inline constexpr u32 kRetiredSceneListRoomOffset =
    kFightObjectPalettes + kFightObjectPaletteCount * kPaletteBytes;
inline constexpr u32 kSceneObjectEntrySize = 16;
// Per character slot a row of six colour variants of five palettes, after 32 row offsets.
inline constexpr u32 kCharacterPalettes =
    kRetiredSceneListRoomOffset + kStageOffsetBytes + kSceneObjectEntrySize;
inline constexpr u32 kCharacterPaletteVariantBytes = 5 * kPaletteBytes;
inline constexpr u32 kCharacterPaletteRowBytes = 6 * kCharacterPaletteVariantBytes; // 960
inline constexpr u32 kCharacterPaletteRowsStart = 2 * kCharacterSlotCount;
// Palette sets of 32 palettes, set word w (below 64) at w * 512.
inline constexpr u32 kPaletteSetTableBytes = 63 * 512 + 32 * kPaletteBytes;
inline constexpr u32 kObjectPaletteSets =
    kCharacterPalettes + kCharacterPaletteRowsStart + kCharacterSlotCount * kCharacterPaletteRowBytes;
inline constexpr u32 kLayer1PaletteSets = kObjectPaletteSets + kPaletteSetTableBytes;
inline constexpr u32 kLayer2PaletteSets = kLayer1PaletteSets + kPaletteSetTableBytes;
inline constexpr u32 kLayer3PaletteSets = kLayer2PaletteSets + kPaletteSetTableBytes;
inline constexpr u32 kServicesDataSectionEnd = kLayer3PaletteSets + kPaletteSetTableBytes;
inline constexpr u32 kServicesDataSectionSize = kServicesDataSectionEnd - kServicesDataSectionOffset;

static_assert(kPointsTableOffset + 4 * kPointsTableEntryCount <= kPaletteSetTableOffset);
static_assert(kServicesDataSectionEnd <= kConvertedGameDataSize);

// Colour `pen` of palette `palette` (0-4) of the character slot's colour variant `variant`
// (2 x (level + 1) + alternate colour; the rows hold 0-5, a higher one is a shade brighter again):
// the generated fighters' pens. Palette 3 is the guard warning's, flushed red.
u16 characterPaletteColour(u32 slot, u32 variant, u32 palette, u32 pen);

// Claims the section and installs its builder (the next board reset writes the rows). Start-up,
// once, in the libraries' registration order. False when the image refused the section.
bool registerServicesData();

} // namespace board
