/*
 * Recognises slot 24's command inputs, starts the move asked for and routes a running move to its
 * steps. Each candidate row names an input test, the offset of its step state, a condition of the
 * move's own or null, an admission test and a start function. The start puts the move number and
 * the routine long into the player's record, and slot24MoveDispatch later picks the move's row by
 * that number. The computer's tests are picked by the same number, so both tables keep the order
 * of Slot24Move.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot24::entries {

namespace {

constexpr u16 kS24GaugeMoveCost = 48;
constexpr u8 kS24FullGaugeStrength = 4;
constexpr u32 kS24ReversalAnimation = 11;

struct ReversalRow {
    u8 buttonGroup;
    u8 opponentFreeze;
    u8 safe;
};
// Both rows set the invulnerable timer four above the opponent's hit stop: 26 against 22, and 27
// against 23.
constexpr ReversalRow kLevel0Reversal{0, 22, 26};
constexpr ReversalRow kOtherReversal{2, 23, 27};

bool gaugeAtLeast(u16 amount) {
    return self16(S24::kGauge) >= amount;
}

// The button group stored here outlives the start: the move's opening reads it to choose animation
// 12 for group 0 and 13 for the other row.
void startReversal(const ReversalRow& row) {
    setSelf8(S24::kSpecialMoveNumber, kS24Reversal);
    setSelf32(S24::kRoutine, kS24SpecialMove);
    setSelf8(S24::kCrouchPosture, 0);
    setSelf8(S24::kCounterHittable, 1);
    setSelf8(S24::kHitStopTimer, 0);
    faceOpponent();
    setSelf8(S24::kButtonGroup, row.buttonGroup);
    write8(selfOpponent() + S24::kHitStopTimer, row.opponentFreeze);
    setSelf8(S24::kInvulnerableTimer, row.safe);
    animationSet1(kS24ReversalAnimation);
}

// 1: the pair-button gauge move; from a jump only outside the gauge mode, and it keeps its facing.
void pairStart() {
    setSelf32(S24::kRoutine, kS24GaugeMove);
    setSelf8(S24::kSpecialMoveNumber, kS24PairGaugeMove);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-5: the gauge moves; move 0x12 wants the gauge exactly full.
bool move02Allowed() {
    return selfLevel() != 1 && gaugeAtLeast(kS24GaugeMoveCost);
}
void move02Start() {
    startCommandMove(kS24GaugeMove, kS24GaugeMove02, true);
    run(&chooseStrengthByLevel);
}
bool fullGaugeAllowed() {
    // An equality test, so a gauge of 143 fails. slot24TestFullGaugeLevel0 asks the same for the
    // computer; change the two together.
    return selfLevel() == 0 && self16(S24::kGauge) == kS24FullGauge;
}
void fullGaugeStart() {
    startCommandMove(kS24GaugeMove, kS24FullGaugeMove, true);
    // No strength chooser runs for this move, so both strength bytes are written by hand. The
    // steps halve the 4 to index 2, the last row of their three-row tables.
    setSelf8(S24::kStrength, kS24FullGaugeStrength);
    setSelf8(S24::kPaidStrength, kS24FullGaugeStrength);
}
bool move04Allowed() {
    return selfLevel() == 0 && gaugeAtLeast(kS24GaugeMoveCost);
}
void move04Start() {
    startCommandMove(kS24GaugeMove, kS24GaugeMove04, true);
    run(&chooseStrengthByLevel7000);
}

// 4 and 7-9: the special moves.
template <u8 Move, bool Heavy> void specialStart() {
    startCommandMove(kS24SpecialMove, Move, true);
    run(Heavy ? &readStrengthGroup7000 : &readStrengthGroup0700);
}

// 10: button 15, which marks no attack.
bool button15Allowed() {
    return self8(S24::kGaugeModeActive) != 0 || self8(S24::kSetupPermission) != 0;
}
// Sets the move number, facing and routine itself instead of going through startCommandMove.
void button15Start() {
    setSelf8(S24::kSpecialMoveNumber, kS24Button15);
    faceOpponent();
    setSelf32(S24::kRoutine, kS24SpecialMove);
}

constexpr CommandCandidate kS24Candidates[] = {
    {&testPairWithGauge, S24::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand14, S24::kStep14, &move02Allowed, &checkGaugeLevelMove, &move02Start},
    {&checkCommand22, S24::kStep22, &fullGaugeAllowed, &checkGaugeLevelMove, &fullGaugeStart},
    {&checkCommand25, S24::kStep25, nullptr, &checkState0204Entry, &specialStart<kS24Move10, false>},
    {&checkCommand13, S24::kStep13, &move04Allowed, &checkGaugeLevelMove, &move04Start},
    {&testPunchKickSameStrength, S24::kStepPair, nullptr, &checkGaugeMove, &slot24StartMove6},
    {&checkCommand21, S24::kStep21, nullptr, &checkState0204Entry, &specialStart<kS24Move08, false>},
    {&checkCommand18, S24::kStep18, nullptr, &checkState0204Entry, &specialStart<kS24Move0A, true>},
    {&checkCommand01, S24::kStep01, nullptr, &checkState0204Entry, &specialStart<kS24RapidSeries, false>},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kS24CpuTestRows[kS24MoveCount] = {
    &cpuTestAlways, &testGauge48,   &cpuTestLevel0Gauge48, &cpuTestAlways, &cpuTestAlways,
    &cpuTestAlways, &cpuTestAlways, &cpuTestAlways,        &cpuTestAlways, &slot24TestFullGaugeLevel0,
};
constexpr RoutineTable kS24CpuTestTable{kS24CpuTestRows, "slot 24 computer move tests"};

// The human and the computer share one table.
constexpr Routine kS24MoveRows[kS24MoveCount] = {
    &slot24Move00, &slot24Move02, &slot24Move04, &slot24Move06, &slot24Move08,
    &slot24Move0A, &slot24Move0C, &slot24Move0E, &slot24Move10, &slot24Move12,
};
// Move 0x0A stands in row 5, half its number. A new move needs a row here and in the computer's
// tests, and a higher kS24MoveCount; a list shorter than the count would leave null rows.
constexpr RoutineTable kS24MoveTable{kS24MoveRows, "slot 24 moves"};

} // namespace

} // namespace board::slot24::entries

namespace board {

void slot24CommandInput() {
    runCommandChain(slot24::entries::kS24Candidates);
}

// Level 0 resets the strength and takes button group 0. The ground counter row of the character's
// column calls slot24StartMove6Alt directly, so there the strength is kept and group 2 used even
// at level 0.
void slot24StartMove6() {
    using namespace slot24;
    if (selfLevel() != 0)
        return slot24StartMove6Alt();
    setSelf8(S24::kStrength, 0);
    entries::startReversal(entries::kLevel0Reversal);
}

void slot24StartMove6Alt() {
    slot24::entries::startReversal(slot24::entries::kOtherReversal);
}

void slot24MoveDispatch() {
    dispatchMove(slot24::entries::kS24MoveTable);
}

void slot24CpuMoveCheck() {
    dispatchMove(slot24::entries::kS24CpuTestTable);
}

void slot24TestFullGaugeLevel0() {
    using namespace slot24;
    answerTest(selfLevel() == 0 && self16(S24::kGauge) == kS24FullGauge);
}

// The character's column names this as its round-start hook, so it has to exist although it does
// nothing.
void slot24RoundSetup() {}

} // namespace board
