#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"

namespace board {

using namespace generic;
using S11 = Slot11Field;

namespace {

constexpr u8 kC11FreezeAll = 0xFF;

// Until the slot's other moves arrive a started move holds a frame, then hands the player back to
// neutral.
void c11MovePending() {
    if (self8(S11::kSubState) == 0)
        return advancePhase();
    returnToNeutral();
}

// --- move 0x14: the gauge-mode activation ---

void c11ActivationFlash() {
    if (self8(S11::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S11::kExclusiveRun, kC11FreezeAll);
        setSelf8(S11::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(airborne() ? -7 : -36);
        gCpu.D1 = airborne() ? 95 : 100;
        run(&spawnEffect43);
        run(&clearCommandStepStates);
    }
    step();
}
constexpr Routine kC11ActivationRows[] = {&startGaugeModeActivation, &c11ActivationFlash,
                                          &finishGaugeModeActivation};
constexpr RoutineTable kC11ActivationTable{kC11ActivationRows, "slot 11 move 0x14 phases"};
void c11Activation() {
    dispatchMovePhase(kC11ActivationTable);
}

constexpr Routine kC11MoveRows[kC11MoveCount] = {
    &c11MovePending, &c11MovePending, &c11MovePending, &c11MovePending, &c11MovePending,
    &c11MovePending, &c11MovePending, &c11MovePending, &c11MovePending, &c11MovePending,
    &c11Activation,  &c11MovePending, &c11MovePending,
};
constexpr RoutineTable kC11MoveTable{kC11MoveRows, "slot 11 moves"};

} // namespace

void c11MoveDispatcher() {
    dispatchMove(kC11MoveTable);
}

} // namespace board
