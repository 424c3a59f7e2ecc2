/*
 * Looks up an object's coordinate frame block and, for frame 8, the scroll correction of its row.
 */
#include "game/program/services/object_frame_blocks.h"

#include "game/program/base/work_ram_globals.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

void getObjectFrameBlock() {
    gCpu.D0 = read8(gCpu.A6 + ObjectHeader::kCoordinateFrame);
    // The frame byte is a byte offset into a table of longs, not an index: 8 selects the third
    // entry.
    gCpu.A3 = read32(convertedDataAddress(kCoordinateFrameTableOffset) + gCpu.D0);
}

void getObjectFrameAndRowScroll() {
    getObjectFrameBlock();
    if (gCpu.D0 == 8) {
        const u16 row = read16(gCpu.A6 + ObjectHeader::kRowIndex);
        if (row != 0) {
            // Rows count backward by words, so row 3 reads 6 below the start; the 16-bit result is
            // sign-extended and may point before the block.
            const u16 index =
                static_cast<u16>(read16(wramAddress(WorkRamGlobals::kRowScrollStart)) - 2 * row);
            const BoardAddress word = read32(wramAddress(WorkRamGlobals::kRowScrollBlock)) +
                                      static_cast<u32>(signExtendWord(index));
            setLowWord(gCpu.D0, read16(word) - 0xC0);
            return;
        }
    }
    gCpu.D0 = 0;
}

} // namespace board
