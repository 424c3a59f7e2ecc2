/*
 * Writes the value 3 that waitSelectPanels tests for before it lets the players' selections run.
 */
#include "game/program/flow/screens/screen_stand_ins.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_access.h"

namespace board {

void raiseSelectPanelsStandIn() {
    setByteAt(WorkRamGlobals::kLowerCountdown2, 3);
}

} // namespace board
