#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"

namespace board {

namespace {

s16 vitality(u32 record) {
    return static_cast<s16>(read16(playerRecord(record) + PlayerField::kVitality));
}
bool down(u32 record) {
    return vitality(record) < 0;
}

} // namespace

// Bit 0: side B is down, bit 1: side A is down, by the records each arrangement puts on a side.
void testKnockOut() {
    u32 value = 0;
    switch (read16(wramAddress(WorkRamGlobals::kFightState))) {
    case 0:
        value = (down(1) ? 1 : 0) | (down(0) ? 2 : 0);
        break;
    case 2:
        value = (down(2) && down(3) ? 1 : 0) | (down(0) ? 2 : 0);
        break;
    case 4:
        value = (down(2) && down(3) ? 1 : 0) | (down(1) ? 2 : 0);
        break;
    case 6:
        value = (down(2) ? 1 : 0) | (down(0) && down(1) ? 2 : 0);
        break;
    default:
        break;
    }
    gCpu.D0 = value;
    testLongFlags(value);
}

} // namespace board
