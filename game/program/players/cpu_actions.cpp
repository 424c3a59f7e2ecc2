/*
 * Runs the computer player's script instructions in two stages. An instruction routine, picked by
 * group and then by kAiMode, takes its operands from the script and either calls cpuContinue
 * because there is nothing to wait for, or sets a player state and an activity. On later calls
 * runCpuActivity picks a step routine by activity phase and then by activity number, and that step
 * calls endCpuActivity once its condition is met. The two stages share the player record in A6,
 * chiefly the timer, the stored operands and the phase and activity bytes, so the numbers given to
 * setCpuActivity must match the row order of the step tables.
 */
#include "game/program/players/cpu_local.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/player_core.h"

namespace board {

namespace {

using F = PlayerField;

// Each state packs four bytes, lowest first: 0x080C0002 stands for (2, 0, 12, 8).
constexpr u32 kStateStand = 0x00000002;
constexpr u32 kStateCrouch = 0x00020002;
constexpr u32 kStateCrouchDown = 0x04020002;
constexpr u32 kStateWalk = 0x00040002;
constexpr u32 kStateAttack = 0x000A0002;
constexpr u32 kStateCommandMove = 0x0E060002;
constexpr u32 kStateSpecial = 0x000E0002;
constexpr u32 kStateSuper = 0x00100002;
constexpr u32 kStateGuard = 0x080C0002;
constexpr u32 kStateThrow = 0x00000402;
constexpr u32 kStateInBlock = 0x00040202; // (2, 2, 4, 0)

u8 action() {
    return self8(F::kAction);
}
void setTimer(u32 frames) {
    setSelf16(F::kAiTimer, frames);
}
// The asked routine finds the opponent's record in A4. cpuAsks does not put A4 back, so callers
// cannot rely on its old value afterwards.
bool askOfOpponent(Routine routine) {
    gCpu.A4 = cpuOpponent();
    return cpuAsks(routine);
}
void decodeSpec(u16 spec) {
    gCpu.D1 = spec;
    decodeCpuAttackSpec();
}
// The verdict comes from the character's own row and is read from flagResult. Callers decode the
// attack spec first and set the new player state only after a yes.
bool characterAllowsMove() {
    return cpuAsks([] { callCharacterRow(CharacterRow::cpuMoveChecks); });
}
// A move started from the block state marks the other record of the pair.
void markPartnerFromBlock() {
    // This tests the current state, so callers run it before setPlayerState moves the player out
    // of the block state.
    if (self32(F::kRoutine) != kStateInBlock)
        return;
    // pickOtherPairRecord delivers its record in A0. Both registers are put back so that the
    // caller goes on with its own player.
    const BoardAddress a0 = gCpu.A0, self = gCpu.A6;
    pickOtherPairRecord();
    write8(gCpu.A0 + F::kEventCode, 2);
    gCpu.A0 = a0;
    gCpu.A6 = self;
}
void faceOpponentAndClear() {
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    clearSelfBytes({F::kAttackContact, F::kCrouchPosture});
}

void startAttack() {
    // Phase 6 selects kAttackActivityTable. The 16-bit write also overwrites the byte next to the
    // phase, which is why cancellableAttack sets its own activity number after this call.
    setSelf16(F::kAiActivityPhase, 6);
    setPlayerState(kStateAttack);
    setSelf8(F::kCounterHittable, 1);
    setSelf8(F::kAiCancelRequest, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
}

// The opponent's projectile that is in flight (routine 2), or 0.
BoardAddress flyingProjectile() {
    const BoardAddress p = projectileOf(cpuOpponent());
    return p != 0 && read8(p + ProjectileField::kRoutine) == 2 ? p : 0;
}

// --- group 0, basic actions and waits ---

void waitFrames() {
    // The operand is the number of steps to wait. Activity 0 lets cpuDefenceSwitched interrupt the
    // wait, while activity 16, used by waitUnchecked, does not.
    setTimer(takeCpuOperand());
    setCpuActivity(0, 0);
    setPlayerState(kStateStand);
}
void crouchUnlessCrouching() {
    if (self8(F::kCrouchPosture) != 0)
        return cpuContinue();
    setCpuActivity(2, 0);
    setPlayerState(kStateCrouch);
}
void standUpIfCrouching() {
    if (self8(F::kCrouchPosture) == 0)
        return cpuContinue();
    setCpuActivity(4, 0);
    setPlayerState(kStateCrouchDown);
}
void waitWhileOpponentJumps() {
    if (!cpuOpponentJumping())
        return cpuContinue();
    setCpuActivity(6, 0);
    setPlayerState(kStateStand);
}
void waitForOpponentsDescent() {
    // The operand is taken before any test, so the script position moves past it even when the
    // wait is skipped. It is also stored because stepOpponentsDescent compares with it later.
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    if (!cpuOpponentJumping())
        return cpuContinue();
    const BoardAddress o = cpuOpponent();
    // The wait is over once the opponent is falling and no higher than the operand above the
    // floor. With operand 32 and floor 40 the limit is 72: a falling opponent at 70 passes, one at
    // 80 is waited for, and so is a rising one at 70.
    if (static_cast<u16>(op + read16(o + F::kFloorY)) >= read16(o + F::kY) &&
        static_cast<s16>(read16(o + F::kVertSpeed)) < 0)
        return cpuContinue();
    setCpuActivity(8, 0);
    setPlayerState(kStateStand);
}
void counterAttack() {
    if (!askOfOpponent(&chooseCounterAttack))
        return cpuContinue();
    startAttack();
}
void counterAttackWithin() {
    // The wait is set up first, with its timer, and startAttack then replaces it if a counter
    // attack is available at once. Otherwise stepCounterWithin asks again on each step until the
    // time runs out.
    setCpuActivity(12, 0);
    setPlayerState(kStateStand);
    setTimer(takeCpuOperand());
    if (askOfOpponent(&chooseCounterAttack))
        startAttack();
}
void waitForProjectileNear() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    const BoardAddress p = flyingProjectile();
    // The wait starts only while a flying projectile is closer than the operand. With operand 80,
    // a projectile at distance 50 causes a wait, and one at 80 or more does not.
    if (p == 0 || op <= cpuDistanceTo(p))
        return cpuContinue();
    setCpuActivity(14, 0);
    setPlayerState(kStateStand);
}
void guardTimeWait(bool mainAsPlainWait) {
    // The routine leaves its result in the AI timer, which is why the timer is read straight
    // afterwards. A zero time skips the wait.
    cpuAsks(&computeCpuGuardTime);
    if (cpuTimer() == 0)
        return cpuContinue();
    // With the flag set and a nonzero kAiSlot, the wait becomes activity 16, which counts down
    // without the defence check. In the other cases it is the interruptible activity 0.
    if (mainAsPlainWait && self16(F::kAiSlot) != 0)
        setCpuActivity(16, 0);
    else
        setCpuActivity(0, 0);
    cpuStand();
}
void guardTimeWaitBySlot() {
    guardTimeWait(true);
}
void guardTimeWaitChecked() {
    guardTimeWait(false);
}
void waitWhileOpponentHasProjectile() {
    if (projectileOf(cpuOpponent()) == 0)
        return cpuContinue();
    setCpuActivity(18, 0);
    cpuStand();
}
void waitForOpponentsAttack() {
    if (askOfOpponent(&opponentIsAttacking))
        return cpuContinue();
    setCpuActivity(20, 0);
    cpuStand();
}
void waitOneFrame() {
    // countDown ends a timer of 1 on its first step, so this wait lasts exactly one step.
    setTimer(1);
    setCpuActivity(16, 0);
    cpuStand();
}
void waitUnchecked() {
    setTimer(takeCpuOperand());
    setCpuActivity(16, 0);
    cpuStand();
}
void waitUntilNear() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    // The time limit is taken before the distance test, so both operands are used up whichever way
    // the test goes.
    setTimer(takeCpuOperand());
    if (static_cast<s16>(op - cpuDistance()) >= 0)
        return cpuContinue();
    setCpuActivity(22, 0);
    setPlayerState(kStateStand);
}
void waitUntilFar() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    setTimer(takeCpuOperand());
    if (static_cast<s16>(op - cpuDistance()) < 0)
        return cpuContinue();
    setCpuActivity(24, 0);
    setPlayerState(kStateStand);
}
bool opponentAttacksFree() {
    // kHitTestDelay must be zero as well as the opponent attacking. waitForFreeAttack and
    // stepUntilFreeAttack share this test, so starting and ending the wait follow the same rule.
    return read8(cpuOpponent() + F::kHitTestDelay) == 0 && askOfOpponent(&opponentIsAttacking);
}
void waitForFreeAttack() {
    if (opponentAttacksFree())
        return cpuContinue();
    setCpuActivity(26, 0);
    cpuStand();
}
void attackByDistance() {
    if (!askOfOpponent(&chooseAttackByDistance))
        return cpuContinue();
    startAttack();
}
void standAndEnd() {
    setSelf8(F::kAttackContact, 0);
    // Activity 10 is the row that holds end itself, so the activity finishes on its next step
    // whatever the player is doing.
    setCpuActivity(10, 0);
    cpuStand();
}

