/*
 * Turns a player's input into the start of a move, and holds the tables that run those moves and
 * test them for the computer. slot22CommandInput passes kS22Candidates to the command chain; a row
 * joins a command test with a permit, an admission routine and a start function. The start
 * functions set the routine and move number in the player's record, after which slot22SpecialMove
 * or its computer twin hands the move table to dispatchMove. Permits return a bool, while tests
 * and admission routines answer through the CPU flag, so the routine that runs last decides.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using F = PlayerField;

namespace {

constexpr u16 kDiveHeight = 64;
constexpr u16 kDiveHeightFalling = 88;

} // namespace

void slot22TestLevel1() {
    answerTest(self8(F::kGaugeLevel) == 1);
}

// A falling player needs more height than a rising one. With the floor at 40, Y must exceed 104
// while rising but 128 while falling, so a player at 120 passes on the way up and fails on the way
// down. The move direction is read as signed and must be above zero.
void slot22TestAirHeight() {
    const bool falling = static_cast<s16>(self16(F::kVertSpeed)) < 0;
    const u16 above = static_cast<u16>(self16(F::kFloorY) + (falling ? kDiveHeightFalling : kDiveHeight));
    answerTest(self8(F::kAirborne) != 0 && static_cast<s8>(self8(F::kMoveDirection)) > 0 &&
               self16(F::kY) > above);
}

} // namespace board

// The file's own steps.
namespace board::slot22::entries {

namespace {

constexpr u8 kS22EntryStrength = 4;
constexpr u8 kS22AirEntryFreeze = 20;
constexpr u8 kS22GroundEntryFreeze = 21;
constexpr u8 kS22AirEntrySafe = 24;
constexpr u8 kS22GroundEntrySafe = 25;
constexpr u32 kS22EntryAnimation = 40;
// The phase is the top byte of the same long word as the routine, so one 32-bit write selects the
// routine and enters the move part-way.
constexpr u32 kS22RisingStrikeEntryState = 0x0C0E0002; // move 4 entered at its phase 0x0C
constexpr u32 kS22CounterEntryState = 0x060E0002;      // move 0x18 entered at its phase 6
constexpr s16 kS22GaugeMoveCost = 48;
constexpr s16 kS22FullGauge = 144;

// The comparison is signed and inclusive: a gauge of exactly 48 is enough for a cost of 48.
// Nothing is deducted here.
bool gaugeAtLeast(s16 amount) {
    return static_cast<s16>(self16(S22::kGauge)) >= amount;
}

// The gauge entries' common writes: the opponent frozen, the player safe a while.
void startGaugeEntry(u32 state, u8 move, u8 freeze, u8 safe) {
    setSelf32(S22::kRoutine, state);
    setSelf8(S22::kSpecialMoveNumber, move);
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kCounterHittable, 1);
    setSelf8(S22::kStrength, kS22EntryStrength);
    setSelf8(S22::kHitStopTimer, 0);
    faceOpponent();
    // Both callers pass a safe value four above the freeze, 24 with 20 and 25 with 21, so the two
    // should be changed together.
    write8(selfOpponent() + S22::kHitStopTimer, freeze);
    setSelf8(S22::kInvulnerableTimer, safe);
    animationSet1(kS22EntryAnimation);
}

// Step 1: the button pair; on the ground outside a normal attack, in the air outside the gauge
// mode. Neither path marks the move attacking; in the air the facing stays.
bool pairAllowed() {
    return self8(S22::kPairLockout) == 0;
}
void pairAdmission() {
    // The answer is what the last routine leaves in the CPU flag. On the ground a failed
    // isPlayerState020A therefore stands as the refusal, and checkGaugeLevelMove is asked after it
    // passes.
    if (!airborne()) {
        if (ask(&isPlayerState020A))
            run(&checkGaugeLevelMove);
        return;
    }
    if (self8(S22::kGaugeModeActive) != 0)
        return answerTest(false);
    run(&isPlayerState0606);
}
void pairStart() {
    setSelf32(S22::kRoutine, kS22GaugeMove);
    setSelf8(S22::kSpecialMoveNumber, kS22ButtonPair);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// Rows 1-3: the gauge moves by level and gauge.
bool fullGaugeAllowed() {
    return selfLevel() == 0 && gaugeAtLeast(kS22FullGauge);
}
void homingFlightStart() {
    startCommandMove(kS22GaugeMove, kS22HomingFlight, true);
    // Both strength fields are fixed at 4 here, where the other gauge moves run
    // chooseStrengthByLevel7000.
    setSelf8(S22::kPaidStrength, 4);
    setSelf8(S22::kStrength, 4);
}
bool level0GaugeAllowed() {
    return selfLevel() == 0 && gaugeAtLeast(kS22GaugeMoveCost);
}
bool levelNot1GaugeAllowed() {
    return selfLevel() != 1 && gaugeAtLeast(kS22GaugeMoveCost);
}
template <u8 Move> void gaugeMoveStart() {
    startCommandMove(kS22GaugeMove, Move, true);
    run(&chooseStrengthByLevel7000);
}

// Rows 4-9: the special moves.
bool level1() {
    return selfLevel() == 1;
}
bool levelNot1() {
    return selfLevel() != 1;
}
// The counter stance is not an attack: only the player's own +0xA9 is cleared.
void counterStanceStart() {
    startCommandMove(kS22SpecialMove, kS22CounterStance, false);
    run(&readStrengthGroup0700);
}
template <u8 Move, bool Heavy> void specialStart() {
    startCommandMove(kS22SpecialMove, Move, true);
    run(Heavy ? &readStrengthGroup7000 : &readStrengthGroup0700);
}
bool airMoveAllowed() {
    // The level is settled first; slot22TestAirHeight then answers in the CPU flag, which is
    // turned into the bool a permit must return.
    if (!level1())
        return false;
    run(&slot22TestAirHeight);
    return gCpu.flagResult != 0;
}
void airMoveStart() { // the facing stays
    setSelf32(S22::kRoutine, kS22SpecialMove);
    setSelf8(S22::kSpecialMoveNumber, kS22AirMove);
    setSelf8(S22::kCounterHittable, 1);
    run(&readStrengthGroup7000);
}

// Step 4: button 15 with the gauge mode or the stock.
bool button15Allowed() {
    // slot22TestFlagsB9BC applies the same condition for the computer, so a change to one belongs
    // in the other.
    return self8(S22::kGaugeModeActive) != 0 || self8(S22::kSetupPermission) != 0;
}
void button15Start() {
    startCommandMove(kS22SpecialMove, kS22Move00, true);
}

// A null permit leaves the decision to the command test and the admission routine. The first row
// and the punch-and-kick row share kStepPair, so they refer to the same step field. The start in
// that second row, slot22EnterMove0E, picks between two moves itself.
constexpr CommandCandidate kS22Candidates[] = {
    {&testPairWithGauge, S22::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand11, S22::kStep11, &fullGaugeAllowed, &checkGaugeLevelMove, &homingFlightStart},
    {&checkCommand36, S22::kStep36, &level0GaugeAllowed, &checkGaugeLevelMove, &gaugeMoveStart<kS22Move10>},
    {&checkCommand39, S22::kStep39, &levelNot1GaugeAllowed, &checkGaugeLevelMove,
     &gaugeMoveStart<kS22Move0C>},
    {&checkCommand57, S22::kStep57, &level1, &checkState0204Entry, &counterStanceStart},
    {&checkCommand54, S22::kStep54, nullptr, &checkState0204Entry, &specialStart<kS22RisingStrike, true>},
    {&checkCommand60, S22::kStep60, nullptr, &checkState0204Entry, &specialStart<kS22Move06, true>},
    {&checkCommand49, S22::kStep49, nullptr, &checkState0204Entry, &specialStart<kS22Move0A, false>},
    {&checkCommand44, S22::kStep44, &levelNot1, &checkState0204Entry, &specialStart<kS22Move08, false>},
    {&checkCommand56, S22::kStep56, &airMoveAllowed, &isPlayerState0606, &airMoveStart},
    {&testPunchKickSameStrength, S22::kStepPair, nullptr, &checkGaugeMove, &slot22EnterMove0E},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kS22CpuTestRows[kS22MoveCount] = {
    &slot22TestFlagsB9BC,  &cpuTestAlways,       &cpuTestAlways,        &slot22TestNotFalling,
    &cpuTestAlways,        &cpuTestAlways,       &testGauge48,          &cpuTestAlways,
    &cpuTestLevel0Gauge48, &slot22TestAirHeight, &cpuTestLevel0Gauge48, &cpuTestLevel0Gauge48,
    &slot22TestLevel1,
};
// Row n serves move number 2n, in step with kS22MoveRows: row 9 holds the height test for move
// 0x12. A missing initializer would leave a null routine in the last row.
constexpr RoutineTable kS22CpuTestTable{kS22CpuTestRows, "slot 22 computer move tests"};

// The human's and the computer's tables hold the same routines; 0x14 and 0x16 share one.
constexpr Routine kS22MoveRows[kS22MoveCount] = {
    &slot22Move00, &slot22Move02, &slot22Move04, &slot22Move06, &slot22Move08, &slot22Move0A, &slot22Move0C,
    &slot22Move0E, &slot22Move10, &slot22Move12, &slot22Move14, &slot22Move14, &slot22Move18,
};
constexpr RoutineTable kS22MoveTable{kS22MoveRows, "slot 22 moves"};
constexpr RoutineTable kS22MoveTableCpu{kS22MoveRows, "slot 22 computer moves"};

} // namespace

} // namespace board::slot22::entries

namespace board {

void slot22CommandInput() {
    using namespace slot22;
    if (runCommandChain(slot22::entries::kS22Candidates))
        return;
    // With no candidate taken, D0 and both flags are cleared so that values left by the tests
    // can't pass for a result.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

void slot22EnterMove0E() {
    using namespace slot22;
    using namespace slot22::entries;
    // The level decides here, not whether the player is airborne: level 0 starts move 0x0E from
    // its beginning, and other levels enter move 4 at phase 0x0C.
    if (selfLevel() != 0)
        return slot22EnterMove04At0C();
    startGaugeEntry(kS22SpecialMove, kS22GaugeEntry, kS22AirEntryFreeze, kS22AirEntrySafe);
}

void slot22EnterMove04At0C() {
    using namespace slot22;
    using namespace slot22::entries;
    startGaugeEntry(kS22RisingStrikeEntryState, kS22RisingStrike, kS22GroundEntryFreeze, kS22GroundEntrySafe);
}

void slot22SpecialMove() {
    using namespace slot22;
    dispatchMove(slot22::entries::kS22MoveTable);
}

void slot22SpecialMoveCpu() {
    using namespace slot22;
    dispatchMove(slot22::entries::kS22MoveTableCpu);
}

void slot22CpuMoveTest() {
    using namespace slot22;
    dispatchMove(slot22::entries::kS22CpuTestTable);
}

void slot22EnterMove18At06() {
    using namespace slot22;
    using namespace slot22::entries;
    // A1 must hold the player who is to enter the counter. The last write goes to the current
    // player in A6 instead, so the two registers may name different players.
    write32(gCpu.A1 + S22::kRoutine, kS22CounterEntryState);
    write8(gCpu.A1 + S22::kSpecialMoveNumber, kS22CounterStance);
    setSelf8(S22::kCounterHittable, 1);
}

void slot22CounterTakeOver() {
    const BoardAddress defender = gCpu.A6, hitter = gCpu.A1;
    // Called with the defender in A6 and the hitter in A1. Swapping them makes the defender enter
    // the counter while the hitter gets the counter-hittable mark; both registers are then put
    // back for the caller.
    gCpu.A6 = hitter;
    gCpu.A1 = defender;
    slot22EnterMove18At06();
    gCpu.A6 = defender;
    gCpu.A1 = hitter;
}

void slot22TestFlagsB9BC() {
    using F = PlayerField;
    answerTest(self8(F::kGaugeModeActive) != 0 || self8(F::kSetupPermission) != 0);
}

void slot22TestNotFalling() {
    using F = PlayerField;
    // A grounded player passes whatever the speed field holds. In the air a speed of exactly 0,
    // the top of a jump, still counts as not falling.
    answerTest(self8(F::kAirborne) == 0 || static_cast<s16>(self16(F::kVertSpeed)) >= 0);
}

} // namespace board
