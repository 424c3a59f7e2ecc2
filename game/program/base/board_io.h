#pragma once

#include "port/sys/types.h"

namespace board {

// Each vertical blank: turns the host input words of the two players into the board's active-low
// input bytes (0x62190-0x62195) and, once the game program has enabled the credit link, copies the
// coins and credits of the host link into work RAM. The last two words are ignored.
void latchBoardInputs(u32 player1, u32 player2, u32 unused1, u32 unused2);

// The output latches 0x6219C-0x6219E. Latch numbers other than 0-2 read 0 and toggle nothing.
u32 readOutputLatch(u32 latch);
void toggleOutputLatchBit(u32 latch, u32 bit); // bit is taken mod 8

// The low nibble of a 16-bit input word through the direction table: of two opposing directions
// (bits 0 and 1, bits 2 and 3) the lower bit is dropped. Bits 4-15 are kept.
u32 dropOpposingDirections(u32 input);

} // namespace board
