#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/screens/ranking.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/frame_png.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/video_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace board;

namespace {

constexpr u32 kStartButton = 0x08; // host input word: the start button
constexpr u16 kSelectSubMode = 2;
constexpr u16 kContinueSubMode = 6;
constexpr u16 kEndOfGameSubMode = 12;
constexpr u16 kRoundsMatchState = 6;
constexpr s32 kRecord0 = WorkRamGlobals::kPlayerRecordBase;
constexpr s32 kRecord1 = WorkRamGlobals::kPlayerRecordBase + 0x400;
constexpr u16 kMatchSubMode = 4;
constexpr s32 kContinueDigit = kRecord0 + 0x10D;
constexpr u32 kCoinFrame = 2000;

// The frame pictures are not looked at here: a do-nothing render keeps the long runs short.
void skipRender() {}

class GameFlowRunTest : public BoardRunTest {
protected:
    // The built-in default banks mapped, for the length of a test that looks at the picture.
    struct DefaultBanks {
        DefaultBanks() { useDefaultGraphicsBanks(BankPictures::TestPattern); }
        ~DefaultBanks() { unmapGraphicsBanks(); }
    };

    void bootWithoutPictures() {
        harness().boot();
        gBoardInterface.slots[kSlotRender] = routineHandle(&skipRender);
    }

