/*
 * Runs the special moves as phase machines. The move number picks a move function, which jumps
 * through its own table by phase; both count in twos, so phase 6 is row 3. A start row sets up the
 * record and animation, and later rows wait for a frame cue, a timer or the floor before they
 * change phase. The jumping grab adds a second counter that steps through a table inside a phase.
 * Speeds and accelerations live in the player record as fixed-point longs, many of them read by
 * strength / 2, so a phase depends on the motion the one before it left.
 */
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/chars3/slot31_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S31 = Slot31Field;
using D31 = Slot31Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace moves31 {
namespace {

using generic::animationSet0;
using generic::animationSet1;
using generic::byFacing;
using generic::fallStep;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::setPhase;
using generic::step;
using generic::strength;

// Row 6 of the flying strike table, landThenSlide. kSlideLandingPhase is row 3, slideUntilStopped.
// Both must follow any reordering of those rows.
constexpr u8 kFlightStopPhase = 0x0C;
constexpr u8 kSlideLandingPhase = 6;

// Read as signed because phases tell a negative cue from zero and from a positive one.
s8 signal() {
    return static_cast<s8>(self8(S31::kFrameCue));
}
u32 strengthIndex() {
    return strength() / 2u;
}
// A table by strength / 2 (or, for the protection tables, 3 while +0x3F forces the strength).
u32 strengthLong(u32 table, const char* name) {
    return slot31::tableLong(table, 3, strengthIndex(), name);
}
u8 protection(u32 table, const char* name) {
    return slot31::tableByte(table, 4, generic::freezeIndex(), name);
}
// Moves stepped with moveForwardX store vx without regard to facing, while those stepped with
// moveAirborneAndTestFloor pass it through byFacing. Changing how a move is stepped means changing
// the form of its speed too.
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(S31::kVelX, vx);
    setSelf32(S31::kAccelX, ax);
    setSelf32(S31::kVelY, vy);
    setSelf32(S31::kAccelY, ay);
}
// A row of (vx, ax, vy, ay) by strength, vx and ax by facing when asked.
void setMotionRow(u32 table, bool facing, const char* name) {
    // Rows are 16 bytes, so strength 4 reads row 2, 32 bytes into the table. The index is checked
    // before it is scaled.
    const BoardAddress row = chars3Data(table) + 16 * checkedTableIndex(strengthIndex(), 3, name);
    const u32 vx = read32(row), ax = read32(row + 4);
    setMotion(facing ? byFacing(vx) : vx, facing ? byFacing(ax) : ax, read32(row + 8), read32(row + 12));
}
bool falling() {
    return static_cast<s32>(self32(S31::kVelY)) < 0;
}
bool atOrBelowFloor() {
    return self16(S31::kY) <= self16(S31::kFloorY);
}
// moveForwardX, y += vy, vy += ay; true once falling at or below the floor.
bool arcLanded() {
    // The falling test keeps a take-off from counting as a landing while the player is still at
    // floor height. It sees the speed after gravity has been added for this step.
    run(&moveForwardX);
    fallStep();
    return falling() && atOrBelowFloor();
}
bool airborneTestLanded() {
    // The floor answer comes back in the carry flag, so it is read before anything else can run.
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
void startMove(u8 next) {
    setPhase(next);
    setSelf8(S31::kCancelLock, 1);
    setSelf8(S31::kCrouchPosture, 0);
}
void payAndScore(s32 gauge) {
    gainGauge(gauge);
    run(&addMatchScore);
}
void moveSound(u16 sound) {
    gCpu.D0 = sound;
    run(&requestMoveSound);
}

// --- 0x04, the rising dash punch: the copies of slot 30's dash, rise and fall ---

constexpr u8 kRiseFrames = 7;

void risingDashPunchDash() {
    // The phase waits on its first animation until a cue appears. Height does not change yet: the
    // vertical speed is set when the rise timer runs out.
    if (signal() != 0) {
        advancePhase();
        setSelf8(S31::kAirborne, 1);
        setSelf8(S31::kPhaseTimer, kRiseFrames);
        setSelf32(S31::kVelX, strengthLong(D31::kDashVx, "slot 31 dash vx"));
        setSelf32(S31::kAccelX, fixed(-0.1875));
        moveSound(0x14);
    }
    step();
}
void risingDashPunchRise() {
    if (self8(S31::kHitFlag) != 0)
        return hitBounce();
    run(&moveForwardX);
    // Seven calls move forward, the seventh bringing the timer to 0 and setting the upward speed.
    // A hit leaves for the bounce before the timer is touched.
    const u8 timer = static_cast<u8>(self8(S31::kPhaseTimer) - 1);
    setSelf8(S31::kPhaseTimer, timer);
    if (timer == 0) {
        advancePhase();
        setSelf32(S31::kVelY, strengthLong(D31::kRiseVy, "slot 31 rise vy"));
        setSelf32(S31::kAccelY, fixed(-0.375));
    }
    step();
}
void risingDashPunchFall() {
    if (self8(S31::kHitFlag) != 0)
        return hitBounce();
    run(&moveForwardX);
    fallStep();
    // The phase ends at the top of the arc, when the vertical speed first turns negative, not at
    // the floor. The landing row takes over with a slow forward drift.
    if (falling()) {
        advancePhase();
        setSelf32(S31::kVelX, fixed(0.5));
        setSelf32(S31::kAccelX, 0);
        // Strengths 0, 2 and 4 give animations 6, 7 and 8.
        animationSet1((0x0Cu + strength()) / 2);
    }
    step();
}
constexpr Routine kRisingDashPunchRows[] = {
    &risingDashPunchStart, &risingDashPunchDash,       &risingDashPunchRise, &risingDashPunchFall,
    &risingDashPunchLand,  &recoverUntilEndAndNeutral, &dashLoopEnd};
constexpr RoutineTable kRisingDashPunchTable{kRisingDashPunchRows, "slot 31 rising dash punch phases"};

// --- 0x06, the flying strike ---

void flyingStrikeStart() {
    startMove(2);
    // Cleared first so that a ground start does not inherit the mark of an earlier air version.
    setSelf8(S31::kAirVersion, 0);
    setSelf8(S31::kHitFlag, 0);
    payAndScore(6);
    moveSound(0x13);
    if (generic::airborne()) {
        setSelf8(S31::kAirVersion, 1);
        // The air version uses animations 0x31 to 0x33 by strength, the ground version 0x0D to
        // 0x0F.
        return animationSet1((0x62u + strength()) / 2);
    }
    animationSet1((0x1Au + strength()) / 2);
}
void flyingStrikeLaunch() {
    step();
    // Here a standing cue holds the player back and its end launches, the reverse of the rising
    // dash.
    if (signal() != 0)
        return;
    advancePhase();
    setSelf8(S31::kAirborne, 1);
    // Loaded for both versions, though only the air version counts it down.
    setSelf8(S31::kMoveTimer,
             slot31::tableByte(D31::kFlightTime, 3, strengthIndex(), "slot 31 flight times"));
    setMotion(byFacing(strengthLong(D31::kFlightVx, "slot 31 flight vx")), byFacing(fixed(-0.0625)), 0,
              fixed(-0.09375));
}
// Ends an air version that ran out of time: the vertical speed restarts from 0, so the player
// drops with a small forward speed.
void flyingStrikeAirStop() {
    setPhase(kFlightStopPhase);
    setMotion(fixed(2.0), 0, 0, fixed(-0.375));
    animationSet1(0x34);
}
void flyingStrikeFlight() {
    if (self8(S31::kAirVersion) != 0) {
        if (static_cast<s8>(self8(S31::kHitFlag)) < 0)
            return startBounceBack();
        // The stop comes when the count passes below 0: a load of 3 flies on for three calls and
        // stops on the fourth. The ground version skips this and ends at the floor.
        const u8 timer = static_cast<u8>(self8(S31::kMoveTimer) - 1);
        setSelf8(S31::kMoveTimer, timer);
        if (static_cast<s8>(timer) < 0)
            return flyingStrikeAirStop();
    }
    if (!airborneTestLanded())
        return step();
    landOnFloor();
    setSelf32(S31::kVelY, 0);
    setSelf32(S31::kAccelY, 0);
    // The landing turns the flight into a slide: vertical motion is cleared and a fixed speed of
    // 3.0 is paired with a brake chosen by strength.
    setSelf32(S31::kVelX, fixed(3.0));
    setSelf32(S31::kAccelX, strengthLong(D31::kFlightBrake, "slot 31 flight brakes"));
    animationSet1(0x10);
    setPhase(kSlideLandingPhase);
}
constexpr Routine kFlyingStrikeRows[] = {&flyingStrikeStart, &flyingStrikeLaunch,     &flyingStrikeFlight,
                                         &slideUntilStopped, &recoverUntilEndState04, &slot22ReboundLanding,
                                         &landThenSlide};
constexpr RoutineTable kFlyingStrikeTable{kFlyingStrikeRows, "slot 31 flying strike phases"};

// --- 0x0A, the jumping grab ---

constexpr u8 kGroundCatchPhase = 8, kAirCatchPhase = 0x0A, kRecoveryPhase = 0x0C, kWhiffPhase = 0x0E;
// Used both for the reach test in flight and for the impact of the ground slam.
constexpr u8 kGrabAttack = 0x59;
constexpr u8 kSlamSpark = 0x5B;
constexpr u8 kAirCatchShake = 0x16;
constexpr u8 kAirCatchHold = 16;
constexpr u8 kHeavyGroup = 0x70;
constexpr u16 kHorizontalBits = 3;

// The second counter of the jumping grab. The move's phase picks the table and this picks the row,
// in twos, so it must be 0 when a catch, recovery or whiff phase begins for the first row to run.
u8 catchStep() {
    return self8(S31::kPartnerPhase);
}
void nextCatchStep() {
    setSelf8(S31::kPartnerPhase, catchStep() + 2);
}
// Called after the player's own step and movement, so the opponent is placed by the new position
// and frame.
void holdOpponent() {
    run(&positionOpponentAndSetFrame);
}

void jumpingGrabStart() {
    setPhase(2);
    setSelf32(S31::kMoveLong84, 0);
    setSelf8(S31::kCrouchPosture, 0);
    setSelf8(S31::kCounterHittable, 0);
    setSelf8(S31::kCancelLock, 1);
    // Set ahead of payAndScore so the mark is in place when the score is added.
    if (self8(S31::kGaugeAttack) != 0)
        setSelf8(S31::kScoredByStrength, 1);
    // The height table has two halves, chosen by a setting, each indexed by the opponent's slot.
    // The mask keeps the slot within 0 to 31: slot 5 reads entry 5 or entry half + 5.
    const u32 half = generic::ask(&testSetting2Bit5) ? 0 : kS31GrabHeights / 2;
    const u8 opponentSlot = read8(selfOpponent() + S31::kCharacterSlot);
    setSelf16(S31::kGrabHeight, slot31::tableWord(D31::kGrabHeight, kS31GrabHeights,
                                                  half + (opponentSlot & 31), "slot 31 grab heights"));
    payAndScore(2);
    animationSet1(0x17);
}
void jumpingGrabTakeoff() {
    step();
    if (signal() != 0)
        return;
    advancePhase();
    setSelf8(S31::kAirborne, 1);
    const BoardAddress row =
        chars3Data(D31::kGrabLeap) + 16 * checkedTableIndex(strengthIndex(), 3, "slot 31 grab leaps");
    // This table's rows run vx, vy, ax, ay, unlike those setMotionRow reads, hence the crossed
    // offsets.
    setMotion(read32(row), read32(row + 8), read32(row + 4), read32(row + 12));
}
void jumpingGrabFlight() {
    // Landing is tested first, so a button pressed on the landing call no longer catches.
    if (arcLanded()) {
        setPhase(kRecoveryPhase);
        landOnFloor();
        gainGauge(3);
        return animationSet1(0x1A);
    }
    // One press decides the flight. With a direction held and the opponent in reach it catches;
    // otherwise it commits to the whiff phase. Without a press the arc goes on.
    if (generic::ask(&isFallingAboveFloorMargin) && (self8(S31::kPressedHigh) & kHeavyGroup) != 0) {
        if ((self16(S31::kDirectionInput) & kHorizontalBits) != 0 &&
            generic::askWithD0(&testReachOnOpponent, kGrabAttack)) {
            const BoardAddress opponent = selfOpponent();
            const u16 rise = static_cast<u16>(self16(S31::kY) - read16(opponent + S31::kY));
            const bool opponentUp = read8(opponent + S31::kAirborne) != 0;
            // An airborne opponent gets the air catch at any height and a crouching one the ground
            // catch. For a standing one the height decides: with a limit of 40, a rise of 41 is
            // high and 40 is not.
            const bool high =
                !opponentUp && read8(opponent + S31::kCrouchPosture) == 0 && rise > self16(S31::kGrabHeight);
            if (opponentUp || high) {
                setPhase(kAirCatchPhase);
                return animationSet1(0x19);
            }
            setPhase(kGroundCatchPhase);
            return animationSet1(0x18);
        }
        setPhase(kWhiffPhase);
        gainGauge(4);
        return animationSet1(0x1B);
    }
    step();
}

void groundCatchLift() {
    step();
    if (signal() != 0) {
        nextCatchStep();
        setMotion(fixed(1.0), 0, fixed(4.0), fixed(-0.4375));
    }
    holdOpponent();
}
void groundCatchFall() {
    // Cue 2 freezes the animation on its frame while the fall goes on.
    if (signal() != 2)
        step();
    if (arcLanded()) {
        nextCatchStep();
        setSelf16(S31::kY, self16(S31::kFloorY));
        setSelf16(S31::kPosY, 0);
        // Cuts the frozen frame's time to 1 so the step that follows can move on at the landing.
        setSelf8(S31::kFrameTimer, 1);
        step();
    }
    holdOpponent();
}
void groundCatchSlam() {
    nextCatchStep();
    write8(selfOpponent() + S31::kKnockedOut, 1);
    setSelf8(S31::kAirborne, 1);
    setMotion(fixed(1.1875), 0, fixed(8.0), fixed(-0.6875));
    // D0 carries the number for each call, so it is loaded again between the spark and the impact.
    gCpu.D0 = kSlamSpark;
    run(&spawnHitSparkForAttack);
    gCpu.D0 = kGrabAttack;
    run(&applyThrowImpact);
}
constexpr Routine kGroundCatchRows[] = {&heldOpponentStep, &groundCatchLift,       &groundCatchFall,
                                        &groundCatchSlam,  &slot22GrabFallLanding, &animateThenEnterState04};
constexpr RoutineTable kGroundCatchTable{kGroundCatchRows, "slot 31 ground catch steps"};

void airCatchRise() {
    step();
    if (signal() != 0) {
        // While the cue stands the animation is stepped twice a call and so plays at double speed.
        // The leap begins once the cue is 0.
        step();
        return run(&positionOpponentAndSetFrameB);
    }
    nextCatchStep();
    setSelf8(S31::kAirborne, 1);
    setMotion(fixed(4.0), fixed(-0.03125), fixed(4.5), fixed(-0.21875));
    gainGauge(5);
    holdOpponent();
}
void airCatchHit() {
    nextCatchStep();
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kAirCatchShake);
    setSelf8(S31::kPhaseTimer, kAirCatchHold);
    setSelf8(S31::kKnockedOut, 1);
    gCpu.D0 = kSlamSpark;
    run(&applyHitWithSpark);
    holdOpponent();
}
void airCatchImpact() {
    // The hold set by airCatchHit lasts 16 calls: fifteen keep the opponent in place, and the
    // sixteenth throws and sends the player backward and up.
    const u8 timer = static_cast<u8>(self8(S31::kPhaseTimer) - 1);
    setSelf8(S31::kPhaseTimer, timer);
    if (timer != 0)
        return holdOpponent();
    nextCatchStep();
    write8(selfOpponent() + S31::kKnockedOut, 1);
    gCpu.D0 = generic::ask(&testSetting1Bit5) ? 0x5A : 0x61;
    run(&applyThrowImpact);
    setSelf8(S31::kAirborne, 1);
    setMotion(fixed(-2.0), 0, fixed(5.0), fixed(-0.234375));
}
constexpr Routine kAirCatchRows[] = {&airCatchRise, &throwFallLandStep, &airCatchHit, &airCatchImpact,
                                     &throwFallToState04};
constexpr RoutineTable kAirCatchTable{kAirCatchRows, "slot 31 air catch steps"};

// Sets a brake but no forward speed, so the slide goes on with whatever speed the landing left.
void grabRecoveryStart() {
    nextCatchStep();
    setSelf8(S31::kCrouchPosture, 1);
    setSelf8(S31::kCounterHittable, 1);
    setSelf32(S31::kAccelX, strengthLong(D31::kGrabRecoveryAx, "slot 31 grab recoveries"));
    setSelf32(S31::kVelY, 0);
    setSelf32(S31::kAccelY, 0);
    gainGauge(3);
}
constexpr Routine kGrabRecoveryRows[] = {&grabRecoveryStart, &slot22LandingSlide, &recoverUntilEndAndNeutral};
constexpr RoutineTable kGrabRecoveryTable{kGrabRecoveryRows, "slot 31 grab recovery steps"};
constexpr Routine kGrabWhiffRows[] = {&throwFallLand28, &slot25AnimateToState04};
constexpr RoutineTable kGrabWhiffTable{kGrabWhiffRows, "slot 31 grab whiff steps"};

void groundCatchDispatch() {
    kGroundCatchTable.jump(catchStep());
}
void airCatchDispatch() {
    kAirCatchTable.jump(catchStep());
}
void grabRecoveryDispatch() {
    kGrabRecoveryTable.jump(catchStep());
}
void grabWhiffDispatch() {
    kGrabWhiffTable.jump(catchStep());
}
// Rows 4 to 7 answer to kGroundCatchPhase, kAirCatchPhase, kRecoveryPhase and kWhiffPhase, so the
// order and those constants must change together.
constexpr Routine kJumpingGrabRows[] = {&jumpingGrabStart,     &jumpingGrabTakeoff,  &riseOnSignal,
                                        &jumpingGrabFlight,    &groundCatchDispatch, &airCatchDispatch,
                                        &grabRecoveryDispatch, &grabWhiffDispatch};
constexpr RoutineTable kJumpingGrabTable{kJumpingGrabRows, "slot 31 jumping grab phases"};

// --- 0x0C, the gauge leap strike: the copies of slot 30's rise, landing, take-off, cruise and
// descent ---

constexpr u8 kCruiseFrames = 5;

void gaugeLeapStrikeRise() {
    // Written again on every call, which keeps the delay from running out during this phase.
    setSelf8(S31::kHitTestDelay, 2);
    step();
    // A negative cue holds the player in place. Once it lifts, the exclusive run ends, protection
    // is set and the leap starts.
    if (signal() < 0)
        return;
    advancePhase();
    setSelf8(S31::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S31::kProtection, protection(D31::kLeapProtection, "slot 31 leap protection"));
    setSelf8(S31::kAirborne, 1);
    setMotion(strengthLong(D31::kLeapRiseVx, "slot 31 leap rise vx"), fixed(-0.125), fixed(2.0),
              fixed(-0.1875));
}
void gaugeLeapStrikeLanding() {
    if (!arcLanded())
        return step();
    advancePhase();
    landOnFloor();
    // A short skid: 3.0 less 0.46875 a step would pass below 0 on the seventh step.
    setMotion(fixed(3.0), fixed(-0.46875), 0, 0);
    animationSet1(0x24);
}
void gaugeLeapStrikeTakeoff() {
    if (signal() == 0) {
        advancePhase();
        setSelf8(S31::kAirborne, 1);
        setSelf8(S31::kPhaseTimer, kCruiseFrames);
        setSelf8(S31::kHitFlag, 0);
        // With no vertical speed or gravity the cruise stays level until its five-call timer runs
        // out.
        setMotion(strengthLong(D31::kLeapTakeoffVx, "slot 31 leap take-off vx"), 0, 0, 0);
    }
    step();
}
void gaugeLeapStrikeCruise() {
    run(&moveForwardX);
    fallStep();
    // A hit causes a bounce only while a cue stands. Otherwise the flag is dropped just below, so
    // an old hit cannot set off a bounce later.
    if (signal() != 0 && self8(S31::kHitFlag) != 0)
        return hitBounce();
    setSelf8(S31::kHitFlag, 0);
    const u8 timer = static_cast<u8>(self8(S31::kPhaseTimer) - 1);
    setSelf8(S31::kPhaseTimer, timer);
    if (timer == 0) {
        advancePhase();
        // The level run turns into a climb: 8.0 less 0.375 a step passes below 0 on the 22nd step,
        // which is what the descent row waits for.
        setMotion(strengthLong(D31::kLeapCruiseVx, "slot 31 leap cruise vx"), fixed(-0.1875), fixed(8.0),
                  fixed(-0.375));
    }
    step();
}
void gaugeLeapStrikeDescent() {
    if (signal() != 0 && self8(S31::kHitFlag) != 0)
        return hitBounce();
    setSelf8(S31::kHitFlag, 0);
    // The brake goes on after the speed is used up, so a negative speed is cut to 0 before it can
    // carry the player backward.
    if (static_cast<s32>(self32(S31::kVelX)) < 0) {
        setSelf32(S31::kVelX, 0);
        setSelf32(S31::kAccelX, 0);
    }
    // At the top of the arc the phase changes, but the call still moves and steps, already with
    // the new drift.
    if (static_cast<s16>(self16(S31::kVertSpeed)) < 0) {
        advancePhase();
        setSelf8(S31::kFrameCue, 0);
        setSelf32(S31::kVelX, fixed(0.5));
        setSelf32(S31::kAccelX, 0);
        animationSet1((0x0Cu + strength()) / 2);
    }
    run(&moveForwardX);
    fallStep();
    step();
}
constexpr Routine kGaugeLeapStrikeRows[] = {
    &gaugeLeapStrikeStart, &gaugeLeapStrikeFlash,   &gaugeLeapStrikeRise,   &gaugeLeapStrikeLanding,
    &slot22DashStop,       &gaugeLeapStrikeTakeoff, &gaugeLeapStrikeCruise, &gaugeLeapStrikeDescent,
    &landAfterHop4A,       &finishMoveToNeutral};
constexpr RoutineTable kGaugeLeapStrikeTable{kGaugeLeapStrikeRows, "slot 31 gauge leap strike phases"};

// --- 0x10, the repeating slide ---

void repeatingSlideStart() {
    startMove(2);
    moveSound(0x13);
    // Gauge and score are given here, once for the whole move. Later legs go through startSlideLeg
    // and add nothing.
    payAndScore(6);
    startSlideLeg();
}
constexpr Routine kRepeatingSlideRows[] = {&repeatingSlideStart, &repeatingSlideBrake,
                                           &slideUntilAnimationEnd, &repeatingSlideLoop};
constexpr RoutineTable kRepeatingSlideTable{kRepeatingSlideRows, "slot 31 repeating slide phases"};

// --- 0x12, the air dive ---

void airDiveStart() {
    setPhase(2);
    setSelf8(S31::kAirborne, 1);
    setSelf8(S31::kCancelLock, 1);
    setSelf8(S31::kHitFlag, 0);
    setMotionRow(D31::kDive, false, "slot 31 dives");
    payAndScore(6);
    // Strengths 0, 2 and 4 give animations 0x29 to 0x2B; the landing uses the next one, 0x2C.
    animationSet1((0x52u + strength()) / 2);
}
void airDiveLanding() {
    run(&moveForwardX);
    // fallStep answers true at the floor. Only then does the cancel lock come off.
    if (!fallStep())
        return step();
    setPhase(8);
    landOnFloor();
    setSelf8(S31::kCancelLock, 0);
    animationSet1(0x2C);
}
constexpr Routine kAirDiveRows[] = {&airDiveStart, &turnVelocityOnSignal, &fallOrBounceThenLand,
                                    &airDiveLanding, &animateThenEnterState04};
constexpr RoutineTable kAirDiveTable{kAirDiveRows, "slot 31 air dive phases"};

// --- 0x16, the lifting throw ---

constexpr u8 kLiftAttack = 0xBB;
// Interleaved with kLiftAttack: strengths 0, 2 and 4 give 0xBC, 0xBE and 0xC0 here, against 0xBB,
// 0xBD and 0xBF there.
constexpr u8 kLiftSlamAttack = 0xBC;
constexpr u8 kLiftShake = 0x30;
constexpr u8 kLiftHold = 24;

void liftingThrowStart() {
    startMove(2);
    payAndScore(6);
    animationSet1(0x2D);
}
void liftingThrowGrab() {
    if (signal() == 0)
        return step();
    // The throw is tried once, on the first call with a cue. A refusal goes to phase 4, which
    // plays the animation out to neutral.
    gCpu.D0 = kLiftAttack + strength();
    if (!generic::ask(&testThrowAllowed)) {
        setPhase(4);
        return step();
    }
    setPhase(6);
    setSelf8(S31::kAirborne, 1);
    setMotionRow(D31::kLiftLeap, true, "slot 31 lift leaps");
    animationSet1(0x55);
    holdOpponent();
}
void liftingThrowSlam() {
    // The floor test also moves the player, and it is skipped while a cue stands, so the cue holds
    // both fighters in mid-air.
    if (signal() == 0 && airborneTestLanded()) {
        setPhase(8);
        setSelf8(S31::kMoveTimer, kLiftHold);
        write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kLiftShake);
        landOnFloor();
        gCpu.D0 = kLiftSlamAttack + strength();
        run(&applyHitWithSpark);
        animationSet1(0x56);
        run(&positionOpponentFromFrame);
        // Comes after the hit and the positioning so that this opponent animation is the one left
        // running. A4, D0 and D1 are the inputs of startOpponentAnimation.
        gCpu.A4 = selfOpponent();
        gCpu.D0 = 0x2E;
        gCpu.D1 = 4; // table 2
        return run(&startOpponentAnimation);
    }
    step();
    holdOpponent();
}
void liftingThrowRelease() {
    const u8 timer = static_cast<u8>(self8(S31::kMoveTimer) - 1);
    setSelf8(S31::kMoveTimer, timer);
    // The test is for below 0, so a load of 24 holds for 24 calls and releases on the 25th. During
    // the hold the player also steps the opponent's animation.
    if (static_cast<s8>(timer) >= 0) {
        step();
        return run(&stepOpponentAnimation);
    }
    setPhase(0x0A);
    setSelf8(S31::kAirborne, 1);
    setSelf8(S31::kNoPush, 1);
    gCpu.D0 = kLiftAttack + strength();
    run(&applyThrowImpact);
    setMotion(byFacing(fixed(-2.0)), 0, fixed(6.0), fixed(-0.34375));
    animationSet0(0x14);
}
constexpr Routine kLiftingThrowRows[] = {&liftingThrowStart,    &liftingThrowGrab,    &endAnimationToNeutral,
                                         &liftingThrowSlam,     &liftingThrowRelease, &fallUntilFloorPose57,
                                         &endAnimationToNeutral};
