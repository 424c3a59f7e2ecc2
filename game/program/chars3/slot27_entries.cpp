/*
 * Turns the inputs of slot 27 into moves: one table ties each input test to its step counter, its
 * own condition, an admission check and a start routine, and the command chain is run over that
 * table. A start routine only fills in the routine long, the move number and, for most moves, the
 * strength. The same fields are set by the two reversals, which share one helper. The computer's
 * tests ask about the level and gauge for the moves that need them, and the round setup gives the
 * player its helper objects.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot27::entries {

namespace {

using namespace generic;
using S27 = Slot27Field;

constexpr u32 kSpecialMove = 0x000E0002;
constexpr u32 kGaugeMove = 0x00100002;
// Differs from kGaugeMove only in the top byte, 4 instead of 0; command35Start uses it for the
// stance mode.
constexpr u32 kGaugeMoveAtSubState4 = 0x04100002;
// The full gauge is three of the smaller amounts: 3 * 48 = 144.
constexpr u16 kGaugeForMoves = 48, kFullGauge = 144;
constexpr u8 kSharedEffectType = 28, kSharedEffectSubtype = 6;
constexpr u8 kAttachedType = 27;
constexpr u8 kAirFreeze = 0x15, kAirSafe = 0x19, kGroundFreeze = 0x1A, kGroundSafe = 0x1E;
constexpr u32 kAirAnimation = 0x18, kGroundAnimation = 0x19;
constexpr u32 kDiveState = 0x02020202;

u16 gauge() {
    return self16(S27::kGauge);
}
void clearSubMode() {
    setSelf32(S27::kSubMode, 0);
}

// One live projectile at most, two in the timed mode.
bool projectileLimit() {
    // Outside the mode a count of 0 passes and 1 fails; in the mode 0 and 1 pass and 2 fails.
    const u8 live = self8(S27::kProjectileCount);
    return self8(S27::kGaugeModeActive) == 0 ? live == 0 : live < 2;
}

// 1: the pair move keeps the facing in the air.
void pairStart() {
    setSelf32(S27::kRoutine, kGaugeMove);
    setSelf8(S27::kSpecialMoveNumber, kS27PairMove);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
// 2: below level 0 the stance mode with the full gauge, else the rushing attack.
bool command35Allowed() {
    // Level 1 is refused whatever the gauge holds. With a gauge of 100, level 0 passes because it
    // needs 48, while level -1 fails because it needs 144.
    const s8 level = selfLevel();
    if (level == 1)
        return false;
    return gauge() >= (level < 0 ? kFullGauge : kGaugeForMoves);
}
// Splits on the sign of the level alone, so it counts on command35Allowed to keep level 1 out of
// the first branch.
void command35Start() {
    if (selfLevel() >= 0) {
        startCommandMove(kGaugeMove, kS27RushingGauge, true);
        return run(&chooseStrengthByLevel);
    }
    startCommandMove(kGaugeMoveAtSubState4, kS27StanceMode, false);
    clearSubMode();
    // No strength routine runs on this path, so the strongest value is written by hand, both to
    // the store and to the strength in use.
    setSelf8(S27::kPaidStrengthStore, 4);
    setSelf8(S27::kStrength, 4);
}
// 3: the rising attack at level 0.
bool command39Allowed() {
    // The level has to be exactly 0: a level above or below it is refused even with a full gauge.
    return selfLevel() == 0 && gauge() >= kGaugeForMoves;
}
void command39Start() {
    startCommandMove(kGaugeMove, kS27RisingGauge, true);
    run(&chooseStrengthByLevel7000);
}
// 4: the dive from a jump, always at the middle strength.
bool command53Allowed() {
    return selfLevel() >= 0 && self8(S27::kTagged) == 0;
}
void command53Start() {
    startCommandMove(kSpecialMove, kS27Dive, true);
    clearSubMode();
    // Strengths run 0, 2, 4 and tables are indexed by half of them, so 2 is the middle entry,
    // index 1.
    setSelf8(S27::kStrength, 2);
}
// One body serves three moves. The strength reader is a template argument because the dash attack
// reads a different button group from the two projectiles.
template <u8 Move, Routine Strength> void projectileStart() {
    startCommandMove(kSpecialMove, Move, true);
    clearSubMode();
    run(Strength);
}
bool levelNotNegative() {
    return selfLevel() >= 0;
}
// Leaves the strength field as it is, unlike the starts around it.
void command29Start() {
    startCommandMove(kSpecialMove, kS27Command29, false);
    clearSubMode();
}
bool button15Allowed() {
    return self8(S27::kGaugeModeActive) != 0 || self8(S27::kSetupPermission) != 0;
}
void button15Start() {
    setSelf32(S27::kRoutine, kSpecialMove);
    setSelf8(S27::kSpecialMoveNumber, kS27Button15);
    faceOpponent();
}

// Each row holds the input test, the offset of its step counter from kCommandStates, the move's
// own condition (null where it has none), the admission check and the start. The pair move and the
// reversal use the same step counter. The reversal row names the air start, which goes over to the
// ground version by level.
constexpr CommandCandidate kCandidates[] = {
    {&testPairWithGauge, S27::kStepPair - S27::kCommandStates, &chars2::pairAllowed, &chars2::pairAdmission,
     &pairStart},
    {&checkCommand35, S27::kStep35 - S27::kCommandStates, &command35Allowed, &checkGaugeLevelMove,
     &command35Start},
    {&checkCommand39, S27::kStep39 - S27::kCommandStates, &command39Allowed, &checkGaugeLevelMove,
     &command39Start},
    {&checkCommand53, S27::kStep53 - S27::kCommandStates, &command53Allowed, &isReadyInState0202,
     &command53Start},
    {&checkCommand61, S27::kStep61 - S27::kCommandStates, &projectileLimit, &checkState0204Entry,
     &projectileStart<kS27ChargedProjectile, &readStrengthGroup0700>},
    {&checkCommand57, S27::kStep57 - S27::kCommandStates, &projectileLimit, &checkState0204Entry,
     &projectileStart<kS27ThrownProjectile, &readStrengthGroup0700>},
    {&checkCommand60, S27::kStep60 - S27::kCommandStates, nullptr, &checkState0204Entry,
     &projectileStart<kS27DashAttack, &readStrengthGroup7000>},
    {&testPunchKickSameStrength, S27::kStepPair - S27::kCommandStates, nullptr, &checkGaugeMove,
     &slot27StartAirReversal},
    {&checkCommand29, S27::kStep29 - S27::kCommandStates, &levelNotNegative, &checkState0204Entry,
     &command29Start},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// Common start of both reversals. In each, the player's safe value is 4 above the opponent's
// freeze: 25 against 21 in the air, 30 against 26 on the ground. Changing one constant alone would
// alter that margin.
void startReversal(u8 move, u8 opponentFreeze, u8 safe, u32 animation) {
    setSelf32(S27::kRoutine, kSpecialMove);
    setSelf8(S27::kSpecialMoveNumber, move);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kCounterHittable, 1);
    setSelf8(S27::kReversalFreeze, 0);
    faceOpponent();
    // The player's own freeze was cleared above; this one goes into the opponent's record, so only
    // the opponent gets the value.
    write8(selfOpponent() + S27::kReversalFreeze, opponentFreeze);
    setSelf8(S27::kReversalSafe, safe);
    animationSet1(animation);
}

// --- the computer's move tests ---

void cpuDiveTest() {
    // Vitality is read as a signed word, so 0 still passes and 0xFFFF, which is -1, fails. The
    // routine long has to match in all four bytes.
    answerTest(self32(S27::kRoutine) == kDiveState && self8(S27::kAirborne) == 0 &&
               self8(S27::kStunned) == 0 && static_cast<s16>(self16(S27::kVitality)) >= 0);
}
// Holds the computer to level 0 or above and a gauge of 48; startReversal itself tests neither.
void cpuReversalTest() {
    answerTest(selfLevel() >= 0 && gauge() >= kGaugeForMoves);
}
// The same demand that command35Allowed makes of a player below level 0.
void cpuStanceModeTest() {
    answerTest(selfLevel() < 0 && gauge() >= kFullGauge);
}
// A row's place is its move number, so the order has to follow the move constants. The array takes
// its size from kS27MoveCount: a row left out would shift those after it and leave a null at the
// end.
constexpr Routine kCpuTestRows[kS27MoveCount] = {
    &returnZero,           &returnZero,           &returnZero,      &returnZero,
    &cpuTestAlways,        &cpuDiveTest,          &cpuTestAlways,   &cpuTestAlways,
    &cpuTestAlways,        &cpuTestAlways,        &cpuReversalTest, &cpuReversalTest,
    &cpuTestLevel0Gauge48, &cpuTestLevel0Gauge48, &cpuTestAlways,   &cpuStanceModeTest,
};
constexpr RoutineTable kCpuTestTable{kCpuTestRows, "slot 27 computer move tests"};

} // namespace

} // namespace board::slot27::entries

namespace board {

void slot27CommandInput() {
    runCommandChain(slot27::entries::kCandidates);
}

// The level decides, not the position: at any level but 0 this hands over to the ground reversal.
void slot27StartAirReversal() {
    using namespace slot27::entries;
    if (selfLevel() != 0)
        return slot27StartGroundReversal();
    startReversal(kS27AirReversal, kAirFreeze, kAirSafe, kAirAnimation);
}

void slot27StartGroundReversal() {
    using namespace slot27::entries;
    startReversal(kS27GroundReversal, kGroundFreeze, kGroundSafe, kGroundAnimation);
}

void slot27CpuMoveCheck() {
    dispatchMove(slot27::entries::kCpuTestTable);
}

// Two slot-27 players share one type-28 effect a round; each has its own attached object.
void slot27RoundSetup() {
    using namespace slot27::entries;
    using generic::ask;
    // Kept because A6 is set again from it after the requests for objects, before the player's
    // fields are used.
    const BoardAddress player = gCpu.A6;
    setSelf8(S27::kCatchState, 0);
    const BoardAddress count = workRamGlobal(WorkRamGlobals::kSharedEffectCount);
    // The count goes up only once an object has been taken, so if the first player's request fails
    // it stays 0 and the next setup tries again.
    if (read8(count) == 0 && ask(&takeEffectObject)) {
        const BoardAddress e = gCpu.A4;
        gCpu.A6 = player;
        write8(e + EffectField::kActive, 1);
        write8(e + EffectField::kOnScreen, 0);
        write8(e + EffectField::kObjectType, kSharedEffectType);
        write8(e + EffectField::kObjectSubtype, kSharedEffectSubtype);
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write8(count, static_cast<u8>(read8(count) + 1));
    }
    // Repeated outside the branch because a refused request skips the restore inside it.
    gCpu.A6 = player;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress a = gCpu.A4;
    gCpu.A6 = player;
    write8(a + AttachedField::kActive, 1);
    write8(a + AttachedField::kOnScreen, 0);
    write8(a + AttachedField::kObjectType, kAttachedType);
    write8(a + AttachedField::kObjectSubtype, 0);
    write16(a + AttachedField::kOwner, wordFromAddress(player));
    // Completes the link in both directions: the object holds the player's word and the player
    // holds the object's.
    setSelf16(S27::kAttachedLink, wordFromAddress(a));
}

} // namespace board