// kAiMode counts in steps of two, so mode 8 runs the fifth row. Script data depends on this order,
// and a new action belongs at the end.
constexpr Routine kBasicActionRows[] = {&waitFrames,
                                        &crouchUnlessCrouching,
                                        &standUpIfCrouching,
                                        &waitWhileOpponentJumps,
                                        &waitForOpponentsDescent,
                                        &counterAttack,
                                        &counterAttackWithin,
                                        &waitForProjectileNear,
                                        &guardTimeWaitBySlot,
                                        &waitWhileOpponentHasProjectile,
                                        &waitForOpponentsAttack,
                                        &guardTimeWaitChecked,
                                        &waitOneFrame,
                                        &waitUnchecked,
                                        &waitUntilNear,
                                        &waitUntilFar,
                                        &waitForFreeAttack,
                                        &attackByDistance,
                                        &standAndEnd};
constexpr RoutineTable kBasicActionTable{kBasicActionRows, "cpuBasicActions"};

// --- group 2, walks: 0 toward the opponent, 1 away ---

void walk(u32 direction) {
    // The mode doubles as the activity number, so kWalkRows and kWalkActivityRows must keep the
    // same order.
    setCpuActivity(self8(F::kAiMode), 2);
    setPlayerState(kStateWalk);
    setSelf8(F::kMoveDirection, direction);
    setSelf8(F::kAiMoveVariant, direction);
}
bool withinWindow(u16 target) {
    // One unsigned comparison checks both ends of the window, which runs from target - 2 to target
    // + 3. For target 100, distances 98 to 103 pass; 97 gives 6, and 104 wraps round to 65535.
    return static_cast<u16>(target + 3 - cpuDistance()) < 6;
}
void walkToward(u16 target, bool withTimer) {
    // The timer operand is taken before the distance test, so a walk that is skipped still leaves
    // the script at the next instruction.
    if (withTimer)
        setTimer(takeCpuOperand());
    if (static_cast<s16>(target - cpuDistance()) >= 0)
        return cpuContinue();
    walk(0);
}
void walkAway(u16 target, bool withTimer) {
    if (withTimer)
        setTimer(takeCpuOperand());
    if (static_cast<s16>(target - cpuDistance()) < 0)
        return cpuContinue();
    walk(1);
}
void walkToDistance(u16 target, bool withTimer) {
    if (withTimer)
        setTimer(takeCpuOperand());
    if (withinWindow(target))
        return cpuContinue();
    // A target at or beyond the present distance means the player is too close and walks away.
    // Target 120 at distance 90 gives 1, and target 60 gives 0.
    walk(target >= cpuDistance() ? 1 : 0);
}
u16 targetOperand() {
    // Stored for the step routines, which compare the distance with it on each call. In the timed
    // forms this operand comes before the timer.
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    return op;
}
void walkTowardTo() {
    walkToward(targetOperand(), false);
}
void walkAwayTo() {
    walkAway(targetOperand(), false);
}
void walkToTarget() {
    walkToDistance(targetOperand(), false);
}
void walkTowardTimed() {
    setTimer(takeCpuOperand());
    walk(0);
}
void walkAwayTimed() {
    setTimer(takeCpuOperand());
    walk(1);
}
void walkTowardToTimed() {
    walkToward(targetOperand(), true);
}
void walkAwayToTimed() {
    walkAway(targetOperand(), true);
}
void walkToTargetTimed() {
    walkToDistance(targetOperand(), true);
}

