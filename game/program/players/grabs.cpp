/*
 * Decides whether the player in A6 may seize its opponent, then runs the hold and ends it. Data
 * passes through the gCpu registers and the two player records: A6 is the thrower, A1 the opponent
 * and A3 the attack record, and a grab answers in D0 and flagResult together. A grab entry filters
 * on the opponent's state, a shared helper compares the attack box with the push box, and an
 * overlap goes straight on to startThrow. From then on kHoldingOpponent is nonzero in both
 * records. The placement routines do nothing unless the thrower's flag is set, and the impact and
 * release routines clear both flags.
 */
#include "game/program/players/grabs.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

// An entry is an x and a y offset word, a facing byte, a layer byte and a frame offset word: 2 + 2
// + 1 + 1 + 2 = 8 bytes.
constexpr u32 kHoldEntrySize = 8;

// The flag takes the low word sign-extended, so an answer of 0xFFFFFFFF reads as -1 in flagResult.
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
// Keeps A6, A1 and A3 across the setting test but not D0, so the attack index must be copied out
// of D0 before this is called.
bool grabSetting(void (*test)()) {
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1, a3 = gCpu.A3;
    test();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    gCpu.A3 = a3;
    return gCpu.flagResult != 0;
}
bool heldHasBodyBox() {
    return held8(F::kFrameBoxIndices) != 0 || held8(F::kFrameBoxIndices + 1) != 0 ||
           held8(F::kFrameBoxIndices + 2) != 0;
}
u16 heldStateWord() {
    return read16(gCpu.A1 + F::kRoutine);
}
BoardAddress attackRecordOf(u8 index) {
    return self32(F::kAttackTable) + AttackRecord::kSize * index;
}
// The push boxes are the fourth box table (pointer at 4 * 3 = 12), the same one pushPlayersApart
// reads. A box is 8 bytes, so index 5 lies 40 bytes in.
BoardAddress heldPushBox() {
    return read32(gCpu.A1 + F::kBoxTables + 12) + 8u * held8(F::kPushBoxIndex);
}
bool roundNotInPlay() {
    return byteAt(WorkRamGlobals::kFightInactive) != 0;
}

