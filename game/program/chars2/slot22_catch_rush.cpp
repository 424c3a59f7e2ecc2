/*
 * Runs a leaping catch and a gauge rush, along with landing and stopping steps callable from
 * outside. The catch works on two levels: the phase picks the stage, and from phase 8 on a
 * separate step byte picks the row of that stage's own table. The flight decides which stage
 * follows: a ground catch, an air catch, a dive or a plain landing. The rush has the phase alone
 * and chains a low dash, a stop, a flat dash and a leap. Both load speeds by strength and use
 * frame cues to hold or release a step.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"

// The file's own steps.
namespace board::slot22::rush {

namespace {

using chars2::sectionByte;
using chars2::sectionLong;

constexpr u8 kStrikeTag = 2; // +0x23F while the rush's first hit runs
constexpr u32 kStopAnimation = 36;
constexpr u8 kFlatDashTime = 5;

bool cue() {
    return self8(S22::kFrameCue) != 0;
}
bool negativeCue() {
    return static_cast<s8>(self8(S22::kFrameCue)) < 0;
}
// A row of (vx, ax, vy, ay); `rows` 3 by strength, or 1.
void setRow(u32 table, u32 rows, u32 row, const char* name) {
    // A row takes four longs, so row 2 of a strength table reads entries 8 to 11 out of 12.
    const u32 count = 4 * rows;
    setSelf32(S22::kVelX, sectionLong(table, count, 4 * row, name));
    setSelf32(S22::kAccelX, sectionLong(table, count, 4 * row + 1, name));
    setSelf32(S22::kVelY, sectionLong(table, count, 4 * row + 2, name));
    setSelf32(S22::kAccelY, sectionLong(table, count, 4 * row + 3, name));
}
u32 byStrength() {
    return strength() / 2u;
}
void moveXY() {
    run(&moveForwardX);
    // The floor result is dropped here; rows that care about the floor compare the heights
    // themselves.
    fallStep();
}

// --- move 0x0A, the leaping catch ---

constexpr u32 kSlotCount = 32;
constexpr u32 kLeapAnimation = 23;
constexpr u32 kGroundCatchAnimation = 24;
constexpr u32 kAirCatchAnimation = 25;
constexpr u32 kLandingAnimation = 26;
constexpr u32 kDiveAnimation = 27;
constexpr u8 kCatchReachAttack = 89;
constexpr u8 kAirCatchHitAttack = 90;
constexpr u8 kGroundCatchHitAttack = 91;
constexpr u8 kGroundCatchThrowAttack = 96;
constexpr u8 kAirCatchThrowAttack = 97;
constexpr u8 kAirCatchShake = 22;
constexpr u8 kAirCatchHoldTime = 16;
constexpr u8 kHopHoldCue = 2;
constexpr u8 kHeavyButtons = 0x70; // group 0x7000 in the pressed high byte
constexpr u16 kHorizontalBits = 0x03;
// Each value is twice its row in the move's phase table, so inserting a row before these stages
// means changing the values as well.
enum : u8 { kPhaseGroundCatch = 8, kPhaseAirCatch = 0x0A, kPhaseLanding = 0x0C, kPhaseDive = 0x0E };

u8 catchStep() {
    return self8(S22::kCatchStep);
}
void setCatchStep(u8 value) {
    setSelf8(S22::kCatchStep, value);
}
// The order is both speeds and then both accelerations, unlike setRow's table rows, which
// alternate speed and acceleration for each axis.
void setMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S22::kVelX, vx);
    setSelf32(S22::kVelY, vy);
    setSelf32(S22::kAccelX, ax);
    setSelf32(S22::kAccelY, ay);
}
bool landed() {
    // fallStep also moves the player, so this is more than a question: calling it twice in one
    // pass would fall twice. The speed test keeps a hop that begins on the floor from landing at
    // once.
    return fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0;
}
void holdOpponent() {
    run(&positionOpponentAndSetFrame);
}
void markOpponentKnockedOut() {
    write8(selfOpponent() + S22::kKnockedOut, 1);
}
u32 strengthLong(u32 table, const char* name) {
    return sectionLong(table, 3, byStrength(), name);
}

// The whole scratch long is cleared, not only its step byte: nothing of an earlier move stays.
void catchStart() {
    advancePhase();
    // The stage tables rely on this: whichever stage the flight picks begins at step 0.
    setSelf32(S22::kMoveLong84, 0);
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kCounterHittable, 0);
    setSelf8(S22::kActiveLock, 1);
    if (self8(S22::kGaugeAttack) != 0)
        setSelf8(S22::kScoredByStrength, 1);
    const u32 table = ask(&testSetting2Bit4) ? D22::kCatchHeightSet : D22::kCatchHeight;
    // The limit depends on the opponent's character, and a setting chooses between two tables. It
    // is kept in the record so that catchOpponent needs no lookup later.
    setSelf16(S22::kCatchHeightLimit,
              chars2::sectionWord(table, kSlotCount, read8(selfOpponent() + S22::kCharacterSlot),
                                  "slot 22 catch heights"));
    gainGauge(2);
    run(&addMatchScore);
    animationSet1(kLeapAnimation);
}
void catchTakeOff() {
    step();
    // A nonzero cue keeps the player on the ground; the leap starts when it drops to zero.
    if (cue())
        return;
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    setMotion(strengthLong(D22::kCatchLeapVx, "slot 22 catch leap vx"),
              strengthLong(D22::kCatchLeapVy, "slot 22 catch leap vy"),
              strengthLong(D22::kCatchLeapAx, "slot 22 catch leap ax"),
              strengthLong(D22::kCatchLeapAy, "slot 22 catch leap ay"));
}
// The air catch for an opponent in the air, or one standing (not held) whose height below the
// player is under the limit; the ground catch otherwise.
void catchOpponent() {
    const BoardAddress opponent = selfOpponent();
    // The difference is unsigned. Player 140 and opponent 100 give 40, but 60 and 100 wrap to
    // 65496, which exceeds any smaller limit, so a standing opponent above the player gets the
    // ground catch.
    const u16 below = static_cast<u16>(self16(S22::kY) - read16(opponent + S22::kY));
    const bool air = read8(opponent + S22::kAirborne) != 0 ||
                     (read8(opponent + S22::kCrouchPosture) == 0 && below < self16(S22::kCatchHeightLimit));
    setPhase(air ? kPhaseAirCatch : kPhaseGroundCatch);
    animationSet1(air ? kAirCatchAnimation : kGroundCatchAnimation);
}
bool reachCatches() {
    gCpu.D0 = kCatchReachAttack;
    return ask(&testReachOnOpponent);
}
void catchFlight() {
    run(&moveForwardX);
    // The floor is tested before any catch, so a catch cannot begin in the call that lands.
    if (landed()) {
        setPhase(kPhaseLanding);
        landOnFloor();
        gainGauge(3);
        return animationSet1(kLandingAnimation);
    }
    if (ask(&testFallingAbove16)) {
        if (selfIsCpu()) {
            // The computer needs no button and never dives from here; if the reach fails, it just
            // keeps flying.
            if (reachCatches())
                return catchOpponent();
        } else if ((self8(S22::kPressedHigh) & kHeavyButtons) != 0) {
            // A heavy button with a horizontal direction tries the catch. Without a direction, or
            // out of reach, the same press becomes the dive, so a failed try cannot be repeated in
            // this flight.
            if ((self16(S22::kDirectionInput) & kHorizontalBits) != 0 && reachCatches())
                return catchOpponent();
            setPhase(kPhaseDive);
            gainGauge(4);
            return animationSet1(kDiveAnimation);
        }
    }
    step();
}

// The ground catch, by the step byte.
void groundCatchHop() {
    step();
    if (cue()) {
        setCatchStep(4);
        setMotion(fixed(1.0), fixed(4.0), 0, fixed(-0.4375));
    }
    // Placed after the step, so the opponent is set against the frame now showing.
    holdOpponent();
}
void groundCatchLand() {
    // Cue 2 freezes the frame during the hop while the movement below goes on.
    if (self8(S22::kFrameCue) != kHopHoldCue)
        step();
    run(&moveForwardX);
    if (landed()) {
        setCatchStep(6);
        // Snapping the height and clearing its fraction gives the throw that follows an exact
        // start on the floor.
        setSelf16(S22::kY, self16(S22::kFloorY));
        setSelf16(S22::kPosY, 0);
        gCpu.D0 = kGroundCatchHitAttack;
        run(&applyHitWithSpark);
        // The timer is cut to 1 before the step so that the held frame does not outlast the
        // landing.
        setSelf8(S22::kFrameTimer, 1);
        step();
    }
    holdOpponent();
}
void groundCatchThrow() {
    setCatchStep(8);
    // Set before the impact routine runs, in the same order as in the air catch's release.
    markOpponentKnockedOut();
    gCpu.D0 = kGroundCatchThrowAttack;
    run(&applyThrowImpact);
    setSelf8(S22::kAirborne, 1);
    setMotion(fixed(1.1875), fixed(8.0), 0, fixed(-0.6875));
}
constexpr Routine kGroundCatchRows[] = {&heldOpponentStep, &groundCatchHop,        &groundCatchLand,
                                        &groundCatchThrow, &slot22GrabFallLanding, &animateThenEnterState04};
constexpr RoutineTable kGroundCatchTable{kGroundCatchRows, "slot 22 ground catch steps"};

// The air catch, by the step byte.
void airCatchGrip() {
    step();
    // While the cue is set the animation gets two steps per call and the opponent is placed by the
    // B routine. Once the cue is zero, the flight with the opponent begins.
    if (cue()) {
        step();
        return run(&positionOpponentAndSetFrameB);
    }
    setCatchStep(2);
    setSelf8(S22::kAirborne, 1);
    setMotion(fixed(4.0), fixed(4.5), fixed(-0.03125), fixed(-0.21875));
    gainGauge(5);
    holdOpponent();
}
void airCatchHit() {
    setCatchStep(6);
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kAirCatchShake);
    // The release row counts this down: from 16 it holds for 15 calls and throws on the 16th. The
    // animation is not stepped in between.
    setSelf8(S22::kMoveTimer, kAirCatchHoldTime);
    markOpponentKnockedOut();
    gCpu.D0 = kAirCatchHitAttack;
    run(&applyHitWithSpark);
    holdOpponent();
}
void airCatchRelease() {
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    if (timer != 0)
        return holdOpponent();
    setCatchStep(8);
    markOpponentKnockedOut();
    gCpu.D0 = kAirCatchThrowAttack;
    run(&applyThrowImpact);
    setSelf8(S22::kAirborne, 1);
    // The negative x speed sends the player backwards, away from the throw, with a new rise of
    // 5.0.
    setMotion(fixed(-2.0), fixed(5.0), 0, fixed(-0.234375));
}
constexpr Routine kAirCatchRows[] = {&airCatchGrip, &throwFallLandStep, &airCatchHit, &airCatchRelease,
                                     &throwFallToState04};
constexpr RoutineTable kAirCatchTable{kAirCatchRows, "slot 22 air catch steps"};

// The landing without a catch, by the step byte.
void landingStart() {
    setCatchStep(2);
    setSelf8(S22::kCrouchPosture, 1);
    setSelf8(S22::kCounterHittable, 1);
    // The x speed is left from the flight and only its change is set here; slot22LandingSlide then
    // wears it down. The vertical values are zeroed because the player is on the floor.
    setSelf32(S22::kAccelX, strengthLong(D22::kCatchSlideAx, "slot 22 catch slides"));
    setSelf32(S22::kVelY, 0);
    setSelf32(S22::kAccelY, 0);
    gainGauge(3);
}
constexpr Routine kLandingRows[] = {&landingStart, &slot22LandingSlide, &recoverUntilEndAndNeutral};
constexpr RoutineTable kLandingTable{kLandingRows, "slot 22 catch landing steps"};

constexpr Routine kDiveRows[] = {&throwFallLand28, &slot25AnimateToState04};
constexpr RoutineTable kDiveTable{kDiveRows, "slot 22 catch dive steps"};

void groundCatch() {
    kGroundCatchTable.jump(catchStep());
}
void airCatch() {
    kAirCatchTable.jump(catchStep());
}
void catchLanding() {
    kLandingTable.jump(catchStep());
}
void catchDive() {
    kDiveTable.jump(catchStep());
}
// The last four rows each hand over to their own step table, while the first four use the phase
// alone.
constexpr Routine kMove0ARows[] = {&catchStart,  &catchTakeOff, &stepRaiseOnCue, &catchFlight,
                                   &groundCatch, &airCatch,     &catchLanding,   &catchDive};
constexpr RoutineTable kMove0ATable{kMove0ARows, "slot 22 move 0x0A phases"};

// --- move 0x0C, the gauge rush ---

void rushLowDashStart() {
    // Written again on each call, waiting ones included, so the tag stands for as long as this row
    // lasts.
    setSelf8(S22::kHitTestDelay, kStrikeTag);
    step();
    // Nothing launches while the cue is negative. After that the safe time is set, and it is zero
    // when kForceStrong is on.
    if (negativeCue())
        return;
    advancePhase();
    setSelf8(S22::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S22::kInvulnerableTimer,
             self8(S22::kForceStrong) != 0
                 ? 0
                 : sectionByte(D22::kRushSafe, 3, byStrength(), "slot 22 rush safe times"));
    setSelf8(S22::kAirborne, 1);
    setRow(D22::kRushLowDash, 3, byStrength(), "slot 22 rush low dash");
}
// The airborne flag stays set through the stop.
void rushLowDash() {
    moveXY();
    if (static_cast<s16>(self16(S22::kY)) > static_cast<s16>(self16(S22::kFloorY)))
        return step();
    advancePhase();
    setSelf16(S22::kY, self16(S22::kFloorY));
    setSelf16(S22::kPosY, 0);
    // One row serves all strengths here, whereas the dashes and the leap have one row for each.
    setRow(D22::kRushStop, 1, 0, "slot 22 rush stop");
    animationSet1(kStopAnimation);
}
void rushFlatDashStart() {
    if (!cue()) {
        advancePhase();
        setSelf8(S22::kAirborne, 1);
        setSelf8(S22::kMoveTimer, kFlatDashTime);
        // A contact left by the low dash would otherwise make the flat dash rebound on its first
        // cue frame.
        setSelf8(S22::kAttackContact, 0);
        setRow(D22::kRushFlatDash, 3, byStrength(), "slot 22 rush flat dash");
    }
    step();
}
// A hit counts only on a cue frame; on others it is cleared.
void rushFlatDash() {
    moveXY();
    // The contact is judged against the cue before this call's animation step, and a rebound
    // leaves at once without counting down the dash.
    if (cue() && self8(S22::kAttackContact) != 0)
        return slot22AirRebound();
    setSelf8(S22::kAttackContact, 0);
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    // A dash time of 5 ends on the fifth call without a rebound, where the leap's speeds replace
    // the dash's.
    if (timer == 0) {
        advancePhase();
        setRow(D22::kRushLeap, 3, byStrength(), "slot 22 rush leap");
    }
    step();
}
// The steps move on one row at a time with advancePhase, so the order of this list is the course
// of the rush.
constexpr Routine kMove0CRows[] = {
    &gaugeLeapStrikeStart, &gaugeLeapStrikeFlash, &rushLowDashStart, &rushLowDash,    &slot22DashStop,
    &rushFlatDashStart,    &rushFlatDash,         &slot22RiseToApex, &landAfterHop4A, &endAnimationToNeutral};
constexpr RoutineTable kMove0CTable{kMove0CRows, "slot 22 move 0x0C phases"};

} // namespace

} // namespace board::slot22::rush

namespace board {

void slot22Move0A() {
    using namespace slot22;
    dispatchMovePhase(slot22::rush::kMove0ATable);
}

void slot22LandingSlide() {
    using namespace slot22;
    u32 vx = self32(S22::kVelX);
    moveXByFacing(vx);
    vx += self32(S22::kAccelX);
    // The move comes before the slowdown. A speed of 2.0 changing by -0.75 travels 2.0, 1.25 and
    // 0.5, then falls to -0.25 and stops, so the player never slides back.
    if (static_cast<s32>(vx) <= 0) {
        setSelf32(S22::kVelX, 0);
        if (static_cast<s32>(vx) < 0)
            setSelf32(S22::kAccelX, 0);
        setSelf8(S22::kCatchStep, 4);
        setSelf8(S22::kFrameTimer, 1);
        return step();
    }
    setSelf32(S22::kVelX, vx);
    // A nonzero cue holds the frame for the rest of the slide.
    if (self8(S22::kFrameCue) == 0)
        step();
}

void slot22GrabFallLanding() {
    using namespace slot22;
    if (self8(S22::kFrameCue) == 0) {
        // Until a cue appears the frame time is cut to 1 on each call, which rushes the animation
        // to its cued frame.
        setSelf8(S22::kFrameTimer, 1);
        step();
    }
    run(&moveForwardX);
    // The fall must be downward to count, since the throw before it starts on the floor with an
    // upward speed.
    if (fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0) {
        setSelf8(S22::kCatchStep, 0x0A);
        setSelf8(S22::kAirborne, 0);
        setSelf8(S22::kFrameTimer, 1);
        step();
    }
}

void slot22Move0C() {
    using namespace slot22;
    dispatchMovePhase(slot22::rush::kMove0CTable);
}

void slot22DashStop() {
    using namespace slot22;
    using namespace slot22::rush;
    moveXY();
    if (cue())
        setSelf8(S22::kAirborne, 0);
    // Any negative speed has a negative integer word, even -0.25, which is stored as -1 plus 0.75.
    // The stop therefore lasts through zero and ends just below it.
    if (static_cast<s16>(self16(S22::kVelX + 2)) >= 0) // the integer word
        return step();
    advancePhase();
    // Strengths 0, 2 and 4 give animations 37, 38 and 39.
    animationSet1((0x4Au + strength()) / 2u);
}

void landAfterHop4A() {
    using namespace slot22;
    using namespace slot22::rush;
    if (!cue())
        step();
    run(&moveForwardX);
    // The floor report alone ends this row, with no test of the speed's sign. A row leading here
    // has to have left the floor first, or the landing would come at once.
    if (!fallStep())
        return;
    advancePhase();
    landOnFloor();
    // Strengths 0, 2 and 4 give animations 74, 75 and 76.
    animationSet1((0x94u + strength()) / 2u);
}

} // namespace board
