/*
 * Turns command input, the computer's choices and the attack buttons into the character's moves.
 * commandInput31 tries the candidate rows in order and stops at the first that starts; a start
 * writes the routine long, the move number and usually the saved facing, then settles the
 * strength. The slide and dive stand between two row tables because a refused dive has to skip the
 * rows after it. Tests answer through the gCpu flags, and self reads go through the player record
 * in A6. Ground attacks choose a phase table by stance and button group.
 */
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/chars3/slot31_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/player_records.h"

namespace board {

using S31 = Slot31Field;
using D31 = Slot31Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace entries31 {
namespace {

using generic::airborne;
using generic::ask;
using generic::run;

// The least gauge for a single gauge move. The tests here compare against it and take nothing
// away.
constexpr u16 kGaugeMoveCost = 48;
constexpr u16 kFullGauge = 144;
// Strength counts 0, 2, 4, so this is the highest, and half of it is index 2 in a three-entry
// table.
constexpr u8 kStrong = 4;

u16 gauge() {
    return self16(S31::kGauge);
}
bool level0() {
    return selfLevel() == 0;
}
bool linked() {
    return partnerRecord() != 0;
}
bool pairSetting() {
    return ask(&testSetting2Bit3);
}
// Candidate rows hold offsets counted from kCommandStates, while slideOrDive adds the full record
// offset itself. The result is unsigned, so an offset below kCommandStates would wrap.
constexpr u32 step(u32 offset) {
    return offset - S31::kCommandStates;
}

// The state long, the move, +0xA9 when given, the facing the saved one.
void begin(u32 state, u8 move) {
    setSelf32(S31::kRoutine, state);
    setSelf8(S31::kSpecialMoveNumber, move);
    setSelf8(S31::kFacing, self8(S31::kSavedFacing));
}
void begin(u32 state, u8 move, u8 attacking) {
    begin(state, move);
    setSelf8(S31::kCounterHittable, attacking);
}

// 1: the pair with gauge; from a jump the facing stays.
bool pairAllowed() {
    return self8(S31::kAfterDizzy) == 0;
}
// In the air an active gauge mode refuses at once. On the ground isPlayerState020A has to pass
// before the gauge check runs; if it fails, the answer it left stands as the row's answer.
void pairAdmission() {
    if (airborne()) {
        if (self8(S31::kGaugeModeActive) != 0)
            return answerTest(false);
        return run(&isPlayerState0606);
    }
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
// Writes the record itself because begin would also turn an airborne player to the saved facing.
void pairStart() {
    const bool inAir = airborne();
    setSelf32(S31::kRoutine, kGaugeClassState);
    setSelf8(S31::kSpecialMoveNumber, kS31PairActivation);
    if (!inAir)
        setSelf8(S31::kFacing, self8(S31::kSavedFacing));
    run(&chooseGaugeModeStrength);
}

// 2: the joint rush, always at full strength.
bool jointRushAllowed() {
    return pairSetting() && level0() && linked() && gauge() >= kFullGauge;
}
void jointRushStart() {
    begin(kGaugeClassState, kS31JointRush);
    // No strength reader runs for this move, so both strength fields are written by hand.
    setSelf8(S31::kPaidStrength, kStrong);
    setSelf8(S31::kStrength, kStrong);
}

// 3: the joint strike, which takes the partner along.
bool jointStrikeAllowed() {
    // The partner is asked last, after the setting, level and gauge have passed.
    return pairSetting() && level0() && gauge() >= kGaugeMoveCost && ask(&isPartnerReady);
}
void jointStrikeStart() {
    begin(kGaugeClassState, kS31JointStrike, 1);
    setSelf32(S31::kMoveLong84, 0);
    run(&chooseStrengthByLevel);
    // Comes after the player's own state, move and strength are in place.
    run(&startJointStrikeOnPartner);
}

void liftingThrowStart() {
    begin(kSpecialClassState, kS31LiftingThrow, 0);
    run(&readStrengthGroup0700);
}
bool gaugeMoveNotLevel1() {
    // Level 0 and levels above 1 pass. The leap strike's test is narrower and takes level 0 alone.
    return selfLevel() != 1 && gauge() >= kGaugeMoveCost;
}
void projectileStart() {
    begin(kGaugeClassState, kS31GaugeProjectile, 1);
    run(&chooseStrengthByLevel);
}
bool gaugeMoveLevel0() {
    return level0() && gauge() >= kGaugeMoveCost;
}
void leapStrikeStart() {
    begin(kGaugeClassState, kS31GaugeLeapStrike, 1);
    run(&chooseStrengthByLevel7000);
}
void jumpingGrabStart() {
    begin(kSpecialClassState, kS31JumpingGrab, 1);
    run(&readStrengthGroup0700);
}

// Row order is priority: when two commands are complete at once, the earlier row is tried first. A
// nullptr condition means the row has no extra one, and the state test after it still applies.
constexpr CommandCandidate kRowsBeforeSlide[] = {
    {&testPairWithGauge, step(S31::kStepPair), &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand30, step(S31::kStep30), &jointRushAllowed, &checkActionStartAllowed, &jointRushStart},
    {&checkCommand40, step(S31::kStep40), &jointStrikeAllowed, &checkGaugeLevelMove, &jointStrikeStart},
    {&checkCommand25, step(S31::kStep25), nullptr, &checkState0204Entry, &liftingThrowStart},
    {&checkCommand14, step(S31::kStep14), &gaugeMoveNotLevel1, &checkGaugeLevelMove, &projectileStart},
    {&checkCommand11, step(S31::kStep11), &gaugeMoveLevel0, &checkGaugeLevelMove, &leapStrikeStart},
    {&checkCommand49, step(S31::kStep49), nullptr, &checkState0204Entry, &jumpingGrabStart},
};

// 8: the slide on the ground, the dive in the air; a completed command in the air that may not
// dive skips the two rows after it.
enum class SlideRow { none, started, skipNext };
SlideRow slideOrDive() {
    const BoardAddress player = gCpu.A6;
    // The check takes its step record in A4. A6 is put back afterwards so the self reads that
    // follow still mean this player.
    gCpu.A4 = player + S31::kStep60;
    checkCommand60();
    gCpu.A6 = player;
    if (gCpu.flagResult == 0)
        return SlideRow::none;
    if (airborne()) {
        if (!ask(&slot22TestAirHeight) || !ask(&isPlayerState0606))
            return SlideRow::skipNext;
        begin(kSpecialClassState, kS31AirDive, 1);
        run(&readStrengthGroup7000);
        return SlideRow::started;
    }
    // A refusal on the ground gives none, not skipNext, so the rising dash and flying strike still
    // get their turn.
    if (!ask(&checkState0204Entry))
        return SlideRow::none;
    begin(kSpecialClassState, kS31RepeatingSlide, 0);
    run(&readStrengthGroup7000);
    return SlideRow::started;
}

void risingDashStart() {
    begin(kSpecialClassState, kS31RisingDashPunch, 1);
    run(&readStrengthGroup7000);
}
// 10: from a jump only while rising (a falling one goes on at row 11, as does every refusal).
bool flyingStrikeAllowed() {
    // The signed cast matters: 0xFFFF is -1, a fall, but would pass as a rise if read unsigned.
    // Speed 0 at the top of the jump passes.
    return !airborne() || static_cast<s16>(self16(S31::kVertSpeed)) >= 0;
}
void flyingStrikeAdmission() {
    run(airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void flyingStrikeStart() {
    begin(kSpecialClassState, kS31FlyingStrike, 1);
    run(&readStrengthGroup7000);
}
constexpr CommandCandidate kRowsAfterSlide[] = {
    {&checkCommand18, step(S31::kStep18), nullptr, &checkState0204Entry, &risingDashStart},
    {&checkCommand20, step(S31::kStep20), &flyingStrikeAllowed, &flyingStrikeAdmission, &flyingStrikeStart},
};

// 12: the heal needs a partner linked but starts alone.
bool healAllowed() {
    return pairSetting() && fightState() != 0 && linked();
}
void healStart() {
    begin(kSpecialClassState, kS31PartnerHeal, 0);
}
bool button15Allowed() {
    return self8(S31::kGaugeModeActive) != 0 || self8(S31::kSetupPermission) != 0;
}
void button15Start() {
    begin(kSpecialClassState, kS31Button15Move, 0);
}
// The first row shares kStepPair with the pair row that heads the chain, so it gets its turn after
// that row has declined.
constexpr CommandCandidate kLastRows[] = {
    {&testPunchKickSameStrength, step(S31::kStepPair), nullptr, &checkGaugeMove, &counterStart30},
    {&testAllButtons7000, 0, &healAllowed, &checkState0204Entry, &healStart},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- the computer's move tests ---

void cpuOnGroundAllowed() {
    answerTest(!airborne());
}
// More than a test: a yes has already started the partner's half of the strike, so it must not be
// called merely to ask. The answer is given last, after the partner call has finished with the
// flags and A4 and A6 are restored.
void cpuJointStrikeAllowed() {
    if (!gaugeMoveLevel0() || !ask(&isPartnerReady))
        return answerTest(false);
    const BoardAddress player = gCpu.A6;
    setSelf32(S31::kSavedA4, gCpu.A4);
    run(&startJointStrikeOnPartner);
    gCpu.A6 = player;
    gCpu.A4 = self32(S31::kSavedA4);
    answerTest(true);
}

// The row is the move number / 2, so 0x22 reads row 17, cpuJointStrikeAllowed. Order and length
// must match kS31MoveRows.
constexpr Routine kS31CpuRows[kS31MoveCount] = {
    &cpuTestAlways,        &cpuTestAlways,
    &cpuTestAlways,        &cpuOnGroundAllowed, // 0x00-0x06
    &returnZero,           &cpuTestAlways,
    &cpuTestLevel0Gauge48, &cpuTestAlways, // 0x08-0x0E
    &cpuTestAlways,        &slot22TestAirHeight,
    &returnZero,           &cpuTestAlways, // 0x10-0x16
    &returnZero,           &returnZero,
    &cpuJointRushAllowed,  &returnZero, // 0x18-0x1E
    &returnZero,           &cpuJointStrikeAllowed,
    &returnZero,           &testLevelNot1AndGauge48, // 0x20-0x26
    &returnZero,           &cpuTestStockFlag,        // 0x28-0x2A
};
constexpr RoutineTable kS31CpuTable{kS31CpuRows, "slot 31 computer move tests"};

// --- the ground attacks ---

u32 strengthIndex() {
    return self8(S31::kStrength) / 2u;
}
// The limit is a word chosen by strength. A distance equal to it still counts as near.
bool beyond(u32 limits) {
    return self16(S31::kOpponentBoxDistance) >
           slot31::tableWord(limits, 3, strengthIndex(), "slot 31 attack limits");
}
void attackStart() {
    advancePhase();
    setSelf8(S31::kFacing, self8(S31::kSavedFacing));
    setSelf8(S31::kCounterHittable, 1);
}
void startGroundAttack31() {
    attackStart();
    run(&endHold);
    generic::gainGauge(static_cast<s32>(strengthIndex()));
    // Near and far frames sit side by side: strength 2 gives frame 2 near and 3 far, and the
    // punches fill 0 to 5.
    generic::attackFrame(self8(S31::kStrength) + (beyond(D31::kPunchLimit) ? 1u : 0u));
}
constexpr u8 kForwardBit = 2;
constexpr u8 kLungingKick = 0x1E;
void startGroundKick31() {
    attackStart();
    // Strength 2 with the forward bit leaves the near and far choice. Phase 4 replaces the one
    // attackStart advanced to and selects the third row, lungingKickStep; endHold is not run here.
    if (self8(S31::kStrength) == 2 && (self8(S31::kStartDirection) & kForwardBit) != 0) {
        generic::setPhase(4);
        generic::gainGauge(1);
        return generic::attackFrame(kLungingKick);
    }
    run(&endHold);
    generic::gainGauge(static_cast<s32>(strengthIndex()));
    // Kicks follow the punches: strength 4 beyond the limit gives 6 + 4 + 1 = 11.
    generic::attackFrame(6u + self8(S31::kStrength) + (beyond(D31::kKickLimit) ? 1u : 0u));
}
constexpr Routine kCrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 31 crouching attack"};
constexpr Routine kKickRows[] = {&startGroundKick31, &normalAttackRecoveryEntry, &lungingKickStep};
constexpr RoutineTable kKickTable{kKickRows, "slot 31 kicks"};
constexpr Routine kPunchRows[] = {&startGroundAttack31, &normalAttackRecoveryEntry};
constexpr RoutineTable kPunchTable{kPunchRows, "slot 31 punches"};

} // namespace
} // namespace entries31

void commandInput31() {
    using namespace entries31;
    if (runCommandChain(kRowsBeforeSlide))
        return;
    const SlideRow slide = slideOrDive();
    if (slide == SlideRow::started)
        return;
    // skipNext passes over these two rows alone; the last rows are tried either way.
    if (slide != SlideRow::skipNext && runCommandChain(kRowsAfterSlide))
        return;
    if (runCommandChain(kLastRows))
        return;
    // With no move started, D0 and both flags are cleared as the answer to the caller.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

void cpuHook31() {
    dispatchMove(entries31::kS31CpuTable);
}

void groundAttackDispatch31() {
    using namespace entries31;
    if (self8(S31::kStance) != 0) {
        setSelf8(S31::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchTable);
    }
    setSelf8(S31::kCrouchPosture, 0);
    // The table is chosen afresh on each call, so stance and button group must hold for the whole
    // attack. Phase 4 exists in the kick table alone.
    dispatchMovePhase(self8(S31::kButtonGroup) != 0 ? kKickTable : kPunchTable);
}

} // namespace board
