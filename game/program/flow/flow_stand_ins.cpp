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
#include "game/program/flow/screens/row_scroll.h"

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

// Stand-in: the view of the fighters' frame (8) stays over the middle of the stage, x 448 to 832,
// where the round places them; the row scroll follows layer 2 as the stage's update has it, so
// that objects placed on its rows find a buffer.
void updateStage() {
    write16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 448);
    updateRowScroll();
}
void spawnWinnerEffects() {}
void dispatchEffect13Routine() {}
void dispatchEffect38Routine() {}
void setupStageLayer1() {}
void setupStageLayer2() {}
void setupStageLayer3() {}
void applyStageLayerEnable() {}
void writeCreditScreenLayers() {}

} // namespace board
