#pragma once

namespace board {

// Palette brightness: A1 = the first palette, D7.w = palettes - 1; A1 ends past the last one.
void orPalettes();   // long |= D6
void maskPalettes(); // long = (long & D5) | D6
void andPalettes();  // long &= D6
void setFullBrightness();
void dimPalettesKeep29to31();
void dimPalettesKeep30to31();
void dimForPostMatch();
void darkenBackgroundPalettes(); // AND D6

void dimForSuperMove();
void darkenForSuperMove();

} // namespace board
