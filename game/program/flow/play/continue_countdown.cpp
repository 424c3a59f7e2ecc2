/*
 * Leaves in A0 the record whose continue countdown is shown; when both sides count, the digit
 * decides first and the ticks break a tie.
 */
#include "game/program/flow/play/continue_countdown.h"

#include "game/program/flow/play/game_flow_local.h"

namespace board {

using namespace gameflow;

void selectCountdownSide() {
    const BoardAddress r0 = recordAt(0), r1 = recordAt(1);
    const u8 sides = byteAt(WorkRamGlobals::kCountdownSides);
    if (sides == 3) {
        const u8 d0 = read8(r0 + PlayerField::kContinueDigit), d1 = read8(r1 + PlayerField::kContinueDigit);
        const u8 t0 = read8(r0 + PlayerField::kContinueTicks), t1 = read8(r1 + PlayerField::kContinueTicks);
        // Record 1 needs strictly more left: equal digits and ticks keep record 0.
        gCpu.A0 = (d1 > d0 || (d1 == d0 && t1 > t0)) ? r1 : r0;
        return;
    }
    gCpu.A0 = (sides & 1) != 0 ? r0 : r1;
}

} // namespace board
