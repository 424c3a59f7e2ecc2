#include "game/program/players/grabs.h"
#include "game/program/base/setting_switches.h"
#include "game/program/flow/match_counters.h"
#include "game/program/flow/sound_requests.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"

namespace board {

namespace {

using F = PlayerField;
using Dmg = DamageField;
using G = HitGlobals;

struct GrabField {
    static constexpr u32 kGaugeAttack = 0x3E;
    static constexpr u32 kHoldTimer = 0xAE;
    static constexpr u32 kDrawnBehind = 0xCD;
    static constexpr u32 kPushBoxIndex = 0xCB;
    static constexpr u32 kByte216 = 0x216;
    static constexpr u32 kByte25C = 0x25C;
    static constexpr u32 kCameraExcluded = 0x263;
    static constexpr u32 kHitByGaugeAttack = 0x28D;
    static constexpr u32 kDamageMultiplier = 0x294;
    static constexpr u32 kCurrentAttack = 0x32F;
};
using Gr = GrabField;

constexpr u32 kHoldEntrySize = 8;

void answerGrab(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(static_cast<s16>(value));
}
u8 held8(u32 field) {
    return read8(gCpu.A1 + field);
}
void setHeld8(u32 field, u32 value) {
    write8(gCpu.A1 + field, static_cast<u8>(value));
}
bool grabSetting(void (*test)()) {
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1, a3 = gCpu.A3;
    test();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    gCpu.A3 = a3;
    return gCpu.flagResult != 0;
}
bool heldHasBodyBox() {
    return held8(HitField::kFrameBoxIndices) != 0 || held8(HitField::kFrameBoxIndices + 1) != 0 ||
           held8(HitField::kFrameBoxIndices + 2) != 0;
}
u16 heldStateWord() {
    return read16(gCpu.A1 + F::kRoutine);
}
BoardAddress attackRecordOf(u8 index) {
    return self32(F::kAttackTable) + AttackRecord::kSize * index;
}
BoardAddress heldPushBox() {
    return read32(gCpu.A1 + F::kBoxTables + 12) + 8u * held8(Gr::kPushBoxIndex);
}
bool roundNotInPlay() {
    return globalByte(PlayerGlobals::kRoundNotInPlay) != 0;
}

// The overlap of the attack box of D0 with the opponent's push box; on overlap the throw starts.
void overlapThenThrow(u8 index) {
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    gCpu.A3 = attackRecordOf(index);
    gCpu.A2 = heldPushBox();
    testBoxOverlap();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    gCpu.A3 = attackRecordOf(index);
    if (gCpu.flagCarry != 0 || gCpu.flagResult == 0)
        return startThrowWithSound();
    answerGrab(0);
}

void testGrabBox(u8 index) {
    if (held8(F::kHoldingOpponent) != 0)
        return answerGrab(0);
    overlapThenThrow(index);
}
void testGrabIfBodyBoxes(u8 index) {
    if (!heldHasBodyBox())
        return answerGrab(0);
    testGrabBox(index);
}
void testGrabPushBox(u8 index) {
    if (roundNotInPlay() || held8(F::kAirborne) != 0 || held8(F::kHoldingOpponent) != 0 ||
        !heldHasBodyBox() || held8(Gr::kPushBoxIndex) == 0)
        return answerGrab(0);
    overlapThenThrow(index);
}
void testGaugeGrab(u8 index) {
    if (self8(Gr::kGaugeAttack) == 0 || (self8(F::kGaugeModeActive) == 0 && roundNotInPlay()))
        return answerGrab(0);
    if (static_cast<s16>(read16(gCpu.A1 + F::kVitality)) < 0 || held8(Dmg::kInvulnerableTimer) != 0 ||
        !heldHasBodyBox() || held8(F::kAirborne) != 0 || held8(F::kHoldingOpponent) != 0 ||
        held8(Gr::kPushBoxIndex) == 0)
        return answerGrab(0);
    overlapThenThrow(index);
}
void checkGrabbable(u8 index) {
    if (self8(Gr::kGaugeAttack) != 0 && held8(F::kStunRecovery) == 0) {
        if (heldStateWord() == 0x0002 && self8(F::kAction) == 0x0E)
            return testGaugeGrab(index);
        return answerGrab(0);
    }
    const u16 state = heldStateWord();
    if (held8(Dmg::kInvulnerableTimer) != 0 || held8(Dmg::kOutOfHits) != 0 ||
        held8(Dmg::kHitTestDelay) != 0 || held8(Dmg::kStunned) != 0 ||
        !(state == 0x0402 || state == 0x0202 || state == 0x0002))
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
// The opponent states a throw takes: normal play, throwing, dizzy or a recoverable hit.
bool heldStateThrowable() {
    const u16 state = heldStateWord();
    return state == 0x0402 || state == 0x0002 || held8(F::kStunRecovery) != 0 ||
           (state == 0x0202 && held8(Dmg::kDamageClass) == 0x0C);
}
// A grab entry: the opponent in A1, the attack index stored.
u8 beginGrab() {
    gCpu.A1 = selfOpponent();
    const u8 index = lowByte(gCpu.D0);
    setSelf8(Gr::kCurrentAttack, index);
    return index;
}

// The hold entry of the thrower's current frame for the held opponent.
BoardAddress holdEntry() {
    const BoardAddress block = characterRowEntry(CharacterRow::ThrowHoldTable);
    const BoardAddress list = block + read16(block + 2u * (held8(F::kCharacterSlot) & 31));
    return list + kHoldEntrySize * read8(self32(F::kFramePointer) + 0x10);
}
void placeOpponent(BoardAddress entry) {
    s16 dx = static_cast<s16>(read16(entry));
    if (self8(F::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    write16(gCpu.A1 + F::kX, static_cast<u16>(self16(F::kX) + dx));
    write16(gCpu.A1 + F::kY, static_cast<u16>(self16(F::kY) + read16(entry + 2)));
}
void setOpponentFacingAndLayer(BoardAddress entry) {
    setHeld8(F::kFacing, self8(F::kFacing) ^ (read8(entry + 4) & 3));
    setHeld8(Gr::kDrawnBehind, (read8(entry + 5) & 0x80) != 0 ? 0xFF : 0);
}
void setOpponentFrame(BoardAddress entry) {
    const BoardAddress table = read32(gCpu.A1 + F::kAnimationTable2);
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    gCpu.A0 = table + read16(table) + read16(entry + 6);
    gCpu.A4 = a1;
    setHeldOpponentFrame();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
}
// Runs `place` with A1 = the held opponent while the thrower holds.
bool beginHoldPlacement(BoardAddress& entry) {
    if (self8(F::kHoldingOpponent) == 0)
        return false;
    gCpu.A1 = selfOpponent();
    entry = holdEntry();
    return true;
}

void struggleFlash(BoardAddress record, u8 timer) {
    write8(record + F::kPaletteFlashEffect, 0x10);
    write8(record + F::kPaletteFlashTimer, timer);
}
bool holdTimerTake(u16 frames) {
    const s16 t = static_cast<s16>(self16(Gr::kHoldTimer) - frames);
    setSelf16(Gr::kHoldTimer, static_cast<u16>(t));
    return t < 0;
}
void endHoldTimer() {
    setSelf16(Gr::kHoldTimer, 0);
    answerGrab(1);
}
bool chanceOf(u32 table, BoardAddress record) {
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    gCpu.A6 = record;
    gCpu.A1 = playersData(table);
    testRandomBit();
    const bool passed = gCpu.flagResult != 0;
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    return passed;
}
void releaseBoth() {
    setSelf8(F::kHoldingOpponent, 0);
    setHeld8(F::kHoldingOpponent, 0);
    setHeld8(Gr::kCameraExcluded, 0);
}
void bindThrowRecords() {
    const BoardAddress thrower = gCpu.A6;
    setHitGlobalRecord(G::kCurrentAttacker, thrower);
    setHitGlobalRecord(G::kCurrentDefender, gCpu.A1);
    write8(playerGlobal(G::kBlockedHit), 0);
}

} // namespace

void testAttackReach() {
    const u8 index = beginGrab();
    if (held8(F::kAirborne) == 0)
        return answerGrab(0);
    checkGrabbable(index);
}
void testThrowReach() {
    const u8 index = beginGrab();
    if (held8(F::kCrouchPosture) != 0)
        return answerGrab(0);
    checkGrabbable(index);
}
void testReachOnOpponent() {
    checkGrabbable(beginGrab());
}
void testAirGrab() {
    const u8 index = beginGrab();
    if (held8(F::kAirborne) == 0 || held8(Dmg::kInvulnerableTimer) != 0 || held8(Dmg::kStunned) != 0)
        return answerGrab(0);
    if (!grabSetting(&testSetting1Bit6) && (held8(Dmg::kOutOfHits) != 0 || held8(Dmg::kHitTestDelay) != 0))
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
void testAttackIfOpponentHittable() {
    const u8 index = beginGrab();
    if (held8(F::kAirborne) == 0 || held8(Dmg::kInvulnerableTimer) != 0 || held8(Dmg::kStunned) != 0)
        return answerGrab(0);
    testGrabBox(index);
}
void testAttackIfOpponentFree() {
    const u8 index = beginGrab();
    if (held8(Dmg::kInvulnerableTimer) != 0 || held8(Dmg::kStunned) != 0)
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
void testThrowAllowed() {
    const u8 index = beginGrab();
    if (self8(Gr::kGaugeAttack) != 0) {
        if (heldStateWord() == 0x0002 && self8(F::kAction) == 0x0E)
            return testGaugeGrab(index);
        return answerGrab(0);
    }
    if (held8(Dmg::kHitTestDelay) != 0 || held8(Dmg::kInvulnerableTimer) != 0 || !heldStateThrowable())
        return answerGrab(0);
    testGrabPushBox(index);
}
void testReachIfOpponentFrameAllows() {
    const u8 index = beginGrab();
    if (read8(read32(gCpu.A1 + F::kFramePointer) + 0x0D) != 0 || held8(Dmg::kInvulnerableTimer) != 0)
        return answerGrab(0);
    testGrabPushBox(index);
}
void testGrabWithOffset() {
    gCpu.A1 = selfOpponent();
    const u8 index = lowByte(gCpu.D0);
    if (held8(Dmg::kHitTestDelay) != 0 || held8(Dmg::kInvulnerableTimer) != 0 || !heldStateThrowable() ||
        roundNotInPlay() || held8(F::kAirborne) != 0 || held8(F::kHoldingOpponent) != 0 || !heldHasBodyBox())
        return answerGrab(0);
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    gCpu.A3 = attackRecordOf(index);
    gCpu.A2 = heldPushBox();
    testBoxOverlapWithOffset();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    gCpu.A3 = attackRecordOf(index);
    if (!(gCpu.flagCarry != 0 || gCpu.flagResult == 0))
        return answerGrab(0);
    const u8 code = read8(read32(gCpu.A1 + F::kFramePointer) + 0x0D);
    if (code >= 1 && code <= 3 && held8(F::kCrouchPosture) != 0)
        return answerGrab(0xFFFFFFFFu);
    startThrowWithSound();
}
void startThrowAtOnce() {
    gCpu.A1 = selfOpponent();
    startThrow();
}

void startThrowWithSound() {
    if (static_cast<s8>(read8(gCpu.A3 + AttackRecord::kSparkParameter)) >= 0) {
        const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1, a3 = gCpu.A3;
        requestSideSound23E();
        gCpu.A6 = a6;
        gCpu.A1 = a1;
        gCpu.A3 = a3;
    }
    startThrow();
}

void startThrow() {
    const BoardAddress thrower = gCpu.A6, held = gCpu.A1;
    write32(held + F::kRoutine, 0x00000602);
    write8(held + F::kHoldingOpponent, 0xFF);
    write8(held + Dmg::kKnockedOut, 1);
    write8(held + F::kScriptTimer, 4);
    write8(held + Gr::kCameraExcluded, 1);
    write8(held + Dmg::kProjectileCancel, 1);
    write16(held + F::kOpponent, wordFromAddress(thrower));
    setSelf8(F::kHoldingOpponent, 1);
    addMatchScore();
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    if (self8(F::kGaugeModeActive) != 0)
        setSelf8(Gr::kGaugeAttack, 1);
    for (BoardAddress r : {thrower, held}) {
        write8(r + Dmg::kCounterHittable, 0);
        write8(r + Gr::kByte216, 0);
    }
    clearSelfBytes({Dmg::kTimedDamageA, Dmg::kTimedDamageB, Dmg::kTimedDamageC});
    write8(held + Gr::kDamageMultiplier, 0);
    if (!grabSetting(&testSetting1Bit4)) {
        setSelf8(F::kHitStopTimer, 0);
        write8(held + F::kHitStopTimer, 0);
    }
    answerGrab(1);
}

void testCpuThrowEscape() {
    gCpu.A1 = selfOpponent();
    if (globalByte(PlayerGlobals::kTimeOver) != 0)
        return endHoldTimer();
    const BoardAddress held = gCpu.A1;
    if (held8(F::kCpuControlled) != 0) {
        if (chanceOf(PlayersData::kHoldChanceTable, held)) {
            struggleFlash(held, 2);
            setHeld8(F::kShakeTimer, 2);
            if (holdTimerTake(1))
                return endHoldTimer();
        }
    } else if (read16(held + F::kPressedButtons) != 0) {
        struggleFlash(held, 2);
        setHeld8(F::kShakeTimer, 2);
        if ((read8(held + F::kPressedButtons) & 0x0F) != 0 && holdTimerTake(3))
            return endHoldTimer();
        if ((read8(held + Dmg::kPressedHigh) & 0x77) != 0 && holdTimerTake(1))
            return endHoldTimer();
    }
    if (holdTimerTake(1))
        return endHoldTimer();
    answerGrab(0);
}

void advanceByInputOrChance() {
    if (selfIsCpu()) {
        for (int i = 0; i < 2; ++i) {
            if (!chanceOf(PlayersData::kMashChanceTable, gCpu.A6))
                continue;
            struggleFlash(gCpu.A6, 1);
            stepPlayerAnimation();
        }
        return;
    }
    if (self16(F::kPressedButtons) == 0)
        return;
    struggleFlash(gCpu.A6, 1);
    if (self8(Dmg::kPressedHigh) != 0)
        stepPlayerAnimation();
    if (self8(F::kPressedButtons) != 0)
        stepPlayerAnimation();
}

void setOpponentFrameFromTable() {
    BoardAddress entry = 0;
    if (!beginHoldPlacement(entry))
        return;
    setOpponentFacingAndLayer(entry);
    setOpponentFrame(entry);
}
void positionOpponentFromFrame() {
    BoardAddress entry = 0;
    if (!beginHoldPlacement(entry))
        return;
    placeOpponent(entry);
    setOpponentFacingAndLayer(entry);
}
void positionOpponentAndSetFrame() {
    BoardAddress entry = 0;
    if (!beginHoldPlacement(entry))
        return;
    placeOpponent(entry);
    setOpponentFacingAndLayer(entry);
    setOpponentFrame(entry);
}
void positionOpponentAndSetFrameB() {
    BoardAddress entry = 0;
    if (!beginHoldPlacement(entry))
        return;
    s16 dx = static_cast<s16>(read16(entry));
    if (self8(F::kFacing) == 0)
        dx = static_cast<s16>(-dx);
    setSelf16(F::kX, static_cast<u16>(read16(gCpu.A1 + F::kX) + dx));
    setSelf16(F::kY, static_cast<u16>(read16(gCpu.A1 + F::kY) - read16(entry + 2)));
    setOpponentFacingAndLayer(entry);
    setOpponentFrame(entry);
}
void setOpponentGrabProtection() {
    write8(selfOpponent() + Dmg::kHitTestDelay, 5);
}

void applyThrowImpact() {
    const BoardAddress thrower = gCpu.A6;
    gCpu.A1 = selfOpponent();
    const BoardAddress held = gCpu.A1;
    bindThrowRecords();
    write32(held + F::kRoutine, 0x00000202);
    const BoardAddress record = attackRecordOf(lowByte(gCpu.D0));
    setHeld8(Dmg::kKnockbackRow, read8(record + AttackRecord::kReactionParameter));
    setHeld8(Dmg::kKnockbackKind, read8(record + AttackRecord::kKnockbackKind));
    setHeld8(Dmg::kReactionKind, read8(record + AttackRecord::kReactionKind));
    setHeld8(Dmg::kDownTimer, read8(record + AttackRecord::kFallParameter));
    setHeld8(F::kFacing, held8(F::kFacing) & ~2u);
    setHeld8(Dmg::kSpecialLatch23A, 1);
    if (read8(record + AttackRecord::kChip) != 0)
        setHeld8(Dmg::kKnockedOut, 1);
    auto withRegisters = [&](void (*routine)()) {
        gCpu.A6 = thrower;
        gCpu.A1 = held;
        gCpu.A3 = record;
        routine();
    };
    withRegisters(&setHitDirection);
    withRegisters(&applyThrowDamage);
    withRegisters(&awardHitScore);
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    releaseBoth();
    setHeld8(Gr::kByte25C, 0);
    setHeld8(Gr::kHitByGaugeAttack, 0);
    setHeld8(Dmg::kGuardRecoveryDelay, 90);
    const u8 bonus = static_cast<u8>(24 + read8(record + AttackRecord::kStunBonus));
    setHeld8(Dmg::kStunBonus, bonus);
    setHeld8(Dmg::kStunBonusShare, bonus >> 2);
    withRegisters(&addStunAndCheck);
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    setHeld8(Dmg::kHeavyKnockdown, 0xFF);
    setHeld8(Dmg::kAfterDizzy, 30);
    setSelf8(Dmg::kAfterDizzy, 30);
    if (static_cast<s16>(read16(held + F::kVitality)) < 0)
        setHeld8(Dmg::kKnockedOut, 1);
    if (held8(Dmg::kKnockedOut) == 0) {
        gCpu.A6 = held;
        bothSidesAllowed();
        write8(gCpu.A0 + Dmg::kEventCode, 6);
        gCpu.A6 = thrower;
        gCpu.A1 = held;
        if (!grabSetting(&testSetting0Bit4))
            setHeld8(Dmg::kStunned, 0);
    }
    gCpu.A6 = thrower;
    gCpu.A1 = held;
}

void throwToFloor() {
    const BoardAddress thrower = gCpu.A6;
    gCpu.A1 = selfOpponent();
    const BoardAddress held = gCpu.A1;
    const BoardAddress record = attackRecordOf(lowByte(gCpu.D0));
    gCpu.A3 = record;
    bindThrowRecords();
    write32(held + F::kRoutine, 0x02020202);
    setHeld8(Dmg::kDamageClass, 0x0E);
    setHeld8(Dmg::kReactionKind, 0x20);
    setHeld8(Dmg::kSpecialLatch23A, 1);
    setHeld8(F::kAirborne, 0);
    setHeld8(F::kScriptTimer, 0x40);
    setHeld8(Dmg::kHeavyKnockdown, 0xFF);
    setHeld8(Dmg::kGuardRecoveryDelay, 90);
    setHeld8(Dmg::kAfterDizzy, 30);
    setSelf8(Dmg::kAfterDizzy, 30);
    for (void (*routine)() : {&applyThrowDamage, &awardHitScore}) {
        gCpu.A6 = thrower;
        gCpu.A1 = held;
        gCpu.A3 = record;
        routine();
    }
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    releaseBoth();
    setHeld8(Gr::kByte25C, 0);
    setHeld8(Dmg::kPushDirection, self8(F::kFacing));
    gCpu.A4 = held;
    gCpu.D0 = 0x1B;
    gCpu.D1 = 4;
    startHeldOpponentAnimation();
    gCpu.A6 = thrower;
    gCpu.A1 = held;
}

void releaseToDamage() {
    gCpu.A1 = selfOpponent();
    write32(gCpu.A1 + F::kRoutine, 0x00020202);
    setHeld8(Dmg::kDamageClass, 0x0C);
    releaseBoth();
    write16(gCpu.A1 + Dmg::kDizzyTimer, 100);
}

void releaseToNeutral() {
    gCpu.A1 = selfOpponent();
    write32(gCpu.A1 + F::kRoutine, held8(F::kCrouchPosture) != 0 ? 0x04000002 : 0x00000002);
    releaseBoth();
}

} // namespace board
