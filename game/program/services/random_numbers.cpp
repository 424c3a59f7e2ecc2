/*
 * Advances a two-byte random state in work RAM and returns the new first byte.
 */
#include "game/program/services/random_numbers.h"

#include "game/program/base/work_ram_globals.h"
#include "game/program/services/services_local.h"

namespace board {

void nextRandom() {
    const u32 word = read16(wramAddress(WorkRamGlobals::kRandomState));
    setLowWord(gCpu.D1, word);
    setLowWord(gCpu.D0, ((3 * word) & 0xFFFFu) >> 8);
    // The first byte is read before it is replaced: word 0x1234 gives D0.b = 0x36, which is added
    // to it.
    const u8 low = static_cast<u8>(read8(wramAddress(WorkRamGlobals::kRandomState)) + lowByte(gCpu.D0));
    write8(wramAddress(WorkRamGlobals::kRandomState), low);
    write8(wramAddress(WorkRamGlobals::kRandomState + 1), lowByte(gCpu.D0));
    setLowByte(gCpu.D0, low);
    testByteFlags(low);
}

} // namespace board
