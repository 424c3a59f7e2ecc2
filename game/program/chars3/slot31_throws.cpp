/*
 * Selects and runs slot 31's throw phases. One table serves throws from the ground and one those
 * in the air, and the same phase number indexes either. The order of the rows is therefore the
 * order of the phases, and a row cannot be moved without renumbering those after it.
 */
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"

namespace board {

// The throws play slot 30's phases, in tables of slot 31's own.
namespace throws31 {
namespace {

constexpr u8 kAirStance = 4;

constexpr Routine kGroundThrowRows[] = {
    &startThrowAnimation2D,  &slot22ThrowStart,   &endAnimationToNeutral,   &throwHoldPosition,
    &throwHitOnFrame5C,      &slot22ThrowImpactA, &stepUntilEndThenState04, &slot22ThrowLeap,
    &slot22ThrowLeapLanding, &throwFinalHit5D,    &slot22ThrowImpactB,      &throwDropToFloor,
    &finishMoveToNeutral};
constexpr RoutineTable kGroundThrowTable{kGroundThrowRows, "slot 31 ground throw phases"};

constexpr Routine kAirThrowRows[] = {&airThrowStart,        &fallToNeutralVoiced, &holdThenNextPhase,
                                     &airThrowDescend,      &airThrowLand,        &airThrowImpact,
                                     &landAndEnd,           &holdThenNextPhaseB,  &airThrowSlam,
                                     &throwImpactAtFrame58, &throwLandVoice,      &endAtAnimationEnd};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "slot 31 air throw phases"};

} // namespace
} // namespace throws31

void throwMoveDispatch() {
    using namespace throws31;
    // The stance is read again on every call. It has to stay the same for a whole throw, or the
    // current phase number would be looked up in the other table.
    dispatchMovePhase(self8(Slot31Field::kStance) == kAirStance ? kAirThrowTable : kGroundThrowTable);
}

void throwMoveDispatchCpu() {
    throwMoveDispatch();
}

} // namespace board
