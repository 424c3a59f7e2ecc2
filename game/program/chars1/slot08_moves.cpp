/*
 * Routes slot 8's moves to their code and holds the phases of the short ones. c8MoveDispatcher
 * picks a row by move number, and that row runs the move's own phase table or a function from the
 * slot's other files. The short moves mix phases written here with shared ones, and most of their
 * work is done in the first or second phase.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot08_local.h"
#include "game/program/effects/effects.h"

namespace board {

using namespace generic;
using S8 = Slot8Field;

namespace {

// --- moves 0x0A and 0x0E: the counters' flash ---

constexpr Routine kC8CounterRows[] = {&advanceAndSpawnEffect5, &endAnimationToNeutral};
constexpr RoutineTable kC8CounterTable{kC8CounterRows, "slot 8 counter phases"};

// --- move 0x0C: the button move ---

void c8ButtonStart() {
    advancePhase();
    setSelf8(S8::kCrouchPosture, 0);
    setSelf8(S8::kMoveActive, 1);
    setSelf8(S8::kCounterHittable, 1);
    if (self8(S8::kGaugeAttack) == 0)
        setSelf8(S8::kSetupPermission, self8(S8::kSetupPermission) - 1);
    const u8 direction = self8(S8::kStartDirection);
    // Bit 1 picks the base and bit 0 adds 2, so directions 0, 1, 2 and 3 give 0x17, 0x19, 0x18 and
    // 0x1A. With either bit set, the counter-hittable mark made above is taken back.
    u32 animation = (direction & 2) != 0 ? 0x18 : 0x17;
    if ((direction & 1) != 0)
        animation += 2;
    if ((direction & 3) != 0)
        setSelf8(S8::kCounterHittable, 0);
    animationSet1(animation);
}
constexpr Routine kC8ButtonRows[] = {&c8ButtonStart, &endAnimationToNeutral};
constexpr RoutineTable kC8ButtonTable{kC8ButtonRows, "slot 8 move 0x0C phases"};

// --- move 0x10: the gauge-mode activation ---

void c8ActivationFlash() {
    // Until the animation's frame word is nonzero this phase only steps; the flash then comes
    // once, because the phase moves on.
    if (self8(S8::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S8::kExclusiveRun, 0xFF);
        setSelf8(S8::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(-11);
        gCpu.D1 = 106;
        run(&spawnEffect43);
        run(&clearCommandStepStatesLong);
    }
    step();
}
constexpr Routine kC8ActivationRows[] = {&startGaugeModeActivation, &c8ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC8ActivationTable{kC8ActivationRows, "slot 8 move 0x10 phases"};

// Rows hold functions without arguments, so the table is bound at compile time.
template <const RoutineTable& Table> void c8Phases() {
    dispatchMovePhase(Table);
}

// The row is half the move number: move 0x12 is row 9. Keep the order; 0x0A and 0x0E share one
// table.
constexpr Routine kC8MoveRows[] = {
    &c8RushMove,
    &c8ComboRushMove,
    &c8GrabMove,
    &c8LeapGrabMove,
    &c8ChargesMove,
    &c8Phases<kC8CounterTable>,
    &c8Phases<kC8ButtonTable>,
    &c8Phases<kC8CounterTable>,
    &c8Phases<kC8ActivationTable>,
    &c8HitGrabMove,
};
constexpr RoutineTable kC8MoveTable{kC8MoveRows, "slot 8 moves"};

} // namespace

void c8MoveDispatcher() {
    dispatchMove(kC8MoveTable);
}

} // namespace board
