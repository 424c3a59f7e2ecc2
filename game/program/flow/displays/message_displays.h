#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"

namespace board {

// A coin-slot record.
struct CoinSlotRecord {
    static constexpr u32 kCoinsCounted = 1;   // byte, toward the next credit
    static constexpr u32 kCoinsPerCredit = 2; // byte
    static constexpr u32 kCredits = 6;        // byte (two-coin start: coins inserted)
    static constexpr u32 kHostSide = 7;       // byte: the side the host counts the credits for
};

// Type 4: the coin prompt and the coin or credit counters of the attract mode.
void createCreditMessages(); // takes a large object into A4 when one is free
void runCreditMessages();    // A6 = the object

// D0.w = message number of the MessageTable, A4 = where the next (tile, attribute, x, y) piece
// goes, D7.w = pieces so far, A3 = the end of the room for pieces (nothing is written at or past
// it). Appends the message's pieces, advancing A4 and D7; leaves D1.w = x after the last
// character, D2.w = its row's y and D3.b = its attribute. A number outside the table appends
// nothing.
void appendMessageSprites();

// The coin messages (large object type 4).
struct CreditMessagesField : ObjectHeader {
    static constexpr u32 kCreditFrame = 0x22;         // SpriteFrame: kind 4 (L5)
    static constexpr u32 kCreditFrameReserved = 0x24; // word: sprite count
    static constexpr u32 kCreditFrameCount = 0x26;    // overlay: word: count - 1, over kRowIndex
    static constexpr u32 kCreditPieces =
        0x28; // overlay: the pieces (tile, attribute, x, y), over kCompanion0
};

// A message sign (large object type 8).
struct MessageSignField : ObjectHeader {
    static constexpr u32 kLong20 = 0x20;     // long: cleared at the set-up; no name given, the offset kept
    static constexpr u32 kWord24 = 0x24;     // word: cleared at the set-up; no name given, the offset kept
    static constexpr u32 kBlink = 0x31;      // byte, set by the creator: not 0 blinks
    static constexpr u32 kBlinkPhase = 0x3A; // byte
    static constexpr u32 kBlinkCount = 0x3B; // byte
    static constexpr u32 kMessage = 0x3C;    // byte, set by the creator: the MessageTable number
    static constexpr u32 kSignFrame = 0x80;  // SpriteFrame: kind 4 (L5)
    static constexpr u32 kSignFrameReserved = 0x82; // word: sprite count
    static constexpr u32 kSignFrameCount = 0x84;    // word: count - 1
    static constexpr u32 kSignPieces = 0x86;        // the pieces, 8 bytes each
};

// The typed message window (large object type 1).
struct MessageWindowField : ObjectHeader {
    static constexpr u32 kSubState = 0x05;
    static constexpr u32 kTimer = 0x32;       // overlay: byte, over kFrameTimer
    static constexpr u32 kText = 0x36;        // overlay: long, over kOwner: set by the creator
    static constexpr u32 kPeriod = 0x3A;      // signed byte: frames a glyph minus one, negative = no typing
    static constexpr u32 kDelay = 0x3B;       // signed byte, frames before the window shows
    static constexpr u32 kWindowFrame = 0x40; // overlay: SpriteFrame: kind 0 (L1c), over the motion longs
    static constexpr u32 kGlyphCount = 0x42;  // overlay: word: the frame's reservation
    static constexpr u32 kLastShown = 0x44;   // overlay: word: the frame's count word
    static constexpr u32 kAttribute = 0x46;   // overlay: word
    static constexpr u32 kOffsetList = 0x48;  // overlay: long
    static constexpr u32 kTiles = 0x4C;       // overlay: the glyph tiles
    static constexpr u32 kPositions = 0xE0;   // the glyph positions, to the record's end
};

// Type 8: one message as a steady or blinking sprite list.
void runMessageSign(); // A6 = the object

// Type 1: the typed message window.
void runMessageWindow();   // A6 = the object
void startMessageWindow(); // state 0
void layoutMessageText();  // A6 = the window: glyph tiles at +0x4C, positions at +0xE0, D7.w = count

// The message layout shared by appendMessageSprites and the signs, with the registers above.
struct MessageStyle {
    BoardAddress table;
    u16 messageCount;
    u16 positionMask; // 9 bits for the coin messages, 10 for the signs
    bool signGlyphs;  // every piece attribute 0x1F
    bool addressFont; // the second table's font
};
void layoutMessage(const MessageStyle& style);

} // namespace board
