#pragma once

#include "port/sys/types.h"

namespace board::logocells {

// The title's break-up draws the whole title as cells on a grid of columns (6 in the wide layout,
// 11 in the narrow one) and 6 rows, each cell a few sprites; the columns fly out sideways and the
// rows up and down. Positions from the object's, screen coordinates.
inline constexpr s16 kColumnStarts[17] = {-0xCC, -0x7E, -0x30, 0x1E, 0x6C, 0xBA, -0xC6, -0x9E, -0x76,
                                          -0x4E, -0x26, 0x02,  0x2A, 0x52, 0x7A, 0xA2,  0xCA};
inline constexpr s16 kRowStarts[12] = {-0x5D, -0x36, -0x0F, 0x18, 0x3F, 0x66,
                                       -0x5C, -0x35, -0x0E, 0x19, 0x40, 0x67};
inline constexpr u32 kColumnCount[2] = {6, 11};
inline constexpr u32 kRowCount = 6;
inline constexpr s16 kCellCorner = 0x11; // a cell's top left, above and left of its column and row

constexpr const s16* columnStarts(u32 variant) {
    return kColumnStarts + (variant == 0 ? 0 : 6);
}
constexpr const s16* rowStarts(u32 variant) {
    return kRowStarts + (variant == 0 ? 0 : 6);
}

struct Offset {
    s16 dx, dy;
};
inline constexpr Offset kCellShape6[6] = {{0, 0},       {0, 0x20},    {0x10, 0x20},
                                          {0x20, 0x20}, {0x30, 0x20}, {0x40, 0x20}};
inline constexpr Offset kCellShape4[4] = {{0, 0}, {0x10, 0}, {0, 0x20}, {0x10, 0x20}};
constexpr u32 spritesPerCell(u32 variant) {
    return variant == 0 ? 6 : 4;
}
constexpr Offset spriteOffset(u32 variant, u32 sprite) {
    return variant == 0 ? kCellShape6[sprite] : kCellShape4[sprite];
}

// The grid places without a cell: variant 0 column 1 rows 1, 2 and columns 2, 3 row 2; variant 1
// columns 3 to 6 row 2.
constexpr bool missingCell(u32 variant, u32 column, u32 row) {
    if (variant == 0)
        return (column == 1 && (row == 1 || row == 2)) || ((column == 2 || column == 3) && row == 2);
    return column >= 3 && column <= 6 && row == 2;
}
constexpr u32 cellCount(u32 variant) {
    u32 n = 0;
    for (u32 c = 0; c < kColumnCount[variant]; ++c)
        for (u32 r = 0; r < kRowCount; ++r)
            n += missingCell(variant, c, r) ? 0 : 1;
    return n;
}

// The cells' pictures: each cell a block of tiles 3 rows high (5 columns wide in variant 0, 3 in
// variant 1), the blocks side by side in bands of 16 tiles, in the cells' stored order (column by
// column, rows 0..5). A sprite's tiles within its block: its column, row and size.
struct SpriteTiles {
    u32 column, row, columns, rows;
};
inline constexpr SpriteTiles kSprites6[6] = {{0, 0, 5, 2}, {0, 2, 1, 1}, {1, 2, 1, 1},
                                             {2, 2, 1, 1}, {3, 2, 1, 1}, {4, 2, 1, 1}};
inline constexpr SpriteTiles kSprites4[4] = {{0, 0, 1, 2}, {1, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 2, 1}};
constexpr SpriteTiles spriteTiles(u32 variant, u32 sprite) {
    return variant == 0 ? kSprites6[sprite] : kSprites4[sprite];
}
inline constexpr u32 kBlockRows = 3;
constexpr u32 blockColumns(u32 variant) {
    return variant == 0 ? 5 : 3;
}
constexpr u32 blocksPerBand(u32 variant) {
    return 16 / blockColumns(variant);
}
constexpr u32 pictureRows(u32 variant) {
    return kBlockRows * ((cellCount(variant) + blocksPerBand(variant) - 1) / blocksPerBand(variant));
}
// Cell `cell`'s first tile, from the picture's first code (16 codes a row of tiles).
constexpr u32 cellTile(u32 variant, u32 cell) {
    return 16 * kBlockRows * (cell / blocksPerBand(variant)) +
           blockColumns(variant) * (cell % blocksPerBand(variant));
}
static_assert(kSprites6[1].row * 16 == static_cast<u32>(kCellShape6[1].dy) &&
              kSprites4[1].column * 16 == 0x10);

} // namespace board::logocells
