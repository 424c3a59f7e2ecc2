#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/flow/tests/game_flow_fixture.h"

using namespace board;

namespace {

class RoundSequenceTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        // One human (side 0) against the computer, in the fight.
        setWram8(WorkRamGlobals::kHumanSides, 1);
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram16(WorkRamGlobals::kRoundState, 6);
        setWram8(WorkRamGlobals::kRoundsToWin, 2);
        setWram8(WorkRamGlobals::kRoundTimer, 50);
        setWram8(WorkRamGlobals::kTimerTick, 30);
        setWram8(WorkRamGlobals::kTimerSetting, 1);
        setWram16(WorkRamGlobals::kFinalRoute, 9);
        for (u32 n = 0; n < 4; ++n)
            setRec8(n, board::PlayerField::kActive, n < 2 ? 1 : 0);
        setRec8(1, board::PlayerField::kCpuControlled, 1);
        setVitality(144, 144);
    }
    static void setVitality(s16 v0, s16 v1) {
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(v0));
        setRec16(1, board::PlayerField::kVitality, static_cast<u16>(v1));
    }
    // Runs the fight's decision until the timer runs out.
    static void runOutTheTimer() {
        setWram8(WorkRamGlobals::kRoundTimer, 0);
        setWram8(WorkRamGlobals::kTimerTick, 1);
        decideRound();
    }
};

TEST_F(RoundSequenceTest, BothSidesDownInOnePassAreADrawWithoutTally) {
    setVitality(-1, -1);
    decideRound();
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 3);
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundDrawn), 1);
    EXPECT_EQ(wram16(WorkRamGlobals::kWinner), 0); // no winner
    EXPECT_EQ(rec8(0, board::PlayerField::kWins) + rec8(1, board::PlayerField::kWins), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 8);
    // The post-round poses done, the result goes straight to its last step: no tally.
    setWram16(WorkRamGlobals::kLowerState1, 4);
    setWram8(WorkRamGlobals::kProgress, 4);
    setWram8(WorkRamGlobals::kPlayersDoneMask, 3);
    runPostRound();
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 10);
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 8);
    EXPECT_EQ(wram8(WorkRamGlobals::kProgress), 7);
}

TEST_F(RoundSequenceTest, TimeOverGoesToTheSideWithMoreVitality) {
    struct Case {
        s16 v0, v1;
        u8 result;
    } const cases[] = {{50, 49, 1}, {49, 50, 2}, {50, 50, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << " against " << c.v1);
        setWram16(WorkRamGlobals::kRoundState, 6);
        clearBytes({0x10C, 0x10D, 0x15A, 0x105});
        setWram16(WorkRamGlobals::kWinner, 0);
        setRec8(0, board::PlayerField::kWins, 0);
        setRec8(1, board::PlayerField::kWins, 0);
        setVitality(c.v0, c.v1);
        runOutTheTimer();
        EXPECT_EQ(wram8(WorkRamGlobals::kTimeOver), 0xFF);
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), c.result);
        if (c.result == 1) {
            EXPECT_EQ(wram16(WorkRamGlobals::kWinner), wordFromAddress(record(0)));
        }
        // A time over starts no slow motion.
        EXPECT_EQ(wram8(WorkRamGlobals::kSlowMotionSteps), 0);
    }
}

TEST_F(RoundSequenceTest, TheTimerCountsByTheSettingsTickAndHoldsWithNoLimit) {
    struct Case {
        u8 setting;
        u32 passesPerSecond; // 0: the timer holds
    } const cases[] = {{0, 74}, {1, 59}, {2, 44}, {3, 29}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setting));
        setWram8(WorkRamGlobals::kTimerSetting, c.setting);
        setWram8(WorkRamGlobals::kRoundTimer, 99);
        setWram8(WorkRamGlobals::kTimerTick, 1);
        decideRound(); // the first second ends, the tick is reloaded
        const u8 start = wram8(WorkRamGlobals::kRoundTimer);
        u32 passes = 0;
        while (wram8(WorkRamGlobals::kRoundTimer) == start && passes < 500) {
            decideRound();
            ++passes;
        }
        if (c.passesPerSecond == 0) {
            EXPECT_EQ(wram8(WorkRamGlobals::kRoundTimer), 99);
            EXPECT_EQ(wram8(WorkRamGlobals::kTimeOver), 0);
        } else {
            EXPECT_EQ(start, 98);
            EXPECT_EQ(passes, c.passesPerSecond);
        }
    }
}

TEST_F(RoundSequenceTest, TheTallyCountsVitalityTimesTheTimeMultiplier) {
    struct Case {
        s16 vitality;
        u8 seconds;
        u16 shownVitality; // packed BCD
        u16 multiplier;    // packed BCD
        u32 points;        // packed BCD, x 100
    } const cases[] = {
        {144, 99, 0x300, 0x50, 0x01500000}, // 300 x 50 x 100
        {100, 59, 0x100, 0x01, 0x00010000}, // 100 x 1 x 100
        {80, 85, 0x80, 0x08, 0x00064000},   // 80 x 8 x 100
        {-5, 99, 0, 0x50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vitality << " at " << int(c.seconds));
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(c.vitality));
        setRec32(0, board::PlayerField::kScore, 0);
        setRec8(0, board::PlayerField::kCpuControlled, 0);
        setWram8(WorkRamGlobals::kRoundTimer, c.seconds);
        setWram8(WorkRamGlobals::kPerfectMatch, 0);
        tallyBonus();
        EXPECT_EQ(wram16(WorkRamGlobals::kTallyVitality), c.shownVitality);
        EXPECT_EQ(wram16(WorkRamGlobals::kTallyMultiplier), c.multiplier);
        EXPECT_EQ(rec32(0, board::PlayerField::kScore), c.points);
        EXPECT_EQ(rec32(0, board::PlayerField::kRoundPoints), c.points);
    }
}

TEST_F(RoundSequenceTest, AnUndecidedFinalRoundPutsEveryHumanOut) {
    setWram8(WorkRamGlobals::kFinalRound, 0xFF);
    setRec8(0, board::PlayerField::kEntryStatus, 2);
    setVitality(60, 60);
    runOutTheTimer();
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 3);
    EXPECT_EQ(wram8(WorkRamGlobals::kContinueState), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kHumanSides), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kEntryStatus), 0);
}

TEST_F(RoundSequenceTest, TwoRoundWinsDecideTheMatchAndTheNextOpponentFollows) {
    gCpu.A0 = record(0); // the first opponent: route index 0
    chooseNextOpponent();
    ASSERT_EQ(wram16(WorkRamGlobals::kRouteIndex), 0);
    for (u32 round = 0; round < 2; ++round) {
        setWram16(WorkRamGlobals::kRoundState, 6);
        clearBytes({0x10C, 0x10D});
        setWram16(WorkRamGlobals::kRoundNumber, round);
        setVitality(50, 49);
        runOutTheTimer();
    }
    EXPECT_EQ(rec8(0, board::PlayerField::kWins), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kMatchDecided), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kPerfectMatch), 0xFF);        // won without losing a round
    EXPECT_EQ(rec16(0, board::PlayerField::kPresetVitality), 50); // the vitality carried on
    setWram16(WorkRamGlobals::kMatchState, 6);
    endRound();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 8);         // to the post-match
    EXPECT_EQ(wram16(WorkRamGlobals::kRouteIndex), 1);         // the next route entry
    EXPECT_EQ(rec8(1, board::PlayerField::kCpuControlled), 1); // the loser stays the computer's
}

} // namespace
