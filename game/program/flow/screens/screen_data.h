#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/flow/bars/fight_bar_data.h"

namespace board {

// The tables of the character select, the pre-match screens, the backdrop controller, the ranking
// tables, the name entry and the ranking rows in ConvertedGameData, after the fight bars' section.
inline constexpr u32 kScreenDataSectionOffset = (kFightBarDataSectionEnd + 0xFF) & ~0xFFu;

// Character select (bytes).
inline constexpr u32 kSelectGridOffset = kScreenDataSectionOffset;               // 8 x 8
inline constexpr u32 kStartCellTableOffset = kSelectGridOffset + 64;             // 36 x (column, row)
inline constexpr u32 kRandomCharacterTableOffset = kStartCellTableOffset + 72;   // 64
inline constexpr u32 kRandomLevelTableOffset = kRandomCharacterTableOffset + 64; // 32 signed
inline constexpr u32 kSpeedChoiceTableOffset = kRandomLevelTableOffset + 32;     // 8
// Theme palettes: per theme 0-4 a block of 11, 8, 1, 3 and 3 palettes (32 bytes each).
inline constexpr u32 kThemeCount = 5;
inline constexpr u32 kThemePalettes11Offset = kSpeedChoiceTableOffset + 8;
inline constexpr u32 kThemePalettes8Offset = kThemePalettes11Offset + kThemeCount * 11 * 32;
inline constexpr u32 kThemePalettes1Offset = kThemePalettes8Offset + kThemeCount * 8 * 32;
inline constexpr u32 kThemePalettes3AOffset = kThemePalettes1Offset + kThemeCount * 32;
inline constexpr u32 kThemePalettes3BOffset = kThemePalettes3AOffset + kThemeCount * 3 * 32;
// Story screen: 16-bit offsets from the list table by character slot, each list line bytes ending
// with 0; the text tables by language (longs), each 16-bit offsets from itself to texts.
inline constexpr u32 kStoryListTableOffset = kThemePalettes3BOffset + kThemeCount * 3 * 32;
inline constexpr u32 kStoryListTableSize = 32 * 2 + 32 * 2;
inline constexpr u32 kStoryLanguageCount = 2;
inline constexpr u32 kStoryTextLanguagesOffset = kStoryListTableOffset + kStoryListTableSize;
inline constexpr u32 kStoryTextTableOffset = kStoryTextLanguagesOffset + 4 * kStoryLanguageCount;
inline constexpr u32 kStoryTextSize = 32; // one text a character
inline constexpr u32 kStoryTextTableSize = 32 * 2 + 32 * kStoryTextSize;
// Ranking tables and name entry.
inline constexpr u32 kRankingDefaultsOffset = kStoryTextTableOffset + kStoryTextTableSize; // 29 x 16
inline constexpr u32 kNameReplacementTableOffset = kRankingDefaultsOffset + 29 * 16;       // 32 x 8
inline constexpr u32 kEntryRankLabelTableOffset = kNameReplacementTableOffset + 32 * 8;    // 2 words a rank
inline constexpr u32 kNameGlyphTableOffset = kEntryRankLabelTableOffset + 30 * 4;          // 2 words a code
// Ranking screen palettes: first-place blocks by character (longs), the per-kind byte, the block;
// 5 + 5 + 1 + 1 palettes of the ranking screen.
inline constexpr u32 kFirstPlaceBlockTableOffset = kNameGlyphTableOffset + 49 * 4;
inline constexpr u32 kFirstPlaceKindTableOffset = kFirstPlaceBlockTableOffset + 32 * 4; // 8 bytes
inline constexpr u32 kFirstPlacePaletteBlockOffset = kFirstPlaceKindTableOffset + 8;    // 2 x 256
inline constexpr u32 kRankingPalettesOffset = kFirstPlacePaletteBlockOffset + 2 * 256;  // 12 palettes
inline constexpr u32 kRankingScrollStartTableOffset = kRankingPalettesOffset + 12 * 32; // 4 words
// Ranking rows: the 194-byte frame template and its piece offsets; the row rank labels (three
// words and a spare a rank); the upper and lower letter tiles (49 words each); the character name
// tiles (two tables of 32 words by the setting record).
inline constexpr u32 kRowTemplateSize = 194;
inline constexpr u32 kRowPieceCount = 37;
inline constexpr u32 kRowTemplateOffset = kRankingScrollStartTableOffset + 8;
inline constexpr u32 kRowPieceOffsetsOffset = (kRowTemplateOffset + kRowTemplateSize + 3) & ~3u;
inline constexpr u32 kRowRankLabelTableOffset = kRowPieceOffsetsOffset + 4 * kRowPieceCount; // 8 a rank
inline constexpr u32 kRowUpperLetterTableOffset = kRowRankLabelTableOffset + 30 * 8;
inline constexpr u32 kRowLowerLetterTableOffset = kRowUpperLetterTableOffset + 49 * 2;
inline constexpr u32 kRowNameTileTablesOffset = kRowLowerLetterTableOffset + 49 * 2; // 2 x 32 words
// Backdrop controller: the animation offset table (16-bit offsets from it, 30 animations), the
// second animation table (28), their steps, one sprite frame each, and the palettes of the gauge
// kinds (3) and of the themes (5).
// The ranking rows' character tiles (tile words kRowNameTiles + 32 * table + slot) and the backdrop
// animations' one-tile frames (kBackdropOrnamentTiles + animation).
inline constexpr u32 kRowNameTiles = 0x480;
// The ranking rows' plate: the 20 frame pieces across a row, each a tile over the one below it.
inline constexpr u16 kRowPlateTile = 0x3E0;
inline constexpr u32 kBackdropOrnamentTiles = 0x4C0;
inline constexpr u32 kBackdropAnimationCount = 30;
inline constexpr u32 kBackdropSecondAnimationCount = 28;
inline constexpr u32 kBackdropAnimationTableOffset = kRowNameTileTablesOffset + 2 * 32 * 2;
inline constexpr u32 kBackdropSecondTableOffset = kBackdropAnimationTableOffset + 2 * kBackdropAnimationCount;
inline constexpr u32 kBackdropStepsOffset =
    (kBackdropSecondTableOffset + 2 * kBackdropSecondAnimationCount + 3) & ~3u;
inline constexpr u32 kBackdropStepSize = 16; // one shown step and the loop slot after it
inline constexpr u32 kBackdropFramesOffset =
    kBackdropStepsOffset + kBackdropStepSize * (kBackdropAnimationCount + kBackdropSecondAnimationCount);
inline constexpr u32 kBackdropFrameSize = 16;
inline constexpr u32 kBackdropKindPalettesOffset =
    kBackdropFramesOffset + kBackdropFrameSize * (kBackdropAnimationCount + kBackdropSecondAnimationCount);
inline constexpr u32 kBackdropThemePalettesOffset = kBackdropKindPalettesOffset + 3 * 32;
inline constexpr u32 kScreenDataSectionEnd = kBackdropThemePalettesOffset + 5 * 32;
inline constexpr u32 kScreenDataSectionSize = kScreenDataSectionEnd - kScreenDataSectionOffset;
static_assert(kScreenDataSectionEnd <= kConvertedGameDataSize);

// Glyph codes the screens fix: the ranking digits (0x350 + d), the rank label's "th" cap and the
// font's letters.
inline constexpr u16 kRowDigitTile = 0x350;
inline constexpr u16 kRowBlankTile = 0x20;
inline constexpr u16 kRankCapTile = 0x6F3F;

// The default ranking entries' names (three capitals each) and characters, rank order.
struct DefaultRankingEntry {
    char name[4];
    u8 character;
};
extern const DefaultRankingEntry kDefaultRankingEntries[29];

// Claims the section and installs its builder. Start-up, once; false when the image refused it.
bool registerScreenData();

inline BoardAddress screenData(u32 offset) {
    return convertedDataAddress(offset);
}

} // namespace board
