#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_portraits.h"

#include <algorithm>
#include <initializer_list>

namespace board {
namespace {

alignas(4) constexpr u8 kScreenSectionReservation[kScreenDataSectionSize] = {};

void writeScreenBytes(u32 offset, std::initializer_list<s32> bytes) {
    for (s32 b : bytes)
        writeConvertedByte(offset++, static_cast<u8>(b));
}

constexpr u8 kSelectGrid[64] = {
    0xFF, 0xFF, 0xFF, 10,   0xFF, 0xFF, 0xFF, 0xFF, // row 0
    0xFF, 0xA0, 3,    4,    11,   0x62, 0xFF, 0xFF, // row 1
    0xFF, 12,   7,    26,   8,    2,    0xFF, 0xFF, // row 2
    0,    24,   27,   29,   28,   25,   1,    0x3F, // row 3
    0xFF, 15,   6,    22,   5,    16,   0xFF, 0xFF, // row 4
    0xFF, 0x63, 14,   13,   17,   0xA1, 0xFF, 0xFF, // row 5
    0xFF, 0xFF, 0xFF, 9,    0xFF, 0xFF, 0xFF, 0xFF, // row 6
    0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, // row 7
};

void writeSelectTables() {
    for (u32 cell = 0; cell < 64; ++cell)
        writeConvertedByte(kSelectGridOffset + cell, kSelectGrid[cell]);
    writeSelectPortraitSquares(kSelectGrid);
    // Start cells: every character on its own cell of the grid, a few ids on another's cell.
    u8 column[36] = {};
    u8 row[36] = {};
    for (u32 cell = 0; cell < 64; ++cell) {
        const u8 value = kSelectGrid[cell];
        u32 id = 36;
        if (value < 32)
            id = value;
        else if (value != 0xFF && value != 0x3F && (value & 0x20) != 0)
            id = 32 + (value & 3);
        if (id < 36) {
            column[id] = static_cast<u8>(cell % 8);
            row[id] = static_cast<u8>(cell / 8);
        }
    }
    const auto same = [&](u32 id, u32 as) {
        column[id] = column[as];
        row[id] = row[as];
    };
    same(18, 4);
    same(19, 17);
    same(20, 6);
    for (u32 id : {21u, 23u, 30u, 31u})
        column[id] = row[id] = 0;
    for (u32 id = 0; id < 36; ++id) {
        writeConvertedByte(kStartCellTableOffset + 2 * id, column[id]);
        writeConvertedByte(kStartCellTableOffset + 2 * id + 1, row[id]);
    }
    static constexpr u8 kRoster[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                       14, 15, 16, 17, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31};
    for (u32 i = 0; i < 56; ++i)
        writeConvertedByte(kRandomCharacterTableOffset + i, kRoster[i % 28]);
    writeScreenBytes(kRandomCharacterTableOffset + 56, {26, 22, 24, 25, 26, 27, 28, 29});
    writeScreenBytes(kRandomLevelTableOffset, {-1, -1, 0,  0, 1, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1,
                                               -1, -1, -1, 0, 0, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1});
    writeScreenBytes(kSpeedChoiceTableOffset, {0, 6, 8, 0, 6, 8, 0, 0});
}

// A palette as a ramp: colour 0 transparent, 1-15 rising in the channels `seed` picks.
void writeSeededRamp(u32 offset, u32 seed) {
    for (u32 c = 1; c < 16; ++c) {
        const u32 r = (c * (1 + seed % 3)) & 15;
        const u32 g = (c * (1 + seed / 3 % 3)) & 15;
        const u32 b = (15 - c + seed) & 15;
        writeConvertedWord(offset + 2 * c, static_cast<u16>(r << 8 | g << 4 | b));
    }
}
void writeSeededRamps(u32 offset, u32 count, u32 seed) {
    for (u32 p = 0; p < count; ++p)
        writeSeededRamp(offset + 32 * p, seed + p);
}

// The theme's sprite palettes (20-30 on the select screen, 10-17 on the versus and next-battle
// screens): colour 0 clear, 1-14 a ramp from
// near black to a bright colour of the palette's own, so that pictures drawn with the ramp's pens
// (edge, shades, text) read on any backdrop. The third and fourth are the select panels' colours
// of side 0 and side 1 whatever the theme.
void writeThemeObjectPalettes(u32 offset, u32 count, u32 theme) {
    static constexpr u8 kHues[11][3] = {{15, 15, 15}, {15, 15, 6},  {15, 7, 5},  {6, 10, 15},
                                        {8, 15, 8},   {15, 9, 14},  {7, 15, 15}, {15, 11, 5},
                                        {11, 9, 15},  {15, 13, 10}, {10, 14, 6}};
    for (u32 p = 0; p < count; ++p) {
        const u32 hue = p == 2 || p == 3 ? p : (p + 3 * theme) % 11;
        const auto [r, g, b] = kHues[hue];
        writeConvertedWord(offset + 32 * p, 0);
        for (u32 c = 1; c < 15; ++c)
            writeConvertedWord(offset + 32 * p + 2 * c,
                               static_cast<u16>((r * c / 14) << 8 | (g * c / 14) << 4 | (b * c / 14)));
        writeConvertedWord(offset + 32 * p + 30, 0);
    }
}

void writeThemePalettes() {
    for (u32 t = 0; t < kThemeCount; ++t) {
        writeThemeObjectPalettes(kThemePalettes11Offset + t * 11 * 32, 11, t);
        writeThemeObjectPalettes(kThemePalettes8Offset + t * 8 * 32, 8, t);
        writeSeededRamps(kThemePalettes1Offset + t * 32, 1, t + 2);
        writeSeededRamps(kThemePalettes3AOffset + t * 3 * 32, 3, t * 3 + 3);
        writeSeededRamps(kThemePalettes3BOffset + t * 3 * 32, 3, t * 3 + 4);
    }
}

// A message-window text (wide font): start x, codes as 12-bit pairs, the end code, no second row.
u32 writeWideText(u32 offset, const char* text) {
    u32 at = offset;
    writeConvertedByte(at++, 0x10);
    u32 codes[24] = {};
    u32 n = 0;
    for (const char* p = text; *p != 0 && n < 22; ++p)
        codes[n++] = static_cast<u8>(*p);
    codes[n++] = 0; // the end code; a pair is completed by another 0
    if (n % 2 != 0)
        codes[n++] = 0;
    for (u32 i = 0; i < n; i += 2) {
        writeConvertedByte(at++, static_cast<u8>(codes[i] >> 4));
        writeConvertedByte(at++, static_cast<u8>((codes[i] & 15) << 4 | codes[i + 1] >> 8));
        writeConvertedByte(at++, static_cast<u8>(codes[i + 1]));
        if (codes[i] == 0)
            return at;
        if (codes[i + 1] == 0)
            break;
    }
    writeConvertedByte(at++, 0x70);
    return at;
}

void writeStoryTables() {
    // Each character's list holds one line: text 1 + slot, then the end.
    for (u32 slot = 0; slot < 32; ++slot) {
        writeConvertedWord(kStoryListTableOffset + 2 * slot, static_cast<u16>(64 + 2 * slot));
        writeConvertedByte(kStoryListTableOffset + 64 + 2 * slot, static_cast<u8>(1 + slot));
        writeConvertedByte(kStoryListTableOffset + 64 + 2 * slot + 1, 0);
    }
    for (u32 language = 0; language < kStoryLanguageCount; ++language)
        writeConvertedLong(kStoryTextLanguagesOffset + 4 * language,
                           convertedDataAddress(kStoryTextTableOffset));
    for (u32 slot = 0; slot < 32; ++slot) {
        const u32 text = 64 + kStoryTextSize * slot;
        writeConvertedWord(kStoryTextTableOffset + 2 * slot, static_cast<u16>(text));
        char line[16] = "STORY OF ";
        line[9] = static_cast<char>('0' + slot / 10);
        line[10] = static_cast<char>('0' + slot % 10);
        writeWideText(kStoryTextTableOffset + text, line);
    }
}

// The message font's character for a name code: A-Z, 0-9, the font's signs, the blank, the back
// and end codes.
u8 nameCodeGlyph(u32 code) {
    static constexpr char kSigns[] = ".,!?&':/+";
    if (code < 26)
        return static_cast<u8>('A' + code);
    if (code < 36)
        return static_cast<u8>('0' + code - 26);
    if (code < 45)
        return static_cast<u8>(kSigns[code - 36]);
    return code == 45 ? '-' : code == 46 ? '<' : code == 47 ? '=' : ' ';
}

void writeRankingTables() {
    for (u32 i = 0; i < 29; ++i) {
        const u32 entry = kRankingDefaultsOffset + 16 * i;
        // BCD of 30000 - 1000 i: the thousands and ten-thousands digits.
        const u32 thousands = i < 28 ? 30 - i : 0;
        writeConvertedLong(entry, (thousands / 10) << 16 | (thousands % 10) << 12);
        const DefaultRankingEntry& d = kDefaultRankingEntries[i];
        for (u32 k = 0; k < 3; ++k)
            writeConvertedByte(entry + 4 + k, static_cast<u8>(d.name[k] - 65));
        writeConvertedByte(entry + 7, 45);
        writeConvertedByte(entry + 8, d.character);
        const u8 streak = i < 5 ? 5 : i < 10 ? 4 : i < 15 ? 3 : 2;
        writeConvertedByte(entry + 0x0B, streak);
    }
    // The replacement table keeps its zeros: no stored name is all zero codes, so none matches.
    // Name entry: the rank labels (two tiles a rank, digits of the rank) and a glyph a code.
    for (u32 rank = 0; rank < 30; ++rank) {
        const u16 tens = rank >= 10 ? static_cast<u16>(0x340 + rank / 10) : kRowBlankTile;
        writeConvertedWord(kEntryRankLabelTableOffset + 4 * rank,
                           rank >= 10 ? tens : static_cast<u16>(0x340 + rank));
        writeConvertedWord(kEntryRankLabelTableOffset + 4 * rank + 2,
                           rank >= 10 ? static_cast<u16>(0x340 + rank % 10) : kRowBlankTile);
    }
    for (u32 code = 0; code < 49; ++code) {
        writeConvertedWord(kNameGlyphTableOffset + 4 * code, static_cast<u16>(0x200 + nameCodeGlyph(code)));
        writeConvertedWord(kNameGlyphTableOffset + 4 * code + 2, 31);
    }
    // One first-place palette block for every character; kinds 0-5 start at its first part.
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedLong(kFirstPlaceBlockTableOffset + 4 * slot,
                           convertedDataAddress(kFirstPlacePaletteBlockOffset));
    writeSeededRamps(kFirstPlacePaletteBlockOffset, 16, 9);
    // The ranking's palettes: pen 1 the text's white, 2 its dark shadow and the plates' edge, 3 the
    // plates' face in a deep colour of the palette's own, then a ramp up to that colour.
    for (u32 p = 0; p < 12; ++p) {
        const u32 at = kRankingPalettesOffset + 32 * p;
        const u32 r = 1 + p % 3, g = 1 + p / 3 % 2, b = 4 + p % 4;
        // The last two are the layers' (the grid's and the backdrop's): their lines a pale blue,
        // apart from the rows' white text.
        const s32 light = p < 10 ? 0xFFF : 0x9AC;
        writeConvertedWords(at, {0, light, 0x111, static_cast<s32>(r << 8 | g << 4 | b)});
        for (u32 c = 4; c < 16; ++c)
            writeConvertedWord(at + 2 * c, static_cast<u16>((r * c / 4 & 15) << 8 | (g * c / 4 & 15) << 4 |
                                                            (std::min<u32>(b * c / 4, 15))));
    }
    for (u32 i = 0; i < 4; ++i)
        writeConvertedWord(kRankingScrollStartTableOffset + 2 * i, static_cast<u16>(436 - 46 * i));
}

// The row template: L2 pieces in one line, rank label, name letters (upper, lower), 7 value
// digits and the character's name tile, after 20 pieces of the row's frame (its plate).
void writeRankingRowTables() {
    const u32 t = kRowTemplateOffset;
    writeConvertedWord(t, 8); // kind: L2 on the first scroll layer
    writeConvertedWord(t + 2, kRowPieceCount);
    writeConvertedWord(t + 4, kRowPieceCount - 1);
    writeConvertedLong(t + 6, convertedDataAddress(kRowPieceOffsetsOffset));
    for (u32 i = 0; i < kRowPieceCount; ++i) {
        // The frame's pieces are the row's plate, two tiles high; the rest start blank.
        const bool frame = i < 20;
        writeConvertedWord(t + 10 + 4 * i, frame ? kRowPlateTile : kRowBlankTile);
        writeConvertedWord(t + 10 + 4 * i + 2, frame ? 0x101E : 0x1E);
    }
    // Offsets: the frame's 20 pieces across the row, then label, letters, value and name.
    for (u32 i = 0; i < kRowPieceCount; ++i) {
        s32 x = 0, y = 0;
        if (i < 20) {
            x = -16 + 16 * static_cast<s32>(i);
            y = -8;
        } else if (i < 23) {
            x = 8 * static_cast<s32>(i - 20);
        } else if (i < 29) {
            x = 40 + 16 * static_cast<s32>((i - 23) / 2);
            y = (i - 23) % 2 == 0 ? 0 : 8;
        } else if (i < 36) {
            x = 104 + 8 * static_cast<s32>(i - 29);
        } else {
            x = 176;
        }
        writeConvertedWord(kRowPieceOffsetsOffset + 4 * i, static_cast<u16>(x));
        writeConvertedWord(kRowPieceOffsetsOffset + 4 * i + 2, static_cast<u16>(y));
    }
    for (u32 rank = 0; rank < 30; ++rank) {
        const u32 shown = rank + 1;
        const u32 at = kRowRankLabelTableOffset + 8 * rank;
        writeConvertedWord(at, shown >= 10 ? static_cast<u16>(kRowDigitTile + shown / 10) : kRowBlankTile);
        writeConvertedWord(at + 2, static_cast<u16>(kRowDigitTile + shown % 10));
        writeConvertedWord(at + 4, 0x3C0); // the rank's suffix
    }
    for (u32 code = 0; code < 49; ++code) {
        writeConvertedWord(kRowUpperLetterTableOffset + 2 * code, static_cast<u16>(0x500 + code));
        writeConvertedWord(kRowLowerLetterTableOffset + 2 * code, static_cast<u16>(0x540 + code));
    }
    for (u32 table = 0; table < 2; ++table)
        for (u32 slot = 0; slot < 32; ++slot)
            writeConvertedWord(kRowNameTileTablesOffset + 64 * table + 2 * slot,
                               static_cast<u16>(kRowNameTiles + 32 * table + slot));
}

// Every backdrop animation: one step showing its boxed frame, then a loop back to it.
void writeBackdropTables() {
    const u32 total = kBackdropAnimationCount + kBackdropSecondAnimationCount;
    for (u32 a = 0; a < total; ++a) {
        const u32 table =
            a < kBackdropAnimationCount ? kBackdropAnimationTableOffset : kBackdropSecondTableOffset;
        const u32 index = a < kBackdropAnimationCount ? a : a - kBackdropAnimationCount;
        const u32 step = kBackdropStepsOffset + kBackdropStepSize * a;
        const u32 frame = kBackdropFramesOffset + kBackdropFrameSize * a;
        writeConvertedWord(table + 2 * index, static_cast<u16>(step - table));
        writeConvertedByte(step, 30);
        writeConvertedByte(step + 1, 0x80); // go on at the step the next slot names
        writeConvertedWord(step + 2, static_cast<u16>(a));
        writeConvertedLong(step + 4, convertedDataAddress(frame));
        writeConvertedLong(step + 8, convertedDataAddress(step));
        // A boxed frame: L5 (backdrop kind 8), one piece at the group's place.
        writeConvertedWord(frame, 8);
        writeConvertedWord(frame + 2, 1);
        writeConvertedWord(frame + 4, 0);
        writeConvertedWord(frame + 6, static_cast<u16>(kBackdropOrnamentTiles + a));
        writeConvertedWord(frame + 8, 0x1E);
    }
    writeSeededRamps(kBackdropKindPalettesOffset, 3, 13);
    writeSeededRamps(kBackdropThemePalettesOffset, 5, 15);
}

void buildScreenData() {
    writeSelectTables();
    writeThemePalettes();
    writeStoryTables();
    writeRankingTables();
    writeRankingRowTables();
    writeBackdropTables();
}

} // namespace

const DefaultRankingEntry kDefaultRankingEntries[29] = {
    {"AXE", 0},  {"BOX", 1},  {"CUB", 2},  {"DYE", 3},  {"ELM", 4},    {"FIG", 5},  {"GUM", 6},  {"HUE", 7},
    {"IVY", 8},  {"JAM", 9},  {"KIT", 10}, {"LOG", 11}, {"MUD", 12},   {"NET", 13}, {"OAK", 14}, {"PEG", 15},
    {"RAG", 16}, {"SUN", 17}, {"TOP", 21}, {"URN", 22}, {"VAN", 24},   {"WAX", 25}, {"YAM", 26}, {"ZIP", 27},
    {"BUD", 28}, {"COB", 29}, {"DEW", 30}, {"FOX", 31}, {"NIL", 0xFF},
};

bool registerScreenData() {
    return installConvertedDataBlock(kScreenDataSectionOffset, kScreenSectionReservation,
                                     sizeof kScreenSectionReservation) &&
           installConvertedDataBuilder(&buildScreenData);
}

} // namespace board
