#include "game/program/base/board_memory.h"
#include "game/program/base/routine.h"
#include "game/shell/tests/board_run_fixture.h"

#include <cstring>
#include <vector>

using namespace board;

namespace {

constexpr u32 kStartPlayer1 = 0x08; // host input word: side 0's start
constexpr s32 kCredits = 0x76;
constexpr s32 kSubMode = 0x04; // BoardMemory 0x8004
constexpr u16 kContinueSubMode = 6;
constexpr u16 kEndOfGameSubMode = 12;
constexpr s32 kRoundState = 0x0C;
constexpr s32 kRoundTimer = 0x109;
constexpr s32 kAttractMode = 0x00;
constexpr s32 kRecord0 = 0x400;
constexpr s32 kRecord1 = 0x800;
constexpr s32 kVitality = 0x50;
constexpr s32 kRouteIndex = 0x114;
constexpr u16 kMatchSubMode = 4;
constexpr s32 kContinueDigit = kRecord0 + 0x10D;
constexpr u32 kCoinFrame = 2000;

// The frame pictures are not looked at here: a do-nothing render keeps the long runs short.
void skipRender() {}

class GameFlowRunTest : public BoardRunTest {
protected:
    void bootWithoutPictures() {
        harness().boot();
        gBoardInterface.slots[kSlotRender] = routineHandle(&skipRender);
    }

    // A coin at kCoinFrame, side 0's start held for a few frames after it.
    static std::vector<InputScriptLine> coinAndStart() {
        return {{kCoinFrame, 0, 0, 1, 0}, {kCoinFrame + 10, kStartPlayer1, 0}, {kCoinFrame + 16, 0, 0}};
    }

    // Runs frames until `done` holds, at most `limit`; false when it never did.
    template <typename Done> bool runUntil(u32 limit, const std::vector<InputScriptLine>& script, Done done) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            harness().runFrames(1, script);
        }
        return done();
    }

    static void expectNoFaults() {
        const AddressSpaceFaults& faults = addressSpaceFaults();
        EXPECT_EQ(faults.reads + faults.writes + faults.calls, 0u)
            << "last address 0x" << std::hex << faults.lastAddress;
    }
};

TEST_F(GameFlowRunTest, ACoinAndStartBeginARoundAfterTheAttractCycle) {
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame + 4, script);
    EXPECT_EQ(wram8(kCredits), 1);
    ASSERT_TRUE(runUntil(60, script, [] { return wram16(kSubMode) == 4; }));
    EXPECT_EQ(wram8(kCredits), 0);
    ASSERT_TRUE(runUntil(2000, script, [] { return wram16(kRoundState) == 6; }));
    expectNoFaults();
}

struct TimerRow {
    u8 setting;
    u32 tick;
};

class GameFlowTimerTest : public GameFlowRunTest, public ::testing::WithParamInterface<TimerRow> {};

TEST_P(GameFlowTimerTest, TheRoundTimerFallsByTheSettingsTick) {
    gGameOptionVariables.gameWords[2] = GetParam().setting;
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    ASSERT_TRUE(runUntil(3000, script, [] { return wram16(kRoundState) == 6; }));
    const u8 first = wram8(kRoundTimer);
    ASSERT_TRUE(runUntil(200, script, [first] { return wram8(kRoundTimer) != first; }));
    const u8 second = wram8(kRoundTimer);
    u32 frames = 0;
    while (wram8(kRoundTimer) == second && frames < 200) {
        harness().runFrames(1, script);
        ++frames;
    }
    EXPECT_EQ(wram8(kRoundTimer), second - 1);
    EXPECT_EQ(frames, GetParam().tick);
    expectNoFaults();
}

INSTANTIATE_TEST_SUITE_P(Settings, GameFlowTimerTest,
                         ::testing::Values(TimerRow{0, 74}, TimerRow{1, 59}, TimerRow{2, 44},
                                           TimerRow{3, 29}));

TEST_F(GameFlowRunTest, WithoutFightersTheGameEndsInTimeOverDrawsAndTheContinueRunsOut) {
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    ASSERT_TRUE(runUntil(3000, script, [] { return wram16(kRoundState) == 6; }));
    std::vector<u8> digits;
    std::vector<u16> attractModes;
    bool gameOver = false;
    for (u32 i = 0; i < 60000 && attractModes.size() < 3; ++i) {
        harness().runFrames(1, script);
        const u8 digit = wram8(kContinueDigit);
        if (wram16(kSubMode) == kContinueSubMode && (digits.empty() || digits.back() != digit))
            digits.push_back(digit);
        gameOver = gameOver || wram16(kSubMode) == kEndOfGameSubMode;
        if (gameOver && wram16(kSubMode) == 0) {
            const u16 mode = wram16(kAttractMode);
            if (attractModes.empty() || attractModes.back() != mode)
                attractModes.push_back(mode);
        }
    }
    EXPECT_EQ(attractModes, (std::vector<u16>{0, 2, 4}));
    EXPECT_EQ(digits, (std::vector<u8>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    expectNoFaults();
}

TEST_F(GameFlowRunTest, MoreVitalityAtTimeOverWinsTheRoundAndTwoWinsDecideTheMatch) {
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    ASSERT_TRUE(runUntil(3000, script, [] { return wram16(kRoundState) == 6; }));
    ASSERT_EQ(wram8(kRouteIndex), 0);
    u32 roundsWritten = 0;
    bool written = false;
    for (u32 i = 0; i < 20000 && wram8(kRouteIndex) == 0; ++i) {
        if (wram16(kRoundState) == 6 && !written) {
            write16(workRamGlobal(kRecord0 + kVitality), 50);
            write16(workRamGlobal(kRecord1 + kVitality), 49);
            written = true;
            ++roundsWritten;
        }
        if (wram16(kRoundState) != 6)
            written = false;
        harness().runFrames(1, script);
    }
    EXPECT_EQ(wram8(kRouteIndex), 1);
    EXPECT_EQ(roundsWritten, 2u);
    EXPECT_EQ(wram16(kSubMode), kMatchSubMode); // still playing: the next match
    expectNoFaults();
}

TEST_F(GameFlowRunTest, TheAttractCycleRuns100000FramesWithoutAFault) {
    bootWithoutPictures();
    harness().runFrames(100000);
    expectNoFaults();
    EXPECT_EQ(wram8(kCredits), 0);
}

TEST_F(GameFlowRunTest, TwoRunsOfAScriptAgreeBitForBitAt20000Frames) {
    const std::vector<InputScriptLine> script = coinAndStart();
    bootWithoutPictures();
    harness().runFrames(20000, script);
    std::vector<u8> first(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    restartHarness();
    bootWithoutPictures();
    harness().runFrames(20000, script);
    const bool same = std::memcmp(first.data(), gBoardMemory.bytes, kBoardMemorySize) == 0;
    EXPECT_TRUE(same);
    expectNoFaults();
}

} // namespace
