/*
 * Runs a round-end pose for the record in A6: sub-state 0 starts an animation chosen by character
 * slot, later calls step it, and once it has ended the record goes back to routine 2 with
 * animation 0.
 */
#include "game/program/flow/play/round_end_poses.h"

#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/players/player_core.h"

namespace board {

using namespace gameflow;

// A player's pose: its animation set 0 in the player's own 20-byte frames.
void runGenericRoundEndPose() {
    const BoardAddress record = gCpu.A6;
    const u8 slot = read8(record + PlayerField::kCharacterSlot) & 31;
    if (read8(record + PlayerField::kSubState) == 0) {
        addToByte(record + 0x07, 2);
        gCpu.D0 = read8(gameFlowData(kRoundEndPoseTableOffset) + slot);
        return startPlayerAnimationSet0();
    }
    // Read as signed: 0x80 and above means ended.
    if (static_cast<s8>(read8(record + PlayerField::kAnimationEnded)) >= 0)
        return stepPlayerAnimation();
    write32(record + PlayerField::kRoutine, 2);
    write8(record + PlayerField::kByte124, 0);
    gCpu.D0 = 0;
    startPlayerAnimationSet0();
}

} // namespace board
