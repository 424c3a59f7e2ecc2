/*
 * Copies 32-byte palettes as eight longs, two colours each, ORing D6 into every long.
 */
#include "game/program/services/palette_copies.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"

namespace board {

void copyPalettes() {
    do {
        setLowWord(gCpu.D8, 7);
        do {
            write32(gCpu.A1, read32(gCpu.A0) | gCpu.D6);
            gCpu.A0 += 4;
            gCpu.A1 += 4;
        } while (countDown(gCpu.D8));
    } while (countDown(gCpu.D7));
}

void copyPalettesFullBrightness() {
    gCpu.D6 = 0xF000F000;
    copyPalettes();
}

void copyPalettesKeepBrightness() {
    // Sampled once, before the copy overwrites it, and then used for all D7.w + 1 palettes.
    gCpu.D6 = read32(gCpu.A1) & 0xF000F000;
    copyPalettes();
}

} // namespace board
