#pragma once

namespace board {

// A6 = object: x += vx, vx += ax, y += vy, vy += ay (16.16). D0 = ay; flagResult = the new vy;
// flagCarry -1 when the new vy is below the old one as unsigned longs (the add carried).
void moveXYWithFlags();

} // namespace board
