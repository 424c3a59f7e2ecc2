#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/players/player_core.h"

namespace board {

// The pose waits for the knock-out timer and the layer override to run out.
void slot27AwaitRoundFlowThenPose() {
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return stepPlayerAnimation();
    advancePhase();
    generic::animationSet0(0x26);
}

} // namespace board
