#include "game/program/players/players_stand_ins.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

namespace {

using F = PlayerField;

// The pose stand-in: the animation runs and the side's pose counts as done at once.
void animateAndReportPoseDone() {
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
    stepPlayerAnimation();
}

} // namespace

void runVictoryMode() {
    animateAndReportPoseDone();
}
void runPoseScript() {
    animateAndReportPoseDone();
}

void runIntroMode() {
    if (byteAt(WorkRamGlobals::kFightInactive) != 0)
        return stepPlayerAnimation();
    setPlayerState(0x00000002);
    gCpu.D0 = 0;
    startPlayerAnimationSet0();
}

void chooseMatchupIntro() {}
void chooseMatchupPose() {}

} // namespace board
