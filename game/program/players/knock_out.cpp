/*
 * Applies a hit without any box test and carries a loss of vitality through to the knock-out, the
 * finish kind, the score and the combo display. Operands travel in emulated registers, A6 for the
 * hitter, A1 for the defender and A3 for the attack record, so the longer methods keep local
 * copies and put them back after calls. applyHit and knockOutByDamage both lead into
 * handleKnockOut, which takes the winner from the current-attacker global rather than from A6.
 * That global must be set before either path gets there.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/scores.h"

#include <algorithm>

namespace board {

namespace {

using F = PlayerField;
using R = AttackRecord;

// Sets D0 and flagResult together so a caller can test either one. From applyHit, 0 means the
// defender is still standing; 1 means a knock-out, or a hit whose damage was skipped.
void answerDirectHit(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}

// The finish kind into the records that share the winner's side, by fight state.
void storeFinishKind(BoardAddress winner, u8 kind) {
    // The winner's own record is written in any state; a partner's only where two records share
    // the side. In state 2, a winner with side index 3 marks records 2 and 3, while one with side
    // index 0 marks just itself.
    write8(winner + F::kFinishKind, kind);
    const bool thirdOrFourth = (read8(winner + F::kSideIndex) & 2) != 0;
    switch (fightState()) {
    case 2:
    case 4:
        if (thirdOrFourth)
            for (u32 n : {2u, 3u})
                write8(playerRecord(n) + F::kFinishKind, kind);
        break;
    case 6:
        if (!thirdOrFourth)
            for (u32 n : {0u, 1u})
                write8(playerRecord(n) + F::kFinishKind, kind);
        break;
    default:
        break;
    }
}

u8 comboOf(u32 n) {
    return read8(playerRecord(n) + F::kComboCount);
}
// 60 + 50 gives 99 and 40 + 50 stays 90. The sum is held in a byte, so the cap relies on the two
// counts totalling less than 256.
u8 cappedSum(u8 a, u8 b) {
    const u8 sum = static_cast<u8>(a + b);
    return sum >= 99 ? 99 : sum;
}
// A pair word of 0 names no record yet (the flow sets the pair when it sets the fight state).
void showCombo(BoardAddress record, u8 value) {
    if (wordFromAddress(record) != 0)
        write8(record + F::kComboDisplay, value);
}

} // namespace

void applyHit() {
    const BoardAddress attacker = gCpu.A6;
    // Taken before any call, because D2 is reused below for the damage class and then the damage.
    const u8 withoutSpark = lowByte(gCpu.D2);
    // recordFinishKind adds 0x20 when this is set, so a value left by an earlier blocked hit would
    // mark this knock-out as blocked.
    write8(wramAddress(WorkRamGlobals::kBlockedHit), 0);
    const BoardAddress record = read32(attacker + F::kAttackTable) + R::kSize * lowByte(gCpu.D0);
    const BoardAddress defender = opponentOf(attacker);
    gCpu.A3 = record;
    gCpu.A1 = defender;
    // Set before countComboHit, which works from the current attacker.
    setHitGlobalRecord(WorkRamGlobals::kCurrentAttacker, attacker);
    setHitGlobalRecord(WorkRamGlobals::kCurrentDefender, defender);
    auto restore = [&] {
        gCpu.A6 = attacker;
        gCpu.A1 = defender;
        gCpu.A3 = record;
    };
    if (withoutSpark == 0) {
        countComboHit();
        restore();
        spawnHitSpark();
        restore();
    }
    // Combo and spark have already happened by now; once the fight is over or interrupted, a hit
    // still shows but takes no vitality and scores nothing.
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
        byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return answerDirectHit(1);
    // Cleared first, so a record of damage class 0 leaves 0 here and not the previous hit's
    // amount.
    write16(wramAddress(WorkRamGlobals::kDamageAmount), 0);
    const u8 cls = read8(record + R::kDamageClass);
    if (cls != 0) {
        gCpu.D2 = cls;
        computeDamage();
        write16(wramAddress(WorkRamGlobals::kDamageAmount), lowWord(gCpu.D2));
        restore();
    }
    subtractVitality();
    restore();
    awardHitScore();
    restore();
    // Vitality is a signed word and 0 still counts as standing: a loss of 5 from 5 survives, a
    // loss of 6 does not.
    if (static_cast<s16>(read16(defender + F::kVitality)) >= 0)
        return answerDirectHit(0);
    // Any negative remainder is brought to -1, the same value knockOutByDamage writes.
    write16(defender + F::kVitality, 0xFFFF);
    write8(defender + F::kKnockedOut, 1);
    startKoTimers();
    // Written again after the scoring and timer calls because handleKnockOut reads the winner from
    // this global.
    setHitGlobalRecord(WorkRamGlobals::kCurrentAttacker, attacker);
    setHitGlobalRecord(WorkRamGlobals::kCurrentDefender, defender);
    restore();
    handleKnockOut();
    restore();
    answerDirectHit(1);
}

void applyHitWithSpark() {
    gCpu.D2 = 0;
    applyHit();
}

void applyHitNoSpark() {
    gCpu.D2 = 1;
    applyHit();
}

// The flag in the defender's record lets the slow motion start once; a further call returns before
// it can reset the counters mid-run.
void startKoTimers() {
    if (read8(gCpu.A1 + F::kKoTimersStarted) != 0)
        return;
    write8(gCpu.A1 + F::kKoTimersStarted, 1);
    write8(wramAddress(WorkRamGlobals::kSlowMotionSteps), 15);
    write8(wramAddress(WorkRamGlobals::kSlowMotionDelay), 8);
    write8(wramAddress(WorkRamGlobals::kSlowMotionPeriod), 2);
}

void handleKnockOut() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    gCpu.D0 = 0;
    testKnockOut();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    // Without a decided knock-out nothing is recorded: no winner side, finish kind or effect.
    if (gCpu.D0 == 0)
        return;
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    write8(wramAddress(WorkRamGlobals::kWinnerSide), read8(attacker + F::kSideIndex));
    gCpu.A0 = attacker;
    recordFinishKind();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    // A non-zero family code means the hitter is an object, so the player flags are read from its
    // owner, stored as a word address.
    const BoardAddress player = read8(hitter + ObjectHeader::kFamilyCode) != 0
                                    ? addressFromWord(read16(hitter + ObjectHeader::kOwner))
                                    : hitter;
    const u8 effect = read8(record + R::kKnockOutEffect);
    u8 v;
    // Order matters: the large knock-out wins over the gauge attack, but only if the record names
    // an effect. A gauge attack gives 10 even when the effect is 0, which otherwise ends the
    // method.
    if (effect != 0 && read8(player + F::kLargeKnockOut) != 0) {
        v = 9;
    } else if (read8(hitter + F::kGaugeAttack) != 0) {
        v = 10;
    } else if (effect == 0) {
        return;
    } else if ((effect & 0x80) == 0) {
        v = effect;
    } else {
        // Bit 7 marks an effect that depends on facing. 0x83 gives 3, or 2 when facing is 0, and
        // is stored below as 2 or 1.
        v = effect & 0x7F;
        if (read8(hitter + F::kFacing) == 0)
            v ^= 1;
    }
    write8(wramAddress(WorkRamGlobals::kKnockOutKind), static_cast<u8>(v - 1));
    // Tested apart from the choice above, so a gauge attack pays even when the large knock-out was
    // chosen. A gauge of 100 drops to 28; one of 50 stops at 0.
    if (read8(hitter + F::kGaugeAttack) != 0) {
        const s16 gauge = static_cast<s16>(read16(attacker + F::kGauge) - 72);
        write16(attacker + F::kGauge, static_cast<u16>(gauge < 0 ? 0 : gauge));
    }
    spawnKnockOutEffect();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
}

// Does not set the current attacker itself, so the caller must have done so. The defender leaves
// the current move before the knock-out is handled, and the reaction follows last, chosen by
// whether the hit was blocked.
void knockOutByDamage() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    write16(defender + F::kVitality, 0xFFFF);
    write16(defender + F::kTrailStart, 0xFFFF);
    write8(defender + F::kGuardCrushBits, 0);
    takeOutOfMove(defender, 0x202);
    handleKnockOut();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    if (read8(wramAddress(WorkRamGlobals::kBlockedHit)) == 0)
        applyKnockOutReaction();
    else
        applyHitOutcome();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
}

void recordFinishKind() {
    const BoardAddress winner = gCpu.A0;
    u8 k;
    if (read8(gCpu.A6 + F::kGaugeAttack) != 0) {
        k = 8;
    } else {
        k = read8(gCpu.A3 + R::kFinishKind);
        // The gauge level is read as signed. At 0 or above, kind 7 is split by strength: 0, 2 and
        // 4 give 10, 11 and 12. At a negative level, kind 7 and anything from 9 up become 9.
        if (static_cast<s8>(read8(winner + F::kGaugeLevel)) >= 0) {
            if (k == 7)
                k = static_cast<u8>(read8(winner + F::kStrength) / 2 + 10);
        } else if (k == 7 || k >= 9) {
            k = 9;
        }
    }
    if (read8(wramAddress(WorkRamGlobals::kBlockedHit)) != 0)
        k |= 0x20;
    if (read16(winner + F::kVitality) == 144)
        k |= 0x40;
    storeFinishKind(winner, k);
    // The mask drops the 0x20 and 0x40 flags before the lookup. A blocked gauge attack by a winner
    // with vitality 144 has k = 0x68 and reads entry 8.
    write8(wramAddress(WorkRamGlobals::kKnockOutIntensity),
           read8(playersData(PlayersData::kFinishIntensityTable + (k & 15))));
}

// The combo count sits in the record of the player who was hit, so the points go to the opponent,
// and a CPU opponent gets none. Three hits pass 0x00000500 in D0. A0 and A6 are put back
// afterwards; D0 is not.
void awardComboScore() {
    const BoardAddress opponent = selfOpponent();
    const u8 combo = self8(F::kComboCount);
    if (read8(opponent + F::kCpuControlled) != 0 || combo == 0)
        return;
    const BoardAddress a0 = gCpu.A0, a6 = gCpu.A6;
    gCpu.A0 = opponent;
    gCpu.D0 = read32(playersData(PlayersData::kComboPointsTable + 4u * std::min<u8>(combo, 99)));
    addScore();
    gCpu.A0 = a0;
    gCpu.A6 = a6;
}

// Counts are kept by the side being hit and shown on the other, hence the crossing. Where two
// records form one side their counts are added: in state 2, 3 on record 2 and 4 on record 3 show
// as 7 on pair A.
void updateComboDisplay() {
    const BoardAddress pairA = addressFromWord(read16(wramAddress(WorkRamGlobals::kPairRecordA)));
    const BoardAddress pairB = addressFromWord(read16(wramAddress(WorkRamGlobals::kPairRecordB)));
    switch (fightState()) {
    case 0:
        showCombo(playerRecord(1), comboOf(0));
        showCombo(playerRecord(0), comboOf(1));
        break;
    case 2:
        showCombo(pairB, comboOf(0));
        showCombo(pairA, cappedSum(comboOf(2), comboOf(3)));
        break;
    case 4:
        showCombo(pairA, comboOf(1));
        showCombo(pairB, cappedSum(comboOf(2), comboOf(3)));
        break;
    case 6: {
        // An even order value swaps the two displays.
        const bool swapped = (byteAt(WorkRamGlobals::kGaugeModePairOrder) & 1) == 0;
        showCombo(swapped ? pairB : pairA, comboOf(2));
        showCombo(swapped ? pairA : pairB, cappedSum(comboOf(0), comboOf(1)));
        break;
    }
    default:
        break;
    }
}

void setOpponentByte5F() {
    // The final mask keeps the index within four entries. Strength 4 gives index 2, which holds 5;
    // either flag forces index 3 whatever the strength.
    const u32 i =
        self8(F::kHandicapMode) != 0 || self8(F::kForceStrong) != 0 ? 3 : (self8(F::kStrength) / 2) & 3;
    write8(selfOpponent() + F::kHitStopTimer, read8(playersData(PlayersData::kStrengthHitStopTable + i)));
}

} // namespace board
