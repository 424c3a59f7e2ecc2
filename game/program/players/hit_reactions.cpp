/*
 * Turns a landed attack into its effect on the defender: special frames may take the hit over,
 * otherwise a guard test chooses between a block and a reaction picked by table row. Operands
 * travel in shared registers, A6 the hitter, A1 the defender and A3 the attack record, and the
 * longer routines put these back after calls that may change them. checkSpecialDefence is the way
 * in and passes on to applyHitReaction. The hit stop, spark and blocked-contact routines must run
 * after that, because they read what it leaves, above all kReactionKind, where a negative byte
 * means blocked.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/object_pools.h"

#include <algorithm>

namespace board {

namespace {

using F = PlayerField;
using R = AttackRecord;

bool isPooledObject(BoardAddress object) {
    return read8(object + ObjectHeader::kFamilyCode) != 0;
}
// A nonzero family code marks a pooled object. Such a hitter answers false here whatever its
// kAirborne byte holds, so the airborne rules below apply to player records.
bool isAirbornePlayer(BoardAddress object) {
    return !isPooledObject(object) && read8(object + F::kAirborne) != 0;
}
// Compares the raw facing bytes of A6 and A1. Differing values count as facing each other,
// whichever side each one stands on.
bool facingEachOther() {
    return read8(gCpu.A6 + F::kFacing) != read8(gCpu.A1 + F::kFacing);
}
// These short helpers read gCpu at the moment of the call. After a call that may move A1 or A3,
// the registers must be restored before one of them is used again.
u8 attackByte(u32 offset) {
    return read8(gCpu.A3 + offset);
}
u8 defenderByte(u32 offset) {
    return read8(gCpu.A1 + offset);
}
void setDefenderByte(u32 offset, u32 value) {
    write8(gCpu.A1 + offset, static_cast<u8>(value));
}
// The code belongs to the current animation frame, not to the player record, so it changes
// whenever the frame pointer moves. Taken as a signed byte, a value above zero may guard, and 4 to
// 9 select a special row.
u8 defenceFrameCode(BoardAddress player) {
    return read8(read32(player + F::kFramePointer) + PlayerFrame::kGuardCode);
}

void startHitSlowMotion(u8 steps, u8 delay, u8 period) {
    write8(wramAddress(WorkRamGlobals::kSlowMotionSteps), steps);
    write8(wramAddress(WorkRamGlobals::kSlowMotionDelay), delay);
    write8(wramAddress(WorkRamGlobals::kSlowMotionPeriod), period);
}

// --- the special defence frames: each sets D0 = 1 when it takes the hit over ---

// The defender's own routine of `row` takes the hit over (A6 = the defender, A1 = the hitter).
void takeOverBy(CharacterRow row) {
    // The row runs with the roles exchanged, so the registers are kept here and put back
    // afterwards. D0 is written last because the row may leave its own value there, and
    // checkSpecialDefence accepts exactly 1 as absorbed.
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    gCpu.A6 = defender;
    gCpu.A1 = hitter;
    callCharacterRow(row);
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    gCpu.D0 = 1;
}

// With D0 at 0, checkSpecialDefence goes on to the ordinary reaction.
void refuseTakeOver() {
    gCpu.D0 = 0;
}

// There are two ways in. An airborne attacker must have touched body box 0, have a negative
// vertical speed and be less than 0x50 away in X. A grounded attacker must have touched body box 1
// with an attack whose kGuardBreak has bit 1 set.
void defenceFrame4() {
    if (isPooledObject(gCpu.A6) || !facingEachOther())
        return refuseTakeOver();
    const u8 boxes = read8(gCpu.A6 + F::kBoxesHit);
    if (read8(gCpu.A6 + F::kAirborne) != 0) {
        const u8 action = read8(gCpu.A6 + F::kAction);
        // The height difference is compared unsigned: 0x3F refuses and 0x40 passes, while a
        // difference of -1 is held as 0xFFFF and passes too.
        const u16 rise = static_cast<u16>(read16(gCpu.A6 + F::kY) - read16(gCpu.A1 + F::kY));
        const s16 dx = static_cast<s16>(read16(gCpu.A6 + F::kX) - read16(gCpu.A1 + F::kX));
        if ((boxes & 1) == 0 || action == 0x10 || action == 0x0E ||
            static_cast<s16>(read16(gCpu.A6 + F::kVertSpeed)) >= 0 || rise < 0x40 ||
            (dx < 0 ? -dx : dx) >= 0x50)
            return refuseTakeOver();
    } else if ((boxes & 2) == 0 || (attackByte(R::kGuardBreak) & 2) == 0) {
        return refuseTakeOver();
    }
    takeOverBy(CharacterRow::defenceFrame4Row);
}

// breakMask holds the guard-break bits that defeat the stance: bit 0 for code 5, bits 0 and 1 for
// code 6. The attack must also be hit number 1 and the defender's gauge level exactly 1. A pooled
// hitter is not refused. Success replaces the defender's routine long directly, with no character
// row involved.
void counterStance(u8 breakMask, u8 crouch) {
    if (static_cast<s8>(defenderByte(F::kGaugeLevel)) != 1 || (attackByte(R::kGuardBreak) & breakMask) != 0 ||
        attackByte(R::kHitNumber) != 1 || isAirbornePlayer(gCpu.A6) || defenderByte(F::kByte27E) >= 3)
        return refuseTakeOver();
    // The posture goes to A6, the hitter, while the knockback kind on the next line is kept on the
    // defender.
    write8(gCpu.A6 + F::kCrouchPosture, crouch);
    setDefenderByte(F::kByte27F, attackByte(R::kKnockbackKind));
    write32(gCpu.A1 + F::kRoutine, 0x0A0C0002);
    gCpu.D0 = 1;
}
void defenceFrame5() {
    counterStance(1, 0);
}
void defenceFrame6() {
    counterStance(3, 1);
}

// Codes 7 and 8 share one character row and differ in the posture they accept. That posture is
// read from A6, which is the hitter at this point: it must be zero for code 7 and nonzero for code
// 8.
void lowCatch(bool defenderCrouching) {
    if (isPooledObject(gCpu.A6) || !facingEachOther() || attackByte(R::kAttackKind) == 2 ||
        (read8(gCpu.A6 + F::kCrouchPosture) != 0) != defenderCrouching)
        return refuseTakeOver();
    takeOverBy(CharacterRow::defenceFrame8Row);
}
void defenceFrame7() {
    lowCatch(false);
}
void defenceFrame8() {
    lowCatch(true);
}

// Takes over an attack of kind 0 that touched body box 0 and carries guard-break bit 1. The hitter
// must be a player facing the defender.
void defenceFrame9() {
    if (isPooledObject(gCpu.A6) || !facingEachOther() || (read8(gCpu.A6 + F::kBoxesHit) & 1) == 0 ||
        attackByte(R::kAttackKind) != 0 || (attackByte(R::kGuardBreak) & 2) == 0)
        return refuseTakeOver();
    takeOverBy(CharacterRow::defenceFrame9Row);
}

// Row n serves frame code n + 4, so the order of this list is fixed by the codes.
constexpr Routine kSpecialDefenceRows[] = {&defenceFrame4, &defenceFrame5, &defenceFrame6,
                                           &defenceFrame7, &defenceFrame8, &defenceFrame9};
constexpr RoutineTable kSpecialDefenceTable{kSpecialDefenceRows, "SpecialDefenceTable"};

// --- the reaction routines ---

bool defenderCrouching() {
    return defenderByte(F::kCrouchPosture) != 0;
}
bool defenderCounterHit() {
    return defenderByte(F::kCounterHit) != 0;
}
// The airborne test is on the hitter, not on the defender. Knockback kinds 0 to 2 then become 0,
// while 3 and above stay. It works on the kind that applyHitReaction has already copied to the
// defender.
void applyAirRule() {
    if (isAirbornePlayer(gCpu.A6) && defenderByte(F::kKnockbackKind) < 3)
        setDefenderByte(F::kKnockbackKind, 0);
}
void setReaction(u8 kind) {
    setDefenderByte(F::kReactionKind, kind);
}
// kKnockedOut is set for knockdowns too, not just when vitality has run out: a counter hit reaches
// this through counterOrKnockdown. applyHitReaction reads the flag later to decide on a heavy
// knockdown.
void setReactionDown(u8 kind) {
    setReaction(kind);
    setDefenderByte(F::kKnockedOut, 1);
}
// A crouching defender gets the first kind and a standing one the second, so reaction4 gives 0x0A
// or 4.
void setReactionAirRule(u8 crouchKind, u8 kind) {
    setReaction(defenderCrouching() ? crouchKind : kind);
    applyAirRule();
}

void reaction3() {
    setReactionAirRule(9, 3);
}
void reaction4() {
    setReactionAirRule(0x0A, 4);
}
// The airborne counter is tested first, because it must not become a knockdown. With the arguments
// of reaction5, a counter by an airborne player gives 4, a counter by another hitter gives the
// knockdown 0x0D, and a hit without a counter gives 5. A crouching defender gets 0x0A in place of
// 4 and 0x0B in place of 5.
void counterOrKnockdown(u8 airKind, u8 kind) {
    if (isAirbornePlayer(gCpu.A6) && defenderCounterHit())
        return setReactionAirRule(0x0A, airKind);
    if (defenderCounterHit()) {
        // applyHitStop lengthens the pause when this word is set, and spawnContactSpark picks its
        // sound column by it.
        write16(wramAddress(WorkRamGlobals::kCounterKnockdown), 1);
        return setReactionDown(0x0D);
    }
    setReactionAirRule(0x0B, kind);
}
void reaction5() {
    counterOrKnockdown(4, 5);
}
void reaction6() {
    setReactionAirRule(9, 6);
}
void reaction7() {
    setReactionAirRule(0x0A, 7);
}
void reaction8() {
    counterOrKnockdown(7, 8);
}
// Chooses by where the attack touched. The distances start the pass at 0xFFFF, so an untouched box
// counts as farthest, and a tie goes against box 0. With kind 1, distances of 30 and 0xFFFF lead
// to reaction4, and 0xFFFF and 30 to reaction7.
void reaction0() {
    const u8 kind = attackByte(R::kReactionKind);
    const bool nearBox0 = read16(gCpu.A1 + F::kBodyBoxDistance) < read16(gCpu.A1 + F::kBodyBoxDistance + 2);
    if (kind == 0)
        return setReactionAirRule(9, nearBox0 ? 3 : 6);
    if (kind == 1)
        return nearBox0 ? reaction4() : reaction7();
    nearBox0 ? reaction5() : reaction8();
}
void reaction9() {
    setReaction(9);
    applyAirRule();
}
void reaction10() {
    setReaction(0x0A);
    applyAirRule();
}
void reaction11() {
    setReaction(0x0B);
    applyAirRule();
}
void reactionD() {
    setReactionDown(0x0D);
}
// Uses the kind in the attack record unchanged and sets the knocked-out flag; reactionN does the
// same without the flag.
void reactionK() {
    setReactionDown(attackByte(R::kReactionKind));
}
void reactionN() {
    setReaction(attackByte(R::kReactionKind));
}
// Ends the crouch first, so no crouching variant applies. A counter hit gives 4 and another hit 5;
// reaction17 works alike with 7 and 8.
void reaction16() {
    setDefenderByte(F::kCrouchPosture, 0);
    setReaction(defenderCounterHit() ? 4 : 5);
}
void reaction17() {
    setDefenderByte(F::kCrouchPosture, 0);
    setReaction(defenderCounterHit() ? 7 : 8);
}
void reaction21() {
    setReactionDown(0x15);
}
void reaction24() {
    setReactionDown(0x18);
}
// Snaps the defender to its own floor height in the same step that clears the airborne byte, so
// the record does not count as grounded while still above the floor.
void landOnTheFloor() {
    setDefenderByte(F::kAirborne, 0);
    write16(gCpu.A1 + F::kY, read16(gCpu.A1 + F::kFloorY));
}
// Kind 0x1E is kept for a defender already lying down. Another defender gets the plain knockdown
// 0x0D and stays at its present height.
void reaction30() {
    if (defenderByte(F::kLyingDown) == 0)
        return setReactionDown(0x0D);
    setReactionDown(0x1E);
    landOnTheFloor();
}
void reaction32() {
    setReactionDown(0x20);
    landOnTheFloor();
}
void reaction33() {
    setReactionDown(0x21);
}
// The lighter reaction 0x0C needs an attack of kind 0, no counter hit, and a defender who is
// neither stunned nor already flagged as knocked out. Failing one of these gives the knockdown
// 0x0D.
void reactionA() {
    if (defenderByte(F::kKnockedOut) != 0 || defenderByte(F::kStunned) != 0 ||
        attackByte(R::kAttackKind) != 0 || defenderCounterHit())
        return setReactionDown(0x0D);
    setReaction(0x0C);
}
// testSetting3Bit1 answers in flagResult, which is read before anything else can change it. A
// nonzero answer, a pooled hitter or an attack kind other than 0 knocks the defender down without
// asking reactionA.
void reactionB() {
    testSetting3Bit1();
    if (gCpu.flagResult != 0 || isPooledObject(gCpu.A6) || attackByte(R::kAttackKind) != 0)
        return setReactionDown(0x0D);
    reactionA();
}

using Rt = Routine;
constexpr Rt r0 = &reaction0, r3 = &reaction3, r4 = &reaction4, r5 = &reaction5, r6 = &reaction6,
             r7 = &reaction7, r8 = &reaction8, r9 = &reaction9, r10 = &reaction10, r11 = &reaction11,
             rD = &reactionD, rK = &reactionK, rN = &reactionN, r16 = &reaction16, r17 = &reaction17,
             r21 = &reaction21, r24 = &reaction24, r30 = &reaction30, r32 = &reaction32, r33 = &reaction33,
             rA = &reactionA, rB = &reactionB;

// Rows 34 to 47 hold the default of each table.
constexpr Rt kGroundReactionRows[48] = {
    r0,  r0, r0, r3, r4, r5, r6,  r7, r8,  r9,  r10, r11, rD, rD, rK, rK, r16, r17, rK, rN, rN, r21, rN, rN,
    r24, rK, rK, rK, rK, rK, r30, r5, r32, r33, r0,  r0,  r0, r0, r0, r0, r0,  r0,  r0, r0, r0, r0,  r0, r0};
// The row number is the attack's reaction kind. Kind 4 shows how the three tables differ: the
// ground table gives 4 or 0x0A, this one gives 0x0C or 0x0D, and the knock-out table gives 0x0D.
constexpr Rt kAirReactionRows[48] = {rA,  rA,  rA, rA,  rA,  rA,  rA,  rA,  rA,  rA, rA, rA, rA, rD, rD,  rD,
                                     rB,  rB,  rK, r21, r21, r21, r24, r24, r24, rK, rK, rK, rK, rD, r30, rK,
                                     r32, r33, rD, rD,  rD,  rD,  rD,  rD,  rD,  rD, rD, rD, rD, rD, rD,  rD};
// Every routine listed here goes through setReactionDown, so kKnockedOut is set whichever row is
// taken. Rows 0 to 17 all end in 0x0D, and rows 18 to 33 keep more particular reactions.
constexpr Rt kKnockOutReactionRows[48] = {
    rD,  rD, rD, rD, rD, rD, rD,  rD, rD,  rD,  rD, rD, rD, rD, rD, rD, rD, rD, rK, r21, r21, r21, r24, r24,
    r24, rK, rK, rK, rK, rK, r30, rK, r32, r33, rD, rD, rD, rD, rD, rD, rD, rD, rD, rD,  rD,  rD,  rD,  rD};
constexpr RoutineTable kGroundReactionTable{kGroundReactionRows, "GroundReactionTable"};
constexpr RoutineTable kAirReactionTable{kAirReactionRows, "AirReactionTable"};
constexpr RoutineTable kKnockOutReactionTable{kKnockOutReactionRows, "KnockOutReactionTable"};

// The jump index is twice the row number: reaction kind 5 gives 10, which selects row 5.
s32 reactionIndex() {
    return 2 * static_cast<s32>(attackByte(R::kReactionKind));
}

} // namespace

void checkSpecialDefence() {
    // Stored per attacker slot before the outcome is known, so an absorbed or blocked attack
    // counts as seen as well. testAttackAgainstBodyBoxes compares this byte with the full number
    // in the record: 0x03 is stored as 3 and matches next time, while 0x83 is also stored as 3,
    // does not match, and can land again.
    setDefenderByte(F::kLastHitNumber + read8(gCpu.A6 + F::kAttackerSlot), attackByte(R::kHitNumber) & 0x7F);
    const s8 code = static_cast<s8>(defenceFrameCode(gCpu.A1));
    // The code is signed here, so 0xFF is -1 and takes the ordinary path.
    if (code < 4 || code > 9)
        return applyHitReaction();
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    // Code 4 gives index 0 and code 9 gives index 10, the last of the six rows.
    kSpecialDefenceTable.jump(2 * (code - 4));
    const bool absorbed = gCpu.D0 == 1;
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    if (absorbed) {
        // applyPlayerHit tests this word and then leaves out damage, hit stop and spark.
        write16(wramAddress(WorkRamGlobals::kHitAbsorbed), 1);
        return;
    }
    applyHitReaction();
}

// Wipes what an earlier hit left, copies the attack's parameters to the defender, classifies the
// hit, then splits into blocked and landed. The counter flag has to be settled before
// applyHitOutcome, whose stun bonus and reaction depend on it. The contact, direction and gauge
// steps at the end run for both results.
void applyHitReaction() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    auto restore = [&] {
        gCpu.A6 = hitter;
        gCpu.A1 = defender;
        gCpu.A3 = record;
    };
    // The table holds one byte per character slot, with the slot masked to 0 to 31, so pooled
    // objects are passed over.
    if (!isPooledObject(hitter))
        write8(hitter + F::kCancelWindow, read8(playersData(PlayersData::kCancelWindowTable +
                                                            (read8(hitter + F::kCharacterSlot) & 31))));
    // Contact is noted as 1 for now; noteBlockedContact changes it to 0xFF if the hit turns out to
    // be blocked.
    write8(hitter + F::kAttackContact, 1);
    write8(wramAddress(WorkRamGlobals::kBlockedHit), 0);
    setDefenderByte(F::kStunDecayTimer, 180);
    setDefenderByte(F::kGuardRecoveryDelay, 90);
    setDefenderByte(F::kDownTimer, 0);
    setDefenderByte(F::kCounterHit, 0);
    setDefenderByte(F::kByte23A, 0);
    setDefenderByte(F::kProjectileContact, 0);
    write16(wramAddress(WorkRamGlobals::kCounterHitNow), 0);
    write16(wramAddress(WorkRamGlobals::kCounterKnockdown), 0);
    // An earlier stun ends here. applyHitOutcome tests kStunned again, and a nonzero value there
    // has been set after this point.
    if (defenderByte(F::kStunned) != 0) {
        setDefenderByte(F::kStunned, 0);
        setDefenderByte(F::kRingFlag, 0);
    }
    setDefenderByte(F::kKnockbackRow, attackByte(R::kReactionParameter));
    setDefenderByte(F::kDownTimer, attackByte(R::kFallParameter));
    // Object type 0x22 gives knockback kind 0 whatever its attack record says.
    const bool type22 = isPooledObject(hitter) && read8(hitter + 2) == 0x22;
    setDefenderByte(F::kKnockbackKind, type22 ? 0 : attackByte(R::kKnockbackKind));
    // Once set, the flag is kept: an ordinary hit that follows does not clear it here.
    if (defenderByte(F::kHitByGaugeAttack) == 0)
        setDefenderByte(F::kHitByGaugeAttack, read8(hitter + F::kGaugeAttack));
    u8 kind = 0;
    // The first match wins. A gauge attack gives 3 even on a defender open to a counter hit, a
    // negative kAirborne gives 2, and a counter hit gives 1. kCounterHit is therefore set here
    // just for kind 1.
    if (defenderByte(F::kHitByGaugeAttack) != 0) {
        kind = 3;
    } else if (static_cast<s8>(defenderByte(F::kAirborne)) < 0) {
        kind = 2;
    } else if (defenderByte(F::kCounterHittable) != 0 &&
               static_cast<s8>(defenderByte(F::kCounterGroupByte)) >= 0) {
        kind = 1;
        setDefenderByte(F::kCounterHit, 1);
        write16(wramAddress(WorkRamGlobals::kCounterHitNow), 1);
    }
    setDefenderByte(F::kHitKind, kind);
    takeOutOfMove(defender, 0x202);
    const s8 code = static_cast<s8>(defenceFrameCode(defender));
    bool blocked = false;
    // Zero and negative frame codes cannot guard, and a nonzero kStunRecovery skips the test, so
    // in these cases the hit lands.
    if (code > 0 && defenderByte(F::kStunRecovery) == 0) {
        gCpu.D0 = static_cast<u8>(code);
        gCpu.D1 = attackByte(R::kGuardBreak);
        testGuard();
        blocked = gCpu.D0 != 0;
        restore();
    }
    if (blocked) {
        write8(wramAddress(WorkRamGlobals::kBlockedHit), 1);
        // 0xFF is negative as a signed byte, which is how the later steps recognise a block.
        // gainContactGauge below already relies on it.
        setDefenderByte(F::kReactionKind, 0xFF);
        setDefenderByte(F::kGuardRecoveryDelay, 120);
        setDefenderByte(F::kGuardDelayCap, 30);
        addGuardDamage();
        restore();
    } else {
        applyHitOutcome();
        restore();
        testSetting4Bit0();
        // kKnockedOut is read after applyHitOutcome because the chosen reaction sets it. A fall
        // parameter with its top bit set, such as 0x80, was copied to kDownTimer above, so the
        // timer is zeroed and kHeavyKnockdown is set in its place.
        if (gCpu.flagResult == 0 && defenderByte(F::kKnockedOut) != 0 &&
            static_cast<s8>(attackByte(R::kFallParameter)) < 0) {
            setDefenderByte(F::kDownTimer, 0);
            setDefenderByte(F::kHeavyKnockdown, 1);
        }
    }
    // Has to follow the guard decision, since it reads kBlockedHit before it starts slow motion.
    noteObjectContact();
    restore();
    setHitDirection();
    restore();
    gainContactGauge();
    restore();
}

// Takes a frame code in D0 and guard-break bits in D1, and answers 1 for a block. Codes 4 and 7 to
// 9 cannot block, so a special frame that refused to take over is hit. For codes 1 to 3, bit code
// - 1 breaks the guard: code 2 blocks bits 1 but not bits 2. Code 0 must not come with nonzero
// bits, as the shift count would be out of range; applyHitReaction passes codes above 0.
void testGuard() {
    const u32 code = lowByte(gCpu.D0), bits = lowByte(gCpu.D1);
    bool blocks;
    if (code == 4 || code == 7 || code == 8 || code == 9)
        blocks = false;
    else if (bits == 0)
        blocks = true;
    else if (code == 5)
        blocks = (bits & 1) == 0;
    else if (code == 6)
        blocks = (bits & 2) == 0;
    else
        blocks = code > 8 || ((bits >> (code - 1)) & 1) == 0;
    gCpu.D0 = blocks ? 1 : 0;
    gCpu.flagResult = static_cast<s32>(gCpu.D0);
}

// Counts the hit, adds the stun and then picks the reaction table. addStunAndCheck has to come
// before the tests of vitality and kStunned, which decide the table.
void applyHitOutcome() {
    const BoardAddress hitter = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    countComboHit();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    setDefenderByte(F::kProjectileCancel, 1);
    u8 bonus = 24;
    if (defenderByte(F::kHitByGaugeAttack) == 0) {
        const u8 attackKind = attackByte(R::kAttackKind);
        bonus = attackKind == 0 ? 12 : attackKind == 1 ? 18 : 24;
    }
    bonus = static_cast<u8>(bonus + attackByte(R::kStunBonus));
    // The share is taken before the CPU addition: half for a counter hit, otherwise a quarter.
    // Attack kind 1 with a kStunBonus of 6 makes 24, so the share is 12 or 6. A CPU defender at
    // power level 10 then has the bonus itself raised by 5 to 29.
    setDefenderByte(F::kStunBonusShare, defenderCounterHit() ? bonus >> 1 : bonus >> 2);
    if (defenderByte(F::kCpuControlled) != 0)
        bonus = static_cast<u8>(bonus + ((defenderByte(F::kPowerLevel) >> 1) & 15));
    setDefenderByte(F::kStunBonus, bonus);
    addStunAndCheck();
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    if (defenderByte(F::kByte270) == 2)
        setDefenderByte(F::kByte270, 3);
    // The test is for a negative word, so a defender left with exactly 0 still gets an ordinary
    // reaction.
    if (static_cast<s16>(read16(defender + F::kVitality)) < 0)
        return applyKnockOutReaction();
    // A stunned defender uses the air table even while standing on the ground.
    if (defenderByte(F::kStunned) != 0 || defenderByte(F::kAirborne) != 0)
        return kAirReactionTable.jump(reactionIndex());
    kGroundReactionTable.jump(reactionIndex());
}

void applyKnockOutReaction() {
    // A grounded defender whose hit was blocked is not put down: it gets reaction 5, or 0x0B when
    // crouching, and kKnockedOut is left alone.
    if (defenderByte(F::kAirborne) == 0 && read8(wramAddress(WorkRamGlobals::kBlockedHit)) != 0) {
        setDefenderByte(F::kCounterHit, 0);
        setReaction(defenderCrouching() ? 0x0B : 5);
        return applyAirRule();
    }
    setDefenderByte(F::kKnockedOut, 1);
    setDefenderByte(F::kProjectileCancel, 1);
    setDefenderByte(F::kGuardCrushBits, 0);
    setReaction(attackByte(R::kReactionKind));
    // The flag keeps further hits on a beaten defender from starting the slow motion again.
    if (defenderByte(F::kKoTimersStarted) == 0) {
        setDefenderByte(F::kKoTimersStarted, 1);
        startHitSlowMotion(15, 8, 2);
    }
    kKnockOutReactionTable.jump(reactionIndex());
}

// Leaves the push direction on the defender. A negative mode ignores facing and compares X, giving
// 0 when the hitter is level with the defender or at a greater X. Mode 2 gives 0 when the defender
// is more than 0xC0 beyond the middle layer's X. Otherwise the hitter's facing is XORed with the
// mode, so 0 keeps it and 1 flips it.
void setHitDirection() {
    u8 direction = read8(gCpu.A6 + F::kFacing);
    const s8 mode = static_cast<s8>(attackByte(R::kPushDirectionMode));
    if (mode < 0) {
        direction = read16(gCpu.A6 + F::kX) >= read16(gCpu.A1 + F::kX) ? 0 : 1;
    } else if (mode == 2) {
        const s16 fromMiddle =
            static_cast<s16>(read16(gCpu.A1 + F::kX) - read16(wramAddress(WorkRamGlobals::kMiddleLayerX)));
        direction = fromMiddle > 0xC0 ? 0 : 1;
    } else {
        direction ^= static_cast<u8>(mode);
    }
    setDefenderByte(F::kPushDirection, direction);
}

// Sets the pause timers of both sides. Each table row has four bytes, a pair for a landed hit and
// a pair for a block, with the attacker's value first, so kReactionKind must already be final.
void applyHitStop() {
    const BoardAddress attacker = gCpu.A6, defender = gCpu.A1;
    const s8 h = static_cast<s8>(attackByte(R::kHitStop));
    if (h < 0) {
        write8(attacker + F::kHitStopTimer, 0);
        write8(defender + F::kHitStopTimer, 0);
        return;
    }
    // When this byte is set, both timers keep the values they had.
    if (read8(attacker + F::kGaugeBlocked) != 0)
        return;
    // The table has 32 rows and row n holds n: a longer hit stop is its own value.
    const bool blocked = static_cast<s8>(defenderByte(F::kReactionKind)) < 0;
    const BoardAddress row =
        playersData(PlayersData::kHitStopTable + 4 * static_cast<u32>(h) + (blocked ? 2 : 0));
    // From 32 upwards the row address lies past the table, so it is computed but not read.
    const u8 own = h < 32 ? read8(row) : static_cast<u8>(h);
    const u8 other = h < 32 ? read8(row + 1) : static_cast<u8>(h);
    // A guard crush pauses both sides for at least 16 and skips the halving and the counter bonus
    // below.
    if (defenderByte(F::kGuardCrushBits) != 0) {
        write8(attacker + F::kHitStopTimer, std::max<u8>(own, 16));
        write8(defender + F::kHitStopTimer, std::max<u8>(other, 16));
        return;
    }
    if (defenderByte(F::kHitByGaugeAttack) != 0) {
        write8(attacker + F::kHitStopTimer, own >> 1);
        // When a gauge attack comes from a pooled object, the defender's timer stays as it was.
        if (!isPooledObject(attacker))
            write8(defender + F::kHitStopTimer, other >> 1);
    } else {
        write8(attacker + F::kHitStopTimer, own);
        write8(defender + F::kHitStopTimer, other);
    }
    if (read16(wramAddress(WorkRamGlobals::kCounterKnockdown)) != 0) {
        // Adds 16 with a ceiling of 30: a timer of 10 becomes 26, and 20 becomes 30.
        for (BoardAddress r : {attacker, defender})
            write8(r + F::kHitStopTimer, std::min<u8>(static_cast<u8>(read8(r + F::kHitStopTimer) + 16), 30));
    }
}

// Places the effect between the attack box and the nearest body box. It reads the distances and
// centres stored by the box tests, and the reaction and counter marks left by applyHitReaction.
void spawnContactSpark() {
    const BoardAddress defender = gCpu.A1, record = gCpu.A3;
    u32 nearest = 0;
    // The comparison includes equality, so a tie goes to the later box.
    for (u32 k = 1; k < 3; ++k)
        if (read16(defender + F::kBodyBoxDistance + 2 * k) <=
            read16(defender + F::kBodyBoxDistance + 2 * nearest))
            nearest = k;
    // Each box has eight bytes: attack X, hurt X, attack Y, hurt Y. They are copied to the shared
    // centre fields because those hold the last box tested, which need not be the nearest.
    const BoardAddress centres = defender + F::kBodyBoxCentres + 8 * nearest;
    const u16 attackX = read16(centres), hurtX = read16(centres + 2);
    const u16 attackY = read16(centres + 4), hurtY = read16(centres + 6);
    write16(defender + F::kAttackBoxCentreX, attackX);
    write16(defender + F::kHurtBoxCentreX, hurtX);
    write16(defender + F::kAttackBoxCentreY, attackY);
    write16(defender + F::kHurtBoxCentreY, hurtY);
    u8 subtype = 24, parameter = 18;
    if (read8(defender + F::kGuardCrushBits) == 0) {
        subtype = read8(record + R::kSparkKind);
        parameter = read8(record + R::kSparkParameter);
        if (static_cast<s8>(read8(defender + F::kReactionKind)) < 0) {
            // Clearing bit 0 gives an even offset into two-byte rows, so spark kinds 6 and 7 read
            // the same pair. An attack without chip then has that pair replaced by 26 and 0.
            const BoardAddress pair = playersData(PlayersData::kBlockSparkTable + (subtype & 0xFE));
            subtype = read8(pair);
            parameter = read8(pair + 1);
            if (read8(record + R::kChip) == 0) {
                subtype = 26;
                parameter = 0;
            }
        }
    }
    // The attacker comes from the globals because A6 may be a projectile, while the character slot
    // and gauge level wanted here are those of the player behind it.
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    if (read8(attacker + F::kCharacterSlot) == 6 && static_cast<s8>(read8(attacker + F::kGaugeLevel)) < 0 &&
        parameter >= 1 && parameter <= 4)
        parameter = static_cast<u8>(parameter + 8);
    // A zero flagResult means no effect object was obtained. The spark is dropped and the hit
    // itself stands.
    takeEffectObject();
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress spark = gCpu.A4;
    using Spark = HitSparkField;
    write8(spark + Spark::kActive, 1);
    write8(spark + Spark::kObjectType, 4);
    write8(spark + Spark::kObjectSubtype, subtype);
    write8(spark + Spark::kSoundClass, parameter);
    write16(spark + Spark::kOwner, wordFromAddress(defender));
    write8(spark + Spark::kPlayerSide, read8(attacker + F::kPlayerSide));
    write8(spark + Spark::kNoJitter, 0);
    write16(spark + Spark::kSoundAndFlash, 0);
    if (read16(wramAddress(WorkRamGlobals::kCounterHitNow)) != 0) {
        write8(spark + Spark::kFlashFrames, 2);
        write8(spark + Spark::kSoundColumn, 4);
    }
    // Comes after the counter-hit choice so that column 2 replaces column 4 for a finishing hit or
    // a counter knockdown; the flash frames stay.
    if (static_cast<s16>(read16(defender + F::kVitality)) < 0 ||
        read16(wramAddress(WorkRamGlobals::kCounterKnockdown)) != 0)
        write8(spark + Spark::kSoundColumn, 2);
    // The midpoint uses a signed 16-bit difference: hurt X 100 with attack X 120 gives 110, and
    // with attack X 80 gives 90.
    write16(spark + F::kX, static_cast<u16>(hurtX + (static_cast<s16>(attackX - hurtX) >> 1)));
    write16(spark + F::kY, static_cast<u16>(hurtY + (static_cast<s16>(attackY - hurtY) >> 1)));
}

// Pays the records named in the globals, so a projectile's hit feeds its owner. A block halves the
// attacker's gain, 7 becoming 3, and pays the defender nothing here, while a landed hit pays the
// defender 3. A6 is kept in kSavedA6, so addGauge must leave that long alone.
void gainContactGauge() {
    write32(wramAddress(WorkRamGlobals::kSavedA6), gCpu.A6);
    const bool blocked = static_cast<s8>(defenderByte(F::kReactionKind)) < 0;
    u8 gain = attackByte(R::kGaugeGain);
    if (blocked)
        gain >>= 1;
    const BoardAddress defender = gCpu.A1, record = gCpu.A3;
    gCpu.A6 = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    gCpu.D0 = gain;
    addGauge();
    if (!blocked) {
        gCpu.A6 = hitGlobalRecord(WorkRamGlobals::kCurrentDefender);
        gCpu.D0 = 3;
        addGauge();
    }
    gCpu.A6 = read32(wramAddress(WorkRamGlobals::kSavedA6));
    gCpu.A1 = defender;
    gCpu.A3 = record;
}

// Must follow applyHitReaction, which has just written 1 to the contact byte. For a pooled hitter
// the player behind it gets the blocked mark too.
void noteBlockedContact() {
    if (static_cast<s8>(defenderByte(F::kReactionKind)) >= 0)
        return;
    write8(gCpu.A6 + F::kAttackContact, 0xFF);
    if (isPooledObject(gCpu.A6))
        write8(hitGlobalRecord(WorkRamGlobals::kCurrentAttacker) + F::kProjectileContact, 0xFF);
}

// Marks contact on both sides when the hitter is a pooled object. Types 0x17 and 0x22 set the
// defender's object-hit mark but leave the projectile contact bytes alone.
void noteObjectContact() {
    if (!isPooledObject(gCpu.A6))
        return;
    setDefenderByte(F::kObjectHitThisFrame, 1);
    const u8 type = read8(gCpu.A6 + 2);
    if (type == 0x17 || type == 0x22)
        return;
    write8(hitGlobalRecord(WorkRamGlobals::kCurrentAttacker) + F::kProjectileContact, 1);
    setDefenderByte(F::kProjectileContact, 0xFF);
    // A beaten defender is left out, so the values here do not replace the slow motion started for
    // the knock-out.
    if (read8(wramAddress(WorkRamGlobals::kBlockedHit)) == 0 &&
        static_cast<s16>(read16(gCpu.A1 + F::kVitality)) >= 0 && read8(gCpu.A6 + F::kSlowOnHit) != 0)
        startHitSlowMotion(15, 2, 2);
}

} // namespace board
