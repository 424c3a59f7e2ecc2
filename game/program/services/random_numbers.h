#pragma once

namespace board {

// Random generator on the bytes A5+0xAE, A5+0xAF. D1.w = the old word; D0.b = the new A5+0xAE;
// flagResult = D0.b, flagCarry 0.
void nextRandom();

} // namespace board
