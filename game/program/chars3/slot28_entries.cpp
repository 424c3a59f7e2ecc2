/*
 * Decides which slot 28 move begins and routes a running move to its code. commandInput28 hands
 * kS28Candidates to the command chain; the start routine of an accepted row writes the state long,
 * the move number at +0xAA and, for most moves, the facing and strength into the player's record.
 * specialMoveDispatch28 later uses that number to pick the move's routine, and cpuHook28 uses it
 * to pick the computer's test, which answers yes or no and may swap the move first. The counters
 * and the objects of the round's set-up start here too.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

namespace board {

using S28 = Slot28Field;
using generic::airborne;
using generic::animationSet1;
using generic::ask;
using generic::run;

namespace {

constexpr u32 kSpecialMove = 0x000E0002;
constexpr u32 kGaugeMove = 0x00100002;
constexpr u16 kFullGauge = 144;
constexpr u8 kAllStrength = 4;
constexpr u8 kGaugeVariant = 0xFF;
constexpr u8 kCpuStageLevelLimit = 16; // the computer's level below which it picks the stage variant
constexpr u8 kCounterAnimation = 7;
constexpr u8 kStrikeFreeze = 26, kStrikeSafe = 30; // the opponent's hit stop, the own protection
constexpr u8 kDashFreeze = 21, kDashSafe = 25;

u16 stage() {
    return read16(workRamGlobal(WorkRamGlobals::kStageNumber));
}
bool level0() {
    return selfLevel() == 0;
}
bool levelNot1() {
    return selfLevel() != 1;
}
bool level1() {
    return selfLevel() == 1;
}

// The state long and the move; the facing the saved one. +0xA9 only where the row names it.
void begin(u32 state, u8 move) {
    setSelf32(S28::kRoutine, state);
    setSelf8(S28::kSpecialMoveNumber, move);
    setSelf8(S28::kFacing, self8(S28::kSavedFacing));
}
void beginAttacking(u32 state, u8 move, bool attacking) {
    begin(state, move);
    setSelf8(S28::kCounterHittable, attacking ? 1 : 0);
}

// All three buttons of group 0x7000 on the stage of the hover.
bool stageVariant() {
    return ask(&testAllButtons7000) && stage() == kS28HoverStage;
}

// 1: the pair with gauge; from a jump the facing stays.
bool pairAllowed() {
    return self8(S28::kAfterDizzy) == 0;
}
void pairAdmission() {
    // In the air a running gauge mode refuses outright, otherwise isPlayerState0606 gives the
    // answer. On the ground checkGaugeLevelMove runs after isPlayerState020A has agreed, so a
    // refusal there leaves the first routine's answer standing.
    if (airborne()) {
        if (self8(S28::kGaugeModeActive) != 0)
            return answerTest(false);
        return run(&isPlayerState0606);
    }
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void pairStart() {
    const bool inAir = airborne();
    setSelf32(S28::kRoutine, kGaugeMove);
    setSelf8(S28::kSpecialMoveNumber, kS28PairActivation);
    if (!inAir)
        setSelf8(S28::kFacing, self8(S28::kSavedFacing));
    run(&chooseGaugeModeStrength);
}

// 2: the super leap, or on the hover stage its gauge variant.
void superLeapStart() {
    begin(kGaugeMove, kS28WallLeapSuper);
    setSelf8(S28::kHoverVariant, 0);
    if (stageVariant()) {
        setSelf8(S28::kSpecialMoveNumber, kS28HoverAmbush);
        // hoverPause reads this byte: 0xFF makes the hover strike and go on as move 0x12, 0 makes
        // it continue as the dive 0x06.
        setSelf8(S28::kHoverVariant, kGaugeVariant);
    }
    run(&chooseStrengthByLevel7000);
}
// 3, 4: the level-0 gauge moves.
void leapKickStart() {
    begin(kGaugeMove, kS28GaugeLeapKick);
    run(&chooseStrengthByLevel7000);
}
bool strikeGrabAllowed() {
    // The computer's test for move 0x1C asks the same question, so both kinds of player need level
    // 0, a gauge of at least 144 and the flag setupHook28 sets.
    return level0() && self16(S28::kGauge) >= kFullGauge && self8(S28::kFlagMove1C) != 0;
}
void strikeGrabStart() {
    begin(kGaugeMove, kS28GaugeStrikeGrab);
    setSelf8(S28::kPaidStrength, kAllStrength);
    setSelf8(S28::kStrength, kAllStrength);
}
// 5: the wall leap and dive, or on the hover stage the plain hover.
void wallLeapStart() {
    begin(kSpecialMove, kS28WallLeapDive);
    // Cleared on each start, since a 0xFF left by an earlier super would send the hover to the
    // super instead of the dive.
    setSelf8(S28::kHoverVariant, 0);
    if (stageVariant()) {
        setSelf8(S28::kSpecialMoveNumber, kS28HoverAmbush);
        setSelf8(S28::kStrength, kAllStrength);
        return;
    }
    run(&readStrengthGroup7000);
}
void risingLeapStart() {
    beginAttacking(kSpecialMove, kS28RisingLeap, true);
    run(&readStrengthGroup7000);
}
void advanceStart() {
    beginAttacking(kSpecialMove, kS28HoppingAdvance, true);
    run(&readStrengthGroup0700);
}
void glideStart() {
    begin(kSpecialMove, kS28WallLeapGlide);
    run(&readStrengthGroup0700);
}
void backFlipStart() {
    beginAttacking(kSpecialMove, kS28BackFlipHop, false);
}
void backHopStart() {
    beginAttacking(kSpecialMove, kS28BackHop, false);
}
bool button15Allowed() {
    // Either a running gauge mode or a nonzero stock byte opens the move; button15Opening takes
    // one from that byte unless kGaugeAttack is set.
    return self8(S28::kGaugeModeActive) != 0 || self8(S28::kSetupPermission) != 0;
}
void button15Start() {
    begin(kSpecialMove, kS28Button15Move);
}

// A row holds the input test, the offset of its step state, an extra condition or nullptr, the
// admission test and the start routine. The first row and the counter row use the same kStepPair
// state. Levels split some commands: 11 is barred at level 1, 13 and 14 need level 0, and 15 needs
// level 1.
constexpr CommandCandidate kS28Candidates[] = {
    {&testPairWithGauge, S28::kStepPair - S28::kCommandStates, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand11, S28::kStep11 - S28::kCommandStates, &levelNot1, &checkGaugeLevelMove, &superLeapStart},
    {&checkCommand13, S28::kStep13 - S28::kCommandStates, &level0, &checkGaugeLevelMove, &leapKickStart},
    {&checkCommand14, S28::kStep14 - S28::kCommandStates, &strikeGrabAllowed, &checkGaugeLevelMove,
     &strikeGrabStart},
    {&checkCommand18, S28::kStep18 - S28::kCommandStates, nullptr, &checkState0204Entry, &wallLeapStart},
    {&checkCommand15, S28::kStep15 - S28::kCommandStates, &level1, &checkState0204Entry, &risingLeapStart},
    {&checkCommand21, S28::kStep21 - S28::kCommandStates, nullptr, &checkState0204Entry, &advanceStart},
    {&checkCommand19, S28::kStep19 - S28::kCommandStates, nullptr, &checkState0204Entry, &glideStart},
    {&testAllButtons0700, 0, nullptr, &checkState0204Entry, &backFlipStart},
    {&testAllButtons7000, 0, nullptr, &checkState0204Entry, &backHopStart},
    {&testPunchKickSameStrength, S28::kStepPair - S28::kCommandStates, nullptr, &checkGaugeMove,
     &counterStart28},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// The own hit stop is cleared while the opponent's is set, so slot 28 moves while the opponent
// stays frozen. The protection outlasts that freeze by four in both counters: 30 against 26 for
// the strike, 25 against 21 for the dash.
void counterStart(u8 move, u8 opponentFreeze, u8 safe) {
    beginAttacking(kSpecialMove, move, true);
    setSelf8(S28::kCrouchPosture, 0);
    setSelf8(S28::kHitStopTimer, 0);
    write8(selfOpponent() + S28::kHitStopTimer, opponentFreeze);
    setSelf8(S28::kInvulnerableTimer, safe);
    animationSet1(kCounterAnimation);
}

// --- the computer's move tests ---

// On the hover stage a weak computer turns the leap into the hover.
void cpuStageVariant(u8 variant) {
    if (self8(S28::kPowerLevel) < kCpuStageLevelLimit && stage() == kS28HoverStage) {
        setSelf8(S28::kSpecialMoveNumber, kS28HoverAmbush);
        setSelf8(S28::kHoverVariant, variant);
    }
}
void cpuHook28Move06() {
    cpuStageVariant(0);
    answerTest(true);
}
void cpuHook28Move14() {
    // The refusal comes before cpuStageVariant, so a rejected request leaves +0xAA unchanged. A
    // gauge of 47 refuses, 48 goes on.
    if (selfLevel() == 1 || self16(S28::kGauge) < 48)
        return answerTest(false);
    cpuStageVariant(kGaugeVariant);
    answerTest(true);
}
void cpuHook28Move1C() {
    answerTest(strikeGrabAllowed());
}

// Move numbers are even, so a row is the number divided by 2: 0x14 gives row 10, cpuHook28Move14.
// kS28MoveRows keeps the same order, and a new move needs a row in both.
constexpr Routine kS28CpuRows[kS28MoveCount] = {
    &cpuTestAlways,    &cpuTestAlways,           &cpuTestAlways,   &cpuHook28Move06,
    &cpuTestAlways,    &cpuTestAlways,           &cpuTestAlways,   &cpuTestAlways,
    &cpuTestAlways,    &testLevelNot1AndGauge48, &cpuHook28Move14, &cpuTestAlways,
    &slot22TestLevel1, &cpuTestLevel0Gauge48,    &cpuHook28Move1C, &cpuTestAlways,
};
constexpr RoutineTable kS28CpuTable{kS28CpuRows, "slot 28 computer move tests"};

constexpr Routine kS28MoveRows[kS28MoveCount] = {
    &backFlipHop,     &backHop,       &hoppingAdvance,       &wallLeapDive,  &wallDiveGrab,  &wallLeapGlide,
    &counterStrike28, &counterDash28, &pairActivationMove28, &wallLeapSuper, &wallSuperGrab, &button15Move28,
    &risingLeap,      &gaugeLeapKick, &gaugeStrikeGrab,      &hoverAmbush,
};
constexpr RoutineTable kS28MoveTable{kS28MoveRows, "slot 28 moves"};

// The set-up hook's companions: an attached object of `type` whose address goes to `link`.
constexpr u8 kFirstCompanionType = 19, kSecondCompanionType = 20;
constexpr u16 kEffectHeader = 0x0101;
constexpr u8 kSetupEffectType = 2;
constexpr u8 kSlotSubtype = 28;

void copyPlacement(BoardAddress object) {
    write16(object + ObjectHeader::kPaletteMode, self16(S28::kPaletteMode));
    write16(object + ObjectHeader::kCoordinateFrame, self16(S28::kCoordinateFrame));
}
// A6 holds the player on entry and is put back once the object in A4 is taken, because
// copyPlacement and the link write work on the player's record. When none is free the link word
// keeps its value.
void attachCompanion(u8 type, u32 link) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    gCpu.A6 = player;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, type);
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    copyPlacement(object);
    setSelf16(link, wordFromAddress(object));
}

} // namespace

void setupHook28() {
    setSelf8(S28::kFlagMove1C, 1);
    setSelf8(S28::kPoseVariant, 1);
    attachCompanion(kFirstCompanionType, S28::kFirstCompanion);
    attachCompanion(kSecondCompanionType, S28::kSecondCompanion);
    // The companions are requested on each call, the effect just in round number 0 with fight
    // state 0 and kByte159 nonzero.
    if (read16(workRamGlobal(WorkRamGlobals::kFightState)) != 0 ||
        read16(workRamGlobal(WorkRamGlobals::kRoundNumber)) != 0 || self8(S28::kByte159) == 0)
        return;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    gCpu.A6 = player;
    write16(effect + EffectField::kActive, kEffectHeader);
    write8(effect + EffectField::kObjectType, kSetupEffectType);
    write8(effect + EffectField::kObjectSubtype, kSlotSubtype);
    write16(effect + EffectField::kOwner, wordFromAddress(player));
    copyPlacement(effect);
    setSelf16(S28::kEffectLink, wordFromAddress(effect));
}

void commandInput28() {
    runCommandChain(kS28Candidates);
}

void specialMoveDispatch28() {
    dispatchMove(kS28MoveTable);
}

void cpuHook28() {
    dispatchMove(kS28CpuTable);
}

// Level 0 gives move 0x0C with strength 4; any other level gives 0x0E and leaves the strength byte
// as it was.
void counterStart28() {
    if (!level0())
        return counterStartB28();
    counterStart(kS28CounterStrike, kStrikeFreeze, kStrikeSafe);
    setSelf8(S28::kStrength, kAllStrength);
}

void counterStartB28() {
    counterStart(kS28CounterDash, kDashFreeze, kDashSafe);
}

// Clears 0x180 to 0x18F and 0x300 to 0x30F, the states of commands 21 and 18 and of the pair;
// commands 19, 11, 15, 13 and 14 keep theirs. pairFlash calls it during the pair activation.
void clearCommandSteps28() {
    for (const u32 at : {S28::kStep21, S28::kStep21 + 4, S28::kStep18, S28::kStep18 + 4, S28::kStepPair,
                         S28::kStepPair + 4, S28::kStepPair + 8, S28::kStepPair + 12})
        setSelf32(at, 0);
}

} // namespace board