    // A coin at kCoinFrame, side 0's start held for a few frames after it.
    static std::vector<InputScriptLine> coinAndStart() {
        return {{kCoinFrame, 0, 0, 1, 0}, {kCoinFrame + 10, kStartButton, 0}, {kCoinFrame + 16, 0, 0}};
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

    // The rounds' fight state (the select and the pre-match screens use the same state words).
    static bool inFight() {
        return wram16(WorkRamGlobals::kSubMode) == kMatchSubMode &&
               wram16(WorkRamGlobals::kMatchState) == kRoundsMatchState &&
               wram16(WorkRamGlobals::kRoundState) == 6;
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
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 1);
    ASSERT_TRUE(runUntil(60, script, [] { return wram16(WorkRamGlobals::kSubMode) == kSelectSubMode; }));
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0);
    ASSERT_TRUE(runUntil(9000, script, inFight));
    expectNoFaults();
}

// Side 1 joins in each state the flow lets it: in the attract (free play), on the credit screen,
// during side 0's character select and during side 0's fight against the computer. Each join
// reaches the character select with side 1 in the game and its entry message gone, and the flow
// goes on into a fight with side 1 in it (a versus fight when side 0 is in the game too).
struct JoinRow {
    const char* state;
    bool freePlay;
    bool side0First;     // side 0 has started before side 1 joins
    bool side0Fights;    // side 1 presses start once side 0's fight runs
    u32 side1StartFrame; // when side 1 presses start, unless side0Fights
};

class GameFlowJoinTest : public GameFlowRunTest, public ::testing::WithParamInterface<JoinRow> {};

TEST_P(GameFlowJoinTest, Side1JoinsAndTheFlowGoesOnIntoAFightWithIt) {
    const JoinRow& row = GetParam();
    if (row.freePlay)
        gGameOptionVariables.coinSetting = kCoinSettingFreePlay;
    bootWithoutPictures();
    std::vector<InputScriptLine> script = {{kCoinFrame - 100, 0, 0, row.freePlay ? 0u : 2u, 0}};
    if (row.side0First)
        script.insert(script.end(), {{kCoinFrame + 10, kStartButton, 0}, {kCoinFrame + 16, 0, 0}});
    if (row.side0Fights) {
        harness().runFrames(kCoinFrame, script);
        ASSERT_TRUE(runUntil(9000, script, inFight));
        ASSERT_EQ(wram8(WorkRamGlobals::kHumanSides), 1) << "side 0 fights the computer";
        const u32 now = harness().frame();
        script.insert(script.end(), {{now + 30, 0, kStartButton}, {now + 36, 0, 0}});
        harness().runFrames(30, script);
    } else {
        script.insert(script.end(),
                      {{row.side1StartFrame, 0, kStartButton}, {row.side1StartFrame + 6, 0, 0}});
        std::sort(script.begin(), script.end(),
                  [](const InputScriptLine& a, const InputScriptLine& b) { return a.frame < b.frame; });
        harness().runFrames(row.side1StartFrame - 1, script);
        ASSERT_EQ(wram8(kRecord1 + PlayerField::kEntryStatus), 0) << "side 1 waits before its start";
    }
    // The join: side 1 is in the game and on the character select, with no entry message.
    ASSERT_TRUE(runUntil(600, script,
                         [] {
                             return wram8(kRecord1 + PlayerField::kEntryStatus) == 2 &&
                                    wram16(WorkRamGlobals::kSubMode) == kSelectSubMode;
                         }))
        << "sub mode " << wram16(WorkRamGlobals::kSubMode) << ", side 1 status "
        << u32{wram8(kRecord1 + PlayerField::kEntryStatus)};
    EXPECT_NE(wram8(WorkRamGlobals::kSidesInPlay) & 2, 0);
    EXPECT_EQ(wram8(kRecord0 + PlayerField::kEntryStatus), row.side0First ? 2 : 0);
    harness().runFrames(2, script);
    EXPECT_EQ(wram8(kRecord1 + PlayerField::kEntryMessage), 0) << "a side in the game shows no entry message";
    // And into a fight with side 1 in it.
    ASSERT_TRUE(runUntil(9000, script, inFight)) << "sub mode " << wram16(WorkRamGlobals::kSubMode);
    EXPECT_EQ(wram8(WorkRamGlobals::kHumanSides), row.side0First ? 3 : 2);
    EXPECT_EQ(wram8(kRecord1 + PlayerField::kEntryMessage), 0);
    expectNoFaults();
}

INSTANTIATE_TEST_SUITE_P(States, GameFlowJoinTest,
                         ::testing::Values(JoinRow{"attract", true, false, false, kCoinFrame},
                                           JoinRow{"creditScreen", false, false, false, kCoinFrame + 60},
                                           JoinRow{"characterSelect", false, true, false, kCoinFrame + 100},
                                           JoinRow{"fight", false, true, true, 0}),
                         [](const ::testing::TestParamInfo<JoinRow>& info) {
                             return std::string(info.param.state);
                         });

struct TimerRow {
    u8 setting;
    u32 tick;
};

class GameFlowTimerTest : public GameFlowRunTest, public ::testing::WithParamInterface<TimerRow> {};

TEST_P(GameFlowTimerTest, TheRoundTimerFallsByTheSettingsTick) {
    gGameOptionVariables.gameWords[2] = GetParam().setting;
    gGameOptionVariables.gameWords[3] = 0; // normal speed, none asked: one pass a frame
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    ASSERT_TRUE(runUntil(9000, script, inFight));
    const u8 first = wram8(WorkRamGlobals::kRoundTimer);
    ASSERT_TRUE(runUntil(200, script, [first] { return wram8(WorkRamGlobals::kRoundTimer) != first; }));
    // A tick the computer's moves stop (a gauge move's flash, a freeze) lasts longer: the shortest
    // of four is the setting's own.
    u32 shortest = ~0u;
    for (u32 tick = 0; tick < 4; ++tick) {
        const u8 second = wram8(WorkRamGlobals::kRoundTimer);
        u32 frames = 0;
        while (wram8(WorkRamGlobals::kRoundTimer) == second && frames < 200) {
            harness().runFrames(1, script);
            ++frames;
        }
        ASSERT_EQ(wram8(WorkRamGlobals::kRoundTimer), second - 1) << tick;
        shortest = std::min(shortest, frames);
    }
    EXPECT_EQ(shortest, GetParam().tick);
    expectNoFaults();
}

INSTANTIATE_TEST_SUITE_P(Settings, GameFlowTimerTest,
                         ::testing::Values(TimerRow{0, 74}, TimerRow{1, 59}, TimerRow{2, 44},
                                           TimerRow{3, 29}));

TEST_F(GameFlowRunTest, WithoutFightersTheGameEndsInTimeOverDrawsAndTheContinueRunsOut) {
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    ASSERT_TRUE(runUntil(9000, script, inFight));
    std::vector<u8> digits;
    std::vector<u16> attractModes;
    bool gameOver = false;
    for (u32 i = 0; i < 60000 && attractModes.size() < 3; ++i) {
        harness().runFrames(1, script);
        const u8 digit = wram8(kContinueDigit);
        if (wram16(WorkRamGlobals::kSubMode) == kContinueSubMode &&
            (digits.empty() || digits.back() != digit))
            digits.push_back(digit);
        gameOver = gameOver || wram16(WorkRamGlobals::kSubMode) == kEndOfGameSubMode;
        if (gameOver && wram16(WorkRamGlobals::kSubMode) == 0) {
            const u16 mode = wram16(WorkRamGlobals::kTopMode);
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
    ASSERT_TRUE(runUntil(9000, script, inFight));
    ASSERT_EQ(wram8(WorkRamGlobals::kRouteIndex), 0);
    u32 roundsWritten = 0;
    bool written = false;
    // The vitalities are held through the round: the computer's attacks on the idle human cannot
    // knock it out, so the time over decides.
    for (u32 i = 0; i < 20000 && wram8(WorkRamGlobals::kRouteIndex) == 0; ++i) {
        if (inFight()) {
            write16(workRamGlobal(kRecord0 + PlayerField::kVitality), 50);
            write16(workRamGlobal(kRecord1 + PlayerField::kVitality), 49);
            roundsWritten += written ? 0 : 1;
            written = true;
        }
        if (!inFight())
            written = false;
        harness().runFrames(1, script);
    }
    EXPECT_EQ(wram8(WorkRamGlobals::kRouteIndex), 1);
    EXPECT_EQ(roundsWritten, 2u);
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), kMatchSubMode); // still playing: the next match
    expectNoFaults();
}

TEST_F(GameFlowRunTest, TheAttractCycleRuns100000FramesWithoutAFault) {
    // The sound program only reports ready here and the music's last cue is held, so the
    // presentation goes straight to its title and the long run stays quick.
    useReadySoundStandIn();
    bootWithoutPictures();
    for (u32 i = 0; i < 100000; ++i) {
        writeSoundMemory(0xC010, 59);
        harness().runFrames(1);
    }
    expectNoFaults();
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0);
}

