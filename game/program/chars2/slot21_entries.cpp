/*
 * Decides which of slot 21's moves begins and writes the state it starts from. slot21CommandInput
 * hands a candidate table to runCommandChain, and the start functions named there set up a routine
 * word and a move number. slot21MoveDispatch and slot21CpuMoveCheck pick their rows by move
 * number, so the start functions and both row tables must agree on the numbering. The reversals
 * write the player's record directly and also freeze the opponent. slot21SetupHook stands apart:
 * it links an attached object to a human player who holds one exact input.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot21_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot21::entries {

namespace {

constexpr u8 kS21AttachedType = 21;
constexpr u8 kS21ReversalStrength = 4;
constexpr u8 kS21OpponentFreeze = 21;
constexpr u8 kS21Safe = 25;
constexpr u32 kS21LevelReversalAnimation = 3;
constexpr u32 kS21ReversalAnimation = 4;
// The top byte is the phase and the rest equals kS21SpecialMove. Phases count in twos, so 0x0A
// selects index 5 of move 8's phase rows, the reversal opening.
constexpr u32 kS21LevelReversalState = 0x0A0E0002; // move 8 entered at its reversal phase
constexpr u16 kS21PairGauge = 72;
constexpr u16 kS21GaugeMoveCost = 48;
constexpr u16 kS21FullGauge = 144;
constexpr u8 kS21HeavyGroupBits = 0x70; // of the pressed high byte
constexpr u16 kS21SetupHeldInput = 0x1400;
constexpr u16 kS21NoSetupFightState = 6;

// The bound is inclusive: a gauge of exactly 48 passes the test for 48. Nothing is spent here; the
// super, for one, pays its 144 in its own first phase.
bool gaugeAtLeast(u16 amount) {
    return self16(S21::kGauge) >= amount;
}

// The two reversals' common writes; the opponent frozen, the player safe.
void startReversal(u32 state, u8 move) {
    setSelf32(S21::kRoutine, state);
    setSelf8(S21::kSpecialMoveNumber, move);
    setSelf8(S21::kCrouchPosture, 0);
    setSelf8(S21::kCounterHittable, 1);
    // The player's own hit stop is cleared while the opponent's is set to 21, so the reversal
    // moves while the opponent is held. The invulnerable timer gets 25, four more than that
    // freeze.
    setSelf8(S21::kHitStopTimer, 0);
    faceOpponent();
    write8(selfOpponent() + S21::kHitStopTimer, kS21OpponentFreeze);
    setSelf8(S21::kInvulnerableTimer, kS21Safe);
}

// 1: the pair-button gauge move; from a jump only outside the gauge mode, and it keeps its facing.
bool pairGaugeAllowed() {
    return pairAllowed() && gaugeAtLeast(kS21PairGauge);
}
void pairStart() {
    setSelf32(S21::kRoutine, kS21GaugeMove);
    setSelf8(S21::kSpecialMoveNumber, kS21PairGaugeMove);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-4: the gauge moves; at level -1 one command gives two moves by the buttons pressed.
bool levelMinus1GaugeAllowed() {
    return selfLevel() < 0 && gaugeAtLeast(kS21GaugeMoveCost);
}
void levelMinus1GaugeStart() {
    // One heavy bit is enough: with light and heavy buttons pressed together, move 0x16 is chosen.
    // Both moves run the same phase rows; the number later selects the first strike's animation.
    const bool heavy = (self8(S21::kPressedButtons + 1) & kS21HeavyGroupBits) != 0; // the high byte
    startCommandMove(kS21GaugeMove, heavy ? kS21GaugeMove16 : kS21GaugeMove12, true);
    run(heavy ? &chooseStrengthByLevel7000 : &chooseStrengthByLevel);
}
bool superAllowed() {
    return selfLevel() == 0 && gaugeAtLeast(kS21FullGauge);
}
void superStart() {
    startCommandMove(kS21GaugeMove, kS21FullGaugeSuper, true);
    // The strength is fixed and not read from the buttons. Strength 4 halves to row 2, the last
    // row of the super's slide table.
    setSelf8(S21::kPaidStrength, 4);
    setSelf8(S21::kStrength, 4);
}
bool level0GaugeAllowed() {
    return selfLevel() == 0 && gaugeAtLeast(kS21GaugeMoveCost);
}
void gaugeMove12Start() {
    startCommandMove(kS21GaugeMove, kS21GaugeMove12, true);
    run(&chooseStrengthByLevel);
}

// 5-11: the special moves and the button triples, whose strength the triple's test gives.
bool levelNotNegative() {
    return selfLevel() >= 0;
}
template <u8 Move, bool Heavy> void specialStart() {
    startCommandMove(kS21SpecialMove, Move, true);
    run(Heavy ? &readStrengthGroup7000 : &readStrengthGroup0700);
}
// Stands in the table's permission column for its side effect and refuses nothing. It stores the
// strength from D1 in the player's record, so tripleStart need not rely on the register still
// holding it after the admission check.
bool keepTripleStrength() {
    setSelf8(S21::kHeldButtonStrength, static_cast<u8>(gCpu.D1));
    return true;
}
void tripleStart() {
    startCommandMove(kS21SpecialMove, kS21ButtonTriple, true);
    setSelf8(S21::kStrength, self8(S21::kHeldButtonStrength));
}

// 13: button 15.
bool button15Allowed() {
    return self8(S21::kGaugeModeActive) != 0 || self8(S21::kSetupPermission) != 0;
}
void button15Start() {
    setSelf32(S21::kRoutine, kS21SpecialMove);
    setSelf8(S21::kSpecialMoveNumber, kS21Button15);
    faceOpponent();
}

// Each row gives the input test, the offset of its step state, an optional permission test, the
// admission check and the start function. A null permission sets no extra condition. The step
// offset must belong to the row's own command, or two commands would share progress.
constexpr CommandCandidate kS21Candidates[] = {
    {&testPairWithGauge, S21::kStepPair, &pairGaugeAllowed, &pairAdmission, &pairStart},
    {&checkCommand12, S21::kStep12, &levelMinus1GaugeAllowed, &checkGaugeLevelMove, &levelMinus1GaugeStart},
    {&checkCommand13, S21::kStep13, &superAllowed, &checkGaugeLevelMove, &superStart},
    {&checkCommand14, S21::kStep14, &level0GaugeAllowed, &checkGaugeLevelMove, &gaugeMove12Start},
    {&checkCommand19, S21::kStep19, &levelNotNegative, &checkState0204IfArmed,
     &specialStart<kS21Move08, false>},
    {&checkCommand21, S21::kStep21, nullptr, &checkState0204Entry, &specialStart<kS21Move00, false>},
    {&checkCommand20, S21::kStep20, nullptr, &checkState0204Entry, &specialStart<kS21Move02, true>},
    {&checkCommand17, S21::kStep17, &levelNotNegative, &checkState0204Entry,
     &specialStart<kS21Move04, false>},
    {&checkCommand16, S21::kStep16, &levelNotNegative, &checkState0204Entry, &specialStart<kS21Move06, true>},
    {&checkCommand07, S21::kStep07, &keepTripleStrength, &checkState0204Entry, &tripleStart},
    {&checkCommand03, S21::kStep03, &keepTripleStrength, &checkState0204Entry, &tripleStart},
    {&testPunchKickSameStrength, S21::kStepPair, nullptr, &checkGaugeMove, &slot21StartMove08Or0E},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

constexpr Routine kS21CpuTestRows[kS21MoveCount] = {
    &cpuTestAlways, &cpuTestAlways, &cpuTestAlways,          &cpuTestAlways,
    &cpuTestAlways, &cpuTestAlways, &cpuTestStockFlag,       &cpuTestAlways,
    &cpuTestAlways, &testGauge48,   &cpuTestLevel0GaugeFull, &testGauge48,
};
// Rows are indexed by the move number / 2: move 0x0C gives row 6, the stock flag test, and moves
// 0x12 and 0x16 give rows 9 and 11, which both ask for 48 gauge.
constexpr RoutineTable kS21CpuTestTable{kS21CpuTestRows, "slot 21 computer move tests"};

// The human and the computer share one table.
constexpr Routine kS21MoveRows[kS21MoveCount] = {
    &slot21MoveDash, &slot21MoveDash, &slot21MoveDash, &slot21MoveDash, &slot21Move08, &slot21Move0A,
    &slot21Move0C,   &slot21Move0E,   &slot21Move10,   &slot21MoveRush, &slot21Move14, &slot21MoveRush,
};
// Must keep the order of the test rows above. Moves 0x00 to 0x06 share the dash phases, and 0x12
// and 0x16 share the rush; those phases read the move number again where the moves differ.
constexpr RoutineTable kS21MoveTable{kS21MoveRows, "slot 21 moves"};

} // namespace

} // namespace board::slot21::entries

namespace board {

void slot21CommandInput() {
    using namespace slot21;
    runCommandChain(slot21::entries::kS21Candidates);
}

void slot21StartMove08Or0E() {
    using namespace slot21;
    using namespace slot21::entries;
    // Any level but 0, above or below, gets the plain reversal. At level 0 the strength must be
    // set here, because entering at the late phase skips move 8's normal start.
    if (selfLevel() != 0)
        return slot21StartMove0E();
    startReversal(kS21LevelReversalState, kS21Move08);
    setSelf8(S21::kStrength, kS21ReversalStrength);
    run(&spawnEffect5ForCharacter);
    animationSet1(kS21LevelReversalAnimation);
}

void slot21StartMove0E() {
    using namespace slot21;
    using namespace slot21::entries;
    startReversal(kS21SpecialMove, kS21Reversal);
    animationSet1(kS21ReversalAnimation);
}

void slot21MoveDispatch() {
    using namespace slot21;
    dispatchMove(slot21::entries::kS21MoveTable);
}

void slot21CpuMoveCheck() {
    using namespace slot21;
    dispatchMove(slot21::entries::kS21CpuTestTable);
}

void slot21SetupHook() {
    using namespace slot21;
    using namespace slot21::entries;
    // The raw input is compared whole, so one more held button or direction makes the hook do
    // nothing.
    if (selfIsCpu() || wordAt(WorkRamGlobals::kFightState) == kS21NoSetupFightState ||
        self16(S21::kRawInput) != kS21SetupHeldInput)
        return;
    const BoardAddress player = gCpu.A6;
    // The object arrives in A4, so the player's address is saved from A6 beforehand. If none can
    // be taken, the link field is left as it was.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, 1);
    write8(object + AttachedField::kOnScreen, 0);
    write8(object + AttachedField::kObjectType, kS21AttachedType);
    write8(object + AttachedField::kObjectSubtype, 0);
    // The link runs both ways: the object holds its owner's address word and the player holds the
    // object's.
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    setSelf16(S21::kAttachedLink, wordFromAddress(object));
}

} // namespace board
