#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// Random generator on the bytes A5+0xAE, A5+0xAF. D1.w = the old word; D0.b = the new A5+0xAE;
// flagResult = D0.b, flagCarry 0.
void nextRandom();

// Score. A0 = player record, D0 = 4-byte BCD points (addScore) or D0.b = points number from 1
// (addScoreFromTable). Nothing while scoring is off or for a computer-controlled record; A1 kept.
void addScore();
void addScoreFromTable();
// A0 (source), A1 (destination) just past two 4-byte BCD numbers: destination += source, clamped
// to 0x09999999. A0 and A1 end at the numbers' starts.
void addBcd32Clamped();
// D0 = 16-digit packed BCD of D0 into the accumulator A5-0x45AC; D0 = 0 afterwards.
void binaryToBcd();

// D0 = D2 = D0.w * D1 (32 bits); D1 <<= 16; D3.w = 0xFFFF.
void multiply16x32();
// D3 / D2 unsigned: D3 = quotient, D0 = remainder, D4.w = 0xFFFF. Divisor 0: quotient 0xFFFFFFFF.
void divide32();
// D3 / D2 signed: D3 = quotient (rounded toward 0), D0 = remainder, not negative; D4's upper half
// keeps the sign of D2 XOR D3.
void divideSigned32();

// A6 = object: D0 = its frame byte, A3 = the coordinate frame block it names.
void getObjectFrameBlock();
// As above; for frame 8 with a row index not 0 also D0.w = that row's scroll correction, else D0 = 0.
void getObjectFrameAndRowScroll();

// D0 (code in the high half, attribute in the low), D1.w = n, A1: 4(n + 1) cells from A1.
void fillTileCells();
// D0 (low nibble: code, high half: attribute), D1 (low 5 bits: palette), A1: one screen of cells.
void fillLayer3Cells();
void fillLayer2Cells();
void fillLayer1Cells();

// A0 = source, A1 = destination, D7.w = palettes - 1; each long ORed with D6. D7, D8 count down.
void copyPalettes();
void copyPalettesFullBrightness(); // D6 = 0xF000F000
void copyPalettesKeepBrightness(); // D6 = the first destination long AND 0xF000F000

} // namespace board
