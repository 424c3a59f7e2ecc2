#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/effects/scene_data.h"

namespace board {

// The stage's section of ConvertedGameData: the per-stage screen tables, the screen lists and the
// layer maps.
inline constexpr u32 kStageDataSectionOffset = 0x398000;
inline constexpr u32 kStageDataSectionSize = 0x4C000;

inline constexpr BoardAddress stageData(u32 offset) {
    return convertedDataAddress(kStageDataSectionOffset + offset);
}

struct StageData {
    // By stage k: three rows of 4 bytes (layers 1, 2, 3): screen-set byte, 0, then the offset
    // word of the layer's 128-byte screen list from the section start.
    static constexpr u32 kStageScreens = 0x0000;
    // By layer-1 screen set / 2: the longs for block +0x48 and +0x4C.
    static constexpr u32 kStreamWords = 0x0180;
    static constexpr u32 kScreenLists = 0x0800;    // 96 lists of 128 bytes: layer 1, 2, 3 by stage
    static constexpr u32 kBlocks = 0x4000;         // 256 blocks of 64 bytes
    static constexpr u32 kBlockScreens = 0x8000;   // 256 screens of 128 bytes
    static constexpr u32 kLayer3Squares = 0x10000; // 256 squares of 192 bytes
    static constexpr u32 kLayer2Squares = 0x1C000; // 256 squares of 768 bytes
    static constexpr u32 kEnd = 0x4C000;
};
static_assert(StageData::kEnd <= kStageDataSectionSize);
static_assert(kStageDataSectionOffset + kStageDataSectionSize <= kSceneDataSectionOffset);

inline constexpr u32 kStageCount = 32;
inline constexpr u32 kCharacterPaletteSets = 10; // levels -1 to 3, two variants each

// The character palette table the screens' portraits load (loadCharacterPalettes): a per-character
// offset word (32), then each character's sets of four palettes, set 2 x (level + 1) + variant. It
// has a section of its own, since 32 characters' sets do not fit the stage's. The sets are the
// palettes of the character's colour variant of the same number, so a portrait shows the
// fighter's own colours.
inline constexpr u32 kCharacterPaletteTableOffset = 0x1F0000;
inline constexpr u32 kCharacterPaletteSetBytes = 128;
inline constexpr u32 kCharacterPaletteTableSize = 64 + 32 * kCharacterPaletteSets * kCharacterPaletteSetBytes;
static_assert(kCharacterPaletteTableOffset + kCharacterPaletteTableSize <= kConvertedGameDataSize);

inline constexpr BoardAddress characterPaletteTable() {
    return convertedDataAddress(kCharacterPaletteTableOffset);
}

// The stages' maps are generated pictures (stage_tiles.h): each stage its own squares, block
// screens and blocks, coloured by its palette in the stage palette tables. The flow's own block
// screens and layer-3 squares show the catalogue's backdrop in the layer's first palette; its
// layer-2 squares are clear. Tile words before the writers add their base.
inline constexpr u16 kNeutralBlankLayer1 = 0x20;
inline constexpr u16 kNeutralBlankLayer2 = 0x20;
inline constexpr u16 kNeutralBlankLayer3 = 0x00;

// The back-to-front order of the tile layers the pictures of stage index `stage` are made for: the
// layer bits (6-13) of its layer-enable word; 0 past the stages.
u16 stageLayerOrder(u32 stage);

// The stage palette tables' shared block: palette k of each layer's 32 (31 for layer 3) is stage
// k's. A builder of the converted image; registerStageData installs it.
void writeStagePalettes();

// Claims the section. Start-up only, once per image; registerEffectsData calls it.
bool registerStageData();

} // namespace board
