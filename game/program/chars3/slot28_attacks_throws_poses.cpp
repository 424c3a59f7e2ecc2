#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/flow/services/random_numbers.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;

namespace {

constexpr u8 kEndPoseFrames = 120;

// The end pose: 40 of table 0, 49 without the pose flag, 41 after a drawn round.
void endPoseStart() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kEndPoseFrames);
    u32 animation = self8(S28::kPoseVariant) != 0 ? 40 : 49;
    if (read8(workRamGlobal(WorkRamGlobals::kRoundDrawn)) != 0)
        animation = 41;
    generic::animationSet0(animation);
}
constexpr Routine kEndPoseRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &endPoseStart,
                                    &tickTimer3BThenStep};
constexpr RoutineTable kEndPoseTable{kEndPoseRows, "slot 28 end pose"};

// --- the win pose ---

using D28 = Slot28Data;
constexpr u8 kWinPoseFrames = 60;
constexpr u32 kPoseCount = 6;

void winPoseChoose() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kWinPoseFrames);
    const u8 chosen = self8(S28::kPoseIndex);
    u32 k = 0;
    if (chosen < 2) {
        run(&nextRandom);
        k = read8(chars3Data(D28::kWinPoseChoice + (gCpu.D0 & 15)));
    } else {
        k = checkedTableIndex((chosen - 2u) / 2u, kPoseCount, "slot 28 win pose");
    }
    setSelf8(S28::kPoseIndex, static_cast<u8>(2 * k));
    setSelf8(S28::kPoseStep, static_cast<u8>(2 * k));
    const u32 row = self8(S28::kPoseVariant) != 0 ? kPoseCount : 0;
    generic::animationSet0(read8(chars3Data(D28::kWinPoseAnimation + row + k)));
}
void poseEffect() {
    setSelf8(S28::kPoseStep, self8(S28::kPoseStep) + 2);
    takeSlot28Effect();
    stepPlayerAnimation();
}
void poseHopTakeOff() {
    if (self8(S28::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S28::kFrameCue, 0);
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kVelY, generic::fixed(6.0625));
        setSelf32(S28::kAccelY, generic::fixed(-0.3125));
        setSelf32(S28::kVelX, 0);
        setSelf32(S28::kAccelX, 0);
    }
    stepPlayerAnimation();
}
void poseHopFlight() {
    run(&moveAirborneAndTestFloor);
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY))) {
        advancePhase();
        setSelf16(S28::kY, self16(S28::kFloorY));
        setSelf8(S28::kFrameTimer, 1);
        return stepPlayerAnimation();
    }
    if (self8(S28::kFrameCue) == 0)
        stepPlayerAnimation();
}
constexpr Routine kPoseHopRows[] = {&poseHopTakeOff, &poseHopFlight, &stepAnimationOnly};
constexpr RoutineTable kPoseHopTable{kPoseHopRows, "slot 28 win pose hop"};
void poseHop() {
    kPoseHopTable.jump(self8(S28::kSubState));
}
constexpr Routine kPoseRows[kPoseCount] = {&stepPlayerAnimation, &poseEffect,
                                           &stepPlayerAnimation, &poseHop,
                                           &stepPlayerAnimation, &stepPlayerAnimation};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 28 win poses"};
void winPoseRun() {
    const BoardAddress player = gCpu.A6;
    kPoseTable.jump(self8(S28::kPoseStep));
    gCpu.A6 = player;
    run(&tickTimer3B);
}
constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &winPoseChoose,
                                    &winPoseRun};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 28 win pose"};

} // namespace

void winPoseDispatch28() {
    kWinPoseTable.jump(self8(S28::kAction));
}

void roundEndPoseDispatch28() {
    kEndPoseTable.jump(self8(S28::kAction));
}

} // namespace board
