/*
 * Turns input and computer choices into the starts of this character's moves. A human's input goes
 * through one candidate table, whose rows pair an input test with a condition, an admission check
 * and a start step. The computer asks a second table, indexed by move number, whether a move is
 * open to it. Both sides then run their moves from one shared move table. The start steps leave
 * the move number, strength or direction in the player's record for the later code to read.
 * Reversals, the landing move and the set-up of an attached object have entry points of their own
 * as well.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

// The file's own steps.
namespace board::slot14::entries {

namespace {

constexpr u8 kS14AttachedType = 14;
constexpr u16 kS14LandingMoveHeight = 32; // the late press of move 4: at most this far above the floor
constexpr u16 kS14DiveHeight = 16;        // move 0x1C: more than this above the floor
// In both pairs the second value is four more than the first: 0x1C against 0x18 (28 and 24), 0x1B
// against 0x17 (27 and 23). startReversal gives the first to the opponent's hit-stop and the
// second to the player's own invulnerable timer.
constexpr u8 kS14ReversalFreeze = 0x18, kS14ReversalSafe = 0x1C;
constexpr u8 kS14GroundReversalFreeze = 0x17, kS14GroundReversalSafe = 0x1B;

bool level0() {
    return selfLevel() == 0;
}
bool levelNotNegative() {
    return selfLevel() >= 0;
}
bool gaugeAtLeast48() {
    return self16(S14::kGauge) >= 48;
}
bool timedMode() {
    return self8(S14::kGaugeModeActive) != 0;
}
bool heldBack() {
    return (self16(S14::kDirectionInput) & 1) != 0;
}
// The sign is kept as a byte, so 0xFF stands for -1.
void setDirectionSign(bool positive) {
    setSelf8(S14::kDirectionSign, positive ? 1 : 0xFF);
}
// y within `height` above the floor (unsigned word compare), or above it.
u16 floorPlus(u16 height) {
    // The cast keeps the sum a 16-bit word, as the heights it is compared with are: a floor of 40
    // and a height of 32 give 72.
    return static_cast<u16>(self16(S14::kFloorY) + height);
}
void airAdmission() {
    run(&isPlayerState0606);
}

// 1: the pair-button gauge move; from a jump it keeps its facing.
void pairStart() {
    // The routine and move number are written directly here, not through startS14Move, so that the
    // facing can depend on being in the air.
    setSelf32(S14::kRoutine, kS14GaugeMove);
    setSelf8(S14::kSpecialMoveNumber, kS14TimedModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-4: the gauge moves.
bool reachingGrabAllowed() {
    // Level 1 alone is refused; level 0, higher levels and negative ones pass if the gauge holds
    // 48 or more.
    return selfLevel() != 1 && gaugeAtLeast48();
}
bool level0Gauge48() {
    return level0() && gaugeAtLeast48();
}
void reachingGrabStart() {
    startS14Move(kS14GaugeMove, kS14ReachingGrab, true);
    run(&chooseStrengthByLevel);
}
void secondBurstStart() {
    startS14Move(kS14GaugeMove, kS14SecondBurst, true);
    run(&chooseStrengthByLevel);
}
void burstStart() {
    startS14Move(kS14GaugeMove, kS14ProjectileBurst, true);
    run(&chooseStrengthByLevel7000);
}

// 5-9: the ground specials. The timed mode allows a second projectile.
bool projectileLimit() {
    // With one projectile out, a new one passes only in the timed mode; with two out, neither case
    // passes.
    return self8(S14::kProjectileCount) < (timedMode() ? 2 : 1);
}
void risingJumpStart() {
    startS14Move(kS14SpecialMove, kS14RisingJump, true);
    run(&readStrengthGroup7000);
}
void wallHopStart() {
    startS14Move(kS14SpecialMove, kS14WallHop, true);
    run(&readStrengthGroup7000);
}
void glideStart() {
    startS14Move(kS14SpecialMove, kS14Glide, true);
    run(&readStrengthGroup0700);
}
void slideStart() {
    startS14Move(kS14SpecialMove, kS14Slide, true);
    run(&readStrengthGroup0700);
}
void dashStart() {
    startS14Move(kS14SpecialMove, kS14Dash, true);
}

// 10: move 4 late in a fall.
bool fallingNearTheFloor() {
    // The speed word is read as signed and must be below zero, so the top of a jump, at speed 0,
    // does not count as falling.
    return airborne() && static_cast<s16>(self16(S14::kVertSpeed)) < 0 &&
           self16(S14::kY) <= floorPlus(kS14LandingMoveHeight);
}

// 11: the dive, more than 16 pixels up; 12: the long jump. A negative level has neither.
bool diveAllowed() {
    // The vertical speed is not tested, so the dive may start while rising. Its heights overlap
    // those of move 4: with the floor at 40, y from 57 to 72 meets both limits, and the button
    // tests have to tell the two apart.
    return levelNotNegative() && airborne() && self16(S14::kY) > floorPlus(kS14DiveHeight);
}
void diveStart() {
    // Only holding back gives -1; a neutral stick counts as forward here, unlike in
    // slot14StartLandingMove.
    setDirectionSign(!heldBack());
    startS14Move(kS14SpecialMove, kS14Dive, true);
}
bool longJumpAllowed() {
    // The timed mode skips the cooldown; outside it the cooldown byte must have reached 0.
    return levelNotNegative() && (timedMode() || self8(S14::kAttackCooldown) == 0);
}
void longJumpStart() {
    startS14Move(kS14SpecialMove, kS14LongJump, false);
    setDirectionSign(!heldBack());
}

// 14: button 15, in the timed mode or while the round's use lasts.
bool button15Allowed() {
    return levelNotNegative() && (timedMode() || self8(S14::kSetupPermission) != 0);
}
void button15Start() {
    startS14Move(kS14SpecialMove, kS14Button15, false);
}

// Each row gives the input test, the field for its command steps (0 where it names none), the
// character's own condition or null, the admission check and the start step.
constexpr CommandCandidate kS14Candidates[] = {
    {&testPairWithGauge, S14::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand35, S14::kStep35, &reachingGrabAllowed, &checkGaugeLevelMove, &reachingGrabStart},
    {&checkCommand34, S14::kStep34, &level0Gauge48, &checkGaugeLevelMove, &secondBurstStart},
    {&checkCommand39, S14::kStep39, &level0Gauge48, &checkGaugeLevelMove, &burstStart},
    {&checkCommand54, S14::kStep54, &projectileLimit, &checkState0204Entry, &risingJumpStart},
    {&checkCommand56, S14::kStep56, nullptr, &checkState0204Entry, &wallHopStart},
    {&checkCommand61, S14::kStep61, nullptr, &checkState0204Entry, &glideStart},
    {&checkCommand57, S14::kStep57, nullptr, &checkState0204Entry, &slideStart},
    {&testAllButtons0700, 0, nullptr, &checkState0204Entry, &dashStart},
    {&testAllButtons7000, 0, &fallingNearTheFloor, &airAdmission, &slot14StartLandingMove},
    {&slot14TestDownButton2000, 0, &diveAllowed, &airAdmission, &diveStart},
    {&checkCommand31, S14::kStep31, &longJumpAllowed, &checkState0204Entry, &longJumpStart},
    {&testPunchKickSameStrength, S14::kStepPair, nullptr, &checkGaugeMove, &slot14StartMove18Or20},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- computer move tests ---

void cpuTestLongJump() {
    // Uses the same condition as the human's candidate row, so a change to it reaches both sides.
    answerTest(longJumpAllowed());
}
void cpuTestButton15() {
    answerTest(button15Allowed());
}

// Moves 4 and 0x1C and the first burst are never the computer's.
constexpr Routine kS14CpuTestRows[kS14MoveCount] = {
    &testFlag238Clear,     &cpuTestAlways,           &returnZero,    &cpuTestLongJump, &returnZero,
    &cpuTestLevel0Gauge48, &testLevelNot1AndGauge48, &cpuTestAlways, &cpuTestButton15, &testLevelNotNegative,
    &testLevelNotNegative, &cpuTestAlways,           &cpuTestAlways, &cpuTestAlways,   &returnZero,
};
// Move numbers are even, so a move's row is half its number: move 8 is row 4. The rows must stay
// in step with those of the move table below.
constexpr RoutineTable kS14CpuTestTable{kS14CpuTestRows, "slot 14 computer move tests"};

// The human and the computer share one table.
constexpr Routine kS14MoveRows[kS14MoveCount] = {
    &slot14Move00, &slot14Move02, &slot14Move04, &slot14Move06, &slot14Move08,
    &slot14Move0A, &slot14Move0C, &slot14Move0E, &slot14Move10, &slot14Move12,
    &slot14Move14, &slot14Move16, &slot14Move18, &slot14Move1A, &slot14Move1C,
};
constexpr RoutineTable kS14MoveTable{kS14MoveRows, "slot 14 moves"};

// Clears the player's own hit-stop while setting the opponent's, so the player moves on as the
// opponent stays held.
void startReversal(u8 move, bool attacking, u8 opponentFreeze, u8 safe) {
    startS14Move(kS14SpecialMove, move, attacking);
    setSelf8(S14::kHitStopTimer, 0);
    write8(selfOpponent() + S14::kHitStopTimer, opponentFreeze);
    setSelf8(S14::kInvulnerableTimer, safe);
}

} // namespace

} // namespace board::slot14::entries

namespace board {

void slot14CommandInput() {
    using namespace slot14::entries;
    runCommandChain(kS14Candidates);
}

void slot14StartMove18Or20() {
    using namespace slot14;
    using namespace slot14::entries;
    // Level 0 gets the attacking reversal; any other level, negative ones included, falls back to
    // the ground one. The ground counter row enters slot14StartMove20 directly and so skips this
    // choice.
    if (selfLevel() != 0)
        return slot14StartMove20();
    startReversal(kS14Reversal, true, kS14ReversalFreeze, kS14ReversalSafe);
}

void slot14StartMove20() {
    using namespace slot14;
    using namespace slot14::entries;
    startReversal(kS14GroundReversal, false, kS14GroundReversalFreeze, kS14GroundReversalSafe);
}

void slot14TestLandingMove() {
    using namespace slot14;
    // A computer player fails before any button is looked at. Neither height nor falling speed is
    // tested here, unlike in the candidate row for the same move.
    const bool human = self8(S14::kCpuControlled) == 0;
    answerTest(human && ask(&testAllButtons7000) && ask(&isPlayerState0606));
}

void slot14StartLandingMove() {
    using namespace slot14;
    // Here the test is for bit 1, so a neutral stick gives -1, as holding back does.
    setSelf8(S14::kDirectionSign, (self16(S14::kDirectionInput) & 2) != 0 ? 1 : 0xFF);
    startS14Move(kS14SpecialMove, kS14LandingMove, false);
}

void slot14LandingMove() {
    using namespace slot14;
    slot14TestLandingMove();
    // The test leaves its answer in the flag, which must be read before the start step can change
    // it.
    if (gCpu.flagResult == 0)
        return;
    slot14StartLandingMove();
    // Answers yes again, so the caller sees it whatever the start step left in the flag.
    answerTest(true);
}

void slot14TestDownButton2000() {
    using namespace slot14;
    // The pressed byte is the high half of the button word, so 0x20 in it is button bit 0x2000.
    answerTest((self16(S14::kDirectionInput) & 4) != 0 && (self8(S14::kPressedHigh) & 0x20) != 0);
}

void slot14MoveDispatch() {
    using namespace slot14::entries;
    dispatchMove(kS14MoveTable);
}

void slot14CpuMoveCheck() {
    using namespace slot14::entries;
    dispatchMove(kS14CpuTestTable);
}

void slot14SetupHook() {
    using namespace slot14;
    // The player's address is kept so that it can be written into the object as its owner.
    const BoardAddress player = gCpu.A6;
    // With no object to be had, the hook stops here and writes no link.
    if (!ask(&takeAttachedObject))
        return;
    using A = AttachedField;
    const BoardAddress object = gCpu.A4;
    write8(object + A::kActive, read8(object + A::kActive) + 1);
    write8(object + A::kObjectType, slot14::entries::kS14AttachedType);
    write8(object + A::kObjectSubtype, self8(S14::kCharacterSlot));
    write16(object + A::kOwner, wordFromAddress(player));
    write32(object + A::kPosX, self32(S14::kPosX));
    write32(object + A::kPosY, self32(S14::kPosY));
    write8(object + A::kFacing, self8(S14::kFacing));
    write8(object + A::kCoordinateFrame, self8(S14::kCoordinateFrame));
    write16(object + A::kPaletteMode, self16(S14::kPaletteMode));
    // The link runs both ways: the object holds the player's address as a word, and the player
    // holds the object's.
    setSelf16(S14::kAttachedLink, wordFromAddress(object));
}

} // namespace board
