/*
 * Runs single steps of throws, air attacks, bounces, slides and strikes for the move tables of
 * several slots. A step works on the player's record, moves and animates it, and changes the phase
 * byte once its condition is met, so that the next call reaches another row. On such a change a
 * newly chosen animation is loaded and not stepped in the same call. Tests answer through the
 * emulated flags, and some steps leave A4 on the opponent.
 */
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"

namespace board {

using F = PlayerField;
using generic::animationSet1;
using generic::byFacing;
using generic::fallStep;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::step;

namespace {

// The byte +0x3A as the phase timer of slots 30 and 31 (the record's word there).
constexpr u32 kPhaseTimer = F::kDizzyTimer;

constexpr u32 kAirAttackFrame = 18;
constexpr u32 kAirAttackFrameAfterDirection = 24;
constexpr u32 kSecondGroupFrames = 3;
constexpr u8 kTaggedByThrow = 5; // the opponent's +0x23F, the value the throw code stores too
constexpr u8 kStrikeHitDelay = 2;
constexpr s16 kFallingMargin = 0x10;
constexpr s16 kStrikeHeight = 0xB8;
constexpr s16 kStrikeY = 0x84;
constexpr s16 kRaiseOnCue = 0x28;
constexpr u8 kStrikePaletteEffect = 0x44;

void tagOpponent() {
    gCpu.A4 = selfOpponent();
    write8(gCpu.A4 + F::kHitTestDelay, kTaggedByThrow);
}

// The core's cancel test of a move; it may leave another record in A6.
void opponentCancelTest() {
    run(&testOpponentState0CE);
}

// Falling and at or below the floor after the core's airborne step.
bool landedByAirborneTest() {
    moveAirborneAndTestFloor();
    // The sign of vy is needed beside the carry, so a player still rising at floor height has not
    // landed.
    return gCpu.flagCarry != 0 && static_cast<s32>(self32(F::kVelY)) < 0;
}

// moveForwardX, then y += vy, vy += ay; true once y is at or below the floor.
bool airborneArc() {
    run(&moveForwardX);
    return fallStep();
}

void setMotion(double vx, double ax, double vy, double ay) {
    setSelf32(F::kVelX, fixed(vx));
    setSelf32(F::kAccelX, fixed(ax));
    setSelf32(F::kVelY, fixed(vy));
    setSelf32(F::kAccelY, fixed(ay));
}

void startBounce(u8 phase) {
    setSelf8(F::kSubState, phase);
    setMotion(-0.5, 0, 8.0, -0.5);
    // Strengths 0, 2 and 4 give animations 9, 10 and 11.
    animationSet1((0x12u + self8(F::kStrength)) / 2);
}

// The strike's common start: the own hit-test delay 2, the paid strength and its score.
void payStrike() {
    setSelf8(F::kHitTestDelay, kStrikeHitDelay);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}

void setSideDone() {
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    // Side 1 sets the value 2. The OR keeps the bits of the other sides, and the mask with 7 keeps
    // the shift inside the byte.
    write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
}

} // namespace

// --- of slot 28's block ---

void finishMoveFlipIfGroup() {
    if (animationEnded()) {
        // The flip comes before neutral is entered, so neutral already starts with the new facing.
        if (self8(F::kButtonGroup) != 0)
            setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

void chars3::startAirAttack() {
    setSelf8(F::kSubState, 6);
    setSelf8(F::kCounterHittable, 1);
    // The strength must be read first: the gauge and the frame below both depend on it.
    run(&readButtonStrength);
    const u32 index = self8(F::kStrength) / 2u;
    gainGauge(static_cast<s32>(index));
    // With index 0 to 2 the frames are 18 to 20 for the first group and 21 to 23 for the second;
    // after a directional jump they are 24 to 26 and 27 to 29.
    u32 frame = self8(F::kMoveDirection) != 0 ? kAirAttackFrameAfterDirection : kAirAttackFrame;
    if (self8(F::kButtonGroup) != 0)
        frame += kSecondGroupFrames;
    gCpu.D0 = frame + index;
    loadPlayerFrameForCharacter();
}

void faceThrowDirection() {
    if (selfIsCpu()) {
        run(&faceScreenCentre);
        setSelf8(F::kFacing, gCpu.flagCarry != 0 ? 1 : 0);
        return;
    }
    const u16 stick = self16(F::kRawInput) & 3;
    // Bit 1 gives facing 1 and wins if both bits are set; bit 0 alone gives facing 0.
    if (stick != 0)
        setSelf8(F::kFacing, (stick & 2) != 0 ? 1 : 0);
}

void throwStartGauge1() {
    advancePhase();
    gainGauge(1);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    animationSet1(0);
}

// --- of slot 30's block ---

void recoverUntilEndAndNeutral() {
    if (animationEnded()) {
        tagOpponent();
        return returnToNeutral();
    }
    opponentCancelTest();
    stepPlayerAnimation();
}

// The cancel test comes before the end test, so it also runs on the call that ends the move;
// recoverUntilEndAndNeutral() skips it there.
void recoverUntilEndState04() {
    opponentCancelTest();
    if (animationEnded()) {
        tagOpponent();
        return enterPlayerState04();
    }
    stepPlayerAnimation();
}

void flagSideOnTimer() {
    const u8 timer = static_cast<u8>(self8(F::kScriptTimer) - 1);
    setSelf8(F::kScriptTimer, timer);
    // A start value of 3 counts 2, 1, 0 and then -1 on the fourth call, which sets the bit.
    // Setting it again on later calls changes nothing.
    if (static_cast<s8>(timer) < 0)
        setSideDone();
}

void stepWithSideTimer() {
    flagSideOnTimer();
    stepPlayerAnimation();
}

void stepHeldAnimationOnly() {
    stepHeldOpponentAnimation();
}

void startBounceFromFloor() {
    if (static_cast<s16>(self16(F::kY)) <= static_cast<s16>(self16(F::kFloorY))) {
        setSelf16(F::kY, self16(F::kFloorY));
        setSelf16(F::kPosY, 0);
    }
    startBounce(6);
}

void startBounceBack() {
    startBounce(0x0A);
}

void fallOrBounceThenLand() {
    // A blocked hit is handled before the fall, so the bounce starts from the position of the last
    // call.
    if (static_cast<s8>(self8(F::kAttackContact)) < 0)
        return startBounceFromFloor();
    if (!landedByAirborneTest())
        return stepPlayerAnimation();
    setSelf8(F::kSubState, 8);
    landOnFloor();
    setSelf8(F::kByte0CE, 0);
    animationSet1(0x2C);
}

void isFallingAboveFloorMargin() {
    const bool yes = static_cast<s16>(self16(F::kVertSpeed)) < 0 &&
                     static_cast<u16>(self16(F::kFloorY) + kFallingMargin) < self16(F::kY);
    answerTest(yes);
}

void turnVelocityOnSignal() {
    stepPlayerAnimation();
    // The wait lasts while the cue is not 0, the reverse of riseOnSignal(). The phase must move on
    // with the turn, since a second pass would negate the speeds again.
    if (self8(F::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf32(F::kVelX, byFacing(self32(F::kVelX)));
    setSelf32(F::kAccelX, byFacing(self32(F::kAccelX)));
}

void landThenSlide() {
    const bool atFloor = airborneArc();
    if (!atFloor || static_cast<s32>(self32(F::kVelY)) >= 0)
        return stepPlayerAnimation();
    setSelf8(F::kSubState, 6);
    landOnFloor();
    setSelf32(F::kAccelX, fixed(-0.25));
    animationSet1(0x35);
}

void slideUntilStopped() {
    run(&moveForwardX);
    // A speed of exactly 0 still counts as sliding; only a value below it ends the step.
    if (static_cast<s32>(self32(F::kVelX)) >= 0) // the sign of its whole part
        return;
    advancePhase();
    setSelf32(F::kVelX, 0);
    setSelf32(F::kAccelX, 0);
    setSelf8(F::kByte0CE, 0);
}

void diveStrikeAtHeight() {
    airborneArc();
    const s16 floor = static_cast<s16>(self16(F::kFloorY));
    // With the floor at 40 the arc goes on up to y 224; the first y above that is set to 172 for
    // the strike. The floor answer of the arc is not used.
    if (static_cast<s16>(self16(F::kY)) <= floor + kStrikeHeight)
        return stepPlayerAnimation();
    advancePhase();
    setSelf16(F::kY, static_cast<u16>(floor + kStrikeY));
    setSelf8(F::kHitTestDelay, kStrikeHitDelay);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    // Strengths 0, 2 and 4 give animations 0x3D, 0x41 and 0x45.
    animationSet1(0x3Du + 2u * self8(F::kStrength));
}

void riseOnSignal() {
    stepPlayerAnimation();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    // The rise happens once, because the phase has moved on before it.
    setSelf16(F::kY, static_cast<u16>(self16(F::kY) + kRaiseOnCue));
}

void strikeStart30() {
    advancePhase();
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kPaletteEffect, kStrikePaletteEffect);
    payStrike();
    animationSet1(0x30);
}

void countdownThenNeutral() {
    // A timer of 1 ends on the first call; a timer of 0 wraps to 255 and counts down from there.
    const u8 timer = static_cast<u8>(self8(kPhaseTimer) - 1);
    setSelf8(kPhaseTimer, timer);
    if (timer == 0)
        return returnToNeutral();
    stepPlayerAnimation();
}

void fallUntilFloorPose57() {
    if (!landedByAirborneTest())
        return stepPlayerAnimation();
    advancePhase();
    landOnFloor();
    setSelf8(F::kByte0CE, 0);
    // Landing also clears the flag that kept the player out of pushing.
    setSelf8(F::kNoPush, 0);
    animationSet1(0x57);
}

} // namespace board
