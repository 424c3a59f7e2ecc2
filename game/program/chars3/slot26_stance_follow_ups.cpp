/*
 * Carries two moves that follow the stance. Move 0x10 counts down the leap set up by
 * slot26EndStanceStrike, rides the companion named by kEffectLink, then dives into one of two
 * throws, a crossing drop, or a hop if nothing connects. Move 0x12 rises into a grab and either
 * falls back into the stance or drops with the opponent to a ready phase, where buttons and
 * directions pick a throw, a dash or a rise. Animation cues time many of the phase changes, and
 * several steps clear the cue they act on so that it counts once.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the leap at the tag, its ride and dive (move 0x10), and the stance's
// jump with its rising grab and follow-ups (move 0x12).
namespace board::slot26::follow_ups {

namespace {

using F = CompanionField;

constexpr u8 kHumanButtons0700 = 0x07, kHumanButtons7000 = 0x70, kHumanButtons = 0x77;
constexpr u8 kTagLeaveTimer = 20;
// Signed 16.16 amounts added to y per frame: 0x0002F000 is 2.9375 and 0xFFFD1000 is -2.9375.
constexpr u32 kLeapRise = 0x0002F000, kDropFall = 0xFFFD1000;
constexpr s16 kTagRideX = -46, kTagRideY = 94;
constexpr s16 kCrossingPast = 80;
constexpr u8 kDiveReach = 0x2C;
constexpr u8 kThrowASlam = 0x2C, kThrowBSlam = 0x2D;
constexpr u8 kRisingGrab = 0x2E, kThrow2F = 0x2F, kThrow30 = 0x30;
constexpr u8 kSpark = 0x37, kThrowSpark = 0x35, kLandingSpark = 0x5B;
constexpr u8 kDragFrames = 2, kSlamPause = 16, kReadyFrames = 30;

enum DamageRow : u32 { kDiveDamage, kCrossingDrop, kThrowA, kThrowB, kDashOrRise, kThrows };

// Rows are three bytes wide, so kThrowB (3) with a strength row of 2 reads byte 11. The enum's
// order is the table's order.
void damageOverride(DamageRow row) {
    setSelf8(S26::kDamageOverride,
             read8(chars3Data(D26::kFollowUpDamage + 3 * row + strengthRow("slot 26 follow-up damage"))));
}
BoardAddress tag() {
    return addressFromWord(self16(S26::kEffectLink));
}
bool humanWithoutDirection() {
    return !selfIsCpu() && (self16(S26::kDirectionInput) & 3) == 0;
}
void addX(u32 v) {
    setSelf32(S26::kPosX, self32(S26::kPosX) + v);
}
void addY(u32 v) {
    setSelf32(S26::kPosY, self32(S26::kPosY) + v);
}
// The word distance to the opponent plus `extra`, wrapped to 16 bits, as a speed that covers it in
// 32 frames.
u32 speedOver32Frames(s16 extra) {
    // An opponent 64 to the left with no extra gives -64, which becomes -2.0 a frame. The cast to
    // signed before the shift keeps the leftward sign.
    const u16 distance = static_cast<u16>(read16(selfOpponent() + S26::kX) - self16(S26::kX) + extra);
    return static_cast<u32>(static_cast<s32>(static_cast<u32>(distance) << 16) >> 5);
}
void sparkAndImpact(u8 impact) {
    withD0(&spawnHitSparkForAttack, kSpark);
    withD0(&applyThrowImpact, impact);
}
// Lowers before testing: a load of 2 answers true on the second call, and a timer already at 0
// would wrap to 255.
bool countDownMoveTimer() {
    setSelf8(S26::kMoveTimer, static_cast<u8>(self8(S26::kMoveTimer) - 1));
    return self8(S26::kMoveTimer) == 0;
}
// The riding offset for the cue (0, 1 or 2): any other cue is bad data, read as row 0.
void rideAtCue(BoardAddress t) {
    const u32 row = checkedTableIndex(cue(), kS26RidingRows, "slot 26 riding offsets");
    const s16 dx = static_cast<s16>(read16(chars3Data(D26::kRidingOffsets + 4 * row)));
    const s16 dy = static_cast<s16>(read16(chars3Data(D26::kRidingOffsets + 4 * row + 2)));
    setSelf16(S26::kX, static_cast<u16>(read16(t + F::kX) + (self8(S26::kFacing) != 0 ? dx : -dx)));
    setSelf16(S26::kY, static_cast<u16>(read16(t + F::kY) + dy));
}

// --- move 0x10 ---

constexpr u8 kRide = 2, kDive = 4, kThrowAHold = 6, kThrowALand = 8, kRecover = 0x0A, kCrossing = 0x0C,
             kThrowBHold = 0x0E, kThrowBDrag = 0x10, kThrowBPause = 0x12, kHop = 0x14, kHopLanded = 0x16;

// The leap lasts the 32 frames over which slot26EndStanceStrike spread its distance. Then x and y
// are set from the companion itself, so rounding in the speed does not carry into the ride.
void tagLeap() {
    run(&moveAirborneAndTestFloor);
    addY(kLeapRise);
    run(&slot26ReadStrikeGroup);
    setSelf16(S26::kStanceTimer, static_cast<u16>(self16(S26::kStanceTimer) - 1));
    if (self16(S26::kStanceTimer) != 0)
        return step();
    setPhase(kRide);
    setSelf8(S26::kAttackContact, 0);
    const BoardAddress t = tag();
    // With the companion at x 200 the rider is put at 154 for a nonzero facing and at 246 for
    // facing 0.
    setSelf16(S26::kX,
              static_cast<u16>(read16(t + F::kX) + (self8(S26::kFacing) != 0 ? kTagRideX : -kTagRideX)));
    setSelf16(S26::kY, static_cast<u16>(read16(t + F::kY) + kTagRideY));
    animationSet1(0x29);
}
void tagRide() {
    const BoardAddress t = tag();
    // Buttons are read until the frame event comes, so the last press during the leap or the ride
    // decides what follows.
    if (self8(S26::kFrameEvent) == 0) {
        run(&slot26ReadStrikeGroup);
        step();
        return rideAtCue(t);
    }
    setPhase(kDive);
    setSelf8(S26::kAirborne, 1);
    write8(t + F::kCountdown, kTagLeaveTimer);
    setSelf32(S26::kVelY, fixed(6.0));
    setSelf32(S26::kAccelY, fixed(-0.375));
    setSelf32(S26::kAccelX, 0);
    setSelf8(S26::kDownHitMode, 0xFF);
    setSelf8(S26::kAttackContact, 0);
    // The crossing replaces the phase and down-hit mode set just above. It needs a human with
    // neither low direction bit set and a 0x70 press, which is what makes the button group
    // nonzero.
    if (humanWithoutDirection() && self8(S26::kButtonGroup) != 0) {
        setPhase(kCrossing);
        setSelf8(S26::kDownHitMode, 0);
        // Aims 80 past the opponent: with the opponent 80 to the right and a nonzero facing, the
        // sum is 160, or 5.0 a frame.
        setSelf32(S26::kVelX, speedOver32Frames(self8(S26::kFacing) != 0 ? kCrossingPast : -kCrossingPast));
        damageOverride(kCrossingDrop);
        return animationSet1(0x24);
    }
    setSelf32(S26::kVelX, speedOver32Frames(0));
    damageOverride(kDiveDamage);
    step();
}
void dive() {
    if (moveToFloor()) {
        landOnFloor();
        // Contact made on the way down leads to player state 04; a dive that touched nothing hops
        // off the floor first.
        if (self8(S26::kAttackContact) != 0)
            return enterPlayerState04();
        setPhase(kHop);
        setSelf32(S26::kVelY, fixed(4.0));
        setSelf32(S26::kAccelY, fixed(-0.5));
        setSelf8(S26::kNoPush, 0);
        setSelf8(S26::kAirborne, 1);
        return animationSet1(0x47);
    }
    // The throw is tried in each frame that passes these tests: no contact yet, the opponent not
    // lying down and, for a human, a direction held.
    if (self8(S26::kAttackContact) != 0 || humanWithoutDirection() ||
        read8(selfOpponent() + S26::kLyingDown) != 0)
        return step();
    if (!askWithD0(&testThrowReach, kDiveReach))
        return step();
    // Group 2, from the 0x70 buttons, takes throw A and group 0 takes throw B. A CPU fighter gets
    // throw B, since slot26ReadStrikeGroup leaves its group at the 0 set before the leap.
    if (self8(S26::kButtonGroup) != 0) {
        setPhase(kThrowAHold);
        animationSet1(0x0B);
    } else {
        setPhase(kThrowBHold);
        animationSet1(0x0C);
    }
    run(&positionOpponentAndSetFrameB);
}
void throwAHold() {
    step();
    if (cue() != 0) {
        setPhase(kThrowALand);
        setSelf8(S26::kFrameCue, 0);
    }
    run(&positionOpponentAndSetFrameB);
}
void throwALand() {
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf8(S26::kAirborne, 0);
    step();
    // Clearing the event makes the 32-pixel move happen once, and the opponent is placed after it.
    if (self8(S26::kFrameEvent) != 0) {
        setSelf8(S26::kFrameEvent, 0);
        movePixelsByFacing(32);
    }
    placeOpponentAndFrame();
    if (cue() == 0)
        return;
    setPhase(kRecover);
    damageOverride(kThrowA);
    sparkAndImpact(kThrowASlam);
    shake(40);
}
void crossingDrop() {
    addY(kDropFall);
    if (moveToFloor()) {
        setSelf8(S26::kAirborne, 0);
        setSelf16(S26::kY, self16(S26::kFloorY));
        setSelf16(S26::kPosY, 0);
        run(&requestVoice230);
        return returnToNeutral();
    }
    step();
    // The facing flips once at the cue, as clearing it keeps the next frame from flipping back.
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
    }
}
void throwBHold() {
    if (cue() == 0) {
        step();
        return run(&positionOpponentAndSetFrameB);
    }
    setPhase(kThrowBDrag);
    setSelf8(S26::kMoveTimer, kDragFrames);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf8(S26::kAirborne, 0);
    shake(30);
    withD0(&spawnHitSparkForAttack, kSpark);
    setSelf32(S26::kVelX, byFacing(fixed(4.0)));
    step();
    placeOpponentAndFrame();
}
void throwBDrag() {
    // The timer counts cues here, not frames, despite the name kDragFrames: the first cue lowers
    // it to 1 and the second ends the drag with the slam. The x move, the step and the placing
    // below still run on that frame.
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        if (countDownMoveTimer()) {
            setPhase(kThrowBPause);
            setSelf8(S26::kMoveTimer, kSlamPause);
            shake(45);
            damageOverride(kThrowB);
            sparkAndImpact(kThrowBSlam);
        }
    }
    addX(self32(S26::kVelX));
    step();
    placeOpponentAndFrame();
}
void throwBPause() {
    // There is no step here, so the animation stands still until the sixteenth call, which starts
    // the recovery animation.
    if (!countDownMoveTimer())
        return;
    setPhase(kRecover);
    animationSet1(0x1D);
}
void hopAfterDive() {
    // While the cue is set the hop does not move; the animation alone advances.
    if (cue() != 0)
        return step();
    if (!moveToFloor())
        return step();
    setPhase(kHopLanded);
    landOnFloor();
    animationSet1(0x48);
}
// The phase is twice the row, so reordering rows means changing the constants above. Row 5 is the
// shared recovery of both throws.
constexpr Routine kMove10Rows[] = {
    &tagLeap,      &tagRide,    &dive,       &throwAHold,  &throwALand,   &endAnimationToNeutral,
    &crossingDrop, &throwBHold, &throwBDrag, &throwBPause, &hopAfterDive, &animateThenEnterState04};
constexpr RoutineTable kMove10{kMove10Rows, "slot 26 move 0x10"};

// --- move 0x12 ---

constexpr u8 kFallBack = 4, kHoldInAir = 6, kLanded = 8, kDrop = 0x0A, kDropFall2 = 0x0C, kDropLanded = 0x0E,
             kReady = 0x10, kDash = 0x12, kRising = 0x14, kRecover12 = 0x16, kThrow2FRun = 0x18,
             kThrow30Run = 0x1A, kThrow30Leap = 0x1E, kThrow30Slam = 0x20;

void risingGrab() {
    run(&moveAirborneAndTestFloor);
    // Once the cue is set the animation is no longer stepped. The grab is retried frame by frame
    // while the fighter rises, and a negative vertical speed gives it up.
    if (cue() == 0)
        return step();
    if (static_cast<s16>(self16(S26::kVertSpeed)) < 0) {
        setPhase(kFallBack);
        return animationSet1(0x28);
    }
    if (!askWithD0(&testThrowAllowed, kRisingGrab))
        return;
    setPhase(kHoldInAir);
    setSelf8(S26::kFrameCue, 0);
    const BoardAddress opponent = selfOpponent();
    // The opponent shifts one pixel, +1 for facing 0 and -1 otherwise, before
    // slot26PlaceAtOpponent reads its x, so the fighter is placed by the shifted position.
    write16(opponent + S26::kX,
            static_cast<u16>(read16(opponent + S26::kX) + (self8(S26::kFacing) == 0 ? 1 : -1)));
    run(&slot26PlaceAtOpponent);
    gCpu.D0 = read8(opponent + S26::kCrouchPosture) != 0 ? 1 : 0;
    gCpu.D1 = 0;
    run(&startOpponentAnimation);
}
// The landing sets y on the floor and leaves the airborne byte until the move ends.
void fallBack() {
    if (!moveToFloor())
        return step();
    setPhase(kLanded);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf16(S26::kPosY, 0);
    animationSet1(6);
}
// The cue has priority: it lets the opponent go and sends the fighter back toward the stance. A
// human button pressed before it leads to the drop instead; a CPU fighter never takes that way.
void holdInAir() {
    if (cue() != 0) {
        run(&releaseToNeutral);
        setPhase(kFallBack);
        setSelf32(S26::kVelY, fixed(6.0));
        setSelf32(S26::kAccelY, fixed(-0.375));
        setSelf32(S26::kAccelX, 0);
        setSelf8(S26::kAirborne, 1);
        setSelf32(S26::kVelX, byFacing(fixed(3.0)));
        return step();
    }
    if (selfIsCpu() || self8(S26::kPressedHigh) == 0)
        return step();
    setPhase(kDrop);
    animationSet1(7);
}
void landedBackToStance() {
    if (!animationEnded())
        return step();
    // The stance resumes with the time left after the jump's cost of 30, as slot26BackToStance
    // does not reload kStanceTimer.
    slot26BackToStance();
}
void drop() {
    if (cue() != 0) {
        run(&releaseToDamage);
        setPhase(kDropFall2);
        setSelf8(S26::kNoPush, 0);
        setSelf32(S26::kVelY, fixed(1.0));
        setSelf32(S26::kAccelY, fixed(-0.375));
        setSelf32(S26::kAccelX, 0);
        setSelf8(S26::kAirborne, 1);
        setSelf32(S26::kVelX, byFacing(fixed(2.0)));
    }
    step();
}
void dropFall() {
    if (!moveToFloor())
        return step();
    setPhase(kDropLanded);
    landOnFloor();
    animationSet1(8);
}
void dropLanded() {
    if (!animationEnded())
        return step();
    setPhase(kReady);
    setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
    // Limits how long ready accepts a choice: its thirtieth call returns to neutral before it
    // looks at the buttons.
    setSelf8(S26::kMoveTimer, kReadyFrames);
    animationSet0(0);
}
void refusedThrow() {
    setPhase(kRecover12);
    animationSet1(1);
}
void tryThrow2F() {
    // The test runs with the facing that dropLanded set, and the facing is flipped back once the
    // throw is allowed. A refusal ends the ready phase without a second try.
    if (!askWithD0(&testThrowAllowed, kThrow2F))
        return refusedThrow();
    setPhase(kThrow2FRun);
    setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
    animationSet1(0x27);
    placeOpponentAndFrame();
}
// A CPU fighter tries throw 0x2F on the first frame. For a human, a direction with a 0x07 button
// is throw 0x2F and with a 0x70 button throw 0x30; without a direction, 0x07 is the dash and 0x70
// the rise. If both groups are pressed, as in 0x11, the 0x07 group wins.
void ready() {
    if (countDownMoveTimer())
        return returnToNeutral();
    if (selfIsCpu())
        return tryThrow2F();
    const u8 buttons = self8(S26::kPressedHigh);
    if ((buttons & kHumanButtons) == 0)
        return step();
    const bool light = (buttons & kHumanButtons0700) != 0;
    if ((self16(S26::kDirectionInput) & 3) != 0) {
        if (light)
            return tryThrow2F();
        if (!askWithD0(&testThrowAllowed, kThrow30))
            return refusedThrow();
        setPhase(kThrow30Run);
        setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
        animationSet1(0x19);
        return placeOpponentAndFrame();
    }
    damageOverride(kDashOrRise);
    if (light) {
        setPhase(kDash);
        setSelf32(S26::kVelX, fixed(8.0));
        setSelf32(S26::kAccelX, fixed(-0.5));
        setSelf8(S26::kNoPush, 1);
        return animationSet1(0x25);
    }
    setPhase(kRising);
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kVelY, fixed(4.0));
    setSelf32(S26::kAccelY, fixed(-0.375));
    setSelf32(S26::kVelX, 0);
    setSelf32(S26::kAccelX, 0);
    animationSet1(0x26);
}
void dash() {
    if (animationEnded())
        return returnToNeutral();
    // Moves by 8.0, then 7.5 and so on, reaching 0 after sixteen frames if the animation lasts
    // that long; the clamp below keeps the dash from running backward.
    moveXByFacing(self32(S26::kVelX));
    setSelf32(S26::kVelX, self32(S26::kVelX) + self32(S26::kAccelX));
    if (static_cast<s32>(self32(S26::kVelX)) < 0) {
        setSelf32(S26::kVelX, 0);
        setSelf32(S26::kAccelX, 0);
    }
    step();
}
// Landing does not return: the same frame can still step, and endAnimationToNeutral takes over
// with the animation already playing.
void rising() {
    if (moveToFloor()) {
        setPhase(kRecover12);
        landOnFloor();
        run(&requestVoice230);
    }
    if (cue() == 0)
        step();
}
void throw2F() {
    if (animationEnded())
        return returnToNeutral();
    if (cue() == 0) {
        step();
        return placeOpponentAndFrame();
    }
    // The sign of the cue tells two events apart: a negative one shakes and sparks without a step,
    // a positive one applies the damage. Both clear the cue, so neither repeats on the next frame.
    if (signedCue() < 0) {
        setSelf8(S26::kFrameCue, 0);
        shake(30);
        return withD0(&spawnHitSparkForAttack, kThrowSpark);
    }
    setSelf8(S26::kFrameCue, 0);
    damageOverride(kThrows);
    withD0(&applyThrowImpact, kThrow2F);
    step();
    placeOpponentAndFrame();
}
// Reached through advancePhase in slot26DragBackStep, so no constant names its phase 0x1C. The
// velocity added here is the 4.0 or -4.0 set by that step.
void throw30Back() {
    addX(self32(S26::kVelX));
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setPhase(kThrow30Leap);
    setSelf8(S26::kFrameCue, 0);
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kVelY, fixed(7.0));
    setSelf32(S26::kAccelY, fixed(-0.5));
    setSelf32(S26::kVelX, self8(S26::kFacing) == 0 ? fixed(3.0) : fixed(-3.0));
    step();
    placeOpponentAndFrame();
}
void throw30Leap() {
    if (!moveToFloor()) {
        step();
        return placeOpponent();
    }
    setPhase(kThrow30Slam);
    landOnFloor();
    shake(30);
    withD0(&spawnHitSparkForAttack, kLandingSpark);
    animationSet1(0x1A);
    placeOpponentAndFrame();
}
void throw30Slam() {
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setSelf8(S26::kFrameCue, 0);
    damageOverride(kThrows);
    withD0(&applyThrowImpact, kThrow30);
    step();
    placeOpponentAndFrame();
}
// Sub-state 2 is never entered.
constexpr Routine kMove12Rows[] = {&risingGrab,
                                   nullptr,
                                   &fallBack,
                                   &holdInAir,
                                   &landedBackToStance,
                                   &drop,
                                   &dropFall,
                                   &dropLanded,
                                   &ready,
                                   &dash,
                                   &rising,
                                   &endAnimationToNeutral,
                                   &throw2F,
                                   &slot26DragBackStep,
                                   &throw30Back,
                                   &throw30Leap,
                                   &throw30Slam};
constexpr RoutineTable kMove12{kMove12Rows, "slot 26 move 0x12"};

} // namespace

} // namespace board::slot26::follow_ups

namespace board {

void slot26Move10() {
    dispatchMovePhase(slot26::follow_ups::kMove10);
}
void slot26Move12() {
    dispatchMovePhase(slot26::follow_ups::kMove12);
}

// With nothing pressed the last choice stays. A 0x70 button stores 2 even with a 0x07 button
// beside it, so 0x11 gives 2, and a later 0x01 puts it back to 0.
void slot26ReadStrikeGroup() {
    using namespace slot26;
    const u8 pressed = self8(S26::kPressedHigh);
    if (selfIsCpu() || pressed == 0)
        return;
    setSelf8(S26::kButtonGroup, (pressed & follow_ups::kHumanButtons7000) != 0 ? 2 : 0);
}

void slot26PlaceAtOpponent() {
    using namespace slot26;
    const BoardAddress opponent = selfOpponent();
    const u32 table = read8(opponent + S26::kCrouchPosture) != 0 ? 1 : 0;
    const u32 slot =
        checkedTableIndex(read8(opponent + S26::kCharacterSlot), kS26PlaceSlots, "slot 26 place at opponent");
    // Two tables follow each other, the second for a crouching opponent, with kS26PlaceSlots rows
    // of four bytes: crouching with slot 3 is row kS26PlaceSlots + 3. The first word is x, the
    // second y.
    const u32 row = D26::kPlaceAtOpponent + 4 * (kS26PlaceSlots * table + slot);
    const s16 dx = static_cast<s16>(read16(chars3Data(row)));
    const s16 dy = static_cast<s16>(read16(chars3Data(row + 2)));
    setSelf16(S26::kX, static_cast<u16>(read16(opponent + S26::kX) + (self8(S26::kFacing) != 0 ? dx : -dx)));
    setSelf16(S26::kY, static_cast<u16>(read16(opponent + S26::kY) + dy));
}

} // namespace board
