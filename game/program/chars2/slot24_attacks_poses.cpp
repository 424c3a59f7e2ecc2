#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/flow/services/random_numbers.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot24::poses {

namespace {

constexpr u8 kS24PoseTime = 60;
constexpr u32 kS24PoseCount = 6;
constexpr u32 kS24RandomPoses = 16;

// Action 4: the pose the core chose, else one drawn from the random table.
void poseStart() {
    setSelf8(S24::kAction, self8(S24::kAction) + 2);
    setSelf8(S24::kPoseTimer, kS24PoseTime);
    u32 index = self8(S24::kPose) >> 1;
    if (index == 0) {
        run(&nextRandom);
        index =
            chars2::sectionByte(D24::kRandomPose, kS24RandomPoses, gCpu.D0 & 0x0F, "slot 24 random poses");
    }
    animationSet0(
        chars2::sectionByte(D24::kPoseAnimation, kS24PoseCount, index - 1u, "slot 24 pose animations"));
}

constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &advanceActionUnlessFrozen, &poseStart,
                                    &tickTimer3BThenStep};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 24 win pose steps"};

// The air attacks' numbers: the first set, or the second for the jumps that use it.
constexpr u32 kS24AirAttack = 18;
constexpr u32 kS24SecondAirAttack = 24;
constexpr u32 kS24HeavyOffset = 3;
constexpr u32 kS24LevelMinus1Swap = 0x1C;
constexpr u32 kS24LevelMinus1Attack = 32;
constexpr u8 kS24DownBit = 0x04;
constexpr u8 kS24AirAttackPhase = 6;

} // namespace

} // namespace board::slot24::poses

namespace board {

// The hop attack's lift-off: the generic block's step of the same work under slot 24's name.
void slot24LeaveGroundWhenEventClear() {
    waitFrameEventThenAirborne();
}

void slot24WinPose() {
    slot24::poses::kWinPoseTable.jump(self8(PlayerField::kAction));
}

void slot24AirAttackStart() {
    using namespace slot24;
    using namespace slot24::poses;
    setSelf8(S24::kSubState, kS24AirAttackPhase);
    setSelf8(S24::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    u32 attack = (self8(S24::kJumpKind) != 0 ? kS24SecondAirAttack : kS24AirAttack) + strength() / 2u;
    if (self8(S24::kButtonGroup) != 0)
        attack += kS24HeavyOffset;
    if (selfLevel() == -1 && attack == kS24LevelMinus1Swap &&
        (self8(S24::kStartDirection) & kS24DownBit) != 0)
        attack = kS24LevelMinus1Attack;
    attackFrame(attack);
}

} // namespace board
