/*
 * Chooses slot 24's win pose and the attack numbers for its standing, crouching and air attacks.
 * The win pose steps through a table by the action byte, while the basic attacks use two-row
 * tables: an opening step that picks the number, then a shared recovery step. The choice rests on
 * button group, strength, level, start direction and the distance to the opponent, and it ends in
 * attackFrame.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"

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
    // The pose byte counts in twos and 0 means no choice: 6 gives index 3, which reads entry 2 of
    // the animations. Since 1 is subtracted below, the random table has to hold values from 1 to
    // 6.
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
                                    &tickTimer3BAndAnimate};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 24 win pose steps"};

// The air attacks' numbers: the first set, or the second for the jumps that use it.
constexpr u32 kS24AirAttack = 18;
// Each set holds three light attacks followed by three heavy ones: 18 to 20 and 21 to 23, then 24
// to 26 and 27 to 29. The swap number 0x1C is 28, the second set's heavy attack at strength 2.
constexpr u32 kS24SecondAirAttack = 24;
constexpr u32 kS24HeavyOffset = 3;
constexpr u32 kS24LevelMinus1Swap = 0x1C;
constexpr u32 kS24LevelMinus1Attack = 32;
constexpr u8 kS24DownBit = 0x04;
constexpr u8 kS24AirAttackPhase = 6;

// --- the basic attacks ---

constexpr u8 kS24DirectionBit1 = 0x02;

bool humanAtLevel1() {
    return !selfIsCpu() && selfLevel() == 1;
}
u16 distance() {
    return self16(S24::kOpponentBoxDistance);
}
// The near version (+1) by the opponent's distance, or for a human at level 1 by the direction.
u32 nearPlus(u16 threshold) {
    // For a human at level 1 the distance is ignored: the near version comes with direction bit 1
    // clear, the other with it set.
    if (humanAtLevel1())
        return (self8(S24::kStartDirection) & kS24DirectionBit1) == 0 ? 1 : 0;
    return distance() < threshold ? 1 : 0;
}
// Advancing the phase here makes the next frame go to the recovery row, so the attack is chosen
// only once.
void openAttack() {
    advancePhase();
    faceOpponent();
    setSelf8(S24::kCounterHittable, 1);
    run(&endHold);
}

constexpr u16 kS24LightNear[3] = {0x20, 0x30, 0x30};
constexpr u16 kS24HeavyNear[3] = {0x1E, 0x1E, 0x30};
constexpr u16 kS24LevelMinus1HeavyFar = 48;

void lightStart() {
    openAttack();
    // Adds 0, 1 or 2 for strength 0, 2 or 4.
    gainGauge(strength() / 2);
    // Gives 0 to 5, an even number and its near version for each strength. At strength 0 the limit
    // is 32: distance 31 gives attack 1, distance 32 gives attack 0.
    const u32 attack =
        strength() + nearPlus(kS24LightNear[checkedTableIndex(strength() / 2u, 3, "slot 24 near")]);
    if (attack == 5 && selfLevel() == -1)
        setSelf8(S24::kOpponentCrouchHint, 1);
    attackFrame(attack);
}
void heavyStart() {
    openAttack();
    gainGauge(strength() / 2);
    // Either of the two low direction bits selects attack 30 or 31, but never at strength 0, which
    // goes on to the near test. The remaining attacks are 6 to 11.
    if (strength() != 0 && (self8(S24::kStartDirection) & 3) != 0) {
        if (strength() == 4)
            setSelf8(S24::kOpponentCrouchHint, 1);
        return attackFrame(strength() == 4 ? 31 : 30);
    }
    attackFrame(strength() + 6u +
                nearPlus(kS24HeavyNear[checkedTableIndex(strength() / 2u, 3, "slot 24 heavy near")]));
}
// At level -1 the standing heavy attacks take their +1 version far from the opponent.
u32 farPlus() {
    return distance() >= kS24LevelMinus1HeavyFar ? 1 : 0;
}
bool directionBit1() {
    return (self8(S24::kStartDirection) & kS24DirectionBit1) != 0;
}
void levelMinus1Heavy0() {
    openAttack();
    attackFrame(6 + farPlus());
}
void levelMinus1Heavy2() {
    openAttack();
    gainGauge(1);
    // The distance bonus belongs to the 8 alone, so attack 30 is never raised. Only bit 1 counts
    // here, while heavyStart accepts bit 0 as well.
    attackFrame(directionBit1() ? 30 : 8 + farPlus());
}
void levelMinus1Heavy4() {
    openAttack();
    gainGauge(2);
    setSelf8(S24::kOpponentCrouchHint, directionBit1() ? 1 : 0);
    attackFrame(directionBit1() ? 31 : 10 + farPlus());
}

constexpr Routine kCrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 24 crouching attack phases"};
constexpr Routine kLightRows[] = {&lightStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kLightTable{kLightRows, "slot 24 light attack phases"};
constexpr Routine kHeavyRows[] = {&heavyStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kHeavyTable{kHeavyRows, "slot 24 heavy attack phases"};
constexpr Routine kHeavy0Rows[] = {&levelMinus1Heavy0, &normalAttackRecoveryEntry};
constexpr Routine kHeavy2Rows[] = {&levelMinus1Heavy2, &normalAttackRecoveryEntry};
constexpr Routine kHeavy4Rows[] = {&levelMinus1Heavy4, &normalAttackRecoveryEntry};
// Indexed by half the strength, so the order has to stay 0, 2, 4.
constexpr RoutineTable kLevelMinus1HeavyTables[3] = {{kHeavy0Rows, "slot 24 level -1 heavy attack 0 phases"},
                                                     {kHeavy2Rows, "slot 24 level -1 heavy attack 2 phases"},
                                                     {kHeavy4Rows, "slot 24 level -1 heavy attack 4 phases"}};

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

// The table is chosen again on every frame, not just the first. Each of them has the same recovery
// in its second row, so a level that changes during the attack still leads to the same step.
void slot24BasicAttack() {
    using namespace slot24;
    using namespace slot24::poses;
    if (self8(S24::kStance) != 0) {
        setSelf8(S24::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchTable);
    }
    setSelf8(S24::kCrouchPosture, 0);
    if (self8(S24::kButtonGroup) == 0)
        return dispatchMovePhase(kLightTable);
    if (selfLevel() != -1)
        return dispatchMovePhase(kHeavyTable);
    dispatchMovePhase(
        kLevelMinus1HeavyTables[checkedTableIndex(strength() / 2u, 3, "slot 24 level -1 heavy attacks")]);
}

void slot24AirAttackStart() {
    using namespace slot24;
    using namespace slot24::poses;
    setSelf8(S24::kSubState, kS24AirAttackPhase);
    setSelf8(S24::kCounterHittable, 1);
    // Has to run before strength() is used below, for the gauge and for the attack number.
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    u32 attack = (self8(S24::kJumpKind) != 0 ? kS24SecondAirAttack : kS24AirAttack) + strength() / 2u;
    if (self8(S24::kButtonGroup) != 0)
        attack += kS24HeavyOffset;
    // Tested after the heavy offset is added, because only the finished number can equal 28. With
    // the down bit set, attack 32 replaces it.
    if (selfLevel() == -1 && attack == kS24LevelMinus1Swap &&
        (self8(S24::kStartDirection) & kS24DownBit) != 0)
        attack = kS24LevelMinus1Attack;
    attackFrame(attack);
}

} // namespace board
