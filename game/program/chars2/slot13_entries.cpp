/*
 * Chooses which of slot 13's moves starts and routes a running move to its code. For command
 * input, the candidate table pairs each command test with a condition, an admission check and a
 * start routine, which leaves the routine word, the move number and usually a strength in the
 * player's record. The dispatchers then go by that move number to a row of a table laid out in
 * move order. The computer has its own table of tests in the same order and shares every move row
 * except the first.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot13::entries {

namespace {

constexpr u8 kS13ProjectileType = 13;
constexpr u16 kS13AirPushHeight = 40;
constexpr u8 kS13ReversalAnimation = 25;

bool level0() {
    return selfLevel() == 0;
}
bool gaugeAtLeast48() {
    return self16(S13::kGauge) >= 48;
}

// 1: the gauge-mode activation; from a jump it keeps its facing and +0xA9.
void pairStart() {
    setSelf32(S13::kRoutine, kS13GaugeMove);
    setSelf8(S13::kSpecialMoveNumber, kS13GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-4: the gauge moves.
bool gaugeProjectileAllowed() {
    // Besides level 0 and the gauge, this needs an empty projectile link, which the dash and the
    // slide do not ask for.
    return level0() && self16(S13::kProjectileLink) == 0 && gaugeAtLeast48();
}
bool dashAllowed() {
    // Any level but 1 will do, where the gauge projectile and the slide need exactly 0.
    return selfLevel() != 1 && gaugeAtLeast48();
}
bool slideAllowed() {
    return level0() && gaugeAtLeast48();
}
void gaugeProjectileStart() {
    startCommandMove(kS13GaugeMove, kS13GaugeProjectile, true);
    run(&chooseStrengthByLevel);
}
void dashStart() {
    startCommandMove(kS13GaugeMove, kS13DashLeap, true);
    run(&chooseStrengthByLevel7000);
}
void slideStart() {
    startCommandMove(kS13GaugeMove, kS13GaugeSlide, true);
    run(&chooseStrengthByLevel7000);
}

// 5-7: the ground specials.
void risingStart() {
    startCommandMove(kS13SpecialMove, kS13RisingAttack, true);
    run(&readStrengthGroup0700);
}
bool extendingAllowed() {
    return selfLevel() != -1;
}
void extendingStart() {
    startCommandMove(kS13SpecialMove, kS13ExtendingRise, true);
    run(&readStrengthGroup7000);
}
// The gauge mode allows a second projectile.
bool projectileAllowed() {
    // With one projectile out, the gauge mode still passes (1 < 2) and the normal state refuses (1
    // < 1).
    return self8(S13::kProjectileCount) < (self8(S13::kGaugeModeActive) != 0 ? 2 : 1);
}
void projectileStart() {
    startCommandMove(kS13SpecialMove, kS13Projectile, true);
    run(&readStrengthGroup0700);
}

// 8: the jumping attack on the ground, the push from a jump at least 40 pixels up.
bool jumpOrPushAllowed() {
    // On the ground this passes at once. In the air the sum is cut to 16 bits to match the
    // unsigned height word: with the floor at 40, a height of 80 is enough and 79 is refused.
    return !airborne() || self16(S13::kY) >= static_cast<u16>(self16(S13::kFloorY) + kS13AirPushHeight);
}
void jumpOrPushAdmission() {
    // One command serves two moves, so this check has to split on the same airborne test as the
    // condition and the start.
    run(airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void jumpOrPushStart() {
    if (!airborne()) {
        startCommandMove(kS13SpecialMove, kS13JumpingAttack, true);
        return run(&readStrengthGroup7000);
    }
    // The jump's velocity is left as it is, because move 0x16's opening halves or adds to it.
    setSelf32(S13::kRoutine, kS13SpecialMove);
    setSelf8(S13::kSpecialMoveNumber, kS13AirPush);
    setSelf8(S13::kCounterHittable, 1);
    run(&readStrengthGroup7000);
}

// 10: button 15, in the gauge mode or while the round's uses last.
bool button15Allowed() {
    // Outside the gauge mode this is the count that move 0x12's opening takes down by one.
    return self8(S13::kGaugeModeActive) != 0 || self8(S13::kSetupPermission) != 0;
}
void button15Start() {
    // No strength is read, since move 0x12 plays one animation whatever the button.
    startCommandMove(kS13SpecialMove, kS13LimitedMove, true);
}

// A null third entry marks a move without a condition of its own. The button test has 0 where the
// other rows name the field that holds their command's progress.
constexpr CommandCandidate kS13Candidates[] = {
    {&testPairWithGauge, S13::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand35, S13::kStep35, &gaugeProjectileAllowed, &checkGaugeLevelMove, &gaugeProjectileStart},
    {&checkCommand39, S13::kStep39, &dashAllowed, &checkGaugeLevelMove, &dashStart},
    {&checkCommand36, S13::kStep36, &slideAllowed, &checkGaugeLevelMove, &slideStart},
    {&checkCommand55, S13::kStep55, nullptr, &checkState0204Entry, &risingStart},
    {&checkCommand54, S13::kStep54, &extendingAllowed, &checkState0204Entry, &extendingStart},
    {&checkCommand61, S13::kStep61, &projectileAllowed, &checkState0204Entry, &projectileStart},
    {&checkCommand56, S13::kStep56, &jumpOrPushAllowed, &jumpOrPushAdmission, &jumpOrPushStart},
    {&testPunchKickSameStrength, S13::kStepPair, nullptr, &checkGaugeMove, &slot13StartMove4Or6},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kS13CpuTestRows[] = {
    &testFlag238Clear,     &cpuTestAlways,    &cpuTestAlways,        &cpuTestAlways,
    &cpuTestAlways,        &cpuTestAlways,    &cpuTestLevel0Gauge48, &testGauge48,
    &cpuTestLevel0Gauge48, &cpuTestStockFlag, &cpuTestAlways,        &testAirborneFlag,
};
// Each test stands in the row of the move it guards: row 6 asks for level 0 and the gauge for move
// 0x0C, row 11 for a jump for move 0x16.
constexpr RoutineTable kS13CpuTestTable{kS13CpuTestRows, "slot 13 computer move tests"};

// Move numbers go up in twos, so a move's row is half its number: 0x14 is row 10. The test table
// and both move tables must keep the same order.
constexpr Routine kS13MoveRows[] = {&slot13Move00, &slot13Move02, &slot13Move04, &slot13Move06,
                                    &slot13Move08, &slot13Move0A, &slot13Move0C, &slot13Move0E,
                                    &slot13Move10, &slot13Move12, &slot13Move14, &slot13Move16};
constexpr RoutineTable kS13MoveTable{kS13MoveRows, "slot 13 moves"};
// The computer's repeats its projectile by its strength instead of a button.
constexpr Routine kS13CpuMoveRows[] = {&slot13Move00Cpu, &slot13Move02, &slot13Move04, &slot13Move06,
                                       &slot13Move08,    &slot13Move0A, &slot13Move0C, &slot13Move0E,
                                       &slot13Move10,    &slot13Move12, &slot13Move14, &slot13Move16};
constexpr RoutineTable kS13CpuMoveTable{kS13CpuMoveRows, "slot 13 computer moves"};

} // namespace

} // namespace board::slot13::entries

namespace board {

void slot13CommandInput() {
    using namespace slot13;
    using namespace slot13::entries;
    runCommandChain(kS13Candidates);
}

// Level 0 gets move 4, which leaves the ground; the other levels get move 6. This is both a row of
// the command chain and the slot's air counter routine.
void slot13StartMove4Or6() {
    using namespace slot13;
    using namespace slot13::entries;
    if (selfLevel() != 0)
        return slot13StartMove6();
    startCounterMove(kS13SpecialMove, kS13Reversal, 24, 28, kS13ReversalAnimation);
}

// Both reversals start with animation 25; their first phase goes on to 26 or 27 when it ends.
void slot13StartMove6() {
    using namespace slot13;
    using namespace slot13::entries;
    startCounterMove(kS13SpecialMove, kS13GroundReversal, 28, 32, kS13ReversalAnimation);
}

void slot13CpuMoveCheck() {
    using namespace slot13;
    using namespace slot13::entries;
    dispatchMove(kS13CpuTestTable);
}

void slot13MoveDispatch() {
    using namespace slot13;
    using namespace slot13::entries;
    dispatchMove(kS13MoveTable);
}

void slot13MoveDispatchCpu() {
    using namespace slot13;
    using namespace slot13::entries;
    dispatchMove(kS13CpuMoveTable);
}

// The type is the same number that spawnShot passes for the ordinary projectile of move 0x00.
void slot13SetupHook() {
    using namespace slot13;
    using namespace slot13::entries;
    attachFollowerOfType(kS13ProjectileType);
}

} // namespace board
