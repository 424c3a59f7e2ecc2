/*
 * Drives the host hooks against the two global records, gBoardHostLink and gBoardHostFlags: a test
 * puts link states or flags in place, calls a hook and reads the records back. Where the platform
 * would answer, the test writes the link state itself. Per-player arrays are indexed by player 0
 * or 1. The records outlive a test, so the fixture clears both before each one.
 */
#include "game/program/base/host_link.h"

#include <gtest/gtest.h>

using namespace board;

namespace {

class HostHooks : public ::testing::Test {
protected:
    void SetUp() override {
        gBoardHostLink = {};
        gBoardHostFlags = {};
    }
    // References to the globals: the assignments in SetUp change the records in place, so these
    // stay bound.
    BoardHostLink& link = gBoardHostLink;
    BoardHostFlags& flags = gBoardHostFlags;
};

TEST_F(HostHooks, JoinSetsFreshFromIdleAndContinuedOtherwise) {
    struct Case {
        u8 before;
        u8 fresh;
        u8 continued;
    } cases[] = {{kLinkNotPlaying, 1, 0}, {kLinkGameOver, 0, 1}, {kLinkPlayReported, 0, 1}};
    for (const Case& c : cases) {
        // GoogleTest runs SetUp once per test, not per case. Without this call, continued[1]
        // raised by the game-over case would still be 1 in the next one and hide a hook that
        // failed to set it.
        SetUp();
        link.linkState[1] = c.before;
        hostPlayerJoin(1);
        EXPECT_EQ(link.linkState[1], kLinkJoined) << int(c.before);
        EXPECT_EQ(link.joinedFresh[1], c.fresh) << int(c.before);
        EXPECT_EQ(link.continued[1], c.continued) << int(c.before);
        // The OR is 0 only if all three values are 0, so joining player 1 left player 0 untouched.
        EXPECT_EQ(link.joinedFresh[0] | link.continued[0] | link.linkState[0], 0);
    }
}

TEST_F(HostHooks, ReadyOnlyOnceTheJoinIsAccepted) {
    hostPlayerJoin(0);
    EXPECT_EQ(hostPlayerReady(0), 0u);
    link.linkState[0] = kLinkJoinAccepted; // the platform answers
    EXPECT_EQ(hostPlayerReady(0), 1u);
}

// The character is stored one higher than it is passed, 4 as 5 and 0 as 1, which keeps character 0
// distinct from the cleared value. The state moves to playing only from an accepted join.
TEST_F(HostHooks, StartStoresTheCharacterButLeavesAnIdlePlayerIdle) {
    hostPlayerStart(0, 4);
    EXPECT_EQ(link.linkState[0], kLinkNotPlaying);
    EXPECT_EQ(link.character[0], 5);
    EXPECT_EQ(link.characterCopy[0], 5);
    link.linkState[1] = kLinkJoinAccepted;
    hostPlayerStart(1, 0);
    EXPECT_EQ(link.linkState[1], kLinkPlaying);
    EXPECT_EQ(link.character[1], 1);
}

TEST_F(HostHooks, AllGameOverWithOnePlayerLeavesTheOtherIdle) {
    link.linkState[0] = kLinkPlayReported;
    link.character[0] = link.characterCopy[0] = 3;
    hostAllGameOver();
    EXPECT_EQ(link.linkState[0], kLinkGameOver);
    EXPECT_EQ(link.linkState[1], kLinkNotPlaying);
    EXPECT_EQ(flags.playOver, 0);
    EXPECT_EQ(link.character[0] | link.characterCopy[0], 0);
}

TEST_F(HostHooks, AllGameOverWithBothPlayersGivesFifteenAndPlayOver) {
    link.linkState[0] = kLinkPlayReported;
    link.linkState[1] = kLinkPlaying;
    hostAllGameOver();
    EXPECT_EQ(link.linkState[0], kLinkBothGameOver);
    EXPECT_EQ(link.linkState[1], kLinkBothGameOver);
    EXPECT_EQ(flags.playOver, 1);
}

TEST_F(HostHooks, PlayerGameOverSetsPlayOverOnlyWhileBothAreInAPlay) {
    link.linkState[0] = kLinkPlaying;
    hostPlayerGameOver(0);
    EXPECT_EQ(link.linkState[0], kLinkGameOver);
    EXPECT_EQ(flags.playOver, 0);
    // Player 0 is already at game over here, not playing, and the end of player 1's play still
    // raises playOver.
    link.linkState[1] = kLinkPlaying;
    hostPlayerGameOver(1);
    EXPECT_EQ(flags.playOver, 1);
    hostPlayOverToState2();
    EXPECT_EQ(flags.playOver, 2);
    hostClearPlayOver();
    // From 0 the step to state 2 does nothing; it took effect above because playOver was 1.
    hostPlayOverToState2();
    EXPECT_EQ(flags.playOver, 0);
}

TEST_F(HostHooks, AllRoundsDoneKeepsTheCharacterCopies) {
    link.linkState[0] = kLinkPlayReported;
    link.character[0] = link.characterCopy[0] = 7;
    link.character[1] = link.characterCopy[1] = 2;
    hostAllRoundsDone();
    EXPECT_EQ(link.linkState[0], kLinkAllRoundsDone);
    EXPECT_EQ(link.linkState[1], kLinkNotPlaying);
    EXPECT_EQ(link.character[0] | link.character[1], 0);
    EXPECT_EQ(link.characterCopy[0], 7);
    EXPECT_EQ(link.characterCopy[1], 2);
}

TEST_F(HostHooks, CreditsAndCoinsPassThroughAndWrapAtEightBits) {
    link.coins[1] = 9;
    link.credits[0] = 3;
    link.serviceCredits[0] = 2;
    link.serviceCredits[1] = 1;
    EXPECT_EQ(hostGetCoins(1), 9u);
    EXPECT_EQ(hostGetCredits(0), 3u);
    EXPECT_EQ(hostGetServiceCredits(0), 2u);
    hostClearServiceCredits();
    EXPECT_EQ(link.serviceCredits[0] | link.serviceCredits[1], 0);
    // 0xFE + 3 is 0x101, of which the byte keeps 1.
    link.creditsUsed[0] = 0xFE;
    hostUseCredits(0, 3);
    EXPECT_EQ(link.creditsUsed[0], 1);
    hostUseCredits(2, 1); // no such player
    EXPECT_EQ(hostGetCoins(2), 0u);
}

TEST_F(HostHooks, FlagHooks) {
    EXPECT_EQ(hostCreditLinkEnabled(), 0u);
    hostEnableCreditLink();
    EXPECT_EQ(hostCreditLinkEnabled(), 1u);
    hostGameStarted();
    EXPECT_EQ(flags.gameInProgress, 1);
    hostGameStopped();
    EXPECT_EQ(flags.gameInProgress, 0);
    // Starts from a nonzero playOver so that the check below proves the flow request clears it.
    flags.playOver = 2;
    hostRequestFlowState1();
    EXPECT_EQ(flags.flowRequest, 1);
    EXPECT_EQ(flags.playOver, 0);
    hostRequestFlowState3();
    EXPECT_EQ(flags.flowRequest, 3);
    hostAllowCardMessages();
    EXPECT_EQ(flags.cardMessagePermission, 1);
    hostForbidCardMessages();
    EXPECT_EQ(flags.cardMessagePermission, 0);
    EXPECT_EQ(hostPlatformBusy(), 0u);
    // Any bit would do as the busy mark: the hook turns 0x80 into a plain 1.
    flags.platformBusy = 0x80;
    EXPECT_EQ(hostPlatformBusy(), 1u);
}

} // namespace
