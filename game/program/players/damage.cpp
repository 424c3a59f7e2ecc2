/*
 * Works out what a hit does to its defender: vitality, guard meter, stun, combo count and score.
 * The routines expect the hitting object in A6, the defender in A1 and the attack record in A3,
 * and take the attacking player from kCurrentAttacker, which need not be the hitter.
 * applyThrowDamage runs the whole vitality path: computeDamage leaves raw damage in D2,
 * applyDefence turns it into D3, kDamageAmount carries that to subtractVitality, and a vitality
 * below zero leads to knockOutByDamage. The guard, stun, combo and score routines are separate
 * updates.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/hits_data.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/scores.h"

#include <algorithm>

namespace board {

namespace {

using F = PlayerField;
using R = AttackRecord;

bool damageSettingSet(void (*test)()) {
    test();
    return gCpu.flagResult != 0;
}
u8 damageRandomByte() {
    // D2 and D3 carry damage values between the steps, so they are kept across the random call
    // together with A0.
    const u32 d2 = gCpu.D2, d3 = gCpu.D3;
    const BoardAddress a0 = gCpu.A0;
    nextRandom();
    gCpu.D2 = d2;
    gCpu.D3 = d3;
    gCpu.A0 = a0;
    return lowByte(gCpu.D0);
}
s16 damageVitalityOf(BoardAddress record) {
    return static_cast<s16>(read16(record + F::kVitality));
}
bool damageLockedNow() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
// A human defender whose attacker is a computer or pressed nothing this frame.
bool damageInputReductionAllowed(BoardAddress defender, BoardAddress attacker) {
    // A nonzero kCounterHitNow rules the reduction out as well.
    return read8(defender + F::kCpuControlled) == 0 &&
           read16(wramAddress(WorkRamGlobals::kCounterHitNow)) == 0 &&
           (read8(attacker + F::kCpuControlled) != 0 || read16(attacker + F::kPressedButtons) == 0);
}
u32 reduceDamageByStep(u32 value, u32 step) {
    // Higher steps take off less. A value of 40 becomes 20 at step 2, 30 at step 5, 35 at step 10
    // and 38 at step 20.
    const u32 shift = step <= 3 ? 1 : step <= 7 ? 2 : step <= 15 ? 3 : 4;
    return value - (value >> shift);
}
u8 damageTableByte(u32 offset) {
    return read8(playersData(offset));
}

} // namespace

void countComboHit() {
    // The running count lives in the defender's record and the best count in the attacker's.
    // Counting stops at 99.
    const u8 combo = read8(gCpu.A1 + F::kComboCount);
    if (combo == 99)
        return;
    write8(gCpu.A1 + F::kComboCount, combo + 1);
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    if (static_cast<u8>(combo + 1) > read8(attacker + F::kBestCombo))
        write8(attacker + F::kBestCombo, combo + 1);
}

void computeDamage() {
    const BoardAddress hitter = gCpu.A6, record = gCpu.A3, defender = gCpu.A1;
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    u32 cls = lowByte(gCpu.D2);
    // A nonzero power in the hitter replaces the class that the caller passed in D2.
    if (read8(hitter + F::kPower) != 0)
        cls = read8(hitter + F::kPower);
    // Classes from 128 up skip these adjustments. Their bit 7 is masked off further down, before
    // the table lookup.
    if (cls >= 1 && cls <= 127) {
        const u32 fifth = damageTableByte(PlayersData::kClassFifthTable + cls);
        const s8 level = static_cast<s8>(read8(attacker + F::kGaugeLevel));
        // Lowering stops at class 1, because class 0 means no damage at all; raising stops at 127,
        // the last class.
        if (level > 0)
            cls = static_cast<s32>(cls - fifth) <= 0 ? 1 : cls - fifth;
        else if (level < 0 && read8(record + R::kAttackKind) != 2)
            cls = std::min<u32>(cls + fifth, 127);
        if (!damageSettingSet(&testSetting1Bit2))
            cls &= 0x7F;
        if (read8(attacker + F::kHandicapMode) != 0)
            cls = static_cast<s32>(cls) - 1 <= 0 ? 1 : cls - 1;
    }
    // Halving can take class 1 to 0, and the hit then does no damage.
    if (read8(hitter + ObjectHeader::kFamilyCode) != 0 && read8(hitter + 2) == 0x22)
        cls >>= 1;
    cls &= 0x7F;
    if (cls == 0) {
        gCpu.D2 = 0;
        return;
    }
    // Each class has 32 bytes, indexed by the attacker's power level: class 10 at level 5 reads
    // offset 325.
    u32 d = damageTableByte(PlayersData::kDamageTable + 32 * cls + (read8(attacker + F::kPowerLevel) & 31));
    // Attack kind 2 does about three quarters, with each share rounded down: 43 gives 10 + 21 =
    // 31.
    if (read8(record + R::kAttackKind) == 2)
        d = (d >> 2) + (d >> 1);
    const u8 random = damageRandomByte();
    const s8 extra = static_cast<s8>(damageTableByte(
        PlayersData::kDamageRandomTable + 32 * (read8(record + R::kRandomRow) & 31) + (random & 31)));
    // The random table entry is signed. A sum of zero or less becomes 1, so 6 with an entry of -9
    // still does 1.
    s8 withRandom = static_cast<s8>(d + extra);
    if (withRandom < 0)
        withRandom = 0;
    d = withRandom == 0 ? 1 : static_cast<u8>(withRandom);
    // The setting decides whose boost counts: that of the hitting object or that of the attacking
    // player.
    const BoardAddress boosted = damageSettingSet(&testSetting0Bit3) ? hitter : attacker;
    if (read8(boosted + F::kDamageBoostMode) != 0)
        d += d >> 1;
    if (read8(hitter + ObjectHeader::kFamilyCode) == 0) {
        // The defender's own multiplier applies unless the defender was caught during a hittable
        // attack and the hitter has a nonzero one. A damage of 40 becomes 80, 50 or 60 for
        // multipliers 1, 2 and 3; other values leave it alone.
        u8 multiplier = read8(defender + F::kDamageMultiplier);
        if (read8(defender + F::kCounterHittable) != 0 && read8(hitter + F::kDamageMultiplier) != 0 &&
            static_cast<s8>(read8(defender + F::kCounterGroupByte)) >= 0)
            multiplier = read8(hitter + F::kDamageMultiplier);
        if (multiplier == 1)
            d *= 2;
        else if (multiplier == 2)
            d += d >> 2;
        else if (multiplier == 3)
            d += d >> 1;
    }
    d &= 0xFFFF;
    // Anything above 127 becomes 127, so the result still fits a positive signed byte.
    if ((d & 0xFF) >= 128 || d > 0xFF)
        d = 127;
    gCpu.D2 = d;
}

void applyThrowDamage() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    if (damageLockedNow() || damageVitalityOf(defender) < 0)
        return;
    // Cleared first because the paths without damage write nothing here, while subtractVitality
    // reads it in any case.
    write16(wramAddress(WorkRamGlobals::kDamageAmount), 0);
    gCpu.D2 = read8(record + R::kDamageClass);
    gCpu.D3 = 0;
    if (gCpu.D2 != 0) {
        computeDamage();
        if (read8(defender + F::kHoldingOpponent) != 0 && read8(defender + F::kKnockedOut) == 0)
            gCpu.D2 = lowWord(gCpu.D2) >> 1;
        bool chipLess = false;
        if (read8(defender + F::kReactionKind) == 0xFF) {
            // For reaction kind 0xFF, a record without a chip value costs no vitality.
            if (read8(record + R::kChip) == 0) {
                chipLess = true;
            } else {
                const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
                const s32 s = static_cast<s8>(read8(attacker + F::kGaugeLevel)) +
                              static_cast<s8>(read8(defender + F::kGaugeLevel));
                // The two gauge levels together choose a quarter, an eighth or a sixteenth,
                // rounded up. With a sum of 0, a damage of 30 gives (30 + 7) / 8 = 3 after
                // discarding the rest of 37 / 8 = 4.625, that is 4.
                const u32 divisor = s <= -1 ? 4 : s == 0 ? 8 : 16;
                const u32 chip = (lowWord(gCpu.D2) + divisor - 1) / divisor;
                gCpu.D2 = chip == 0 ? 1 : chip;
            }
        }
        if (!chipLess) {
            gCpu.A6 = hitter;
            gCpu.A1 = defender;
            gCpu.A3 = record;
            applyDefence();
            write16(wramAddress(WorkRamGlobals::kDamageAmount), lowWord(gCpu.D3));
        }
    }
    // The saved records are loaded again before each step, so no step depends on what the previous
    // one left in the registers.
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    subtractVitality();
    // A vitality of exactly 0 is not a knock-out; it has to fall below.
    if (damageVitalityOf(defender) < 0) {
        gCpu.A6 = hitter;
        gCpu.A1 = defender;
        gCpu.A3 = record;
        knockOutByDamage();
    }
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
}

void applyDefence() {
    const BoardAddress defender = gCpu.A1, record = gCpu.A3;
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    const u32 damage = lowWord(gCpu.D2);
    if (damage == 0) {
        gCpu.D3 = 0;
        return;
    }
    const u8 slot = read8(defender + F::kCharacterSlot) & 31;
    // From here t collects steps from several sources. In the end a positive t weakens the damage
    // and a negative one strengthens it.
    s8 t = static_cast<s8>(
        damageTableByte(PlayersData::kDefenceTable + 32 * slot + (read8(defender + F::kPowerLevel) & 31)));
    if (static_cast<s8>(read8(defender + F::kGaugeLevel)) == -1)
        t = static_cast<s8>(t - 4);
    if (read8(defender + F::kDamageBoostMode) != 0)
        t = static_cast<s8>(t - 24);
    const s16 lead = static_cast<s16>(damageVitalityOf(defender) - damageVitalityOf(attacker));
    // A defender who is well ahead in vitality takes more: a lead of 17 lowers t by 1, a lead of
    // 100 by 6.
    if (lead >= 17)
        t = static_cast<s8>(t - ((lead >> 4) & 31));
    const u8 combo = read8(defender + F::kComboCount);
    // Combos of 31 hits or more get a fixed 31 steps, so the table below is read with columns 0 to
    // 30 only.
    if (combo >= 31) {
        t = static_cast<s8>(t + 31);
    } else {
        const u32 row = read8(defender + F::kHitByGaugeAttack) != 0 ? 1 : (read8(record + R::kComboRow) & 31);
        t = static_cast<s8>(t + damageTableByte(PlayersData::kComboDefenceTable + 32 * row + combo));
    }
    const u16 vitality = read16(defender + F::kVitality);
    // The thresholds form two rows of 32, indexed by character slot. Falling to the second one as
    // well adds another random amount on top of the first.
    if (vitality <= damageTableByte(PlayersData::kLowVitalityThresholds + slot)) {
        t = static_cast<s8>(
            t + damageTableByte(PlayersData::kLowVitalityDefenceA + 32 * slot + (damageRandomByte() & 31)));
        if (vitality <= damageTableByte(PlayersData::kLowVitalityThresholds + 32 + slot))
            t = static_cast<s8>(t + damageTableByte(PlayersData::kLowVitalityDefenceB + 32 * slot +
                                                    (damageRandomByte() & 31)));
    }
    // The tables have rows 0 to 32: a larger step in either direction takes the last row.
    u32 d3;
    // The two tables differ in meaning: the reduction table gives the damage that remains, the
    // increase table only the part to add.
    if (t >= 0)
        d3 = reductionTableAt(std::min<u32>(static_cast<u32>(t), 32), damage);
    else
        d3 = damage + increaseTableAt(std::min<u32>(static_cast<u32>(-t), 32), damage);
    d3 &= 0xFF;
    // A value of 40 becomes 35, 45 or 50 under settings 0, 2 and 3; other settings leave it alone.
    switch (byteAt(WorkRamGlobals::kDamageSetting)) {
    case 0:
        d3 -= d3 >> 3;
        break;
    case 2:
        d3 = (d3 + (d3 >> 3)) & 0xFF;
        break;
    case 3:
        d3 = (d3 + (d3 >> 2)) & 0xFF;
        break;
    default:
        break;
    }
    if (damageInputReductionAllowed(defender, attacker) && read16(defender + F::kPressedButtons) != 0) {
        // Effect 0x16 is the flash that addGuardDamage starts, and it is left running. The
        // reduction below applies either way.
        if (read8(defender + F::kPaletteFlashEffect) != 0x16) {
            write8(defender + F::kPaletteFlashTimer, 4);
            write8(defender + F::kPaletteFlashEffect, 0x14);
        }
        // The combo count is the step, so pressing buttons saves less as the combo grows.
        d3 = reduceDamageByStep(d3, combo);
    }
    gCpu.D3 = std::min<u32>(d3, 127);
}

void subtractVitality() {
    u16 amount = read16(wramAddress(WorkRamGlobals::kDamageAmount));
    // A counter hit adds an eighth: 40 becomes 45.
    if (read8(gCpu.A1 + F::kCounterHit) != 0)
        amount = static_cast<u16>(amount + (amount >> 3));
    s16 vitality = static_cast<s16>(read16(gCpu.A1 + F::kVitality) - amount);
    // Bit 7 of the damage class marks an attack that cannot finish the defender: vitality stops at
    // 0, and the knock-out in applyThrowDamage needs less than that.
    if ((read8(gCpu.A3 + R::kDamageClass) & 0x80) != 0 && vitality < 0)
        vitality = 0;
    write16(gCpu.A1 + F::kVitality, static_cast<u16>(vitality));
}

void addGuardDamage() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    if (fightState() != 0 || read8(defender + F::kGaugeLock) != 0)
        return;
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    u32 g = read8(record + R::kGuardValue);
    // A record without a guard value of its own falls back on its damage class, whose bit 7 is a
    // flag and is masked off below.
    if (g == 0)
        g = read8(record + R::kDamageClass);
    g &= 0x7F;
    if (read8(hitter + ObjectHeader::kFamilyCode) != 0)
        g >>= 1;
    switch (read8(record + R::kAttackKind)) {
    case 2:
        g -= g >> 2;
        g = increaseTableAt(14, g);
        break;
    case 1:
        g = increaseTableAt(14, g);
        break;
    case 0:
        if (read8(attacker + F::kAirborne) != 0)
            g >>= 1;
        else
            g = increaseTableAt(read8(attacker + F::kCrouchPosture) != 0 ? 22 : 24, g);
        break;
    default:
        break;
    }
    const u8 slot = read8(attacker + F::kCharacterSlot) & 31;
    const s8 power = static_cast<s8>(damageTableByte(PlayersData::kGuardPowerTable + slot));
    // The size of the attacker's power value picks the table row, and its sign decides whether the
    // change is added or taken away.
    const u32 change = increaseTableAt(static_cast<u32>(power < 0 ? -power : power), g);
    g = power < 0 ? g - change : g + change;
    const u32 randomRow = damageTableByte(PlayersData::kGuardRandomRowTable + slot) & 3;
    g += static_cast<s8>(
        damageTableByte(PlayersData::kGuardRandomTable + 32 * randomRow + (damageRandomByte() & 31)));
    s8 d3signed = static_cast<s8>(g);
    // A result of zero or less after the random part becomes 1, so a blocked hit still adds to the
    // meter.
    u32 d3 = d3signed <= 0 ? 1 : static_cast<u8>(d3signed);
    // Guard-break bits past the table's 32 bytes multiply by one.
    const u32 codeIndex = read8(record + R::kGuardBreak) * 4u +
                          read8(read32(defender + F::kFramePointer) + PlayerFrame::kGuardCode);
    const u8 codeFactor = codeIndex < 32 ? damageTableByte(PlayersData::kGuardCodeTable + codeIndex) : 0;
    if (codeFactor == 2)
        d3 += d3 >> 2;
    else if (codeFactor == 4)
        d3 += d3 >> 1;
    const u8 defenderSlot = read8(defender + F::kCharacterSlot) & 31;
    // Resistance is counted in steps like t in applyDefence, positive values weakening the hit.
    // Each block of the streak adds four, so -8 with a streak of 3 gives 4.
    s8 r = static_cast<s8>(damageTableByte(PlayersData::kGuardResistTable + defenderSlot));
    if (defenderSlot == 27 && static_cast<s8>(read8(defender + F::kGaugeLevel)) == 1)
        r = static_cast<s8>(r - 16);
    u8 streak = read8(defender + F::kBlockStreak);
    // The streak counts for at most 31 here unless the setting is on.
    if (!damageSettingSet(&testSetting1Bit0))
        streak = std::min<u8>(streak, 31);
    r = static_cast<s8>(r + 4 * streak);
    if (r >= 0)
        d3 -= increaseTableAt(std::min<u32>(static_cast<u32>(r), 32), d3);
    else
        d3 += increaseTableAt(std::min<u32>(static_cast<u32>(-r), 32), d3);
    d3 &= 0xFF;
    if (damageInputReductionAllowed(defender, attacker)) {
        // k tells how recent the defender's input is: 0 for a button held in the pressed word, 1
        // for a direction new in the latest input, 2 for one new in the input before it, and -1
        // for none.
        s32 k = -1;
        const u16 last1 = read16(defender + F::kInputLast1), last2 = read16(defender + F::kInputLast2);
        const u16 last3 = read16(defender + F::kInputLast3);
        if (read16(defender + F::kPressedButtons) != 0)
            k = 0;
        else if ((last1 & ~last2 & 0x0F) != 0)
            k = 1;
        else if ((last2 & ~last3 & 0x0F) != 0)
            k = 2;
        if (k >= 0) {
            write8(defender + F::kPaletteFlashTimer, 4);
            write8(defender + F::kPaletteFlashEffect, 0x16);
            const u8 blockStreak = read8(defender + F::kBlockStreak);
            // k is added to the streak as the step, so later input counts for more: with a streak
            // of 2, k = 0 halves the value, while k = 2 makes step 4 and takes off only a quarter.
            // From a streak of 16 on, just a thirty-second comes off.
            if (blockStreak < 16)
                d3 = reduceDamageByStep(d3, blockStreak + static_cast<u32>(k));
            else
                d3 -= d3 >> 5;
        }
    }
    if (d3 == 0)
        d3 = 1;
    write8(defender + F::kLastGuardDamage, static_cast<u8>(d3));
    const u8 meter = static_cast<u8>(read8(defender + F::kGuardDamage) + d3);
    write8(defender + F::kGuardDamage, meter);
    write8(defender + F::kGuardDamageTotal, static_cast<u8>(read8(defender + F::kGuardDamageTotal) + d3));
    // Reaching the limit exactly does not break the guard. The bit set names the attacker: slot 2
    // sets 0x04.
    if (meter > read8(defender + F::kGuardLimit)) {
        write8(defender + F::kGuardCrushBits,
               read8(defender + F::kGuardCrushBits) |
                   static_cast<u8>(1u << (read8(defender + F::kAttackerSlot) & 7)));
        write8(defender + F::kInvulnerableTimer, 1);
    }
    gCpu.D3 = d3;
}

void addStunAndCheck() {
    const BoardAddress defender = gCpu.A1;
    // Defenders already below zero vitality and those hit by a gauge attack build up no stun.
    if (static_cast<s16>(read16(defender + F::kVitality)) < 0 || read8(defender + F::kHitByGaugeAttack) != 0)
        return;
    u8 s = read8(gCpu.A3 + R::kStun);
    // A counter hit adds a quarter: 20 becomes 25.
    if (read8(defender + F::kCounterHit) != 0)
        s = static_cast<u8>(s + (s >> 2));
    const u8 counter = static_cast<u8>(read8(defender + F::kStunCounter) + s);
    write8(defender + F::kStunCounter, counter);
    // Here reaching the limit is enough, unlike the guard meter, which has to exceed its own.
    if (counter < read8(defender + F::kStunLimit))
        return;
    write8(defender + F::kStunned, 1);
    const BoardAddress a6 = gCpu.A6;
    // raiseStunLimit is given the defender in A6, so the hitter held there is saved and put back
    // afterwards.
    gCpu.A6 = defender;
    setLowByte(gCpu.D8, 5);
    raiseStunLimit();
    gCpu.A6 = a6;
    write8(defender + F::kStunDecayTimer, 0);
    // The counter starts again from zero, so the next stun has to be built up in full.
    write8(defender + F::kStunCounter, 0);
}

void awardHitScore() {
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    // Score goes to human attackers outside versus play. The signed test also rejects reaction
    // kind 0xFF, the value that applyThrowDamage reduces to chip damage.
    if (byteAt(WorkRamGlobals::kVersus) != 0 || read8(attacker + F::kCpuControlled) != 0 ||
        static_cast<s8>(read8(gCpu.A1 + F::kReactionKind)) < 0)
        return;
    // Higher classes share the last score entry used, number 63.
    const u32 cls = std::min<u32>(read8(gCpu.A3 + R::kDamageClass), 63);
    const u32 table = read8(attacker + F::kHandicapMode) != 0 ? PlayersData::kHitScoreTableHandicap
                                                              : PlayersData::kHitScoreTable;
    // addScoreFromTable is given the attacker in A0 and the table value in D0; the caller's A0 and
    // A1 are put back afterwards.
    const BoardAddress a0 = gCpu.A0, a1 = gCpu.A1;
    gCpu.A0 = attacker;
    gCpu.D0 = damageTableByte(table + cls);
    addScoreFromTable();
    gCpu.A0 = a0;
    gCpu.A1 = a1;
}

} // namespace board
