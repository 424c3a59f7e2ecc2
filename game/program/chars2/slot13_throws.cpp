/*
 * Runs slot 13's three throws as phase tables. Each call of slot13Throw picks a table from the
 * throw kind and button group, runs the row for the current phase, then places the opponent
 * against the thrower. Phase numbers go up in twos, so setPhase(4) selects the third row. Rows
 * wait on the animation's cue, its end or the floor before the phase moves on. The reaching throw
 * and the leap share launch, throwFall and landWith8, while the hold can leave its straight order
 * through release.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/sound_requests.h"

namespace board {

// A4 must already hold the opponent, as slot13Throw sets it. The thrower's current frame word
// chooses between the two placements.
void placeHeldOpponentByCue() {
    if (self8(PlayerField::kFrameWord) == 0)
        return positionOpponentAndSetFrame();
    positionOpponentAndSetFrameB();
}

} // namespace board

// The file's own steps.
namespace board::slot13::throws {

namespace {

constexpr u8 kS13HoldThrows = 4;
constexpr u32 kS13ThrowGravity = fixed(-0.375);
constexpr u8 kS13ReachThrowAttack = 31, kS13HeldThrowAttack = 5;

void throwImpact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void spark(u8 attack) {
    gCpu.D0 = attack;
    run(&spawnHitSparkForAttack);
}
// x += vx, y += vy, vy += ay (world axes).
void throwMotion() {
    addToLong(S13::kPosX, self32(S13::kVelX));
    riseOrFall();
}

// --- the steps machines A and B share ---

// On the cue the thrower leaps backwards and the throw lands its attack.
void launch(u8 attack) {
    if (!cue())
        return step();
    advancePhase();
    clearCue();
    setSelf8(S13::kAirborne, 1);
    spark(6);
    // The rise of 4.0 loses 0.375 a step, so vy first turns negative after 11 steps (4.0 - 4.125 =
    // -0.125), the sign throwFall waits for.
    setSelf32(S13::kVelY, fixed(4.0));
    setSelf32(S13::kAccelY, kS13ThrowGravity);
    setSelf32(S13::kVelX, self8(S13::kFacing) == 0 ? fixed(3.375) : fixed(-3.375));
    throwImpact(attack);
}
void throwFall() {
    throwMotion();
    // Changes the animation on the way down, 80 or less above the floor: with the floor at 40,
    // from y 120. Requiring a negative vy keeps the low start of the leap from passing the same
    // height test.
    if (negative(S13::kVelY) && self16(S13::kY) <= static_cast<u16>(self16(S13::kFloorY) + 80)) {
        advancePhase();
        return animationSet1(7);
    }
    step();
}
void throwLand(u32 landing) {
    throwMotion();
    // Compared as signed words, so a y below zero still counts as under the floor. The snap below
    // removes any overshoot of the last fall step.
    if (static_cast<s16>(self16(S13::kY)) > static_cast<s16>(self16(S13::kFloorY)))
        return step();
    advancePhase();
    setSelf16(S13::kY, self16(S13::kFloorY));
    setSelf8(S13::kAirborne, 0);
    run(&requestVoice230);
    animationSet1(landing);
}
void landWith8() {
    throwLand(8);
}

// --- machine A, the reaching throw ---

void reachStart() {
    advancePhase();
    gainGauge(3);
    // The reach is tested on the very first call. A miss keeps the phase advancePhase set, whose
    // row is fallToNeutral; a catch overrides it with 4, reachLaunch.
    if (!askWithD0(&testAttackReach, kS13ReachThrowAttack))
        return animationSet1(46);
    setPhase(4);
    animationSet1(6);
}
void reachLaunch() {
    launch(kS13ReachThrowAttack);
}
constexpr Routine kReachRows[] = {&reachStart, &fallToNeutral, &reachLaunch,
                                  &throwFall,  &landWith8,     &endAnimationToNeutral};
constexpr RoutineTable kReachTable{kReachRows, "slot 13 reaching throw phases"};

// --- machine B, the thrown leap ---

void leapStart() {
    advancePhase();
    gainGauge(3);
    faceOpponent();
    animationSet1(0);
}
// The computer throws towards the middle of the view; a human the way it holds (away from the
// smaller x: facing 0), else the way it faces.
void chooseThrowDirection() {
    if (selfIsCpu()) {
        run(&faceScreenCentre);
        if (gCpu.flagCarry != 0)
            setSelf8(S13::kFacing, 1);
        return;
    }
    // The bit of value 2 wins if both are set, and with neither the facing from faceOpponent
    // stays. launch later takes the sign of vx from this facing: held 2 gives facing 0 and +3.375.
    const u8 held = self8(S13::kRawInput) & 3;
    if ((held & 2) != 0)
        setSelf8(S13::kFacing, 0);
    else if (held != 0)
        setSelf8(S13::kFacing, 1);
}
void leapGrab() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, kS13HeldThrowAttack)) {
        setPhase(0x0A);
        return animationSet1(1);
    }
    chooseThrowDirection();
    advancePhase();
    animationSet1(6);
}
void leapLaunch() {
    launch(kS13HeldThrowAttack);
}
constexpr Routine kLeapRows[] = {&leapStart, &leapGrab,  &leapLaunch,
                                 &throwFall, &landWith8, &endAnimationToNeutral};
constexpr RoutineTable kLeapTable{kLeapRows, "slot 13 leaping throw phases"};

// --- machine C, the hold ---

constexpr u8 kS13ReleaseFlight = 0x0E, kS13HoldRefused = 0x10;

void holdGrab() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, 1)) {
        setPhase(kS13HoldRefused);
        return animationSet1(1);
    }
    advancePhase();
    setSelf16(S13::kHoldTimer, 180);
    setSelf16(S13::kIntroTimer, 0);
    setSelf8(S13::kHoldHitDone, 0);
    gainGauge(3);
    animationSet1(2);
}
// The hold lets go: the thrower springs away, turned, and plays the flight at double speed.
void release() {
    setPhase(kS13ReleaseFlight);
    setSelf32(S13::kVelY, fixed(4.0));
    setSelf32(S13::kAccelY, kS13ThrowGravity);
    // The turn has to come before the velocity, which takes its sign from the new facing. The
    // airborne flag needs no setting here, because hold sets it with the first hit, before either
    // of its paths can reach release.
    flipFacing();
    setSelf32(S13::kVelX, self8(S13::kFacing) == 0 ? fixed(4.0) : fixed(-4.0));
    throwImpact(4);
    animationSet0(20);
}
void hold() {
    run(&advanceByInputOrChance);
    step();
    const BoardAddress opponent = selfOpponent();
    if (cue()) {
        clearCue();
        setSelf8(S13::kAirborne, 1);
        gCpu.A1 = opponent;
        // The first hit of a hold uses attack 2 and later ones 3; holdGrab cleared the byte that
        // tells them apart. A true answer from applyHitWithSpark ends the hold, and that hit is
        // not counted.
        gCpu.D0 = self8(S13::kHoldHitDone) == 0 ? 2 : 3;
        setSelf8(S13::kHoldHitDone, 0xFF);
        if (ask(&applyHitWithSpark))
            return release();
        setSelf8(S13::kHoldHits, self8(S13::kHoldHits) + 1);
    }
    if (self8(S13::kHoldHitDone) == 0)
        return;
    if (read8(opponent + S13::kKnockedOut) == 0)
        return release();
    if (ask(&testCpuThrowEscape)) {
        advancePhase();
        animationSet1(3);
    }
}
void holdPause() {
    if (!animationEnded())
        return step();
    advancePhase();
    spark(108);
    animationSet1(4);
}
void toss() {
    step();
    if (!cue())
        return;
    advancePhase();
    setVelocity(0, 0);
    setSelf32(S13::kAccelY, kS13ThrowGravity);
    throwImpact(1);
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S13::kKnockedOut) == 0)
        return;
    write8(opponent + S13::kByte23A, 0);
    gCpu.D0 = 14;
    run(&requestMoveSound);
}
void tossLand() {
    throwLand(5);
}
void releaseFlight() {
    throwMotion();
    if (negative(S13::kVelY) && static_cast<s16>(self16(S13::kY)) <= static_cast<s16>(self16(S13::kFloorY))) {
        setSelf16(S13::kY, self16(S13::kFloorY));
        setSelf8(S13::kAirborne, 0);
        return returnToNeutral();
    }
    step();
    step();
}
constexpr Routine kHoldRows[] = {&throwStartGauge1, &holdGrab,      &hold,
                                 &holdPause,        &toss,          &tossLand,
                                 &endTurnToNeutral, &releaseFlight, &endAnimationToNeutral};
constexpr RoutineTable kHoldTable{kHoldRows, "slot 13 hold throw phases"};

} // namespace

} // namespace board::slot13::throws

namespace board {

void slot13Throw() {
    using namespace slot13;
    using namespace slot13::throws;
    // The table is chosen afresh on each call, so the throw kind and button group must keep their
    // values until the throw ends, or the phase would index another table's rows.
    if (self8(S13::kThrowKind) != kS13HoldThrows)
        dispatchMovePhase(kReachTable);
    else
        dispatchMovePhase(self8(S13::kButtonGroup) != 0 ? kLeapTable : kHoldTable);
    gCpu.A4 = selfOpponent();
    run(&placeHeldOpponentByCue);
}

} // namespace board
