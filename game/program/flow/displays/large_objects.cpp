/*
 * Steps through the large-object slots and runs, for each active one, the routine its type byte
 * selects. A type with several states can then go through dispatchLargeObjectState to the routine
 * for its current state. The slot address travels in A6 and the loop count lives in work RAM, so
 * both are shared with the routines called.
 */
#include "game/program/flow/displays/large_objects.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/flow/bars/fight_bars.h"
#include "game/program/flow/ending/ending.h"

#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_local.h"
#include "port/sys/log.h"

namespace board {

void runLargeObjects() {
    gCpu.A6 = wramAddress(WorkRamGlobals::kLargeObjects);
    write8(wramAddress(WorkRamGlobals::kObjectLoopCounter), kLargeObjectCount);
    do {
        if (read8(gCpu.A6 + ObjectHeader::kActive) != 0) {
            const BoardAddress slot = gCpu.A6;
            gCpu.D0 = 0;
            gCpu.D7 = 0;
            // The table takes twice the row number, so type 8 jumps with 16 and reaches
            // runMessageSign. A6 is put back afterwards because the loop steps from it and a type
            // routine may leave it changed.
            kLargeObjectTypes.jump(2 * read8(slot + ObjectHeader::kObjectType));
            gCpu.A6 = slot;
        }
        gCpu.A6 += kLargeObjectSize;
        write8(wramAddress(WorkRamGlobals::kObjectLoopCounter),
               static_cast<u8>(read8(wramAddress(WorkRamGlobals::kObjectLoopCounter)) - 1));
    } while (read8(wramAddress(WorkRamGlobals::kObjectLoopCounter)) != 0);
}

void runLargeObjectDebugEntry() {
    PORT_LOG_INFO("board", "vram%02x   (type=%02x)", read8(gCpu.A6 + ObjectHeader::kObjectType),
                  read8(gCpu.A6 + ObjectHeader::kObjectSubtype));
    releaseLargeObject();
}

// State bytes are stored already doubled: 0, 2 and 4 pick the first, second and third row, so
// nothing is multiplied here.
void dispatchLargeObjectState(const RoutineTable& states) {
    states.jump(read8(gCpu.A6 + ObjectHeader::kRoutine));
}

namespace {

// Types 7 and 10-14 do nothing.
constexpr Routine kTypeRows[16] = {
    &runStaffRollColumn, &runMessageWindow, &runScoreBar,    &runRankingRow,
    &runCreditMessages,  &runComboGauge,    &runVitalityBar, &doNothing,
    &runMessageSign,     &runLengthGauges,  &doNothing,      &doNothing,
    &doNothing,          &doNothing,        &doNothing,      &runLargeObjectDebugEntry,
};

} // namespace

const RoutineTable kLargeObjectTypes{kTypeRows};

} // namespace board
