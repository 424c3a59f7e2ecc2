#pragma once

namespace board {

// D0 (code in the high half, attribute in the low), D1.w = n, A1: 4(n + 1) cells from A1.
void fillTileCells();
// D0 (low nibble: code, high half: attribute), D1 (low 5 bits: palette), A1: one screen of cells.
void fillLayer3Cells();
void fillLayer2Cells();
void fillLayer1Cells();

} // namespace board
