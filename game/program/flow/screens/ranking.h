#pragma once

#include "game/program/base/routine_table.h"
#include "game/program/services/object_header.h"

namespace board {

// RankingTables: six tables of 29 RankingEntry records (16 bytes) from A5-0x5C3C: kinds 0-2 the
// scores of levels -1, 0, 1, kinds 3-5 the win streaks; the 29th entry of each is a spare.
struct RankingTables {
    static constexpr u32 kEntrySize = 16;
    static constexpr u32 kEntries = 29;
    static constexpr u32 kTableSize = kEntries * kEntrySize; // 464
    static constexpr u32 kKinds = 6;
};

struct RankingEntry {
    static constexpr u32 kScore = 0x00; // long, packed BCD
    static constexpr u32 kName = 0x04;  // four codes
    static constexpr u32 kCharacter = 0x08;
    static constexpr u32 kColour = 0x09;
    static constexpr u32 kLevel = 0x0A;
    static constexpr u32 kStreak = 0x0B;
    static constexpr u32 kNewRank = 0x0C; // 1-based rank of an entry placed in the last game
    static constexpr u32 kKind = 0x0F;
};

// A ranking row (large object type 3): one entry of the table shown, sliding in.
struct RankingRowField : ObjectHeader {
    static constexpr u32 kSubState = 0x05;   // byte: build, slide in, wait
    static constexpr u32 kRank = 0x0A;       // byte: the entry's index in the table shown
    static constexpr u32 kSlide = 0x3B;      // byte: frames left of the slide
    static constexpr u32 kSlideSpeed = 0x42; // overlay: word: the slide's speed, over kVelX
    static constexpr u32 kNewEntry =
        0x59; // overlay: byte: the row shows an entry placed in the last game, over kPlayerSide
    static constexpr u32 kFrame = 0x100;        // the row's sprite frame, copied from the template
    static constexpr u32 kPieceOffsets = 0x106; // long, in kFrame: the address of the pieces' x, y offsets
    static constexpr u32 kPieceTiles = 0x10A;   // words, 4 bytes apart, in kFrame: each piece's tile
    static constexpr u32 kRankTiles = 0x15A;    // words, in kPieceTiles: three, 4 bytes apart
    static constexpr u32 kLetterTiles =
        0x166;                                // words, in kPieceTiles: upper, lower for each of three letters
    static constexpr u32 kValueTiles = 0x17E; // words, in kPieceTiles: seven, 4 bytes apart
    static constexpr u32 kNameTile = 0x19A;   // word, in kPieceTiles: the character's name tile
};

// Name codes: 0-44 the font, 45 blank, 46 back, 47 end, 48 an empty position.
inline constexpr u8 kNameBlank = 45;
inline constexpr u8 kNameBack = 46;
inline constexpr u8 kNameEnd = 47;
inline constexpr u8 kNameEmpty = 48;

// Reset: the default entries into all six tables; the count in use 29.
void resetRankingTables();

// Entry mode 8 (A6 = the record): its steps by +0x105.
void runNameEntryStep();
void insertScoreEntry(); // A6
void insertWinEntry();   // A6
void nameInput();        // A6
void finalizeName();     // A6
void drawRankLabel();    // A6, A4 = the entry sprite list's next entry
void drawNameCodes();    // A6, A4 likewise
void findNewRankingEntry();

// One frame of the attract ranking page (while A5+0x04 is 0).
void runRankingScreen();

// The ranking row (large object type 3): `createRankingRow` leaves A4 = the row, flagResult 0
// when none was free.
void createRankingRow();
void runRankingRow();

extern const RoutineTable kNameEntryRoutines;

} // namespace board
