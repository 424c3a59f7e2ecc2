/*
 * Runs the three moves that cost gauge, 0x0C, 0x0E and 0x10, each as a table of phase steps in
 * which a step calls advancePhase when its part is done. All open with gaugeOpening, wait for an
 * animation cue to show the flash, and set the invulnerable timer once the flash is over. The
 * frame cue is the signal between animation and code, so whether a step clears it decides what the
 * next step sees. Velocities and accelerations stay in the player's record from one phase to the
 * next.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

// The file's own steps.
namespace board::slot13::gauge {

namespace {

// dashRun moves first and brakes after, so a full dash covers 8.0 + 7.5 + ... + 0.5 = 68 units in
// 16 steps.
constexpr u32 kS13DashSpeed = fixed(8.0);
constexpr u32 kS13DashBrake = fixed(-0.5);

// The common opening of the gauge moves: the trail, the cost and the score.
void gaugeOpening() {
    advancePhase();
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}
void flash(s16 x, s16 y) {
    showFlash();
    // The casts keep the low 16 bits of a negative offset: the slide's -26 goes out as 0xFFE6.
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
// The flash is over: the opponent's hit stop and the player's safe frames from `table`.
void flashOver(u32 table, const char* name) {
    setSelf8(S13::kFlashShown, 0);
    run(&setOpponentByte5F);
    // The table has four entries by freeze index; for move 0x0E, index 1 gives 14.
    setSelf8(S13::kInvulnerableTimer, sectionByte(table, 4, freezeIndex(), name));
}
void countDownTimer() {
    setSelf8(S13::kScriptTimer, self8(S13::kScriptTimer) - 1);
}

// --- move 0x0C, the gauge projectile ---

void shotOpening() {
    gaugeOpening();
    setSelf8(S13::kScriptTimer, 50);
    animationSet1(28);
}
void shotFlash() {
    // The timer already runs while the cue is awaited, so the 50 set by the opening spans this
    // phase and the next.
    countDownTimer();
    if (cue()) {
        advancePhase();
        clearCue();
        flash(17, 64);
    }
    step();
}
void shotCountdown() {
    countDownTimer();
    // The byte is read as signed and the phase ends below zero, not at it: from 50, the 51st
    // countdown gives -1. A timer that ran out during the flash ends this phase on its first step.
    if (static_cast<s8>(self8(S13::kScriptTimer)) >= 0)
        return step();
    advancePhase();
    setSelf8(S13::kFlashShown, 0);
    setSelf8(S13::kInvulnerableTimer,
             sectionByte(D13::kSafe0C, 4, freezeIndex(), "slot 13 move 0x0C safe frames"));
    animationSet1(29);
}
void shotRelease() {
    step();
    if (!cue())
        return;
    // The phase advances before the spawn, so the move still plays to its end when no projectile
    // can be made.
    advancePhase();
    if (!spawnProjectile(0x020D, static_cast<u8>(strength() + 6), 6, 1, true))
        return;
    // spawnProjectile leaves the new record's address in A4; it is kept here for the writes below.
    const BoardAddress shot = gCpu.A4;
    write8(shot + ProjectileField::kForceStrong, self8(S13::kForceStrong));
    // Strengths 0, 2 and 4 give 2, 3 and 4 hits, with powers 11, 13 and 15 from the table.
    write16(shot + ProjectileField::kHitsLeft, static_cast<u16>(strengthIndex() + 2));
    write8(shot + ProjectileField::kPowerDelay, 2);
    write8(shot + ProjectileField::kPowerPeriod, 8);
    write8(shot + ProjectileField::kPower,
           sectionByte(D13::kGaugeShotPower, 3, strengthIndex(), "slot 13 gauge projectile power"));
}
constexpr Routine kShotRows[] = {&shotOpening, &shotFlash, &shotCountdown, &shotRelease,
                                 &endAnimationToNeutral};
constexpr RoutineTable kShotTable{kShotRows, "slot 13 move 0x0C phases"};

// --- move 0x0E, the dash that turns into a leap ---

void holdOpponentTests() {
    // Written anew on every step of the opening, the flash, the dash and the air dash.
    setSelf8(S13::kHitTestDelay, 2);
}
void startDash() {
    setSelf32(S13::kVelX, kS13DashSpeed);
    setSelf32(S13::kAccelX, kS13DashBrake);
}
void dashOpening() {
    gaugeOpening();
    holdOpponentTests();
    startDash();
    animationSet1(30 + strengthIndex());
}
void dashFlash() {
    holdOpponentTests();
    if (cue()) {
        advancePhase();
        flash(15, 68);
    }
    step();
}
// The dash brakes to a stop, never backwards.
void dashRun() {
    // flashOver clears the flag tested here, so this happens once, on the first step that really
    // dashes.
    if (self8(S13::kFlashShown) != 0)
        flashOver(D13::kSafe0E, "slot 13 move 0x0E safe frames");
    moveXByFacing(self32(S13::kVelX));
    addToLong(S13::kVelX, self32(S13::kAccelX));
    // The brake is zeroed along with the speed; otherwise the next step would push the speed below
    // zero again.
    if (negative(S13::kVelX)) {
        setSelf32(S13::kVelX, 0);
        setSelf32(S13::kAccelX, 0);
    }
}
void dash() {
    holdOpponentTests();
    step();
    // A negative cue starts the leap, 2 restarts the dash and 0 keeps it running. On other values
    // the animation plays without movement.
    const s8 c = signedCue();
    if (c < 0) {
        advancePhase();
        // dashRun may have zeroed the brake. It must be set again, because slot13AirDashStep ends
        // only when the forward speed falls below zero.
        setSelf32(S13::kAccelX, kS13DashBrake);
        setSelf32(S13::kAccelY, fixed(-0.375));
        return velocityFromTable(D13::kLeap, "slot 13 move 0x0E leap");
    }
    if (c == 2) {
        // Clearing the cue turns it into 0, the value that keeps the dash running, so this frame
        // restarts the dash only once.
        clearCue();
        startDash();
        return dashRun();
    }
    if (c == 0)
        dashRun();
}
void leapFall() {
    riseOrFall();
    if (aboveFloor()) {
        // A cue holds the animation on its frame until the landing.
        if (!cue())
            step();
        return;
    }
    advancePhase();
    landOnFloor();
    setSelf8(S13::kCounterHittable, 0);
    run(&requestVoice230);
    step();
}
constexpr Routine kDashRows[] = {&dashOpening,
                                 &dashFlash,
                                 &dash,
                                 &slot13AirDashStep,
                                 &slot13RiseStep,
                                 &leapFall,
                                 &animateToNeutralTagOpponent};
constexpr RoutineTable kDashTable{kDashRows, "slot 13 move 0x0E phases"};

// --- move 0x10, the held slide ---

void slideOpening() {
    gaugeOpening();
    setSelf8(S13::kCrouchPosture, 1);
    setSelf8(S13::kSlideRunning, 1);
    animationSet1(33 + strengthIndex());
}
void slideFlash() {
    step();
    // The cue is left set, because slideBegin waits for it to drop to zero before the slide
    // starts.
    if (!cue())
        return;
    advancePhase();
    flash(-26, 68);
}
void slideBegin() {
    step();
    if (cue())
        return;
    advancePhase();
    flashOver(D13::kSafe10, "slot 13 move 0x10 safe frames");
    // The speed stays at 3.0 until slideRun sees the next cue and sets the brake of -0.25. From
    // there the slide covers 3.0 + 2.75 + ... + 0.25 = 19.5 units.
    setSelf32(S13::kVelX, fixed(3.0));
    setSelf32(S13::kAccelX, 0);
}
void slide() {
    // A negative speed marks the end of the slide and is left in place, so later calls do nothing.
    if (negative(S13::kVelX))
        return;
    moveXByFacing(self32(S13::kVelX));
    addToLong(S13::kVelX, self32(S13::kAccelX));
}
void slideRun() {
    step();
    if (cue()) {
        clearCue();
        advancePhase();
        setSelf32(S13::kAccelX, fixed(-0.25));
    }
    slide();
}
void slideEnd() {
    step();
    // The end of the animation ends the move even if some speed is left.
    if (!animationEnded())
        return slide();
    tagOpponent();
    returnToNeutral();
}
constexpr Routine kSlideRows[] = {&slideOpening, &slideFlash, &slideBegin, &slideRun, &slideEnd};
constexpr RoutineTable kSlideTable{kSlideRows, "slot 13 move 0x10 phases"};

} // namespace

} // namespace board::slot13::gauge

namespace board {

void slot13AirDashStep() {
    using namespace slot13;
    using namespace slot13::gauge;
    holdOpponentTests();
    if (negative(S13::kVelX)) {
        advancePhase();
    } else {
        // While the cue is set only x changes; the height and the airborne flag wait for a frame
        // without one.
        if (!cue()) {
            setSelf8(S13::kAirborne, 1);
            riseOrFall();
        }
        moveXByFacing(self32(S13::kVelX));
        addToLong(S13::kVelX, self32(S13::kAccelX));
    }
    step();
}

// Carries the leap to its top after the forward speed is spent: no x movement here, and the phase
// ends once the vertical speed turns negative.
void slot13RiseStep() {
    using namespace slot13;
    using namespace slot13::gauge;
    riseOrFall();
    if (negative(S13::kVelY))
        advancePhase();
    step();
}

void slot13Move0C() {
    using namespace slot13;
    using namespace slot13::gauge;
    dispatchMovePhase(kShotTable);
}
void slot13Move0E() {
    using namespace slot13;
    using namespace slot13::gauge;
    dispatchMovePhase(kDashTable);
}
void slot13Move10() {
    using namespace slot13;
    using namespace slot13::gauge;
    dispatchMovePhase(kSlideTable);
}

} // namespace board
