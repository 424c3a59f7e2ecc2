/*
 * Runs moves 0 and 2, a rising jump that releases a projectile and a backward hop that clings to
 * the edge and leaps off, each as a table of phases. Both take a single follow-up press on the
 * way, and later phases act on its recorded strength. A human's press comes from the buttons. A
 * computer's comes from a plan: the same index picks a row that prepares delay and strength as the
 * move opens, and a row that is asked, while no press is taken, whether to press now. The plan
 * must therefore run before the first such question.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps.
namespace board::slot14::follow_ups {

namespace {

using P = ProjectileField;

constexpr u16 kS14DelayEntries = 32;
constexpr u16 kS14ThrowHeight = 24; // move 0: a press taken lower than this is not used
constexpr u16 kS14ClingHeight = 48; // move 2 clings this high or higher
constexpr u16 kS14ShotType = 0x000E;
constexpr u8 kS14HumanFollowUpButtons = 0x77;
// Speeds are 16.16 fixed point: the hop starts up at 6.5 pixels a frame and loses 0.28125 of that
// each frame.
constexpr u32 kS14HopRise = 0x00068000, kS14HopGravity = 0xFFFFB800;
constexpr u32 kS14HopReach = 0x01800000; // 384.0: move 2's hop is 0 pixels a frame this far out
// The leap is 6.0 across and 9.0 up, with a gravity of -0.5.
constexpr u32 kS14LeapX = 0x00060000, kS14LeapY = 0x00090000, kS14LeapGravity = 0xFFFF8000;
constexpr u32 kS14HangGravity = 0xFFFF8000;

bool cpu() {
    return self8(S14::kCpuControlled) != 0;
}
bool taken() {
    return self8(S14::kFollowUpTaken) != 0;
}
u8 cue() {
    return self8(S14::kFrameCue);
}
bool belowFloor() {
    // Strictly below, and signed: with the floor at 40, a y of 40 is still in flight and 39 has
    // landed. A y below zero also counts as below the floor.
    return static_cast<s16>(self16(S14::kY)) < static_cast<s16>(self16(S14::kFloorY));
}
u16 floorPlus(u16 height) {
    return static_cast<u16>(self16(S14::kFloorY) + height);
}
u32 planIndex() {
    // The low four bits give 0 to 15, which is why both plan tables must have 16 rows.
    return self8(S14::kPlanIndex) & 0x0Fu;
}
u16 delayFor(u32 level) {
    return chars2::sectionWord(D14::kFollowUpDelay, kS14DelayEntries, level, "slot 14 follow-up delays");
}
// Counts the word +0x1E8 down; true once it is negative.
bool countDownTimer() {
    // The answer comes one call after the timer reaches 0: a timer of 2 goes 1, 0, -1 and says yes
    // on the third call. It keeps saying yes on the calls that follow unless the timer is set
    // again.
    const u16 left = static_cast<u16>(self16(S14::kFollowUpTimer) - 1);
    setSelf16(S14::kFollowUpTimer, left);
    return static_cast<s16>(left) < 0;
}

// --- the plans, run once as a computer's move starts ---

void planDelayAndStrength() {
    slot14RandomFollowUpDelay();
    // A second random number is needed, because the delay step has left the delay itself in D0.
    run(&nextRandom);
    const u16 press =
        chars2::sectionWord(D14::kPlannedPresses, 16, gCpu.D0 & 0x0Fu, "slot 14 planned presses");
    // The low byte is the strength and the high byte the button group: entry 5, 0x0204, plans
    // strength 4 in group 2.
    setSelf8(S14::kPlannedStrength, lowByte(press));
    setSelf8(S14::kPlannedGroup, static_cast<u8>(press >> 8));
}
void planOwnStrength() {
    setSelf8(S14::kPlannedStrength, strength());
    setSelf8(S14::kPlannedGroup, 0);
}
void planDelay() {
    // Only the delay is set; pressByDistance fills in the strength when it decides to press.
    slot14RandomFollowUpDelay();
}
void planHalfStrengthLongDelay() {
    // Here the strength byte serves as the counter of pressSeries; strengths 0, 2 and 4 store 0, 1
    // and 2.
    setSelf8(S14::kPlannedStrength, static_cast<u8>(strength() / 2u));
    setSelf8(S14::kPlannedGroup, 0);
    slot14RandomFollowUpDelay();
    // Lengthens the delay just drawn by half, rounded down: 20 becomes 30 and 15 becomes 22. The
    // draw has to come first.
    const u16 delay = self16(S14::kFollowUpTimer);
    setSelf16(S14::kFollowUpTimer, static_cast<u16>(delay + delay / 2u));
}
constexpr Routine kPlanRows[16] = {
    &planDelayAndStrength,
    nullptr,
    &planOwnStrength,
    &planOwnStrength,
    &planDelay,
    &planHalfStrengthLongDelay,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
    &planDelayAndStrength,
};
// Each row belongs with the press row of the same index, so the two tables must change together.
// Plan 1 prepares nothing, and its press row is returnZero; plans 2 and 3 set no delay, since
// their tests do not look at the timer.
constexpr RoutineTable kPlanTable{kPlanRows, "slot 14 follow-up plans"};

// --- the press-now tests ---

void pressWhenTimerRunsOut() {
    answerTest(countDownTimer());
}
void pressAtOnce() {
    answerTest(true);
}
void pressWhileFalling() {
    // Says yes from the first frame with a negative speed word, so a press planned this way waits
    // until the jump has passed its top.
    answerTest(static_cast<s16>(self16(S14::kVertSpeed)) < 0);
}
// The strength by the distance once the delay is out; nothing at close range.
void pressByDistance() {
    if (!countDownTimer())
        return answerTest(false);
    // Under 88 the answer is no, but the timer stays run out, so the distance is looked at again
    // on each later call. From 88 to 143 the strength is 0, from 144 to 191 it is 2, and from 192
    // up it is 4.
    const u16 distance = self16(S14::kOpponentBoxDistance);
    if (distance < 88)
        return answerTest(false);
    setSelf8(S14::kPlannedStrength, distance < 144 ? 0 : distance < 192 ? 2 : 4);
    answerTest(true);
}
// A series: one press each time the delay runs out, +0x1EA + 1 of them in all.
void pressSeries() {
    if (taken())
        return answerTest(true);
    if (!countDownTimer())
        return answerTest(false);
    // A spent series stays spent: the count stops at -1 instead of wrapping round to presses again.
    if (static_cast<s8>(self8(S14::kPlannedStrength)) < 0)
        return answerTest(false);
    // The count drops before it is tested: a stored 2 says yes at 1 and again at 0, then stops at
    // -1.
    const u8 left = static_cast<u8>(self8(S14::kPlannedStrength) - 1);
    setSelf8(S14::kPlannedStrength, left);
    if (static_cast<s8>(left) < 0)
        return answerTest(false);
    // A new delay is drawn for the next press, without the extra half that the plan added to the
    // first.
    slot14RandomFollowUpDelay();
    answerTest(true);
}
constexpr Routine kPressRows[16] = {
    &pressWhenTimerRunsOut, &returnZero,
    &pressAtOnce,           &pressWhileFalling,
    &pressByDistance,       &pressSeries,
    &pressWhenTimerRunsOut, &pressWhenTimerRunsOut,
    &pressWhenTimerRunsOut, &pressWhenTimerRunsOut,
    &pressWhenTimerRunsOut, &pressWhenTimerRunsOut,
    &pressWhenTimerRunsOut, &pressWhenTimerRunsOut,
    &pressWhenTimerRunsOut, &pressWhenTimerRunsOut,
};
constexpr RoutineTable kPressTable{kPressRows, "slot 14 follow-up presses"};

// A computer asks its plan's test; a human presses any button of either group.
bool followUpPressed() {
    if (cpu())
        return ask(&slot14PressNow);
    // The mask 0x77 takes three bits from each half of the byte, one half for each button group.
    return (self8(S14::kPressedHigh) & kS14HumanFollowUpButtons) != 0;
}

// --- move 0, the rising jump with its projectile ---

void riseOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    // Must be cleared before the first follow-up check, or a press left from an earlier move would
    // count as this one's.
    setSelf8(S14::kFollowUpTaken, 0);
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    gainGauge(3);
    run(&addMatchScore);
    if (cpu())
        slot14RunFollowUpPlan();
    // Halving the strength turns 0, 2 and 4 into 0, 1 and 2, so strength 4 shows animation 0x0E.
    animationSet1(0x0C + strength() / 2u);
}
void riseTakeOff() {
    // A press is already accepted on the ground, before take-off; it is only recorded here.
    if (!taken())
        slot14Move0FollowUp();
    // The animation decides the moment of lift-off through its cue. The jump goes straight up, and
    // more strength means both a faster rise and a heavier gravity: 8.5 and -0.40625 at strength
    // 0, 10.5 and -0.53125 at strength 4.
    if (cue() == 1) {
        advancePhase();
        setSelf8(S14::kFrameCue, 0);
        setSelf8(S14::kAirborne, 1);
        setSelf32(S14::kVelX, 0);
        setSelf32(S14::kAccelX, 0);
        setSelf32(S14::kVelY,
                  chars2::sectionLong(D14::kRiseSpeed, 3, strength() / 2u, "slot 14 move 0 rise"));
        setSelf32(S14::kAccelY,
                  chars2::sectionLong(D14::kRiseGravity, 3, strength() / 2u, "slot 14 move 0 gravity"));
    }
    step();
}
void riseFlight() {
    if (!taken())
        slot14Move0FollowUp();
    run(&moveXYWorldB);
    if (belowFloor())
        return slot14Move0Land();
    // An early press is kept until the height allows it: with the floor at 40, the release starts
    // at the first y of 65 or more. Without a press the jump runs on to its landing and no
    // projectile appears.
    if (self16(S14::kY) > floorPlus(kS14ThrowHeight) && taken()) {
        advancePhase();
        return animationSet1(0x0F + strength() / 2u);
    }
    step();
}
// The shared copies of a type-14 shot with the follow-up's strength; the player's whole x and y
// speeds stop with each one (their fractions stay). False when none was free.
// The shots' hit bytes, as slot 15's projectiles have them.
void setShotHitBytes(BoardAddress shot) {
    write8(shot + P::kPower, 12);
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
}
bool riseShot() {
    // On failure the caller must not use A4, since no new shot stands there.
    if (!chars2::spawnProjectile(kS14ShotType, self8(S14::kFollowUpStrength), 0, 0, true))
        return false;
    setSelf16(S14::kVelX + 2, 0);
    setSelf16(S14::kVelY + 2, 0);
    return true;
}
void riseRelease() {
    if (cue() == 1) {
        // A failed shot does not hold the move up: the phase moves on below either way.
        if (riseShot()) {
            // A4 points at the shot just made, so its bytes must be written before a second
            // riseShot replaces the address.
            setShotHitBytes(gCpu.A4);
            // The timed mode repeats the shot later while enough of its time is left.
            const u16 pair = self16(S14::kCompanionLength);
            // The second shot needs the timed mode and at least kCompanionLength of its time left:
            // with a length of 10, a remaining 10 passes and 9 does not. The same length becomes
            // its launch delay, cut to a byte.
            if (self8(S14::kGaugeModeActive) != 0 && self16(S14::kModeLength) >= pair && riseShot()) {
                setShotHitBytes(gCpu.A4);
                write8(gCpu.A4 + P::kLaunchDelay, lowByte(pair));
            }
        }
        advancePhase();
        setSelf8(S14::kFrameCue, 0);
        setSelf8(S14::kStageTimer, 2);
    }
    step();
}
void riseHang() {
    // From 2 the timer goes 1, 0, -1, so the first two calls return without stepping the animation
    // and the third starts the fall.
    const u8 left = static_cast<u8>(self8(S14::kStageTimer) - 1);
    setSelf8(S14::kStageTimer, left);
    if (static_cast<s8>(left) >= 0)
        return;
    advancePhase();
    // The fall starts from rest, whatever was left of the rise, with a gravity of -0.5.
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, kS14HangGravity);
    setSelf8(S14::kFrameTimer, 1);
    step();
}
void riseFall() {
    // No follow-up is looked for any more, so a press during the fall does nothing.
    run(&moveXYWorldB);
    if (belowFloor())
        return slot14Move0Land();
    step();
}
constexpr Routine kRiseRows[] = {
    &riseOpening, &riseTakeOff, &riseFlight, &riseRelease, &riseHang, &riseFall, &animateToNeutralWithCancel};
// Phase numbers count by two, so the 0x0C set on landing is row 6, the last. Adding a row before
// it means changing that number in slot14Move0Land.
constexpr RoutineTable kRiseTable{kRiseRows, "slot 14 move 0 phases"};

// --- move 2, the backward hop, the cling and the leap ---

void wallHopLand() {
    // Jumps to the recovery row from whichever flight phase touched down, skipping those between.
    // The y is then set back onto the floor, because the landing is noticed only once it has gone
    // below.
    setPhase(0x0C);
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(0x2B);
}
void wallHopOpening() {
    advancePhase();
    setSelf8(S14::kFollowUpTaken, 0);
    setSelf8(S14::kByte0CE, 1);
    gainGauge(2);
    run(&addMatchScore);
    if (cpu())
        slot14RunFollowUpPlan();
    animationSet1(0x27);
}
void wallHopCrouch() {
    // The hop waits for the whole crouch animation, with no cue involved.
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    setSelf32(S14::kVelY, kS14HopRise);
    setSelf32(S14::kAccelY, kS14HopGravity);
    setSelf32(S14::kAccelX, 0);
    // The closer the opponent, the faster the hop: the speed is (384 - distance) / 32 pixels a
    // frame, so 128 pixels apart gives 8.0 and 320 gives 2.0. It is set once, at take-off. The
    // shift is signed, so beyond 384 the speed turns negative and the hop goes the other way.
    const s32 apart = static_cast<s32>(read32(selfOpponent() + S14::kPosX) - self32(S14::kPosX));
    const u32 speed =
        static_cast<u32>(static_cast<s32>(kS14HopReach - static_cast<u32>(apart < 0 ? -apart : apart)) >> 5);
    // Away from the opponent: toward larger x while facing 0.
    setSelf32(S14::kVelX, self8(S14::kFacing) == 0 ? speed : 0u - speed);
    animationSet1(0x28);
}
void wallHopFlight() {
    run(&moveXYWorldB);
    if (belowFloor())
        return wallHopLand();
    // The edge behind the player is 1 when facing is nonzero and 2 when it is 0, matching the
    // direction of the hop. Touching it lower than 48 above the floor does not cling, and the hop
    // goes on.
    const u8 behind = self8(S14::kFacing) != 0 ? 1 : 2;
    if (self16(S14::kY) >= floorPlus(kS14ClingHeight) && self8(S14::kEdgeContact) == behind) {
        advancePhase();
        setSelf32(S14::kVelY, 0);
        setSelf32(S14::kAccelY, 0);
        animationSet1(0x29);
        return run(&requestVoice230);
    }
    step();
}
void wallHopCling() {
    // A press during the cling is kept and used on the first frame of the leap.
    if (!taken())
        slot14Move2FollowUp();
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf32(S14::kAccelX, 0);
    // The leap follows the facing, so it heads back the way the hop came from.
    setSelf32(S14::kVelX, byFacing(kS14LeapX));
    setSelf32(S14::kVelY, kS14LeapY);
    setSelf32(S14::kAccelY, kS14LeapGravity);
    animationSet1(0x2A);
}
void steer(u32 pixels) {
    // slot14SteerByInput takes its step in D0, as a register argument.
    gCpu.D0 = pixels;
    run(&slot14SteerByInput);
}
void wallHopLeap() {
    if (!taken())
        slot14Move2FollowUp();
    run(&moveXYWorldB);
    steer(3);
    // Tested before the floor, so a press taken on the very frame of touching down still starts
    // the attack; wallHopAttack then finds the landing on its next call.
    if (taken()) {
        advancePhase();
        setSelf8(S14::kAirAttack, 1);
        if (ask(&slot14TestAirSpecial)) {
            // The shift is signed, so the speed halves in either direction: 6.0 becomes 3.0 and
            // -6.0 becomes -3.0.
            setSelf32(S14::kVelX, static_cast<u32>(static_cast<s32>(self32(S14::kVelX)) >> 1));
            gainGauge(1);
            return animationSet1(0x39);
        }
        gainGauge(strength() / 2);
        // Group 0 uses 0x18 to 0x1A and the other group 0x1B to 0x1D; strength 2 in group 0 gives
        // 0x19. The strength is that of the follow-up, which has replaced the move's own.
        return attackFrame((self8(S14::kButtonGroup) == 0 ? 0x18u : 0x1Bu) + strength() / 2u);
    }
    if (belowFloor())
        return wallHopLand();
    step();
}
void wallHopAttack() {
    run(&moveXYWorldB);
    // Steering is stronger during the attack: 5 pixels a frame against 3 in the leap.
    steer(5);
    if (belowFloor())
        return wallHopLand();
    step();
}
void wallHopRecovery() {
    if (animationEnded()) {
        // The landing step leaves this flag set, so it stays up through the landing animation and
        // is cleared here.
        setSelf8(S14::kAirAttack, 0);
        return returnToNeutral();
    }
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kWallHopRows[] = {&wallHopOpening, &wallHopCrouch, &wallHopFlight,  &wallHopCling,
                                    &wallHopLeap,    &wallHopAttack, &wallHopRecovery};
constexpr RoutineTable kWallHopTable{kWallHopRows, "slot 14 move 2 phases"};

} // namespace

} // namespace board::slot14::follow_ups

namespace board {

void slot14Move00() {
    dispatchMovePhase(slot14::follow_ups::kRiseTable);
}
void slot14Move02() {
    dispatchMovePhase(slot14::follow_ups::kWallHopTable);
}

void slot14RunFollowUpPlan() {
    using namespace slot14::follow_ups;
    // The table is entered by an offset of two for each row, so plan 5 goes in as 10.
    kPlanTable.jump(static_cast<s32>(2 * planIndex()));
}

void slot14PressNow() {
    using namespace slot14::follow_ups;
    kPressTable.jump(static_cast<s32>(2 * planIndex()));
}

void slot14RandomFollowUpDelay() {
    using namespace slot14;
    using namespace slot14::follow_ups;
    run(&nextRandom);
    // Adds 0 to 31 at random to the level's own delay: 30 to 61 at level 0, 1 to 32 at level 31.
    // The level must stay below the table's 32 entries.
    const u16 delay = static_cast<u16>((gCpu.D0 & 0x1Fu) + delayFor(self8(S14::kPowerLevel)));
    setSelf16(S14::kFollowUpTimer, delay);
    gCpu.D0 = delay;
}

void slot14ReadFollowUpStrength() {
    using namespace slot14;
    // Marks the press as taken for both kinds of player, which ends the checks in the phases: one
    // follow-up for each move.
    setSelf8(S14::kFollowUpTaken, 0xFF);
    if (self8(S14::kCpuControlled) == 0)
        return run(&readPressedButtonStrength);
    // The planned values go into the same registers that the callers read after a human's press,
    // so they need not know who pressed.
    gCpu.D1 = self8(S14::kPlannedStrength);
    gCpu.D2 = self8(S14::kPlannedGroup);
}

void slot14Move0FollowUp() {
    using namespace slot14;
    using namespace slot14::follow_ups;
    if (!followUpPressed())
        return;
    slot14ReadFollowUpStrength();
    // Kept apart from the move's own strength, which the rise still needs for its speed, gravity
    // and animations. The button group is not used.
    setSelf8(S14::kFollowUpStrength, lowByte(gCpu.D1));
}

void slot14Move2FollowUp() {
    using namespace slot14;
    using namespace slot14::follow_ups;
    if (!followUpPressed())
        return;
    slot14ReadFollowUpStrength();
    // Here the press replaces the move's own strength and group, so the attack out of the leap
    // follows the button pressed.
    setSelf8(S14::kStrength, lowByte(gCpu.D1));
    setSelf8(S14::kButtonGroup, lowByte(gCpu.D2));
}

void slot14SteerByInput() {
    using namespace slot14;
    // The computer's leap is not steered; it keeps the path its speeds give it.
    if (self8(S14::kCpuControlled) != 0)
        return;
    const u16 input = self16(S14::kRawInput);
    const u16 step = lowWord(gCpu.D0);
    // Uses the raw input, so the directions are those of the screen and not of the facing. Bit 1
    // moves toward smaller x and wins if both bits are set. The step is added to x directly and
    // leaves the speed as it was.
    if ((input & 2) != 0)
        setSelf16(S14::kX, static_cast<u16>(self16(S14::kX) - step));
    else if ((input & 1) != 0)
        setSelf16(S14::kX, static_cast<u16>(self16(S14::kX) + step));
}

void slot14ClearCommandSteps() {
    clearCommandStatesB();
}

void slot14Move0Land() {
    using namespace slot14;
    setPhase(0x0C);
    // Puts the player back on the floor, since a landing is found only after y has passed below
    // it.
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(0x12);
}

} // namespace board
