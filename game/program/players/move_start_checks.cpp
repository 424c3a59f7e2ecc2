/*
 * Decides whether a player's move may start now and, if so, performs the bookkeeping of the start.
 * The answer is 1 or 0 in both gCpu.D0 and gCpu.flagResult. The special-move checks narrow down by
 * state and gauge, then mostly pass through startTestNormal and startTestCommon to end in
 * startSuccess. Basic attacks write their own stance, button group and strength, and
 * finishBasicAttackFrame retries them during a running attack to chain into the next.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/match_counters.h"

namespace board {

namespace {

using F = PlayerField;

// Both registers are set because callers differ: finishBasicAttackFrame reads D0, while startCall
// returns the flag.
void answerStart(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}
// Keeps A6, D1 and D2 across the routine and returns its flag. D0 and A0 are not kept, so callers
// that need them save them themselves.
bool startCall(void (*routine)()) {
    const BoardAddress a6 = gCpu.A6;
    const u32 d1 = gCpu.D1, d2 = gCpu.D2;
    routine();
    gCpu.A6 = a6;
    gCpu.D1 = d1;
    gCpu.D2 = d2;
    return gCpu.flagResult != 0;
}
bool startDamageLocked() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
// Every caller here treats a nonzero flag from fightStateAllowsAction as a refusal.
bool fightWon() {
    return startCall(&fightStateAllowsAction);
}
// pickOtherPairRecord leaves its record in A0, so A0 is saved around the write.
void markOtherPairRecord(u8 code) {
    const BoardAddress a0 = gCpu.A0;
    startCall(&pickOtherPairRecord);
    write8(gCpu.A0 + F::kEventCode, code);
    gCpu.A0 = a0;
}
// Style 2 and above pays 144 whatever the level. Below that, a negative level pays 144, level 0
// pays 48 and a positive level pays 72.
u16 levelCost() {
    if (self8(F::kGaugeStyle) >= 2)
        return 144;
    const s8 level = static_cast<s8>(self8(F::kGaugeLevel));
    return level < 0 ? 144 : level == 0 ? 48 : 72;
}
// The comparison is signed, so a gauge word with its top bit set covers no cost.
bool gaugeCovers(u16 cost) {
    return static_cast<s16>(self16(F::kGauge)) >= static_cast<s16>(cost);
}

// The shared end of a check that lets the move start.
void startSuccess(bool fromBlock) {
    if (fromBlock)
        markOtherPairRecord(2);
    setSelf8(F::kForceStrong, self8(F::kMoveByte254));
    clearSelfBytes({F::kCrouchPosture, F::kOutOfCollision});
    startCall(&clearPlayerCounters);
    // The answer is written last because the calls before it may change D0 and the flag.
    answerStart(1);
}

// The two bytes are cleared before any test, so a refused start also loses the combo count.
void startTestCommon(bool fromBlock) {
    setSelf8(F::kByte5D, 0);
    setSelf8(F::kComboCount, 0);
    if (fightWon())
        return answerStart(0);
    // Gauge mode bypasses the time-over and inactive-fight locks, except once the knock-out effect
    // has spawned without a layer override.
    if (self8(F::kGaugeModeActive) != 0 &&
        (byteAt(WorkRamGlobals::kKnockOutEffectSpawned) == 0 || byteAt(WorkRamGlobals::kLayerOverride) != 0))
        return startSuccess(fromBlock);
    if (startDamageLocked())
        return answerStart(0);
    startSuccess(fromBlock);
}

void startTestNormal(bool fromBlock, bool allowCancelKeep) {
    if (playerStateWord() != 0x0002)
        return answerStart(0);
    const u8 action = self8(F::kAction);
    // Action 0x0E is refused only outside gauge mode; inside it, kByte0CE and time over refuse
    // instead.
    if (self8(F::kGaugeModeActive) != 0) {
        if (self8(F::kByte0CE) != 0 || byteAt(WorkRamGlobals::kTimeOver) != 0)
            return answerStart(0);
    } else if (action == 0x0E) {
        return answerStart(0);
    }
    if (action == 0x10 || action == 0x12)
        return answerStart(0);
    // Action 0x0A can be cancelled only with one of these flags set, and kCancelKeepA counts only
    // for callers that pass allowCancelKeep.
    if (action == 0x0A && !((allowCancelKeep && self8(F::kCancelKeepA) != 0) || self8(F::kCancelKeepB) != 0 ||
                            self8(F::kGaugeAttack) != 0))
        return answerStart(0);
    if (self8(F::kStunned) != 0)
        return answerStart(0);
    startTestCommon(fromBlock);
}

// Routine 0x00040202 skips the state, action and stun tests and counts as a start from block,
// which makes startSuccess mark the other pair record.
void startTestBlockOrNormal(bool allowCancelKeep) {
    if (self32(F::kRoutine) == 0x00040202)
        return startTestCommon(true);
    if (self8(F::kAirborne) != 0)
        return answerStart(0);
    startTestNormal(false, allowCancelKeep);
}

// Numbers the twelve basic attacks 0 to 11 for strengths 0, 2 and 4. Nonzero stance and group with
// strength 4 give 6 + 3 + 2 = 11.
u32 basicAttackIndex(u8 stance, u8 group, u8 strength) {
    return 6u * (stance != 0) + 3u * (group != 0) + strength / 2u;
}
// The table starts with one word offset per slot, relative to the table base, leading to that
// slot's own word list.
u16 slotListWord(u32 table, u32 index) {
    const BoardAddress base = playersData(table);
    const BoardAddress list = base + read16(base + 2u * (selfSlot() & 31));
    return read16(list + 2 * index);
}

} // namespace

// Answers 0 for state word 0x0002 with action 0x0A, and 1 for everything else.
void isPlayerState020A() {
    answerStart(playerStateWord() == 0x0002 && self8(F::kAction) == 0x0A ? 0 : 1);
}

// Stricter than startTestNormal: off the block routine, gauge mode refuses outright, and the
// damage locks apply without a gauge-mode bypass.
void checkActionStartAllowed() {
    bool fromBlock = self32(F::kRoutine) == 0x00040202;
    if (!fromBlock) {
        const u8 action = self8(F::kAction);
        if (self8(F::kGaugeModeActive) != 0 || self8(F::kAirborne) != 0 || playerStateWord() != 0x0002 ||
            action == 0x0E || action == 0x10 || action == 0x12 || self8(F::kStunned) != 0)
            return answerStart(0);
    }
    setSelf8(F::kByte5D, 0);
    setSelf8(F::kComboCount, 0);
    if (startDamageLocked() || fightWon())
        return answerStart(0);
    startSuccess(fromBlock);
}

// Requires the player to be airborne, and only answers: it does not pass through startSuccess, so
// no counters or posture are cleared.
void isReadyInState0202() {
    const bool ready = self32(F::kRoutine) == 0x02020202 && self8(F::kAirborne) != 0 &&
                       self8(F::kStunned) == 0 && static_cast<s16>(self16(F::kVitality)) >= 0 &&
                       !startDamageLocked() && !fightWon();
    answerStart(ready ? 1 : 0);
}

void checkGaugeMove() {
    const s8 level = static_cast<s8>(self8(F::kGaugeLevel));
    if (level < 0)
        return answerStart(0);
    const u16 cost = level == 0 ? 48 : 72;
    if (!gaugeCovers(cost))
        return answerStart(0);
    // All refusals come before the gauge is spent, so a player never pays for a move that does not
    // start.
    if (self8(F::kStunRecovery) != 0 || playerStateWord() != 0x0202 || self8(F::kReactionKind) != 0xFF ||
        self8(F::kAirborne) != 0 || startDamageLocked() || fightWon() || self16(F::kSlideStep) >= 8)
        return answerStart(0);
    // addGauge takes a signed word in D0, so a cost of 48 is passed as 0xFFD0. D0 is put back
    // afterwards.
    const u32 d0 = gCpu.D0;
    gCpu.D0 = static_cast<u16>(-static_cast<s16>(cost));
    startCall(&addGauge);
    gCpu.D0 = d0;
    markOtherPairRecord(byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 0x0A : 4);
    startCall(&addMatchScoreForGaugeMove);
    startCall(&setByte0DBySideAndState);
    // The old guard limit is saved before being lowered by 16 with a floor of 16: 40 becomes 24,
    // and 20 becomes 16. Guard damage is then cut to the new limit so it cannot exceed it.
    setSelf8(F::kLimitBeforeCancel, self8(F::kGuardLimit));
    const s32 limit = static_cast<s32>(self8(F::kGuardLimit)) - 16;
    setSelf8(F::kGuardLimit, static_cast<u8>(limit < 16 ? 16 : limit));
    setSelf8(F::kGuardCancelled, 1);
    if (self8(F::kGuardDamage) > self8(F::kGuardLimit))
        setSelf8(F::kGuardDamage, self8(F::kGuardLimit));
    startSuccess(false);
}

void isPlayerState0606() {
    if (self32(F::kRoutine) == 0x06060002)
        return answerStart(0);
    startTestNormal(false, false);
}

// The gauge is only compared with the cost here; nothing is deducted.
void checkGaugeCostMove() {
    if (!gaugeCovers(levelCost()) || self8(F::kGaugeModeActive) != 0 || self32(F::kRoutine) == 0x06060002)
        return answerStart(0);
    startTestNormal(false, true);
}

void checkState0204Entry() {
    startTestBlockOrNormal(false);
}

void checkGaugeLevelMove() {
    if (self8(F::kGaugeLock) != 0 || !gaugeCovers(levelCost()) || self8(F::kGaugeModeActive) != 0)
        return answerStart(0);
    startTestBlockOrNormal(true);
}

void checkState0204IfArmed() {
    if (self8(F::kThrowInputDelay) == 0)
        return answerStart(0);
    startTestBlockOrNormal(false);
}

// Starts an attack from fresh button presses in bits 0 and 4. Bit 0 wins and gives group 0; bit 4
// alone gives group 2. Strength is left as it was, except in the level -1 case below.
void startBasicAttack() {
    const u8 pressed = self8(F::kPressedHigh);
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 ||
        fightWon() || (pressed & 0x11) == 0) {
        setSelf8(F::kBasicStarted, 0);
        return answerStart(0);
    }
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kButtonGroup, (pressed & 1) != 0 ? 0 : 2);
    setSelf8(F::kStance, (self16(F::kDirectionInput) & 4) != 0 ? 2 : 0);
    startCall(&clearPlayerCounters);
    const BoardAddress opponent = selfOpponent();
    // Advances the opponent's mark: 1 becomes 2, while 3 is finished by clearing it and taking the
    // opponent out of collision.
    const u8 mark = read8(opponent + F::kByte270);
    if (mark == 1) {
        write8(opponent + F::kByte270, 2);
    } else if (mark == 3) {
        write8(opponent + F::kByte270, 0);
        write8(opponent + F::kOutOfCollision, 1);
    }
    // At level -1, bits 4 and 2 pressed together (0x14) turn into group 0 with strength 4.
    if (static_cast<s8>(self8(F::kGaugeLevel)) == -1 && self8(F::kButtonGroup) == 2 && (pressed & 4) != 0) {
        setSelf8(F::kButtonGroup, 0);
        setSelf8(F::kStrength, 4);
    }
    setSelf8(F::kBasicStarted, 1);
    answerStart(1);
}

// Chains from a basic attack that has made contact into another one chosen by the pressed button.
void startBasicAttackB() {
    const u8 slot = selfSlot();
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 ||
        fightWon() || (static_cast<s8>(self8(F::kGaugeLevel)) == -1 && (slot == 0x11 || slot == 0x13)))
        return answerStart(0);
    if (self8(F::kAttackContact) == 0 || (self8(F::kPressedHigh) & 0x77) == 0)
        return answerStart(0);
    // Called directly because startCall would restore D1 and D2, which carry the strength and
    // group back.
    const BoardAddress player = gCpu.A6;
    readPressedButtonStrength();
    gCpu.A6 = player;
    const u8 strength = lowByte(gCpu.D1), group = lowByte(gCpu.D2);
    const u16 directions = self16(F::kDirectionInput);
    const u8 stance = (directions & 4) != 0 ? 2 : 0;
    // A gauge attack skips the cancel window and both chain tables.
    if (self8(F::kGaugeAttack) == 0) {
        if (self8(F::kCancelWindow) == 0)
            return answerStart(0);
        // The list word of the current attack holds one bit per allowed follow-up. From index 1 to
        // index 2, word 1 must have bit 2 set.
        const u32 current = basicAttackIndex(self8(F::kStance), self8(F::kButtonGroup), self8(F::kStrength));
        const u32 next = basicAttackIndex(stance, group, strength);
        if ((slotListWord(PlayersData::kChainTable, current) & (1u << next)) == 0)
            return answerStart(0);
        if ((directions & 3) != 0) {
            // Here a set bit forbids the chain. Strength 2, nonzero group and direction bit 1
            // without bit 2 test bit 2 + 6 + 1 = 9.
            const u32 bit = strength + 6u * (group != 0) + ((directions & 2) == 0 ? 1u : 0u);
            if ((slotListWord(PlayersData::kDirectionVariantTable, stance != 0 ? 1 : 0) & (1u << bit)) != 0)
                return answerStart(0);
        }
    }
    // Stored only after every test, since the old values describe the attack being chained from
    // and must survive a refusal.
    setSelf8(F::kStrength, strength);
    setSelf8(F::kButtonGroup, group);
    setSelf8(F::kStance, stance);
    startCall(&addMatchScoreForCpuSide);
    startCall(&clearPlayerCounters);
    answerStart(1);
}

// When the animation has ended, the player leaves to crouch or neutral by stance. Until then,
// sub-state 0 restarts the attack routine if a chain is accepted.
void finishBasicAttackFrame() {
    if (static_cast<s8>(self8(F::kAnimationEnded)) < 0) {
        if (selfSlot() == 7)
            setSelf8(F::kByte1D0, 0);
        if (self8(F::kStance) != 0)
            return enterPlayerState04();
        return returnToNeutral();
    }
    if (selfIsCpu()) {
        if (startCall(&cpuDecideReaction))
            setSelf8(F::kSubState, 0);
        return stepPlayerAnimation();
    }
    // A human may chain only on frames whose cue has bit 7 set. startBasicAttackB is tried only
    // after startBasicAttack refuses.
    if (static_cast<s8>(self8(F::kFrameCue)) < 0) {
        startBasicAttack();
        if (gCpu.D0 == 0)
            startBasicAttackB();
        if (gCpu.D0 != 0) {
            setSelf8(F::kSubState, 0);
            setSelf8(F::kChained, 0xFF);
        }
    }
    stepPlayerAnimation();
}

} // namespace board
