#pragma once

namespace board {

void newPressSide0(); // D0.w |= the side's new presses
void newPressSide1();
void newPressInPlay();
void newPressHuman();
void anyNewPress();
void newStartPressHuman();
void latchStartButtonCodes();
void latchStartButtonCode(); // A0 = record 0 or 1

// Once per frame: player records 0 and 1 keep their last input word at +0x11C and take this
// frame's (A5+0x58, A5+0x5C) at +0x11A, with bit 15 = the player's start button (bits 0 and 1 of
// A5+0x63). D1, D2 = the two new words; D0.b = the system byte shifted right twice.
void latchPlayerInputWords();

} // namespace board