// With no input the attract cycle goes round for ever: in every cycle each of the presentation's
// modes (16 and 38) reaches its next mode by itself, the flavours take their turns, and no frame
// of 200,000 reads, writes or jumps outside the address space. The sound program only reports
// ready; its music's cue is played here, one step every 48 frames from the frame the presentation
// asks for the music, so every scene of the music script runs.
TEST_F(GameFlowRunTest, TheAttractCycleRuns200000FramesThroughAllItsFlavoursWithoutAFault) {
    useReadySoundStandIn();
    bootWithoutPictures();
    u16 mode = wram16(WorkRamGlobals::kTopMode);
    u32 entered = 0, left = 0;
    std::vector<u8> flavours;
    std::set<u16> scenes1, scenes2;
    for (u32 i = 0; i < 200000; ++i) {
        // No coin comes: the attract flow runs throughout, A5+0x04 the presentation's state.
        const bool presenting = mode == 16 || mode == 38;
        u8 cue = 0;
        if (presenting && wram16(WorkRamGlobals::kSubMode) == 2 && wram16(WorkRamGlobals::kTitleHold) > 31)
            cue = static_cast<u8>(std::min(59, (wram16(WorkRamGlobals::kTitleHold) - 31) / 48));
        writeSoundMemory(board::kMusicCueAddress, cue);
        harness().runFrames(1);
        if (presenting && wram16(WorkRamGlobals::kSubMode) == 2) {
            scenes1.insert(wram16(WorkRamGlobals::kScene1));
            if ((wram8(WorkRamGlobals::kHalfCounter) & 7) == 0 ||
                (wram8(WorkRamGlobals::kHalfCounter) & 7) == 4)
                scenes2.insert(wram16(WorkRamGlobals::kScene2));
        }
        const u16 now = wram16(WorkRamGlobals::kTopMode);
        if (now == mode)
            continue;
        if (now == 16 || now == 38) {
            ++entered;
            flavours.push_back(wram8(WorkRamGlobals::kHalfCounter) & 7);
        } else if (mode == 16 || mode == 38) {
            EXPECT_EQ(now, mode + 2) << "frame " << i;
            ++left;
        }
        mode = now;
    }
    expectNoFaults();
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0);
    ASSERT_GE(entered, 8u) << "at least two cycles of the four flavours";
    EXPECT_GE(left + 1, entered) << "every presentation but the one running at the end has left";
    for (u32 k = 0; k < flavours.size(); ++k)
        EXPECT_EQ(flavours[k], (2 * k) & 6) << "presentation " << k;
    EXPECT_EQ(scenes1, (std::set<u16>{0, 2, 4, 6, 8, 14, 16}));
    EXPECT_EQ(scenes2, (std::set<u16>{10, 12}));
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

