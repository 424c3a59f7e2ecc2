#include "game/program/flow/play/round_end_poses.h"

#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/services/animation_steps.h"

namespace board {

using namespace gameflow;

void runGenericRoundEndPose() {
    const BoardAddress record = gCpu.A6;
    const u8 slot = read8(record + PlayerField::kCharacterSlot) & 31;
    if (read8(record + PlayerField::kSubState) == 0) {
        addToByte(record + 0x07, 2);
        gCpu.A0 = read32(record + PlayerField::kAnimationTable0);
        gCpu.D0 = read8(gameFlowData(kRoundEndPoseTableOffset) + slot);
        return startAnimationByIndex();
    }
    if (static_cast<s8>(read8(record + PlayerField::kAnimationEnded)) >= 0)
        return stepAnimation();
    write32(record + PlayerField::kRoutine, 2);
    write8(record + PlayerField::kByte124, 0);
    gCpu.A0 = read32(record + PlayerField::kAnimationTable0);
    gCpu.D0 = 0;
    startAnimationByIndex();
}

} // namespace board
