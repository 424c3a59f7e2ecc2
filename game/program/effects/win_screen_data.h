#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The portraits are the screens' shared portrait frames (ScreenPiecesData).
// The tables of the presentation between fights (type 13: the continue countdown and the game-over
// banners) and of the match-end, story and pose screens (types 18 and 35): a section of their own,
// after the stage's.
inline constexpr u32 kWinScreenDataSectionOffset = 0x3E4000;
inline constexpr u32 kWinScreenDataSectionSize = 0x4000;

inline constexpr BoardAddress winScreenData(u32 offset) {
    return convertedDataAddress(kWinScreenDataSectionOffset + offset);
}

// Animation tables are tables of 16-bit offsets from their start to animations of 8-byte frames
// (the pose figures: 20-byte frames). The pictures, portraits, palettes and the strip's and the
// count block's layouts are graphics data none of this code fixes: they are neutral (blank sprites,
// tile 0, grey ramps) except where marked exact.
struct WinScreenData {
    static constexpr u32 kPresentationAnimations = 0x0000;  // 9 pictures of type 13
    static constexpr u32 kPresentationAnimationsB = 0x0080; // 2: the bars (picture 0), a companion
    static constexpr u32 kStripTiles = 0x0C00;              // 256 tile bytes by the ticks byte
    static constexpr u32 kStripPictures = 0x0D00;           // 10 longs by digit: the strip's offsets
    static constexpr u32 kStripOffsets = 0x0D40;            // 10 tables of 26 (x, y) pairs
    static constexpr u32 kWinScreenAnimations = 0x1200;     // 4 pictures of type 18
    static constexpr u32 kWinScreenTextAnimations = 0x1280; // 0x30 texts of type 18
    static constexpr u32 kNameAnimationTable = 0x1500;      // 64 bytes by slot (+32: second half)
    static constexpr u32 kWinDigitTable = 0x1540;           // exact: 16 BCD bytes by count
    static constexpr u32 kWinCountLayout = 0x1550;          // the count block's layout record
    static constexpr u32 kPoseEffectAnimations = 0x1580;    // 16 pictures of type 35
    static constexpr u32 kPosePieceAnimations = 0x1620;     // 8 pictures of type 35
    static constexpr u32 kPoseAnimationIndexTable = 0x1680; // 32 bytes by character
    static constexpr u32 kPoseFigureAnimations = 0x16C0;    // 0x30 animations, 20-byte frames
    static constexpr u32 kScreenPaletteOffsets = 0x1C00;    // 5 words by theme
    static constexpr u32 kScreenPalettes = 0x1C10;          // 5 x 4 palettes
    static constexpr u32 kWinnerPalettes = 0x1F00;          // 6 sets of 8 palettes: no character's own
    static constexpr u32 kVersionPalettes = 0x2500;         // 8 palettes by version: the strips'
    static constexpr u32 kRankPaletteRows = 0x2600;         // 16 bytes by rank: a portrait's palette row
    static constexpr u32 kPictureSprites = 0x2610;          // the bars', the banner's and the texts' frames
    static constexpr u32 kEnd = 0x3E00;
};
static_assert(WinScreenData::kEnd <= kWinScreenDataSectionSize);

// The continue countdown's digits 0-9 (the digit piece and the strip of type 13): the first of
// each digit's 4 x 4 sprite tiles, rows 16 codes apart, at 0x6C00 + the entry.
inline constexpr u16 kCountdownDigitTiles[10] = {0x980, 0x984, 0x988, 0x98C, 0x9C0,
                                                 0x9C4, 0x9C8, 0x9CC, 0xA00, 0xA04};
inline constexpr u32 kCountdownDigitTileSide = 4;

inline constexpr u32 kPresentationAnimationCount = 9;
inline constexpr u32 kWinScreenAnimationCount = 4;
inline constexpr u32 kWinScreenTextAnimationCount = 0x30;
inline constexpr u32 kPoseEffectAnimationCount = 16;
inline constexpr u32 kPosePieceAnimationCount = 8;
inline constexpr u32 kPoseFigureAnimationCount = 0x30;
inline constexpr u32 kScreenThemeCount = 5;
// The texts' frame word: bytes exchanged, the height 0x40 the scrolling texts stack by.
inline constexpr u16 kWinScreenTextFrameWord = 0x4000;
inline constexpr u16 kWinScreenTextHeight = 0x40;
// The screen's pictures show in its palette row: the screen palettes'.
inline constexpr u8 kWinScreenPicturePalette = 27;

// Claims the section and installs its builder (registerEffectsData calls it).
bool registerWinScreenData();

} // namespace board