// Side 1 starts on two credits; side 0, with a credit left, is asked to press start. The picture
// is the message alone (the stand-ins draw nothing else): each glyph's cell shows the default
// font's pixels, white where the font has ink, the one shadow colour where it has shadow, black
// elsewhere.
TEST_F(GameFlowRunTest, PressStartIsTheFontGlyphByGlyphAtItsLayout) {
    const DefaultBanks banks;
    harness().boot();
    const std::vector<InputScriptLine> script = {
        {kCoinFrame, 0, 0, 2, 0}, {kCoinFrame + 10, 0, kStartButton}, {kCoinFrame + 16, 0, 0}};
    harness().runFrames(kCoinFrame + 400, script);
    // The message blinks: the picture is taken a few frames into a phase that shows it.
    ASSERT_TRUE(runUntil(200, script,
                         [] { return wram8(kRecord0 + PlayerField::kEntryMessage) == kEntryPressStart; }));
    harness().runFrames(4, script);
    ASSERT_EQ(wram8(kRecord0 + PlayerField::kEntryMessage), kEntryPressStart);

    const std::vector<u8> font = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    const BoardAddress table = gameFlowData(kEntryMessageTableOffset);
    const BoardAddress layout = table + read16(table + 2 * kEntryPressStart);
    const u32 count = read16(layout) + 1u;
    ASSERT_EQ(count, 11u);
    std::string text;
    std::set<u16> ink, shadow;
    std::vector<u16> background;
    u32 inkPixels = 0;
    for (u32 i = 0; i < count; ++i) {
        const BoardAddress entry = layout + 4 + 6 * i;
        const u16 glyph = read16(entry);
        text += static_cast<char>(glyph - 0x200);
        EXPECT_EQ(read16(entry + 2), 31u);
        // Object position word 0xE070 + the glyph's offset, line word 0x2010: screen pixels.
        const u32 left = ((0xE070 + read16(entry + 4)) & 0x3FF) - kVisibleLeft;
        const u32 top = 0x10 - kVisibleTop;
        const u8* tile = font.data() + (0x6C00u + glyph) * 128;
        // The glyph's 8 x 8 cell at the tile's top left; the next glyph starts 8 pixels on.
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) {
                const u8 byte = tile[y * 8 + x / 2];
                const u8 colour = (x & 1) != 0 ? byte >> 4 : byte & 0x0F;
                const u16 shown =
                    gFrameBuffer.pixels[kVisibleTop + top + y][kVisibleLeft + left + x] | 0x8000;
                if (colour == 1) {
                    ink.insert(shown);
                    ++inkPixels;
                } else if (colour == 2) {
                    shadow.insert(shown);
                } else {
                    // The stage's layers show through the cell around the glyph.
                    background.push_back(shown);
                }
            }
    }
    EXPECT_EQ(text, "PRESS START");
    EXPECT_GT(inkPixels, 100u);
    ASSERT_EQ(ink.size(), 1u);
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_EQ(*ink.begin(), 0xFFFF); // white
    EXPECT_NE(*shadow.begin(), 0x8000);
    EXPECT_NE(*shadow.begin(), *ink.begin());
    for (u16 shown : background)
        ASSERT_TRUE(shown != *ink.begin() && shown != *shadow.begin()) << "the glyph bleeds past its shape";

    // And the whole picture against the one kept beside the tests.
    const std::string path = std::string(SHELL_GOLDEN_DIR) + "/press_start.png";
    std::string error;
    if (std::getenv("SHELL_GOLDEN_WRITE") != nullptr) {
        ASSERT_TRUE(writeFramePng(path, gFrameBuffer, error)) << error;
    } else {
        std::vector<u16> expected;
        ASSERT_TRUE(readFramePng(path, expected, error)) << error;
        u32 differing = 0;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                differing += expected[y * kVisibleWidth + x] !=
                             (gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x] | 0x8000);
        EXPECT_EQ(differing, 0u);
    }
    expectNoFaults();
}

