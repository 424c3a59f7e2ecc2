#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/flow/screens/screen_data.h"

namespace board {

// The tables of the attract presentation, the ending scenes, the special ending and the staff roll
// in ConvertedGameData, after the screens' section. The players' library owns 0x300000 and up.
inline constexpr u32 kPresentationDataSectionOffset = (kScreenDataSectionEnd + 0xFF) & ~0xFFu;

// Presentation scripts: the music script (12-byte steps), the two timed scripts (8-byte steps).
inline constexpr u32 kMusicScriptStepCount = 51;
inline constexpr u32 kMusicScriptOffset = kPresentationDataSectionOffset;
inline constexpr u32 kTimedScriptAOffset = kMusicScriptOffset + 12 * kMusicScriptStepCount;
inline constexpr u32 kTimedScriptBOffset = kTimedScriptAOffset + 16;
// Palette cycles (4-byte entries): set A 56 entries, set B 44.
inline constexpr u32 kPaletteCycleAOffset = kTimedScriptBOffset + 16;
inline constexpr u32 kPaletteCycleBOffset = kPaletteCycleAOffset + 56 * 4;
// The presentation palettes, 32 bytes each.
inline constexpr u32 kPresentationPaletteCount = 268;
// The word table of palette sources 3-12: one offset from itself to the presentation palettes.
inline constexpr u32 kPaletteSourceWordTableOffset = kPaletteCycleBOffset + 44 * 4;
inline constexpr u32 kPresentationPalettesOffset = kPaletteSourceWordTableOffset + 4;
// Tile pictures: 27 group offsets, the 8-byte entries, the pictures: the portraits of groups
// 16-23 (picture n of a group is character slot n's, 4 x 4 tiles), then group 26's strips (24 x 14
// tiles: the screen's width, three 72-line strips high).
inline constexpr u32 kPictureGroupCount = 27;
inline constexpr u32 kPortraitsPerGroup = 32;
inline constexpr u32 kStripPictureCount = 6; // group 26
inline constexpr u32 kPortraitPictureCount = 8 * kPortraitsPerGroup;
inline constexpr u32 kPictureCount = kPortraitPictureCount + kStripPictureCount;
inline constexpr u32 kPortraitColumns = 4, kPortraitRows = 4;
inline constexpr u32 kStripColumns = 24, kStripRows = 14;
inline constexpr u32 kPortraitPictureSize = 6 + 4 * kPortraitColumns * kPortraitRows;
inline constexpr u32 kStripPictureSize = 6 + 4 * kStripColumns * kStripRows;
inline constexpr u32 kPictureTableOffset = kPresentationPalettesOffset + 32 * kPresentationPaletteCount;
inline constexpr u32 kPictureEntriesOffset = kPictureTableOffset + 2 * kPictureGroupCount;
inline constexpr u32 kPicturesOffset = kPictureEntriesOffset + 8 * kPictureCount;
inline constexpr u32 kStripPicturesOffset = kPicturesOffset + kPortraitPictureSize * kPortraitPictureCount;
// The pictures' tile words (the layer adds 0x6C00): a portrait's tiles row by row, its last tile
// the slot's number by slot; a strip's tiles row by row, one picture in every strip palette.
inline constexpr u16 kPresentationPortraitTileWord = 0x3480;
inline constexpr u16 kPresentationPortraitNumbered = 0x34A0; // + slot 0-31
inline constexpr u16 kStripTileWord = 0x3500;
// The strips' palettes within the layer's: modes 0 and 2 load their palette into the first,
// mode 4 its 30 from the third on.
inline constexpr u8 kStripPalette = 0;
inline constexpr u8 kStripFlipPalette = 2;
// Picture palettes: 32 addresses (8 palettes 0x200 further), 32 offsets (4 palettes 0x100 further).
inline constexpr u32 kPicturePalettes8TableOffset =
    (kStripPicturesOffset + kStripPictureSize * kStripPictureCount + 3) & ~3u;
inline constexpr u32 kPicturePalettes8Offset = kPicturePalettes8TableOffset + 32 * 4;
inline constexpr u32 kPicturePalettes4TableOffset = kPicturePalettes8Offset + 32 * 8 * 32;
inline constexpr u32 kPicturePalettes4Offset = kPicturePalettes4TableOffset + 0x100;
// Screen lists of the three layers, the effect spawn table, the roster, scene 4's tables and
// scene 6's cycles (4-byte entries: countdown, next entry's byte offset, value word).
inline constexpr u32 kLayer1ScreenListsOffset = kPicturePalettes4Offset + 32 * 4 * 32; // 3 x 4
inline constexpr u32 kLayer2ScreenListsOffset = kLayer1ScreenListsOffset + 3 * 4;      // 2 x 16
inline constexpr u32 kLayer3ScreenListOffset = kLayer2ScreenListsOffset + 2 * 16;      // 64
inline constexpr u32 kEffectSpawnTableOffset = kLayer3ScreenListOffset + 64;           // 12 x 4
inline constexpr u32 kPortraitRosterOffset = kEffectSpawnTableOffset + 12 * 4;         // 32
inline constexpr u32 kStageSceneTableOffset = kPortraitRosterOffset + 32;              // 8 x 4
inline constexpr u32 kStageSceneYTableOffset = kStageSceneTableOffset + 8 * 4;         // 8 words
inline constexpr u32 kStripMode0CycleOffset = kStageSceneYTableOffset + 8 * 2;         // 4 x 4
inline constexpr u32 kStripMode4CycleOffset = kStripMode0CycleOffset + 4 * 4;          // 4 x 4
inline constexpr u32 kStripPaletteBlockOffset = kStripMode4CycleOffset + 4 * 4;        // 34 palettes
inline constexpr u32 kFlickerTable2Offset = kStripPaletteBlockOffset + 34 * 32;        // 5 longs
inline constexpr u32 kFlickerTable4Offset = kFlickerTable2Offset + 5 * 4;              // 8 longs
// The ending scenes: per-scene tables (two versions of 34 x 4 longs), trigger passes (3 words a
// scene), trigger-1 speed bytes, the palette sources (13 longs), one palette-script table shared by
// the scenes (16 longs) and its scripts, the tile-screen table, the object-list table, the scripts.
inline constexpr u32 kSceneCount = 34;
inline constexpr u32 kSceneTablesOffset = kFlickerTable4Offset + 8 * 4;
inline constexpr u32 kSceneTriggerTableOffset = kSceneTablesOffset + 2 * kSceneCount * 16;
inline constexpr u32 kSceneSpeedTableOffset = kSceneTriggerTableOffset + kSceneCount * 6;
inline constexpr u32 kPaletteSourceTableOffset = (kSceneSpeedTableOffset + kSceneCount + 3) & ~3u;
inline constexpr u32 kScenePaletteScriptCount = 16;
inline constexpr u32 kPaletteSourceLongTableOffset = kPaletteSourceTableOffset + 13 * 4; // 3 longs
inline constexpr u32 kScenePaletteScriptTableOffset = kPaletteSourceLongTableOffset + 3 * 4;
inline constexpr u32 kScenePaletteScriptsOffset =
    kScenePaletteScriptTableOffset + 4 * kScenePaletteScriptCount;
inline constexpr u32 kSceneTileScreenTableOffset =
    kScenePaletteScriptsOffset + 8 * 2 * kScenePaletteScriptCount;
inline constexpr u32 kSceneObjectListTableOffset = kSceneTileScreenTableOffset + 3 * 2 + 4 + 16 + 64;
inline constexpr u32 kSceneScriptsOffset = kSceneObjectListTableOffset + 4 * 2 + 32;
inline constexpr u32 kSceneScriptSize = 160;
// Fixed palettes 29-31 (text colours), the staff-roll lists, the caption texts.
inline constexpr u32 kFixedScenePalettesOffset = kSceneScriptsOffset + kSceneCount * kSceneScriptSize;
inline constexpr u32 kStaffRollRowCount = 40;
inline constexpr u32 kStaffRollRowSize = 16; // the row's characters and its end byte
inline constexpr u32 kStaffNamesOffset = kFixedScenePalettesOffset + 3 * 32;
inline constexpr u32 kStaffTitlesOffset = kStaffNamesOffset + 17 + kStaffRollRowSize * kStaffRollRowCount + 1;
inline constexpr u32 kCaptionTextTableOffset =
    (kStaffTitlesOffset + 16 + kStaffRollRowSize * kStaffRollRowCount + 1 + 3) & ~3u;
inline constexpr u32 kCaptionTextCount = 160; // text numbers; those without a text show the empty one
inline constexpr u32 kCaptionTextSize = 32;
inline constexpr u32 kCaptionTextsOffset = kCaptionTextTableOffset + 4 * kCaptionTextCount;
inline constexpr u32 kCaptionWrittenTextCount = kSceneCount + 1; // "ENDING n" and the staff caption
inline constexpr u32 kStaffCaptionText = 128;
// The ending's layer machines: an order byte by stage index (0: layers 2, 3, 1; otherwise 2, 1, 3),
// then for layers 1, 2, 3 the routines of their requests 0, 2 and 4 (three handles a layer).
inline constexpr u32 kSceneLayerOrderOffset =
    kCaptionTextsOffset + kCaptionWrittenTextCount * kCaptionTextSize;
inline constexpr u32 kSceneLayerOrderCount = 32;
inline constexpr u32 kSceneLayerRequestTablesOffset = kSceneLayerOrderOffset + kSceneLayerOrderCount;
inline constexpr u32 kSceneLayerRequestTableSize = 3 * 4;
inline constexpr u32 kPresentationDataSectionEnd =
    kSceneLayerRequestTablesOffset + 3 * kSceneLayerRequestTableSize;
inline constexpr u32 kPresentationDataSectionSize =
    kPresentationDataSectionEnd - kPresentationDataSectionOffset;
static_assert(kPresentationDataSectionEnd < 0x300000);

// Palette-cycle entries of set B's one-way run end on countdown 255 and next entry 255.
inline constexpr u8 kCycleRunEnd = 0xFF;

// Claims the section and installs its builder. Start-up, once; false when the image refused it.
bool registerPresentationData();

inline BoardAddress presentationData(u32 offset) {
    return convertedDataAddress(offset);
}

} // namespace board
