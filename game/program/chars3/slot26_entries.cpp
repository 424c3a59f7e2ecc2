/*
 * Player input becomes a started move through a table of candidates, each joining an input test to
 * its conditions and a start routine. Starting a move writes the routine state, move number and
 * facing into the player's record, from which the move dispatcher takes over. The reversal can
 * also be started directly from the character's counter rows, and the computer's choices pass
 * through a test table of their own. The round's setup hook creates a companion effect that points
 * back to the player.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot26::entries {

namespace {

using namespace generic;
using S26 = Slot26Field;

// The pair move and the moves admitted by checkGaugeLevelMove start in kGaugeMove. The others, the
// reversal included, start in kSpecialMove.
constexpr u32 kSpecialMove = 0x000E0002;
constexpr u32 kGaugeMove = 0x00100002;
constexpr u8 kCompanionType = 22;
// In both versions the safe count is four above the opponent's freeze: 0x20 against 0x1C standing,
// 0x1C against 0x18 with the dash.
constexpr u8 kStandingFreeze = 0x1C, kStandingSafe = 0x20;
constexpr u8 kDashFreeze = 0x18, kDashSafe = 0x1C;
constexpr u32 kReversalAnimation = 0x1E;
constexpr u16 kAirGrabHeight = 32;

// A command move's writes: the hold cleared, facing the saved way.
void startMove(u32 state, u8 move) {
    setSelf32(S26::kRoutine, state);
    setSelf8(S26::kSpecialMoveNumber, move);
    setSelf8(S26::kHold, 0);
    setSelf8(S26::kFacing, self8(S26::kSavedFacing));
}
// State, move and strength reader are template arguments, so each instance is a plain routine
// without parameters and fits the candidate table.
template <u32 State, u8 Move, Routine Strength> void start() {
    startMove(State, Move);
    run(Strength);
}

// The pair move keeps the hold, and in the air its facing.
void pairStart() {
    // startMove is not used here because it would clear the hold and turn the player even in the
    // air.
    setSelf32(S26::kRoutine, kGaugeMove);
    setSelf8(S26::kSpecialMoveNumber, kS26PairMove);
    if (!airborne())
        setSelf8(S26::kFacing, self8(S26::kSavedFacing));
    run(&chooseGaugeModeStrength);
}

bool level0() {
    return selfLevel() == 0;
}
bool levelNot1() {
    return selfLevel() != 1;
}
// Unsigned: below the floor reads as far above it, as the board compares.
bool highEnoughForAirGrab() {
    // A height of 31 fails and 32 passes. One pixel below the floor gives 0xFFFF and passes too,
    // so this test alone does not prove the player is in the air.
    return static_cast<u16>(self16(S26::kY) - self16(S26::kFloorY)) >= kAirGrabHeight;
}

bool button15Allowed() {
    return self8(S26::kGaugeModeActive) != 0 || self8(S26::kSetupPermission) != 0;
}
// Move 4 keeps the hold and the strength.
void button15Start() {
    setSelf32(S26::kRoutine, kSpecialMove);
    setSelf8(S26::kSpecialMoveNumber, kS26Button15);
    setSelf8(S26::kFacing, self8(S26::kSavedFacing));
}

// A row holds the input test, the offset of its step state, an optional condition (nullptr for
// none), the admission test and the start routine. The strength reader has to match the command's
// button group, 0x0700 or 0x7000. The pair move and the reversal share kStepPair.
constexpr CommandCandidate kCandidates[] = {
    {&testPairWithGauge, S26::kStepPair, &chars2::pairAllowed, &chars2::pairAdmission, &pairStart},
    {&checkCommand22, S26::kStep22, &level0, &checkGaugeLevelMove,
     &start<kGaugeMove, kS26GaugeGrab, &chooseStrengthByLevel>},
    {&checkCommand25, S26::kStep25, nullptr, &checkState0204Entry,
     &start<kSpecialMove, kS26Move1A, &readStrengthGroup0700>},
    {&checkCommand24, S26::kStep24, nullptr, &checkState0204Entry,
     &start<kSpecialMove, kS26Move20, &readStrengthGroup7000>},
    {&checkCommand40, S26::kStep40, &level0, &checkGaugeLevelMove,
     &start<kGaugeMove, kS26GaugeStrike, &chooseStrengthByLevel>},
    {&checkCommand39, S26::kStep39, &levelNot1, &checkGaugeLevelMove,
     &start<kGaugeMove, kS26Stance, &chooseStrengthByLevel7000>},
    {&checkCommand57, S26::kStep57, nullptr, &checkState0204Entry,
     &start<kSpecialMove, kS26Move02, &readStrengthGroup0700>},
    {&checkCommand56, S26::kStep56, nullptr, &checkState0204Entry,
     &start<kSpecialMove, kS26Move18, &readStrengthGroup7000>},
    {&checkCommand43, S26::kStep43, &highEnoughForAirGrab, &isPlayerState0606,
     &start<kSpecialMove, kS26AirGrab, &readStrengthGroup7000>},
    {&testPunchKickSameStrength, S26::kStepPair, nullptr, &checkGaugeMove, &slot26StartMove6},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// The reversal's writes; the standing one and the dash differ in the freeze, the safe frames and
// the button group that picks the dash.
void startReversal(u8 opponentFreeze, u8 safe, u8 dash) {
    // No strength is written, so the reversal keeps the one already in the record.
    startMove(kSpecialMove, kS26Reversal);
    setSelf8(S26::kCounterHittable, 1);
    setSelf8(S26::kReversalFreeze, 0);
    // The player's own freeze is cleared while the opponent's is set, so the reversal moves at
    // once against an opponent still held.
    write8(selfOpponent() + S26::kReversalFreeze, opponentFreeze);
    setSelf8(S26::kReversalSafe, safe);
    // This is the same byte as the button group that the normal attacks read; 2 selects the dash
    // and 0 the standing version.
    setSelf8(S26::kDash, dash);
    animationSet1(kReversalAnimation);
}

// --- computer move tests ---

constexpr Routine kCpuTestRows[kS26MoveCount] = {
    &cpuTestAlways,        &cpuTestAlways, &cpuTestAlways, &cpuTestAlways, &testGauge48,
    &cpuTestAlways,        &cpuTestAlways, &cpuTestAlways, &cpuTestAlways, &cpuTestAlways,
    &cpuTestAlways,        &cpuTestAlways, &cpuTestAlways, &cpuTestAlways, &cpuTestLevel0Gauge48,
    &cpuTestLevel0Gauge48, &cpuTestAlways,
};
// Move numbers are even, so a move's row is half its number: the stance, 0x08, is row 4 and needs
// the gauge test, while 0x1C and 0x1E are rows 14 and 15 and need level 0 as well. A new move
// needs its row at the matching place.
constexpr RoutineTable kCpuTestTable{kCpuTestRows, "slot 26 computer move tests"};

} // namespace

} // namespace board::slot26::entries

namespace board {

void slot26CommandInput() {
    runCommandChain(slot26::entries::kCandidates);
}

// The command and the air counter row come through here, so they get the standing version at level
// 0. The ground counter row calls the dash routine directly at every level.
void slot26StartMove6() {
    using namespace slot26::entries;
    if (selfLevel() != 0)
        return slot26StartMove6Dash();
    startReversal(kStandingFreeze, kStandingSafe, 0);
}

void slot26StartMove6Dash() {
    using namespace slot26::entries;
    startReversal(kDashFreeze, kDashSafe, 2);
}

void slot26CpuMoveCheck() {
    dispatchMove(slot26::entries::kCpuTestTable);
}

// The companion of the round: the player keeps no link to it.
void slot26SetupHook() {
    // The result is ignored: with no free effect object the round simply starts without the
    // companion.
    slot26::takeCompanionEffect(slot26::kCompanionPlain);
}

namespace slot26 {

// Returns false without writing any effect field when no object can be taken. On success A4 holds
// the new object, so a caller can go on to set it up.
bool takeCompanionEffect(u8 mode) {
    using namespace slot26::entries;
    using F = CompanionField;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress e = gCpu.A4;
    // The self reads below must address the player's record, so A6 is put back after the
    // allocation call.
    gCpu.A6 = player;
    // The byte is raised by one, not set to 1, so the result depends on what the allocation left
    // there.
    write8(e + F::kActive, static_cast<u8>(read8(e + F::kActive) + 1));
    write8(e + F::kObjectType, kCompanionType);
    write8(e + F::kObjectSubtype, self8(S26::kCharacterSlot));
    write8(e + F::kVariant, mode);
    // The owner is kept as a 16-bit word, so reading it back needs the matching conversion to a
    // full address.
    write16(e + F::kOwner, wordFromAddress(player));
    // The palette, coordinate and sprite values are copied once; a later change in the player's
    // record does not reach the effect through this routine.
    write16(e + F::kPaletteMode, self16(S26::kPaletteMode));
    write8(e + F::kCoordinateFrame, self8(S26::kCoordinateFrame));
    write32(e + F::kSpriteAttributeOr, self32(S26::kSpriteAttributeOr));
    write16(e + F::kRowIndex, self16(S26::kRowIndex));
    write8(e + F::kStageYFlag, self8(S26::kStageYFlag));
    write8(e + F::kFamilyFlag, 1);
    gCpu.A4 = e;
    return true;
}

} // namespace slot26

} // namespace board
