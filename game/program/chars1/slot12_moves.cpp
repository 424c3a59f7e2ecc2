#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/players/player_core.h"

namespace board {

using S12 = Slot12Field;

namespace {

// Until the slot's moves arrive a started move holds a frame, then hands the player back to
// neutral.
void c12MovePending() {
    if (self8(S12::kSubState) == 0)
        return advancePhase();
    returnToNeutral();
}
constexpr Routine kC12MoveRows[kC12MoveCount] = {
    &c12MovePending, &c12MovePending, &c12MovePending, &c12MovePending, &c12MovePending,
    &c12MovePending, &c12MovePending, &c12MovePending, &c12MovePending, &c12MovePending,
    &c12MovePending, &c12MovePending, &c12MovePending, &c12MovePending, &c12PoweredMode,
};
constexpr RoutineTable kC12MoveTable{kC12MoveRows, "slot 12 moves"};

} // namespace

void c12MoveDispatcher() {
    dispatchMove(kC12MoveTable);
}

} // namespace board
