#pragma once

#include "port/sys/types.h"

namespace board::fontglyphs {

// Rasterised by the build (tools/glyphgen) from fonts Debian ships; one bit a pixel, bit 7 the
// leftmost. The characters 0x20-0x7E, 8 rows each in an 8 x 8 cell: ink in rows 0-6 (descenders
// in row 7) and columns 1-6, so a shadow one pixel below right stays inside the cell.
extern const u8 kTextGlyphRows[95][8];
// The title logo, the game's name: 128 x 24 pixels, 16 bytes a row, with a free pixel all round.
extern const u8 kLogoRows[24][16];

inline bool textInk(u32 c, u32 x, u32 y) {
    return c >= 0x20 && c <= 0x7E && x < 8 && y < 8 && ((kTextGlyphRows[c - 0x20][y] >> (7 - x)) & 1) != 0;
}
inline bool logoInk(s32 x, s32 y) {
    return x >= 0 && y >= 0 && x < 128 && y < 24 && ((kLogoRows[y][x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

} // namespace board::fontglyphs