constexpr Routine kWalkRows[] = {&walkTowardTo,  &walkAwayTo,        &walkToTarget,    &walkTowardTimed,
                                 &walkAwayTimed, &walkTowardToTimed, &walkAwayToTimed, &walkToTargetTimed};
constexpr RoutineTable kWalkTable{kWalkRows, "cpu walks"};

// --- group 4, command moves ---

void storeCommandOperands() {
    // All three operands are taken in script order even if the move uses fewer, so command moves
    // have a fixed length in the script.
    setSelf16(F::kAiOperand, takeCpuOperand());
    setSelf16(F::kAiOperand2, takeCpuOperand());
    setSelf16(F::kAiOperand3, takeCpuOperand());
}
void timerFromThirdOperand() {
    setTimer(self16(F::kAiOperand3));
}
// Only the third row does any work: it is reached when the first byte of the second operand is 4
// or 5.
constexpr Routine kFollowUpRows[] = {nullptr, nullptr, &timerFromThirdOperand, nullptr};
constexpr RoutineTable kFollowUpTable{kFollowUpRows, "cpu command-move follow-up"};

} // namespace

void cpuCommandMoveFollowUp() {
    setSelf8(F::kAiMoveVariant, self8(F::kAiOperand2 + 1));
    setSelf8(F::kAiMoveCode, self8(F::kAiOperand2));
    // The mask drops the lowest bit, because the table is indexed by even numbers. A first byte of
    // 5 becomes 4 and selects the row that loads the timer, while kAiMoveCode keeps the full 5.
    kFollowUpTable.jump(self8(F::kAiOperand2) & 0xFE);
}

