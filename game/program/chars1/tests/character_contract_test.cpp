/*
 * Checks the shared routines that characters are built from: the computer's move conditions, the
 * bounds-checked table index, the jump to a move or phase, the command candidate chain and the
 * gauge check of level moves. A test writes the fields in question straight into a player record,
 * runs one routine and reads the answer from gCpu or from the record. Out-of-range indices are
 * counted in addressSpaceFaults(), so the tests that expect a count switch the jump assertions off
 * first and clear the counter afterwards. The chain callbacks talk to their test through globals,
 * which have to be set again for each case.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/player_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace board;
using F = PlayerField;

class CharacterContractTest : public chars1::Chars1Test {
protected:
    void SetUp() override {
        Chars1Test::SetUp();
        makePair();
    }
};

// The record fields that the move tests may read. The zero defaults let a situation name only what
// matters to it; `stock` goes into kSetupPermission.
struct Situation {
    // Signed so that -1 can be written here; the cast to u8 stores it as 0xFF.
    s8 level = 0;
    u16 gauge = 0;
    u8 airborne = 0;
    u8 projectiles = 0;
    u8 stock = 0;
};

TEST_F(CharacterContractTest, TheComputersMoveTestsAnswerTheirConditionsAndChangeNothingElse) {
    // Situations: a b c d e f g h
    const Situation situations[] = {
        {.level = 0, .gauge = 144},                                 // a
        {.level = 0, .gauge = 47, .airborne = 1, .stock = 1},       // b
        {.level = 0, .gauge = 48, .projectiles = 1},                // c
        {.level = 1, .gauge = 144},                                 // d
        {.level = -1, .gauge = 48},                                 // e
        {.level = 2, .gauge = 143, .projectiles = 2},               // f
        {.level = 2, .gauge = 48},                                  // g
        {.level = -1, .gauge = 0, .airborne = 1, .projectiles = 1}, // h
    };
    struct Case {
        const char* name;
        Routine test;
        const char* answers; // one per situation
    };
    // Read a string column by column against the situations above. testGauge48 is "10111110"
    // because only b (47) and h (0) lie below 48; testFlag238Clear answers 0 for c, f and h, the
    // three with projectiles out. Situation d has 144 gauge at level 1, and cpuTestGaugeFull still
    // answers no there.
    const Case cases[] = {
        {"cpuTestAlways", &cpuTestAlways, "11111111"},
        {"returnZero", &returnZero, "00000000"},
        {"cpuTestStockFlag", &cpuTestStockFlag, "01000000"},
        {"testAirborneFlag", &testAirborneFlag, "01000001"},
        {"testFlag238Clear", &testFlag238Clear, "11011010"},
        {"cpuTestLevelNotFF", &cpuTestLevelNotFF, "11110110"},
        {"cpuTestLevel0GaugeFull", &cpuTestLevel0GaugeFull, "10000000"},
        {"cpuTestGaugeFull", &cpuTestGaugeFull, "10000000"},
        {"testGauge48", &testGauge48, "10111110"},
        {"cpuTestGauge48NoShot", &cpuTestGauge48NoShot, "10011010"},
        {"cpuTestLevel0Gauge48", &cpuTestLevel0Gauge48, "10100000"},
        {"cpuTestLevel0Gauge48NoShot", &cpuTestLevel0Gauge48NoShot, "10000000"},
        {"cpuTestLevelNotNegativeNoShot", &cpuTestLevelNotNegativeNoShot, "11010010"},
        {"testLevelNotNegative", &testLevelNotNegative, "11110110"},
        {"testLevelNot1AndGauge48", &testLevelNot1AndGauge48, "10101110"},
    };
    for (const Case& c : cases) {
        // The bound has to match both the number of situations and the length of each answer
        // string; a new situation needs a new digit in every row.
        for (u32 s = 0; s < 8; ++s) {
            SCOPED_TRACE(::testing::Message() << c.name << " in situation " << static_cast<char>('a' + s));
            const Situation& at = situations[s];
            setRec8(0, F::kGaugeLevel, static_cast<u8>(at.level));
            setRec16(0, F::kGauge, at.gauge);
            setRec8(0, F::kAirborne, at.airborne);
            setRec8(0, F::kProjectileCount, at.projectiles);
            setRec8(0, F::kSetupPermission, at.stock);
            // A marker value: a condition that cleared or rewrote this long would be caught by the
            // comparison after the run.
            setRec32(0, F::kMoveLong84, 0x12345678);
            const u32 state = rec32(0, F::kRoutine);
            // Starts at a value the routine must replace, so the later check for 0 proves that the
            // carry was really written.
            gCpu.flagCarry = -1;
            runOn(0, c.test);
            const u32 yes = c.answers[s] == '1' ? 1 : 0;
            // The answer is given twice, in D0 and in the result flag, and both must agree.
            EXPECT_EQ(gCpu.D0, yes);
            EXPECT_EQ(gCpu.flagResult, static_cast<s32>(yes));
            EXPECT_EQ(gCpu.flagCarry, 0);
            EXPECT_EQ(rec32(0, F::kMoveLong84), 0x12345678u);
            EXPECT_EQ(rec32(0, F::kRoutine), state);
        }
    }
}

// Unlike the plain conditions above, this one has a side effect: a yes (levels 0 and 2) zeroes
// kMoveLong84, while a no (level -1) must leave the marker 0xCAFEF00D as it was.
TEST_F(CharacterContractTest, TheSecondLevelTestClearsTheLong84OnlyOnAYes) {
    for (const auto& [level, yes] : {std::pair<s8, bool>{0, true}, {2, true}, {-1, false}}) {
        setRec8(0, F::kGaugeLevel, static_cast<u8>(level));
        setRec32(0, F::kMoveLong84, 0xCAFEF00D);
        runOn(0, &testLevelNotNegativeClearLong84);
        EXPECT_EQ(gCpu.D0, yes ? 1u : 0u) << int{level};
        EXPECT_EQ(rec32(0, F::kMoveLong84), yes ? 0u : 0xCAFEF00Du) << int{level};
    }
}

TEST_F(CharacterContractTest, ACheckedTableIndexPastItsTableReadsEntryZeroAndIsCounted) {
    // With a size of 8 the valid indices are 0 to 7. Index 8, the first one past the end, and 0xFF
    // both fall back to entry 0.
    EXPECT_EQ(checkedTableIndex(0, 8, "stages"), 0u);
    EXPECT_EQ(checkedTableIndex(7, 8, "stages"), 7u);
    EXPECT_EQ(faultCount(), 0u);
    {
        // Without this guard a debug build would stop at the first bad index instead of counting
        // it; the inner block limits how long the guard lasts.
        BadJumpAssertionsOff off;
        EXPECT_EQ(checkedTableIndex(8, 8, "stages"), 0u);
        EXPECT_EQ(checkedTableIndex(0xFF, 8, "stages"), 0u);
    }
    EXPECT_EQ(addressSpaceFaults().calls, 2u);
    clearAddressSpaceFaults();
}

// The counterpart of the test before: with assertions on, index 9 of 8 ends the process, and the
// message must carry the table name passed in.
TEST_F(CharacterContractTest, ACheckedTableIndexPastItsTableStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "a release build counts the read";
#else
    EXPECT_DEATH(checkedTableIndex(9, 8, "pose offsets"), "pose offsets");
#endif
}

std::vector<int> gRan;
void move0() {
    gRan.push_back(0);
}
void move2() {
    gRan.push_back(2);
}
void move4() {
    gRan.push_back(4);
}
// Numbers are even and step by 2, so number 4 means entry 2. The valid numbers are therefore 0, 2
// and 4.
constexpr Routine kMoves[] = {&move0, &move2, &move4};
constexpr RoutineTable kMoveTable{kMoves, "test moves"};

// One table serves for both jumps, so gRan shows the move's number first and then the phase's.
// With move 4 and phase 2 it holds {4, 2}; with the odd move 3 the first jump is refused and
// counted, and phase 0 still runs.
TEST_F(CharacterContractTest, MovesAndPhasesGoThroughTheCheckedJump) {
    struct Case {
        u8 move;
        u8 phase;
        std::vector<int> ran;
        u64 badCalls;
    };
    const Case cases[] = {
        {0, 0, {0, 0}, 0},
        {4, 2, {4, 2}, 0},
        {0x18, 0x12, {}, 2}, // past both tables: nothing runs, both counted
        {3, 0, {0}, 1},      // an odd move number
    };
    for (const Case& c : cases) {
        gRan.clear();
        // badCalls is a count for one case, so the counter has to start from zero each time.
        clearAddressSpaceFaults();
        setRec8(0, F::kSpecialMoveNumber, c.move);
        setRec8(0, F::kSubState, c.phase);
        BadJumpAssertionsOff off;
        runOn(0, [] { dispatchMove(kMoveTable); });
        runOn(0, [] { dispatchMovePhase(kMoveTable); });
        EXPECT_EQ(gRan, c.ran) << int{c.move};
        EXPECT_EQ(addressSpaceFaults().calls, c.badCalls) << int{c.move};
    }
    clearAddressSpaceFaults();
}

// Candidates of a chain: each records that it ran, and answers as its test wants.
std::vector<const char*> gSteps;
bool gCommandYes[3];
bool gAllowedYes[3];
bool gAdmitYes[3];
// The command and admission steps answer through gCpu.flagResult, whereas the allowed step returns
// a bool. Each logs itself in gSteps, which makes the number of steps taken visible.
template <int N> void commandN() {
    gSteps.push_back("command");
    gCpu.flagResult = gCommandYes[N] ? 1 : 0;
}
template <int N> bool allowedN() {
    gSteps.push_back("allowed");
    return gAllowedYes[N];
}
template <int N> void admitN() {
    gSteps.push_back("admit");
    gCpu.flagResult = gAdmitYes[N] ? 1 : 0;
}
// Candidate N starts move 2N + 2, so the three give 2, 4 and 6. Only N = 1 starts as
// non-attacking, and only N = 2 uses the 0x00100002 state.
template <int N> void startN() {
    gSteps.push_back("start");
    startCommandMove(N == 2 ? 0x00100002 : 0x000E0002, static_cast<u8>(2 * N + 2), N != 1);
}

TEST_F(CharacterContractTest, TheFirstCandidateWhoseStepsAllPassWinsAndNothingRecognisedChangesNothing) {
    const CommandCandidate chain[] = {
        {&commandN<0>, 0x00, &allowedN<0>, &admitN<0>, &startN<0>},
        {&commandN<1>, 0x10, nullptr, &admitN<1>, &startN<1>},
        {&commandN<2>, 0x20, &allowedN<2>, &admitN<2>, &startN<2>},
    };
    struct Case {
        bool command[3], allowed[3], admit[3];
        bool started;
        u8 move;
        u32 state;
        u8 attacking;
        u32 steps;
    };
    // The step counts follow from where a candidate drops out. In the first case candidate 0 stops
    // after two steps, candidate 1 after two more (it has no allowed step), and candidate 2 takes
    // all four: 8 in total.
    const Case cases[] = {
        // The first refused by its own condition, the second by the admission: the third wins.
        {{true, true, true}, {false, true, true}, {true, false, true}, true, 6, 0x00100002, 1, 8},
        // The first wins; the others are not tried.
        {{true, true, true}, {true, true, true}, {true, true, true}, true, 2, 0x000E0002, 1, 4},
        // The second wins as a non-attacking move.
        {{false, true, true}, {true, true, true}, {true, true, true}, true, 4, 0x000E0002, 0, 4},
        // No command completed.
        {{false, false, false}, {true, true, true}, {true, true, true}, false, 0x55, 0x000A0002, 0x77, 3},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            gCommandYes[i] = c.command[i];
            gAllowedYes[i] = c.allowed[i];
            gAdmitYes[i] = c.admit[i];
        }
        gSteps.clear();
        setRec32(0, F::kRoutine, 0x000A0002);
        // 0x55 and 0x77 are markers: when no command completes, both must still be there.
        setRec8(0, F::kSpecialMoveNumber, 0x55);
        setRec8(0, F::kCounterHittable, 0x77);
        // Facing and saved facing differ on purpose, so a started move shows that it took over the
        // saved one.
        setRec8(0, F::kFacing, 0);
        setRec8(0, F::kSavedFacing, 1);
        gCpu.A6 = record(0);
        EXPECT_EQ(runCommandChain(chain), c.started);
        EXPECT_EQ(gCpu.A6, record(0));
        EXPECT_EQ(rec32(0, F::kRoutine), c.state);
        EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec8(0, F::kCounterHittable), c.attacking);
        EXPECT_EQ(rec8(0, F::kFacing), c.started ? 1 : 0);
        EXPECT_EQ(gSteps.size(), c.steps);
    }
}

TEST_F(CharacterContractTest, EachCandidatesCommandTestSeesItsOwnStepState) {
    // Static because the candidates are plain function pointers: their lambdas cannot capture
    // locals. The counter outlives the test body, hence the reset below.
    static BoardAddress seen[2];
    static int n;
    n = 0;
    const CommandCandidate chain[] = {
        {[] {
             seen[n++] = gCpu.A4;
             gCpu.flagResult = 0;
         },
         0x30, nullptr, &checkState0204Entry, &doNothing},
        {[] {
             seen[n++] = gCpu.A4;
             gCpu.flagResult = 0;
         },
         0x180, nullptr, &checkState0204Entry, &doNothing},
    };
    // Record 1 is used so that the expected addresses also show that the step state belongs to the
    // player in A6. Both commands answer no, which makes the chain visit both candidates.
    gCpu.A6 = record(1);
    EXPECT_FALSE(runCommandChain(chain));
    EXPECT_EQ(seen[0], record(1) + F::kCommandStates + 0x30);
    EXPECT_EQ(seen[1], record(1) + F::kCommandStatesB);
}

TEST_F(CharacterContractTest, AGaugeLevelMoveNeedsTheThresholdOfItsLevelAndNoGaugeMode) {
    struct Case {
        u8 level;
        u8 style;
        u8 gaugeMode;
        u16 threshold; // 0: refused at any gauge
    };
    // With style 0 the thresholds are 144 at level 0xFF, 48 at level 0 and 72 at levels 1 and 2.
    // Styles 2 and 3 raise it to 144, and an active gauge mode refuses at any gauge.
    const Case cases[] = {
        {0xFF, 0, 0, 144}, {0, 0, 0, 48},  {1, 0, 0, 72}, {2, 0, 0, 72},
        {0, 2, 0, 144},    {1, 3, 0, 144}, {0, 0, 1, 0},  {1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << int{c.level} << " style " << int{c.style} << " mode "
                                          << int{c.gaugeMode});
        // One value just below and one exactly at each threshold: at level 1, for example, 71 is
        // refused and 72 accepted.
        for (u16 gauge : {u16(47), u16(48), u16(71), u16(72), u16(143), u16(144)}) {
            fight::PlayerRecordBuilder(0).x(544).facing(1).gaugeLevel(c.level).build();
            setRec8(0, F::kGaugeStyle, c.style);
            setRec8(0, F::kGaugeModeActive, c.gaugeMode);
            setRec16(0, F::kGauge, gauge);
            runOn(0, &checkGaugeLevelMove);
            const bool yes = c.threshold != 0 && gauge >= c.threshold;
            EXPECT_EQ(gCpu.flagResult != 0, yes) << gauge;
        }
    }
}

} // namespace
