/*
 * Runs slot 22's moves 0 to 8 as phase tables: each entry hands its table to dispatchMovePhase,
 * which runs the row for the current phase. A step does one frame's work on the player's own
 * record and moves on with advancePhase or setPhase, so the phase, cue, timers and speeds kept
 * there carry the move from frame to frame. Some rows are slot 30's routines, reached through
 * address cells that have to be filled before a move runs. The rebound and apex steps near the end
 * are global and use the same record and helpers.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board::slot22 {

// Reads the routine's address from its cell on every call, as the nine wrappers below do, so the
// cell must hold a valid routine before the phase is reached.
void dashLoopEnd() {
    callRoutine(read32(chars2Data(D22::kDashLoopEndCell)));
}
void risingDashPunchStart() {
    callRoutine(read32(chars2Data(D22::kRisingDashPunchStartCell)));
}
void risingDashPunchLand() {
    callRoutine(read32(chars2Data(D22::kRisingDashPunchLandCell)));
}
void arcLeapStart() {
    callRoutine(read32(chars2Data(D22::kArcLeapStartCell)));
}
void arcLeapRecover() {
    callRoutine(read32(chars2Data(D22::kArcLeapRecoverCell)));
}
void gaugeLeapStrikeStart() {
    callRoutine(read32(chars2Data(D22::kGaugeLeapStrikeStartCell)));
}
void gaugeLeapStrikeFlash() {
    callRoutine(read32(chars2Data(D22::kGaugeLeapStrikeFlashCell)));
}
void hoverDiveStart() {
    callRoutine(read32(chars2Data(D22::kHoverDiveStartCell)));
}
void effect7OnFrameEndF2() {
    callRoutine(read32(chars2Data(D22::kEffect7OnFrameEndF2Cell)));
}
void hoverDiveHover() {
    callRoutine(read32(chars2Data(D22::kHoverDiveHoverCell)));
}

} // namespace board::slot22

// The file's own steps.
namespace board::slot22::moves {

namespace {

using chars2::sectionByte;
using chars2::sectionLong;

constexpr u8 kTaggedByMove = 5; // the opponent's +0x23F once the move has ended
constexpr u8 kReboundPhaseRise = 8;
constexpr u8 kReboundPhaseCounter = 0x0E;
constexpr u8 kReboundPhaseOther = 0x10;
constexpr u8 kRiseTakeOffDelay = 7;
constexpr u32 kRiseLandingAnimation = 12;
constexpr u8 kActivationTime = 30;

// Strength runs 0, 2, 4, so halving it gives the index 0 to 2 of the three-entry tables; strength
// 4 reads the last entry.
u32 byStrength() {
    return strength() / 2u;
}
u32 strengthLong(u32 table, const char* name) {
    return sectionLong(table, 3, byStrength(), name);
}
u8 strengthByte(u32 table, const char* name) {
    return sectionByte(table, 3, byStrength(), name);
}
bool cue() {
    return self8(S22::kFrameCue) != 0;
}
bool falling() {
    return static_cast<s16>(self16(S22::kVertSpeed)) < 0;
}
// The argument order is vx, ax, vy, ay, each speed beside its acceleration. The throws' helper of
// the same name takes vx, vy, ax, ay, so calls can't be copied from one to the other.
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(S22::kVelX, vx);
    setSelf32(S22::kAccelX, ax);
    setSelf32(S22::kVelY, vy);
    setSelf32(S22::kAccelY, ay);
}
void setDriftX(u32 vx, u32 ax) {
    setSelf32(S22::kVelX, vx);
    setSelf32(S22::kAccelX, ax);
}
// y += vy, vy += ay; once vy has turned negative the forward motion stops.
void climbStep() {
    run(&moveForwardX);
    fallStep();
    if (static_cast<s32>(self32(S22::kVelY)) < 0)
        setDriftX(0, 0);
}

// --- move 0, button 15 ---

void move0Start() {
    advancePhase();
    setSelf8(S22::kActiveLock, 1);
    // The permission count is spent only while the gauge attack byte is zero; otherwise it is left
    // alone.
    if (self8(S22::kGaugeAttack) == 0)
        setSelf8(S22::kSetupPermission, self8(S22::kSetupPermission) - 1);
    setSelf8(S22::kCrouchPosture, 0);
    animationSet1(0);
}
constexpr Routine kMove0Rows[] = {&move0Start, &endAnimationToNeutral};
constexpr RoutineTable kMove0Table{kMove0Rows, "slot 22 move 0x00 phases"};

// --- move 2, the gauge activation ---

// The command recognisers' step states, +0x180..+0x1C3 and +0x300..+0x317.
void clearCommandSteps() {
    for (u32 i = S22::kCommandStates; i < S22::kCommandStates + 0x44; ++i)
        setSelf8(i, 0);
    for (u32 i = S22::kCommandStatesB; i < S22::kCommandStatesB + 0x18; ++i)
        setSelf8(i, 0);
}
// Steps the animation until a frame carries a non-zero byte, then does the one-time work.
// Advancing the phase is what keeps the effect and the clearing from being repeated on the next
// frame.
void activationFlash() {
    if (self8(S22::kFrameByte) != 0) {
        advancePhase();
        setSelf8(S22::kFlashShown, 0xFF);
        setSelf8(S22::kScriptTimer, kActivationTime);
        // spawnEffect43 is run with its values in D0 and D1, so both are loaded just before it: -5
        // and 68 in the air, 1 and 73 on the ground.
        gCpu.D0 = airborne() ? static_cast<u32>(-5) : 1u;
        gCpu.D1 = airborne() ? 68u : 73u;
        run(&spawnEffect43);
        clearCommandSteps();
    }
    step();
}

// --- move 4, the rising strike ---

bool reboundOnContact() {
    // True means the rebound has already chosen a new phase, motion and animation, so the caller
    // must return at once; carrying on could advance the phase again or overwrite the speeds.
    if (self8(S22::kAttackContact) == 0)
        return false;
    slot22AirRebound();
    return true;
}
void riseTakeOff() {
    if (cue()) {
        advancePhase();
        setSelf8(S22::kAirborne, 1);
        setSelf8(S22::kMoveTimer, kRiseTakeOffDelay);
        setDriftX(strengthLong(D22::kRiseTakeOffVx, "slot 22 take-off vx"),
                  strengthLong(D22::kRiseTakeOffAx, "slot 22 take-off ax"));
    }
    step();
}
// Flies level, since fallStep isn't called here. The timer is lowered before it is tested, so a
// start of 7 reaches 0 on the seventh call; that call loads the climb speeds, and riseClimb
// applies them from the next one.
void riseGlide() {
    if (reboundOnContact())
        return;
    run(&moveForwardX);
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    if (timer == 0) {
        advancePhase();
        setSelf32(S22::kVelY, strengthLong(D22::kRiseClimbVy, "slot 22 climb vy"));
        setSelf32(S22::kAccelY, strengthLong(D22::kRiseClimbAy, "slot 22 climb ay"));
    }
    step();
}
void riseClimb() {
    if (reboundOnContact())
        return;
    climbStep();
    // climbStep clears the drift once vy is negative, so the descent's drift has to be written
    // after it or it would be lost.
    if (falling()) {
        advancePhase();
        setDriftX(strengthLong(D22::kRiseDescentVx, "slot 22 descent vx"),
                  strengthLong(D22::kRiseDescentAx, "slot 22 descent ax"));
        animationSet1(strengthByte(D22::kRiseDescentAnimation, "slot 22 descent animations"));
    }
    step();
}
void riseDescend() {
    run(&moveForwardX);
    if (!fallStep())
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S22::kCounterHittable, 0);
    setSelf8(S22::kActiveLock, 0);
    animationSet1(kRiseLandingAnimation);
    // Added after animationSet1, so the bonus goes on top of the landing animation's timer; a
    // stronger button can thus have a different landing time.
    setSelf8(S22::kFrameTimer,
             self8(S22::kFrameTimer) + strengthByte(D22::kRiseLandingBonus, "slot 22 landing bonus"));
}
// Shared by two tables at different offsets: riseClimb is row 3 for move 4 and row 6 for move 2.
// The rise steps make their normal progress with advancePhase, which is relative and so fits both.
#define SLOT22_RISE_ROWS                                                                                     \
    &risingDashPunchStart, &riseTakeOff, &riseGlide, &riseClimb, &riseDescend, &recoverUntilEndAndNeutral,   \
        &dashLoopEnd
constexpr Routine kMove4Rows[] = {SLOT22_RISE_ROWS};
constexpr RoutineTable kMove4Table{kMove4Rows, "slot 22 move 0x04 phases"};
// Move 2's table is move 4's with the activation's three steps in front.
constexpr Routine kMove2Rows[] = {&startGaugeModeActivation, &activationFlash, &finishGaugeModeActivation,
                                  SLOT22_RISE_ROWS};
#undef SLOT22_RISE_ROWS
constexpr RoutineTable kMove2Table{kMove2Rows, "slot 22 move 0x02 phases"};

// --- move 6, the dash ---

constexpr u32 kDashGauge = 6;
constexpr u32 kSlideAnimation = 16;
constexpr u32 kReboundLandingAnimation = 44;
constexpr u32 kDropAnimation = 52;
constexpr u32 kDropLandingAnimation = 53;
// Phases count in twos, so the row is half the phase. In kMove6Rows, 6 is slideUntilStopped, 0x0A
// is slot22ReboundLanding and 0x0C is landThenSlide; inserting a row means changing these numbers.
constexpr u8 kPhaseSlide = 6;
constexpr u8 kPhaseRebound = 0x0A;
constexpr u8 kPhaseDrop = 0x0C;

// fallStep comes first in the test, so the vertical motion is applied on every call, and a caller
// must use this once a frame. The sign check keeps a player who is at the floor but still rising
// from counting as landed.
bool landedFalling() {
    return fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0;
}
void dashStart() {
    advancePhase();
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kStartedInAir, 0);
    // Cleared so that a contact left from an earlier attack can't set off the bounce in dashFly.
    setSelf8(S22::kAttackContact, 0);
    setSelf8(S22::kActiveLock, 1);
    gainGauge(kDashGauge);
    run(&addMatchScore);
    if (!airborne())
        return animationSet1(strengthByte(D22::kDashGroundAnimation, "slot 22 dash animations"));
    setSelf8(S22::kStartedInAir, 1);
    animationSet1(strengthByte(D22::kDashAirAnimation, "slot 22 air dash animations"));
}
// The dash's values are world axes: turned for facing 0.
void dashLaunch() {
    step();
    // Here a set cue holds the launch back, the reverse of riseTakeOff, which waits for the cue to
    // appear.
    if (cue())
        return;
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    setSelf8(S22::kScriptTimer, strengthByte(D22::kAirDashTime, "slot 22 air dash times"));
    setMotion(byFacing(strengthLong(D22::kDashVx, "slot 22 dash vx")),
              byFacing(strengthLong(D22::kDashAx, "slot 22 dash ax")), 0,
              strengthLong(D22::kDashAy, "slot 22 dash ay"));
}
// Blocked in the air: the hop back.
void startBounceBack() {
    setPhase(kPhaseRebound);
    // Forward-relative values, unlike the dash's, because the rebound phase moves with
    // moveForwardX: -0.5 is backwards. A vy of 8.0 losing 0.5 a frame reaches 0 after 16 updates.
    setMotion(fixed(-0.5), 0, fixed(8.0), fixed(-0.5));
    // Gives animation 9, 10 or 11 for strength 0, 2 or 4.
    animationSet1((0x12u + strength()) / 2u);
}
// The air dash timed out: the drop.
void flyingStrikeAirStop() {
    setPhase(kPhaseDrop);
    setMotion(fixed(2.0), 0, 0, fixed(-0.375));
    animationSet1(kDropAnimation);
}
void dashFly() {
    // The bounce and the time limit apply only to a dash begun in the air; one begun on the ground
    // flies until the floor test ends it.
    if (self8(S22::kStartedInAir) != 0) {
        if (static_cast<s8>(self8(S22::kAttackContact)) < 0)
            return startBounceBack();
        const u8 timer = static_cast<u8>(self8(S22::kScriptTimer) - 1);
        setSelf8(S22::kScriptTimer, timer);
        // The signed test lets the timer pass through 0: a time of 2 gives 1, then 0, and the drop
        // starts on the third call, when the byte wraps to 0xFF.
        if (static_cast<s8>(timer) < 0)
            return flyingStrikeAirStop();
    }
    run(&moveAirborneAndTestFloor);
    // The floor test answers in the carry flag, so it has to be read before another routine runs.
    if (gCpu.flagCarry == 0)
        return step();
    setPhase(kPhaseSlide);
    landOnFloor();
    setMotion(strengthLong(D22::kSlideVx, "slot 22 slide vx"),
              strengthLong(D22::kSlideAx, "slot 22 slide ax"), 0, 0);
    animationSet1(kSlideAnimation);
}
// Slides until the speed has gone below zero, then stops it dead. A speed already negative ends
// the slide on the first call. The animation isn't stepped here, so the pose holds throughout.
void slideUntilStopped() {
    run(&moveForwardX);
    if (static_cast<s32>(self32(S22::kVelX)) >= 0)
        return;
    advancePhase();
    setDriftX(0, 0);
    setSelf8(S22::kActiveLock, 0);
}
void landThenSlide() {
    run(&moveForwardX);
    if (!landedFalling())
        return step();
    setPhase(kPhaseSlide);
    landOnFloor();
    // Braking for the slide: at this rate a forward speed of 2.0 reaches 0 after eight frames and
    // ends the slide on the ninth.
    setSelf32(S22::kAccelX, fixed(-0.25));
    animationSet1(kDropLandingAnimation);
}
constexpr Routine kMove6Rows[] = {
    &dashStart,    &dashLaunch, &dashFly, &slideUntilStopped, &slot25AnimateToState04, &slot22ReboundLanding,
    &landThenSlide};
constexpr RoutineTable kMove6Table{kMove6Rows, "slot 22 move 0x06 phases"};

// --- move 8, the leaping attack ---

constexpr s32 kLeapLandingStep = 24;

void leapTakeOff() {
    if (!cue()) {
        advancePhase();
        setSelf8(S22::kAirborne, 1);
        setMotion(
            strengthLong(D22::kLeapVx, "slot 22 leap vx"), strengthLong(D22::kLeapAx, "slot 22 leap ax"),
            strengthLong(D22::kLeapVy, "slot 22 leap vy"), strengthLong(D22::kLeapAy, "slot 22 leap ay"));
    }
    step();
}
// The animation holds on cue frames; the landing steps 24 pixels forward once.
void leapFlight() {
    if (!cue())
        step();
    run(&moveForwardX);
    if (!landedFalling())
        return;
    advancePhase();
    landOnFloor();
    setMotion(0, 0, 0, 0);
    // Shifts the position directly, so it works even though the speeds have just been cleared.
    movePixelsByFacing(kLeapLandingStep);
    run(&requestVoice230);
    // With the timer at 1, the step below uses up the frame that the cue was holding.
    setSelf8(S22::kFrameTimer, 1);
    step();
}
constexpr Routine kMove8Rows[] = {&arcLeapStart, &leapTakeOff, &leapFlight, &arcLeapRecover};
constexpr RoutineTable kMove8Table{kMove8Rows, "slot 22 move 0x08 phases"};

} // namespace

} // namespace board::slot22::moves

namespace board {

void slot22Move00() {
    using namespace slot22;
    dispatchMovePhase(slot22::moves::kMove0Table);
}

void slot22Move02() {
    using namespace slot22;
    dispatchMovePhase(slot22::moves::kMove2Table);
}

void slot22Move04() {
    using namespace slot22;
    dispatchMovePhase(slot22::moves::kMove4Table);
}

void slot22Move06() {
    using namespace slot22;
    dispatchMovePhase(slot22::moves::kMove6Table);
}

void slot22Move08() {
    using namespace slot22;
    gCpu.D0 = 0; // the start's hold byte
    dispatchMovePhase(slot22::moves::kMove8Table);
}

// Lands a rebound in the phase that the dash's slide uses, so it fits a table whose phase 6 can
// follow a landing.
void slot22ReboundLanding() {
    using namespace slot22;
    using namespace slot22::moves;
    run(&moveForwardX);
    if (!landedFalling())
        return step();
    setPhase(kPhaseSlide);
    landOnFloor();
    animationSet1(kReboundLandingAnimation);
}

// Climbs until vy turns negative, then starts the next phase with its own drift. A contact counts
// only on a frame with the cue set; one seen without it is erased just below and can't cause a
// late rebound.
void slot22RiseToApex() {
    using namespace slot22;
    using namespace slot22::moves;
    if (cue() && self8(S22::kAttackContact) != 0)
        return slot22AirRebound();
    setSelf8(S22::kAttackContact, 0);
    if (static_cast<s16>(self16(S22::kVelX + 2)) < 0) // the integer word
        setDriftX(0, 0);
    if (falling()) {
        advancePhase();
        setSelf8(S22::kFrameCue, 0);
        // The table holds vx and ax in pairs, one pair for each strength: strength 4 gives index 2
        // and reads entries 4 and 5.
        setDriftX(sectionLong(D22::kApex, 6, 2 * byStrength(), "slot 22 apex"),
                  sectionLong(D22::kApex, 6, 2 * byStrength() + 1, "slot 22 apex"));
        animationSet1((12u + strength()) / 2u);
    }
    // The movement comes after the apex test, so the new drift already applies in this call, while
    // the test itself saw the vy left by the previous one.
    run(&moveForwardX);
    fallStep();
    gCpu.D0 = self32(S22::kVelY);
    gCpu.flagResult = gCpu.D0;
    gCpu.flagCarry = 0;
    step();
}

// Throws the player up and back after a contact. The phase is absolute and depends on the move
// number, so a move that calls this needs a suitable falling row at that phase; in move 4's table,
// 8 is riseDescend.
void slot22AirRebound() {
    using namespace slot22;
    using namespace slot22::moves;
    const u8 move = self8(S22::kSpecialMoveNumber);
    setPhase(move == kS22RisingStrike    ? kReboundPhaseRise
             : move == kS22CounterStance ? kReboundPhaseCounter
                                         : kReboundPhaseOther);
    // With vy at 10.0 and -0.5 a frame, the rise lasts 20 updates before vy reaches 0.
    setMotion(fixed(-0.75), 0, fixed(10.0), fixed(-0.5));
    animationSet1((0x12u + strength()) / 2u);
}

} // namespace board

namespace board::slot22 {

void recoverUntilEndAndNeutral() {
    using namespace slot22::moves;
    if (animationEnded()) {
        // The opponent's record is written with this player's field offset, as both records share
        // one layout. On this last frame neither the cancel test nor the step runs.
        write8(selfOpponent() + S22::kHitTestDelay, kTaggedByMove);
        return returnToNeutral();
    }
    run(&testOpponentState0CE);
    step();
}

} // namespace board::slot22
