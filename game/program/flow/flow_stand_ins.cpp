#include "game/program/flow/flow_stand_ins.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"

namespace board {

void raiseTitleFlagsStandIn(u32 variant) {
    if (byteAt(WorkRamGlobals::kSlot1Sub) == 2) {
        if (byteAt(WorkRamGlobals::kSlot1Frames) >= 120)
            return;
        setByteAt(WorkRamGlobals::kSlot1Frames, byteAt(WorkRamGlobals::kSlot1Frames) + 1);
        if (byteAt(WorkRamGlobals::kSlot1Frames) < 120)
            return;
        if (variant == 2)
            setByteAt(WorkRamGlobals::kRankingScrollState, 15);
        else
            setWordAt(WorkRamGlobals::kLowerState2,
                      byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 0xFF07 : 0x3F00);
    } else if (variant == 4 && byteAt(WorkRamGlobals::kSlot1Sub) == 6) {
        setByteAt(WorkRamGlobals::kRankingScrollState, 1);
    }
}

void spawnWinnerEffects() {}
void dispatchEffect13Routine() {}
void dispatchEffect38Routine() {}
void writeCreditScreenLayers() {}

} // namespace board
