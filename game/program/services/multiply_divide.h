#pragma once

namespace board {

// D0 = D2 = D0.w * D1 (32 bits); D1 <<= 16; D3.w = 0xFFFF.
void multiply16x32();
// D3 / D2 unsigned: D3 = quotient, D0 = remainder, D4.w = 0xFFFF. Divisor 0: quotient 0xFFFFFFFF.
void divide32();
// D3 / D2 signed: D3 = quotient (rounded toward 0), D0 = remainder, not negative; D4's upper half
// keeps the sign of D2 XOR D3.
void divideSigned32();

} // namespace board
