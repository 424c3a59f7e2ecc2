/*
 * Decides which move slot 30 may start and routes a running move or ground attack to its phase
 * routine. A human's input goes through a candidate chain that tests the command, the move's own
 * condition and the player's state, then writes the state long and the move number. The computer
 * asks a table of tests by move number instead. Both ways lead to the same move table. Answers
 * pass through the emulated registers and flags, and A6 must be the player throughout.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S30 = Slot30Field;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace entries30 {
namespace {

using generic::airborne;
using generic::ask;
using generic::run;

constexpr u16 kGaugeMoveCost = 48;
constexpr u16 kFullGauge = 144;

u16 fightStateWord() {
    return wordAt(WorkRamGlobals::kFightState);
}
// Tests the raw link only; whether it names a player record is checked by partnerRecord.
bool linked() {
    return self16(S30::kPartnerLink) != 0;
}
bool gaugeAtLeast(u16 amount) {
    return self16(S30::kGauge) >= amount;
}
bool setting2Bit3() {
    return ask(&testSetting2Bit3);
}

// The writes every row but the pair's airborne branch makes: the state long, the move, the facing.
void begin(u32 state, u8 move) {
    // One long write replaces all four state bytes, so no step of the previous action is left in
    // them.
    setSelf32(S30::kRoutine, state);
    setSelf8(S30::kSpecialMoveNumber, move);
    setSelf8(S30::kFacing, self8(S30::kSavedFacing));
}
void beginAttacking(u32 state, u8 move, u8 counterHittable) {
    begin(state, move);
    setSelf8(S30::kCounterHittable, counterHittable);
}

// Row 1: the button pair with gauge; in the air outside the gauge mode, the facing kept.
bool pairAllowed() {
    return self8(S30::kAfterDizzy) == 0;
}
// The answer is the one left by the last test that ran: on the ground a failed isPlayerState020A
// stands as the refusal, and checkGaugeLevelMove is not reached.
void pairAdmission() {
    if (airborne()) {
        if (self8(S30::kGaugeModeActive) != 0)
            return answerTest(false);
        return run(&isPlayerState0606);
    }
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void pairStart() {
    // Read before the state long is overwritten, so that the answer describes the player as the
    // command found him.
    const bool inAir = airborne();
    setSelf32(S30::kRoutine, kGaugeClassState);
    setSelf8(S30::kSpecialMoveNumber, kS30PairActivation);
    if (!inAir)
        setSelf8(S30::kFacing, self8(S30::kSavedFacing));
    run(&chooseGaugeModeStrength);
}

// Row 2: the joint rush, always at strength 4.
bool jointRushAllowed() {
    // The partner need only be linked, not ready to join, unlike for the joint strike. A gauge of
    // 143 refuses and 144 passes.
    return setting2Bit3() && selfLevel() == 0 && linked() && gaugeAtLeast(kFullGauge);
}
void jointRushStartRow() {
    begin(kGaugeClassState, kS30JointRush);
    // Tables by strength are read at strength / 2, so 4 selects the third entry whichever buttons
    // were pressed.
    setSelf8(S30::kPaidStrength, 4);
    setSelf8(S30::kStrength, 4);
}

// Rows 3 and 4: the gauge moves by level.
bool hoverDiveAllowed() {
    // Refuses level 1 alone, so level -1 passes here, while the leap strike takes level 0 only.
    return selfLevel() != 1 && gaugeAtLeast(kGaugeMoveCost);
}
bool leapStrikeAllowed() {
    return selfLevel() == 0 && gaugeAtLeast(kGaugeMoveCost);
}
// The move is a template argument because a candidate row holds a plain routine pointer that takes
// no parameters.
template <u8 Move> void gaugeMoveStart() {
    beginAttacking(kGaugeClassState, Move, 1);
    run(&chooseStrengthByLevel7000);
}

// Row 5: the joint strike with a partner ready now.
bool jointStrikeAllowed() {
    return setting2Bit3() && selfLevel() == 0 && gaugeAtLeast(kGaugeMoveCost) && ask(&isSlot31PartnerReady);
}
void jointStrikeStartRow() {
    beginAttacking(kGaugeClassState, kS30JointStrike, 1);
    // The first byte of this long is the partner steering's step, so clearing it makes the
    // steering begin at step 0.
    setSelf32(S30::kMoveLong84, 0);
    run(&chooseStrengthByLevel);
    run(&startJointStrikeOnPartner);
}

// Rows 6 to 8: the special moves.
template <u8 Move, bool Heavy> void specialStart() {
    beginAttacking(kSpecialClassState, Move, 1);
    run(Heavy ? &readStrengthGroup7000 : &readStrengthGroup0700);
}

// Row 10: the heal, in the fight states of a pair but 6.
bool healAllowed() {
    // Of the fight states 0, 2, 4 and 6 this leaves 2 and 4, and the partner is tested only in
    // those.
    const u16 state = fightStateWord();
    return state != 0 && state != 6 && ask(&isSlot31PartnerReady);
}
void healStart() {
    beginAttacking(kSpecialClassState, kS30Heal, 0);
    setSelf32(S30::kMoveLong84, 0);
    run(&startPartnerHealOnPartner);
}

// Row 11: the gauge charge, linked and outside the gauge mode.
bool chargeAllowed() {
    return setting2Bit3() && fightStateWord() != 0 && linked() && self8(S30::kGaugeModeActive) == 0;
}
void chargeStart() {
    beginAttacking(kSpecialClassState, kS30GaugeCharge, 0);
}

// Row 12: button 15 with the gauge mode or the stock.
bool button15Allowed() {
    return self8(S30::kGaugeModeActive) != 0 || self8(S30::kSetupPermission) != 0;
}
void button15Start() {
    beginAttacking(kSpecialClassState, kS30Button15Move, 0);
}

// Candidate rows hold a step state as its distance from kCommandStates, not as a record offset.
constexpr u32 at(u32 step) {
    return step - S30::kCommandStates;
}

// Each row gives the input test, the step state, the move's own condition (null for none), the
// admission test and the start. Row 9 is the counter, whose start both slots of the pair share.
constexpr CommandCandidate kS30Candidates[] = {
    {&testPairWithGauge, at(S30::kStepPair), &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand30, at(S30::kStep30), &jointRushAllowed, &checkActionStartAllowed, &jointRushStartRow},
    {&checkCommand36, at(S30::kStep36), &hoverDiveAllowed, &checkGaugeLevelMove,
     &gaugeMoveStart<kS30HoverDive>},
    {&checkCommand39, at(S30::kStep39), &leapStrikeAllowed, &checkGaugeLevelMove,
     &gaugeMoveStart<kS30GaugeLeapStrike>},
    {&checkCommand40, at(S30::kStep40), &jointStrikeAllowed, &checkGaugeLevelMove, &jointStrikeStartRow},
    {&checkCommand54, at(S30::kStep54), nullptr, &checkState0204Entry,
     &specialStart<kS30RisingDashPunch, true>},
    {&checkCommand44, at(S30::kStep44), nullptr, &checkState0204Entry, &specialStart<kS30ArcLeap, false>},
    {&checkCommand60, at(S30::kStep60), nullptr, &checkState0204Entry, &specialStart<kS30ForwardLeap, true>},
    {&testPunchKickSameStrength, at(S30::kStepPair), nullptr, &checkGaugeMove, &counterStart30},
    {&testAllButtons7000, 0, &healAllowed, &checkState0204Entry, &healStart},
    {&testAllButtons0700, 0, &chargeAllowed, &checkState0204Entry, &chargeStart},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- the computer's move tests ---

// A partner start keeps the caller's A4 in +0x70 around it.
void keepingA4(Routine start) {
    // The partner starts leave A4 at the partner, so the caller's value would be lost. It is
    // reloaded through A6, which must still name the same player.
    setSelf32(S30::kSavedA4, gCpu.A4);
    run(start);
    gCpu.A4 = self32(S30::kSavedA4);
}
// A yes has a side effect: the partner is already in its part of the heal when the answer returns.
// All refusals therefore come before the start.
void cpuPartnerHealAllowed() {
    if (!ask(&isSlot31PartnerReady) || fightStateWord() == 6)
        return answerTest(false);
    keepingA4(&startPartnerHealOnPartner);
    answerTest(true);
}
void cpuJointStrikeAllowed30() {
    if (!linked() || selfLevel() != 0 || !gaugeAtLeast(kGaugeMoveCost) || !ask(&isSlot31PartnerReady))
        return answerTest(false);
    keepingA4(&startJointStrikeOnPartner);
    answerTest(true);
}

// Indexed by move / 2, so 0x2A is entry 21, the last. The repeating slide at 0x10 answers zero
// although the move exists, because it is started as a counter.
constexpr Routine kS30CpuRows[kS30MoveRows] = {
    &cpuTestAlways,        &cpuTestAlways,
    &cpuTestAlways,        &returnZero, // 0x00-0x06
    &cpuTestAlways,        &returnZero,
    &cpuTestLevel0Gauge48, &cpuPartnerHealAllowed, // 0x08-0x0E
    &returnZero,           &returnZero,
    &returnZero,           &returnZero, // 0x10-0x16
    &cpuTestAlways,        &returnZero,
    &cpuJointRushAllowed,  &testLevelNot1AndGauge48, // 0x18-0x1E
    &returnZero,           &cpuJointStrikeAllowed30,
    &returnZero,           &returnZero,       // 0x20-0x26
    &returnZero,           &cpuTestStockFlag, // 0x28-0x2A
};
constexpr RoutineTable kS30CpuTable{kS30CpuRows, "slot 30 computer move tests"};

// Must keep the same numbering as the computer's tests. Numbers without a move of their own hold
// the gauge charge, so every entry can be called.
constexpr Routine kS30MoveRows[kS30MoveRows] = {
    &gaugeChargeMove, &pairActivationMove30, &risingDashPunch, &gaugeChargeMove,   // 0x00-0x06
    &arcLeap,         &gaugeChargeMove,      &gaugeLeapStrike, &partnerHealMove30, // 0x08-0x0E
    &repeatingSlide,  &gaugeChargeMove,      &gaugeChargeMove, &gaugeChargeMove,   // 0x10-0x16
    &forwardLeap,     &gaugeChargeMove,      &jointRushMove30, &hoverDive,         // 0x18-0x1E
    &gaugeChargeMove, &jointStrikeMove30,    &gaugeChargeMove, &gaugeChargeMove,   // 0x20-0x26
    &gaugeChargeMove, &button15Move30,                                             // 0x28-0x2A
};
constexpr RoutineTable kS30MoveTable{kS30MoveRows, "slot 30 moves"};

// --- the ground attacks ---

u32 beyondLimit(u32 limits) {
    // The result, 0 or 1, is added to the frame number. For a punch of strength 2 the index is 1
    // and the limit 56: distance 56 gives frame 2, distance 57 gives frame 3.
    const u32 index = checkedTableIndex(generic::strength() / 2u, 3, "slot 30 attack limits");
    return self16(S30::kOpponentBoxDistance) > read16(chars3Data(limits + 2 * index)) ? 1 : 0;
}
void startGroundAttack30() {
    advancePhase();
    generic::faceOpponent();
    setSelf8(S30::kCounterHittable, 1);
    run(&endHold);
    generic::gainGauge(generic::strength() / 2);
    generic::attackFrame(generic::strength() + beyondLimit(Slot30Data::kPunchLimit));
}
void startGroundKick30() {
    advancePhase();
    generic::faceOpponent();
    setSelf8(S30::kCounterHittable, 1);
    // Strength 2 with bit 1 of the start direction set becomes the lunging kick. Phase 4 replaces
    // the one advancePhase set and leads to the third row of the kick table, passing over
    // finishBasicAttackFrame.
    if (generic::strength() == 2 && (self8(S30::kStartDirection) & 2) != 0) {
        generic::setPhase(4);
        generic::gainGauge(1);
        return generic::attackFrame(0x1E);
    }
    run(&endHold);
    generic::gainGauge(generic::strength() / 2);
    // Kicks use frames 6 to 11, following the punches' 0 to 5. Strength 2 beyond 64 gives 6 + 2 +
    // 1 = 9.
    generic::attackFrame(6u + generic::strength() + beyondLimit(Slot30Data::kKickLimit));
}

constexpr Routine kCrouchRows[] = {&startCrouchNormal, &finishBasicAttackFrame};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 30 crouching attack phases"};
// Phases count by two, so the third row is phase 4, which startGroundKick30 sets directly.
constexpr Routine kKickRows[] = {&startGroundKick30, &finishBasicAttackFrame, &lungingKickStep};
constexpr RoutineTable kKickTable{kKickRows, "slot 30 kick phases"};
constexpr Routine kPunchRows[] = {&startGroundAttack30, &finishBasicAttackFrame};
constexpr RoutineTable kPunchTable{kPunchRows, "slot 30 punch phases"};

} // namespace
} // namespace entries30

void commandInput30() {
    if (runCommandChain(entries30::kS30Candidates))
        return;
    // With no candidate taken, the register and both flags are cleared so that no earlier test's
    // answer is read as a started move.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

void cpuHook30() {
    dispatchMove(entries30::kS30CpuTable);
}

// Serves both the human's and the computer's command move rows, so a move runs alike whoever chose
// it.
void specialMoveDispatch30() {
    dispatchMove(entries30::kS30MoveTable);
}

void groundAttackDispatch30() {
    // The table is chosen anew on each call, so stance and button group must keep their values
    // until the attack ends; a change midway would continue the phase in another table.
    if (self8(S30::kStance) != 0) {
        setSelf8(S30::kCrouchPosture, 1);
        return dispatchMovePhase(entries30::kCrouchTable);
    }
    setSelf8(S30::kCrouchPosture, 0);
    dispatchMovePhase(self8(S30::kButtonGroup) != 0 ? entries30::kKickTable : entries30::kPunchTable);
}

// The computer's throw row needs an entry of its own, but slot 30 throws the same way for both.
void throwDispatchCpu30() {
    throwDispatch30();
}

} // namespace board
