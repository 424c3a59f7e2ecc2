/*
 * Runs a timed stance in which the fighter keeps moving until its timer is spent, plus the strikes
 * and the jump that leave it. The loop phase of move 8 tests time, edge contact, strike, jump and
 * turn, in that order. A strike or jump writes a new move number with phase 0 and takes its cost
 * from kStanceTimer, and slot26BackToStance can later rejoin the loop with what is left. A strike
 * that tags the opponent stores a companion's address in kEffectLink, and slot26EndStanceStrike
 * then starts a leap at it instead.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"

// The file's own steps: the timed running stance (move 8) and its three strikes.
namespace board::slot26::stance {

namespace {

// A phase is twice its row in kMove08Rows, so 6 is row 3, stanceLoop.
constexpr u8 kStanceLoop = 6, kStanceTurn = 8, kStanceEnd = 0x0A;
constexpr u16 kStrikeCost = 30, kTurnCost = 8;
constexpr u8 kTagReaction = 13;
constexpr u8 kHumanButtons0700 = 0x07, kHumanButtons7000 = 0x70;
constexpr u16 kCpuReachFree = 0x70, kCpuReachHeld = 0x50;
constexpr s16 kLeapTargetFacing1 = 44, kLeapTargetFacing0 = 340;
constexpr u16 kLeapFrames = 32;

s32 speed() {
    return static_cast<s32>(self32(S26::kVelX));
}
void runBySpeed() {
    moveXByFacing(self32(S26::kVelX));
}
// The speed slowed by the acceleration, stopped once it turns negative.
void slowDown() {
    // From 6.0 with -0.5 the twelfth call leaves exactly 0 and the thirteenth goes below it, which
    // clears speed and acceleration together, so later calls change nothing.
    setSelf32(S26::kVelX, self32(S26::kVelX) + self32(S26::kAccelX));
    if (speed() < 0) {
        setSelf32(S26::kVelX, 0);
        setSelf32(S26::kAccelX, 0);
    }
}
// The result stops at 0 instead of wrapping: 20 frames left minus a cost of 30 gives 0, and
// stanceOver ends the stance at its next test.
void spendStance(u16 frames) {
    const u16 left = self16(S26::kStanceTimer);
    setSelf16(S26::kStanceTimer, left > frames ? static_cast<u16>(left - frames) : 0);
}
// The facing changes later, when stanceTurn sees the animation end. The timer does not count
// during the turn; kTurnCost is paid here in its place.
void turn() {
    setPhase(kStanceTurn);
    spendStance(kTurnCost);
    animationSet1(4);
}

void stanceStart() {
    advancePhase();
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf32(S26::kVelX, fixed(6.0));
    // The loop runs at a steady 6.0; this acceleration is applied by stanceEnd.
    setSelf32(S26::kAccelX, fixed(-0.5));
    setSelf8(S26::kNoPush, 1);
    setSelf16(S26::kStanceTimer, strengthWord(D26::kStanceFrames, "slot 26 stance frames"));
    animationSet1(0x20);
}
void stanceFlash() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S26::kRunGauge, self8(S26::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(-26);
        gCpu.D1 = 72;
        run(&spawnEffect7ByStrength);
    }
    step();
}
// Steps first and tests after, so the phase lasts until the animation's cue has dropped back to 0.
void stanceSettle() {
    step();
    if (cue() != 0)
        return;
    setPhase(kStanceLoop);
    setSelf8(S26::kRunGauge, 0);
    run(&setOpponentByte5F);
    setSelf8(S26::kStanceSafe, self8(S26::kForceStrong) != 0
                                   ? 0
                                   : strengthByte(D26::kStanceSafeFrames, "slot 26 stance safe frames"));
}
// A timer already at 0 is caught before the decrement, which would wrap it to 0xFFFF. A timer of 1
// drops to 0 and ends the stance in the same frame.
bool stanceOver() {
    if (roundPausedOrOver() || opponentKnockedOut() || self16(S26::kStanceTimer) == 0)
        return true;
    setSelf16(S26::kStanceTimer, static_cast<u16>(self16(S26::kStanceTimer) - 1));
    return self16(S26::kStanceTimer) == 0;
}
void stanceLoop() {
    if (stanceOver()) {
        setPhase(kStanceEnd);
        return animationSet1(3);
    }
    // The facing picks the bit: facing 0 tests bit 0, facing 1 tests bit 1. Contact there turns
    // the fighter before a strike or jump is considered.
    if ((self8(S26::kEdgeContact) >> (self8(S26::kFacing) & 7) & 1) != 0)
        return turn();
    run(&slot26ChooseStanceStrike);
    if (gCpu.flagResult != 0) {
        // Phase 0 makes the new move start at its first row. D2 holds the move number that
        // answerStrike left there.
        setPhase(0);
        setSelf8(S26::kSpecialMoveNumber, static_cast<u8>(gCpu.D2));
        setSelf8(S26::kCounterHittable, 1);
        return spendStance(kStrikeCost);
    }
    run(&slot26TestStanceJump);
    if (gCpu.flagResult != 0 || self8(S26::kStanceJump) != 0) {
        setSelf8(S26::kSpecialMoveNumber, kS26StanceJump);
        setPhase(0);
        spendStance(kStrikeCost);
        setSelf8(S26::kAirborne, 1);
        setSelf32(S26::kVelY, fixed(6.0));
        setSelf32(S26::kAccelY, fixed(-0.375));
        setSelf32(S26::kAccelX, 0);
        setSelf32(S26::kVelX, byFacing(fixed(1.0)));
        return animationSet1(5);
    }
    runBySpeed();
    if (!selfIsCpu() && (self16(S26::kDirectionInput) & 1) != 0)
        return turn();
    step();
}
void stanceTurn() {
    if (!animationEnded())
        return step();
    setPhase(kStanceLoop);
    setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
    animationSet1(2);
}
void stanceEnd() {
    runBySpeed();
    slowDown();
    if (animationEnded())
        return returnToNeutral();
    step();
}
constexpr Routine kMove08Rows[] = {&stanceStart, &stanceFlash, &stanceSettle,
                                   &stanceLoop,  &stanceTurn,  &stanceEnd};
constexpr RoutineTable kMove08{kMove08Rows, "slot 26 move 8"};

// --- the strikes: 3.0, 4.0 and 6.0 slowing by 0.125 ---

struct Strike {
    u32 speed, accel;
    u32 damageRow;
    u32 animation;
    bool clearsDamageOnContact, slides;
};
constexpr Strike kStrike0A{fixed(3.0), 0, 0, 0x21, true, false};
constexpr Strike kStrike0C{fixed(4.0), 0, 1, 0x22, false, false};
constexpr Strike kStrike0E{fixed(6.0), fixed(-0.125), 2, 0x23, false, true};

// Clears the contact byte and the link so that strikeRun and slot26EndStanceStrike react to this
// strike and not to an earlier one.
void strikeStart(const Strike& s) {
    advancePhase();
    setSelf32(S26::kVelX, s.speed);
    if (s.slides)
        setSelf32(S26::kAccelX, s.accel);
    setSelf8(S26::kAttackContact, 0);
    setSelf16(S26::kEffectLink, 0);
    // Three bytes to a damage row: row 2 with a strength row of 1 reads byte 3 * 2 + 1 = 7.
    setSelf8(S26::kDamageOverride,
             read8(chars3Data(D26::kStrikeDamage + 3 * s.damageRow + strengthRow("slot 26 strike damage"))));
    animationSet1(s.animation);
}
void strikeRun(const Strike& s) {
    step();
    // Clearing the byte makes one contact tag once. This comes ahead of the animation test, so a
    // contact on the last frame can still set the link that slot26EndStanceStrike reads.
    if (self8(S26::kAttackContact) != 0) {
        setSelf8(S26::kAttackContact, 0);
        if (s.clearsDamageOnContact)
            setSelf8(S26::kDamageOverride, 0);
        run(&slot26TagOpponent);
    }
    if (animationEnded())
        return slot26EndStanceStrike();
    if (s.slides) {
        runBySpeed();
        return slowDown();
    }
    if (cue() == 0)
        runBySpeed();
}
// The phase table holds routines without arguments, so the strike is bound as a template
// parameter.
template <const Strike& S> void strikeOpening() {
    strikeStart(S);
}
template <const Strike& S> void strikeRunning() {
    strikeRun(S);
}
constexpr Routine kMove0ARows[] = {&strikeOpening<kStrike0A>, &strikeRunning<kStrike0A>};
constexpr Routine kMove0CRows[] = {&strikeOpening<kStrike0C>, &strikeRunning<kStrike0C>};
constexpr Routine kMove0ERows[] = {&strikeOpening<kStrike0E>, &strikeRunning<kStrike0E>};
constexpr RoutineTable kMove0A{kMove0ARows, "slot 26 move 0x0A"};
constexpr RoutineTable kMove0C{kMove0CRows, "slot 26 move 0x0C"};
constexpr RoutineTable kMove0E{kMove0ERows, "slot 26 move 0x0E"};

void answerStrike(u8 move) {
    gCpu.D1 = move != 0 ? 1 : 0;
    gCpu.D2 = move;
    gCpu.flagResult = move != 0 ? 1 : 0;
}
// The lowest button wins: 0x05 has bits 0 and 2 set and gives strike 0x0A, while bit 2 alone gives
// 0x0E.
u8 humanStrike() {
    const u8 buttons = self8(S26::kPressedHigh) & kHumanButtons0700;
    if ((buttons & 1) != 0)
        return kS26StanceStrike0A;
    if ((buttons & 2) != 0)
        return kS26StanceStrike0C;
    if (buttons == 0)
        return 0;
    setSelf8(S26::kNoPush, 1);
    return kS26StanceStrike0E;
}
// Leaves an airborne opponent alone, uses 0x0C on a crouching one closer than 0x50, and otherwise
// lets the lowest bit of a distance below 0x70 choose: 0x40 gives 0x0A, 0x41 gives 0x0E.
u8 cpuStrike() {
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S26::kAirborne) != 0)
        return 0;
    const u16 distance = self16(S26::kOpponentBoxDistance);
    if (read8(opponent + S26::kCrouchPosture) != 0)
        return distance >= kCpuReachHeld ? 0 : kS26StanceStrike0C;
    if (distance >= kCpuReachFree)
        return 0;
    if ((distance & 1) == 0)
        return kS26StanceStrike0A;
    setSelf8(S26::kNoPush, 1);
    return kS26StanceStrike0E;
}

} // namespace

} // namespace board::slot26::stance

namespace board {

void slot26Move08() {
    dispatchMovePhase(slot26::stance::kMove08);
}
void slot26Move0A() {
    dispatchMovePhase(slot26::stance::kMove0A);
}
void slot26Move0C() {
    dispatchMovePhase(slot26::stance::kMove0C);
}
void slot26Move0E() {
    dispatchMovePhase(slot26::stance::kMove0E);
}

void slot26ChooseStanceStrike() {
    using namespace slot26::stance;
    answerStrike(selfIsCpu() ? cpuStrike() : humanStrike());
}

void slot26TestStanceJump() {
    using namespace slot26::stance;
    const bool jump = !selfIsCpu() && (self8(Slot26Field::kPressedHigh) & kHumanButtons7000) != 0;
    gCpu.D1 = jump ? 1 : 0;
    gCpu.flagResult = jump ? 1 : 0;
}

void slot26TagOpponent() {
    using namespace slot26;
    const BoardAddress opponent = selfOpponent();
    gCpu.A4 = opponent;
    // The vitality is read as signed: 0 still passes, while 0xFFFF is -1 and gets no tag.
    if (read8(opponent + S26::kReactionKind) != stance::kTagReaction ||
        static_cast<s16>(read16(opponent + S26::kVitality)) < 0)
        return;
    write8(opponent + S26::kTagged, 1);
    if (roundPausedOrOver())
        return;
    setSelf8(S26::kStageHold, 1);
    // Without a companion the link stays 0, and the strike then ends back in the stance.
    if (!takeCompanionEffect(kCompanionTag))
        return;
    const BoardAddress tag = gCpu.A4;
    write16(tag + CompanionField::kY, self16(S26::kFloorY));
    setSelf16(S26::kEffectLink, wordFromAddress(tag));
}

void slot26EndStanceStrike() {
    using namespace slot26;
    using namespace slot26::stance;
    const u16 link = self16(S26::kEffectLink);
    if (link == 0)
        return slot26BackToStance();
    const BoardAddress tag = addressFromWord(link);
    gCpu.A4 = tag;
    if (opponentKnockedOut() || read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0)
        return returnToNeutral();
    setSelf8(S26::kSpecialMoveNumber, kS26TagLeap);
    setPhase(0);
    setSelf8(S26::kButtonGroup, 0);
    const u8 tagFacing = read8(tag + CompanionField::kFacing);
    // getObjectFrameBlock answers in A3; A6 is saved around it and restored before the next self
    // field is read.
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    const s16 target = static_cast<s16>(left + (tagFacing != 0 ? kLeapTargetFacing1 : kLeapTargetFacing0));
    // The shift by 5 below divides this 16.16 distance by kLeapFrames: 96 pixels to the right give
    // 3.0 a frame, 96 to the left give -3.0. Change the shift and kLeapFrames together. The stance
    // timer then becomes the leap's countdown, so the stance time left is lost.
    const s32 distance =
        static_cast<s32>((static_cast<u32>(static_cast<u16>(target)) << 16) - self32(S26::kPosX));
    setSelf32(S26::kVelX, static_cast<u32>(distance >> 5));
    setSelf16(S26::kStanceTimer, kLeapFrames);
    setSelf32(S26::kVelY, fixed(4.0));
    setSelf32(S26::kAccelY, fixed(-0.25));
    setSelf32(S26::kAccelX, 0);
    setSelf8(S26::kAirborne, 1);
    setSelf8(S26::kFacing, tagFacing ^ 1);
    animationSet0(0x13);
}

namespace slot26 {

// Enters at the loop, past the start phases, so kStanceTimer is not reloaded; a timer already at 0
// ends the stance at the loop's next test.
void slot26BackToStance() {
    setSelf8(S26::kSpecialMoveNumber, kS26Stance);
    setPhase(stance::kStanceLoop);
    setSelf32(S26::kVelX, fixed(6.0));
    setSelf32(S26::kAccelX, fixed(-0.5));
    animationSet1(2);
}

} // namespace slot26

} // namespace board
