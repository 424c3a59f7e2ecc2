#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"

// The file's own steps: the round-won and round-over poses.
namespace board::slot17::poses {

namespace {

constexpr u8 kWinPoseTime = 60;
constexpr u32 kWinAnimation = 0x23;
constexpr u32 kPoseCount = 16;

// Action 4: the chosen pose's animation, or one by the changing number; the table alternates
// between the two win animations.
void winPoseStart() {
    setSelf8(S17::kAction, self8(S17::kAction) + 2);
    setSelf8(S17::kMoveTimer, kWinPoseTime);
    const u8 pose = self8(S17::kPose);
    const u32 index = pose != 0 ? pose / 2u - 1u : byteAt(WorkRamGlobals::kLoopFrameCounter) & 15u;
    animationSet0(kWinAnimation +
                  chars2::sectionByte(D17::kWinPoses, kPoseCount, index, "slot 17 win poses"));
}

constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &advanceActionUnlessFrozen, &winPoseStart,
                                    &tickTimer3BThenStep};
constexpr RoutineTable kWinPose{kWinPoseRows, "slot 17 win pose steps"};

constexpr Routine kRoundOverRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &advanceRoundOverPose120,
                                      &tickTimer3BThenStep};
constexpr RoutineTable kRoundOver{kRoundOverRows, "slot 17 round-over pose steps"};

} // namespace

} // namespace board::slot17::poses

namespace board {

void slot17WinPose() {
    slot17::poses::kWinPose.jump(self8(PlayerField::kAction));
}

void slot17RoundOverPose() {
    slot17::poses::kRoundOver.jump(self8(PlayerField::kAction));
}

} // namespace board
