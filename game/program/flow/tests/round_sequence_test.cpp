/*
 * Drives the round state functions directly, with no scheduler between them: a test writes the
 * emulated work RAM and the player records, calls one step and reads the same memory back. The
 * round state word picks the step under test: 2 the story before the round, 4 the intro, 6 the
 * fight's decision, 8 the post-round, 10 the result, 12 the story after the match. A second word,
 * kLowerState1, holds the step inside a state. Table cases run in a loop over one shared memory,
 * so each loop must rewrite whatever the previous case changed.
 */
#include "game/program/base/host_link.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/object_pools.h"

using namespace board;

namespace {

// Gives the tests a running fight as their common start, plus helpers that restart the decision or
// change vitalities. The helpers are static and hold nothing themselves: all state lives in the
// emulated memory, so the order of their writes and the tested call is what matters.
class RoundSequenceTest : public GameFlowTest {
protected:
    // The base set-up runs first, so that the values written here are the ones a test starts from.
    // Tests lean on several of them without naming them: two rounds to win, timer setting 1 and
    // final route 9.
    void SetUp() override {
        GameFlowTest::SetUp();
        // One human (side 0) against the computer, in the fight.
        setWram8(WorkRamGlobals::kHumanSides, 1);
        // Arrangement 0 puts record 0 against record 1. The values 2, 4 and 6 used further down
        // bring in records 2 and 3.
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram16(WorkRamGlobals::kRoundState, 6);
        setWram8(WorkRamGlobals::kRoundsToWin, 2);
        setWram8(WorkRamGlobals::kRoundTimer, 50);
        // Both timer values are far from their end, so a single decideRound pass neither changes
        // the second nor ends the round unless a test sets them lower.
        setWram8(WorkRamGlobals::kTimerTick, 30);
        setWram8(WorkRamGlobals::kTimerSetting, 1);
        // The final match test compares against this: route index 9 is the final match there, 8 is
        // not.
        setWram16(WorkRamGlobals::kFinalRoute, 9);
        // Records 2 and 3 start out of the fight. Tests of the larger arrangements that depend on
        // the active byte have to set it themselves.
        for (u32 n = 0; n < 4; ++n)
            setRec8(n, board::PlayerField::kActive, n < 2 ? 1 : 0);
        // Side 1 belongs to the computer by default; a test of two humans must clear this byte as
        // well as set both bits of the human sides.
        setRec8(1, board::PlayerField::kCpuControlled, 1);
        // 144 is full vitality here: the recovery test clamps to it and the tally shows it as 300.
        setVitality(144, 144);
    }
    // Takes a reference to an array of exactly four, so a table row always supplies a value for
    // each record, including those outside the fight. The cast keeps the bit pattern of a negative
    // value: -1 is stored as 0xFFFF and reads back as -1 through s16.
    static void setVitalities(const s16 (&v)[4]) {
        for (u32 n = 0; n < 4; ++n)
            setRec16(n, board::PlayerField::kVitality, static_cast<u16>(v[n]));
    }
    // A fresh decision: the fight running, nobody has won yet.
    static void freshFight(u16 arrangement) {
        // Leaves vitalities, timer, active bytes and the computer flags alone, so the caller sets
        // those its case depends on. A decided round moves the state on to 8, hence the return to
        // 6 before the next decision.
        setWram16(WorkRamGlobals::kFightState, arrangement);
        setWram16(WorkRamGlobals::kRoundState, 6);
        // These bytes are the outcome of an earlier decision. Left standing, they would let a case
        // that expects result 0 read the result of the case before it.
        clearBytes({WorkRamGlobals::kRoundResult, WorkRamGlobals::kTimeOver, WorkRamGlobals::kRoundDrawn,
                    WorkRamGlobals::kMatchDecided});
        setWram16(WorkRamGlobals::kWinner, 0);
        for (u32 n = 0; n < 4; ++n) {
            // Wins are wiped too, so this cannot be used between two rounds of one match. A test
            // that needs an earlier win writes it after this call.
            setRec8(n, board::PlayerField::kWins, 0);
            setRec8(n, board::PlayerField::kSideIndex, static_cast<u8>(n));
        }
    }
    // Sets the two records of arrangement 0 and leaves records 2 and 3 as they are.
    static void setVitality(s16 v0, s16 v1) {
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(v0));
        setRec16(1, board::PlayerField::kVitality, static_cast<u16>(v1));
    }
    // Runs the fight's decision until the timer runs out.
    static void runOutTheTimer() {
        // No seconds left and one tick to go: the single decideRound pass below uses up that tick
        // and finds the time over. The caller must have the round state at 6 and, for a decision
        // on time, both sides still standing.
        setWram8(WorkRamGlobals::kRoundTimer, 0);
        setWram8(WorkRamGlobals::kTimerTick, 1);
        decideRound();
    }
};

TEST_F(RoundSequenceTest, BothSidesDownInOnePassAreADrawWithoutTally) {
    // A vitality below zero marks a record as down. Both fall before the one decision pass, so
    // neither side can be booked as first.
    setVitality(-1, -1);
    decideRound();
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 3);
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundDrawn), 1);
    EXPECT_EQ(wram16(WorkRamGlobals::kWinner), 0); // no winner
    // Adding the two win counts checks both at once: they are unsigned bytes, so a sum of 0 means
    // that neither side got a win.
    EXPECT_EQ(rec8(0, board::PlayerField::kWins) + rec8(1, board::PlayerField::kWins), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 8);
    // The post-round poses done, the result goes straight to its last step: no tally.
    setWram16(WorkRamGlobals::kLowerState1, 4);
    // Phase 4 and a done bit for each record in the fight (1 + 2 = 3) are the two conditions for
    // leaving the post-round. With phase 3 or mask 1 the state would stay at 8.
    setWram8(WorkRamGlobals::kRoundFlowPhase, 4);
    setWram8(WorkRamGlobals::kPlayersDoneMask, 3);
    runPostRound();
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 10);
    // Step 8 is the end of the result. A human winner would have entered at step 0, the tally,
    // instead.
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 8);
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundFlowPhase), 7);
}

TEST_F(RoundSequenceTest, TimeOverGoesToTheSideWithMoreVitality) {
    // The margins are one point either way and zero, so the comparison is tested right at its
    // edge: 50 against 49 gives side 0 the round, 49 against 50 side 1, and 50 against 50 is a
    // draw.
    struct Case {
        s16 v0, v1;
        u8 result;
    } const cases[] = {{50, 49, 1}, {49, 50, 2}, {50, 50, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << " against " << c.v1);
        // The previous case ended its round and moved the state on; without this the next call
        // would not start from the fight.
        setWram16(WorkRamGlobals::kRoundState, 6);
        clearBytes({0x10C, 0x10D, 0x15A, 0x105});
        setWram16(WorkRamGlobals::kWinner, 0);
        // With the wins at zero, each case is a first win, one short of the two that decide a
        // match.
        setRec8(0, board::PlayerField::kWins, 0);
        setRec8(1, board::PlayerField::kWins, 0);
        setVitality(c.v0, c.v1);
        runOutTheTimer();
        // The time over flag is set for the draw as well: it tells how the round ended, the result
        // byte tells for whom.
        EXPECT_EQ(wram8(WorkRamGlobals::kTimeOver), 0xFF);
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), c.result);
        if (c.result == 1) {
            // The winner is kept as a 16-bit word made from the record's address, not as a side
            // number, so the expected value goes through the same conversion.
            EXPECT_EQ(wram16(WorkRamGlobals::kWinner), wordFromAddress(record(0)));
        }
        // A time over starts no slow motion.
        EXPECT_EQ(wram8(WorkRamGlobals::kSlowMotionSteps), 0);
    }
}

// Measures the length of a second in decideRound passes instead of reading the reload value, so it
// checks the visible effect of each setting. Both vitalities stay at 144 from the set-up, which
// keeps a knock-out from ending the count early.
TEST_F(RoundSequenceTest, TheTimerCountsByTheSettingsTickAndHoldsWithNoLimit) {
    struct Case {
        u8 setting;
        u32 passesPerSecond; // 0: the timer holds
    } const cases[] = {{0, 74}, {1, 59}, {2, 44}, {3, 29}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setting));
        setWram8(WorkRamGlobals::kTimerSetting, c.setting);
        setWram8(WorkRamGlobals::kRoundTimer, 99);
        // One tick left makes the very next pass a second boundary. The count that follows then
        // starts from a full reload rather than from whatever the previous setting left in the
        // tick.
        setWram8(WorkRamGlobals::kTimerTick, 1);
        decideRound(); // the first second ends, the tick is reloaded
        const u8 start = wram8(WorkRamGlobals::kRoundTimer);
        u32 passes = 0;
        // The limit of 500 passes ends the loop for setting 4, where the second never changes. It
        // lies well above the longest counted second, 74 passes, so it cannot cut a running timer
        // short.
        while (wram8(WorkRamGlobals::kRoundTimer) == start && passes < 500) {
            decideRound();
            ++passes;
        }
        if (c.passesPerSecond == 0) {
            // With the timer held, even the first pass with one tick left did not take a second,
            // so the value is still 99 and not 98.
            EXPECT_EQ(wram8(WorkRamGlobals::kRoundTimer), 99);
            EXPECT_EQ(wram8(WorkRamGlobals::kTimeOver), 0);
        } else {
            EXPECT_EQ(start, 98);
            EXPECT_EQ(passes, c.passesPerSecond);
        }
    }
}

TEST_F(RoundSequenceTest, TheTallyCountsVitalityTimesTheTimeMultiplier) {
    // The vitality shown is not always the stored one: 144 is shown as 300, while 100 and 80 are
    // shown unchanged and a negative value as 0. The last row keeps its multiplier of 50 and still
    // pays nothing, because the shown vitality is 0. Packed BCD holds one decimal digit in each
    // four bits, so 64,000 points are written 0x00064000.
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
        // The tally pays the record that the winner word points to, so the vitality, score and
        // computer flag below belong to that same record 0.
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(c.vitality));
        // Starting from no score makes the total equal to the points of this round, which is why
        // both fields can be compared with the same expected value.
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
    // The final round flag is what turns a plain draw into the end for the humans: the time runs
    // out at 60 against 60, and no further round can settle it.
    setWram8(WorkRamGlobals::kFinalRound, 0xFF);
    setRec8(0, board::PlayerField::kEntryStatus, 2);
    setVitality(60, 60);
    runOutTheTimer();
    EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 3);
    EXPECT_EQ(wram8(WorkRamGlobals::kContinueState), 1);
    // The whole mask of human sides is emptied, and the record's own entry status is cleared with
    // it, so both places agree that side 0 has left.
    EXPECT_EQ(wram8(WorkRamGlobals::kHumanSides), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kEntryStatus), 0);
}

TEST_F(RoundSequenceTest, TwoRoundWinsDecideTheMatchAndTheNextOpponentFollows) {
    // chooseNextOpponent takes its record in the emulated register A0, not as an argument, so the
    // register must be loaded just before the call.
    gCpu.A0 = record(0); // the first opponent: route index 0
    chooseNextOpponent();
    // The later check for index 1 proves a step forward only if the route really starts at 0, so
    // the test stops here if it does not.
    ASSERT_EQ(wram16(WorkRamGlobals::kRouteIndex), 0);
    // Two rounds won on time, 50 against 49. The reset is done by hand because freshFight would
    // wipe the wins: after the first pass record 0 has one win, after the second it has two, which
    // equals kRoundsToWin and decides the match.
    for (u32 round = 0; round < 2; ++round) {
        setWram16(WorkRamGlobals::kRoundState, 6);
        clearBytes({0x10C, 0x10D});
        // Rounds are numbered from 0, so the deciding second round has number 1.
        setWram16(WorkRamGlobals::kRoundNumber, round);
        setVitality(50, 49);
        runOutTheTimer();
    }
    EXPECT_EQ(rec8(0, board::PlayerField::kWins), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kMatchDecided), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kPerfectMatch), 0xFF);        // won without losing a round
    EXPECT_EQ(rec16(0, board::PlayerField::kPresetVitality), 50); // the vitality carried on
    setWram16(WorkRamGlobals::kMatchState, 6);
    // Acts on the match decided flag and the winner and loser words that the last decideRound left
    // behind, so it has to come after the loop.
    endRound();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 8);         // to the post-match
    EXPECT_EQ(wram16(WorkRamGlobals::kRouteIndex), 1);         // the next route entry
    EXPECT_EQ(rec8(1, board::PlayerField::kCpuControlled), 1); // the loser stays the computer's
}

// Side B is down only when every record of it is down; a record outside the arrangement's fight
// never counts.
TEST_F(RoundSequenceTest, TheKnockOutTestFollowsTheArrangement) {
    // The rows show who fights in each arrangement. In 2, record 0 stands against 2 and 3; in 4,
    // record 1 stands against 2 and 3; in 6, records 0 and 1 stand against 2. So {10, -1, 5, 5}
    // goes on in arrangement 2, where record 1 has no part, but in arrangement 4 it is a win for
    // side B.
    struct Case {
        u16 arrangement;
        s16 v[4];
        u8 result; // 0: the fight goes on
    } const cases[] = {
        {0, {10, -1, 0, 0}, 1},   {0, {-1, 10, 0, 0}, 2},   {0, {-1, -1, 0, 0}, 3},
        {0, {10, 10, -1, -1}, 0}, {2, {10, 10, -1, 5}, 0},  {2, {10, 10, 5, -1}, 0},
        {2, {10, 10, -1, -1}, 1}, {2, {-1, 10, 5, 5}, 2},   {2, {10, -1, 5, 5}, 0},
        {4, {10, 10, -1, -1}, 1}, {4, {10, -1, 5, 5}, 2},   {4, {-1, 10, 5, 5}, 0},
        {4, {10, 10, -1, 5}, 0},  {6, {-1, 10, 5, -1}, 0},  {6, {10, -1, 5, 0}, 0},
        {6, {-1, -1, 5, 0}, 2},   {6, {10, 10, -1, 10}, 1}, {6, {-1, -1, -1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "arrangement " << c.arrangement << ": " << c.v[0] << " "
                                          << c.v[1] << " " << c.v[2] << " " << c.v[3]);
        // Many rows expect no result at all, so the state and result bytes must be fresh each time
        // or a knock-out from an earlier row would show through.
        freshFight(c.arrangement);
        setVitalities(c.v);
        decideRound();
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), c.result);
        // A result and the step to state 8 come in the same pass; without a result the state stays
        // in the fight.
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), c.result == 0 ? 6 : 8);
    }
}

// When one record faces two, the expected results are those of the lone record counted twice
// against the pair's sum. In arrangement 2, 50 counts as 100: against 60 + 40 it is level, against
// 60 + 39 it is ahead, against 60 + 41 it is behind. Halving the pair's sum in whole numbers would
// turn that last row into a draw, since 101 / 2 is 50.
TEST_F(RoundSequenceTest, TimeOverComparesTheArrangementsVitalitySum) {
    struct Case {
        u16 arrangement;
        s16 v[4];
        u8 result; // 1 side A ahead, 2 side B ahead, 3 level
    } const cases[] = {
        {2, {50, 99, 60, 40}, 3}, {2, {50, 99, 60, 39}, 1}, {2, {50, 0, 60, 41}, 2},
        {4, {99, 30, 20, 40}, 3}, {4, {0, 30, 20, 41}, 2},  {4, {0, 31, 20, 41}, 1},
        {6, {30, 30, 30, 99}, 3}, {6, {30, 31, 30, 0}, 1},  {6, {30, 29, 30, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "arrangement " << c.arrangement << ": " << c.v[0] << " "
                                          << c.v[1] << " " << c.v[2] << " " << c.v[3]);
        setWram16(WorkRamGlobals::kFightState, c.arrangement);
        setVitalities(c.v);
        // Called directly, so neither the timer nor the round state plays a part. Each row has to
        // overwrite the result of the row before it.
        compareVitality();
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), c.result);
    }
}

TEST_F(RoundSequenceTest, TheTimerStandsStillDuringEitherFreeze) {
    // One free pass ends the second: 50 becomes 49 and the tick is reloaded with 59, the value for
    // setting 1 from the set-up. Either byte alone holds both numbers, so the second resumes with
    // the same single tick once the freeze ends.
    struct Case {
        u8 superFreeze, knockOutFreeze;
        u8 timer, tick; // after one pass from 50 with one pass left in the second
    } const cases[] = {{0, 0, 49, 59}, {1, 0, 50, 1}, {0, 20, 50, 1}, {1, 20, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.superFreeze) << " " << int(c.knockOutFreeze));
        freshFight(0);
        setVitality(100, 100);
        setWram8(WorkRamGlobals::kRoundTimer, 50);
        setWram8(WorkRamGlobals::kTimerTick, 1);
        setWram8(WorkRamGlobals::kActionFreeze, c.superFreeze);
        setWram8(WorkRamGlobals::kLayerOverride, c.knockOutFreeze);
        decideRound();
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundTimer), c.timer);
        EXPECT_EQ(wram8(WorkRamGlobals::kTimerTick), c.tick);
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 0);
    }
}

TEST_F(RoundSequenceTest, TheVersusStreakStopsAtNinetyNine) {
    // The row 98 to 99 shows the last step allowed, and 99 to 99 shows that the count stays there
    // instead of going on to 100 or back to 0.
    struct Case {
        u8 before, after;
    } const cases[] = {{0, 1}, {98, 99}, {99, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.before));
        // Clears the win booked by the previous case; otherwise the win count expected below would
        // be 2 in the second case and the match would be decided.
        freshFight(0);
        setWram8(WorkRamGlobals::kVersus, 0xFF);
        // Both bits set and record 1 taken from the computer: the streak is tested between two
        // human sides.
        setWram8(WorkRamGlobals::kHumanSides, 3);
        setRec8(1, board::PlayerField::kCpuControlled, 0);
        setRec8(0, board::PlayerField::kStreak, c.before);
        setRec8(1, board::PlayerField::kStreak, 7);
        setVitality(100, -1);
        decideRound();
        EXPECT_EQ(rec8(0, board::PlayerField::kStreak), c.after);
        EXPECT_EQ(rec8(1, board::PlayerField::kStreak), 0); // the loser's streak ends
        EXPECT_EQ(rec8(0, board::PlayerField::kWins), 1);
    }
}

// Record 0 wins in each case and endRound is called without a fight before it, so the match
// outcome is written by hand. A human winner stays human and the beaten side goes to the computer;
// when the computer wins, no human is left on either side.
TEST_F(RoundSequenceTest, ADecidedMatchHandsTheLoserToTheComputerOrEndsInThePostMatch) {
    struct Case {
        const char* name;
        u8 winnerComputer, loserComputer;
        u8 loserAfter, winnerAfter;
    } const cases[] = {
        {"a human beats a human", 0, 0, 1, 0},
        {"a human beats the computer", 0, 1, 1, 0},
        {"the computer beats a human", 1, 0, 1, 1}, // the post-match: both the computer's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCpu.A0 = record(0);
        // Run again for each case, since endRound moves the route on and would otherwise start
        // each case from the place the last one reached.
        chooseNextOpponent();
        setWram16(WorkRamGlobals::kMatchState, 6);
        setWram8(WorkRamGlobals::kMatchDecided, 0xFF);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setWram16(WorkRamGlobals::kLoser, wordFromAddress(record(1)));
        setRec8(0, board::PlayerField::kCpuControlled, c.winnerComputer);
        setRec8(1, board::PlayerField::kCpuControlled, c.loserComputer);
        endRound();
        EXPECT_EQ(rec8(1, board::PlayerField::kCpuControlled), c.loserAfter);
        EXPECT_EQ(rec8(0, board::PlayerField::kCpuControlled), c.winnerAfter);
        EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 8);
    }
}

// The intro waits for every record in the fight to stand in its ready pose. A record outside the
// fight (active byte 0) never runs, so it never reaches the pose: waiting for it too would hold a
// two-player round at its intro for ever.
TEST_F(RoundSequenceTest, TheIntroWaitsForTheReadyPoseOfEveryRecordInTheFight) {
    // The whole word has to match: the second case uses 0x0002, with the same low byte, and still
    // counts as not ready.
    constexpr u16 kReady = 0x0E02;
    struct Case {
        const char* name;
        u8 active[4];
        u16 pose[4];
        bool starts;
    } const cases[] = {
        {"two players ready, two records out", {1, 1, 0, 0}, {kReady, kReady, 0, 0}, true},
        {"one player not ready", {1, 1, 0, 0}, {kReady, 0x0002, 0, 0}, false},
        {"four ready", {1, 1, 1, 1}, {kReady, kReady, kReady, kReady}, true},
        {"the fourth of four not ready", {1, 1, 1, 1}, {kReady, kReady, kReady, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWram16(WorkRamGlobals::kRoundState, 4);
        // Step 0 is the wait for the poses. When it ends, the step goes to 2.
        setWram16(WorkRamGlobals::kLowerState1, 0);
        setWram8(WorkRamGlobals::kFightStepOff, 1);
        // An arbitrary value that the waiting intro must leave alone. Any other value afterwards
        // shows that the intro got past its wait and reset the phase.
        setWram8(WorkRamGlobals::kRoundFlowPhase, 9);
        for (u32 n = 0; n < 4; ++n) {
            setRec8(n, board::PlayerField::kActive, c.active[n]);
            setRec16(n, board::PlayerField::kRoutine, c.pose[n]);
        }
        runRoundIntro();
        EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), c.starts ? 2 : 0);
        EXPECT_EQ(wram8(WorkRamGlobals::kFightStepOff), c.starts ? 0 : 1);
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundFlowPhase) != 9, c.starts); // the intro object reports anew
    }
}

TEST_F(RoundSequenceTest, TheIntroStepsOnWhenTheFlowObjectsReportAndTheirPoolHasRoom) {
    // The free count lives in work RAM at an address given by the pool table. It is saved because
    // the cases overwrite it, and checked because the first case needs the full eight slots.
    const u8 freeBefore = wram8(board::kObjectPools[board::kRoundFlowPool].countByte);
    ASSERT_GE(freeBefore, 8);
    // Each step needs two things at once. Step 2 wants phase 3 and eight free slots, step 4 wants
    // phase 6 and two. With seven or one free, or the phase one lower, state and step stay as they
    // are, so the same step is tried again on the next pass.
    struct Case {
        const char* name;
        u16 subState;
        u8 progress, free;
        u16 roundState, subStateAfter;
    } const cases[] = {
        {"the fight display", 2, 3, 8, 4, 4},
        {"the fight display, a slot short", 2, 3, 7, 4, 2},
        {"the fight display, not yet reported", 2, 2, 8, 4, 2},
        {"the fight starts", 4, 6, 2, 6, 0},
        {"the fight start, a slot short", 4, 6, 1, 4, 4},
        {"the fight start, not yet reported", 4, 5, 2, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWram16(WorkRamGlobals::kRoundState, 4);
        setWram16(WorkRamGlobals::kLowerState1, c.subState);
        setWram8(WorkRamGlobals::kRoundFlowPhase, c.progress);
        // Starts as set, so that clearing it shows the moment the fight becomes active, which is
        // the move to state 6 and no earlier step.
        setWram8(WorkRamGlobals::kFightInactive, 0xFF);
        setWram8(board::kObjectPools[board::kRoundFlowPool].countByte, c.free);
        runRoundIntro();
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), c.roundState);
        EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), c.subStateAfter);
        EXPECT_EQ(wram8(WorkRamGlobals::kFightInactive), c.roundState == 6 ? 0 : 0xFF);
        // Puts back the pool's own count, which the case replaced with its test number.
        setWram8(board::kObjectPools[board::kRoundFlowPool].countByte, freeBefore);
    }
}

// The fight start clears the records' byte +0x24 but keeps their sides: the objects they throw
// take their pool and their targets by it.
TEST_F(RoundSequenceTest, TheFightStartKeepsEachRecordsSide) {
    // This order matches neither the record number's lowest bit (0, 1, 0, 1) nor its half (0, 0,
    // 1, 1), so a fight start that worked the sides out again from the record number would be
    // noticed.
    constexpr u8 kSides[4] = {0, 1, 1, 0};
    for (u32 n = 0; n < 4; ++n) {
        write8(record(n) + board::PlayerField::kPlayerSide, kSides[n]);
        write8(record(n) + board::PlayerField::kByte24, 7);
    }
    setWram16(WorkRamGlobals::kRoundState, 4);
    setWram16(WorkRamGlobals::kLowerState1, 4);
    // Phase 6 in step 4 is the condition for starting the fight; see the table of the test before.
    setWram8(WorkRamGlobals::kRoundFlowPhase, 6);
    setWram8(WorkRamGlobals::kFightInactive, 0xFF);
    runRoundIntro();
    // The bytes are cleared as part of the start. If the state had not moved, the checks below
    // would say nothing about it, so the test ends here.
    ASSERT_EQ(wram16(WorkRamGlobals::kRoundState), 6);
    for (u32 n = 0; n < 4; ++n) {
        EXPECT_EQ(rec8(n, board::PlayerField::kPlayerSide), kSides[n]) << n;
        EXPECT_EQ(rec8(n, board::PlayerField::kByte24), 0) << n;
    }
}

// Two ways to stop are tried on each state. A challenger (1) is taken note of: the byte becomes
// 0xFF, the fight is made inactive and the step-off flag is cleared. A plain hold leaves all of
// these as they were. In both cases the state, the step and the timer must not move.
TEST_F(RoundSequenceTest, AChallengerStopsTheRoundStatesWhereTheyAre) {
    struct Case {
        u16 state;
        void (*run)();
    } const cases[] = {{2, &runPreRoundStory},
                       {4, &runRoundIntro},
                       {6, &decideRound},
                       {10, &runResult},
                       {12, &runPostMatchStory}};
    for (const Case& c : cases) {
        for (const bool holdOnly : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "state " << c.state << (holdOnly ? ", held" : ""));
            setWram16(WorkRamGlobals::kRoundState, c.state);
            setWram16(WorkRamGlobals::kLowerState1, 0);
            setWram8(WorkRamGlobals::kChallengerInterrupt, holdOnly ? 0 : 1);
            setWram8(WorkRamGlobals::kHold, holdOnly ? 1 : 0);
            setWram8(WorkRamGlobals::kFightInactive, 0);
            setWram8(WorkRamGlobals::kFightStepOff, 1);
            setWram8(WorkRamGlobals::kSpeedControl, 1);
            setWram8(WorkRamGlobals::kRoundTimer, 50);
            // One tick left and a side already down: a single pass that was not stopped would take
            // the timer to 49 or book a result, so even one missed check shows.
            setWram8(WorkRamGlobals::kTimerTick, 1);
            setVitality(-1, 100); // a knock-out the decision would book
            c.run();
            EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), c.state);
            EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 0);
            EXPECT_EQ(wram8(WorkRamGlobals::kRoundTimer), 50);
            EXPECT_EQ(wram8(WorkRamGlobals::kRoundResult), 0);
            EXPECT_EQ(wram8(WorkRamGlobals::kChallengerInterrupt), holdOnly ? 0 : 0xFF);
            EXPECT_EQ(wram8(WorkRamGlobals::kFightInactive), holdOnly ? 0 : 0xFF);
            EXPECT_EQ(wram8(WorkRamGlobals::kFightStepOff), holdOnly ? 1 : 0);
            // Speed control is reset by a challenger in the fight state alone; in the other
            // states, and under a plain hold, it keeps its 1.
            EXPECT_EQ(wram8(WorkRamGlobals::kSpeedControl), !holdOnly && c.state == 6 ? 0 : 1);
        }
    }
    // The last pass of the loop ran with the hold on, so it is released here.
    setWram8(WorkRamGlobals::kHold, 0);
}

TEST_F(RoundSequenceTest, ThePostRoundReportsToTheHostByTheSidesStillPlaying) {
    using board::gBoardHostLink;
    // Names who is told that the game is over, not who won: kPlayer0 means that link 0 goes to
    // game over while link 1 keeps playing.
    enum Report { kNone, kAll, kPlayer0, kPlayer1, kRoundsDone };
    struct Case {
        const char* name;
        // The human sides are a bit mask, 1 for side 0 and 2 for side 1. Outside the event and
        // team modes the mask alone decides: with mask 2 link 0 is told, although the winner word
        // points to side 0. In the event mode an empty mask brings in the draw flag and the
        // winner, and the loser's link is told. In the team mode an empty mask means all rounds
        // are done.
        u8 team, event, humans, drawn, winnerSide;
        Report report;
    } const cases[] = {
        {"nobody left", 0, 0, 0, 0, 0, kAll},
        {"side 0 left", 0, 0, 1, 0, 0, kPlayer1},
        {"side 1 left", 0, 0, 2, 0, 0, kPlayer0},
        {"both left", 0, 0, 3, 0, 0, kNone},
        {"event, a draw", 0, 1, 0, 1, 0, kAll},
        {"event, side 1 won", 0, 1, 0, 0, 1, kPlayer0},
        {"event, side 0 won", 0, 1, 0, 0, 0, kPlayer1},
        {"event, a side left", 0, 1, 1, 0, 0, kNone},
        {"team, nobody left", 1, 0, 0, 0, 0, kRoundsDone},
        {"team, a side left", 1, 0, 1, 0, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link is global and not part of the emulated memory, so it is emptied for each case
        // and both sides are put back to playing. Otherwise a report from one case would stay
        // visible in those that expect none.
        gBoardHostLink = {};
        gBoardHostLink.linkState[0] = gBoardHostLink.linkState[1] = board::kLinkPlaying;
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram16(WorkRamGlobals::kRoundState, 8);
        // These four values meet the conditions for leaving the post-round, so the report is made
        // within the single runPostRound call.
        setWram16(WorkRamGlobals::kLowerState1, 4);
        setWram8(WorkRamGlobals::kRoundFlowPhase, 4);
        setWram8(WorkRamGlobals::kPlayersDoneMask, 3);
        setWram8(WorkRamGlobals::kTeamMode, c.team);
        setWram8(WorkRamGlobals::kEventMode, c.event);
        setWram8(WorkRamGlobals::kHumanSides, c.humans);
        setWram8(WorkRamGlobals::kRoundDrawn, c.drawn);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(c.winnerSide)));
        runPostRound();
        const u8 s0 = gBoardHostLink.linkState[0], s1 = gBoardHostLink.linkState[1];
        switch (c.report) {
        case kNone:
            EXPECT_EQ(s0, board::kLinkPlaying);
            EXPECT_EQ(s1, board::kLinkPlaying);
            break;
        case kAll:
            EXPECT_EQ(s0, board::kLinkBothGameOver);
            EXPECT_EQ(s1, board::kLinkBothGameOver);
            break;
        case kPlayer0:
            EXPECT_EQ(s0, board::kLinkGameOver);
            EXPECT_EQ(s1, board::kLinkPlaying);
            break;
        case kPlayer1:
            EXPECT_EQ(s0, board::kLinkPlaying);
            EXPECT_EQ(s1, board::kLinkGameOver);
            break;
        case kRoundsDone:
            EXPECT_EQ(s0, board::kLinkAllRoundsDone);
            break;
        }
        // The round goes on to the result in the same pass, whichever report was sent, or none.
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 10);
    }
}

// Once the round-flow objects report 4 and every record in the fight has finished its pose, the
// result follows: the tally for a side that takes a bonus, else straight to the result's end.
TEST_F(RoundSequenceTest, ThePostRoundWaitsForThePosesThenChoosesTheResult) {
    // The done mask has one bit for each record, and the bits needed follow the arrangement: 3 for
    // records 0 and 1, 13 (1 + 4 + 8) for 0, 2 and 3, 7 for 0, 1 and 2. The step reached tells the
    // choice: 0 for the tally, 2 in a series, 8 for the end after a draw or a computer's win. An
    // ending, the event mode or lost humans do not change the step but keep the entry locks shut.
    struct Case {
        const char* name;
        u16 arrangement;
        u32 winner;
        u8 computer, drawn, series, progress, doneMask;
        u8 ending, event, continueState;
        u16 state, subState;
        bool locksOpen;
    } const cases[] = {
        {"a human side wins", 0, 0, 0, 0, 0, 4, 3, 0, 0, 0, 10, 0, true},
        {"in a series", 0, 0, 0, 0, 0xFF, 4, 3, 0, 0, 0, 10, 2, true},
        {"a draw", 0, 0, 0, 1, 0, 4, 3, 0, 0, 0, 10, 8, true},
        {"a winner of side index 2", 2, 2, 1, 0, 0, 4, 13, 0, 0, 0, 10, 8, true},
        {"the team wins", 6, 0, 0, 0, 0, 4, 7, 0, 0, 0, 10, 0, true},
        {"the computer beats the team", 6, 2, 1, 0, 0, 4, 7, 0, 0, 0, 10, 8, true},
        {"a pose not finished", 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 8, 4, false},
        {"the flow objects not done", 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 8, 4, false},
        {"an ending requested", 0, 0, 0, 0, 0, 4, 3, 0xFF, 0, 0, 10, 0, false},
        {"the event mode", 0, 0, 0, 0, 0, 4, 3, 0, 1, 0, 10, 0, false},
        {"the humans have lost", 0, 0, 0, 0, 0, 4, 3, 0, 0, 1, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFight(c.arrangement);
        setWram16(WorkRamGlobals::kRoundState, 8);
        setWram16(WorkRamGlobals::kLowerState1, 4);
        // Zero here makes the 180 loaded on the way to step 8 visible, and shows that the tally
        // and series paths leave the timer alone.
        setWram16(WorkRamGlobals::kRoundFlowTimer, 0);
        setWram8(WorkRamGlobals::kRoundFlowPhase, c.progress);
        setWram8(WorkRamGlobals::kPlayersDoneMask, c.doneMask);
        setWram8(WorkRamGlobals::kRoundDrawn, c.drawn);
        setWram8(WorkRamGlobals::kSeriesMode, c.series);
        setWram8(WorkRamGlobals::kEndingRequested, c.ending);
        setWram8(WorkRamGlobals::kEventMode, c.event);
        setWram8(WorkRamGlobals::kContinueState, c.continueState);
        setWram8(WorkRamGlobals::kHumanSides, 3);
        // The two locks start with different nonzero values, so the checks can tell a lock left
        // untouched from one written again.
        setWram8(WorkRamGlobals::kEntryLock, 1);
        setWram8(WorkRamGlobals::kEntryLock2, 0xFF);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(c.winner)));
        // Written for the winner in each case, because freshFight does not reset it and a
        // computer's win in one case would carry over to the next.
        setRec8(c.winner, board::PlayerField::kCpuControlled, c.computer);
        runPostRound();
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), c.state);
        EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), c.subState);
        const bool toTheEnd = c.state == 10 && c.subState == 8;
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundFlowTimer), toTheEnd ? 180 : 0);
        EXPECT_EQ(wram8(WorkRamGlobals::kRoundFlowPhase), toTheEnd ? 7 : c.progress);
        EXPECT_EQ(wram8(WorkRamGlobals::kEntryLock), c.locksOpen ? 0 : 1);
        EXPECT_EQ(wram8(WorkRamGlobals::kEntryLock2), c.locksOpen ? 0 : 0xFF);
    }
}

// Counts towards the preset vitality, 100 here, by one on each even pass. On pass 0, 98 becomes 99
// and the step stays 4; at 100 it moves to 6. The odd pass does nothing at all: even with 100
// already reached, the step waits for the next even one.
TEST_F(RoundSequenceTest, TheRecoveryDisplayCountsTheWinnerUpOnEvenPasses) {
    struct Case {
        s16 vitality;
        u8 pass;
        s16 after;
        u16 subState;
    } const cases[] = {{98, 0, 99, 4}, {98, 1, 98, 4}, {100, 0, 100, 6}, {100, 1, 100, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vitality << " on pass " << int(c.pass));
        setWram16(WorkRamGlobals::kRoundState, 10);
        setWram16(WorkRamGlobals::kLowerState1, 4);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setRec16(0, board::PlayerField::kPresetVitality, 100);
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(c.vitality));
        // The trail start has to move together with the vitality, so both begin at the same value
        // and are checked against the same result.
        setRec16(0, board::PlayerField::kTrailStart, static_cast<u16>(c.vitality));
        setWram8(WorkRamGlobals::kBattleFrameCounter, c.pass);
        runResult();
        EXPECT_EQ(static_cast<s16>(rec16(0, board::PlayerField::kVitality)), c.after);
        EXPECT_EQ(static_cast<s16>(rec16(0, board::PlayerField::kTrailStart)), c.after);
        EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), c.subState);
    }
}

TEST_F(RoundSequenceTest, SeriesRecoveryAddsItsPartsToAHumanWinnersVitality) {
    // The finish part depends on how the round was won: kind 1 gives 5, kind 8 gives 30, kind 11
    // gives 20. A time over replaces the recorded kind, so 8 gives 0 there. The value 0xFF is no
    // BCD number and so can stand for a case that must not recover at all. The last four rows
    // break one condition each.
    struct Case {
        const char* name;
        u8 series, decided, drawn, computer, timeOver, finishKind;
        s16 vitality;
        u8 finishPart; // BCD; 0xFF: no recovery at all
    } const cases[] = {
        {"finish kind 1", 0xFF, 0xFF, 0, 0, 0, 1, 20, 0x05},
        {"finish kind 8", 0xFF, 0xFF, 0, 0, 0, 8, 20, 0x30},
        {"finish kind 11", 0xFF, 0xFF, 0, 0, 0, 11, 20, 0x20},
        {"time over counts as kind 3", 0xFF, 0xFF, 0, 0, 0xFF, 8, 20, 0x00},
        {"clamped to full vitality", 0xFF, 0xFF, 0, 0, 0, 8, 140, 0x30},
        {"not a series", 0, 0xFF, 0, 0, 0, 8, 20, 0xFF},
        {"not decided", 0xFF, 0, 0, 0, 0, 8, 20, 0xFF},
        {"a draw", 0xFF, 0xFF, 1, 0, 0, 8, 20, 0xFF},
        {"the computer won", 0xFF, 0xFF, 0, 1, 0, 8, 20, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWram8(WorkRamGlobals::kSeriesMode, c.series);
        setWram8(WorkRamGlobals::kMatchDecided, c.decided);
        setWram8(WorkRamGlobals::kRoundDrawn, c.drawn);
        setWram8(WorkRamGlobals::kTimeOver, c.timeOver);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setRec8(0, board::PlayerField::kCpuControlled, c.computer);
        // The top bit is set on purpose: kind 8 is stored as 0x88 and must still give the part for
        // 8.
        setRec8(0, board::PlayerField::kFinishKind, static_cast<u8>(0x80 | c.finishKind));
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(c.vitality));
        // This and the 0xEE below are marks that no recovery would leave behind, so a case that
        // must do nothing is shown to have written neither the vitality nor the part.
        setRec16(0, board::PlayerField::kPresetVitality, 0x1234);
        setWram8(WorkRamGlobals::kTallyFinishPart, 0xEE);
        seriesRecovery();
        if (c.finishPart == 0xFF) {
            EXPECT_EQ(rec16(0, board::PlayerField::kPresetVitality), 0x1234);
            EXPECT_EQ(wram8(WorkRamGlobals::kTallyFinishPart), 0xEE);
            continue;
        }
        EXPECT_EQ(wram8(WorkRamGlobals::kTallyFinishPart), c.finishPart);
        const u16 total = wram16(WorkRamGlobals::kTallyTotal);
        // Turns the two BCD digits into a number: a total of 0x30 becomes 3 x 10 + 0 = 30. The
        // total is read back from memory, so the check covers how it is added and limited: 20 + 30
        // would give 50, and 140 + 30 would stop at 144.
        const u32 recovered = (total >> 4) * 10 + (total & 15);
        EXPECT_EQ(rec16(0, board::PlayerField::kPresetVitality),
                  std::min<u32>(static_cast<u32>(c.vitality) + recovered, 144));
    }
}

TEST_F(RoundSequenceTest, TheFinalMatchRequestsTheEndingWhenWonOrWhenItsLastRoundEnds) {
    // The first two rows show the two ways to the ending: a decided match, or an undecided one
    // whose last round has ended. The last five rows each break one condition for being the final
    // match, and there the variant keeps its 0xEE. An earlier undecided round is still recognised
    // as the final match, so its variant is written as 0 although no ending follows.
    struct Case {
        const char* name;
        u16 arrangement;
        u8 series, versus;
        bool finalRoute, tenthOpponent;
        u8 decided, finalRound, alreadyRequested;
        u8 variant;   // 0xEE: left alone
        bool ending;  // the ending requested
        bool swapped; // winner and loser set to the opponent and the human
    } const cases[] = {
        {"won", 0, 0, 0, true, true, 0xFF, 0, 0, 2, true, false},
        {"the last round undecided", 0, 0, 0, true, true, 0, 0xFF, 0, 2, true, true},
        {"an earlier round undecided", 0, 0, 0, true, true, 0, 0, 0, 0, false, false},
        {"already requested", 0, 0, 0, true, true, 0xFF, 0, 0xFF, 0, true, false},
        {"another opponent", 0, 0, 0, true, false, 0xFF, 0, 0, 0xEE, false, false},
        {"another match", 0, 0, 0, false, true, 0xFF, 0, 0, 0xEE, false, false},
        {"arrangement 2", 2, 0, 0, true, true, 0xFF, 0, 0, 0xEE, false, false},
        {"a series", 0, 0xFF, 0, true, true, 0xFF, 0, 0, 0xEE, false, false},
        {"versus", 0, 0, 0xFF, true, true, 0xFF, 0, 0, 0xEE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWram16(WorkRamGlobals::kFightState, c.arrangement);
        setWram8(WorkRamGlobals::kSeriesMode, c.series);
        setWram8(WorkRamGlobals::kVersus, c.versus);
        // 9 equals the final route from the set-up. Both this and the opponent's character below
        // must match; one of them alone is not enough.
        setWram16(WorkRamGlobals::kRouteIndex, c.finalRoute ? 9 : 8);
        setWram8(WorkRamGlobals::kTenthOpponent, 12);
        setRec8(1, board::PlayerField::kCharacterSlot, c.tenthOpponent ? 12 : 13);
        setRec8(0, board::PlayerField::kCharacterSlot, 4);
        setWram8(WorkRamGlobals::kMatchDecided, c.decided);
        setWram8(WorkRamGlobals::kFinalRound, c.finalRound);
        setWram8(WorkRamGlobals::kEndingRequested, c.alreadyRequested);
        setWram8(WorkRamGlobals::kEndingVariant, 0xEE);
        setWram8(WorkRamGlobals::kEntryLock2, 0);
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(record(0)));
        setWram16(WorkRamGlobals::kLoser, wordFromAddress(record(1)));
        checkFinalMatch();
        EXPECT_EQ(wram8(WorkRamGlobals::kEndingVariant), c.variant);
        EXPECT_EQ(wram8(WorkRamGlobals::kEndingRequested), c.ending ? 0xFF : 0);
        EXPECT_EQ(wram16(WorkRamGlobals::kWinner), wordFromAddress(record(c.swapped ? 1 : 0)));
        // The lock is set only by a new request. In the row where the ending was already requested
        // it stays 0, which shows that the request is not made a second time.
        EXPECT_EQ(wram8(WorkRamGlobals::kEntryLock2), c.ending && c.alreadyRequested == 0 ? 0xFF : 0);
    }
}

// A match won without a lost round is perfect and counts in the streak of perfect matches; a
// match won later, or in the single-round series, is not.
TEST_F(RoundSequenceTest, OnlyAMatchWonInItsFirstRoundsIsPerfect) {
    // One earlier win plus this one makes the two that decide the match. With round number 1 no
    // round was lost; with number 2 the match took three rounds, so one was not won and the match
    // is not perfect. The count goes from 3 to 4 for a perfect match and otherwise stays at 3.
    struct Case {
        const char* name;
        u8 winsBefore;
        u16 round;
        u8 series;
        u8 decided, perfect, count;
    } const cases[] = {
        {"won in the second round", 1, 1, 0, 0xFF, 0xFF, 4},
        {"won in the third round", 1, 2, 0, 0xFF, 0, 3},
        {"won in a series", 1, 1, 0xFF, 0xFF, 0, 3},
        {"a first win", 0, 0, 0, 0, 0xAA, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFight(0);
        // Must follow freshFight, which has just set the wins to zero.
        setRec8(0, board::PlayerField::kWins, c.winsBefore);
        setWram16(WorkRamGlobals::kRoundNumber, c.round);
        setWram8(WorkRamGlobals::kSeriesMode, c.series);
        // Neither 0 nor 0xFF, so the last row can show that an undecided match does not write the
        // flag at all.
        setWram8(WorkRamGlobals::kPerfectMatch, 0xAA);
        setWram8(WorkRamGlobals::kPerfectCount, 3);
        setVitality(100, -1);
        decideRound();
        EXPECT_EQ(wram8(WorkRamGlobals::kMatchDecided), c.decided);
        EXPECT_EQ(wram8(WorkRamGlobals::kPerfectMatch), c.perfect);
        EXPECT_EQ(wram8(WorkRamGlobals::kPerfectCount), c.count);
    }
}

// Arrangements 4 (record 1 against records 2 and 3) and 6 (records 0 and 1 against record 2): who
// wins, who is booked as losing and what the winners keep.
TEST_F(RoundSequenceTest, TheRoundWinnerOfTheThreeAndFourRecordArrangements) {
    // The loser flag appears in the rows where a human record is beaten; the computer's records 2
    // and 3 go without it.
    constexpr u8 kFlag = 0xFF;
    // In arrangement 6 both partners get the win and the beaten character, while the winner word
    // points to record 0 either way. The side of the last knock-out only picks the character
    // shown: 0 gives 10, 1 gives 11. A perfect round needs full vitality from each winner in the
    // fight, so 144 and 100 fail; in arrangement 4 record 0's 144 does not count. When record 1
    // loses there, record 2 alone is booked as the winner.
    struct Case {
        const char* name;
        u16 arrangement;
        s16 v[4];
        u8 lastKnockOutSide;
        u32 winner, loser;
        u8 wins[4];
        u8 loserFlags[4];
        u8 winnerCharacter;
        u8 perfect;
        u32 beaten[4];
    } const cases[] = {
        {"4: records 2 and 3 down",
         4,
         {144, 100, -1, -1},
         0,
         1,
         2,
         {0, 1, 0, 0},
         {0, 0, 0, 0},
         11,
         0,
         {0, (1u << 12) | (1u << 13), 0, 0}},
        {"4: record 1 down", 4, {144, -1, 50, 50}, 0, 2, 1, {0, 0, 1, 0}, {0, kFlag, 0, 0}, 12, 0, {}},
        {"6: record 2 down",
         6,
         {144, 144, -1, 0},
         0,
         0,
         2,
         {1, 1, 0, 0},
         {0, 0, 0, 0},
         10,
         kFlag,
         {1u << 12, 1u << 12, 0, 0}},
        {"6: record 2 down by the partner",
         6,
         {144, 100, -1, 0},
         1,
         0,
         2,
         {1, 1, 0, 0},
         {0, 0, 0, 0},
         11,
         0,
         {1u << 12, 1u << 12, 0, 0}},
        {"6: records 0 and 1 down",
         6,
         {-1, -1, 80, 0},
         0,
         2,
         0,
         {0, 0, 1, 0},
         {kFlag, kFlag, 0, 0},
         12,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFight(c.arrangement);
        setWram8(WorkRamGlobals::kHumanSides, 3);
        setWram8(WorkRamGlobals::kWinnerSide, c.lastKnockOutSide);
        // Cleared so that the partner word shows which arrangement writes it: 6 stores record 1, 4
        // leaves it at 0.
        setWram16(WorkRamGlobals::kPartner, 0);
        for (u32 n = 0; n < 4; ++n) {
            setRec8(n, board::PlayerField::kActive, 1);
            setRec8(n, board::PlayerField::kCpuControlled, n < 2 ? 0 : 1);
            // Characters 10 to 13, one for each record, so a character number points back to its
            // record. The beaten word has one bit per character: beating records 2 and 3 sets bits
            // 12 and 13.
            setRec8(n, board::PlayerField::kCharacterSlot, static_cast<u8>(10 + n));
            setRec8(n, board::PlayerField::kLoserFlag, 0);
            setRec32(n, board::PlayerField::kBeaten, 0);
        }
        setVitalities(c.v);
        decideRound();
        EXPECT_EQ(wram16(WorkRamGlobals::kWinner), wordFromAddress(record(c.winner)));
        EXPECT_EQ(wram16(WorkRamGlobals::kLoser), wordFromAddress(record(c.loser)));
        EXPECT_EQ(wram8(WorkRamGlobals::kWinnerCharacter), c.winnerCharacter);
        EXPECT_EQ(wram8(WorkRamGlobals::kPerfectRound), c.perfect);
        EXPECT_EQ(wram16(WorkRamGlobals::kPartner), c.arrangement == 6 ? wordFromAddress(record(1)) : 0);
        for (u32 n = 0; n < 4; ++n) {
            EXPECT_EQ(rec8(n, board::PlayerField::kWins), c.wins[n]) << "record " << n;
            EXPECT_EQ(rec8(n, board::PlayerField::kLoserFlag), c.loserFlags[n]) << "record " << n;
            EXPECT_EQ(rec32(n, board::PlayerField::kBeaten), c.beaten[n]) << "record " << n;
        }
    }
}

// The story before a match runs once per human for each story kind: its bit in the human's story
// byte is set the first time and skips the story after.
TEST_F(RoundSequenceTest, APreRoundStoryRunsOnceByItsBitInTheHumansStoryByte) {
    // Kinds 2 and 4 share the bit 0x20, so a story seen under one of them counts as seen for the
    // other. Kinds 0 and 6 have no bit and go straight on to the intro.
    struct Case {
        u8 kind;
        u8 bit; // 0: the kind has no story
    } const cases[] = {{0, 0}, {6, 0}, {2, 0x20}, {4, 0x20}, {8, 0x02}, {10, 0x08}, {12, 0x40}};
    for (const Case& c : cases) {
        for (const bool seen : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << (seen ? ", seen" : ""));
            setWram8(WorkRamGlobals::kMatchKind, c.kind);
            setWram16(WorkRamGlobals::kRoundState, 2);
            setWram16(WorkRamGlobals::kLowerState1, 0);
            setRec8(0, board::PlayerField::kStory, seen ? c.bit : 0);
            setRec8(0, board::PlayerField::kCharacterSlot, 3);
            // A mark that reads as positive, so it is not taken for the negative number that means
            // no story. If it is still there afterwards, no story was looked up.
            setWram8(WorkRamGlobals::kStoryNumber, 0x7E);
            runPreRoundStory();
            if (c.bit == 0 || seen) {
                EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 4); // on to the intro at once
                EXPECT_EQ(wram8(WorkRamGlobals::kStoryNumber), 0x7E);
                continue;
            }
            // The bit is set even when the lookup finds no story, so the lookup is not repeated
            // for this human.
            EXPECT_EQ(rec8(0, board::PlayerField::kStory) & c.bit, c.bit);
            // A story number below 0 means none: the intro follows at once.
            const bool none = static_cast<s8>(wram8(WorkRamGlobals::kStoryNumber)) < 0;
            EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), none ? 4 : 2);
            if (!none) {
                // With a story to show, the state stays at 2 and moves to its second step, where a
                // later pass finishes it.
                EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 2);
            }
        }
    }
}

TEST_F(RoundSequenceTest, TheSeriesStoryBringsInTheTwoGuestRecords) {
    // Kind 14 is not in the table of the test before: it replaces characters in records instead of
    // only choosing a story.
    setWram8(WorkRamGlobals::kMatchKind, 14);
    setWram16(WorkRamGlobals::kRoundState, 2);
    setWram16(WorkRamGlobals::kLowerState1, 0);
    // Set beforehand so that the clearing is visible: the opponent leaves the screen while records
    // 2 and 3 take characters 30 and 31.
    setRec8(1, board::PlayerField::kOnScreen, 1);
    runPreRoundStory();
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 2);
    EXPECT_EQ(rec8(1, board::PlayerField::kOnScreen), 0);
    EXPECT_EQ(rec8(2, board::PlayerField::kCharacterSlot), 30);
    EXPECT_EQ(rec8(3, board::PlayerField::kCharacterSlot), 31);
    runPreRoundStory(); // the finish
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 4);
}

} // namespace
