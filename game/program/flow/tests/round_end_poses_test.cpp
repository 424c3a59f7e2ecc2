#include "game/program/flow/play/round_end_poses.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/players/player_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace board;
using F = PlayerField;

class RoundEndPoseTest : public GameFlowTest {
protected:
    // Record 0 of slot 8 (here the neutral character) with its tables, as the round set-up loads them.
    static BoardAddress slot8Record() {
        const BoardAddress r = record(0);
        write8(r + F::kCharacterSlot, 8);
        gCpu.A6 = r;
        loadCharacterDataRows();
        loadCharacterConstants();
        loadCharacterTables();
        loadFrameDataRows();
        return r;
    }
    static BoardAddress animation(u32 n) {
        const BoardAddress table0 = read32(record(0) + F::kAnimationTable0);
        return table0 + static_cast<u32>(static_cast<s16>(read16(table0 + 2 * n)));
    }
};

// The pose plays the slot's pose animation (34) of set 0 frame by frame in the player's 20-byte
// frames, each for its duration, and when it has ended the player stands: state 2, animation 0.
TEST_F(RoundEndPoseTest, TheGenericPosePlaysItsAnimationInPlayerFramesThenStands) {
    const BoardAddress r = slot8Record();
    write32(r + F::kRoutine, 0x00000A02);
    gCpu.A6 = r;
    runGenericRoundEndPose();
    ASSERT_EQ(read32(r + F::kFramePointer), animation(34));
    EXPECT_EQ(read8(r + F::kSubState), 2);
    std::vector<BoardAddress> frames = {animation(34)};
    u32 held = 1;
    for (u32 pass = 0; pass < 60 && read32(r + F::kRoutine) != 2; ++pass) {
        const BoardAddress before = read32(r + F::kFramePointer);
        gCpu.A6 = r;
        runGenericRoundEndPose();
        const BoardAddress now = read32(r + F::kFramePointer);
        if (read32(r + F::kRoutine) == 2)
            break;
        if (now == before) {
            ++held;
            continue;
        }
        EXPECT_EQ(held, read8(before + PlayerFrame::kDuration)) << "frame " << frames.size() - 1;
        EXPECT_EQ(now, before + PlayerFrame::kSize) << "frame " << frames.size();
        frames.push_back(now);
        held = 1;
    }
    EXPECT_EQ(frames.size(), 3u) << "the neutral animation's three frames";
    EXPECT_EQ(read32(r + F::kRoutine), 2u);
    EXPECT_EQ(read8(r + F::kByte124), 0);
    EXPECT_EQ(read32(r + F::kFramePointer), animation(0));
}

} // namespace
