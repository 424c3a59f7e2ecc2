/*
 * Finds which attacks connect in a pass and applies them. Projectiles first clash with each other;
 * then player attacks are recorded on their defenders and settled pair by pair as single hits or
 * trades; last, projectiles strike players, each hit being applied as soon as it is found. The
 * order carries rules: a projectile spent in a clash cannot hit, and a player already recorded as
 * hit is no longer hittable. Operands go through shared registers and answers come back in D0 and
 * flagResult, so the registers are set afresh before calls.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using F = PlayerField;

// Objects of this type take no part in clashes and are not used up when they hit a player.
constexpr u8 kObjectTypeKeepsHits = 23;

// D0 and flagResult carry the same answer, so both are cleared together.
void answerNoHit() {
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
}

// For a player's attack the attacker and the hitter are the same record. For a projectile the
// attacker is its owner and the hitter is the object, which is how gauge and contact marks reach
// the player.
void setHitPassGlobals(BoardAddress attacker, BoardAddress hitter, BoardAddress defender) {
    setHitGlobalRecord(WorkRamGlobals::kCurrentAttacker, attacker);
    setHitGlobalRecord(WorkRamGlobals::kCurrentHitter, hitter);
    setHitGlobalRecord(WorkRamGlobals::kCurrentDefender, defender);
    setHitGlobalRecord(WorkRamGlobals::kCurrentTarget, defender);
}

BoardAddress hitPassFrameOf(BoardAddress object) {
    return read32(object + F::kFramePointer);
}

bool isPooledHitter(BoardAddress object) {
    return read8(object + ObjectHeader::kFamilyCode) != 0;
}

// Applies the recorded hit of `attacker` on `defender` as its own pass does.
void applyRecordedHit(BoardAddress attacker, BoardAddress defender) {
    // The globals are set again because the test loops may have pointed them at another pair since
    // this hit was recorded.
    setHitPassGlobals(attacker, attacker, defender);
    gCpu.A6 = attacker;
    gCpu.A1 = defender;
    gCpu.A3 = read32(defender + F::kHitByAttack);
    applyPlayerHit();
}

// The HitPairTable rows: the pairs of the fight state.
void tradePair(s32 a, s32 b) {
    // The values are work RAM offsets of two player records. The order matters: when both hits
    // land, the one by the first record is applied first.
    gCpu.A6 = wramAddress(a);
    gCpu.A1 = wramAddress(b);
    resolveTrade();
}
void hitPairsState0() {
    tradePair(0x400, 0x800);
}
// In states 2, 4 and 6 one record meets two others: 0x400, 0x800 and 0xC00 in turn is the record
// found in both pairs.
void hitPairsState2() {
    tradePair(0x400, 0xC00);
    tradePair(0x400, 0x1000);
}
void hitPairsState4() {
    tradePair(0x800, 0xC00);
    tradePair(0x800, 0x1000);
}
void hitPairsState6() {
    tradePair(0x400, 0xC00);
    tradePair(0x800, 0xC00);
}
// The fight state steps by two, so 0, 2, 4 and 6 select the four rows in order.
constexpr Routine kHitPairRows[] = {&hitPairsState0, &hitPairsState2, &hitPairsState4, &hitPairsState6};
constexpr RoutineTable kHitPairTable{kHitPairRows, "HitPairTable"};

// The objects of a side's hit-test list in the order they were queued.
u32 objectCount(u32 side) {
    return read8(
        wramAddress(side == 0 ? WorkRamGlobals::kObjectCountSide0 : WorkRamGlobals::kObjectCountSide1));
}
// Each list grows downwards in words from its base: entry 0 is at base - 2 and entry 2 at base -
// 6. The list of side 1 lies directly below kPlayerReferenceTable.
BoardAddress objectAt(u32 side, u32 n) {
    const s32 base = side == 0 ? WorkRamGlobals::kObjectListSide0 : WorkRamGlobals::kPlayerReferenceTable;
    return addressFromWord(read16(wramAddress(base - 2 * static_cast<s32>(n + 1))));
}

// Tests the queued objects of one side against the players of the other. Hits are applied at once,
// so isHittable drops a player already struck by a player's attack or by an earlier object in this
// pass.
void objectsAgainstPlayers(u32 objectSide) {
    const u32 count = objectCount(objectSide);
    for (u32 n = 0; n < count; ++n) {
        const BoardAddress object = objectAt(objectSide, n);
        // A clash raises this byte above 1, which keeps the object out of this stage. The byte is
        // not read again inside the loop over players.
        if (read8(object) != 1 || read8(object + F::kHitPassSkip) != 0)
            continue;
        for (u32 p = 0; p < kPlayerRecordCount; ++p) {
            const BoardAddress player = playerRecord(p);
            if (read8(player + F::kPlayerSide) != (objectSide ^ 1u))
                continue;
            gCpu.A1 = player;
            isHittable();
            if (gCpu.D0 == 0)
                continue;
            setHitPassGlobals(addressFromWord(read16(object + ObjectHeader::kOwner)), object, player);
            // Byte 9 of the frame is the attack index, and 0 means the object has no attack in
            // this frame.
            if (read8(hitPassFrameOf(object) + 9) == 0)
                continue;
            // The box test ORs bits into this byte and judges the result by it, so bits left from
            // before would count as a hit.
            write8(object + F::kBoxesHit, 0);
            gCpu.A6 = object;
            gCpu.A1 = player;
            testAttackAgainstBodyBoxes();
            if (gCpu.D0 == 0)
                continue;
            gCpu.A6 = object;
            gCpu.A1 = player;
            applyObjectHit();
        }
    }
}

// A pooled object gives one hit: its post-hit pause (state long 0x202), or its vanish once the
// signed word of hits left drops below 0.
void spendObjectHit(BoardAddress object) {
    write32(object + F::kRoutine, 0x202);
    // With 1 hit left the word becomes 0 and the pause stands. With 0 left it becomes -1, and the
    // routine long just written is replaced.
    const s16 left = static_cast<s16>(read16(object + ProjectileField::kHitsLeft) - 1);
    write16(object + ProjectileField::kHitsLeft, static_cast<u16>(left));
    if (left < 0)
        write32(object + F::kRoutine, 4);
}

// One pooled object struck or struck back: its post-hit pause, or gone.
void strikeObject(BoardAddress object) {
    // Moves the byte off the value 1 that the clash and hit stages ask for, so the object takes no
    // further part in this pass.
    write8(object, read8(object) + 1);
    const u8 cls = read8(object + F::kCollisionClass);
    // Classes 2 and 12 vanish at the first clash, however many hits they have left.
    if (cls == 2 || cls == 12) {
        write32(object + F::kRoutine, 4);
        return;
    }
    spendObjectHit(object);
}

void clashBothStrike() {
    strikeObject(gCpu.A6);
    strikeObject(gCpu.A1);
}

// Moves one projectile to the other player. The old owner is read before kOwner is overwritten; it
// loses one from its count, and its link is cleared when that reaches 0. The new owner's link then
// points at the taken object and its count goes up.
void takeOver(BoardAddress taker, BoardAddress taken) {
    const u8 strength = read8(taker + ProjectileField::kStrengthCode);
    write8(taker, read8(taker) + 1);
    write32(taker + F::kRoutine, 0x402);
    // Both objects advance their mode by the taker's strength code, so the two modes move by the
    // same step.
    write8(taker + F::kMode, read8(taker + F::kMode) + strength);
    write16(taker + ProjectileField::kCapturedProjectile, wordFromAddress(taken));
    write8(taken, read8(taken) + 1);
    write32(taken + F::kRoutine, 0x402);
    write8(taken + F::kMode, read8(taken + F::kMode) + strength);
    write8(taken + F::kPlayerSide, read8(taken + F::kPlayerSide) ^ 1);
    const BoardAddress oldOwner = addressFromWord(read16(taken + ObjectHeader::kOwner));
    const u8 count = static_cast<u8>(read8(oldOwner + F::kProjectileCount) - 1);
    write8(oldOwner + F::kProjectileCount, count);
    if (count == 0)
        write16(oldOwner + F::kProjectileLink, 0);
    const u16 newOwner = read16(taker + ObjectHeader::kOwner);
    const BoardAddress owner = addressFromWord(newOwner);
    write16(owner + F::kProjectileLink, wordFromAddress(taken));
    write8(owner + F::kProjectileCount, read8(owner + F::kProjectileCount) + 1);
    write16(taken + ObjectHeader::kOwner, newOwner);
}
void clashSideZeroTakes() {
    takeOver(gCpu.A6, gCpu.A1);
}
void clashSideOneTakes() {
    takeOver(gCpu.A1, gCpu.A6);
}

// ClashTable: a row by the side-0 object's class, a column by the side-1 object's.
constexpr Routine kClashBoth = &clashBothStrike, kClashTakes = &clashSideZeroTakes,
                  kClashTaken = &clashSideOneTakes;
// Classes are even numbers from 0 to 12, so the position in a row is half the class. Here the
// side-1 object takes over if its class is 4 or 8, and otherwise both are struck.
constexpr Routine kClashRow0[] = {kClashBoth,  kClashBoth, kClashTaken, kClashBoth,
                                  kClashTaken, kClashBoth, kClashBoth};
constexpr Routine kClashRow4[] = {kClashTakes, kClashTakes, kClashBoth, kClashBoth,
                                  kClashBoth,  kClashBoth,  kClashBoth};
constexpr Routine kClashRow6[] = {kClashBoth,  kClashBoth, kClashBoth, kClashBoth,
                                  kClashTaken, kClashBoth, kClashBoth};
// Class 8 takes classes 0, 2 and 6. The rows mirror each other, so the winner does not depend on
// the side: row 6 has the opposite entry in the column for class 8. A change to one row needs the
// matching change in the other.
constexpr Routine kClashRow8[] = {kClashTakes, kClashTakes, kClashBoth, kClashTakes,
                                  kClashBoth,  kClashBoth,  kClashBoth};
constexpr Routine kClashRowB[] = {kClashBoth, kClashBoth, kClashBoth, kClashBoth,
                                  kClashBoth, kClashBoth, kClashBoth};
constexpr RoutineTable kClashColumns0{kClashRow0, "ClashTable row 0"};
// Classes 0 and 2 share one set of columns, and so do classes 10 and 12.
constexpr RoutineTable kClashColumns2{kClashRow0, "ClashTable row 2"};
constexpr RoutineTable kClashColumns4{kClashRow4, "ClashTable row 4"};
constexpr RoutineTable kClashColumns6{kClashRow6, "ClashTable row 6"};
constexpr RoutineTable kClashColumns8{kClashRow8, "ClashTable row 8"};
constexpr RoutineTable kClashColumns10{kClashRowB, "ClashTable row 10"};
constexpr RoutineTable kClashColumns12{kClashRowB, "ClashTable row 12"};

// A Routine takes no arguments, so the column table comes in as a template parameter. The outer
// jump has used the class of the side-0 object, and this one uses the class of A1.
template <const RoutineTable& Columns> void clashRow() {
    Columns.jump(read8(gCpu.A1 + F::kCollisionClass));
}
constexpr Routine kClashRows[] = {&clashRow<kClashColumns0>, &clashRow<kClashColumns2>,
                                  &clashRow<kClashColumns4>, &clashRow<kClashColumns6>,
                                  &clashRow<kClashColumns8>, &clashRow<kClashColumns10>,
                                  &clashRow<kClashColumns12>};
constexpr RoutineTable kClashTable{kClashRows, "ClashTable"};

// A first byte other than 1 also covers objects already struck in this pass, and a zero box index
// means the frame has no body box 0 to test.
bool outOfClashes(BoardAddress object) {
    return read8(object + F::kOutOfCollision) != 0 ||
           read8(object + F::kActive + 2) == kObjectTypeKeepsHits || read8(object) != 1 ||
           read8(object + F::kFrameBoxIndices) == 0;
}

// Boxes are eight bytes each. Index 0 stands for no box, and outOfClashes has ruled it out before
// this is called.
BoardAddress bodyBox0(BoardAddress object) {
    return read32(object + F::kBoxTables) + 8u * read8(object + F::kFrameBoxIndices);
}

} // namespace

void resolveHits() {
    // Leaves before the clearing below, so the hit marks on the players stay as they were during a
    // halt.
    if (byteAt(WorkRamGlobals::kPlayersHaltedB) != 0)
        return answerNoHit();
    // Cleared before the stop test, so a stopped pass does not leave the hits of an earlier one
    // standing.
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write32(r + F::kHitByAttack, 0);
        write16(r + F::kHitByObject, 0);
        write8(r + F::kObjectHitThisFrame, 0);
    }
    bool stop = static_cast<s8>(byteAt(WorkRamGlobals::kFightInactive)) < 0 ||
                static_cast<s8>(byteAt(WorkRamGlobals::kRoundOver)) < 0;
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        stop = stop || read8(playerRecord(n) + F::kExclusiveRun) != 0;
    if (stop)
        return answerNoHit();
    // Has to precede the box tests, which write the distances of the touched boxes and leave the
    // others alone.
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        gCpu.A1 = playerRecord(n);
        clearHitDistances();
    }
    // Clashes come first so that a spent projectile cannot go on to hit a player. Player attacks
    // come before projectile hits, so a defender caught by both keeps the player's attack.
    resolveProjectileClashes();
    testPlayerAttacks();
    testObjectHitsSide1();
    testObjectHitsSide0();
    checkPerfectFlags();
    answerNoHit();
}

// Covers the distance words and the three eight-byte groups of centres. Read as a word, 0xFFFF is
// the greatest distance, so an untouched box loses the search for the nearest one.
void clearHitDistances() {
    for (u32 offset = F::kBodyBoxDistance; offset < F::kBodyBoxCentres + 24; ++offset)
        write8(gCpu.A1 + offset, 0xFF);
}

// Records the hits of the allowed pairs first and applies them afterwards through the pair table.
// Two attacks that land in the same pass can therefore trade, instead of the first one tested
// cancelling the other.
void testPlayerAttacks() {
    for (u32 a = 0; a < kPlayerRecordCount; ++a) {
        const u8 mask = read8(playerRecord(a) + F::kTargetMask);
        for (u32 d = 0; d < kPlayerRecordCount; ++d) {
            // Bit d of the mask allows record d as a target: a mask of 0x0A allows records 1 and
            // 3.
            if (d == a || (mask & (1u << d)) == 0)
                continue;
            gCpu.A6 = playerRecord(a);
            gCpu.A1 = playerRecord(d);
            testPlayerAttack();
        }
    }
    kHitPairTable.jump(fightState());
}

void testPlayerAttack() {
    const BoardAddress attacker = gCpu.A6, defender = gCpu.A1;
    setHitPassGlobals(attacker, attacker, defender);
    // Cleared ahead of the early exits, so an attacker that cannot hit does not keep the bits of
    // an earlier test.
    write8(attacker + F::kBoxesHit, 0);
    if (read8(attacker) == 0 || read8(attacker + F::kHoldingOpponent) != 0 ||
        read8(attacker + F::kHitPassSkip) != 0)
        return answerNoHit();
    isHittable();
    if (gCpu.D0 == 0)
        return;
    gCpu.A6 = attacker;
    gCpu.A1 = defender;
    testAttackAgainstBodyBoxes();
}

// Among the conditions, kHitByAttack must still be zero: the first attack recorded on a defender
// stands, and a second attacker in the same pass is turned away.
void isHittable() {
    const BoardAddress r = gCpu.A1;
    const bool yes = read8(r) == 1 && read8(r + F::kHoldingOpponent) == 0 &&
                     read8(r + F::kInvulnerableTimer) == 0 && read8(r + F::kOutOfCollision) == 0 &&
                     read8(r + F::kStunned) == 0 && read8(hitPassFrameOf(r) + 8) != 0 &&
                     read32(r + F::kHitByAttack) == 0;
    gCpu.D0 = yes ? 1 : 0;
    gCpu.flagResult = static_cast<s32>(gCpu.D0);
}

// Tests the hitter's current attack against up to three body boxes and, on contact, records the
// attack and the hitter on the defender. The caller must have cleared the hitter's kBoxesHit.
void testAttackAgainstBodyBoxes() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1;
    const u8 code = read8(hitPassFrameOf(defender) + PlayerFrame::kGuardCode);
    // Mode 0 reaches defenders whose frame code is not 0xFF, a positive mode just those whose code
    // is 0xFF, and a negative mode both.
    const s8 downMode = static_cast<s8>(read8(hitter + F::kDownHitMode));
    if ((downMode == 0 && code == 0xFF) || (downMode > 0 && code != 0xFF))
        return answerNoHit();
    const u8 index = read8(hitPassFrameOf(hitter) + 9);
    if (index == 0)
        return answerNoHit();
    const BoardAddress record = read32(hitter + F::kAttackTable) + AttackRecord::kSize * index;
    gCpu.A3 = record;
    // Keeps one attack from landing again on the same defender while its hit number is unchanged.
    // Pooled objects are exempt. checkSpecialDefence stores the number compared here.
    if (!isPooledHitter(hitter) && read8(defender + F::kLastHitNumber + read8(hitter + F::kAttackerSlot)) ==
                                       read8(record + AttackRecord::kHitNumber))
        return answerNoHit();
    // Reads four index bytes as one long to leave early when they are all zero; the loop uses the
    // first three.
    const u32 indices = read32(defender + F::kFrameBoxIndices);
    write32(wramAddress(WorkRamGlobals::kBoxIndexScratch), indices);
    if (indices == 0)
        return answerNoHit();
    for (u32 k = 0; k < 3; ++k) {
        const u8 box = read8(defender + F::kFrameBoxIndices + k);
        if (box == 0)
            continue;
        gCpu.A6 = hitter;
        gCpu.A1 = defender;
        gCpu.A3 = record;
        gCpu.A2 = read32(defender + F::kBoxTables + 4 * k) + 8u * box;
        testAttackBoxRecorded();
        // A miss is carry clear together with a nonzero result. Carry set or a zero result counts
        // as contact.
        if (gCpu.flagCarry == 0 && gCpu.flagResult != 0)
            continue;
        write8(hitter + F::kBoxesHit, read8(hitter + F::kBoxesHit) | static_cast<u8>(1u << k));
        // The centres are in shared fields that the test of the next box can overwrite, so they
        // are copied to the group of box k for spawnContactSpark.
        const u16 ax = read16(defender + F::kAttackBoxCentreX), bx = read16(defender + F::kHurtBoxCentreX);
        const u16 ay = read16(defender + F::kAttackBoxCentreY), by = read16(defender + F::kHurtBoxCentreY);
        const BoardAddress centres = defender + F::kBodyBoxCentres + 8 * k;
        write16(centres, ax);
        write16(centres + 2, bx);
        write16(centres + 4, ay);
        write16(centres + 6, by);
        auto distance = [](u16 p, u16 q) {
            const s16 d = static_cast<s16>(p - q);
            return static_cast<u16>(d < 0 ? -d : d);
        };
        // The distance is the sum of both axes: centres at (120, 80) and (100, 90) give 20 + 10 =
        // 30.
        write16(defender + F::kBodyBoxDistance + 2 * k,
                static_cast<u16>(distance(ax, bx) + distance(ay, by)));
    }
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    if (read8(hitter + F::kBoxesHit) == 0)
        return answerNoHit();
    // The record says what hit the defender and the word says who did it. resolveTrade needs the
    // second to tell whether a hit belongs to its pair.
    write32(defender + F::kHitByAttack, record);
    write16(defender + F::kHitByObject, wordFromAddress(hitter));
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

// Settles one pair once the player attacks are recorded. A single hit is applied as it stands; if
// both were hit, handicap, priority and chance decide between a trade and one winner.
void resolveTrade() {
    const BoardAddress a = gCpu.A6, b = gCpu.A1;
    if (read8(a) == 0 || read8(b) == 0 || read8(a + F::kObjectHitThisFrame) != 0 ||
        read8(b + F::kObjectHitThisFrame) != 0)
        return;
    const BoardAddress hitA = read32(a + F::kHitByAttack), hitB = read32(b + F::kHitByAttack);
    if (hitA == 0 && hitB == 0)
        return;
    const u16 wordA = wordFromAddress(a), wordB = wordFromAddress(b);
    // With three fighters, b may have been hit by someone outside this pair. Such a hit is left
    // for the pair it belongs to.
    if (hitA == 0) {
        if (read16(b + F::kHitByObject) == wordA)
            applyRecordedHit(a, b);
        return;
    }
    if (hitB == 0) {
        if (read16(a + F::kHitByObject) == wordB)
            applyRecordedHit(b, a);
        return;
    }
    // kClashTakes trade: p6 is the priority of the attack that hit A6, p1 of the one that hit A1.
    const u8 p6 = read8(hitA + AttackRecord::kPriority), p1 = read8(hitB + AttackRecord::kPriority);
    const bool handicapA = read8(a + F::kHandicapMode) != 0, handicapB = read8(b + F::kHandicapMode) != 0;
    bool both = false;
    BoardAddress winner = 0, loser = 0;
    // When exactly one side has a handicap, the other side wins and the priorities are not looked
    // at.
    if (handicapA != handicapB) {
        winner = handicapA ? b : a;
    } else if (p6 == p1 || (p6 >> 4) != (p1 >> 4)) {
        both = true;
    } else {
        const u8 low6 = p6 & 15, low1 = p1 & 15;
        const u32 d = low6 > low1 ? low6 - low1 : low1 - low6;
        // Take p6 = 0x25 and p1 = 0x22: the high digits agree and d is 3, so the word at offset 6
        // is read. A random number from 0 to 15 picks one of its bits, and a set bit lets both
        // hits land. A clear bit makes b the winner, since its attack, the one that hit a, has the
        // greater low digit.
        const u16 mask = read16(playersData(PlayersData::kTradeChanceTable + 2 * d));
        nextRandom();
        if ((mask >> (lowByte(gCpu.D0) & 15)) & 1)
            both = true;
        else
            winner = low6 > low1 ? b : a;
    }
    if (both) {
        // Neither hit depends on the outcome of the other: the second is applied even if the first
        // has beaten its owner.
        applyRecordedHit(a, b);
        applyRecordedHit(b, a);
        return;
    }
    loser = winner == a ? b : a;
    // The winner gets the flash and shake, and the hit recorded on it is not applied.
    write8(winner + F::kPaletteFlashTimer, 6);
    write8(winner + F::kPaletteFlashEffect, 0x12);
    write8(winner + F::kShakeTimer, 12);
    if (read16(loser + F::kHitByObject) == wordFromAddress(winner))
        applyRecordedHit(winner, loser);
}

// Runs one hit through to its end, with A6, A1 and A3 set by the caller. The reaction comes first
// because hit stop, spark and contact marks depend on whether it was blocked; the registers are
// restored after each step.
void applyPlayerHit() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    auto restore = [&] {
        gCpu.A6 = hitter;
        gCpu.A1 = defender;
        gCpu.A3 = record;
    };
    // Cleared for each hit, because checkSpecialDefence writes the word just when a special frame
    // absorbs the attack.
    write16(wramAddress(WorkRamGlobals::kHitAbsorbed), 0);
    checkSpecialDefence();
    restore();
    if (read16(wramAddress(WorkRamGlobals::kHitAbsorbed)) != 0)
        return;
    applyThrowDamage();
    restore();
    applyHitStop();
    restore();
    spawnContactSpark();
    restore();
    noteBlockedContact();
    restore();
    awardHitScore();
    restore();
}

// The side in the name is the side being hit: objects of side 0 are tested here against players of
// side 1, and the next routine does the reverse.
void testObjectHitsSide1() {
    objectsAgainstPlayers(0);
}

void testObjectHitsSide0() {
    objectsAgainstPlayers(1);
}

// Applies a projectile's hit and then charges it to the object. applyPlayerHit restores A6 and A1
// itself, but the object is kept here for the bookkeeping.
void applyObjectHit() {
    const BoardAddress object = gCpu.A6, defender = gCpu.A1;
    gCpu.A3 = read32(defender + F::kHitByAttack);
    applyPlayerHit();
    gCpu.A6 = object;
    gCpu.A1 = defender;
    // An absorbed object is marked as struck but loses none of its hits left. This comes before
    // the type test, so it holds for type 23 as well.
    if (read16(wramAddress(WorkRamGlobals::kHitAbsorbed)) != 0) {
        write8(object, read8(object) + 1);
        return;
    }
    if (read8(object + 2) == kObjectTypeKeepsHits)
        return;
    write8(object, read8(object) + 1);
    spendObjectHit(object);
}

// Tests each side-0 object against the side-1 objects by their first body boxes. Striking or
// taking over raises the first byte of both objects, so outOfClashes leaves them out of later
// pairs in this pass.
void resolveProjectileClashes() {
    const u32 count0 = objectCount(0), count1 = objectCount(1);
    for (u32 i = 0; i < count0; ++i) {
        const BoardAddress first = objectAt(0, i);
        if (outOfClashes(first))
            continue;
        for (u32 j = 0; j < count1; ++j) {
            const BoardAddress second = objectAt(1, j);
            if (second == first || outOfClashes(second))
                continue;
            gCpu.A6 = first;
            gCpu.A1 = second;
            gCpu.A3 = bodyBox0(first);
            gCpu.A2 = bodyBox0(second);
            testBoxOverlapPlain();
            // The flags read as in testAttackAgainstBodyBoxes: carry clear with a nonzero result
            // means the boxes do not touch.
            if (gCpu.flagCarry == 0 && gCpu.flagResult != 0)
                continue;
            gCpu.A6 = first;
            gCpu.A1 = second;
            kClashTable.jump(read8(first + F::kCollisionClass));
            // An object clashes at most once as the first of a pair, so the search ends at the
            // first contact.
            break;
        }
    }
}

// Bit 6 of kFinishKind survives only while vitality is exactly 144. The mask 0xBF removes that bit
// alone, so 0x41 becomes 0x01. It runs after the hit stages so that damage from this pass is
// counted.
void checkPerfectFlags() {
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        const u8 finish = read8(r + F::kFinishKind);
        if ((finish & 0x40) != 0 && read16(r + F::kVitality) != 144)
            write8(r + F::kFinishKind, finish & 0xBF);
    }
}

} // namespace board
