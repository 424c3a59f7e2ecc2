#pragma once

#include "port/sys/types.h"

namespace board {

// A6 = object: x += vx, vx += ax, y += vy, vy += ay (16.16). D0 = ay; flagResult = the new vy;
// flagCarry -1 when the new vy is below the old one as unsigned longs (the add carried).
void moveXYWithFlags();

// Once per frame: player records 0 and 1 keep their last input word at +0x11C and take this
// frame's (A5+0x58, A5+0x5C) at +0x11A, with bit 15 = the player's start button (bits 0 and 1 of
// A5+0x63). D1, D2 = the two new words; D0.b = the system byte shifted right twice.
void latchPlayerInputWords();

} // namespace board
