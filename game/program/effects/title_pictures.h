#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/effects/title_logo_cells.h"
#include "port/sys/types.h"

#include <initializer_list>

namespace board::titlepictures {

// The generated pictures of the title pieces, the attract scenes' objects and their menu, at the
// same sprite codes in banks 1 and 3 (the banks those objects draw from), from kCodeBase on: each
// picture a block of whole 16-code rows, `columns` tiles of each row used.
inline constexpr u32 kCodeBase = 0xC000;
inline constexpr u32 kCodeEnd = 0xE000;

// The text the title spells. The wide layout puts a crest above its first letter and spells the
// text with the other three; the narrow one spells it with all four in a row.
inline constexpr char kTitleText[] = "DOVRANE";
inline constexpr u32 kTitleLetterCount = 4;
inline constexpr u32 kMenuItemCount = 26;
inline constexpr u32 kRisingPieceCount = 8;
inline constexpr u32 kRollFrames = 4;
inline constexpr u32 kSideArrowFrames = 6;
inline constexpr u32 kUpArrowFrames = 4;

enum class Picture : u8 {
    bigLetter0, // + 0..3: the title letters of the wide layout, 0 the crest
    smallLetter0 = bigLetter0 + kTitleLetterCount, // + 0..3: of the narrow layout
    editionPlate = smallLetter0 + kTitleLetterCount,
    exportPlate,
    streak, // a streak of light
    underline,
    shine,                                       // a four-pointed sparkle
    menuItem0,                                   // + 0..25: the menu's words
    risingPiece0 = menuItem0 + kMenuItemCount,   // + 0..7: pillars, an emblem, a slab, rocks
    sideBand = risingPiece0 + kRisingPieceCount, // upright, its stripes repeat every 16 pixels
    flatBand,                                    // lying, likewise
    sideArrows1,                                 // + 0..5: one to six chevrons pointing across
    upArrows1 = sideArrows1 + kSideArrowFrames,  // + 0..3: one to four pointing up
    namePlate = upArrows1 + kUpArrowFrames,      // "FIGHTER" and room for a number
    digit0,                                      // + 0..9
    versusPlate = digit0 + 10,
    stillLogo, // the title at three times the font's size
    roll0,     // + 0..3: a wheel turning a sixteenth of a turn a frame
    // The character select's side panels: a strip the screen's height beside the grid, its side's
    // tag, the choices' words, the level and speed lists and the cursor that marks a row of them.
    selectStrip0 = roll0 + kRollFrames, // + 0..1: side 0's, edged on its left, and side 1's
    sideTag0 = selectStrip0 + 2,        // + 0..1: "1P", "2P"
    selectWord = sideTag0 + 2,
    fighterWord,
    speedWord,
    levelList, // three rows, the levels +1, 0, -1 from the top
    speedList, // two rows, the choices 1 and 0 from the top
    rowCursor, // a frame round one row of a list
    // The next-battle screen's: the name plate's word stacked down a strip 256 pixels high (its
    // number's digits go below it) and the plates of its two bands.
    uprightName,
    nextWord,
    battleWord,
    // The screens' shared portrait: a bust in the figures' pens (the character's palette), facing
    // the front of facing 0; the next-battle screen's stage pictures (framed views, four kinds of
    // skyline) and the map its cursor crosses, in the map palette's pens.
    portrait,
    stageView0,
    mapSheet = stageView0 + 4,
    // The break-up's whole title, cut into its cells (logocells), of the wide and the narrow layout.
    logoCells0,
    logoCells1,
    // The win screen's: the bars that close in from the top and the bottom, the banner that drops
    // in (mirror-symmetric: it turns every frame), and its texts as upright strips of letters one
    // under another, 64 pixels a strip, so that a column of them scrolls without a seam.
    winBar,
    winBanner,
    winStripNo, // "No", the upper half of a name strip (two digit cells follow)
    winStrip0,  // + 0..8: the words kWinStripWords
    count = winStrip0 + 9
};
inline constexpr u32 kPictureCount = static_cast<u32>(Picture::count);

constexpr Picture operator+(Picture p, u32 k) {
    return static_cast<Picture>(static_cast<u32>(p) + k);
}

struct Size {
    u32 columns, rows;
};

constexpr Size pictureSize(Picture p) {
    const u32 i = static_cast<u32>(p);
    if (p == Picture::bigLetter0)
        return {4, 4};
    if (p < Picture::smallLetter0)
        return {5, 2};
    if (p < Picture::editionPlate)
        return {3, 2};
    if (p <= Picture::exportPlate)
        return {9, 1};
    if (p == Picture::streak)
        return {9, 1};
    if (p == Picture::underline)
        return {10, 1};
    if (p == Picture::shine)
        return {4, 4};
    if (p < Picture::risingPiece0)
        return {7, 1};
    if (p < Picture::sideBand) {
        constexpr Size kPieces[kRisingPieceCount] = {{4, 10}, {4, 10}, {3, 14}, {3, 14},
                                                     {8, 8},  {16, 4}, {6, 6},  {8, 5}};
        return kPieces[i - static_cast<u32>(Picture::risingPiece0)];
    }
    if (p == Picture::sideBand)
        return {2, 16};
    if (p == Picture::flatBand)
        return {16, 2};
    if (p < Picture::upArrows1)
        return {6, 2};
    if (p < Picture::namePlate)
        return {2, 6};
    if (p == Picture::namePlate)
        return {8, 1};
    if (p < Picture::versusPlate)
        return {1, 1};
    if (p == Picture::versusPlate)
        return {4, 2};
    if (p == Picture::stillLogo)
        return {12, 2};
    if (p < Picture::selectStrip0)
        return {3, 3};
    if (p < Picture::sideTag0)
        return {4, 14};
    if (p < Picture::selectWord)
        return {2, 2};
    if (p == Picture::levelList)
        return {4, 3};
    if (p == Picture::speedList)
        return {4, 2};
    if (p == Picture::uprightName)
        return {1, 16};
    if (p == Picture::portrait)
        return {6, 6};
    if (p >= Picture::stageView0 && p < Picture::mapSheet)
        return {8, 5};
    if (p == Picture::mapSheet)
        return {16, 8};
    if (p == Picture::winBar)
        return {12, 1};
    if (p == Picture::winBanner)
        return {8, 3};
    if (p == Picture::winStripNo)
        return {1, 2};
    if (p >= Picture::winStrip0)
        return {1, 4};
    if (p == Picture::logoCells0 || p == Picture::logoCells1)
        return {16, logocells::pictureRows(p == Picture::logoCells0 ? 0 : 1)};
    return {4, 1};
}

constexpr u32 pictureCode(Picture p) {
    u32 rows = 0;
    for (u32 q = 0; q < static_cast<u32>(p); ++q)
        rows += pictureSize(static_cast<Picture>(q)).rows;
    return kCodeBase + 16 * rows;
}
static_assert(pictureCode(Picture::count) <= kCodeEnd);

// The letters of kTitleText title letter k shows, in the wide and the narrow layout.
struct Letters {
    u32 first, length;
};
inline constexpr Letters kWideLetters[kTitleLetterCount] = {{0, 0}, {0, 3}, {3, 3}, {6, 1}};
// The wide title's letter pieces stand 78 pixels apart, so their letters lie on one pitch of a
// third of that: a piece's letter j at (j - 1) pitches from its middle, the last piece's one letter
// in its left place, and the title reads as one word.
inline constexpr s32 kWideLetterPitch = 26;
inline constexpr Letters kNarrowLetters[kTitleLetterCount] = {{0, 2}, {2, 2}, {4, 2}, {6, 1}};
static_assert(kWideLetters[3].first + kWideLetters[3].length == sizeof kTitleText - 1 &&
              kNarrowLetters[3].first + kNarrowLetters[3].length == sizeof kTitleText - 1);

// The menu's words, by frame.
inline constexpr const char* kMenuWords[kMenuItemCount] = {
    "ARCADE",  "VERSUS", "RANKING",  "EASY",  "NORMAL",   "1 ROUND",  "3 ROUNDS", "5 ROUNDS", "PRACTICE",
    "OPTIONS", "START",  "CONTINUE", "EXIT",  "PLAYER 1", "PLAYER 2", "CARD",     "NO CARD",  "NEW",
    "LOAD",    "SAVE",   "TIME",     "SPEED", "SOUND",    "ENTRY",    "SELECT",   "RECORD",
};
inline constexpr const char* kNamePlateText = "FIGHTER";
// The select panels' words and lists, a row of 16 pixels each.
inline constexpr const char* kLevelRows[3] = {"LV +1", "LV 0", "LV -1"};
inline constexpr const char* kSpeedRows[2] = {"TURBO", "NORMAL"};
// The upright name's letters, one every 16 pixels from its top; the number's two digits follow.
inline constexpr s16 kUprightDigitsY = 16 * 8;
inline constexpr u32 kNamePlateDigitsX = 88; // the number's first digit, from the plate's left
inline constexpr u32 kStageViewKinds = 4;
// The win screen's upright words, four letters a 64-pixel strip: the texts 0x20 to 0x28 of its
// text animations (the rising column, the win count of one win and of more, the two languages'
// columns, the story screen's and the challenger's plate).
inline constexpr u32 kWinStripWordCount = 9;
inline constexpr const char* kWinStripWords[kWinStripWordCount] = {"WIN!", "GOOD", "1WIN", "WINS", "NICE",
                                                                   "BEST", "NEXT", "STEP", "NEW!"};
// The strips' cells: a letter a 16-pixel cell, its 8-pixel glyph from column kStripGlyphX.
inline constexpr s32 kStripGlyphX = 4;
inline constexpr s32 kStripGlyphY = 4;
// The map's pens: sea 2-4 with the waves in 5 (the palette cycle swaps 4 and 5), land 6-9, hills
// 10-12, the lattice and the labels 13-14.
inline constexpr u8 kMapWave = 5;

// One piece of a sprite frame: a picture, its top left from the object's position, its palette.
struct Piece {
    Picture picture;
    s16 dx, dy;
    u8 palette;
};

// A piece with the picture's middle on the position.
constexpr Piece centred(Picture p, u8 palette) {
    const Size s = pictureSize(p);
    return {p, static_cast<s16>(-8 * static_cast<s32>(s.columns)),
            static_cast<s16>(-8 * static_cast<s32>(s.rows)), palette};
}

constexpr u32 spriteBytes(u32 pieces) {
    return 10 + 8 * pieces;
}

// Writes at the converted-data offset `offset` a sprite frame of `pieces` (each its own tile and
// attribute). Returns the bytes written.
inline u32 writePictureSprite(u32 offset, std::initializer_list<Piece> pieces) {
    constexpr u16 kListOfPieces = 2;
    const u32 n = static_cast<u32>(pieces.size());
    const u32 items = offset + 10, offsets = items + 4 * n;
    writeConvertedWords(offset, {kListOfPieces, static_cast<s32>(n), static_cast<s32>(n) - 1});
    writeConvertedLong(offset + 6, convertedDataAddress(offsets));
    u32 k = 0;
    for (const Piece& p : pieces) {
        const Size s = pictureSize(p.picture);
        writeConvertedWords(items + 4 * k, {static_cast<s32>(pictureCode(p.picture)),
                                            static_cast<s32>(((s.rows - 1) << 12) | ((s.columns - 1) << 8) |
                                                             (p.palette & 0x1F))});
        writeConvertedWords(offsets + 4 * k, {p.dx, p.dy});
        ++k;
    }
    return spriteBytes(n);
}

} // namespace board::titlepictures
