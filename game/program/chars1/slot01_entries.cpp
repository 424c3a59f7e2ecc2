#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using F = PlayerField;

// Slot 1's computer move tests that slot 2 runs as well.

void cpuTestCancelFree() {
    // The cancel window of a normal attack bars the move unless the gauge mode runs.
    answerTest(self8(F::kGaugeLevel) != 0xFF &&
               (self8(F::kGaugeModeActive) != 0 || self8(F::kCancelKeepB) == 0));
}

void cpuTestStockCancelFree() {
    if (self8(F::kSetupPermission) == 0)
        return answerTest(false);
    cpuTestCancelFree();
}

void cpuTestNoShotObject() {
    answerTest(self16(F::kProjectileLink) == 0);
}

namespace {

constexpr Routine kC1CpuTestRows[] = {
    &cpuTestAlways,        &cpuTestNoShotObject, &cpuTestAlways,     &testAirborneFlag,
    &cpuTestLevel0Gauge48, &testGauge48,         &cpuTestCancelFree, &cpuTestStockCancelFree,
    &cpuTestAlways,        &cpuTestAlways,       &cpuTestCancelFree, &cpuTestLevel0GaugeFull,
};
constexpr RoutineTable kC1CpuTestTable{kC1CpuTestRows, "slot 1 computer move tests"};

} // namespace

namespace {

constexpr u32 kC1CommandMove = 0x000E0002;
constexpr u32 kC1RisingCounterState = 0x0A0E0002; // move 0 entered at its counter phase 0x0A

void startC1Counter(u32 state, u8 move, u8 opponentFreeze, u8 ownFreeze, u32 animation) {
    setPlayerState(state);
    setSelf8(F::kWakeUpMove, move);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kCounterHittable, 1);
    setSelf8(F::kHitStopTimer, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    write8(selfOpponent() + F::kHitStopTimer, opponentFreeze);
    setSelf8(F::kInvulnerableTimer, ownFreeze);
    gCpu.D0 = animation;
    const BoardAddress player = gCpu.A6;
    startPlayerAnimationSet1();
    gCpu.A6 = player;
}

} // namespace

void c1CounterStart() {
    if (self8(F::kGaugeLevel) != 0)
        return c1CounterStartB();
    startC1Counter(kC1RisingCounterState, kC1RisingAttack, 21, 25, 3);
    setSelf8(F::kStrength, 4);
}

void c1CounterStartB() {
    startC1Counter(kC1CommandMove, kC1CounterFollowUp, 25, 29, 40);
}

void c1CpuMoveTest() {
    dispatchMove(kC1CpuTestTable);
}

} // namespace board
