/*
 * Plays a throw as a chain of small steps, one per call, picked by the phase from a ground or an
 * air table according to the stance. An early step tests whether the throw connects: a failure
 * falls into the row that finishes the animation, a success jumps past it to the hit and impact
 * rows. Cues carried by the animation frames time those hits. Whichever step ran, the opponent is
 * placed again afterwards, so its position follows the frame just set.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot21_local.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"

// The file's own steps: the ground throw and the air throw.
namespace board::slot21::throws {

namespace {

constexpr u8 kS21ThrowAttack = 41;
constexpr u8 kS21ThrowHit = 42;
constexpr u8 kS21AirThrowAttack = 43;
constexpr u8 kS21AirThrowHit = 44;
constexpr u16 kS21HoldTime = 60;
constexpr u8 kS21AirStance = 4;

u8 cue() {
    return self8(S21::kFrameCue);
}
void hitOpponent(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyHitWithSpark);
}
void throwImpact(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
// A human throws the way it holds (forward keeps facing 1 away from bit 0x02); the computer
// towards the middle of its view.
void setThrowDirection() {
    if (!selfIsCpu()) {
        const u8 held = self8(S21::kRawInput) & 3;
        // Bit 0x02 wins when both direction bits are held, and with neither held the facing stays
        // as it was.
        if (held != 0)
            setSelf8(S21::kFacing, (held & 2) != 0 ? 0 : 1);
        return;
    }
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // With a frame x of 100 the limit is 292: an x of 293 gives facing 1, while 292 or less gives
    // 0.
    setSelf8(S21::kFacing, self16(S21::kX) > static_cast<u16>(frameX + 192) ? 1 : 0);
}

// --- on the ground ---

void groundStart() {
    // This row does not change the phase itself, so the routine found through the data cell has to
    // move the throw on.
    callRoutine(read32(chars2Data(D21::kThrowStartCell)));
}
void groundGrab() {
    if (cue() == 0)
        return step();
    if (!askWithD0(&testThrowAllowed, kS21ThrowAttack))
        return advancePhase();
    setThrowDirection();
    setSelf16(S21::kHoldTimer, kS21HoldTime);
    // Phases count in twos, so 6 is the fourth row, groundHold; the failed test above goes to 4,
    // which ends the move.
    setPhase(6);
    animationSet1(1);
}
void endHoldPhase() {
    advancePhase();
    animationSet1(5);
}
void groundHold() {
    if (cue() != 0) {
        // Clearing the cue makes the hit land once per cue instead of on each call while the same
        // frame stays up.
        setSelf8(S21::kFrameCue, 0);
        hitOpponent(kS21ThrowHit);
        if (gCpu.flagResult != 0)
            return endHoldPhase();
    }
    if (read8(selfOpponent() + S21::kKnockedOut) == 0)
        return endHoldPhase();
    run(&advanceByInputOrChance);
    if (ask(&testCpuThrowEscape))
        return endHoldPhase();
    step();
}
void groundImpact() {
    if (cue() != 0) {
        // The cue is left set here; changing the phase is what keeps the hit and the impact from
        // repeating.
        advancePhase();
        hitOpponent(kS21ThrowHit);
        throwImpact(kS21ThrowAttack);
    }
    step();
}
constexpr Routine kGroundRows[] = {&groundStart, &groundGrab,   &endAnimationToNeutral,
                                   &groundHold,  &groundImpact, &endAnimationToNeutral};
constexpr RoutineTable kGroundTable{kGroundRows, "slot 21 ground throw phases"};

// --- in the air ---

void airStart() {
    if (!askWithD0(&testAttackReach, kS21AirThrowAttack)) {
        advancePhase();
        return animationSet1(8);
    }
    setThrowDirection();
    setPhase(4);
    animationSet1(2);
}
void airHit() {
    // The cue's sign splits the air throw: 0x80 and up asks for the hit here, 1 to 0x7F for the
    // impact in the next row.
    if (static_cast<s8>(cue()) < 0) {
        advancePhase();
        hitOpponent(kS21AirThrowHit);
    }
    step();
}
void airImpact() {
    if (static_cast<s8>(cue()) > 0) {
        advancePhase();
        throwImpact(kS21AirThrowAttack);
    }
    step();
}
constexpr Routine kAirRows[] = {&airStart, &fallToNeutralVoiced, &airHit, &airImpact, &fallToNeutralVoiced};
constexpr RoutineTable kAirTable{kAirRows, "slot 21 air throw phases"};

} // namespace

} // namespace board::slot21::throws

namespace board {

void slot21Throw() {
    using namespace slot21;
    using namespace slot21::throws;
    dispatchMovePhase(self8(S21::kStance) == kS21AirStance ? kAirTable : kGroundTable);
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void slot21ThrowCpu() {
    slot21Throw();
}

} // namespace board
