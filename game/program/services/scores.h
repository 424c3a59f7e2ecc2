#pragma once

namespace board {

// Score. A0 = player record, D0 = 4-byte BCD points (addScore) or D0.b = points number from 1
// (addScoreFromTable). Nothing while scoring is off or for a computer-controlled record; A1 kept.
void addScore();
void addScoreFromTable();
// A0 (source), A1 (destination) just past two 4-byte BCD numbers: destination += source, clamped
// to 0x09999999. A0 and A1 end at the numbers' starts.
void addBcd32Clamped();
// D0 = 16-digit packed BCD of D0 into the accumulator A5-0x45AC; D0 = 0 afterwards.
void binaryToBcd();

} // namespace board
