/*
 * Drives slot 30's own moves as tables of phase routines: an entry function such as hoverDive goes
 * to its dispatcher, which hands the move's table to dispatchMovePhase. A routine typically waits
 * for a value of the animation frame's cue byte, then advances the phase and loads what the next
 * routine works with: timers, velocities, a new animation. This data passes between phases in the
 * player's record, and kPhaseTimer and kMoveTimer serve several moves, so a phase must set them
 * before the next one counts. The gauge strikes begin with gaugeStrikeOpening, and the dash punch
 * and leap strike hand over to hitBounce after a contact.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace slot30;
using generic::animationSet1;
using generic::byFacing;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::setPhase;
using generic::step;
using generic::strength;

namespace slot30 {

void gaugeStrikeOpening() {
    // Wind-up phases such as gaugeLeapStrikeFlash write this 2 again on each call, so the delay
    // stays at 2 until they are over.
    setSelf8(S30::kHitTestDelay, 2);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}

bool spawnProp57(u8 subtype, BoardAddress owner) {
    // The spawn works on the record in A6, so the owner is put there for the call and the player
    // restored afterwards. Only A6 is restored: partnerHealLoop30 uses A4 as the new object, while
    // partnerHealSteerEffect has to put its own A4 back.
    const BoardAddress player = gCpu.A6;
    gCpu.A6 = owner;
    gCpu.D0 = subtype;
    spawnEffect57BySubtype();
    gCpu.A6 = player;
    return gCpu.flagResult != 0;
}

} // namespace slot30

// The file's own steps, apart from the other slot files' in a unity batch.
namespace moves30 {
namespace {

// countDownNegative fires on the step from 0 to 0xFF, so 0x7F allows 127 counted calls and the
// 128th ends the charge.
constexpr u8 kChargeFrames = 0x7F;
// Compared after the decrement: starting from 0x7F, the timer is first below this at 0x5E, on the
// 33rd counted call.
constexpr u8 kChargeHoldCheck = 0x5F;
// Stepped by 2 with an exclusive end: 0x48, 0x4A, 0x4C, then 0x4E is replaced by 0x48.
constexpr u8 kColourFirst = 0x48, kColourEnd = 0x4E;
// Under the mask the three low bits must all be set and bits 4 to 6 clear; bits 3 and 7 are
// ignored.
constexpr u8 kChargeButtons = 7, kChargeMask = 0x77;
constexpr u8 kChargeEndSound = 0x1C;
constexpr u8 kDashSound = 0x14;
constexpr s16 kArcLandShift = 0x18;
constexpr u16 kHurryButtons = 0x770F;

void endToNeutral() {
    run(&returnToNeutral);
}

// --- move 0x00, the gauge charge ---

void chargeEnd() {
    gCpu.D0 = kChargeEndSound;
    run(&requestMoveSound);
    endToNeutral();
}

constexpr Routine kChargeRows[] = {&gaugeChargeStart, &gaugeChargeLoop};
constexpr RoutineTable kChargeTable{kChargeRows, "slot 30 gauge charge phases"};

// --- move 0x02, the pair activation ---

constexpr Routine kActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                       &finishGaugeModeActivation};
constexpr RoutineTable kActivationTable{kActivationRows, "slot 30 pair activation phases"};

// --- move 0x04, the rising dash punch ---

bool bounceOnHit() {
    // Callers return at once on true, before they move or step, so they do not overwrite what the
    // rebound has set up.
    if (self8(S30::kAttackContact) == 0)
        return false;
    hitBounce();
    return true;
}
void risingDashPunchDash30() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S30::kAirborne, 1);
        // Counted by risingDashPunchRise30, which tests for zero and not for negative, so the rise
        // begins on its seventh call.
        setSelf8(S30::kPhaseTimer, 7);
        setSelf32(S30::kVelX, byStrength(D30::kDashVx));
        setSelf32(S30::kAccelX, fixed(-0.1875));
        gCpu.D0 = kDashSound;
        run(&requestMoveSound);
    }
    step();
}
void risingDashPunchRise30() {
    if (bounceOnHit())
        return;
    // Only x moves in this phase. The vertical speed is loaded when the timer runs out and first
    // used by risingDashPunchFall30.
    run(&moveForwardX);
    countDown(S30::kPhaseTimer);
    if (self8(S30::kPhaseTimer) == 0) {
        advancePhase();
        setSelf32(S30::kVelY, byStrength(D30::kRiseVy));
        setSelf32(S30::kAccelY, fixed(-0.375));
    }
    step();
}
void risingDashPunchFall30() {
    if (bounceOnHit())
        return;
    run(&moveForwardX);
    generic::fallStep();
    // Tested after fallStep has applied the acceleration, so this is the first call that ends with
    // a downward speed. The forward speed becomes a constant 0.5, and strength 4, for example,
    // gives animation 6 + 2 = 8.
    if (falling()) {
        setSelf32(S30::kVelX, 0);
        setSelf32(S30::kAccelX, 0);
        advancePhase();
        setSelf32(S30::kVelX, fixed(0.5));
        animationSet1(6 + strength() / 2u);
    }
    step();
}

// Phase numbers go up by 2 per row, so setPhase(2) in dashLoopEnd selects risingDashPunchDash30
// and the dash runs again.
constexpr Routine kDashPunchRows[] = {&risingDashPunchStart,
                                      &risingDashPunchDash30,
                                      &risingDashPunchRise30,
                                      &risingDashPunchFall30,
                                      &risingDashPunchLand,
                                      &recoverUntilEndAndNeutral,
                                      &dashLoopEnd};
constexpr RoutineTable kDashPunchTable{kDashPunchRows, "slot 30 rising dash punch phases"};

// --- move 0x08, the arc leap ---

void arcLeapTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S30::kAirborne, 1);
        // This table's rows are ordered vx, vy, ax, ay, unlike those read by setVelocityRow, so
        // the columns are picked one by one.
        setVelocity(rowByStrength(D30::kArcLeap, 0), rowByStrength(D30::kArcLeap, 2),
                    rowByStrength(D30::kArcLeap, 1), rowByStrength(D30::kArcLeap, 3));
    }
    step();
}

constexpr Routine kArcLeapRows[] = {&arcLeapStart, &arcLeapTakeOff, &arcLeapFlight, &arcLeapRecover};
constexpr RoutineTable kArcLeapTable{kArcLeapRows, "slot 30 arc leap phases"};

// --- move 0x0C, the gauge leap strike ---

void gaugeLeapStrikeRise30() {
    setSelf8(S30::kHitTestDelay, 2);
    step();
    // The cue is read after the step, so it belongs to the frame just reached. A negative value
    // keeps waiting; zero or more releases the leap.
    if (cue() < 0)
        return;
    advancePhase();
    // Ends the 1 or 0xFF that strikeEffect7 stored in the phase before.
    setSelf8(S30::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S30::kProtection, byFreezeIndex(D30::kLeapProtection));
    setSelf8(S30::kAirborne, 1);
    // The row is not turned by the facing because arcLanded moves x through moveForwardX, which
    // applies the facing itself. Turning it here too would reverse the leap for one of the two
    // facings.
    setVelocityRow(D30::kLeapRise, false);
}
void gaugeLeapStrikeLanding30() {
    if (!arcLanded())
        return step();
    advancePhase();
    landOnFloor();
    // Speed for the stop on the ground in the next phase: 3 / 0.46875 is 6.4, so it passes zero on
    // the seventh deceleration step.
    setVelocity(fixed(3), fixed(-0.46875), 0, 0);
    animationSet1(0x24);
}
void gaugeLeapStrikeTakeoff30() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S30::kAirborne, 1);
        setSelf8(S30::kPhaseTimer, 5);
        // A contact left from the ground part would otherwise count as a hit in the cruise and
        // cause a bounce there.
        setSelf8(S30::kAttackContact, 0);
        setVelocity(byStrength(D30::kLeapTakeOffVx), 0, 0, 0);
    }
    step();
}
// A bounce only on a frame with both the cue and a contact; a contact alone is forgotten.
bool bounceOnCuedHit() {
    if (cue() != 0 && self8(S30::kAttackContact) != 0) {
        hitBounce();
        return true;
    }
    setSelf8(S30::kAttackContact, 0);
    return false;
}
void gaugeLeapStrikeCruise30() {
    // The movement comes before the contact test, so the player has already moved once on the call
    // that bounces. A bounce also skips the countdown.
    run(&moveForwardX);
    generic::fallStep();
    if (bounceOnCuedHit())
        return;
    countDown(S30::kPhaseTimer);
    if (self8(S30::kPhaseTimer) == 0) {
        advancePhase();
        setVelocityRow(D30::kLeapCruise, false);
    }
    step();
}
void gaugeLeapStrikeDescent30() {
    if (bounceOnCuedHit())
        return;
    if (static_cast<s16>(self16(S30::kVelX + 2)) < 0) {
        setSelf32(S30::kVelX, 0);
        setSelf32(S30::kAccelX, 0);
    }
    // The phase change does not return: the movement and step below still run on this call,
    // already with the new speed and animation. The cue is cleared so that the landing phase does
    // not act on the descent's last value.
    if (static_cast<s16>(self16(S30::kVertSpeed)) < 0) {
        advancePhase();
        setSelf8(S30::kFrameCue, 0);
        setSelf32(S30::kVelX, fixed(0.5));
        setSelf32(S30::kAccelX, 0);
        animationSet1(6 + strength() / 2u);
    }
    run(&moveForwardX);
    generic::fallStep();
    step();
}

constexpr Routine kLeapStrikeRows[] = {
    &gaugeLeapStrikeStart, &gaugeLeapStrikeFlash,     &gaugeLeapStrikeRise30,   &gaugeLeapStrikeLanding30,
    &slot22DashStop,       &gaugeLeapStrikeTakeoff30, &gaugeLeapStrikeCruise30, &gaugeLeapStrikeDescent30,
    &landAfterHop4A,       &finishMoveToNeutral};
constexpr RoutineTable kLeapStrikeTable{kLeapStrikeRows, "slot 30 gauge leap strike phases"};

// --- move 0x10, the repeating slide ---

void repeatingSlideLoop30() {
    // Goes back to the second row, repeatingSlideBrake, with a fresh leg length and speed, which
    // is what makes the slide repeat.
    if (animationEnded()) {
        setPhase(2);
        setSelf8(S30::kActiveLock, 1);
        setSelf8(S30::kCrouchPosture, 0);
        return startSlideLeg30();
    }
    if (cue() != 0) {
        // Clearing the cue makes the effect spawn once for a cued frame and not on each call while
        // that frame is shown.
        setSelf8(S30::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}

// Phase 0 has no routine, so this move has to be entered with the phase already past it.
constexpr Routine kSlideRows[] = {nullptr, &repeatingSlideBrake, &slideUntilAnimationEnd,
                                  &repeatingSlideLoop30};
constexpr RoutineTable kSlideTable{kSlideRows, "slot 30 repeating slide phases"};

// --- move 0x18, the forward leap ---

void forwardLeapStart() {
    advancePhase();
    setSelf8(S30::kActiveLock, 1);
    setSelf8(S30::kCrouchPosture, 0);
    gainGauge(6);
    run(&addMatchScore);
    // These speeds lie unused through forwardLeapGlide, and landAndRecover18 is the first to move
    // with them. It goes through landedByFoot and not moveForwardX, so x is turned by the facing
    // when stored.
    setVelocityRow(D30::kForwardLeap, true);
    animationSet1(0x5A + strength() / 2u);
}

constexpr Routine kForwardLeapRows[] = {&forwardLeapStart, &forwardLeapGlide, &landAndRecover18,
                                        &recoverUntilEndAndNeutral};
constexpr RoutineTable kForwardLeapTable{kForwardLeapRows, "slot 30 forward leap phases"};

// --- move 0x1E, the hover dive ---

void hoverDiveArm() {
    step();
    if (cue() < 0)
        return;
    advancePhase();
    setSelf8(S30::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S30::kProtection, byFreezeIndex(D30::kHoverProtection));
}
void hoverDiveTakeOff() {
    // hoverDiveArm leaves on a cue of zero or more, but this phase needs a nonzero one, so a frame
    // with cue zero keeps the player on the ground in between.
    step();
    if (cue() == 0)
        return;
    advancePhase();
    setSelf8(S30::kAirborne, 1);
    setSelf32(S30::kVelY, byStrength(D30::kHoverVy));
    setSelf32(S30::kAccelY, fixed(-0.34375));
}

constexpr Routine kHoverRows[] = {
    &hoverDiveStart,  &effect7OnFrameEndF2, &hoverDiveArm,  &hoverDiveTakeOff,
    &hoverDiveAscend, &hoverDiveHover,      &hoverDiveLand, &animateToNeutralTagOpponent};
constexpr RoutineTable kHoverTable{kHoverRows, "slot 30 hover dive phases"};

// --- move 0x2A, button 15 ---

constexpr Routine kButton15Rows[] = {&button15MoveStart, &endAnimationToNeutral};
constexpr RoutineTable kButton15Table{kButton15Rows, "slot 30 button 15 phases"};

// The phase dispatchers the moves jump to.
void gaugeChargeDispatch30() {
    dispatchMovePhase(kChargeTable);
}
void pairActivationDispatch30() {
    dispatchMovePhase(kActivationTable);
}
void risingDashPunchDispatch30() {
    dispatchMovePhase(kDashPunchTable);
}
void arcLeapDispatch() {
    dispatchMovePhase(kArcLeapTable);
}
void gaugeLeapStrikeDispatch30() {
    dispatchMovePhase(kLeapStrikeTable);
}
void repeatingSlideDispatch30() {
    dispatchMovePhase(kSlideTable);
}
void forwardLeapDispatch() {
    dispatchMovePhase(kForwardLeapTable);
}
void hoverDiveDispatch() {
    dispatchMovePhase(kHoverTable);
}
void button15MoveDispatch30() {
    dispatchMovePhase(kButton15Table);
}

} // namespace
} // namespace moves30

using namespace moves30;

void gaugeChargeStart() {
    advancePhase();
    // A timer of 2 runs 2, 1, 0, 0xFF and so fires on every third counted call; the colour and the
    // gauge gain both use this rhythm.
    setSelf8(S30::kColourTimer, 2);
    setSelf8(S30::kColourCycle, kColourFirst);
    setSelf8(S30::kMoveTimer, kChargeFrames);
    setSelf8(S30::kPhaseTimer, 2);
    setSelf8(S30::kActiveLock, 1);
    setSelf8(S30::kCrouchPosture, 0);
    // The second prop is tried only when the first found a free object, so subtype 3 is not
    // spawned without subtype 2.
    if (spawnProp57(2, gCpu.A6))
        spawnProp57(3, gCpu.A6);
    animationSet1(0);
}
void gaugeChargeLoop() {
    // While the cue is nonzero only the animation runs; gauge, colours, charge timer and button
    // test all stand still.
    if (cue() != 0)
        return step();
    // During a gauge attack the left side is false, so the timer is not counted either and the
    // gain resumes where it stopped.
    if (self8(S30::kGaugeAttack) == 0 && countDownNegative(S30::kPhaseTimer)) {
        setSelf8(S30::kPhaseTimer, 2);
        gainGauge(1);
    }
    if (countDownNegative(S30::kColourTimer)) {
        setSelf8(S30::kColourTimer, 2);
        setSelf8(S30::kPaletteEffect, self8(S30::kColourCycle));
        u8 next = static_cast<u8>(self8(S30::kColourCycle) + 2);
        if (next >= kColourEnd)
            next = kColourFirst;
        setSelf8(S30::kColourCycle, next);
    }
    if (countDownNegative(S30::kMoveTimer))
        return chargeEnd();
    // Before this point the charge continues even if the buttons are released. Afterwards a human
    // player must keep the exact combination held, while a CPU player charges until the timer
    // ends.
    if (self8(S30::kMoveTimer) < kChargeHoldCheck) {
        setSelf8(S30::kActiveLock, 0);
        if (!selfIsCpu() && (self8(S30::kHeldButtons) & kChargeMask) != kChargeButtons)
            return chargeEnd();
    }
    step();
}

void activationFlash() {
    if (self8(S30::kFrameStep) != 0) {
        advancePhase();
        setSelf8(S30::kExclusiveRun, 0xFF);
        setSelf8(S30::kMoveTimer, 30);
        const bool inAir = generic::airborne();
        // The effect's two arguments depend on the stance: -5 and 0x44 in the air, 1 and 0x49 on
        // the ground.
        gCpu.D0 = inAir ? static_cast<u32>(-5) : 1u;
        gCpu.D1 = inAir ? 0x44u : 0x49u;
        run(&spawnEffect43);
        clearCommandSteps();
    }
    step();
}

void hitBounce() {
    // Shared by the dash punch and the gauge leap strike, so a change to this rebound alters both
    // moves.
    slot22AirRebound();
}

void dashLoopEnd() {
    if (animationEnded()) {
        setPhase(2);
        // Without this, risingDashPunchRise30 would see the old contact and bounce at the start of
        // the repeated dash.
        setSelf8(S30::kAttackContact, 0);
        return animationSet1(2);
    }
    if (cue() != 0) {
        setSelf8(S30::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}

void arcLeapStart() {
    // The posture arrives in the low byte of D0 and must be read first, before one of the calls
    // below uses the register.
    const u8 crouch = static_cast<u8>(gCpu.D0);
    advancePhase();
    setSelf8(S30::kCrouchPosture, crouch);
    setSelf8(S30::kActiveLock, 1);
    gainGauge(7);
    run(&addMatchScore);
    // Strength 0, 2 and 4 give animations 0x14, 0x15 and 0x16.
    animationSet1((0x28u + strength()) / 2u);
}
void arcLeapFlight() {
    // A nonzero cue holds the pose in the air, while the movement in arcLanded goes on regardless.
    if (cue() == 0)
        step();
    if (!arcLanded())
        return;
    advancePhase();
    landOnFloor();
    setVelocity(0, 0, 0, 0);
    generic::movePixelsByFacing(kArcLandShift);
    // Cut to 1 just before the step so that the pose held in flight gives way on landing and does
    // not run out its remaining time.
    setSelf8(S30::kFrameTimer, 1);
    step();
}
void arcLeapRecover() {
    if (animationEnded())
        return endToNeutral();
    // A negative cue opens the lock early; the return to neutral still waits for the end of the
    // animation.
    if (cue() < 0)
        setSelf8(S30::kActiveLock, 0);
    run(&testOpponentState0CE);
    step();
}

void repeatingSlideBrake() {
    if (cue() == 0) {
        setSelf32(S30::kPosX, self32(S30::kPosX) + self32(S30::kVelX));
        setSelf32(S30::kVelX, self32(S30::kVelX) + self32(S30::kAccelX));
    }
    // Ends the leg when the slide runs into the edge it faces. Contact 1 matches facing 0 and
    // contact 2 matches facing 1; contact 0 becomes 0xFF and matches neither.
    bool end = self8(S30::kFacing) == static_cast<u8>(self8(S30::kEdgeContact) - 1);
    if (!end) {
        // The leg ends below zero, so a length of 3 lasts until the fourth call. At an edge the
        // count is left alone.
        setSelf16(S30::kSlideLeg, self16(S30::kSlideLeg) - 1);
        end = static_cast<s16>(self16(S30::kSlideLeg)) < 0;
    }
    if (!end)
        return step();
    advancePhase();
    // Loaded for slideUntilAnimationEnd, which moves on frames with a nonzero cue, the reverse of
    // the test used in this phase.
    setSelf32(S30::kVelX, byFacing(fixed(3)));
    setSelf32(S30::kAccelX, byFacing(fixed(0.1875)));
    animationSet1(0x59);
}
void slideUntilAnimationEnd() {
    if (cue() != 0) {
        setSelf32(S30::kPosX, self32(S30::kPosX) + self32(S30::kVelX));
        setSelf32(S30::kVelX, self32(S30::kVelX) + self32(S30::kAccelX));
    }
    if (animationEnded())
        return endToNeutral();
    step();
}
void startSlideLeg30() {
    setSelf16(S30::kSlideLeg, read16(chars3Data(D30::kSlideLeg + 2 * strengthIndex())));
    setSelf32(S30::kVelX, byFacing(fixed(7)));
    setSelf32(S30::kAccelX, byFacing(fixed(-0.046875)));
    animationSet1(0x58);
}

void forwardLeapGlide() {
    step();
    // The frame's byte is taken as a signed number of pixels and cleared after use, so a frame
    // shown for several calls moves the player once.
    const s8 shift = static_cast<s8>(self8(S30::kFrameStep));
    if (shift != 0) {
        generic::movePixelsByFacing(shift);
        setSelf8(S30::kFrameStep, 0);
    }
    if (cue() == 0) {
        advancePhase();
        setSelf8(S30::kAirborne, 1);
    }
}
void landAndRecover18() {
    if (!landedByFoot())
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S30::kActiveLock, 0);
    animationSet1(0x5D + strength() / 2u);
}

void effect7OnFrameEndF2() {
    step();
    if (cue() < 0) {
        advancePhase();
        strikeEffect7(-14, 0x3C);
    }
}

void hoverDiveStart() {
    advancePhase();
    setSelf8(S30::kCrouchPosture, 1);
    gaugeStrikeOpening();
    // The full strength is added here, giving 0x36, 0x38 or 0x3A. hoverDiveHover uses the odd
    // number after each.
    animationSet1(0x36 + strength());
}
void hoverDiveAscend() {
    setSelf32(S30::kPosY, self32(S30::kPosY) + self32(S30::kVelY));
    setSelf32(S30::kVelY, self32(S30::kVelY) + self32(S30::kAccelY));
    if (self16(S30::kVertSpeed) == 0) {
        advancePhase();
        // One eleventh of the take-off deceleration, which stretches the top of the climb into a
        // hover. hoverDiveHover restores the stronger value once the speed turns negative.
        setSelf32(S30::kAccelY, fixed(-0.03125));
        setSelf8(S30::kHoverFlag, 1);
        setSelf16(S30::kHoverToggle, 0);
    } else {
        bool hurry = false;
        // Pressing a button during the climb cuts the current frame's timer to 1 and so hurries
        // the animation. For a CPU player a random bit test against a mask from the data decides
        // instead.
        if (!selfIsCpu()) {
            hurry = (self16(S30::kPressedButtons) & kHurryButtons) != 0;
        } else {
            gCpu.A1 = chars3Data(D30::kHurryMask);
            hurry = generic::ask(&testRandomBit);
        }
        if (hurry)
            setSelf8(S30::kFrameTimer, 1);
    }
    step();
}
void hoverDiveHover() {
    setSelf32(S30::kPosY, self32(S30::kPosY) + self32(S30::kVelY));
    setSelf32(S30::kVelY, self32(S30::kVelY) + self32(S30::kAccelY));
    if (!falling()) {
        // The toggle starts at 0, so the first call skips the step and the second makes it: the
        // animation runs at half speed while the player hovers.
        const u16 toggle = self16(S30::kHoverToggle) ^ 1;
        setSelf16(S30::kHoverToggle, toggle);
        if (toggle == 0)
            step();
        return;
    }
    advancePhase();
    setSelf32(S30::kAccelY, fixed(-0.34375));
    animationSet1(0x37 + strength());
}
void hoverDiveLand() {
    setSelf32(S30::kPosY, self32(S30::kPosY) + self32(S30::kVelY));
    setSelf32(S30::kVelY, self32(S30::kVelY) + self32(S30::kAccelY));
    // Y grows upwards, so a value above the floor's means still in the air. The comparison is
    // signed, and being exactly on the floor counts as landed.
    if (static_cast<s16>(self16(S30::kY)) > static_cast<s16>(self16(S30::kFloorY)))
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S30::kCounterHittable, 0);
    run(&requestVoice230);
    animationSet1(0x75 + strength() / 2u);
}

void button15MoveStart() {
    advancePhase();
    setSelf8(S30::kActiveLock, 1);
    // Outside a gauge attack the move uses up one count of the permission; during one it costs
    // none.
    if (self8(S30::kGaugeAttack) == 0)
        countDown(S30::kSetupPermission);
    setSelf8(S30::kCrouchPosture, 0);
    animationSet1(0x4D);
}

void risingDashPunchStart() {
    advancePhase();
    setSelf8(S30::kCrouchPosture, 0);
    setSelf8(S30::kAttackContact, 0);
    setSelf8(S30::kActiveLock, 1);
    // The gain grows with strength: 6, 7 or 8 for strength 0, 2 or 4.
    gainGauge(6 + static_cast<s32>(strength() / 2u));
    run(&addMatchScore);
    animationSet1(3 + strength() / 2u);
}
void risingDashPunchLand() {
    run(&moveForwardX);
    // Reaching the floor is enough here, without the falling test of arcLanded, because
    // risingDashPunchFall30 advances to this phase only with a downward speed.
    if (!generic::fallStep())
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S30::kCounterHittable, 0);
    setSelf8(S30::kActiveLock, 0);
    animationSet1(0x0C);
}
void gaugeLeapStrikeStart() {
    advancePhase();
    setSelf8(S30::kCrouchPosture, 0);
    gaugeStrikeOpening();
    animationSet1(0x21 + strength() / 2u);
}
void gaugeLeapStrikeFlash() {
    setSelf8(S30::kHitTestDelay, 2);
    // The cue is read before the step, so the effect starts on the call after the one that reached
    // the frame. strikeEffect7 also sets kExclusiveRun, which gaugeLeapStrikeRise30 clears.
    if (cue() < 0) {
        advancePhase();
        strikeEffect7(-6, 0x16);
    }
    step();
}
void gaugeChargeMove() {
    gaugeChargeDispatch30();
}
void pairActivationMove30() {
    pairActivationDispatch30();
}
void risingDashPunch() {
    risingDashPunchDispatch30();
}
void arcLeap() {
    // arcLeapStart takes its posture from D0, so the dispatcher must not change the register on
    // the way.
    gCpu.D0 = 0;
    arcLeapDispatch();
}
void gaugeLeapStrike() {
    gaugeLeapStrikeDispatch30();
}
void repeatingSlide() {
    repeatingSlideDispatch30();
}
void forwardLeap() {
    forwardLeapDispatch();
}
void hoverDive() {
    hoverDiveDispatch();
}
void button15Move30() {
    button15MoveDispatch30();
}

} // namespace board
