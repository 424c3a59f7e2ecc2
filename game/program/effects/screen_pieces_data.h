#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The tables of the flow screens' pieces (the next-battle screen's parts and the portraits the
// screens share): a section of their own, after the move effects'.
inline constexpr u32 kScreenPiecesDataSectionOffset = 0x390000;
inline constexpr u32 kScreenPiecesDataSectionSize = 0x8000;

inline constexpr BoardAddress screenPiecesData(u32 offset) {
    return convertedDataAddress(kScreenPiecesDataSectionOffset + offset);
}

struct ScreenPiecesData {
    static constexpr u32 kMapStagePositions = 0x0000;     // 32 (x, y) word pairs by stage / 2
    static constexpr u32 kProgressIconTiles = 0x0080;     // 64 tile words by character (+32: the second set)
    static constexpr u32 kNamePlateTiles = 0x0100;        // 64 rows of four tile words by character
    static constexpr u32 kMapPaletteScripts = 0x0300;     // 20 offsets by theme x 4 + layer, then the scripts
    static constexpr u32 kMapPaletteData = 0x0400;        // the palettes the scripts copy
    static constexpr u32 kMapGridScript = 0x0480;         // 10-byte entries: duration, next, four words
    static constexpr u32 kPortraitFrames = 0x0500;        // 32 set offsets, then 8-byte frames by character
    static constexpr u32 kIconOffsets = 0x0680;           // 14 (x, y) word pairs: the icon row's places
    static constexpr u32 kNamePlateOffsets = 0x06C0;      // 4 (x, y) word pairs: the name plate's pieces
    static constexpr u32 kNextBattleAnimations = 0x0800;  // by character x 8 + picture
    static constexpr u32 kStageArtAnimations = 0x2200;    // by stage number x 4 + picture
    static constexpr u32 kPanelAnimations = 0x3C00;       // the player panels' pictures (names from 0x20)
    static constexpr u32 kSelectPanelAnimations = 0x4300; // the select panels' pictures (names from 0x20)
    static constexpr u32 kSelectPanelPalettes = 0x4980;   // by option x 4 + step: one palette each
    static constexpr u32 kSelectPanelSprites = 0x4A80;    // the select panels' sprite frames
    static constexpr u32 kNextBattleSprites = 0x5400;     // the next-battle pictures' sprite frames
    static constexpr u32 kPortraitSprites = 0x6E00;       // the portraits' sprite frame
    static constexpr u32 kStageArtSprites = 0x7240;       // the stage pictures' by stage / 2, then the map's
    static constexpr u32 kEnd = 0x7700;
};
inline constexpr u32 kMapStageCount = 32;
inline constexpr u32 kPortraitSetCount = 32;
inline constexpr u32 kNextBattleAnimationCount = 256;
inline constexpr u32 kStageArtAnimationCount = 256;
inline constexpr u32 kMapPaletteScriptCount = 20;
inline constexpr u32 kPanelAnimationCount = 64;
inline constexpr u32 kMapGridScriptCount = 2;
inline constexpr u32 kSelectPanelAnimationCount = 64;
inline constexpr u32 kSelectPanelNames = 0x20; // the first name picture, by character
inline constexpr u32 kSelectPanelSubtypes = 7;
// The stages without a place on the map: bit stage / 2.
inline constexpr u32 kMapHiddenStageMask = 0xC0A00400;
// The tile of a course icon not yet earned, and the first of the earned ones (by character, the
// second set's 32 on; kProgressIconTiles names them).
inline constexpr u16 kUnearnedIconTile = 0x07AA;
inline constexpr u16 kCourseIconTiles = 0x0780;
static_assert(ScreenPiecesData::kMapStagePositions + 4 * kMapStageCount <=
              ScreenPiecesData::kProgressIconTiles);
static_assert(ScreenPiecesData::kPortraitFrames + 2 * kPortraitSetCount + 8 * 32 <=
              ScreenPiecesData::kIconOffsets);
inline constexpr u32 kIconRowLength = 14; // what an icon part's own list holds
static_assert(ScreenPiecesData::kNextBattleAnimations + 26 * kNextBattleAnimationCount <=
              ScreenPiecesData::kStageArtAnimations);
static_assert(ScreenPiecesData::kStageArtAnimations + 26 * kStageArtAnimationCount <=
              ScreenPiecesData::kPanelAnimations);
static_assert(ScreenPiecesData::kPanelAnimations + 26 * kPanelAnimationCount <=
              ScreenPiecesData::kSelectPanelAnimations);
static_assert(ScreenPiecesData::kSelectPanelAnimations + 26 * kSelectPanelAnimationCount <=
              ScreenPiecesData::kSelectPanelPalettes);
static_assert(ScreenPiecesData::kSelectPanelPalettes + 32 * 8 <= ScreenPiecesData::kSelectPanelSprites);
// The select panels' palette: a piece of side 0 shows this one, of side 1 the next.
inline constexpr u8 kSelectPanelPalette = 22;
// The next-battle screen's pictures' palette, and the map's: the row its first palette cycle
// writes.
inline constexpr u8 kNextBattlePalette = 12;
inline constexpr u8 kMapPalette = 0x10;
static_assert(ScreenPiecesData::kEnd <= kScreenPiecesDataSectionSize);

// Claims the section and installs its builder (start-up only, once per image).
bool registerScreenPiecesData();

} // namespace board
