/*
 * Runs slot 24's throws as two phase machines, one phase routine per call. slot24Throw takes the
 * air table at stance 4 and the ground table otherwise. Phases are even numbers, so phase 6
 * selects row 3, groundImpact. The impacts and the hits of the hold wait for a cue in kFrameCue,
 * and the opponent is placed after the step of the same call.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the air throw (machine A) and the ground throws (machine B).
namespace board::slot24::throws {

namespace {

constexpr u8 kS24AirThrowAttack = 96;
constexpr u8 kS24GroundThrowAttack = 76;
constexpr u8 kS24HoldThrowAttack = 77;
constexpr u8 kS24FirstHoldHit = 89;
constexpr u8 kS24HoldHit = 94;
constexpr u16 kS24HoldTime = 180;
constexpr u8 kS24AirThrowStance = 4;

u8 cue() {
    return self8(S24::kFrameCue);
}
void throwImpact(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void placeOpponent() {
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}
void flipFacing() {
    setSelf8(S24::kFacing, self8(S24::kFacing) ^ 1);
}

// --- machine A, in the air ---

void airStart() {
    // Gained before the reach test, so a miss earns it too.
    gainGauge(3);
    if (askWithD0(&testAttackReach, kS24AirThrowAttack)) {
        setPhase(4);
        return animationSet1(44);
    }
    advancePhase();
    animationSet1(6);
}
void airFall() {
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0)
        return step();
    landOnFloor();
    run(&requestVoice230);
    returnToNeutral();
}
void airImpact() {
    if (cue() != 0) {
        // Leaving phase 4 together with the impact makes it happen once; the thrower then finishes
        // through airFall.
        setPhase(2);
        throwImpact(kS24AirThrowAttack);
    }
    step();
}
constexpr Routine kAirRows[] = {&airStart, &airFall, &airImpact};
constexpr RoutineTable kAirTable{kAirRows, "slot 24 air throw phases"};

// --- machine B, on the ground ---

void groundStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(3);
}
// A human throws the way it holds (no direction keeps the facing); the computer towards the centre.
void chooseDirection() {
    if (selfIsCpu())
        return run(&faceScreenCentre);
    const u8 held = self8(S24::kRawInput) & 3;
    // Bit 1 is tested first, so a held value of 3 gives facing 1.
    if ((held & 2) != 0)
        setSelf8(S24::kFacing, 1);
    else if (held != 0)
        setSelf8(S24::kFacing, 0);
}
// The throw is tested only once the grab animation has ended; a refusal goes to phase 4, where
// endAnimationToNeutral finishes the move.
void groundGrab() {
    if (!animationEnded())
        return step();
    const bool holdThrow = self8(S24::kButtonGroup) != 0;
    if (!askWithD0(&testThrowAllowed, holdThrow ? kS24HoldThrowAttack : kS24GroundThrowAttack)) {
        advancePhase();
        return animationSet1(4);
    }
    chooseDirection();
    if (!holdThrow) {
        setPhase(6);
        return animationSet1(0);
    }
    setSelf16(S24::kHoldTimer, kS24HoldTime);
    setSelf16(S24::kDizzyTimer, 0);
    setSelf8(S24::kFirstHoldHit, 0);
    // The hold plays with the facing opposite to the chosen one: 1 becomes 0.
    flipFacing();
    setPhase(0x0A);
    animationSet1(1);
}
void groundImpact() {
    if (cue() != 0) {
        advancePhase();
        return throwImpact(kS24GroundThrowAttack);
    }
    step();
    placeOpponent();
}
void groundRecover() {
    step();
    if (animationEnded())
        return returnToNeutral();
    if (cue() == 2) {
        // Cleared so that one cue turns the player once; finding 2 again on the next call would
        // turn it back.
        setSelf8(S24::kFrameCue, 0);
        flipFacing();
    }
}
// Must be called in phase 0x0A, since advancePhase has to reach holdRecover at 0x0C, which clears
// the kNoPush set here.
void holdRelease() {
    advancePhase();
    throwImpact(kS24HoldThrowAttack);
    setSelf8(S24::kNoPush, 1);
    const BoardAddress opponent = selfOpponent();
    // The signed read makes 0xFFFF count as -1, and a negative vitality leaves kKnockedOut as it
    // is.
    if (selfLevel() == 1 && self8(S24::kGaugeModeActive) != 0 &&
        static_cast<s16>(read16(opponent + S24::kVitality)) >= 0)
        write8(opponent + S24::kKnockedOut, 0);
    animationSet1(2);
}
void holdWithHits() {
    if (cue() != 0) {
        setSelf8(S24::kFrameCue, 0);
        // Worked out before the flag becomes 0xFF: the first cue uses attack 89 and later ones 94,
        // while a nonzero kGaugeAttack gives 94 from the start.
        const bool first = self8(S24::kFirstHoldHit) == 0 && self8(S24::kGaugeAttack) == 0;
        setSelf8(S24::kFirstHoldHit, 0xFF);
        gCpu.A1 = selfOpponent();
        gCpu.D0 = first ? kS24FirstHoldHit : kS24HoldHit;
        if (ask(&applyHitWithSpark))
            return holdRelease();
    }
    run(&advanceByInputOrChance);
    if (self8(S24::kFirstHoldHit) != 0 &&
        (read8(selfOpponent() + S24::kKnockedOut) == 0 || ask(&testCpuThrowEscape)))
        return holdRelease();
    step();
    placeOpponent();
}
void holdRecover() {
    if (!animationEnded())
        return step();
    setSelf8(S24::kNoPush, 0);
    returnToNeutral();
}
constexpr Routine kGroundRows[] = {&groundStart,  &groundGrab,    &endAnimationToNeutral,
                                   &groundImpact, &groundRecover, &holdWithHits,
                                   &holdRecover};
constexpr RoutineTable kGroundTable{kGroundRows, "slot 24 ground throw phases"};

} // namespace

} // namespace board::slot24::throws

namespace board {

void slot24Throw() {
    using namespace slot24::throws;
    // The stance is read on every call, so it must stay 4 for the whole air throw: phase 4 would
    // otherwise run endAnimationToNeutral instead of airImpact.
    if (self8(PlayerField::kStance) != kS24AirThrowStance)
        return dispatchMovePhase(kGroundTable);
    dispatchMovePhase(kAirTable);
    placeOpponent();
}

void slot24ThrowCpu() {
    slot24Throw();
}

} // namespace board
