#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"

#include <random>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// Random inputs held for 1 to 16 frames each, both sides, from a fixed seed.
InputTimeline randomTimeline(u32 frames, u32 seed) {
    std::mt19937 random(seed);
    InputTimeline timeline;
    for (u32 side = 0; side < 2; ++side) {
        for (u32 frame = 1; frame <= frames;) {
            const u16 word = static_cast<u16>(random() & 0xF70F);
            const u32 held = 1 + random() % 16;
            timeline.hold(frame, std::min(frames, frame + held - 1), side, word);
            frame += held;
        }
    }
    return timeline;
}

class RandomFightTest : public PlayersTest {
protected:
    // `frames` battle frames of random input; the first broken invariant, or "".
    static std::string fight(u32 frames, u32 seed, bool cpuSide1) {
        makePair();
        setRec8(1, F::kCpuControlled, cpuSide1);
        InputTimeline timeline = randomTimeline(frames, seed);
        for (u32 frame = 1; frame <= frames; ++frame) {
            timeline.apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
        }
        return "";
    }
    static std::vector<u8> boardMemory() {
        return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    }
};

TEST_F(RandomFightTest, AHundredThousandRandomFramesKeepEveryInvariant) {
    EXPECT_EQ(fight(100000, 1, false), "");
    EXPECT_EQ(fight(20000, 2, true), "");
}

TEST_F(RandomFightTest, TwoRunsFromTheSameInputsAgreeBitForBit) {
    ASSERT_EQ(fight(5000, 7, false), "");
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(fight(5000, 7, false), "");
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace
