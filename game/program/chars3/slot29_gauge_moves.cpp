/*
 * Runs the character's gauge moves, button 15, counter strike and command grab as tables of
 * phases. A dispatch calls the row for the current phase, which waits for a frame cue, the end of
 * an animation or a landing and then moves the phase on. Opening rows set up animation and flags
 * for the rows after them. Strength, facing and button group must already be in the player record,
 * since the start routines write them before the first phase.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"

namespace board {

using S29 = Slot29Field;
using D29 = Slot29Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace gauge29 {
namespace {

using generic::animationSet1;
using generic::run;
using generic::step;

// Written again on each call of the effect phase, so the delay is still at its full 8 when that
// phase ends.
constexpr u8 kReachGuard = 8;
constexpr u32 kProtectionEntries = 4; // the fourth, 0, for the handicap's index 3

// Most phases only ask whether this is zero; grabHold reads it as signed, where 0x80 is negative.
u8 cue() {
    return self8(S29::kFrameCue);
}
// Strengths 0, 2 and 4 give 0, 1 and 2, used both as table rows and as offsets to animation and
// attack numbers.
u32 strengthIndex() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 29 strength index");
}
u8 effectDirection() {
    return self8(S29::kForceStrong) != 0 ? 1 : 0xFF;
}
// setOpponentByte5F's index (3 in the handicap mode), but the strength's own under +0x3F.
u32 protectionIndex() {
    if (self8(S29::kForceStrong) == 0 && self8(S29::kHandicapMode) != 0)
        return 3;
    return generic::strength() / 2u;
}
// With strength 2 the dash table gives 16 and the rise table 8. Index 3 gives 0 in both, so the
// handicap mode grants no protection unless kForceStrong is set.
void protect(u32 table) {
    run(&setOpponentByte5F);
    setSelf8(S29::kProtection,
             read8(chars3Data(
                 table + checkedTableIndex(protectionIndex(), kProtectionEntries, "slot 29 protection"))));
}
void setLungeVelocity29() {
    setSelf32(S29::kVelX, generic::byFacing(generic::fixed(3.5)));
    setSelf32(S29::kAccelX, generic::byFacing(generic::fixed(-0.09375)));
}

// --- move 0: the pair activation ---

void pairFlash() {
    if (self8(S29::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S29::kExclusiveRun, 0xFF);
        setSelf8(S29::kMoveTimer, 30);
        const bool inAir = generic::airborne();
        // The casts keep the low 16 bits, so -3 is passed as 0xFFFD.
        gCpu.D0 = static_cast<u16>(inAir ? -3 : 19);
        gCpu.D1 = inAir ? 65 : 51;
        run(&spawnEffect43);
        // Empties the pair's steps, which the punch-kick command uses as well, so the presses that
        // began this move are not kept for another.
        for (u32 at = S29::kStepPair; at < S29::kStepPair + 16; at += 4)
            setSelf32(at, 0);
    }
    step();
}
constexpr Routine kPairRows[] = {&startGaugeModeActivation, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPairPhases{kPairRows, "slot 29 pair activation"};

// --- move 0x0C: button 15, nine cues of its opening ---

void button15Opening() {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    // The permission is paid for here, once the move really runs; a gauge attack skips the
    // payment.
    if (self8(S29::kGaugeAttack) == 0)
        setSelf8(S29::kSetupPermission, static_cast<u8>(self8(S29::kSetupPermission) - 1));
    setSelf8(S29::kCounterHittable, 1);
    setSelf8(S29::kCrouchPosture, 0);
    setSelf8(S29::kPhaseWord, 8);
    animationSet1(11);
}
// The count starts at 8 and ends below zero: the first cue leaves 7, the eighth leaves 0 and the
// ninth gives 0xFF, which is -1 as a signed byte.
void button15Cues() {
    if (cue() != 0) {
        // Used up at once, so a cue is not counted again on the next call.
        setSelf8(S29::kFrameCue, 0);
        const u8 left = static_cast<u8>(self8(S29::kPhaseWord) - 1);
        setSelf8(S29::kPhaseWord, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            return animationSet1(41);
        }
    }
    step();
}
constexpr Routine kButton15Rows[] = {&button15Opening, &button15Cues, &finishMoveToNeutral};
constexpr RoutineTable kButton15Phases{kButton15Rows, "slot 29 button 15"};

// --- move 0x0E: the counter strike ---

void strikeOpening() {
    if (cue() == 0)
        return step();
    advancePhase();
    setSelf8(S29::kFrameCue, 0);
    run(&spawnEffect5ForCharacter);
}
void strikeSwing() {
    if (!animationEnded())
        return step();
    advancePhase();
    // Group 0 swings with animation 13, the kick group with 14.
    animationSet1(self8(S29::kButtonGroup) != 0 ? 14 : 13);
}
constexpr Routine kStrikeRows[] = {&strikeOpening, &strikeSwing, &endAnimationToNeutral};
constexpr RoutineTable kStrikePhases{kStrikeRows, "slot 29 counter strike"};

// --- moves 0x10 and 0x12: the gauge strikes ---

void gaugeOpening(u32 animation) {
    advancePhase();
    setSelf8(S29::kHitTestDelay, kReachGuard);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(animation + strengthIndex());
}
// Advances when the cue appears; the phase after it waits for that cue to clear again, so the
// animation must hold both.
void gaugeEffect(s16 x, s16 y) {
    setSelf8(S29::kHitTestDelay, kReachGuard);
    if (cue() != 0) {
        advancePhase();
        setSelf8(S29::kExclusiveRun, effectDirection());
        gCpu.D0 = static_cast<u16>(x);
        gCpu.D1 = static_cast<u16>(y);
        run(&spawnEffect7ByStrength);
    }
    step();
}
void dashStrikeOpening() {
    gaugeOpening(48);
    setLungeVelocity29();
}
void dashStrikeEffect() {
    gaugeEffect(0, 56);
}
void dashStrikeActive() {
    if (cue() == 0) {
        advancePhase();
        // Ends the exclusive run begun in gaugeEffect. Without this the value set there would stay
        // on through the lunge.
        setSelf8(S29::kExclusiveRun, 0);
        protect(D29::kDashProtection);
    }
    step();
}
void dashStrikeLunge() {
    // Stepping first makes the tests below see the new frame's cue.
    step();
    // The speed is renewed while the cue lasts, so slowing down only takes hold after it clears.
    if (cue() != 0)
        setLungeVelocity29();
    if (animationEnded())
        return returnToNeutral();
    slideWithDust();
}
constexpr Routine kDashStrikeRows[] = {&dashStrikeOpening, &dashStrikeEffect, &dashStrikeActive,
                                       &dashStrikeLunge};
constexpr RoutineTable kDashStrikePhases{kDashStrikeRows, "slot 29 gauge dash strike"};

void risingOpening() {
    gaugeOpening(54);
}
void risingEffect() {
    gaugeEffect(-38, 57);
}
void risingTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S29::kExclusiveRun, 0);
        protect(D29::kRiseProtection);
        setSelf8(S29::kAirborne, 1);
        // Rows are 16 bytes: x speed, x acceleration, y speed, y acceleration. Strength 2 reads
        // the second row, 4.0, -0.0625, 7.0 and -0.28125. Only the x pair is turned by the facing.
        const u32 row = D29::kRise + 16 * strengthIndex();
        setSelf32(S29::kVelX, generic::byFacing(read32(chars3Data(row))));
        setSelf32(S29::kAccelX, generic::byFacing(read32(chars3Data(row + 4))));
        setSelf32(S29::kVelY, read32(chars3Data(row + 8)));
        setSelf32(S29::kAccelY, read32(chars3Data(row + 12)));
    }
    step();
}
void risingArc() {
    run(&moveAirborneAndTestFloor);
    // The cast lets the sign count; an unsigned value would never be below zero and the rise would
    // not end. From 7.0 at -0.28125 a step, the speed turns negative on the 25th.
    if (static_cast<s32>(self32(S29::kVelY)) >= 0)
        return step();
    advancePhase();
    // From the top onwards the fall is straight down.
    setSelf32(S29::kVelX, 0);
    setSelf32(S29::kAccelX, 0);
}
void risingFall() {
    run(&moveAirborneAndTestFloor);
    // Height grows upwards, so reaching the floor exactly already counts as landing.
    if (self16(S29::kY) > self16(S29::kFloorY))
        return step();
    advancePhase();
    generic::landOnFloor();
    setSelf8(S29::kCancelLock, 0);
    animationSet1(57 + strengthIndex());
}
constexpr Routine kRisingRows[] = {&risingOpening, &risingEffect, &risingTakeOff,
                                   &risingArc,     &risingFall,   &finishMoveToNeutral};
constexpr RoutineTable kRisingPhases{kRisingRows, "slot 29 gauge rising strike"};

// --- move 0x18: the command grab, a hit on each positive cue ---

constexpr u8 kGrabHitAttack = 100, kGrabThrowAttack = 101;

void grabOpening() {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    generic::gainGauge(1);
    run(&addMatchScore);
    animationSet1(0);
}
void grabTest() {
    if (!animationEnded())
        return step();
    // The throw is tested once, when the opening animation has ended. The same attack number, 101
    // to 103 by strength, is used again for the impact in grabThrow.
    if (!generic::askWithD0(&testThrowAllowed, kGrabThrowAttack + strengthIndex())) {
        advancePhase();
        return animationSet1(1);
    }
    // Phases count in twos, so 6 is row 3, grabHold. A miss advances to row 2 instead, which plays
    // animation 1 out.
    generic::setPhase(6);
    setSelf8(S29::kMoveTimer, 2);
    animationSet1(39);
}
// Two positive cues take the timer from 2 to 1 to 0, with a hit on each. A negative cue then
// starts the throw, but is passed over while hits remain.
void grabHold() {
    const s8 c = static_cast<s8>(cue());
    if (c > 0) {
        setSelf8(S29::kFrameCue, 0);
        setSelf8(S29::kMoveTimer, static_cast<u8>(self8(S29::kMoveTimer) - 1));
        generic::askWithD0(&applyHitWithSpark, kGrabHitAttack);
        return step();
    }
    if (c < 0 && self8(S29::kMoveTimer) == 0) {
        advancePhase();
        return animationSet1(40);
    }
    step();
}
void grabThrow() {
    if (cue() == 0)
        return step();
    // Goes back to row 2, the ending shared with a missed grab.
    generic::setPhase(4);
    generic::askWithD0(&applyThrowImpact, kGrabThrowAttack + strengthIndex());
    setSelf8(S29::kCancelLock, 0);
}
constexpr Routine kGrabRows[] = {&grabOpening, &grabTest, &endAnimationToNeutral, &grabHold, &grabThrow};
constexpr RoutineTable kGrabPhases{kGrabRows, "slot 29 command grab"};

} // namespace
} // namespace gauge29

void pairActivationMove29() {
    dispatchMovePhase(gauge29::kPairPhases);
}
void button15Move29() {
    dispatchMovePhase(gauge29::kButton15Phases);
}
void counterStrike29() {
    dispatchMovePhase(gauge29::kStrikePhases);
    // Comes after the phase, so the shift follows the frame that phase has just set.
    shiftByFrameByte();
}
void gaugeDashStrike() {
    dispatchMovePhase(gauge29::kDashStrikePhases);
}
void gaugeRisingStrike() {
    dispatchMovePhase(gauge29::kRisingPhases);
}
void commandGrab29() {
    dispatchMovePhase(gauge29::kGrabPhases);
    // Runs after the phase for the same reason: the opponent is placed by the cue now showing.
    generic::run(&placeHeldOpponentByCue);
}

} // namespace board