// Two coins on the common chute: the credit screen's counter "CREDITS:2" stands on the picture's
// last 8 rows, and every pixel of its glyphs' ink is in the picture (none cut off at the bottom).
TEST_F(GameFlowRunTest, TheCreditCounterStandsWholeOnThePicturesLastRows) {
    const DefaultBanks banks;
    harness().boot();
    const std::vector<InputScriptLine> script = {{kCoinFrame, 0, 0, 2, 0}};
    harness().runFrames(kCoinFrame + 120, script);
    ASSERT_EQ(wram8(WorkRamGlobals::kSide1Credits), 2);

    const std::vector<u8> font = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    u32 fontInk = 0;
    for (const char c : std::string("CREDITS:2")) {
        const u8* tile = font.data() + (kMessageFontCode + static_cast<u8>(c)) * 128;
        for (u32 k = 0; k < 128; ++k)
            fontInk += ((tile[k] & 0x0F) == 1) + ((tile[k] >> 4) == 1);
    }
    constexpr u32 kCounterTop = kVisibleHeight - 8;
    u32 shownInk = 0, inkOnLastRow = 0;
    for (u32 y = kCounterTop; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x)
            if ((gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x] | 0x8000) == 0xFFFF) {
                ++shownInk;
                inkOnLastRow += y == kVisibleHeight - 1;
            }
    EXPECT_GT(fontInk, 50u);
    EXPECT_EQ(shownInk, fontInk);
    // The 7-row glyphs end one row above the last; their shadow fills it.
    EXPECT_EQ(inkOnLastRow, 0u);
    u32 shadowOnLastRow = 0;
    for (u32 x = 0; x < kVisibleWidth; ++x) {
        const u16 shown = gFrameBuffer.pixels[kVisibleTop + kVisibleHeight - 1][kVisibleLeft + x] | 0x8000;
        shadowOnLastRow += shown != 0x8000 && shown != 0xFFFF;
    }
    EXPECT_GT(shadowOnLastRow, 0u);
    expectNoFaults();
}

} // namespace

namespace {

constexpr u32 kAttackButton = 0x8000; // host input word: button 1

TEST_F(GameFlowRunTest, WithoutInputSide0SettlesByTheSelectTimersAndTheBackdropLeadsIntoTheStage) {
    bootWithoutPictures();
    const std::vector<InputScriptLine> script = coinAndStart();
    harness().runFrames(kCoinFrame, script);
    // The choosing starts once the select objects report their panels.
    ASSERT_TRUE(runUntil(400, script, [] {
        return wram16(WorkRamGlobals::kSubMode) == kSelectSubMode && wram16(WorkRamGlobals::kMatchState) == 4;
    }));
    u32 frames = 0;
    while (wram8(kRecord0 + PlayerField::kRoutine) != 6 && frames < 4000) {
        harness().runFrames(1, script);
        ++frames;
    }
    // 1200 to confirm, 32 held, 600 for the level, 32 held, 600 + 32 for the speed, and the first
    // frame of each of the three phases; first the 16 frames of the panels' flight in and the frame
    // after it.
    EXPECT_EQ(frames, 16u + 1 + 1200 + 32 + 1 + 600 + 32 + 1 + 600 + 32);
    EXPECT_EQ(wram8(kRecord0 + static_cast<s32>(PlayerField::kChosenSlot)), 0);
    EXPECT_EQ(wram8(kRecord0 + static_cast<s32>(PlayerField::kAlternateColour)), 0);
    EXPECT_EQ(wram8(kRecord0 + static_cast<s32>(PlayerField::kGaugeLevel)), 0);
    // The stage loads in the frame the backdrop's hand-over signal is set, not before.
    const auto loadingStage = [] {
        return wram16(WorkRamGlobals::kSubMode) == kMatchSubMode &&
               wram16(WorkRamGlobals::kMatchState) == 4 && wram16(WorkRamGlobals::kRoundState) == 2;
    };
    ASSERT_TRUE(runUntil(3000, script, loadingStage));
    u32 waited = 0;
    while (loadingStage() && waited < 400) {
        EXPECT_EQ(wram8(WorkRamGlobals::kBackdropFinished), 0);
        harness().runFrames(1, script);
        ++waited;
    }
    EXPECT_GT(waited, 30u); // the fly-in runs its course without a press
    EXPECT_EQ(wram8(WorkRamGlobals::kBackdropFinished), 0xFF);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 4);
    expectNoFaults();
}

