/*
 * Decides which of slot 16's special moves begins and routes a move that is under way.
 * slot16CommandInput hands the candidate table to the command chain, and a row's start step sets
 * up the routine and move number and, for several moves, a strength. slot16SpecialMoveDispatch
 * then works from the move table, while slot16CpuMoveCheck goes through a matching table of tests.
 * The reversal starters fix strength and cancel lock themselves and serve both the candidate table
 * and the character's own rows.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot16::entries {

namespace {

constexpr u8 kS16AttachedType = 16;
constexpr u8 kS16ReversalStrength = 4;

bool gaugeAtLeast48() {
    return self16(S16::kGauge) >= 48;
}

// 1: the pair-button gauge move; from a jump it keeps its facing.
void pairStart() {
    // Routine and move number are written directly, without startCommandMove, so the airborne test
    // below alone decides about turning.
    setSelf32(S16::kRoutine, kS16GaugeMove);
    setSelf8(S16::kSpecialMoveNumber, kS16PairGaugeMove);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-3: the gauge grabs.
bool spinningGrabAllowed() {
    // Any level but 1 may use it with 48 gauge; the rising grab needs the same gauge but level 0
    // exactly.
    return selfLevel() != 1 && gaugeAtLeast48();
}
void spinningGrabStart() {
    startCommandMove(kS16GaugeMove, kS16SpinningGrab, true);
    run(&chooseStrengthByLevel);
}
bool risingGrabAllowed() {
    return selfLevel() == 0 && gaugeAtLeast48();
}
void gaugeAndGroundAdmission() {
    // The second check runs only if the gauge check agrees. Nothing is returned, so a refusal by
    // the gauge check is left standing as the answer.
    if (ask(&checkGaugeLevelMove))
        run(&checkState0204Entry);
}
void risingGrabStart() {
    startCommandMove(kS16GaugeMove, kS16RisingGrab, true);
    run(&chooseStrengthByLevel7000);
}

// 4-6: the command grabs and the stepping attack, whose command a negative level changes.
void leapingGrabStart() {
    startCommandMove(kS16SpecialMove, kS16LeapingGrab, true);
    // Strength comes from the 0x0700 group here, but from the 0x7000 group for the dashing grab.
    run(&readStrengthGroup0700);
}
void dashingGrabStart() {
    startCommandMove(kS16SpecialMove, kS16DashingGrab, true);
    run(&readStrengthGroup7000);
}
void steppingCommand() {
    // Both commands share the one step state at kStep55, which the candidate table passes whatever
    // the level.
    run(selfLevel() < 0 ? &checkCommand51 : &checkCommand55);
}
void steppingAttackStart() {
    startCommandMove(kS16SpecialMove, kS16SteppingAttack, true);
    run(&readStrengthGroup0700);
}

// 8-10: the button triples and button 15.
void lightTripleStart() {
    startCommandMove(kS16SpecialMove, kS16LightTriple, true);
}
void heavyTripleStart() {
    startCommandMove(kS16SpecialMove, kS16HeavyTriple, true);
}
bool button15Allowed() {
    return self8(S16::kGaugeModeActive) != 0 || self8(S16::kSetupPermission) != 0;
}
void button15Start() {
    startCommandMove(kS16SpecialMove, kS16Button15, true);
}

// A row holds the input test, its step state, an optional condition, the admission check and the
// start step; nullptr means the slot adds no condition of its own. kStep55 is also 0, so the 0 in
// the last three rows does not by itself tell them from a command row.
constexpr CommandCandidate kS16Candidates[] = {
    {&testPairWithGauge, S16::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand22, S16::kStep22, &spinningGrabAllowed, &checkGaugeLevelMove, &spinningGrabStart},
    {&checkCommand39, S16::kStep39, &risingGrabAllowed, &gaugeAndGroundAdmission, &risingGrabStart},
    {&checkCommand25, S16::kStep25, nullptr, &checkState0204Entry, &leapingGrabStart},
    {&checkCommand24, S16::kStep24, nullptr, &checkState0204Entry, &dashingGrabStart},
    {&steppingCommand, S16::kStep55, nullptr, &checkState0204Entry, &steppingAttackStart},
    {&testPunchKickSameStrength, S16::kStepPair, nullptr, &checkGaugeMove, &slot16StartReversalGround},
    {&testAllButtons0700, 0, nullptr, &checkState0204Entry, &lightTripleStart},
    {&testAllButtons7000, 0, nullptr, &checkState0204Entry, &heavyTripleStart},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kS16CpuTestRows[kS16MoveCount] = {
    &cpuTestAlways, &cpuTestStockFlag, &cpuTestAlways, &cpuTestAlways, &cpuTestAlways,        &cpuTestAlways,
    &cpuTestAlways, &cpuTestAlways,    &cpuTestAlways, &cpuTestAlways, &cpuTestLevel0Gauge48, &testGauge48,
};
// Rows go by move number / 2 and must match the move table: 0x14 is row 10, 0x16 row 11. A list
// with too few entries would still compile and end in null rows.
constexpr RoutineTable kS16CpuTestTable{kS16CpuTestRows, "slot 16 computer move tests"};

// The human and the computer share one table.
constexpr Routine kS16MoveRows[kS16MoveCount] = {
    &slot16Move00, &slot16Move02, &slot16Move04, &slot16Move06, &slot16Move08, &slot16Move0A,
    &slot16Move0C, &slot16Move0E, &slot16Move10, &slot16Move12, &slot16Move14, &slot16Move16,
};
// A new move needs a row here, a row in the tests above and a larger kS16MoveCount.
constexpr RoutineTable kS16MoveTable{kS16MoveRows, "slot 16 moves"};

// A reversal's start: strength 4, not cancellable, the opponent frozen and the player safe.
void startReversal(u8 move, u8 opponentFreeze, u8 safe, u32 animation) {
    setSelf8(S16::kStrength, kS16ReversalStrength);
    setSelf8(S16::kCancelLock, 1);
    startCounterMove(kS16SpecialMove, move, opponentFreeze, safe, animation);
}

} // namespace

} // namespace board::slot16::entries

namespace board {

void slot16CommandInput() {
    using namespace slot16::entries;
    runCommandChain(kS16Candidates);
}

void slot16StartReversalAir() {
    using namespace slot16::entries;
    // The safe count is 4 above the opponent's freeze, 26 against 22; the ground version keeps the
    // same margin with 36 against 32.
    startReversal(kS16LevelReversal, 22, 26, 46);
}

void slot16StartReversalGround() {
    using namespace slot16;
    using namespace slot16::entries;
    // At level 0 both entries therefore give move 6. The punch-and-kick row of the candidate table
    // starts here too, so this choice also covers the player's own command.
    if (selfLevel() == 0)
        return slot16StartReversalAir();
    startReversal(kS16Reversal, 32, 36, 8);
}

void slot16SpecialMoveDispatch() {
    using namespace slot16::entries;
    dispatchMove(kS16MoveTable);
}

void slot16CpuMoveCheck() {
    using namespace slot16::entries;
    // Goes through the same dispatcher as the moves, so the move number must already be stored
    // when the test runs.
    dispatchMove(kS16CpuTestTable);
}

void slot16RoundSetup() {
    attachFollowerOfType(slot16::entries::kS16AttachedType);
}

} // namespace board
