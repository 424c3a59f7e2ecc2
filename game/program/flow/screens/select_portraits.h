#pragma once

#include "port/sys/types.h"

namespace board {

// The character select's picture: layer 2's squares 134 and 135 (side by side) hold the select
// grid, centred on the screen, rows 0-6 filling its height, each character's
// cell a 2 x 2-tile portrait with the slot's number, a random cell a question mark; layer 3's
// squares 129 and 130 a backdrop. Both take their layer's first palette (64, 96), the theme's,
// which the screen loads at full brightness: its fade in raises a palette group until the group's
// first colour is bright, so the stored palettes after 64 and 96 stay dark there. The portraits'
// tile words, before the writer's 0x6C00: the head's two quarters, the shoulders' left quarter,
// the random cell's four, then the shoulders' right quarter with the slot's number by slot.
inline constexpr u16 kPortraitTileWord = 0x3400;
inline constexpr u16 kPortraitHeadLeft = kPortraitTileWord + 0;
inline constexpr u16 kPortraitHeadRight = kPortraitTileWord + 1;
inline constexpr u16 kPortraitShoulderLeft = kPortraitTileWord + 2;
inline constexpr u16 kPortraitRandom =
    kPortraitTileWord + 4; // + 0-3: left top, right top, left bottom, right bottom
inline constexpr u16 kPortraitNumbered = kPortraitTileWord + 0x20; // + slot 0-31
inline constexpr u8 kPortraitPalette = 0;
// The backdrop's layer-3 tile word (before the writer's 0x0B00) and palette.
inline constexpr u16 kSelectBackdropTile = 0x0001;
inline constexpr u8 kSelectBackdropPalette = 0;
inline constexpr u32 kSelectGridSquares[2] = {134, 135};
// Where grid cell (column, row) stands: its top-left tile across the two squares (16 tiles each).
inline constexpr u32 kSelectGridLeftTile = 8;
inline constexpr u32 kSelectGridTopTile = 1;
inline constexpr u32 kSelectBackdropSquares[2] = {129, 130};

// Writes the squares from the select grid (64 cells, row by row) while the converted image is
// built: the stage section's squares are in place then.
void writeSelectPortraitSquares(const u8 grid[64]);

} // namespace board
