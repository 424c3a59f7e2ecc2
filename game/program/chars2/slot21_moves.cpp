#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/players/player_core.h"

namespace board {

void slot21DecelerateStep() {
    generic::run(&moveForwardX);
    if (static_cast<s32>(self32(PlayerField::kVelX)) < 0)
        advancePhase();
    stepPlayerAnimation();
}

} // namespace board
