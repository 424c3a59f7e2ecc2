/*
 * Turns the 8 x 8 select grid into tile words and palette bytes for two layer 2 squares, treated
 * as one field of 32 x 16 tiles, and fills two layer 3 squares with one backdrop tile. The whole
 * field is blanked first, so grid cells that are skipped stay empty.
 */
#include "game/program/flow/screens/select_portraits.h"

#include "game/program/effects/stage_data.h"

namespace board {
namespace {

u32 squareOffset(u32 area, u32 size, u32 square) {
    return kStageDataSectionOffset + area + size * square;
}

// Tile (column, row) of the two squares side by side.
void putCell(u32 column, u32 row, u16 tile, u8 palette) {
    // Grid row 7 would reach tile row 16, which is outside the square, so such tiles are dropped.
    if (column >= 32 || row >= 16)
        return;
    const u32 at = squareOffset(StageData::kLayer2Squares, 768, kSelectGridSquares[column / 16]);
    column %= 16;
    // Cells run down the columns: column 20, row 3 is the second square's column 4, cell 67.
    const u32 cell = 16 * column + row;
    writeConvertedWord(at + 2 * cell, tile);
    writeConvertedByte(at + 512 + cell, palette);
}

} // namespace

void writeSelectPortraitSquares(const u8 grid[64]) {
    for (u32 cell = 0; cell < 512; ++cell)
        putCell(cell / 16, cell % 16, kNeutralBlankLayer2, 0);
    for (u32 row = 0; row < 8; ++row)
        for (u32 column = 0; column < 8; ++column) {
            const u8 value = grid[8 * row + column];
            if (value == 0xFF || value == 0x3F)
                continue;
            // With 0xFF and 0x3F skipped, a value from 32 up is a random cell.
            const bool random = value >= 32;
            const u16 tiles[4] = {
                random ? u16(kPortraitRandom + 0) : kPortraitHeadLeft,
                random ? u16(kPortraitRandom + 1) : kPortraitHeadRight,
                random ? u16(kPortraitRandom + 2) : kPortraitShoulderLeft,
                random ? u16(kPortraitRandom + 3) : u16(kPortraitNumbered + value),
            };
            for (u32 q = 0; q < 4; ++q)
                putCell(kSelectGridLeftTile + 2 * column + q % 2, kSelectGridTopTile + 2 * row + q / 2,
                        tiles[q], kPortraitPalette);
        }
    for (const u32 square : kSelectBackdropSquares) {
        const u32 at = squareOffset(StageData::kLayer3Squares, 192, square);
        for (u32 cell = 0; cell < 64; ++cell) {
            writeConvertedWord(at + 2 * cell, kSelectBackdropTile);
            writeConvertedByte(at + 128 + cell, kSelectBackdropPalette);
        }
    }
}

} // namespace board
