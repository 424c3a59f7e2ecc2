/*
 * Decides which move of forms 17 and 19 begins, for the player and for the computer, and starts
 * it. The player's input goes through the candidate chain, and the computer's choice through a
 * table of tests indexed by move. A start routine stores the routine and move number in the
 * character's record, and the dispatch at the end uses that number to run the move from a table
 * shared by both forms. Answers and addresses pass through gCpu, so registers and flags have to be
 * reloaded or set around calls.
 */
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot17::entries {

namespace {

constexpr u8 kS17AttachedType = 0x11;
// Strengths go 0, 2, 4, so a reversal has the highest whichever buttons were pressed.
constexpr u8 kS17ReversalStrength = 4;
constexpr u16 kS17GaugeMoveCost = 48;
constexpr u16 kS17DiveGauge = 5; // the computer's own, lower bar for the dive
constexpr u16 kS17DiveHeight = 24;
constexpr u8 kNormalAttackAction = 0x0A;
constexpr u16 kNormalAttackState = 0x0002;

bool gaugeAtLeast(u16 amount) {
    return self16(S17::kGauge) >= amount;
}

// The reversal's opponent freeze, own protection and animation of set 1, by form.
struct ReversalRow {
    u8 opponentFreeze;
    // In all four rows this is 4 more than opponentFreeze, for instance 0x17 (23) against 0x13
    // (19). Keep that lead when changing a row, or the protection no longer outlasts the
    // opponent's freeze by the same margin.
    u8 safe;
    u32 animation;
};
constexpr ReversalRow kAirReversal17{0x13, 0x17, 8};
constexpr ReversalRow kAirReversal19{0x18, 0x1C, 0x0A};
constexpr ReversalRow kGroundReversal17{0x10, 0x14, 7};
constexpr ReversalRow kGroundReversal19{0x13, 0x17, 9};

void startReversal(u8 move, const ReversalRow& row) {
    gCpu.A4 = selfOpponent();
    setSelf32(S17::kRoutine, kS17SpecialMove);
    setSelf8(S17::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S17::kCounterHittable, 1);
    setSelf8(S17::kCrouchPosture, 0);
    setSelf8(S17::kStrength, kS17ReversalStrength);
    setSelf8(S17::kHitStopTimer, 0);
    run(&spawnEffect5ForCharacter);
    // Loaded again so that the freeze below lands on the opponent whatever address the effect
    // routine left in A4.
    gCpu.A4 = selfOpponent();
    write8(gCpu.A4 + S17::kHitStopTimer, row.opponentFreeze);
    setSelf8(S17::kInvulnerableTimer, row.safe);
    animationSet1(row.animation);
}

// 1: the pair-button gauge move; from a jump only outside the gauge mode, and it keeps its facing.
void pairStart() {
    setSelf32(S17::kRoutine, kS17GaugeMove);
    setSelf8(S17::kSpecialMoveNumber, kS17PairGaugeMove);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2: the dive, from low in a jump only.
bool diveAllowed() {
    // Signed on both sides, so heights below zero compare correctly. With the floor at 40 the
    // ceiling is 64: a Y of 64 may dive, 65 may not. A grounded character would pass this too,
    // hence the separate airborne test.
    const s16 ceiling = static_cast<s16>(self16(S17::kFloorY) + kS17DiveHeight);
    return form19() && selfLevel() == 0 && gaugeAtLeast(kS17GaugeMoveCost) && airborne() &&
           static_cast<s16>(self16(S17::kY)) <= ceiling;
}
// Sets the fields itself instead of using startCommandMove, and does not call faceOpponent, since
// the move begins in the middle of a jump.
void diveStart() {
    setSelf8(S17::kForceStrong, self8(S17::kMoveByte254));
    setSelf32(S17::kRoutine, kS17GaugeMove);
    setSelf8(S17::kSpecialMoveNumber, kS17DiveAndHops);
    setSelf8(S17::kCounterHittable, 1);
    run(&chooseStrengthByLevel7000);
}

// 3-5: the ground gauge moves.
bool move0CAllowed() {
    return form19() && selfLevel() <= 0 && gaugeAtLeast(kS17GaugeMoveCost);
}
void move0CStart() {
    startCommandMove(kS17GaugeMove, kS17Move0C, true);
    run(&chooseStrengthByLevel7000);
}
bool dashGrabAllowed() {
    return form17() && selfLevel() <= 0 && gaugeAtLeast(kS17GaugeMoveCost);
}
void dashGrabStart() {
    startCommandMove(kS17GaugeMove, kS17DashGrab, true);
    run(&chooseStrengthByLevel);
}
// Level 0 only, whereas the dash grab and move 0x0C also accept a negative level.
bool lingeringHitAllowed() {
    return form17() && selfLevel() == 0 && gaugeAtLeast(kS17GaugeMoveCost);
}
void lingeringHitStart() {
    startCommandMove(kS17GaugeMove, kS17LingeringHit, true);
    run(&chooseStrengthByLevel);
}

// 6-9: the special moves of each form; move 4 belongs to both at a negative level.
bool move04Allowed() {
    return form19() || selfLevel() < 0;
}
void edgeLeapStart() {
    startCommandMove(kS17SpecialMove, kS17EdgeLeap, true);
    run(&readStrengthGroup7000);
}
void move04Start() {
    startCommandMove(kS17SpecialMove, kS17Move04, true);
    run(&readStrengthGroup0700);
}
void bouncingRiseStart() {
    startCommandMove(kS17SpecialMove, kS17BouncingRise, true);
    run(&readStrengthGroup7000);
}
void flurryStart() {
    startCommandMove(kS17SpecialMove, kS17Flurry, true);
    run(&readStrengthGroup0700);
}

// 10: the form change. Busy in a normal attack, or refused, the request waits for the next
// return to neutral (two requests cancel out) and the chain goes on with button 15.
bool formChangeAllowed() {
    return selfLevel() != -1;
}
bool inNormalAttack() {
    // The starts write 32 bits at kRoutine, but only the word at that address is compared here.
    // The action must match as well, because the state word alone does not single out a normal
    // attack.
    return self16(S17::kRoutine) == kNormalAttackState && self8(S17::kAction) == kNormalAttackAction;
}
void askLater() {
    // Only the low bit is ever tested: one request makes a change due, a second makes it not due.
    // A wrap from 255 to 0 keeps that parity.
    setSelf8(S17::kPendingSlotToggle, self8(S17::kPendingSlotToggle) + 1);
}
void formChangeAdmission() {
    // In a normal attack the state check is skipped altogether, and the request is only counted.
    if (!inNormalAttack() && ask(&checkState0204Entry))
        return answerTest(true);
    askLater();
    answerTest(false);
}
void formChangeStart() {
    setSelf32(S17::kRoutine, kS17SpecialMove);
    setSelf8(S17::kSpecialMoveNumber, kS17FormChange);
    faceOpponent();
}

// 11-12: button 15, and the two-group gauge move the ground reversal starts.
bool button15Allowed() {
    return self8(S17::kGaugeModeActive) != 0 || self8(S17::kSetupPermission) != 0;
}
void button15Start() {
    setSelf32(S17::kRoutine, kS17SpecialMove);
    setSelf8(S17::kSpecialMoveNumber, kS17Button15);
    faceOpponent();
}

// Each row holds the input test, its progress field (0 for the plain button tests), the condition,
// the admission check and the start. Order matters: a form change that is put off answers false
// and relies on button 15 coming next. The last row has no condition and shares its start with the
// computer's ground reversal.
constexpr CommandCandidate kS17Candidates[] = {
    {&testPairWithGauge, S17::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand36, S17::kStep36, &diveAllowed, &checkGaugeCostMove, &diveStart},
    {&checkCommand39, S17::kStep39, &move0CAllowed, &checkGaugeLevelMove, &move0CStart},
    {&checkCommand40, S17::kStep40, &dashGrabAllowed, &checkGaugeLevelMove, &dashGrabStart},
    {&checkCommand37, S17::kStep37, &lingeringHitAllowed, &checkGaugeLevelMove, &lingeringHitStart},
    {&checkCommand18, S17::kStep18, &form19, &checkState0204Entry, &edgeLeapStart},
    {&checkCommand21, S17::kStep21, &move04Allowed, &checkState0204Entry, &move04Start},
    {&checkCommand54, S17::kStep54, &form17, &checkState0204Entry, &bouncingRiseStart},
    {&checkCommand01, S17::kStep01, &form17, &checkState0204Entry, &flurryStart},
    {&slot17TestFormCommand, 0, &formChangeAllowed, &formChangeAdmission, &formChangeStart},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
    {&testPunchKickSameStrength, S17::kStepPair, nullptr, &checkGaugeMove, &slot17CpuReversalGround},
};

// --- computer move tests ---

void answerIf(bool yes) {
    answerTest(yes);
}
void slot17CpuTestMove00() {
    if (!form17())
        return answerIf(false);
    // A passing test also prepares the move: the flurry's button group is taken from the requested
    // start direction.
    setSelf8(S17::kButtonGroup, self8(S17::kStartDirection));
    answerIf(true);
}
void slot17CpuTestMove02() {
    answerIf(form17());
}
void slot17CpuTestMove04() {
    answerIf(selfLevel() == 0 || form19());
}
void slot17CpuTestMove06() {
    answerIf(selfLevel() >= 0 && form19());
}
void slot17CpuTestMove08() {
    answerIf(selfLevel() == 0 && form17() && gaugeAtLeast(kS17GaugeMoveCost));
}
void slot17CpuTestMove0A() {
    answerIf(selfLevel() <= 0 && form17() && gaugeAtLeast(kS17GaugeMoveCost));
}
void slot17CpuTestMove0C() {
    answerIf(selfLevel() <= 0 && form19() && gaugeAtLeast(kS17GaugeMoveCost));
}
// A gauge of 5 to 47 passes here although diveAllowed would refuse it, and the height is not
// tested.
void slot17CpuTestMove0E() {
    answerIf(selfLevel() == 0 && form19() && gaugeAtLeast(kS17DiveGauge));
}

// Move numbers go up in twos, so move 0x0A is row 5 and the form change, 0x10, is row 8. This
// table and the move table below must keep the same order.
constexpr Routine kS17CpuTestRows[kS17MoveCount] = {
    &slot17CpuTestMove00,  &slot17CpuTestMove02, &slot17CpuTestMove04, &slot17CpuTestMove06,
    &slot17CpuTestMove08,  &slot17CpuTestMove0A, &slot17CpuTestMove0C, &slot17CpuTestMove0E,
    &testLevelNotNegative, &cpuTestStockFlag,    &cpuTestAlways,       &cpuTestAlways,
    &cpuTestAlways,
};
constexpr RoutineTable kS17CpuTestTable{kS17CpuTestRows, "slot 17 computer move tests"};

// The human and the computer share one table; move 0x10 is the core's form change.
constexpr Routine kS17MoveRows[kS17MoveCount] = {
    &slot17Move00, &slot17Move02,  &slot17Move04, &slot17Move06, &slot17Move08, &slot17Move0A, &slot17Move0C,
    &slot17Move0E, &runFormChange, &slot17Move12, &slot17Move14, &slot17Move16, &slot17Move18,
};
constexpr RoutineTable kS17MoveTable{kS17MoveRows, "slot 17 moves"};

} // namespace

} // namespace board::slot17::entries

namespace board::slot17 {

// The slot is stored first because the two loaders take no argument. A0 is kept in the record
// across them and restored, so the caller's table address survives.
void switchToForm(u8 slot) {
    setSelf8(S17::kCharacterSlot, slot);
    setSelf32(S17::kSavedTableBase, gCpu.A0);
    run(&loadCharacterTables);
    run(&reloadCharacterBoxes);
    gCpu.A0 = self32(S17::kSavedTableBase);
}

} // namespace board::slot17

namespace board {

void slot17CommandInput() {
    using namespace slot17;
    runCommandChain(slot17::entries::kS17Candidates);
}

void slot17TestFormCommand() {
    using namespace slot17;
    // Form 17 with nothing pending tests the 7000 buttons. Once a change is due it tests the 0700
    // buttons, as form 19 does with nothing pending, so holding the first command does not count
    // twice.
    const bool due = (self8(S17::kPendingSlotToggle) & 1) != 0;
    // The command that asked for a change does not cancel it: the other form's command does.
    const bool heavyGroup = form17() != due;
    const bool pressed = ask(heavyGroup ? &testAllButtons7000 : &testAllButtons0700);
    // The answer is given both ways, in D0 as all ones or zero and in the result flag.
    gCpu.D0 = pressed ? 0xFFFFFFFFu : 0;
    gCpu.flagResult = pressed ? 1 : 0;
    gCpu.flagCarry = 0;
}

void slot17CpuTakeWantedForm() {
    using namespace slot17;
    const u8 wanted = (self8(S17::kCpuFormFlags) & kS17CpuWantsForm19) != 0 ? kSlot19 : kSlot17;
    // Tables and boxes are reloaded only when the form really differs.
    if (self8(S17::kCharacterSlot) != wanted)
        switchToForm(wanted);
}

void slot17CpuMoveCheck() {
    using namespace slot17;
    // The switch has to come before the dispatch, because the tests ask for the current form. If
    // form 19 is asked for move 0x0A with the flag clear, it becomes form 17 first and the test
    // can pass. Moves from 0x10 up, and level -1, keep the current form.
    if (selfLevel() != -1 && self8(S17::kSpecialMoveNumber) < kS17FormChange)
        slot17CpuTakeWantedForm();
    dispatchMove(slot17::entries::kS17CpuTestTable);
}

void slot17CpuReversalAir() {
    using namespace slot17;
    slot17::entries::startReversal(kS17AirReversal, form17() ? slot17::entries::kAirReversal17
                                                             : slot17::entries::kAirReversal19);
}

void slot17CpuReversalGround() {
    using namespace slot17;
    // At level 0 the air reversal's number and row are used even from the ground: form 17 then
    // freezes the opponent for 19 instead of 16.
    if (selfLevel() == 0)
        return slot17CpuReversalAir();
    slot17::entries::startReversal(kS17GroundReversal, form17() ? slot17::entries::kGroundReversal17
                                                                : slot17::entries::kGroundReversal19);
}

void slot17RoundSetup() {
    using namespace slot17;
    // Kept before the call, which hands back the object in A4 and may change other registers.
    const BoardAddress player = gCpu.A6;
    run(&takeAttachedObject);
    // With no object to take, the link is left unwritten and the setup still goes on to clear the
    // owner.
    if (gCpu.flagResult != 0) {
        const BoardAddress object = gCpu.A4;
        write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
        write8(object + AttachedField::kObjectType, slot17::entries::kS17AttachedType);
        write16(object + AttachedField::kOwner, wordFromAddress(player));
        write8(object + AttachedField::kObjectSubtype, self8(S17::kCharacterSlot));
        // The link runs both ways, each record holding the other's address as a word.
        setSelf16(S17::kAttachedLink, wordFromAddress(object));
    }
    setSelf16(S17::kOwner, 0);
}

void slot17SpecialMoveDispatch() {
    using namespace slot17;
    dispatchMove(slot17::entries::kS17MoveTable);
}

} // namespace board
