#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"

namespace board {

// The first step of the standing second-group and the crouching throws.
void slot26AdvanceAddGauge3StartAnimation0() {
    advancePhase();
    generic::gainGauge(3);
    generic::animationSet1(0);
}

} // namespace board