constexpr RoutineTable kLiftingThrowTable{kLiftingThrowRows, "slot 31 lifting throw phases"};

// --- 0x26, the gauge projectile ---

constexpr u8 kShotRecovery = 90;

void projectileRelease() {
    setSelf8(S31::kHitTestDelay, 2);
    step();
    if (signal() >= 0)
        return;
    setPhase(4);
    // The exclusive run set here lasts until projectileRecovery clears it.
    setSelf8(S31::kExclusiveRun, self8(S31::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = 0;
    gCpu.D1 = 0x5B;
    run(&spawnEffect7ByStrength);
    run(&spawnFloorWave);
}
void projectileRecovery() {
    setSelf8(S31::kHitTestDelay, 2);
    step();
    // The release left on a negative cue; this waits for that cue to lift before starting the
    // 90-count recovery.
    if (signal() < 0)
        return;
    setPhase(6);
    setSelf8(S31::kPhaseTimer, kShotRecovery);
    setSelf8(S31::kExclusiveRun, 0);
    setSelf8(S31::kProtection, protection(D31::kShotProtection, "slot 31 shot protection"));
}
constexpr Routine kGaugeProjectileRows[] = {&strikeStart30, &projectileRelease, &projectileRecovery,
                                            &countdownThenNeutral};
constexpr RoutineTable kGaugeProjectileTable{kGaugeProjectileRows, "slot 31 gauge projectile phases"};

// --- the tables slot 30's moves share ---

constexpr Routine kGaugeChargeRows[] = {&gaugeChargeStart, &gaugeChargeLoop};
constexpr RoutineTable kGaugeChargeTable{kGaugeChargeRows, "slot 31 gauge charge phases"};
constexpr Routine kPairActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                           &finishGaugeModeActivation};
constexpr RoutineTable kPairActivationTable{kPairActivationRows, "slot 31 pair activation phases"};
constexpr Routine kButton15Rows[] = {&button15MoveStart, &endAnimationToNeutral};
constexpr RoutineTable kButton15Table{kButton15Rows, "slot 31 button 15 phases"};

// The row is the move number / 2: 0x16 reads row 11, liftingThrow. Numbers without a move of their
// own here, such as 0x08 and 0x14, go to the gauge charge.
constexpr Routine kS31MoveRows[kS31MoveCount] = {
    &gaugeChargeMove31, &pairActivationMove31,
    &risingDashPunch31, &flyingStrike, // 0x00-0x06
    &gaugeChargeMove31, &jumpingGrab,
    &gaugeLeapStrike31, &partnerHealMove31, // 0x08-0x0E
    &repeatingSlide31,  &airDive,
    &gaugeChargeMove31, &liftingThrow, // 0x10-0x16
    &gaugeChargeMove31, &gaugeChargeMove31,
    &jointRushMove31,   &gaugeChargeMove31, // 0x18-0x1E
    &gaugeChargeMove31, &jointStrikeMove31,
    &gaugeChargeMove31, &gaugeProjectileMove, // 0x20-0x26
    &gaugeChargeMove31, &button15Move31,      // 0x28-0x2A
};
constexpr RoutineTable kS31MoveTable{kS31MoveRows, "slot 31 moves"};

} // namespace
} // namespace moves31