namespace {

void commandMove() {
    setCpuActivity(0, 4);
    setPlayerState(kStateCommandMove);
    storeCommandOperands();
    decodeSpec(self16(F::kAiOperand));
    cpuCommandMoveFollowUp();
}
void checkedCommandMove() {
    storeCommandOperands();
    decodeSpec(self16(F::kAiOperand));
    // Set before the character check, so the check can see it. The number stays 6 even when the
    // move is refused.
    setSelf8(F::kSpecialMoveNumber, 6);
    if (!characterAllowsMove())
        return cpuContinue();
    markPartnerFromBlock();
    // Although the player enters the special state, the phase is 4 and not 8, so endWhenIdle ends
    // the activity and no chain test is made.
    setCpuActivity(0, 4);
    setPlayerState(kStateSpecial);
    setSelf8(F::kCounterHittable, 0);
    faceOpponentAndClear();
    cpuCommandMoveFollowUp();
}
void gaugeCommandMove() {
    setCpuActivity(4, 4);
    setPlayerState(kStateCommandMove);
    storeCommandOperands();
    // The gauge variant needs gauge mode off, a gauge of at least 72 and level 1. If any of these
    // fails, the command move still runs, but with its move code cleared and no follow-up.
    if (self8(F::kGaugeModeActive) == 0 && self16(F::kGauge) >= 0x48 && self8(F::kGaugeLevel) == 1) {
        setSelf8(F::kByte2C5, 1);
        return cpuCommandMoveFollowUp();
    }
    setSelf8(F::kByte2C5, 0);
    setSelf8(F::kAiOperand2, 0);
}
void throwCommandMove() {
    setCpuActivity(0, 4);
    setPlayerState(kStateCommandMove);
    setSelf8(F::kByte2C0, 1);
    storeCommandOperands();
    setSelf8(F::kStance, self8(F::kAiOperand));
    setSelf8(F::kButtonGroup, self8(F::kAiOperand + 1));
    cpuCommandMoveFollowUp();
}

constexpr Routine kCommandMoveRows[] = {&commandMove, &checkedCommandMove, &gaugeCommandMove,
                                        &throwCommandMove};
constexpr RoutineTable kCommandMoveTable{kCommandMoveRows, "cpu command moves"};

// --- groups 6, 8, 10: attacks, specials and supers ---

void normalAttack() {
    startAttack();
    // Contact from an earlier attack is cleared here, since the attack steps would otherwise take
    // it for a hit by this one and could chain too early.
    setSelf8(F::kAttackContact, 0);
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    decodeSpec(op);
}
void cancellableAttack() {
    normalAttack();
    // Must follow normalAttack, which chooses the plain attack step. Activity 2 selects
    // stepCancellableAttack, and the request flag allows it one cancel attempt.
    setCpuActivity(2, 6);
    setSelf8(F::kAiCancelRequest, 1);
    // Slots 17 and 19 get no cancel request while kGaugeLevel is 0xFF. They can still chain
    // through chainTest.
    if (self8(F::kGaugeLevel) == 0xFF && (selfSlot() == 17 || selfSlot() == 19))
        setSelf8(F::kAiCancelRequest, 0);
}
constexpr Routine kNormalAttackRows[] = {&normalAttack, &cancellableAttack};
constexpr RoutineTable kNormalAttackTable{kNormalAttackRows, "cpu normal attacks"};

void specialMove() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    decodeSpec(op);
    if (!characterAllowsMove())
        return cpuContinue();
    markPartnerFromBlock();
    setCpuActivity(0, 8);
    setPlayerState(kStateSpecial);
    setSelf8(F::kCounterHittable, 1);
    // chainTest refuses while this byte is nonzero, so the special cannot be chained from until
    // the byte has been cleared.
    setSelf8(F::kByte0CE, 1);
    faceOpponentAndClear();
}
constexpr Routine kSpecialMoveRows[] = {&specialMove};
constexpr RoutineTable kSpecialMoveTable{kSpecialMoveRows, "cpu special moves"};