TEST_F(GameFlowRunTest, AScoreAboveItsEntryEntersTheNameAndTheRankingPageShowsIt) {
    bootWithoutPictures();
    harness().runFrames(kCoinFrame, coinAndStart());
    u32 presses = 0;
    u32 frame = kCoinFrame;
    bool entered = false;
    for (u32 i = 0; i < 60000 && !entered; ++i) {
        if (inFight())
            write32(workRamGlobal(kRecord0 + static_cast<s32>(PlayerField::kScore)),
                    0x45000); // above every default score
        u32 input = 0;
        if (frame <= kCoinFrame + 16)
            input = frame > kCoinFrame + 10 ? kStartButton : 0;
        // In the name entry: four attack presses, a press every 8 frames.
        if (wram8(kRecord0 + static_cast<s32>(PlayerField::kEntryMode)) == 8 &&
            wram8(kRecord0 + static_cast<s32>(PlayerField::kEntryStep)) == 2 && presses < 4 * 8) {
            input = presses % 8 < 4 ? kAttackButton : 0;
            ++presses;
        }
        entered = presses != 0 && wram8(kRecord0 + static_cast<s32>(PlayerField::kEntryMode)) == 10;
        harness().runFrames(1, {{0, input, 0, frame == kCoinFrame ? 1u : 0u, 0}});
        ++frame;
    }
    ASSERT_TRUE(entered);
    const BoardAddress first = workRamGlobal(WorkRamGlobals::kRankingRecords + 464); // the level-0 scores
    EXPECT_EQ(read32(first), 0x45000u);
    EXPECT_EQ(read32(first + 4), 0u | 45u << 24); // "AAA"
    // Back in the attract cycle the ranking page picks that table, and the new row shows it.
    bool shown = false;
    for (u32 i = 0; i < 40000 && !shown; ++i) {
        harness().runFrames(1);
        if (wram16(WorkRamGlobals::kSubMode) != 0 ||
            read32(workRamGlobal(WorkRamGlobals::kRankingShownTable)) != first)
            continue;
        for (u32 s = 0; s < 7; ++s) {
            const BoardAddress row =
                workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s) * 0x200);
            if (read8(row) != 0 && read8(row + 2) == 3 && read8(row + RankingRowField::kRank) == 0 &&
                read8(row + 4) == 2)
                shown = true;
        }
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(read8(first + RankingEntry::kNewRank), 0); // its flag cleared by the row
    expectNoFaults();
}

} // namespace

