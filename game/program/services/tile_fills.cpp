/*
 * Fills a run of tile map cells with one repeated cell. The layer routines build code and
 * attribute in D0 and a pass count in D1, then hand over to fillTileCells.
 */
#include "game/program/services/tile_fills.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"

namespace board {

void fillTileCells() {
    // A cell stores its attribute word first, so the halves of D0 are swapped.
    const u32 cell = gCpu.D0 << 16 | gCpu.D0 >> 16;
    do {
        for (u32 i = 0; i < 4; ++i) {
            write32(gCpu.A1, cell);
            gCpu.A1 += 4;
        }
    } while (countDown(gCpu.D1));
}

namespace {

void fillLayerCells(u32 code, u32 passes) {
    const u32 attribute = ((gCpu.D0 >> 16) + (gCpu.D1 & 31)) & 0xFFFFu;
    gCpu.D0 = (code & 0xFFFFu) << 16 | attribute;
    setLowWord(gCpu.D1, passes - 1);
    fillTileCells();
}

} // namespace

void fillLayer3Cells() {
    // The nibble is advanced by one and wraps: 15 gives code 0x0B00.
    fillLayerCells(0x0B00 + ((gCpu.D0 + 1) & 15), 96 / 4);
}

void fillLayer2Cells() {
    fillLayerCells(0x6C10 + (gCpu.D0 & 15), 384 / 4);
}

void fillLayer1Cells() {
    fillLayerCells(0x10 + (gCpu.D0 & 15), 1536 / 4);
}

} // namespace board
