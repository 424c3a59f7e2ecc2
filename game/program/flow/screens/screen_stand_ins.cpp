#include "game/program/flow/screens/screen_stand_ins.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_access.h"

namespace board {

void raiseSelectPanelsStandIn() {
    setByteAt(WorkRamGlobals::kLowerCountdown2, 3);
}

void raiseScreenCounterStandIn() {
    if (byteAt(WorkRamGlobals::kScreenArrivalBits) != 0xFF)
        setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) + 1);
}

} // namespace board