namespace {

// The ranking page on the default banks, held with its first-place row: each of the row's rank,
// letter and digit pieces shows its glyph's ink where the template's offset puts it.
TEST_F(GameFlowRunTest, TheFirstPlaceRowsGlyphsSitAtTheTemplatesOffsets) {
    const DefaultBanks banks;
    harness().boot();
    const u32 render = gBoardInterface.slots[kSlotRender];
    gBoardInterface.slots[kSlotRender] = routineHandle(&skipRender);
    BoardAddress row = 0;
    const auto arrivedRow = [&row] {
        for (u32 s = 0; s < 7; ++s) {
            const BoardAddress o = workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s) * 0x200);
            if (read8(o) != 0 && read8(o + 2) == 3 && read8(o + 3) == 2 && read8(o + 5) == 4) {
                row = o;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(runUntil(150000, {}, arrivedRow));
    gBoardInterface.slots[kSlotRender] = render;
    harness().runFrames(3);
    ASSERT_TRUE(arrivedRow());

    const std::vector<u8> font = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    const BoardAddress offsets = read32(row + RankingRowField::kPieceOffsets);
    const s32 x =
        read16(row + ObjectHeader::kX) - read16(workRamGlobal(WorkRamGlobals::kFirstLayerScrollX)) + 64;
    const s32 y =
        read16(workRamGlobal(WorkRamGlobals::kFirstLayerScrollY)) - read16(row + ObjectHeader::kY) + 256;
    std::set<u16> ink;
    u32 inkPixels = 0;
    for (u32 i = 20; i < 36; ++i) { // rank label, letters, value
        const u16 tile = read16(row + RankingRowField::kPieceTiles + 4 * i);
        if (tile == 0x20 || i == 22)
            continue; // a blank (leading zero), or the rank's suffix: no glyph in the default set
        const u32 left = static_cast<u32>(x + static_cast<s16>(read16(offsets + 4 * i))) & 0x3FF;
        const u32 top = static_cast<u32>(y + static_cast<s16>(read16(offsets + 4 * i + 2))) & 0x3FF;
        const u8* glyph = font.data() + (0x6C00u + tile) * 128;
        u32 pieceInk = 0;
        for (u32 py = 0; py < 16; ++py)
            for (u32 px = 0; px < 16; ++px) {
                const u8 byte = glyph[py * 8 + px / 2];
                if (((px & 1) != 0 ? byte >> 4 : byte & 0x0F) != 1)
                    continue;
                ink.insert(gFrameBuffer.pixels[top + py][left + px] | 0x8000);
                ++pieceInk;
            }
        EXPECT_GT(pieceInk, 4u) << "piece " << i << " tile " << std::hex << tile;
        inkPixels += pieceInk;
    }
    EXPECT_GT(inkPixels, 100u);
    ASSERT_EQ(ink.size(), 1u); // every glyph's ink in the row's one colour
    EXPECT_NE(*ink.begin(), 0x8000);
    expectNoFaults();
}

} // namespace

namespace {

constexpr u16 kEndingSubMode = 10;
constexpr u16 kGameOverSubMode = 8;
constexpr u32 kCharacterSlot = 0x102;

bool largeObjectOfType(u8 type) {
    for (u32 s = 0; s < 7; ++s) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s) * 0x200);
        if (read8(o) != 0 && read8(o + 2) == type)
            return true;
    }
    return false;
}

} // namespace

// The last match of the route won at time over by the human (record 0) on character slot 1 plays
// scene 1: its caption and the staff roll, then game over and the attract. On slot 0, scene 0 has
// no script and ends at once.
TEST_F(GameFlowRunTest, AClearedRoutePlaysTheWinnersSceneThenGameOverAndTheAttract) {
    for (u8 slot : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "slot " << +slot);
        restartHarness();
        bootWithoutPictures();
        const std::vector<InputScriptLine> script = coinAndStart();
        harness().runFrames(kCoinFrame, script);
        ASSERT_TRUE(runUntil(9000, script, inFight));
        bool written = false;
        for (u32 i = 0; i < 30000 && wram16(WorkRamGlobals::kSubMode) != kEndingSubMode; ++i) {
            if (inFight() && !written) {
                write16(workRamGlobal(WorkRamGlobals::kRouteIndex), wram16(WorkRamGlobals::kFinalRoute));
                write8(workRamGlobal(kRecord0 + kCharacterSlot), slot);
                written = true;
            }
            // Held through the round, so that the time over decides it.
            if (inFight()) {
                write16(workRamGlobal(kRecord0 + PlayerField::kVitality), 50);
                write16(workRamGlobal(kRecord1 + PlayerField::kVitality), 49);
            }
            if (!inFight())
                written = false;
            harness().runFrames(1, script);
        }
        ASSERT_EQ(wram16(WorkRamGlobals::kSubMode), kEndingSubMode);
        EXPECT_EQ(wram8(WorkRamGlobals::kSceneNumber), slot);
        u32 passes = 0;
        bool caption = false, roll = false;
        while (wram16(WorkRamGlobals::kSubMode) == kEndingSubMode && passes < 5000) {
            harness().runFrames(1, script);
            ++passes;
            caption = caption || largeObjectOfType(1);
            roll = roll || largeObjectOfType(0);
        }
        EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), kGameOverSubMode);
        if (slot == 0) {
            EXPECT_LE(passes, 5u); // two passes to its end, and the screen clear's two frames
        } else {
            EXPECT_GT(passes, 1638u);
            EXPECT_TRUE(caption);
            EXPECT_TRUE(roll);
        }
        ASSERT_TRUE(runUntil(20000, script, [] {
            return wram16(WorkRamGlobals::kSubMode) == 0 && wram16(WorkRamGlobals::kTopMode) >= 2;
        }));
        expectNoFaults();
    }
}