void specialMoveDispatch31() {
    dispatchMove(moves31::kS31MoveTable);
}

void gaugeChargeMove31() {
    dispatchMovePhase(moves31::kGaugeChargeTable);
}
void pairActivationMove31() {
    dispatchMovePhase(moves31::kPairActivationTable);
}
void risingDashPunch31() {
    dispatchMovePhase(moves31::kRisingDashPunchTable);
}
void flyingStrike() {
    dispatchMovePhase(moves31::kFlyingStrikeTable);
}
void jumpingGrab() {
    dispatchMovePhase(moves31::kJumpingGrabTable);
}
void gaugeLeapStrike31() {
    dispatchMovePhase(moves31::kGaugeLeapStrikeTable);
}
void repeatingSlide31() {
    dispatchMovePhase(moves31::kRepeatingSlideTable);
}
void airDive() {
    dispatchMovePhase(moves31::kAirDiveTable);
}
void liftingThrow() {
    dispatchMovePhase(moves31::kLiftingThrowTable);
}
void gaugeProjectileMove() {
    dispatchMovePhase(moves31::kGaugeProjectileTable);
}
void button15Move31() {
    dispatchMovePhase(moves31::kButton15Table);
}

// Sets no phase, so both callers choose phase 2 first. The brake is slight: 7.0 less 0.046875 a
// step would need 150 steps to pass 0.
void startSlideLeg() {
    setSelf16(S31::kLegTimer,
              slot31::tableWord(D31::kLegTime, 3, moves31::strengthIndex(), "slot 31 slide legs"));
    setSelf32(S31::kVelX, generic::byFacing(generic::fixed(7.0)));
    setSelf32(S31::kAccelX, generic::byFacing(generic::fixed(-0.046875)));
    generic::animationSet1(0x58);
}

void repeatingSlideLoop() {
    // Each finished animation sends the move back to phase 2 for another leg, with the cancel lock
    // and standing posture set again as at the start.
    if (animationEnded()) {
        generic::setPhase(2);
        setSelf8(S31::kCancelLock, 1);
        setSelf8(S31::kCrouchPosture, 0);
        return startSlideLeg();
    }
    if (moves31::signal() != 0) {
        // Clearing the cue makes each one spawn a single effect instead of one on every call while
        // its frame lasts.
        setSelf8(S31::kFrameCue, 0);
        generic::run(&spawnEffect5ForCharacter);
    }
    generic::step();
}

} // namespace board
