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
        setWram8(0xAC, 1);
        setWram16(0x138, 0);
        setWram16(0x0C, 6);
        setWram8(0x108, 2);
        setWram8(0x109, 50);
        setWram8(0x10A, 30);
        setWram8(0xA2, 1);
        setWram16(0x14C, 9);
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
        setWram8(0x109, 0);
        setWram8(0x10A, 1);
        decideRound();
    }
};

TEST_F(RoundSequenceTest, BothSidesDownInOnePassAreADrawWithoutTally) {
    setVitality(-1, -1);
    decideRound();
    EXPECT_EQ(wram8(0x10C), 3);
    EXPECT_EQ(wram8(0x15A), 1);
    EXPECT_EQ(wram16(0x13A), 0); // no winner
    EXPECT_EQ(rec8(0, board::PlayerField::kWins) + rec8(1, board::PlayerField::kWins), 0);
    EXPECT_EQ(wram16(0x0C), 8);
    // The post-round poses done, the result goes straight to its last step: no tally.
    setWram16(0x10, 4);
    setWram8(0x12C, 4);
    setWram8(0x10B, 3);
    runPostRound();
    EXPECT_EQ(wram16(0x0C), 10);
    EXPECT_EQ(wram16(0x10), 8);
    EXPECT_EQ(wram8(0x12C), 7);
}

TEST_F(RoundSequenceTest, TimeOverGoesToTheSideWithMoreVitality) {
    struct Case {
        s16 v0, v1;
        u8 result;
    } const cases[] = {{50, 49, 1}, {49, 50, 2}, {50, 50, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << " against " << c.v1);
        setWram16(0x0C, 6);
        clearBytes({0x10C, 0x10D, 0x15A, 0x105});
        setWram16(0x13A, 0);
        setRec8(0, board::PlayerField::kWins, 0);
        setRec8(1, board::PlayerField::kWins, 0);
        setVitality(c.v0, c.v1);
        runOutTheTimer();
        EXPECT_EQ(wram8(0x10D), 0xFF);
        EXPECT_EQ(wram8(0x10C), c.result);
        if (c.result == 1) {
            EXPECT_EQ(wram16(0x13A), wordFromAddress(record(0)));
        }
        // A time over starts no slow motion.
        EXPECT_EQ(wram8(0x11C), 0);
    }
}

TEST_F(RoundSequenceTest, TheTimerCountsByTheSettingsTickAndHoldsWithNoLimit) {
    struct Case {
        u8 setting;
        u32 passesPerSecond; // 0: the timer holds
    } const cases[] = {{0, 74}, {1, 59}, {2, 44}, {3, 29}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setting));
        setWram8(0xA2, c.setting);
        setWram8(0x109, 99);
        setWram8(0x10A, 1);
        decideRound(); // the first second ends, the tick is reloaded
        const u8 start = wram8(0x109);
        u32 passes = 0;
        while (wram8(0x109) == start && passes < 500) {
            decideRound();
            ++passes;
        }
        if (c.passesPerSecond == 0) {
            EXPECT_EQ(wram8(0x109), 99);
            EXPECT_EQ(wram8(0x10D), 0);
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
        setWram16(0x13A, wordFromAddress(record(0)));
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(c.vitality));
        setRec32(0, board::PlayerField::kScore, 0);
        setRec8(0, board::PlayerField::kCpuControlled, 0);
        setWram8(0x109, c.seconds);
        setWram8(0x120, 0);
        tallyBonus();
        EXPECT_EQ(wram16(-0x71C0), c.shownVitality);
        EXPECT_EQ(wram16(-0x71BE), c.multiplier);
        EXPECT_EQ(rec32(0, board::PlayerField::kScore), c.points);
        EXPECT_EQ(rec32(0, board::PlayerField::kRoundPoints), c.points);
    }
}

TEST_F(RoundSequenceTest, AnUndecidedFinalRoundPutsEveryHumanOut) {
    setWram8(0x143, 0xFF);
    setRec8(0, board::PlayerField::kEntryStatus, 2);
    setVitality(60, 60);
    runOutTheTimer();
    EXPECT_EQ(wram8(0x10C), 3);
    EXPECT_EQ(wram8(0xB8), 1);
    EXPECT_EQ(wram8(0xAC), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kEntryStatus), 0);
}

TEST_F(RoundSequenceTest, TwoRoundWinsDecideTheMatchAndTheNextOpponentFollows) {
    gCpu.A0 = record(0); // the first opponent: route index 0
    chooseNextOpponent();
    ASSERT_EQ(wram16(0x114), 0);
    for (u32 round = 0; round < 2; ++round) {
        setWram16(0x0C, 6);
        clearBytes({0x10C, 0x10D});
        setWram16(0x102, round);
        setVitality(50, 49);
        runOutTheTimer();
    }
    EXPECT_EQ(rec8(0, board::PlayerField::kWins), 2);
    EXPECT_EQ(wram8(0x105), 0xFF);
    EXPECT_EQ(wram8(0x120), 0xFF);  // won without losing a round
    EXPECT_EQ(rec16(0, board::PlayerField::kPresetVitality), 50); // the vitality carried on
    setWram16(0x08, 6);
    endRound();
    EXPECT_EQ(wram16(0x08), 8);   // to the post-match
    EXPECT_EQ(wram16(0x114), 1);  // the next route entry
    EXPECT_EQ(rec8(1, board::PlayerField::kCpuControlled), 1); // the loser stays the computer's
}

} // namespace