// The overlap of the attack box of D0 with the opponent's push box; on overlap the throw starts.
void overlapThenThrow(u8 index) {
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    gCpu.A3 = attackRecordOf(index);
    gCpu.A2 = heldPushBox();
    testBoxOverlap();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
    // startThrowWithSound reads the record through A3, so A3 must point at it again here.
    gCpu.A3 = attackRecordOf(index);
    // These are comparison flags: carry or a zero result means the boxes meet. A zero flagResult
    // is therefore a hit here, the reverse of what the grab entries answer.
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
// Adds ground and round conditions to the box test. Index 0 means the opponent has no push box in
// this frame, so it is refused before heldPushBox would look up entry 0.
void testGrabPushBox(u8 index) {
    if (roundNotInPlay() || held8(F::kAirborne) != 0 || held8(F::kHoldingOpponent) != 0 ||
        !heldHasBodyBox() || held8(F::kPushBoxIndex) == 0)
        return answerGrab(0);
    overlapThenThrow(index);
}
void testGaugeGrab(u8 index) {
    // While gauge mode is active the grab may go on even with kFightInactive set; without it the
    // round must be in play.
    if (self8(F::kGaugeAttack) == 0 || (self8(F::kGaugeModeActive) == 0 && roundNotInPlay()))
        return answerGrab(0);
    if (static_cast<s16>(read16(gCpu.A1 + F::kVitality)) < 0 || held8(F::kInvulnerableTimer) != 0 ||
        !heldHasBodyBox() || held8(F::kAirborne) != 0 || held8(F::kHoldingOpponent) != 0 ||
        held8(F::kPushBoxIndex) == 0)
        return answerGrab(0);
    overlapThenThrow(index);
}
void checkGrabbable(u8 index) {
    // A gauge attack has its own path: the opponent must be in state 0x0002 and the thrower in
    // action 0x0E. An opponent with kStunRecovery set skips this branch and is judged by the
    // ordinary conditions below.
    if (self8(F::kGaugeAttack) != 0 && held8(F::kStunRecovery) == 0) {
        if (heldStateWord() == 0x0002 && self8(F::kAction) == 0x0E)
            return testGaugeGrab(index);
        return answerGrab(0);
    }
    const u16 state = heldStateWord();
    if (held8(F::kInvulnerableTimer) != 0 || held8(F::kOutOfCollision) != 0 || held8(F::kHitTestDelay) != 0 ||
        held8(F::kStunned) != 0 || !(state == 0x0402 || state == 0x0202 || state == 0x0002))
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
// The opponent states a throw takes: normal play, throwing, dizzy or a recoverable hit.
bool heldStateThrowable() {
    const u16 state = heldStateWord();
    return state == 0x0402 || state == 0x0002 || held8(F::kStunRecovery) != 0 ||
           (state == 0x0202 && held8(F::kDamageClass) == 0x0C);
}
// A grab entry: the opponent in A1, the attack index stored.
u8 beginGrab() {
    gCpu.A1 = selfOpponent();
    const u8 index = lowByte(gCpu.D0);
    // Stored before the tests, so a refused grab also leaves its index in kCurrentAttack.
    setSelf8(F::kCurrentAttack, index);
    return index;
}

// The hold entry of the thrower's current frame for the held opponent.
BoardAddress holdEntry() {
    const BoardAddress block = characterRowEntry(CharacterRow::ThrowHoldTable);
    // The block starts with one offset word per character slot, relative to the block itself. Slot
    // 3 reads the word at block + 6; with a held frame of 2 the entry is then 16 bytes into that
    // list.
    const BoardAddress list = block + read16(block + 2u * (held8(F::kCharacterSlot) & 31));
    return list + kHoldEntrySize * read8(self32(F::kFramePointer) + PlayerFrame::kHeldFrame);
}
void placeOpponent(BoardAddress entry) {
    s16 dx = static_cast<s16>(read16(entry));
    // The table is written for facing 0. With the thrower at x 200 and dx -40, the opponent stands
    // at 160, or at 240 when the thrower's facing is nonzero.
    if (self8(F::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    write16(gCpu.A1 + F::kX, static_cast<u16>(self16(F::kX) + dx));
    write16(gCpu.A1 + F::kY, static_cast<u16>(self16(F::kY) + read16(entry + 2)));
}
void setOpponentFacingAndLayer(BoardAddress entry) {
    // The low two bits flip the thrower's facing bits instead of replacing them, so one entry
    // serves both directions. Bit 1 can end up set this way; applyThrowImpact clears it.
    setHeld8(F::kFacing, self8(F::kFacing) ^ (read8(entry + 4) & 3));
    setHeld8(F::kDrawnBehind, (read8(entry + 5) & 0x80) != 0 ? 0xFF : 0);
}
void setOpponentFrame(BoardAddress entry) {
    const BoardAddress table = read32(gCpu.A1 + F::kAnimationTable2);
    const BoardAddress a6 = gCpu.A6, a1 = gCpu.A1;
    // The table's first word is an offset from the table to its frame data, and the entry's last
    // word is added to that.
    gCpu.A0 = table + read16(table) + read16(entry + 6);
    gCpu.A4 = a1;
    setHeldOpponentFrame();
    gCpu.A6 = a6;
    gCpu.A1 = a1;
}
// Runs `place` with A1 = the held opponent while the thrower holds.
bool beginHoldPlacement(BoardAddress& entry) {
    // On false neither A1 nor `entry` has been set, so the caller must return at once.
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
// Takes frames off the hold and reports its end when the result drops below zero. A timer of
// exactly 0 still holds: 2 less 2 goes on, 2 less 3 ends it.
bool holdTimerTake(u16 frames) {
    const s16 t = static_cast<s16>(self16(F::kHoldTimer) - frames);
    setSelf16(F::kHoldTimer, static_cast<u16>(t));
    return t < 0;
}
// The timer is negative when a subtraction has ended the hold, so it is put back to 0 before
// answering.
void endHoldTimer() {
    setSelf16(F::kHoldTimer, 0);
    answerGrab(1);
}
// The table goes in A1, which the callers otherwise use for the opponent, so both registers are
// restored. The result is read from flagResult before anything else can change it.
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
// Undoes the hold marks startThrow set on both records. A6 and A1 must be thrower and opponent
// again, since the routines called before it may have changed them.
void releaseBoth() {
    setSelf8(F::kHoldingOpponent, 0);
    setHeld8(F::kHoldingOpponent, 0);
    setHeld8(F::kCameraExcluded, 0);
}
// Names the two sides in the work RAM globals; testAttackBoxRecorded, for one, finds attacker and
// defender there and not in the registers.
void bindThrowRecords() {
    const BoardAddress thrower = gCpu.A6;
    setHitGlobalRecord(WorkRamGlobals::kCurrentAttacker, thrower);
    setHitGlobalRecord(WorkRamGlobals::kCurrentDefender, gCpu.A1);
    write8(wramAddress(WorkRamGlobals::kBlockedHit), 0);
}

} // namespace

// Takes an opponent only in the air, where testThrowReach instead refuses one that crouches; both
// then share checkGrabbable.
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
    if (held8(F::kAirborne) == 0 || held8(F::kInvulnerableTimer) != 0 || held8(F::kStunned) != 0)
        return answerGrab(0);
    // kOutOfCollision and kHitTestDelay protect the opponent only while this setting tests as off.
    if (!grabSetting(&testSetting1Bit6) && (held8(F::kOutOfCollision) != 0 || held8(F::kHitTestDelay) != 0))
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
// Goes to testGrabBox directly, so unlike testAirGrab it accepts an opponent whose frame has no
// body boxes.
void testAttackIfOpponentHittable() {
    const u8 index = beginGrab();
    if (held8(F::kAirborne) == 0 || held8(F::kInvulnerableTimer) != 0 || held8(F::kStunned) != 0)
        return answerGrab(0);
    testGrabBox(index);
}
void testAttackIfOpponentFree() {
    const u8 index = beginGrab();
    if (held8(F::kInvulnerableTimer) != 0 || held8(F::kStunned) != 0)
        return answerGrab(0);
    testGrabIfBodyBoxes(index);
}
void testThrowAllowed() {
    const u8 index = beginGrab();
    // Here a gauge attack never falls back to the ordinary throw, not even against an opponent
    // with kStunRecovery set, which checkGrabbable would allow.
    if (self8(F::kGaugeAttack) != 0) {
        if (heldStateWord() == 0x0002 && self8(F::kAction) == 0x0E)
            return testGaugeGrab(index);
        return answerGrab(0);
    }
    if (held8(F::kHitTestDelay) != 0 || held8(F::kInvulnerableTimer) != 0 || !heldStateThrowable())
        return answerGrab(0);
    testGrabPushBox(index);
}
void testReachIfOpponentFrameAllows() {
    const u8 index = beginGrab();
    if (read8(read32(gCpu.A1 + F::kFramePointer) + PlayerFrame::kGuardCode) != 0 ||
        held8(F::kInvulnerableTimer) != 0)
        return answerGrab(0);
    testGrabPushBox(index);
}
// Does not go through beginGrab, so kCurrentAttack keeps its earlier value. D6.w must be set by
// the caller because testBoxOverlapWithOffset measures from it.
void testGrabWithOffset() {
    gCpu.A1 = selfOpponent();
    const u8 index = lowByte(gCpu.D0);
    if (held8(F::kHitTestDelay) != 0 || held8(F::kInvulnerableTimer) != 0 || !heldStateThrowable() ||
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
    // Judged after the overlap, so -1 means the opponent was within reach but crouching with a
    // guard code of 1 to 3, while 0 covers the other refusals.
    const u8 code = read8(read32(gCpu.A1 + F::kFramePointer) + PlayerFrame::kGuardCode);
    if (code >= 1 && code <= 3 && held8(F::kCrouchPosture) != 0)
        return answerGrab(0xFFFFFFFFu);
    startThrowWithSound();
}
void startThrowAtOnce() {
    gCpu.A1 = selfOpponent();
    startThrow();
}

void startThrowWithSound() {
    // A record whose spark parameter has bit 7 set starts the throw without the sound.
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
    takeOutOfMove(held, 0x00000602);
    // The held side gets 0xFF and the thrower 1. Both are nonzero, so pushPlayersApart leaves the
    // pair alone and the grab tests refuse a player who is already in a hold.
    write8(held + F::kHoldingOpponent, 0xFF);
    write8(held + F::kKnockedOut, 1);
    write8(held + F::kScriptTimer, 4);
    write8(held + F::kCameraExcluded, 1);
    write8(held + F::kProjectileCancel, 1);
    write16(held + F::kOpponent, wordFromAddress(thrower));
    setSelf8(F::kHoldingOpponent, 1);
    addMatchScore();
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    // A throw begun during gauge mode counts as a gauge attack from here on.
    if (self8(F::kGaugeModeActive) != 0)
        setSelf8(F::kGaugeAttack, 1);
    for (BoardAddress r : {thrower, held}) {
        write8(r + F::kCounterHittable, 0);
        write8(r + F::kScoredByStrength, 0);
    }
    clearSelfBytes({F::kTimedDamageA, F::kTimedDamageB, F::kTimedDamageC});
    write8(held + F::kDamageMultiplier, 0);
    // With this setting on, both players keep whatever hit stop they had when the throw began.
    if (!grabSetting(&testSetting1Bit4)) {
        setSelf8(F::kHitStopTimer, 0);
        write8(held + F::kHitStopTimer, 0);
    }
    // Must come last: the setting test above leaves its own result in flagResult.
    answerGrab(1);
}

void testCpuThrowEscape() {
    gCpu.A1 = selfOpponent();
    // Time over ends the hold whatever is left on the timer.
    if (byteAt(WorkRamGlobals::kTimeOver) != 0)
        return endHoldTimer();
    const BoardAddress held = gCpu.A1;
    if (held8(F::kCpuControlled) != 0) {
        // A computer opponent that passes the draw loses one frame more than the normal count, so
        // the hold runs down by 2 in that call.
        if (chanceOf(PlayersData::kHoldChanceTable, held)) {
            struggleFlash(held, 2);
            setHeld8(F::kShakeTimer, 2);
            if (holdTimerTake(1))
                return endHoldTimer();
        }
    } else if (read16(held + F::kPressedButtons) != 0) {
        struggleFlash(held, 2);
        setHeld8(F::kShakeTimer, 2);
        // The two button groups add up. With both pressed, a call takes 3 + 1 + 1 = 5 frames, so a
        // timer of 4 goes to 1, 0 and then -1, and the hold ends.
        if ((read8(held + F::kPressedButtons) & 0x0F) != 0 && holdTimerTake(3))
            return endHoldTimer();
        if ((read8(held + F::kPressedHigh) & 0x77) != 0 && holdTimerTake(1))
            return endHoldTimer();
    }
    // The normal countdown, one frame per call. With no struggling a timer of 10 lasts through ten
    // calls and ends on the eleventh.
    if (holdTimerTake(1))
        return endHoldTimer();
    answerGrab(0);
}

void advanceByInputOrChance() {
    if (selfIsCpu()) {
        // Two separate draws, so a computer gets zero, one or two extra animation steps per call,
        // the same range as a human player below.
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
    // Each of the two button bytes is worth one step however many of its bits are set.
    if (self8(F::kPressedHigh) != 0)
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
    // Here the opponent stays put and the thrower moves. This is the placeOpponent sum solved for
    // the thrower, hence the opposite facing test and the subtracted y.
    if (self8(F::kFacing) == 0)
        dx = static_cast<s16>(-dx);
    setSelf16(F::kX, static_cast<u16>(read16(gCpu.A1 + F::kX) + dx));
    setSelf16(F::kY, static_cast<u16>(read16(gCpu.A1 + F::kY) - read16(entry + 2)));
    setOpponentFacingAndLayer(entry);
    setOpponentFrame(entry);
}
// A nonzero kHitTestDelay makes testThrowAllowed and testGrabWithOffset refuse the opponent, apart
// from the gauge attack path.
void setOpponentGrabProtection() {
    write8(selfOpponent() + F::kHitTestDelay, 5);
}

void applyThrowImpact() {
    const BoardAddress thrower = gCpu.A6;
    gCpu.A1 = selfOpponent();
    const BoardAddress held = gCpu.A1;
    bindThrowRecords();
    write32(held + F::kRoutine, 0x00000202);
    const BoardAddress record = attackRecordOf(lowByte(gCpu.D0));
    setHeld8(F::kKnockbackRow, read8(record + AttackRecord::kReactionParameter));
    setHeld8(F::kKnockbackKind, read8(record + AttackRecord::kKnockbackKind));
    setHeld8(F::kReactionKind, read8(record + AttackRecord::kReactionKind));
    setHeld8(F::kDownTimer, read8(record + AttackRecord::kFallParameter));
    // Drops the second facing bit that a hold entry may have flipped and keeps the left or right
    // bit.
    setHeld8(F::kFacing, held8(F::kFacing) & ~2u);
    setHeld8(F::kByte23A, 1);
    if (read8(record + AttackRecord::kChip) != 0)
        setHeld8(F::kKnockedOut, 1);
    // Reloads all three registers before each routine, so none of them depends on what the
    // previous one left behind.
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
    setHeld8(F::kByte25C, 0);
    setHeld8(F::kHitByGaugeAttack, 0);
    setHeld8(F::kGuardRecoveryDelay, 90);
    // The sum is kept in a byte. A record value of 16 gives 40 and a share of 10. Both must be
    // stored before addStunAndCheck runs.
    const u8 bonus = static_cast<u8>(24 + read8(record + AttackRecord::kStunBonus));
    setHeld8(F::kStunBonus, bonus);
    setHeld8(F::kStunBonusShare, bonus >> 2);
    withRegisters(&addStunAndCheck);
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    setHeld8(F::kHeavyKnockdown, 0xFF);
    setHeld8(F::kAfterDizzy, 30);
    setSelf8(F::kAfterDizzy, 30);
    // Tested after the damage has been applied. A vitality of 0 is not a knockout here; -1 is.
    if (static_cast<s16>(read16(held + F::kVitality)) < 0)
        setHeld8(F::kKnockedOut, 1);
    if (held8(F::kKnockedOut) == 0) {
        gCpu.A6 = held;
        bothSidesAllowed();
        // The event goes into the record whose address bothSidesAllowed leaves in A0, so no other
        // call may come between the two.
        write8(gCpu.A0 + F::kEventCode, 6);
        gCpu.A6 = thrower;
        gCpu.A1 = held;
        if (!grabSetting(&testSetting0Bit4))
            setHeld8(F::kStunned, 0);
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
    setHeld8(F::kDamageClass, 0x0E);
    setHeld8(F::kReactionKind, 0x20);
    setHeld8(F::kByte23A, 1);
    setHeld8(F::kAirborne, 0);
    setHeld8(F::kScriptTimer, 0x40);
    setHeld8(F::kHeavyKnockdown, 0xFF);
    setHeld8(F::kGuardRecoveryDelay, 90);
    setHeld8(F::kAfterDizzy, 30);
    setSelf8(F::kAfterDizzy, 30);
    // Damage first, then score, with the registers reloaded for each routine.
    for (void (*routine)() : {&applyThrowDamage, &awardHitScore}) {
        gCpu.A6 = thrower;
        gCpu.A1 = held;
        gCpu.A3 = record;
        routine();
    }
    gCpu.A6 = thrower;
    gCpu.A1 = held;
    releaseBoth();
    setHeld8(F::kByte25C, 0);
    // The opponent is pushed the way the thrower faces, so A6 must be the thrower again by now.
    setHeld8(F::kPushDirection, self8(F::kFacing));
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
    setHeld8(F::kDamageClass, 0x0C);
    releaseBoth();
    write16(gCpu.A1 + F::kDizzyTimer, 100);
}

void releaseToNeutral() {
    gCpu.A1 = selfOpponent();
    // A crouching opponent returns to the crouching form of the state, with 4 in the top byte, so
    // the posture must be read before the long is written.
    write32(gCpu.A1 + F::kRoutine, held8(F::kCrouchPosture) != 0 ? 0x04000002 : 0x00000002);
    releaseBoth();
}

} // namespace board