void superMove() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    decodeSpec(op);
    const u16 gauge = self16(F::kGauge);
    const u8 level = self8(F::kGaugeLevel);
    // At level 1 no super is started. The instruction turns into the same one-step wait as
    // waitOneFrame.
    if (level == 1) {
        setTimer(1);
        setCpuActivity(16, 0);
        return cpuStand();
    }
    // Style 0 at level 0 needs a gauge of 48, so 60 is enough. Style 0 at a higher level and every
    // other style need exactly 144: at level 2 a gauge of 60 passes the 48 test but is then
    // refused.
    if (self8(F::kGaugeStyle) == 0 && level == 0) {
        if (gauge < 48)
            return cpuContinue();
    } else if (self8(F::kGaugeStyle) == 0 && gauge < 48) {
        return cpuContinue();
    } else {
        if (gauge != 144)
            return cpuContinue();
        // Overwrites the strength that decodeSpec may have set, so it has to come after the
        // decoding.
        setSelf8(F::kStrength, 4);
    }
    if (!characterAllowsMove())
        return cpuContinue();
    markPartnerFromBlock();
    setCpuActivity(0, 10);
    setPlayerState(kStateSuper);
    setSelf8(F::kCounterHittable, 1);
    faceOpponentAndClear();
}
void gaugeSuperMove() {
    setSelf16(F::kAiOperand, takeCpuOperand());
    // These are the conditions gaugeCommandMove uses, but here a failure skips the instruction
    // altogether.
    if (self8(F::kGaugeLevel) != 1 || self16(F::kGauge) < 0x48 || self8(F::kGaugeModeActive) != 0)
        return cpuContinue();
    if (!characterAllowsMove())
        return cpuContinue();
    cpuAsks(&startCpuSuper);
}
constexpr Routine kSuperMoveRows[] = {&superMove, &gaugeSuperMove};
constexpr RoutineTable kSuperMoveTable{kSuperMoveRows, "cpu super moves"};

// --- the activity steps ---

void end() {
    endCpuActivity();
}
// The countdown: ends at 0, or when it was 1; true while it runs on.
bool countDown() {
    const u16 t = cpuTimer();
    // Zero is caught before the subtraction, which would otherwise wrap the 16-bit timer to 65535.
    // A timer of 3 returns true twice and ends on the third call.
    if (t == 0) {
        end();
        return false;
    }
    setTimer(t - 1);
    if (t == 1) {
        end();
        return false;
    }
    return true;
}
bool heldAtEdge() {
    // Direction 1 is away from the opponent, so an edge stops only a retreating walk; a walk
    // toward the opponent goes on.
    return self8(F::kMoveDirection) != 0 && self8(F::kEdgeContact) != 0;
}

