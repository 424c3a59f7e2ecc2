#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/flow/services/random_numbers.h"
#include "game/program/players/character_services.h"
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

namespace {

constexpr u8 kC1PairedPose = 14;
constexpr u8 kC1PartnerSlot = 0;
constexpr u8 kC1PoseWaitFrames = 60;

void c1PoseAnimation(u32 index) {
    gCpu.D0 =
        generic::tableByte(Slot1Data::kPoseAnimations, kC1PoseAnimationCount, index, "c1PoseAnimations");
    generic::run(&startPlayerAnimationSet0);
}

void c1PoseChoose() {
    advancePosePhase();
    setSelf8(F::kScriptTimer, kC1PoseWaitFrames);
    const u8 pose = self8(GenericField::kPoseNumber);
    if (pose != 0 && pose != 8)
        return c1PoseAnimation(pose / 2u);
    const bool partnerCpu = read8(selfOpponent() + F::kCpuControlled) != 0;
    if ((pose == 8 || partnerCpu) && c1TryPairedPose())
        return;
    generic::run(&nextRandom);
    const u8 choice =
        generic::tableByte(Slot1Data::kPoseChoice, kC1PoseChoiceCount, gCpu.D0 & 15, "c1PoseChoice");
    setSelf8(GenericField::kPoseNumber, static_cast<u8>((choice + 1) * 2));
    c1PoseAnimation(choice + 1u);
}

constexpr Routine kC1PairedWalkRows[] = {&pairedPoseWalk, &pairedPoseCountdown};
constexpr RoutineTable kC1PairedWalkTable{kC1PairedWalkRows, "slot 1 paired pose phases"};

void c1PoseHold() {
    if (self8(GenericField::kPoseNumber) == kC1PairedPose)
        return dispatchMovePhase(kC1PairedWalkTable);
    tickTimer3BThenStep();
}

constexpr Routine kC1Pose08Rows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c1PoseChoose,
                                     &c1PoseHold};
constexpr RoutineTable kC1Pose08Table{kC1Pose08Rows, "slot 1 victory pose phases"};

} // namespace

bool c1TryPairedPose() {
    const BoardAddress partner = selfOpponent();
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
        read8(partner + F::kCharacterSlot) != kC1PartnerSlot ||
        read8(workRamGlobal(WorkRamGlobals::kFinalRound)) == 0 ||
        read8(partner + F::kFacing) == self8(F::kFacing))
        return false;
    // More than 112 pixels apart and at most 256, on either side (unsigned 16-bit distance).
    const u16 partnerX = read16(partner + F::kX);
    const u16 gap = static_cast<u16>(partnerX - self16(F::kX));
    if (static_cast<u16>(gap + 112) <= 224 || static_cast<u16>(gap + 256) > 512)
        return false;
    setSelf8(GenericField::kPoseNumber, kC1PairedPose);
    setSelf32(F::kVelY, 0);
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kAccelY, 0);
    const bool partnerAhead = static_cast<s16>(partnerX) >= static_cast<s16>(self16(F::kX));
    setSelf8(F::kFacing, partnerAhead ? 1 : 0);
    setSelf32(F::kVelX, partnerAhead ? generic::fixed(3.0) : generic::fixed(-3.0));
    gCpu.D0 = 2;
    generic::run(&startPlayerAnimationSet0);
    return true;
}

void c1Pose08() {
    kC1Pose08Table.jump(self8(F::kAction));
}

void c1CpuMoveTest() {
    dispatchMove(kC1CpuTestTable);
}

} // namespace board
