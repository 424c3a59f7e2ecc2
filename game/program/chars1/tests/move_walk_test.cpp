/*
 * Walks a match from scripted input, or from none, and checks which actions the two fighters pass
 * through. makeFighters has to come first, because walkMoves and soakWithoutMoves act on the
 * fighters it placed, and for both an empty string means nothing to report.
 */
#include "game/program/base/player_fields.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/chars1/testing/move_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace board;
using F = PlayerField;

class MoveWalkTest : public chars1::Chars1Test {
protected:
    // A slot no library of characters fills: the neutral character.
    static constexpr u8 kNeutralSlot = 25;
};

TEST_F(MoveWalkTest, ANormalAttackIsWalkedToItsEndAndBack) {
    makeFighters(kNeutralSlot, kNeutralSlot);
    fight::InputTimeline inputs;
    // The button goes down on frame 3 and is let go on frame 4, so the 90 frames leave time to
    // return to standing.
    inputs.at(3, 0, 0x0100).at(4, 0, 0);
    const chars1::MoveWalk walk = chars1::walkMoves(inputs, 90);
    ASSERT_EQ(walk.fault, "");
    ASSERT_EQ(walk.frames.size(), 90u);
    // The state long's bytes from the low end: main state, mode, action, sub-state.
    const auto action = [](u32 state) { return state >> 16 & 0xFF; };
    const std::vector<u32> runs = walk.stateRuns(0);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(action(runs.front()), 0u);
    EXPECT_EQ(action(runs.back()), 0u) << "back to standing";
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](u32 s) { return action(s) == 0x0A; }))
        << "the press starts a normal attack";
    for (u32 s : walk.stateRuns(1))
        EXPECT_EQ(action(s), 0u) << "the other side stands";
    EXPECT_FALSE(walk.visited(1, 0x000A0002));
}

TEST_F(MoveWalkTest, TheSoakFindsNoMoveWithoutInputAndNamesAMoveThatStarts) {
    makeFighters(kNeutralSlot, kNeutralSlot);
    EXPECT_EQ(chars1::soakWithoutMoves(600), "");

    makeFighters(kNeutralSlot, kNeutralSlot);
    // Main state 2, mode 0, action 0x10, written straight into record 1, so the soak has a move to
    // report although no input is given.
    setRec32(1, F::kRoutine, 0x00100002);
    const std::string found = chars1::soakWithoutMoves(600);
    EXPECT_NE(found.find("record 1 in action 0x10"), std::string::npos) << found;
}

} // namespace