void stepWait() {
    // When cpuDefenceSwitched answers true the step stops here, so the timer does not run down on
    // that call. The other interruptible steps begin the same way.
    if (cpuDefenceSwitched())
        return;
    countDown();
}
void stepCrouch() {
    if (cpuDefenceSwitched())
        return;
    // Going idle also ends the activity, so the script cannot hang if the crouch is never reached.
    if (action() == 0 || self8(F::kCrouchPosture) != 0)
        end();
}
void stepStandUp() {
    if (cpuDefenceSwitched())
        return;
    if (action() == 0 || self8(F::kCrouchPosture) == 0)
        end();
}
void stepWhileOpponentJumps() {
    if (cpuDefenceSwitched())
        return;
    if (!cpuOpponentJumping())
        end();
}
void stepOpponentsDescent() {
    if (cpuDefenceSwitched())
        return;
    if (!cpuOpponentJumping())
        return end();
    const BoardAddress o = cpuOpponent();
    // The exact opposite of the test in waitForOpponentsDescent: the wait goes on while the
    // opponent is above the limit or not yet falling.
    if (static_cast<u16>(self16(F::kAiOperand) + read16(o + F::kFloorY)) < read16(o + F::kY) ||
        static_cast<s16>(read16(o + F::kVertSpeed)) >= 0)
        return;
    end();
}
void stepCounterWithin() {
    if (cpuDefenceSwitched())
        return;
    // countDown comes first and has already ended the activity when it returns false, so no attack
    // can start on the last step of the wait.
    if (countDown() && askOfOpponent(&chooseCounterAttack))
        startAttack();
}
void stepProjectileNear() {
    if (cpuDefenceSwitched())
        return;
    const BoardAddress p = flyingProjectile();
    // Ends when the projectile is gone or at least the operand away, so the wait lasts only while
    // it is close.
    if (p == 0 || self16(F::kAiOperand) <= cpuDistanceTo(p))
        end();
}
void stepUnchecked() {
    countDown();
}
void stepWhileOpponentHasProjectile() {
    if (cpuDefenceSwitched())
        return;
    if (projectileOf(cpuOpponent()) == 0)
        end();
}
void stepUntilOpponentAttacks() {
    if (cpuDefenceSwitched())
        return;
    if (askOfOpponent(&opponentIsAttacking))
        end();
}
void stepUntilNear() {
    if (cpuDefenceSwitched())
        return;
    // The short circuit keeps end from being called twice when the time runs out on the step that
    // also meets the distance.
    if (countDown() && self16(F::kAiOperand) >= cpuDistance())
        end();
}
void stepUntilFar() {
    if (cpuDefenceSwitched())
        return;
    if (countDown() && self16(F::kAiOperand) < cpuDistance())
        end();
}
void stepUntilFreeAttack() {
    if (cpuDefenceSwitched())
        return;
    if (opponentAttacksFree())
        end();
}

// Activity numbers are even, twice the row index: setCpuActivity(22, 0) reaches the twelfth row,
// stepUntilNear. Moving a row changes the meaning of the numbers used above.
constexpr Routine kWaitActivityRows[] = {&stepWait,
                                         &stepCrouch,
                                         &stepStandUp,
                                         &stepWhileOpponentJumps,
                                         &stepOpponentsDescent,
                                         &end,
                                         &stepCounterWithin,
                                         &stepProjectileNear,
                                         &stepUnchecked,
                                         &stepWhileOpponentHasProjectile,
                                         &stepUntilOpponentAttacks,
                                         &stepUntilNear,
                                         &stepUntilFar,
                                         &stepUntilFreeAttack};
constexpr RoutineTable kWaitActivityTable{kWaitActivityRows, "cpu wait activities"};

// Walks. With `timed`, the timer runs down first and the walk ends at 0.
bool walkTimerRanOut(bool timed) {
    if (!timed)
        return false;
    // Tested before counting down, so a walk with timer 1 goes on for one step and ends on the
    // second. That is one step later than countDown would end it.
    if (action() == 0 || cpuTimer() == 0) {
        end();
        return true;
    }
    setTimer(cpuTimer() - 1);
    return false;
}
void stepWalkToward(bool timed) {
    // The defence check comes first, so a switch leaves the walk timer alone. The distance is
    // looked at only while the timer has not run out.
    if (cpuDefenceSwitched() || walkTimerRanOut(timed))
        return;
    if (action() == 0 || self16(F::kAiOperand) >= cpuDistance() || heldAtEdge())
        end();
}
void stepWalkAway(bool timed) {
    if (cpuDefenceSwitched() || walkTimerRanOut(timed))
        return;
    if (action() == 0 || self16(F::kAiOperand) < cpuDistance() || heldAtEdge())
        end();
}
void stepWalkToDistance(bool timed) {
    if (cpuDefenceSwitched() || walkTimerRanOut(timed))
        return;
    // Contact with an edge ends this walk in either direction, unlike heldAtEdge, which counts
    // only when moving away.
    if (action() == 0 || self8(F::kEdgeContact) != 0 || withinWindow(self16(F::kAiOperand)))
        return end();
    // The direction is worked out afresh on each step, so the walk turns round if the opponent's
    // movement carries the distance past the target.
    setSelf8(F::kAiMoveVariant, self16(F::kAiOperand) < cpuDistance() ? 0 : 1);
}
void stepWalkTimed() {
    if (cpuDefenceSwitched())
        return;
    if (action() == 0 || cpuTimer() == 0)
        return end();
    setTimer(cpuTimer() - 1);
    if (heldAtEdge())
        end();
}

// Row for row the counterpart of kWalkRows. The two purely timed walks share one step, because the
// direction was already stored when they began.
constexpr Routine kWalkActivityRows[] = {[] { stepWalkToward(false); },
                                         [] { stepWalkAway(false); },
                                         [] { stepWalkToDistance(false); },
                                         &stepWalkTimed,
                                         &stepWalkTimed,
                                         [] { stepWalkToward(true); },
                                         [] { stepWalkAway(true); },
                                         [] { stepWalkToDistance(true); }};
constexpr RoutineTable kWalkActivityTable{kWalkActivityRows, "cpu walk activities"};

void endWhenIdle() {
    if (action() == 0)
        end();
}

// The next instruction's group, at aiPc.
u8 nextGroup() {
    // Peeks at the script without moving on, so the attack steps can tell whether the next
    // instruction could follow as a chain or cancel.
    return read8(self32(F::kAiPc) + 1);
}
bool opponentStanding() {
    // Vitality is read as signed: zero still counts as standing, and only a negative value does
    // not.
    return static_cast<s16>(read16(cpuOpponent() + F::kVitality)) >= 0;
}
bool chainTest() {
    const u8 g = nextGroup();
    // Chaining needs active gauge mode and an attack or special (group 6 or 8) next in the script.
    // A super in group 10 is not accepted here.
    return self8(F::kGaugeModeActive) != 0 && self8(F::kByte0CE) == 0 && opponentStanding() &&
           (g == 6 || g == 8);
}
bool cancelTest() {
    if (!opponentStanding())
        return false;
    switch (nextGroup()) {
    case 6:
        return true;
    case 8:
        // A special may cancel only when the player has no projectile, by both count and link.
        return self8(F::kProjectileCount) == 0 && self16(F::kProjectileLink) == 0;
    case 10: {
        const u8 level = self8(F::kGaugeLevel);
        // The gauge needed is 48 at level 0 and 144 at higher levels, and level 1 never passes.
        // These are the figures superMove asks for in style 0.
        return level != 1 && self16(F::kGauge) >= (level != 0 ? 144 : 48);
    }
    default:
        return false;
    }
}

void stepAttack() {
    if (action() == 0)
        return end();
    // Without contact, or when the chain is refused, the attack simply plays on until the action
    // returns to 0.
    if (self8(F::kAttackContact) != 0 && chainTest())
        end();
}
void stepCancellableAttack() {
    if (action() == 0)
        return end();
    if (self8(F::kAttackContact) == 0)
        return;
    // The chain test comes before the cancel flags, so a chain works even after the cancel request
    // has been used up or withdrawn.
    if (chainTest())
        return end();
    // Contact made while kCancelKeepB is zero withdraws the request for good, so the attack then
    // runs to its end unless a chain becomes possible.
    if (self8(F::kCancelKeepB) == 0) {
        setSelf8(F::kAiCancelRequest, 0);
        return;
    }
    if (self8(F::kAiCancelRequest) == 0)
        return;
    // Cleared before the test, so cancelTest is tried once per attack. If it refuses, later steps
    // do not ask again.
    setSelf8(F::kAiCancelRequest, 0);
    if (cancelTest())
        end();
}
constexpr Routine kAttackActivityRows[] = {&stepAttack, &stepCancellableAttack};
constexpr RoutineTable kAttackActivityTable{kAttackActivityRows, "cpu attack activities"};

