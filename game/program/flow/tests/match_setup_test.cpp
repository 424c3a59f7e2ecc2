/*
 * Tests the steps that prepare a match: setting up a round, starting a game and choosing the next
 * opponent. Each test writes the globals and player records a step reads, runs it, and checks the
 * state it leaves for the following step. The steps change their own inputs, such as kTopMode and
 * kRoundState, so these are written again before each repeated call.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/tests/game_flow_fixture.h"

#include <set>

using namespace board;

namespace {

using MatchSetUpTest = GameFlowTest;

// The final round is the one where both sides can be one win short: with 2 to win that is round 3,
// with 1 to win it is round 1. The records then get kRoundsToWin - 1 wins, so 1 in the first case
// and 0 in the third.
TEST_F(MatchSetUpTest, TheFinalRoundFollowsTheRoundsToWin) {
    struct Case {
        u8 roundsToWin;
        u16 round;
        bool final;
    } const cases[] = {{2, 3, true}, {2, 2, false}, {1, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.roundsToWin) << " to win, round " << c.round);
        setWram8(WorkRamGlobals::kFinalRound, 0);
        setWram16(WorkRamGlobals::kRoundState, 0);
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram8(WorkRamGlobals::kRoundsToWin, c.roundsToWin);
        setWram16(WorkRamGlobals::kRoundNumber, c.round);
        for (u32 n = 0; n < 4; ++n) {
            setRec8(n, board::PlayerField::kWins, 0);
            setRec32(n, board::PlayerField::kRoundResults, 0);
        }
        setUpRound();
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 2);
        EXPECT_EQ(wram8(WorkRamGlobals::kFinalRound), c.final ? 0xFF : 0);
        // In the final round every record needs one more win.
        for (u32 n = 0; n < 4; ++n)
            EXPECT_EQ(rec8(n, board::PlayerField::kWins), c.final ? c.roundsToWin - 1 : 0);
    }
}

// The same buttons are held in both cases and only the option level differs. Level 4 turns team
// mode on and sets the final route index to 5; level 3 leaves it off with index 9.
TEST_F(MatchSetUpTest, Buttons7000HeldAtTheGameStartAskForTeamModeAtOptionLevel4) {
    struct Case {
        u8 optionLevel;
        u8 teamMode;
        u16 finalRoute;
    } const cases[] = {{4, 1, 5}, {3, 0, 9}};
    for (const Case& c : cases) {
        setWram16(WorkRamGlobals::kTopMode, 0);
        setWram8(WorkRamGlobals::kSidesInPlay, 1); // side 0 started
        setWram8(WorkRamGlobals::kAttractFlag, 0);
        setWram16(WorkRamGlobals::kSide1Input, 0x7000);
        setWram8(WorkRamGlobals::kStartOptionLevel, c.optionLevel);
        startGame();
        EXPECT_EQ(wram8(WorkRamGlobals::kTeamMode), c.teamMode) << int(c.optionLevel);
        EXPECT_EQ(wram16(WorkRamGlobals::kFinalRoute), c.finalRoute) << int(c.optionLevel);
        EXPECT_EQ(wram16(WorkRamGlobals::kTopMode), 2);
        EXPECT_EQ(rec8(0, board::PlayerField::kEntryStatus), 2);
        EXPECT_EQ(rec8(0, board::PlayerField::kCpuControlled), 0);
    }
}

TEST_F(MatchSetUpTest, TheRouteSkipsBeatenOpponentsAndStopsAfterTheLast) {
    setWram8(WorkRamGlobals::kHumanSides, 1);
    setRec8(0, board::PlayerField::kCharacterSlot, 0);
    setRec8(0, board::PlayerField::kCpuControlled, 0);
    // Fixed rows take chance out of the choice, so the route stays the same through the three
    // calls below.
    setWram8(WorkRamGlobals::kRandomRouteRow, 0);
    setWram8(WorkRamGlobals::kRandomLevelRow, 0);
    setWram16(WorkRamGlobals::kFinalRoute, 9);
    gCpu.A0 = record(0);
    chooseNextOpponent();
    ASSERT_EQ(wram16(WorkRamGlobals::kRouteIndex), 0);
    const u8 first = wram8(WorkRamGlobals::kRoute);
    EXPECT_EQ(rec8(1, board::PlayerField::kCharacterSlot), first);
    // The route's ten opponents are distinct and never the character itself.
    std::set<u8> opponents;
    // Indices 0 to 9 match kFinalRoute, which is 9. Ten different values in the set mean that no
    // opponent is repeated, and slot 0 is missing because it is the player's own character.
    for (s32 i = 0; i < 10; ++i)
        opponents.insert(wram8(WorkRamGlobals::kRoute + i));
    EXPECT_EQ(opponents.size(), 10u);
    EXPECT_EQ(opponents.count(0), 0u);

    // kBeaten holds one bit for each character slot. With the first opponent's bit set, the next
    // call moves on to index 1.
    setRec32(0, board::PlayerField::kBeaten, 1u << first);
    gCpu.A0 = record(0);
    chooseNextOpponent();
    EXPECT_EQ(wram16(WorkRamGlobals::kRouteIndex), 1);

    u32 all = 0;
    for (u8 slot : opponents)
        all |= 1u << slot;
    // With all ten beaten, the search can't find a free opponent, so only the limit at index 9
    // ends it.
    setRec32(0, board::PlayerField::kBeaten, all);
    gCpu.A0 = record(0);
    chooseNextOpponent();
    EXPECT_EQ(wram16(WorkRamGlobals::kRouteIndex),
              wram16(WorkRamGlobals::kFinalRoute)); // stopped at the final index: the tenth is beaten too
}

} // namespace
