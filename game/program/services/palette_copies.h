#pragma once

namespace board {

// A0 = source, A1 = destination, D7.w = palettes - 1; each long ORed with D6. D7, D8 count down.
void copyPalettes();
void copyPalettesFullBrightness(); // D6 = 0xF000F000
void copyPalettesKeepBrightness(); // D6 = the first destination long AND 0xF000F000

} // namespace board
