/*
 * Runs the gauge moves, the button 15 move, the rising leap and the hover as tables of phase
 * routines. A move's entry function dispatches to the routine of the current phase, which steps
 * the animation, moves the player and goes on when a cue, a timer or a height is reached. Phase
 * numbers rise by 2 a row. Moves also hand over to each other by rewriting +0xAA and the phase:
 * the hover becomes the dive 0x06 or the super 0x12, and the super's dive becomes the grab 0x14.
 * Cue, timer, speeds and strength live in the player's record, so they survive such a change.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S28 = Slot28Field;
using D28 = Slot28Data;
using generic::animationSet1;
using generic::ask;
using generic::landOnFloor;
using generic::run;
using generic::step;

// The file's own steps, apart from the other slot-28 files' in a unity batch.
namespace gauge28 {
namespace {

constexpr u16 kPoseEffectHeader = 0x0101;
constexpr u8 kPoseEffectType = 32;
constexpr u8 kPoseEffectSubtype = 28;

// Strengths 0, 2 and 4 become rows 0, 1 and 2; the same row also picks among three consecutive
// animation numbers.
u32 strengthRow28() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 28 strength index");
}

// --- button 15: spends a stock unless paid with gauge; without the pose flag its effect ---

void button15Opening() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    if (self8(S28::kGaugeAttack) == 0)
        setSelf8(S28::kSetupPermission, static_cast<u8>(self8(S28::kSetupPermission) - 1));
    setSelf8(S28::kCounterHittable, 1);
    setSelf8(S28::kCrouchPosture, 0);
    // The effect is requested just when the pose flag is clear, as && stops at the first false
    // operand. Animation 42 therefore needs both a clear flag and a free effect; with the flag
    // set, or no effect free, 41 plays.
    animationSet1(self8(S28::kPoseVariant) == 0 && takeSlot28Effect() ? 42 : 41);
}
constexpr Routine kButton15Rows[] = {&button15Opening, &finishMoveToNeutral};
constexpr RoutineTable kButton15Phases{kButton15Rows, "slot 28 button 15"};

// --- the rising leap by strength ---

void risingStart() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    animationSet1(43u + strengthRow28());
}
void risingTakeOff() {
    step();
    if (self8(S28::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf8(S28::kAirborne, 1);
    // A row is 16 bytes in the order vx, ax, vy, ay, unlike the hop tables with their vx, vy, ax,
    // ay. Strength 4 reads from +32: vx 4.0, ax -0.078125, vy 8.0, ay -0.5.
    const u32 row = D28::kRisingTakeOff + 16 * strengthRow28();
    setSelf32(S28::kVelX, read32(chars3Data(row)));
    setSelf32(S28::kAccelX, read32(chars3Data(row + 4)));
    setSelf32(S28::kVelY, read32(chars3Data(row + 8)));
    setSelf32(S28::kAccelY, read32(chars3Data(row + 12)));
}
void risingFlight() {
    run(&moveForwardXYB);
    // Y grows upwards, so a negative vy means falling; without that test a rising player still
    // near the floor could be landed at once.
    if (static_cast<s32>(self32(S28::kVelY)) < 0 && self16(S28::kY) <= self16(S28::kFloorY)) {
        advancePhase();
        landOnFloor();
        setSelf8(S28::kCancelLock, 0);
        run(&requestVoice230);
        return animationSet1(46u + strengthRow28());
    }
    step();
}
constexpr Routine kRisingRows[] = {&risingStart, &risingTakeOff, &risingFlight, &endMoveToCrouch};
constexpr RoutineTable kRisingPhases{kRisingRows, "slot 28 rising leap"};

// --- the hover: a rise, a hang, a flight to a point by the opponent, then the dive or the super ---

constexpr u16 kHangColour = 7;
constexpr u8 kHangFrames = 60, kPauseFrames = 20, kWallStrikeFrames = 50;
// Phase 0x0E is row 7, hoverFall. The normal course leaves the move before that row, so the abort
// is what leads there.
constexpr u8 kAbortPhase = 0x0E;
constexpr s16 kFallDepth = 32;

// A round end, the fight's pause or a challenger's interrupt drops the hover: true then.
bool hoverAborted() {
    // The hang, the flight and the pause ask this first and must return at once on true, because
    // the phase, the speeds and the animation have already been replaced. The player then drops
    // straight down from rest, and the colour word goes back to 0 as it does when the hover ends
    // normally.
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) == 0 &&
        read8(workRamGlobal(WorkRamGlobals::kFightInactive)) == 0 &&
        read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) == 0)
        return false;
    generic::setPhase(kAbortPhase);
    setSelf16(S28::kColourWord, 0);
    setSelf32(S28::kVelX, 0);
    setSelf32(S28::kVelY, 0);
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, generic::fixed(-0.6875));
    generic::animationSet0(33);
    return true;
}
// The timer counts down; true when it reaches 0.
bool timerDone() {
    // A timer loaded with 60 answers true on the 60th call. It must be loaded with at least 1:
    // from 0 the byte wraps to 255 and runs 256 calls.
    const u8 t = static_cast<u8>(self8(S28::kMoveTimer) - 1);
    setSelf8(S28::kMoveTimer, t);
    return t == 0;
}
// 128, 64 or 32 frames by the x distance, at the speed that ends exactly on the point.
void startFlight() {
    // The low five bits of the random number pick one of 32 entries, which name one of 12 offsets
    // from the opponent. The height is taken from the opponent's floor, so a jump does not raise
    // the point. The target is fixed here and does not follow the opponent during the flight.
    run(&nextRandom);
    const u32 k = checkedTableIndex(read8(chars3Data(D28::kHoverChoice + (gCpu.D0 & 31))),
                                    kS28HoverTargetCount, "slot 28 hover target");
    const BoardAddress opponent = selfOpponent();
    const s16 dx = static_cast<s16>(read16(chars3Data(D28::kHoverTargets + 4 * k)));
    const s16 dy = static_cast<s16>(read16(chars3Data(D28::kHoverTargets + 4 * k + 2)));
    const s16 d1 = static_cast<s16>(read16(opponent + S28::kX) + dx - self16(S28::kX));
    const s16 d2 = static_cast<s16>(read16(opponent + S28::kFloorY) + dy - self16(S28::kY));
    const u16 distance = static_cast<u16>(d1 < 0 ? -d1 : d1);
    // The flight lasts 256 >> shift frames, and a 16.16 speed of d << (shift + 8) covers exactly d
    // pixels in that time. For d1 = 100 the shift is 2: the speed is 102400, or 1.5625 pixels a
    // frame, and 64 frames make 100 pixels. The x distance alone sets the time, and vy uses the
    // same shift so both axes arrive together.
    const u32 shift = distance >= 128 ? 1 : distance >= 64 ? 2 : 3;
    setSelf32(S28::kVelX, static_cast<u32>(static_cast<s32>(d1) << (shift + 8)));
    setSelf32(S28::kVelY, static_cast<u32>(static_cast<s32>(d2) << (shift + 8)));
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, 0);
    setSelf8(S28::kMoveTimer, static_cast<u8>(256u >> shift));
}
void hoverStart() {
    advancePhase();
    setSelf8(S28::kCounterHittable, 0);
    setSelf8(S28::kCancelLock, 1);
    animationSet1(57);
}
void hoverRise() {
    if (self8(S28::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kVelY, generic::fixed(8.0));
        setSelf32(S28::kAccelY, generic::fixed(-0.34375));
        // moveXYWorld takes x speeds as world directions, so the facing has to be turned into a
        // sign here. The acceleration has the opposite sign and slows the drift.
        const bool ahead = self8(S28::kFacing) != 0;
        setSelf32(S28::kVelX, generic::fixed(ahead ? 3.5 : -3.5));
        setSelf32(S28::kAccelX, generic::fixed(ahead ? -0.03125 : 0.03125));
    }
    step();
}
void hoverClimb() {
    if (animationEnded()) {
        advancePhase();
        setSelf16(S28::kColourWord, kHangColour);
        setSelf8(S28::kMoveTimer, kHangFrames);
        return animationSet1(13);
    }
    run(&moveXYWorld);
    step();
}
void hoverHang() {
    // The hang calls neither moveXYWorld nor step, so the climb's leftover speeds have no effect
    // until startFlight overwrites them.
    if (hoverAborted() || !timerDone())
        return;
    advancePhase();
    startFlight();
}
// The flight moves before it counts, so it makes all its steps and ends on the point.
void hoverFlight() {
    if (hoverAborted())
        return;
    run(&moveXYWorld);
    step();
    if (!timerDone())
        return;
    advancePhase();
    setSelf8(S28::kMoveTimer, kPauseFrames);
}
u8 effectDirection() {
    return self8(S28::kForceStrong) != 0 ? 1 : 0xFF;
}
void hoverPause() {
    if (hoverAborted() || !timerDone())
        return;
    // The plain hover leaves here: with +0xAA set to 0x06 and the phase to 8, the next dispatch
    // enters wallLeapDive in its fifth phase. The gauge variant stays for the wall strike and
    // turns to the saved facing only when that has ended.
    if (self8(S28::kHoverVariant) == 0) {
        setSelf8(S28::kFacing, self8(S28::kSavedFacing));
        gCpu.D0 = 15;
        run(&requestMoveSound);
        setSelf8(S28::kSpecialMoveNumber, kS28WallLeapDive);
        generic::setPhase(8);
        setSelf16(S28::kColourWord, 0);
        generic::gainGauge(3);
        return run(&addMatchScore);
    }
    advancePhase();
    setSelf8(S28::kWallAttack, 1);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf8(S28::kExclusiveRun, effectDirection());
    setSelf8(S28::kMoveTimer, kWallStrikeFrames);
    gCpu.D0 = static_cast<u32>(selfLevel() < 0 ? 32 : -25) & 0xFFFF;
    gCpu.D1 = 101;
    run(&spawnEffect7ByStrength);
    animationSet1(33);
}
void hoverWallStrike() {
    if (!timerDone())
        return;
    setSelf8(S28::kExclusiveRun, 0);
    setSelf8(S28::kWallAttack, 0);
    setSelf8(S28::kFacing, self8(S28::kSavedFacing));
    gCpu.D0 = 15;
    run(&requestMoveSound);
    setSelf8(S28::kSpecialMoveNumber, kS28WallLeapSuper);
    // Phase 0x0C is row 6 of kSuperRows, leapAtOpponent, so the super skips its leap to the edge,
    // its own wall strike and the cling.
    generic::setPhase(0x0C);
    setSelf16(S28::kColourWord, 0);
}
void hoverFall() {
    run(&moveXYWorld);
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY) - kFallDepth))
        return returnToNeutral();
    step();
}
constexpr Routine kHoverRows[] = {&hoverStart,  &hoverRise,  &hoverClimb,      &hoverHang,
                                  &hoverFlight, &hoverPause, &hoverWallStrike, &hoverFall};
constexpr RoutineTable kHoverPhases{kHoverRows, "slot 28 hover ambush"};

// --- the gauge moves' common steps ---

constexpr s16 kDiveDepth = 32;
constexpr u8 kReachGuard = 8;
constexpr s16 kHeldDrop = 72;

u8 cue() {
    return self8(S28::kFrameCue);
}
bool falling() {
    return static_cast<s32>(self32(S28::kVelY)) < 0;
}
// The dives and leaps end 32 pixels under the floor line. The comparison is signed because the
// limit can drop below 0: a floor at 16 gives -16, which as an unsigned word would be 65520 and
// count as reached at once.
bool belowDiveDepth() {
    return static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY) - kDiveDepth);
}
bool onFloor() {
    return self16(S28::kY) <= self16(S28::kFloorY);
}
// The paid strike's start: the trail, the strength paid and its score.
void payWithTrail() {
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}
// The effect of a gauge strike at (x, y); x becomes `xNegative` at a negative level.
void strikeEffect(s16 x, s16 xNegative, s16 y) {
    // The nonzero kExclusiveRun written here stays until a later phase of the same move clears it:
    // superWallEnd, superGrabHold, kickTakeOff or strikeActive. A new caller needs such a phase as
    // well.
    setSelf8(S28::kExclusiveRun, effectDirection());
    gCpu.D0 = static_cast<u16>(selfLevel() < 0 ? xNegative : x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
void stepUntilCueClears() {
    step();
    if (cue() == 0)
        advancePhase();
}

// --- the pair activation ---

void pairFlash() {
    if (self8(S28::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S28::kExclusiveRun, 0xFF);
        setSelf8(S28::kMoveTimer, 30);
        const bool inAir = generic::airborne();
        gCpu.D0 = static_cast<u16>(inAir ? -3 : 19);
        gCpu.D1 = inAir ? 65 : 51;
        run(&spawnEffect43);
        // Half-entered wall leap, advance and pair commands are forgotten here, so their earlier
        // inputs cannot complete a command after the activation.
        clearCommandSteps28();
    }
    step();
}
constexpr Routine kPairRows[] = {&startGaugeModeActivation, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPairPhases{kPairRows, "slot 28 pair activation"};

// --- the super leap: the wall strike, the cling, the leap off and the super dive ---

constexpr u16 kClingHeight = 64;
constexpr u8 kSuperGrabAttack = 63;
constexpr u8 kSuperGrabPhase = 0x16;

void superFlight() {
    run(&moveXYWorld);
    // Landing is tested before the edge, so a leap that fell short ends in state 04. The cling
    // needs both edge contact and a Y of at least 64; at 63 the flight simply goes on.
    if (falling() && belowDiveDepth()) {
        generic::landOnFloor();
        return run(&enterPlayerState04);
    }
    if (self16(S28::kY) >= kClingHeight && self8(S28::kEdgeContact) != 0) {
        advancePhase();
        setSelf8(S28::kWallAttack, 1);
        payWithTrail();
        return animationSet1(33);
    }
    step();
}
void superWallEffect() {
    if (cue() != 0) {
        advancePhase();
        strikeEffect(35, 32, 96);
    }
    step();
}
void superWallEnd() {
    step();
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kExclusiveRun, 0);
        setSelf8(S28::kWallAttack, 0);
    }
}
void superDiveLanding() {
    advancePhase();
    generic::landOnFloor();
    diveBounce();
}
void superDive() {
    // Any of the three low press bits ends the free dive. With a direction held and attack 63 in
    // reach, the move becomes the grab 0x14 at phase 0x16, and that setPhase replaces the advance
    // made just before. Without a direction, or out of reach, the strike animation 37, 38 or 39
    // plays by strength and superRebound carries the dive on.
    if ((self8(S28::kPressedHigh) & 7) != 0) {
        advancePhase();
        if (self8(S28::kStartDirection) != 0 && generic::askWithD0(&testReachOnOpponent, kSuperGrabAttack)) {
            setSelf32(S28::kRoutine, 0x00100002u);
            generic::setPhase(kSuperGrabPhase);
            setSelf8(S28::kFacing, self8(S28::kSavedFacing));
            setSelf8(S28::kCounterHittable, 0);
            setSelf8(S28::kSpecialMoveNumber, kS28WallSuperGrab);
            return;
        }
        return animationSet1(37u + strengthRow28());
    }
    steerInAir();
    run(&moveXYWorld);
    if (belowDiveDepth())
        return superDiveLanding();
    step();
}
void superRebound() {
    steerInAir();
    run(&moveXYWorld);
    if (belowDiveDepth())
        return diveBounce();
    step();
}
void superLanding() {
    run(&moveForwardXYB);
    if (falling() && belowDiveDepth()) {
        generic::landOnFloor();
        return run(&enterPlayerState0604);
    }
    step();
}
constexpr Routine kSuperRows[] = {&startWallLeap, &leapToScreenEdge,   &superFlight,    &superWallEffect,
                                  &superWallEnd,  &clingUntilEnd,      &leapAtOpponent, &superDive,
                                  &superRebound,  &stepUntilCueClears, &superLanding};
constexpr RoutineTable kSuperPhases{kSuperRows, "slot 28 wall leap super"};

// --- the super grab: slams by strength, the last rise and the second slam ---

constexpr u8 kFirstShake = 30, kSecondShake = 60;
constexpr u8 kLowGrabWait = 8;

// Column 0 is the repeated slam, column 1 the final one. Strength 2 reads row 1: attack 60 for the
// repeated slams, then 59.
u8 slamAttack(u32 column) {
    return read8(chars3Data(D28::kSlamAttacks + 2 * strengthRow28() + column));
}
void slam(u8 shake, u32 column) {
    advancePhase();
    slamDown28(shake);
    generic::askWithD0(&applyHitWithSpark, slamAttack(column));
}
void superGrabOpening() {
    advancePhase();
    faceFromWall28();
    run(&spawnOpponentTrailCopies);
    strikeEffect(-36, 33, 114);
    animationSet1(34);
}
void superGrabHold() {
    step();
    if (animationEnded()) {
        generic::setPhase(0);
        setSelf8(S28::kExclusiveRun, 0);
    }
}
// From a height of 64 or more the grab goes to phase 6 and waits for the cue to fall. From lower
// it is put on the floor and sent to phase 2, so that it first hops up and has some height to slam
// from. The counter starts at 0, 1 or 2 by strength.
void superGrabStart() {
    setSelf8(S28::kSlamCounter, static_cast<u8>(strengthRow28()));
    setSelf32(S28::kVelX, generic::fixed(-2.0));
    setSelf32(S28::kAccelX, generic::fixed(0.03125));
    generic::setPhase(6);
    if (self16(S28::kY) < kClingHeight) {
        generic::setPhase(2);
        generic::landOnFloor();
        setSelf32(S28::kVelY, generic::fixed(4.59375));
        setSelf32(S28::kAccelY, generic::fixed(-0.5078125));
        setSelf8(S28::kHopsLeft, kLowGrabWait);
    }
    animationSet1(35);
}
// Used twice: in row 2 it leads to another ordinary slam, in row 6 to the last rise. Both
// conditions are needed, so a cue that comes during the rise does not end it. Y is then raised by
// 72 in one go.
void bounceUp() {
    step();
    run(&moveForwardXYB);
    if (falling() && cue() != 0) {
        advancePhase();
        setSelf16(S28::kY, static_cast<u16>(self16(S28::kY) + kHeldDrop));
    }
}
void superGrabLift() {
    // The phase advances first and bounceUp runs in the same call, so the hop starts without
    // losing a frame.
    advancePhase();
    bounceUp();
}
void firstSlamFall() {
    run(&moveForwardXYB);
    if (onFloor())
        slam(kFirstShake, 0);
}
void afterFirstSlam() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf32(S28::kVelX, generic::fixed(-2.0));
    setSelf32(S28::kAccelX, generic::fixed(0.03125));
    setSelf32(S28::kAccelY, generic::fixed(-0.5078125));
    // The count is tested as signed after the subtraction, so strength 0 goes from 0 to -1 and
    // takes the last rise after one slam. Strength 4 goes 1, 0, -1: two more bounces from phase 4,
    // three ordinary slams in all, then the final one. The setPhase(4) below overrides the advance
    // made above.
    const u8 left = static_cast<u8>(self8(S28::kSlamCounter) - 1);
    setSelf8(S28::kSlamCounter, left);
    if (static_cast<s8>(left) < 0) {
        setSelf32(S28::kVelY, generic::fixed(9.1875));
        setSelf32(S28::kAccelY, generic::fixed(-0.25390625));
        return animationSet1(36);
    }
    generic::setPhase(4);
    setSelf32(S28::kVelY, generic::fixed(4.59375));
    animationSet1(35);
}
void lastRiseTurn() {
    run(&moveForwardXYB);
    if (cue() == 0)
        return step();
    advancePhase();
    // Four times the last rise's pull of -0.25390625, so the long, slow rise turns into a fast
    // fall.
    setSelf32(S28::kAccelY, generic::fixed(-1.015625));
}
void secondSlamFall() {
    run(&moveForwardXYB);
    if (onFloor())
        slam(kSecondShake, 1);
}
void superGrabRelease() {
    if (cue() == 0) {
        advancePhase();
        write8(selfOpponent() + S28::kKnockedOut, 1);
        generic::askWithD0(&applyThrowImpact, kSuperGrabAttack);
    }
    step();
}
// From phase 0x16: the opening and its hold come first, then phase 0 and on.
constexpr Routine kSuperGrabRows[] = {
    &superGrabStart,          &superGrabLift,    &bounceUp,     &advanceOnCue,   &firstSlamFall,
    &afterFirstSlam,          &bounceUp,         &lastRiseTurn, &secondSlamFall, &superGrabRelease,
    &stepUntilEndThenState04, &superGrabOpening, &superGrabHold};
constexpr RoutineTable kSuperGrabPhases{kSuperGrabRows, "slot 28 wall super grab"};

// --- the leap kick: the first arc along x only, then the second arc by strength ---

constexpr u32 kProtectionEntries = 4; // the fourth: no protection, for the handicap's index 3

// setOpponentByte5F's index (3 in the handicap mode), but the strength's own under +0x3F.
u32 protectionIndex() {
    if (self8(S28::kForceStrong) == 0 && self8(S28::kHandicapMode) != 0)
        return 3;
    return generic::strength() / 2u;
}
void kickOpening() {
    advancePhase();
    // kickEffect writes the same 8 again on each call, so the delay cannot run out before the
    // phase after it. The strike grab's first two phases do likewise.
    setSelf8(S28::kHitTestDelay, kReachGuard);
    payWithTrail();
    animationSet1(49u + strengthRow28());
}
void kickEffect() {
    setSelf8(S28::kHitTestDelay, kReachGuard);
    if (cue() != 0) {
        advancePhase();
        strikeEffect(9, 9, 57);
    }
    step();
}
void kickTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kExclusiveRun, 0);
        run(&setOpponentByte5F);
        // The table has four entries, so the index is checked against 4 instead of the usual 3.
        // Strength 2 gives index 1 and protection 13; index 3 gives 0.
        setSelf8(S28::kProtection, read8(chars3Data(D28::kKickProtection +
                                                    checkedTableIndex(protectionIndex(), kProtectionEntries,
                                                                      "slot 28 kick protection"))));
        setSelf8(S28::kAirborne, 1);
        // vx, ax of the strength's row; vy, ay of the row after it (strength 4's has a row of its own).
        const u32 row = D28::kFirstArc + 16 * strengthRow28();
        // Strength 0 takes vx 2.0 and ax -0.03125 from row 0, but vy 4.0 and ay -0.078125 from row
        // 1. kickFirstArc moves along x alone and writes the second arc's speeds on its cue,
        // before kickSecondArc moves in y.
        setSelf32(S28::kVelX, read32(chars3Data(row)));
        setSelf32(S28::kAccelX, read32(chars3Data(row + 4)));
        setSelf32(S28::kVelY, read32(chars3Data(row + 16 + 8)));
        setSelf32(S28::kAccelY, read32(chars3Data(row + 16 + 12)));
    }
    step();
}
void kickFirstArc() {
    run(&moveForwardX);
    if (cue() != 0) {
        advancePhase();
        const u32 row = D28::kSecondArc + 16 * strengthRow28();
        setSelf32(S28::kVelX, read32(chars3Data(row)));
        setSelf32(S28::kAccelX, read32(chars3Data(row + 4)));
        setSelf32(S28::kVelY, read32(chars3Data(row + 8)));
        setSelf32(S28::kAccelY, read32(chars3Data(row + 12)));
    }
    step();
}
void kickSecondArc() {
    run(&moveForwardXYB);
    if (falling() && onFloor()) {
        advancePhase();
        generic::landOnFloor();
        setSelf8(S28::kCancelLock, 0);
        run(&requestVoice230);
        return animationSet1(52u + strengthRow28());
    }
    step();
}
constexpr Routine kKickRows[] = {&kickOpening,  &kickEffect,    &kickTakeOff,
                                 &kickFirstArc, &kickSecondArc, &stepUntilEndThenState04};
constexpr RoutineTable kKickPhases{kKickRows, "slot 28 gauge leap kick"};

// --- the strike grab: the strike, and when it hit a free opponent the grab ---

constexpr u8 kStrikeGrabAttack = 97;
constexpr u8 kStrikeProtection = 5;
constexpr s16 kPushBack = 20;

void strikeOpening() {
    advancePhase();
    setSelf8(S28::kHitTestDelay, kReachGuard);
    payWithTrail();
    animationSet1(55);
}
void strikeEffectOnCue() {
    setSelf8(S28::kHitTestDelay, kReachGuard);
    if (cue() != 0) {
        advancePhase();
        strikeEffect(12, 12, 65);
    }
    step();
}
void strikeActive() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kExclusiveRun, 0);
        setSelf8(S28::kProtection, self8(S28::kForceStrong) != 0 ? 0 : kStrikeProtection);
        // Cleared as the active part begins, so the contact strikeRecover finds belongs to this
        // strike and not to an earlier one.
        setSelf8(S28::kAttackContact, 0);
    }
    step();
}
void strikeRecover() {
    if (animationEnded())
        return returnToNeutral();
    // A contact value other than 1, or an opponent who is not free, lets the strike play out to
    // neutral. The test repeats on each call until the animation ends, so a late hit can still
    // lead to the grab.
    if (self8(S28::kAttackContact) == 1 && generic::askWithD0(&testAttackIfOpponentFree, kStrikeGrabAttack)) {
        advancePhase();
        return animationSet1(56);
    }
    step();
}
void strikeGrabHold() {
    step();
    if (cue() != 0) {
        // The cue is used up here, so strikeGrabPush does not take it for its own. Returning right
        // after the throw impact also keeps the opponent from being placed as held once more.
        setSelf8(S28::kFrameCue, 0);
        advancePhase();
        generic::askWithD0(&applyThrowImpact, kStrikeGrabAttack);
        return;
    }
    run(&positionOpponentAndSetFrame);
}
void strikeGrabPush() {
    step();
    if (animationEnded())
        return run(&enterPlayerState04);
    if (cue() != 0) {
        setSelf8(S28::kFrameCue, 0);
        // The step goes against the facing: 20 pixels towards lower x when facing is nonzero,
        // towards higher x when it is 0. With the cue cleared just before, one cue moves the
        // player once and not on each frame it lasts.
        setSelf16(S28::kX,
                  static_cast<u16>(self16(S28::kX) + (self8(S28::kFacing) != 0 ? -kPushBack : kPushBack)));
    }
}
constexpr Routine kStrikeGrabRows[] = {&strikeOpening, &strikeEffectOnCue, &strikeActive,
                                       &strikeRecover, &strikeGrabHold,    &strikeGrabPush};
constexpr RoutineTable kStrikeGrabPhases{kStrikeGrabRows, "slot 28 gauge strike grab"};

} // namespace
} // namespace gauge28

// The effect the button move and a pose show, linked from the record; false when none is free.
bool takeSlot28Effect() {
    // The player's address is kept because A6 must point to the record again before its fields are
    // copied into the effect. On failure the link word is left alone, and button15Opening falls
    // back to the animation without the effect.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress e = gCpu.A4;
    gCpu.A6 = player;
    write16(e + EffectField::kActive, gauge28::kPoseEffectHeader);
    write8(e + EffectField::kObjectType, gauge28::kPoseEffectType);
    write8(e + EffectField::kObjectSubtype, gauge28::kPoseEffectSubtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    write16(e + ObjectHeader::kPaletteMode, self16(S28::kPaletteMode));
    write16(e + ObjectHeader::kCoordinateFrame, self16(S28::kCoordinateFrame));
    setSelf16(S28::kEffectLink, wordFromAddress(e));
    return true;
}
void hoverAmbush() {
    dispatchMovePhase(gauge28::kHoverPhases);
}

void pairActivationMove28() {
    dispatchMovePhase(gauge28::kPairPhases);
}
void wallLeapSuper() {
    dispatchMovePhase(gauge28::kSuperPhases);
}
void wallSuperGrab() {
    dispatchMovePhase(gauge28::kSuperGrabPhases);
    // Runs after the phase routine, so the opponent is placed by the position and cue this call
    // has just produced.
    run(&placeHeldOpponentByCue);
}
void gaugeLeapKick() {
    dispatchMovePhase(gauge28::kKickPhases);
}
void gaugeStrikeGrab() {
    dispatchMovePhase(gauge28::kStrikeGrabPhases);
}

void button15Move28() {
    dispatchMovePhase(gauge28::kButton15Phases);
}
void risingLeap() {
    dispatchMovePhase(gauge28::kRisingPhases);
}

} // namespace board
