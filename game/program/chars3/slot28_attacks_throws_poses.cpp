#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;

namespace {

constexpr u8 kEndPoseFrames = 120;

// The end pose: 40 of table 0, 49 without the pose flag, 41 after a drawn round.
void endPoseStart() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kEndPoseFrames);
    u32 animation = self8(S28::kPoseVariant) != 0 ? 40 : 49;
    if (read8(workRamGlobal(WorkRamGlobals::kRoundDrawn)) != 0)
        animation = 41;
    generic::animationSet0(animation);
}
constexpr Routine kEndPoseRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &endPoseStart,
                                    &tickTimer3BThenStep};
constexpr RoutineTable kEndPoseTable{kEndPoseRows, "slot 28 end pose"};

} // namespace

void roundEndPoseDispatch28() {
    kEndPoseTable.jump(self8(S28::kAction));
}

} // namespace board