void stepSpecial() {
    if (action() == 0 || chainTest())
        end();
}
constexpr Routine kSpecialActivityRows[] = {&stepSpecial};
constexpr RoutineTable kSpecialActivityTable{kSpecialActivityRows, "cpu special activities"};

void stepGuard() {
    // An idle action is not enough: the state word must also be back at 2, so the activity
    // outlasts the guard state itself.
    if (playerStateWord() == 2 && action() == 0)
        end();
}
constexpr Routine kThrowActivityRows[] = {&endWhenIdle};
constexpr RoutineTable kThrowActivityTable{kThrowActivityRows, "cpu throw activities"};

u8 activity() {
    return self8(F::kAiActivity);
}
// Indexed by the even phase numbers that match the script groups, up to 14 for throws. Phases 4,
// 10 and 12 ignore the activity number.
constexpr Routine kPhaseRows[] = {[] { kWaitActivityTable.jump(activity()); },
                                  [] { kWalkActivityTable.jump(activity()); },
                                  &endWhenIdle,
                                  [] { kAttackActivityTable.jump(activity()); },
                                  [] { kSpecialActivityTable.jump(activity()); },
                                  &endWhenIdle,
                                  &stepGuard,
                                  [] { kThrowActivityTable.jump(activity()); }};
constexpr RoutineTable kPhaseTable{kPhaseRows, "cpu activity phases"};

} // namespace

BoardAddress projectileOf(BoardAddress record) {
    // A record owns a projectile only if both its count and its link are nonzero. The link is a
    // 16-bit word that addressFromWord turns into a full address; 0 means none.
    if (read8(record + F::kProjectileCount) == 0 || read16(record + F::kProjectileLink) == 0)
        return 0;
    return addressFromWord(read16(record + F::kProjectileLink));
}

bool cpuAsks(Routine routine) {
    // A0 and A6 survive the question, but A4 and the data registers may change. The answer must
    // come through flagResult, where any nonzero value means yes.
    const BoardAddress a0 = gCpu.A0, a6 = gCpu.A6;
    routine();
    gCpu.A0 = a0;
    gCpu.A6 = a6;
    return gCpu.flagResult != 0;
}

void runCpuBasicAction() {
    kBasicActionTable.jump(self8(F::kAiMode));
}
void runCpuWalk() {
    kWalkTable.jump(self8(F::kAiMode));
}
void runCpuCommandMove() {
    kCommandMoveTable.jump(self8(F::kAiMode));
}
void runCpuNormalAttack() {
    kNormalAttackTable.jump(self8(F::kAiMode));
}
void runCpuSpecialMove() {
    kSpecialMoveTable.jump(self8(F::kAiMode));
}
void runCpuSuperMove() {
    kSuperMoveTable.jump(self8(F::kAiMode));
}

void runCpuGuardInstruction() {
    if (!cpuAsks(&cpuSeesThreat))
        return cpuContinue();
    setCpuActivity(0, 12);
    setPlayerState(kStateGuard);
    setSelf8(F::kAiGuardMode, self8(F::kAiMode));
    // A guard mode other than 0 is kept outright when the script row or kByte24A is zero. With
    // both nonzero it must win the cpuChance draw, or it falls back to mode 0.
    if (self8(F::kAiGuardMode) != 0 && self8(F::kAiScriptRow) != 0 && self8(F::kByte24A) != 0 &&
        !cpuChance(cpuDefenceChances()))
        setSelf8(F::kAiGuardMode, 0);
}

void runCpuThrowAttempt() {
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand, op);
    setCpuActivity(0, 14);
    setPlayerState(kStateThrow);
    faceOpponentAndClear();
    // The high byte of the operand is the button group and the low byte the stance: 0x0301 gives
    // group 3 and stance 1.
    setSelf8(F::kButtonGroup, op >> 8);
    setSelf8(F::kStance, op & 0xFF);
}

void runCpuActivity() {
    // Steps may leave A6 pointing at another record, so the caller's player is put back after the
    // jump.
    const BoardAddress self = gCpu.A6;
    kPhaseTable.jump(self8(F::kAiActivityPhase));
    gCpu.A6 = self;
}

} // namespace board
