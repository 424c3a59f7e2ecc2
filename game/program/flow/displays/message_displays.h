#pragma once

#include "game/program/base/board_memory.h"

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
