/*
 * Drives a whole sVarika frame by frame through the fixture's fakes and checks start-up, coin and
 * credit counting, input mapping, free play, I/O errors and the ways the game ends. A test sets
 * the fake board's counters, words and switches, runs frames, then reads the result from the
 * credit pools, the shell state or the exit count. The fakes outlive the platform system, so a
 * loop that starts several systems in one test carries board and shell state from case to case
 * unless it resets them. Settings such as coins per credit go in after startRunning and before the
 * coins.
 */
#include "platform/arcade/system/tests/varika_fixture.h"

#include "engine/app/unit/unit.h"
#include "tests/support/log_capture.h"

namespace {

// Bit 0x4000 of a raw input word, which adds a service coin on the frame it goes down. The same
// bit also reaches the game word, as 0x0001.
constexpr u32 kRawService = 0x4000;

class VarikaCreditsTest : public VarikaFixture {};

TEST_F(VarikaCreditsTest, StartWaitsForTheAreaThenRunsThePhasesInOrder) {
    varika = std::make_unique<sVarika>();
    EXPECT_TRUE(io.opened);
    varika->update();
    // The second update shows that the phase does not move by itself: without setAreaReady it
    // stays at the wait however many frames pass here.
    varika->update();
    EXPECT_EQ(varika->getStartPhase(), sVarika::kPhaseWaitArea);
    EXPECT_FALSE(varika->isSettingsLoaded());

    // From here one update moves the start on by one phase, so the checks between the updates pin
    // the order. The service layer must not exist before the create phase has run.
    varika->setAreaReady();
    varika->update();
    EXPECT_EQ(varika->getStartPhase(), sVarika::kPhaseLoadSettings);
    varika->update(); // no save store: the defaults stand at once
    EXPECT_EQ(varika->getStartPhase(), sVarika::kPhaseCreateService);
    EXPECT_FALSE(service.alive);
    varika->update();
    EXPECT_TRUE(service.alive);
    EXPECT_EQ(varika->getStartPhase(), sVarika::kPhaseRunning);
    EXPECT_FALSE(varika->isSettingsLoaded()); // the I/O board has not answered yet
    EXPECT_FALSE(varika->isServiceReady());

    // Reaching the running phase is not enough: the first update after it is the one that sees the
    // board ready, and the settings count as loaded from then on. startRunning makes the same
    // extra update for the other tests.
    varika->update();
    EXPECT_TRUE(varika->isIoSeenReady());
    EXPECT_TRUE(varika->isSettingsLoaded());
    EXPECT_TRUE(varika->isServiceReady()); // online state 2
    EXPECT_EQ(varika->getPlayState(), kPlayWaitJoin);
    EXPECT_EQ(varika->getOverlayBlockState(), 0);

    varika.reset();
    EXPECT_TRUE(io.released);
    EXPECT_FALSE(service.alive);
}

TEST_F(VarikaCreditsTest, UnitsAreMadeByClassNameAndAMissingClassIsLoggedOnce) {
    // The side unit belongs to the game shell, which this program does not have.
    LogCapture log;
    // The log capture is already open here, because the units may be asked for during start-up as
    // well as in the five frames below. One entry after all of them shows that a failed class
    // lookup is not logged again every frame.
    startRunning();
    EXPECT_EQ(unitsAdded, std::vector<std::string>{"uVarika"});
    EXPECT_EQ(log.count("\"uVarika\""), 0u);
    frames(5);
    EXPECT_EQ(log.count("\"uSide\""), 1u);
}

TEST_F(VarikaCreditsTest, TheCoinSettingComesFromThePlatformOrTheLocalWord) {
    struct Case {
        u32 coinCredit;
        s32 expected;
    };
    // A platform value above zero is turned into a setting one lower, so 3 gives 2 and 1 gives 0,
    // while 0 gives 10. The fake's default is 1, which is why tests that set nothing get one
    // credit a coin.
    for (Case c : {Case{0, 10}, Case{3, 2}, Case{1, 0}}) {
        shell.coinCredit = c.coinCredit;
        sVarika& v = startRunning();
        EXPECT_EQ(v.getPlatformCoinCredit(), static_cast<s32>(c.coinCredit));
        EXPECT_EQ(v.getUseLocalCoinSetting(), 0);
        EXPECT_EQ(effectiveCoinSetting(v.systemSetting(), v.getPlatformCoinCredit()), c.expected);
        varika.reset();
    }
}

TEST_F(VarikaCreditsTest, EightCoinsAtThreeACreditGiveTwoCreditsAndTwoPendingCoins) {
    sVarika& v = startRunning();
    v.setCoinsPerCredit(3);
    io.coins[0][0] = 8;
    // Several frames are needed because the board takes a requested decrease off its counter at a
    // later update, not when asked. By the third frame all 8 coins have moved to the pool: 8 / 3
    // is 2 credits, and 8 - 2 x 3 leaves 2 pending.
    frames(3);
    EXPECT_EQ(io.coins[0][0], 0);
    const CreditPool& pool = v.creditPool(0);
    EXPECT_EQ(pool.coins, 8);
    EXPECT_EQ(pool.credits, 2);
    EXPECT_EQ(pool.changed, 1);
    EXPECT_EQ(shell.pendingCoins, 2);
    EXPECT_EQ(shell.credits, 2);
}

TEST_F(VarikaCreditsTest, CoinsPastNineCreditsStayOnTheBoard) {
    sVarika& v = startRunning();
    v.setCoinsPerCredit(2);
    io.coins[0][0] = 25; // room for 18
    frames(3);
    EXPECT_EQ(v.creditPool(0).coins, 18);
    EXPECT_EQ(v.creditPool(0).credits, 9);
    EXPECT_EQ(io.coins[0][0], 7);

    // Credits used make room; the rest then comes off the counter.
    v.consumeCredits(0, 2);
    // Two credits take 4 coins, so the pool falls from 18 to 14 and has room for 4 of the 7
    // waiting: back to 18, with 3 left on the counter.
    frames(3);
    EXPECT_EQ(v.creditPool(0).coins, 18);
    EXPECT_EQ(io.coins[0][0], 3);
}

TEST_F(VarikaCreditsTest, NoCoinIsLostToTheCreditCap) {
    // Coins past nine credits' worth are never taken off the board's counter, so none is thrown
    // away: they become credits as credits are used.
    struct Case {
        s32 perCredit;
        int servicePresses;
        s32 inserted;
        s32 poolCoins; // what fits beside the service coins
    };
    // A service coin weighs the same as a coin, not as a credit. At 2 coins a credit nine credits
    // hold 18, so one service coin leaves room for 17; at 1 a credit two service coins leave room
    // for 7.
    const Case cases[] = {
        {1, 0, 12, 9},
        {1, 2, 10, 7},
        {3, 0, 30, 27},
        {2, 1, 19, 17},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: 201 is two coins a credit with
        // one service press.
        SCOPED_TRACE(c.perCredit * 100 + c.servicePresses);
        sVarika& v = startRunning();
        v.setCoinsPerCredit(c.perCredit);
        // The released frame between presses matters, since a held bit counts once.
        for (int press = 0; press < c.servicePresses; ++press) {
            io.words[0] = kRawService;
            frames(1);
            io.words[0] = 0;
            frames(1);
        }
        ASSERT_EQ(v.creditPool(0).serviceCoins, c.servicePresses);
        io.coins[0][0] = c.inserted;
        frames(3);
        EXPECT_EQ(v.creditPool(0).coins, c.poolCoins);
        EXPECT_EQ(v.creditPool(0).credits, 9);
        EXPECT_EQ(io.coins[0][0], c.inserted - c.poolCoins);
        // A full pool leaves a new coin on the counter too.
        io.coins[0][0] += 1;
        frames(3);
        EXPECT_EQ(v.creditPool(0).coins, c.poolCoins);
        EXPECT_EQ(io.coins[0][0], c.inserted - c.poolCoins + 1);

        // Every credit used: what waited on the board is counted now, all of it.
        v.consumeCredits(0, 9);
        frames(3);
        // Nine credits empty the pool exactly, and what waited fits in one go: 12 - 9 + 1 = 4
        // coins in the first case. The empty counter is also what the next case starts from,
        // because io is not reset in this loop.
        EXPECT_EQ(io.coins[0][0], 0);
        EXPECT_EQ(v.creditPool(0).serviceCoins, 0);
        EXPECT_EQ(v.creditPool(0).coins, c.inserted - c.poolCoins + 1);
        varika.reset();
    }
}

TEST_F(VarikaCreditsTest, ConsumingNeverTakesMoreThanThePoolHolds) {
    sVarika& v = startRunning();
    io.coins[0][0] = 2;
    frames(3);
    ASSERT_EQ(v.creditPool(0).credits, 2);
    // A request for 5 against 2 credits empties the pool and stops at zero. The calls below check
    // that an empty pool stays at zero and that a negative count does not add coins.
    v.consumeCredits(0, 5);
    EXPECT_EQ(v.creditPool(0).credits, 0);
    EXPECT_EQ(v.creditPool(0).coins, 0);
    v.consumeCredits(0, 1);
    EXPECT_EQ(v.creditPool(0).credits, 0);
    EXPECT_EQ(v.creditPool(0).coins, 0);
    v.consumeCredits(0, -3);
    EXPECT_EQ(v.creditPool(0).coins, 0);
}

TEST_F(VarikaCreditsTest, ServiceCoinsAreTakenBeforeCoins) {
    sVarika& v = startRunning();
    v.setCoinsPerCredit(2);
    io.coins[0][0] = 3;
    frames(3);
    io.words[0] = kRawService;
    frames(1);
    ASSERT_EQ(v.creditPool(0).serviceCoins, 1);
    ASSERT_EQ(v.creditPool(0).credits, 2);
    // Three coins and one service coin make 4, which is 2 credits. One credit costs 2: the service
    // coin goes first and a single coin covers the rest, leaving 2 coins and 1 credit.
    v.consumeCredits(0, 1);
    EXPECT_EQ(v.creditPool(0).serviceCoins, 0);
    EXPECT_EQ(v.creditPool(0).coins, 2);
    EXPECT_EQ(v.creditPool(0).credits, 1);
}

TEST_F(VarikaCreditsTest, OneStationSharesOnePoolAndPlayerTwoReadsRawWordOne) {
    sVarika& v = startRunning();
    // The operator's separate pools are overruled by a single station.
    EXPECT_EQ(v.getCoinMode(), 0);
    io.coins[0][0] = 1;
    io.coins[0][1] = 2; // player 2's slot on the same station
    frames(3);
    EXPECT_EQ(v.creditPool(0).credits, 3);
    EXPECT_EQ(v.creditPool(1).credits, 0);
    // Player 2's use comes out of pool 0, where both slots of the station were counted.
    v.consumeCredits(1, 1);
    EXPECT_EQ(v.creditPool(0).credits, 2);

    // The two words are chosen so the result tells which one was read: raw 0x8000 becomes 0x0008,
    // while raw 0x0200 would become 0x8000.
    io.words[1] = 0x8000; // start on the station's second player
    io.words[2] = 0x0200;
    frames(1);
    EXPECT_EQ(v.getInputWord(1), 0x0008);
}

TEST_F(VarikaCreditsTest, TwoStationsKeepTwoPoolsAndPlayerTwoReadsRawWordTwo) {
    io.players = 2;
    sVarika& v = startRunning();
    EXPECT_EQ(v.getCoinMode(), 1);
    io.coins[1][0] = 2;
    frames(3);
    EXPECT_EQ(v.creditPool(1).credits, 2);
    EXPECT_EQ(v.creditPool(0).credits, 0);
    v.consumeCredits(1, 1);
    EXPECT_EQ(v.creditPool(1).credits, 1);

    io.words[1] = 0x8000;
    io.words[2] = 0x0200;
    frames(1);
    // This 0x8000 is the converted form of word 2's 0x0200, not word 1 passed through, which would
    // read 0x0008. Player 1 must see neither word.
    EXPECT_EQ(v.getInputWord(1), 0x8000);
    EXPECT_EQ(v.getInputWord(0), 0);
}

TEST_F(VarikaCreditsTest, RawBitsBecomeTheGameBits) {
    struct Case {
        u32 raw;
        u32 game;
    };
    // One row for each raw bit from 0x8000 down to 0x0004. The last row checks that the two lowest
    // bits reach no game bit, though the raw word still keeps them.
    const Case cases[] = {
        {0x8000, 0x0008}, {0x4000, 0x0001}, {0x2000, 0x0010}, {0x1000, 0x0040}, {0x0800, 0x0080},
        {0x0400, 0x0020}, {0x0200, 0x8000}, {0x0100, 0x1000}, {0x0080, 0x0200}, {0x0040, 0x4000},
        {0x0020, 0x2000}, {0x0010, 0x0800}, {0x0008, 0x0100}, {0x0004, 0x0400}, {0x0003, 0x0000},
    };
    sVarika& v = startRunning();
    for (const Case& c : cases) {
        io.words[0] = c.raw;
        frames(1);
        EXPECT_EQ(v.getGameWord(0), c.game) << std::hex << c.raw;
        EXPECT_EQ(v.getRawWord(0), c.raw);
    }
}

TEST_F(VarikaCreditsTest, HoldingServiceAddsOneCoinAPress) {
    sVarika& v = startRunning();
    io.words[0] = kRawService;
    frames(30);
    EXPECT_EQ(v.creditPool(0).serviceCoins, 1);
    EXPECT_EQ(v.creditPool(0).credits, 1);
    EXPECT_EQ(v.creditPool(0).changed, 1);
    io.words[0] = 0;
    frames(1);
    io.words[0] = kRawService;
    frames(1);
    EXPECT_EQ(v.creditPool(0).serviceCoins, 2);
}

TEST_F(VarikaCreditsTest, ServiceCoinsStopAtNineCredits) {
    sVarika& v = startRunning();
    io.coins[0][0] = 8;
    frames(3);
    for (int press = 0; press < 4; ++press) {
        io.words[0] = kRawService;
        frames(1);
        io.words[0] = 0;
        frames(1);
    }
    // The first press brings 8 coins to nine credits and the other three add nothing. Unlike
    // coins, refused presses have no board counter to wait on.
    EXPECT_EQ(v.creditPool(0).serviceCoins, 1);
    EXPECT_EQ(v.creditPool(0).credits, 9);
}

TEST_F(VarikaCreditsTest, FreePlayPublishesOneCreditAndConsumesNothing) {
    sVarika& v = startRunning();
    v.setFreePlay(true);
    io.words[0] = kRawService;
    io.coins[0][0] = 3;
    frames(3);
    EXPECT_EQ(shell.credits, 1);
    EXPECT_EQ(shell.pendingCoins, 0);
    EXPECT_EQ(v.creditPool(0).serviceCoins, 0);
    // The coins stay on the board's counter during free play, and the pool itself holds no
    // credits; the single credit is only what the shell is told.
    EXPECT_EQ(io.coins[0][0], 3);
    v.consumeCredits(0, 1);
    EXPECT_EQ(v.creditPool(0).credits, 0);
}

TEST_F(VarikaCreditsTest, IoErrorsReportTheCountsOnceAndExit) {
    struct Case {
        const char* name;
        bool boardFails;
        bool freePlay;
        bool coinOnly;
        const char* report;
    };
    // The report reads as error index, coins, credits. The index is 1 for a board failure and 0
    // for a coin slot; the counts are -1 in normal play, zeros in free play, and the 3 inserted
    // coins with no credits in coin-only mode.
    const Case cases[] = {
        {"board", true, false, false, "1 -1 -1"},
        {"coin jam", false, false, false, "0 -1 -1"},
        {"free play", true, true, false, "1 0 0"},
        {"coin only", false, false, true, "0 3 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The board and shell states outlive each system, so the failure set by the previous case
        // must be cleared before the next start.
        io = FakeCabinetIo{};
        shell = {};
        exitRequests = 0;
        sVarika& v = startRunning();
        v.setFreePlay(c.freePlay);
        v.setCoinOnly(c.coinOnly);
        io.coins[0][0] = 3;
        frames(3);
        LogCapture log;
        if (c.boardFails)
            io.pollResult = kQelIOPollError;
        else
            io.conditions[0][0] = 1;
        // The fault persists for three frames, yet one report and one exit request are expected.
        frames(3);
        ASSERT_EQ(shell.errors.size(), 1u);
        EXPECT_EQ(shell.errors[0], c.report);
        EXPECT_EQ(exitRequests, 1);
        EXPECT_EQ(log.count(c.boardFails
                                ? "varika: the I/O board or its bus failed: the game ends with I/O error 1"
                                : "varika: a coin slot reports a fault: the game ends with I/O error 0"),
                  1u);
        varika.reset();
    }
}

TEST_F(VarikaCreditsTest, TheTestSwitchHandsOverOnceTheServiceIsReady) {
    // The switch is held from before the service layer answers, so the hand-over must wait and
    // then still happen. kOnlineNotReady already counts as an answer.
    service.onlineState = kOnlineStarting;
    sVarika& v = startRunning();
    io.testSwitch[0] = 1;
    frames(2);
    EXPECT_EQ(gTestModeRequested, 0);
    EXPECT_EQ(exitRequests, 0);
    service.onlineState = kOnlineNotReady;
    frames(2);
    EXPECT_TRUE(v.isServiceReady());
    EXPECT_EQ(gTestModeRequested, 1);
    EXPECT_EQ(exitRequests, 1);
}

TEST_F(VarikaCreditsTest, TheShellSelectionIsAskedOnlyWhenNothingIsPending) {
    sVarika& v = startRunning();
    frames(2);
    EXPECT_EQ(shell.userSelectChecks, 2); // coins seen, nothing held
    io.coins[0][0] = 1;
    frames(3);
    // The count does not move in any of the three frames, so a coin on the counter or in the pool
    // holds the question back from the first of them. Using the credit lets it be asked again.
    EXPECT_EQ(shell.userSelectChecks, 2);
    v.consumeCredits(0, 1);
    shell.userSelectResult = 1;
    frames(1);
    EXPECT_EQ(shell.userSelectChecks, 3);
    EXPECT_EQ(exitRequests, 1);
}

} // namespace
