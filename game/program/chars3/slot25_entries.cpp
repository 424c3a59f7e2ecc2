/*
 * Turns button and stick commands into moves for this character, dispatches those moves and
 * answers whether the computer may pick them. slot25CommandInput runs the candidate table; the
 * start step of the chosen row sets up the routine and the move number that slot25SpecialMove
 * later dispatches on. The computer's tests are a second table in the same row order, so the two
 * must change together. Results pass through gCpu: the flag for answers, A6 for the current
 * player, A4 for an object just taken.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot25::entries {

namespace {

using namespace generic;
using S25 = Slot25Field;

constexpr u32 kSpecialMove = 0x000E0002;
constexpr u32 kGaugeMove = 0x00100002;
constexpr s16 kGaugeMoveCost = 48;
constexpr u8 kReversalStrength = 4;
constexpr u8 kAirReversalFreeze = 21, kGroundReversalFreeze = 22;
constexpr u8 kAirReversalSafe = 25, kGroundReversalSafe = 26;
constexpr u32 kReversalAnimation = 49;
constexpr u8 kAttachedType = 25;
constexpr u32 kAttachedCountdown = 0x3B; // byte of the attached object
constexpr u16 kTurnBit = 0x01;
constexpr u8 kWeightButton4 = 0x04, kWeightButton2 = 0x02; // 0x0400, 0x0200 in the high bytes

bool gaugeAtLeast(s16 amount) {
    return static_cast<s16>(self16(S25::kGauge)) >= amount;
}

// Step 1: the button pair, as slot 22's with move 4.
bool pairAllowed() {
    return self8(S25::kPairLockout) == 0;
}
// On the ground state 020A is asked first, and only if it holds does the gauge check give the
// final answer. In the air an active gauge mode refuses outright; otherwise state 0606 decides.
void pairAdmission() {
    if (!airborne()) {
        if (ask(&isPlayerState020A))
            run(&checkGaugeLevelMove);
        return;
    }
    if (self8(S25::kGaugeModeActive) != 0)
        return answerTest(false);
    run(&isPlayerState0606);
}
void pairStart() {
    setSelf32(S25::kRoutine, kGaugeMove);
    setSelf8(S25::kSpecialMoveNumber, kS25Move04);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// The command rows.
bool levelNot1Gauge() {
    // Level 0 passes both this and level0Gauge, level 1 passes neither, and higher levels pass
    // only this one.
    return selfLevel() != 1 && gaugeAtLeast(kGaugeMoveCost);
}
bool level0Gauge() {
    return selfLevel() == 0 && gaugeAtLeast(kGaugeMoveCost);
}
// Move 0x0A weighs the strongest light button pressed: 4, 2 or 1.
void move0AStart() {
    startCommandMove(kGaugeMove, kS25Move0A, true);
    // Released bits count as well as pressed ones. If the joined byte holds 0x06, the 0x04 test
    // comes first and the weight is 4; with neither bit set it falls to 1.
    const u8 high = self8(S25::kPressedHigh) | self8(S25::kReleasedHigh);
    setSelf8(S25::kButtonWeight, (high & kWeightButton4) != 0 ? 4 : (high & kWeightButton2) != 0 ? 2 : 1);
    run(&chooseStrengthByLevel);
}
void move10Start() {
    startCommandMove(kGaugeMove, kS25Move10, true);
    run(&chooseStrengthByLevel7000);
}
template <u8 Move, bool Heavy> void specialStart() {
    startCommandMove(kSpecialMove, Move, true);
    run(Heavy ? &readStrengthGroup7000 : &readStrengthGroup0700);
}

// Step 4: all three heavy buttons; the stick's bit 0 picks move 2, which the gauge mode or a clear
// +0x23E allows. Neither +0xA9 nor a strength is written.
bool turnHeld() {
    return (self16(S25::kDirectionInput) & kTurnBit) != 0;
}
bool move2Allowed() {
    // With the bit held, gauge mode off and kCancelKeepB nonzero, neither this nor move0Allowed
    // passes, so the all-heavy command starts nothing.
    return turnHeld() && (self8(S25::kGaugeModeActive) != 0 || self8(S25::kCancelKeepB) == 0);
}
bool move0Allowed() {
    return !turnHeld();
}
template <u8 Move> void allHeavyStart() {
    setSelf32(S25::kRoutine, kSpecialMove);
    setSelf8(S25::kSpecialMoveNumber, Move);
    faceOpponent();
}

// Step 5: button 15 with the gauge mode or the stock.
bool button15Allowed() {
    return self8(S25::kGaugeModeActive) != 0 || self8(S25::kSetupPermission) != 0;
}
void button15Start() {
    startCommandMove(kSpecialMove, kS25Move12, true);
}

// A row holds the input test, the offset of its recogniser state, an extra condition (nullptr for
// none), the admission check and the start step. The two all-heavy rows share a test and an
// offset, but their conditions exclude each other.
constexpr CommandCandidate kCandidates[] = {
    {&testPairWithGauge, S25::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand14, S25::kStep14, &levelNot1Gauge, &checkGaugeLevelMove, &move0AStart},
    {&checkCommand11, S25::kStep11, &level0Gauge, &checkGaugeLevelMove, &move10Start},
    {&checkCommand01, S25::kStep01, nullptr, &checkState0204Entry, &specialStart<kS25Move06, false>},
    {&checkCommand21, S25::kStep21, nullptr, &checkState0204Entry, &specialStart<kS25Move08, false>},
    {&checkCommand20, S25::kStep20, nullptr, &checkState0204Entry, &specialStart<kS25Move0C, true>},
    {&checkCommand18, S25::kStep18, nullptr, &checkState0204Entry, &specialStart<kS25Move0E, true>},
    {&testPunchKickSameStrength, S25::kStepPair, nullptr, &checkGaugeMove, &slot25EnterMove16},
    {&testAllButtons7000, S25::kStepAll7000, &move2Allowed, &checkState0204Entry, &allHeavyStart<kS25Move02>},
    {&testAllButtons7000, S25::kStepAll7000, &move0Allowed, &checkState0204Entry, &allHeavyStart<kS25Move00>},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kCpuTestRows[kS25MoveCount] = {
    &slot25TestMove0Or2,   &slot25TestMove0Or2, &cpuTestAlways, &cpuTestAlways,
    &cpuTestAlways,        &testGauge48,        &cpuTestAlways, &cpuTestAlways,
    &cpuTestLevel0Gauge48, &cpuTestStockFlag,         &cpuTestAlways, &cpuTestAlways,
};
// Rows follow the even move numbers, so the row is the number / 2: move 0x0A is row 5,
// testGauge48, and move 0x12 is row 9, cpuTestStockFlag.
constexpr RoutineTable kCpuTestTable{kCpuTestRows, "slot 25 computer move tests"};

// The opponent gets the freeze while the player's own hit stop is cleared, so the player can act
// first. Both callers pass a safe value 4 above the freeze: 25 against 21, and 26 against 22.
// Strength is left to the caller.
void startReversal(u8 move, u8 freeze, u8 safe) {
    setSelf32(S25::kRoutine, kSpecialMove);
    setSelf8(S25::kSpecialMoveNumber, move);
    setSelf8(S25::kCrouchPosture, 0);
    setSelf8(S25::kCounterHittable, 1);
    setSelf8(S25::kHitStopTimer, 0);
    faceOpponent();
    write8(selfOpponent() + S25::kHitStopTimer, freeze);
    setSelf8(S25::kInvulnerableTimer, safe);
    animationSet1(kReversalAnimation);
}

} // namespace

} // namespace board::slot25::entries

namespace board {

void slot25CommandInput() {
    using namespace slot25::entries;
    if (runCommandChain(kCandidates))
        return;
    // The tests that ran may have left the flag set, so a chain that starts nothing must clear it.
    gCpu.flagResult = 0;
}

void slot25SpecialMove() {
    static constexpr Routine kMoveRows[] = {&slot25Move00, &slot25Move02, &slot25Move04, &slot25Move06,
                                            &slot25Move08, &slot25Move0A, &slot25Move0C, &slot25Move0E,
                                            &slot25Move10, &slot25Move12, &slot25Move14, &slot25Move16};
    static_assert(sizeof kMoveRows / sizeof kMoveRows[0] == kS25MoveCount);
    static constexpr RoutineTable kMoves{kMoveRows, "slot 25 moves"};
    dispatchMove(kMoves);
}

void slot25CpuMoveTest() {
    dispatchMove(slot25::entries::kCpuTestTable);
}

void slot25TestMove0Or2() {
    using S25 = Slot25Field;
    answerTest(self8(S25::kGaugeModeActive) != 0 || self8(S25::kCancelKeepB) == 0);
}

void slot25EnterMove16() {
    using namespace slot25::entries;
    // Any nonzero level gets move 0x14 instead, with the strength left as it was; only level 0
    // writes strength 4.
    if (selfLevel() != 0)
        return slot25EnterMove14();
    setSelf8(S25::kStrength, kReversalStrength);
    startReversal(kS25Move16, kAirReversalFreeze, kAirReversalSafe);
}

void slot25EnterMove14() {
    using namespace slot25::entries;
    startReversal(kS25Move14, kGroundReversalFreeze, kGroundReversalSafe);
}

// As the common air attack's start without its stance write: D1 also holds strength / 2.
void slot25AirAttackStart() {
    using namespace slot25::entries;
    setPhase(6);
    setSelf8(S25::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    // Strength 4 with a direction and a nonzero button group gives 24 + 2 + 3 = 29; strength 0
    // with neither gives 18.
    u32 frame = (self8(S25::kMoveDirection) != 0 ? 24u : 18u) + strength() / 2u;
    if (self8(S25::kButtonGroup) != 0)
        frame += 3;
    gCpu.D1 = strength() / 2u;
    attackFrame(frame);
}

void slot25RoundSetup() {
    using namespace slot25::entries;
    // A6 is shared, so the player's address is kept across the take; the owner word and the link
    // written below both depend on it.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress a = gCpu.A4;
    gCpu.A6 = player;
    write8(a + AttachedField::kActive, static_cast<u8>(read8(a + AttachedField::kActive) + 1));
    write8(a + AttachedField::kObjectType, kAttachedType);
    write16(a + AttachedField::kOwner, wordFromAddress(player));
    write8(a + kAttachedCountdown, 0);
    setSelf16(S25::kAttachedLink, wordFromAddress(a));
}

} // namespace board
