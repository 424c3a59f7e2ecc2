/*
 * Runs the special moves of slot 7 as small state machines that work on the shared character
 * record. The move number picks a row of the move table, that row's dispatcher picks the routine
 * of the current phase, and the routine moves the character, steps the animation and changes the
 * phase when a frame cue, a timer or a landing says so. Move and phase numbers go up in twos, so a
 * number is twice its row: phase 12 is row 6. Speeds, timers and flags live in record fields that
 * several moves reuse, so a phase relies on what the one before it stored. Arguments for many
 * routines travel in D0 and D1, which must be loaded right before the call.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/slot07_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S7 = Slot7Field;
using D7 = Slot7Data;

namespace {

void c7LoadRow(u32 table, const char* name) {
    // The 12 longs are three rows of vx, ax, vy, ay, one per strength. Strength 4 gives half 2 and
    // row 8, so entries 8 to 11 are read; a larger strength would index past the table.
    const u32 row = 4 * c7Half();
    c7SetMotion(tableLong(table, 12, row, name), tableLong(table, 12, row + 1, name),
                tableLong(table, 12, row + 2, name), tableLong(table, 12, row + 3, name));
}
// Callers come here after c7VerticalStep has returned true, so position and ground state are
// already settled and just the voice request is left.
void c7Land() {
    run(&requestVoice230);
}
void c7MarkThrownAndNeutral() {
    run(&setOpponentGrabProtection);
    run(&returnToNeutral);
}
void c7PayGaugeMove() {
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}
void c7Flash(s16 x, s16 y) {
    // The cast keeps the low 16 bits, so a negative offset travels as a 16-bit two's complement
    // word: -40 becomes 0xFFD8.
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
u8 c7Freeze(u32 table, const char* name) {
    return tableByte(table, 4, freezeIndex(), name);
}

// --- move 0: the jumping grab ---

void c7GrabStart() {
    advancePhase();
    setSelf8(S7::kByte0CE, 1);
    gainGauge(5);
    run(&addMatchScore);
    if (self8(S7::kGaugeAttack) != 0)
        setSelf8(S7::kScoredByStrength, 1);
    // The speeds are loaded now but first used in the flight phase; the take-off phase between
    // them does not move the character.
    c7LoadRow(D7::kMove0Velocities, "c7Move0Velocities");
    animationSet1(7);
}
void c7GrabTakeOff() {
    // The character stays on the ground for as long as the cue is set. The 10 stored below is the
    // number of failed grab tries the CPU gets in flight.
    if (!c7CueSet()) {
        advancePhase();
        setSelf8(S7::kAirborne, 1);
        setSelf8(S7::kScriptTimer, 10);
    }
    step();
}
void c7GrabLanding() {
    // Phase 14 is the last row, so a flight that ends on the floor without a grab or an attack
    // skips the carry, release and attack rows.
    setPhase(14);
    setSelf8(S7::kByte0CE, 0);
    c7Land();
    animationSet1(0x0B);
}
void c7GrabAirAttack() {
    // Phase 12 is c7GrabAirAttackFall, which steps only vertically, so the forward speed left in
    // the record has no more effect.
    setPhase(12);
    // As a signed value this is -0x5800, a steady downward pull added to vy on each vertical step.
    setSelf32(S7::kAccelY, 0xFFFFA800u);
    setSelf8(S7::kCounterHittable, 1);
    animationSet1(0x0A);
}
// The grab: only an opponent standing free and in the throw's range.
bool c7TryGrab() {
    // The two opponent flags are tested first, so the reach routine runs only when both are zero.
    // On success the phase, motion and animation have already changed, and the caller must return
    // without stepping or moving again.
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S7::kEdgeContact) != 0 || read8(opponent + S7::kCrouchPosture) != 0 ||
        !askWithD0(&testThrowReach, kC7JumpGrab))
        return false;
    advancePhase();
    c7SetMotion(fixed(2.0), 0, fixed(4.0), 0xFFFFA800u);
    gainGauge(7);
    animationSet1(8);
    // Runs last because the opponent is placed to match the animation just chosen.
    run(&positionOpponentAndSetFrameB);
    return true;
}
void c7GrabFlight() {
    run(&moveForwardX);
    if (c7VerticalStep())
        return c7GrabLanding();
    // No grab or attack can start while the character is still rising or at the very top; vy has
    // to be below zero.
    if (static_cast<s32>(self32(S7::kVelY)) >= 0)
        return step();
    if (!selfIsCpu()) {
        // Pressing or releasing a button in the low three bits counts, so letting go of a held
        // button also triggers the try. A try that fails turns into the air attack at once.
        const u8 groupA = (self8(S7::kPressedHigh) | self8(S7::kReleasedHigh)) & 0x07;
        if (groupA == 0)
            return step();
        if (!c7TryGrab())
            c7GrabAirAttack();
        return;
    }
    // The CPU needs no button and tries on each falling call. Every failure takes 1 off the timer,
    // so with 10 stored at take-off the tenth failure starts the air attack.
    if (c7TryGrab())
        return;
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    if (left == 0)
        return c7GrabAirAttack();
    step();
}
void c7GrabCarry() {
    // While the cue is set both characters hang in place and only the animation runs; the fall
    // starts once it clears.
    if (c7CueSet()) {
        step();
    } else {
        run(&moveForwardX);
        if (c7VerticalStep()) {
            advancePhase();
            write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 0x40);
            askWithD0(&applyHitWithSpark, kC7JumpGrabSlam);
            animationSet1(9);
        } else {
            step();
        }
    }
    // Runs on every path and after the movement, so the held opponent follows the new position and
    // frame.
    run(&positionOpponentAndSetFrame);
}
void c7GrabRelease() {
    if (c7CueSet()) {
        advancePhase();
        write8(selfOpponent() + S7::kHeld, 1);
        // applyThrowImpact takes the throw number from D0, so nothing may change D0 between these
        // two lines.
        gCpu.D0 = kC7JumpGrab;
        run(&applyThrowImpact);
        setSelf8(S7::kByte0CE, 0);
    }
    step();
    run(&positionOpponentAndSetFrame);
}
void c7GrabAirAttackFall() {
    if (!c7VerticalStep())
        return step();
    advancePhase();
    setSelf8(S7::kByte0CE, 0);
    c7Land();
    animationSet1(0x0B);
}
// The order is fixed by the phase numbers: setPhase(12) and setPhase(14) above name rows 6 and 7,
// and advancePhase moves on to the next row. Inserting a row means changing those numbers.
constexpr Routine kC7GrabRows[] = {&c7GrabStart,         &c7GrabTakeOff,  &c7GrabFlight,
                                   &c7GrabCarry,         &c7GrabRelease,  &animateToNeutralWithCancel,
                                   &c7GrabAirAttackFall, &endMoveToCrouch};
constexpr RoutineTable kC7GrabTable{kC7GrabRows, "slot 7 move 0 phases"};

// --- move 2: the dash with follow-ups ---

u32 c7DashAnimation(u32 normal, u32 negative) {
    // The level is read again at each animation change, so both sets must offer the same stages:
    // 0x0C to 0x10 match 0x32 to 0x36.
    return selfLevel() < 0 ? negative : normal;
}
bool c7DashFollowUpAsked() {
    if (selfIsCpu()) {
        // The CPU follows up by distance instead of buttons: within 48 at strength 0, within 96 at
        // the others, both limits included.
        const u16 reach = strength() == 0 ? 48 : 96;
        return self16(S7::kOpponentBoxDistance) <= reach;
    }
    return (self8(S7::kPressedHigh) & 0x70) != 0;
}
void c7DashStart() {
    advancePhase();
    setSelf8(S7::kByte0CE, 1);
    gainGauge(5);
    run(&addMatchScore);
    c7SetMotion(fixed(8.0), 0, 0, 0);
    setSelf16(S7::kMoveTimer, 30);
    // The brake is only stored here. The acceleration stays 0, so the run keeps its speed of 8.0
    // until a later phase copies the brake into it.
    setSelf32(S7::kBrake, fixed(-0.5));
    animationSet1(c7DashAnimation(0x0C, 0x32));
}
void c7DashFollowUp() {
    // The strength of the dash itself picks the follow-up, not the button pressed now. Phase 6 is
    // c7DashEnd, which takes no further input, and phase 8 is the leap.
    switch (strength()) {
    case 0:
        setPhase(6);
        setSelf32(S7::kAccelX, self32(S7::kBrake));
        setSelf16(S7::kMoveTimer, 8);
        return animationSet1(c7DashAnimation(0x0D, 0x33));
    case 2:
        setPhase(6);
        // The acceleration is left alone: asked for during the run it is still 0, so this
        // follow-up slides at full speed whenever its cue is clear.
        setSelf8(S7::kCrouchPosture, 1);
        return animationSet1(c7DashAnimation(0x0E, 0x34));
    default:
        setPhase(8);
        return animationSet1(c7DashAnimation(0x0F, 0x35));
    }
}
void c7DashRun() {
    // Asked before moving, so a follow-up starts from the position of the previous call.
    if (c7DashFollowUpAsked())
        return c7DashFollowUp();
    moveForwardXStopAtZero();
    const u16 left = static_cast<u16>(self16(S7::kMoveTimer) - 1);
    setSelf16(S7::kMoveTimer, left);
    // The run ends on the 30th call or as soon as the opponent is nearer than 32, whichever comes
    // first.
    if (left != 0 && self16(S7::kOpponentBoxDistance) >= 32)
        return step();
    // A player goes to c7DashBrake, where a follow-up can still be asked for; the CPU goes
    // straight to c7DashEnd.
    setPhase(selfIsCpu() ? 6 : 4);
    setSelf32(S7::kAccelX, self32(S7::kBrake));
    setSelf16(S7::kMoveTimer, 8);
    animationSet1(c7DashAnimation(0x0D, 0x33));
}
void c7DashEnd() {
    if (animationEnded())
        return c7MarkThrownAndNeutral();
    if (!c7CueSet())
        moveForwardXStopAtZero();
    step();
}
void c7DashBrake() {
    // The timer of 8 gives eight calls in which a press is accepted, including the one that brings
    // it to 0. After that the phase behaves just like c7DashEnd.
    if (self16(S7::kMoveTimer) != 0) {
        setSelf16(S7::kMoveTimer, self16(S7::kMoveTimer) - 1);
        if ((self8(S7::kPressedHigh) & 0x70) != 0)
            return c7DashFollowUp();
    }
    c7DashEnd();
}
void c7DashLeap() {
    if (!c7CueSet()) {
        advancePhase();
        setSelf8(S7::kAirborne, 1);
        // Starting at floor height, vy 5.0 with -0.5 per step brings y back to the floor on the
        // 21st vertical step, with vy at -5.5, and that step lands.
        c7SetMotion(fixed(7.0), fixed(-0.0625), fixed(5.0), fixed(-0.5));
    }
    step();
}
void c7DashLeapFall() {
    moveForwardXStopAtZero();
    if (!c7VerticalStep())
        return step();
    advancePhase();
    c7Land();
    movePixelsByFacing(24);
    animationSet1(c7DashAnimation(0x10, 0x36));
}
// Also the last row of move 0x0A. It leaves through player state 04 instead of returnToNeutral.
void c7DashLeapEnd() {
    if (!animationEnded())
        return step();
    run(&setOpponentGrabProtection);
    run(&enterPlayerState04);
}
constexpr Routine kC7DashRows[] = {&c7DashStart, &c7DashRun,      &c7DashBrake,  &c7DashEnd,
                                   &c7DashLeap,  &c7DashLeapFall, &c7DashLeapEnd};
constexpr RoutineTable kC7DashTable{kC7DashRows, "slot 7 move 2 phases"};

// --- move 4: the charged rush ---

void c7RushStart() {
    advancePhase();
    c7PayGaugeMove();
    run(&spawnTrailCopiesB);
    setSelf8(S7::kScriptTimer, 4);
    // The full strength is added, not half, because the start and strike animations alternate:
    // 0x1B, 0x1D, 0x1F here and 0x1C, 0x1E, 0x20 for the strike.
    animationSet1(0x1B + strength());
}
void c7RushCharge() {
    // This countdown does not step the animation, so the pose holds for four calls; the next phase
    // holds it for another 0x38, or 56.
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    if (left != 0)
        return;
    advancePhase();
    setSelf8(S7::kScriptTimer, 0x38);
    setSelf8(S7::kExclusiveRun, self8(S7::kForceStrong) != 0 ? 1 : 0xFF);
    c7Flash(-40, 60);
}
void c7RushFreeze() {
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    if (left != 0)
        return;
    advancePhase();
    // Ends the exclusive run begun in c7RushCharge. The speeds are cleared because c7RushRun moves
    // the character before any cue has set new ones.
    setSelf8(S7::kExclusiveRun, 0);
    setSelf32(S7::kVelX, 0);
    setSelf32(S7::kAccelX, 0);
    run(&setOpponentByte5F);
    setSelf8(S7::kInvulnerableTimer, c7Freeze(D7::kFreezeA, "c7FreezeA"));
}
void c7RushRun() {
    // Stepping comes first, so the tests below see the cue and frame word of the new frame.
    step();
    if (animationEnded()) {
        setPhase(10);
        return animationSet1(0x1C + strength());
    }
    // This frame word branches into the backward hop. An animation that ends without it jumps to
    // phase 10, the strike, and skips the hop.
    if (self16(S7::kFrameWord) == 0xFF03) {
        advancePhase();
        c7SetMotion(fixed(-3.5), 0, fixed(9.0), fixed(-1.0));
        setSelf8(S7::kAirborne, 1);
        return;
    }
    if (c7CueSet()) {
        // Clearing the cue makes the burst happen once; otherwise the speed would return to 8.0 on
        // each call while the cue stayed set.
        setSelf8(S7::kFrameCue, 0);
        setSelf32(S7::kVelX, fixed(8.0));
        setSelf32(S7::kAccelX, fixed(-0.5));
    }
    moveForwardXStopAtZero();
}
void c7RushHop() {
    // Plain moveForwardX is needed here, since the hop's speed is negative and
    // moveForwardXStopAtZero would cancel it.
    run(&moveForwardX);
    if (!c7VerticalStep())
        return step();
    setPhase(10);
    animationSet1(0x1C + strength());
}
void c7RushStrike() {
    if (c7CueSet()) {
        advancePhase();
        // The strike has no vertical step and so no landing to end the airborne state; c7RushEnd
        // clears the flag by hand.
        setSelf8(S7::kAirborne, 1);
        setSelf32(S7::kVelX, fixed(14.0));
        setSelf32(S7::kAccelX, fixed(-0.375));
    }
    step();
}
void c7RushEnd() {
    moveForwardXStopAtZero();
    if (!animationEnded())
        return step();
    setSelf8(S7::kAirborne, 0);
    c7MarkThrownAndNeutral();
}
constexpr Routine kC7RushRows[] = {&c7RushStart, &c7RushCharge, &c7RushFreeze, &c7RushRun,
                                   &c7RushHop,   &c7RushStrike, &c7RushEnd};
constexpr RoutineTable kC7RushTable{kC7RushRows, "slot 7 move 4 phases"};

// --- move 6: the jump attack ---

void c7JumpStart() {
    advancePhase();
    setSelf8(S7::kByte0CE, 1);
    gainGauge(9);
    run(&addMatchScore);
    animationSet1(0x11 + c7Half());
}
void c7JumpTakeOff() {
    step();
    // Waits on the sign bit of the cue, unlike the phases that test for nonzero: a positive cue
    // lets the jump start.
    if (static_cast<s8>(self8(S7::kFrameCue)) < 0)
        return;
    advancePhase();
    setSelf8(S7::kAirborne, 1);
    c7LoadRow(D7::kMove6Velocities, "c7Move6Velocities");
}
void c7JumpRise() {
    run(&moveForwardX);
    c7VerticalStep();
    // Both conditions are needed: a cue during the rise is ignored, and a fall without one keeps
    // its forward speed. From here the character drops straight down.
    if (static_cast<s32>(self32(S7::kVelY)) < 0 && c7CueSet()) {
        advancePhase();
        setSelf32(S7::kVelX, 0);
        setSelf32(S7::kAccelX, 0);
        return animationSet1(0x14 + c7Half());
    }
    step();
}
void c7JumpFall() {
    if (!c7VerticalStep())
        return step();
    advancePhase();
    setSelf8(S7::kByte0CE, 0);
    c7Land();
    animationSet1(0x17 + c7Half());
}
constexpr Routine kC7JumpRows[] = {&c7JumpStart, &c7JumpTakeOff, &c7JumpRise, &c7JumpFall, &endSpecialMove};
constexpr RoutineTable kC7JumpTable{kC7JumpRows, "slot 7 move 6 phases"};

// --- moves 8 and 0x0C: the counters ---

constexpr Routine kC7CounterRows[] = {&advanceSpawnEffect5AndStep, &finishMoveToNeutral};
constexpr RoutineTable kC7CounterTable{kC7CounterRows, "slot 7 counter phases"};

// --- move 0x0A: the rising multi-hit ---

void c7RisingStart() {
    advancePhase();
    setSelf8(S7::kByte1D1, 0);
    setSelf8(S7::kByte1D2, 0);
    run(&spawnTrailCopiesB);
    c7PayGaugeMove();
    animationSet1(0x24);
}
void c7RisingLaunch() {
    step();
    if (c7CueSet())
        return;
    // The cue has cleared, so the launch begins. Contact is wiped here so that c7RisingUp sees
    // only hits made during the rise.
    advancePhase();
    setSelf8(S7::kAirborne, 1);
    c7SetMotion(fixed(10.0), fixed(-0.375), fixed(9.0), fixed(-0.625));
    setSelf8(S7::kExclusiveRun, 0);
    setSelf8(S7::kAttackContact, 0);
    run(&setOpponentByte5F);
    setSelf8(S7::kInvulnerableTimer, c7Freeze(D7::kFreezeB, "c7FreezeB"));
    animationSet1(0x25 + c7Half());
}
void c7RisingFall() {
    // Phase 10 is c7RisingLand. With vy at 0 its first step leaves y unchanged and only then makes
    // vy negative, so the drop builds up from rest.
    setPhase(10);
    c7SetMotion(0, 0, 0, 0xFFFFAA00u);
    animationSet0(0x21);
}
void c7VerticalOnly() {
    // Same arithmetic as c7VerticalStep without the floor test, so the rising phases cannot end in
    // a landing.
    setSelf32(S7::kPosY, self32(S7::kPosY) + self32(S7::kVelY));
    setSelf32(S7::kVelY, self32(S7::kVelY) + self32(S7::kAccelY));
}
void c7RisingUp() {
    moveForwardXStopAtZero();
    c7VerticalOnly();
    if (c7CueSet()) {
        // The multi-hit part goes on only if the rise connected. The contact is then used up, so
        // each later cue needs a fresh hit.
        if (self8(S7::kAttackContact) == 0)
            return c7RisingFall();
        advancePhase();
        c7SetMotion(fixed(1.0), 0, fixed(1.0), 0);
        setSelf8(S7::kAttackContact, 0);
    }
    step();
}
void c7RisingHits() {
    if (animationEnded())
        return c7RisingFall();
    if (c7CueSet()) {
        // A call with the cue set checks for contact and does not move. Between cues the character
        // drifts at the constant 1.0 speeds set by c7RisingUp.
        if (self8(S7::kAttackContact) == 0)
            return c7RisingFall();
        setSelf8(S7::kAttackContact, 0);
    } else {
        moveForwardXStopAtZero();
        c7VerticalOnly();
    }
    step();
}
void c7RisingLand() {
    if (!c7VerticalStep())
        return step();
    advancePhase();
    c7Land();
    animationSet1(0x37 + c7Half());
}
constexpr Routine kC7RisingRows[] = {&c7RisingStart, &spawnEffect7OnEvent, &c7RisingLaunch, &c7RisingUp,
                                     &c7RisingHits,  &c7RisingLand,        &c7DashLeapEnd};
constexpr RoutineTable kC7RisingTable{kC7RisingRows, "slot 7 move 0x0A phases"};

// --- move 0x0E: the button move ---

void c7ButtonStart() {
    advancePhase();
    setSelf8(S7::kByte0CE, 1);
    // The move uses up one setup permission unless it is done as a gauge attack.
    if (self8(S7::kGaugeAttack) == 0)
        setSelf8(S7::kSetupPermission, self8(S7::kSetupPermission) - 1);
    setSelf8(S7::kCounterHittable, 0);
    setSelf8(S7::kCrouchPosture, 0);
    animationSet1(0x1A);
}
constexpr Routine kC7ButtonRows[] = {&c7ButtonStart, &finishMoveToNeutral};
constexpr RoutineTable kC7ButtonTable{kC7ButtonRows, "slot 7 move 0x0E phases"};

// --- move 0x10: the gauge-mode activation ---

void c7ActivationFlash() {
    if (self8(S7::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S7::kExclusiveRun, 0xFF);
        setSelf8(S7::kScriptTimer, 30);
        // The effect offset depends on the stance: (-2, 74) in the air, (-27, 105) on the ground.
        gCpu.D0 = static_cast<u16>(airborne() ? -2 : -27);
        gCpu.D1 = airborne() ? 74 : 105;
        run(&spawnEffect43);
        run(&clearCommandStepStatesShort);
    }
    step();
}
void c7ActivationHold() {
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    if (left != 0)
        return step();
    if (airborne()) {
        setPlayerState(0x02060002);
        // An activation in the air may leave no downward acceleration; a value of zero or more is
        // replaced by -0x5600 so that the character comes down again.
        if (static_cast<s32>(self32(S7::kAccelY)) >= 0)
            setSelf32(S7::kAccelY, 0xFFFFAA00u);
    }
    run(&startGaugeMode);
}
constexpr Routine kC7ActivationRows[] = {&startGaugeModeActivation, &c7ActivationFlash, &c7ActivationHold};
constexpr RoutineTable kC7ActivationTable{kC7ActivationRows, "slot 7 move 0x10 phases"};

// --- move 0x12: the turning slide ---

void moveByDirection3C() {
    // Travel follows the stored direction, not the facing, which the slide flips. The subtraction
    // from 0u negates by unsigned wraparound, so no signed overflow can occur. Position uses the
    // old speed before the acceleration is added.
    setSelf32(S7::kPosX, self32(S7::kPosX) +
                             (self8(S7::kMoveDirection) != 0 ? self32(S7::kVelX) : 0u - self32(S7::kVelX)));
    setSelf32(S7::kVelX, self32(S7::kVelX) + self32(S7::kAccelX));
    if (static_cast<s32>(self32(S7::kVelX)) < 0) {
        setSelf32(S7::kVelX, 0);
        setSelf32(S7::kAccelX, 0);
    }
}
void c7SlideSpeeds(u32 part) {
    // The table holds two parts of three strengths, each a speed and an acceleration. Part 1 at
    // strength 4 gives 6 + 4 = 10, so entries 10 and 11, the last two, are read.
    const u32 row = 6 * part + 2 * c7Half();
    setSelf32(S7::kVelX, tableLong(D7::kMove12Velocities, 12, row, "c7Move12Velocities"));
    setSelf32(S7::kAccelX, tableLong(D7::kMove12Velocities, 12, row + 1, "c7Move12Velocities"));
}
void c7SlideStart() {
    advancePhase();
    setSelf8(S7::kByte0CE, 1);
    gainGauge(2);
    run(&addMatchScore);
    c7SlideSpeeds(0);
    // The direction must be saved before the facing is flipped; in the other order the slide would
    // travel the opposite way.
    setSelf8(S7::kMoveDirection, self8(S7::kFacing));
    setSelf8(S7::kFacing, self8(S7::kFacing) ^ 1);
    animationSet1(0x21 + c7Half());
}
void c7SlideTurn() {
    step();
    moveByDirection3C();
    if (c7CueSet())
        return;
    advancePhase();
    // The second flip undoes the one in c7SlideStart, while the travel direction stays the same
    // and only the speeds change.
    setSelf8(S7::kFacing, self8(S7::kFacing) ^ 1);
    c7SlideSpeeds(1);
}
void c7SlideOn() {
    moveByDirection3C();
    if (animationEnded())
        return c7MarkThrownAndNeutral();
    run(&testOpponentState0CE);
    step();
    if (c7CueSet())
        setSelf8(S7::kByte0CE, 0);
}
constexpr Routine kC7SlideRows[] = {&c7SlideStart, &c7SlideTurn, &c7SlideOn};
constexpr RoutineTable kC7SlideTable{kC7SlideRows, "slot 7 move 0x12 phases"};

// --- move 0x14: the full-gauge grab ---

void c7FullStart() {
    advancePhase();
    setSelf8(S7::kMoveDirection, self8(S7::kFacing));
    setSelf8(S7::kCounterHittable, 0);
    run(&spawnTrailCopiesA);
    gainGauge(-144);
    run(&addMatchScoreByStrength);
    animationSet1(0x29);
}
void c7FullFlash() {
    if (c7CueSet()) {
        advancePhase();
        setSelf8(S7::kExclusiveRun, 0xFF);
        c7Flash(10, 0x58);
    }
    step();
}
void c7FullFlashEnd() {
    if (!c7CueSet()) {
        advancePhase();
        setSelf8(S7::kExclusiveRun, 0);
    }
    step();
}
void c7FullTest() {
    if (!c7CueSet())
        return step();
    // A refused throw goes to phase 14, the last row, which lets the current animation run out
    // with the opponent untouched.
    if (!askWithD0(&testThrowAllowed, kC7FullGaugeThrow))
        return setPhase(14);
    advancePhase();
    animationSet1(0x2A);
    run(&positionOpponentAndSetFrame);
}
// The flash after a hit: the colour read at the byte offset +0x3A, which falls by 2 a frame.
u16 c7FlashColour() {
    // The move timer serves as a byte offset into a table of words, hence the division: offset 8
    // reads entry 4.
    const u16 offset = self16(S7::kMoveTimer);
    return tableWord(D7::kFlashColours, kC7FlashColourCount, offset / 2u, "c7FlashColours");
}
void c7BackdropColour(u16 colour) {
    gCpu.D0 = colour;
    runScreenRoutine(&CharacterScreenRoutines::setBackdropColour);
}
void c7FlashStep() {
    // The offset drops before the colour is read. A hit stores 10, so entries 4, 3, 2, 1, 0 are
    // shown and entry 0 then stays. Stored offsets must be even, or the subtraction would step
    // past 0.
    if (self16(S7::kMoveTimer) != 0)
        setSelf16(S7::kMoveTimer, self16(S7::kMoveTimer) - 2);
    c7BackdropColour(c7FlashColour());
}
void c7HoldStep() {
    const s8 cue = static_cast<s8>(self8(S7::kFrameCue));
    // A negative cue is the release. It undoes the backdrop, layer and palette changes of the hold
    // before the opponent is thrown.
    if (cue < 0) {
        advancePhase();
        c7BackdropColour(0xFFFF);
        runScreenRoutine(&CharacterScreenRoutines::clearLayerOverrideForSide);
        setSelf8(S7::kPaletteEffect, 0);
        const BoardAddress opponent = selfOpponent();
        write8(opponent + S7::kHeld, 1);
        write8(opponent + S7::kHeavyKnockdown, 1);
        write8(opponent + S7::kPaletteEffect, 0);
        askWithD0(&applyHitWithSpark, kC7FullGaugeRelease);
        // The hit before this used D0 for its own number, so the throw number must be loaded
        // again.
        gCpu.D0 = kC7FullGaugeThrow;
        run(&applyThrowImpact);
        c7SetMotion(fixed(-2.5), 0, fixed(5.5), fixed(-0.3125));
        setSelf8(S7::kAirborne, 1);
        return;
    }
    // The frame byte is itself the hit number. Clearing it afterwards keeps one frame from hitting
    // twice, and the 10 restarts the flash.
    if (cue > 0 && self8(S7::kFrameWord) != 0) {
        askWithD0(&applyHitWithSpark, self8(S7::kFrameWord));
        setSelf8(S7::kFrameWord, 0);
        setSelf16(S7::kMoveTimer, 10);
    }
    setSelf8(S7::kOnScreen, self8(S7::kFrameCue));
    c7FlashStep();
    run(&positionOpponentAndSetFrame);
}
void c7FullHoldStart() {
    step();
    if (!c7CueSet())
        return run(&positionOpponentAndSetFrame);
    // The phase must advance before c7HoldStep runs, since a release in that same call advances
    // once more, to the landing row.
    advancePhase();
    setSelf16(S7::kMoveTimer, 0);
    setSelf8(S7::kPaletteEffect, 24);
    write8(selfOpponent() + S7::kPaletteEffect, 24);
    runScreenRoutine(&CharacterScreenRoutines::setLayerOverrideForSide);
    c7HoldStep();
}
void c7FullHold() {
    step();
    c7HoldStep();
}
void c7FullLand() {
    // The release gave a negative speed, so the variant that stops at zero would cancel the hop
    // back.
    run(&moveForwardX);
    if (!c7VerticalStep())
        return step();
    advancePhase();
    // Vitality is read as signed: below zero the move ends at once, without the landing voice and
    // animation, while exactly 0 still plays them.
    if (static_cast<s16>(read16(selfOpponent() + S7::kVitality)) < 0)
        return run(&returnToNeutral);
    c7Land();
    animationSet1(0x2C);
}
constexpr Routine kC7FullRows[] = {&c7FullStart,     &c7FullFlash, &c7FullFlashEnd, &c7FullTest,
                                   &c7FullHoldStart, &c7FullHold,  &c7FullLand,     &endAnimationToNeutral};
constexpr RoutineTable kC7FullTable{kC7FullRows, "slot 7 move 0x14 phases"};

// The table is a template argument, so each instance is a plain function without parameters and
// fits into a Routine array.
template <const RoutineTable& Table> void c7Phases() {
    dispatchMovePhase(Table);
}

// The row is half the move number, so moves 8 and 0x0C, rows 4 and 6, can share the counter
// phases. A new move has to go at the end to keep the numbers valid.
constexpr Routine kC7MoveRows[] = {
    &c7Phases<kC7GrabTable>,    &c7Phases<kC7DashTable>,    &c7Phases<kC7RushTable>,
    &c7Phases<kC7JumpTable>,    &c7Phases<kC7CounterTable>, &c7Phases<kC7RisingTable>,
    &c7Phases<kC7CounterTable>, &c7Phases<kC7ButtonTable>,  &c7Phases<kC7ActivationTable>,
    &c7Phases<kC7SlideTable>,   &c7Phases<kC7FullTable>,
};
constexpr RoutineTable kC7MoveTable{kC7MoveRows, "slot 7 moves"};

} // namespace

// The only function here visible outside, since the tables and phases sit in the unnamed
// namespace.
void c7MoveDispatcher() {
    dispatchMove(kC7MoveTable);
}

} // namespace board
