/*
 * Checks how a side gets into the game, from the coin prompt and credits to the continue countdown
 * and the game-over step. A test sets work RAM and the side records by hand, runs entry passes,
 * then reads back mode, step, message and credits. The record holds a message id;
 * drawEntryMessages turns it into static sprites, and some tests read those. Record numbers count
 * sides from 0, while kSide1Credits and pressStart(1) act on record 0.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/tasks/boot.h"
#include "game/program/flow/tests/game_flow_fixture.h"

using namespace board;

namespace {

class PlayerEntryTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        setWram8(WorkRamGlobals::kEntryAllowed, 1);        // entry allowed
        setWram8(WorkRamGlobals::kSide1CoinsPerCredit, 1); // one coin a credit
        setRec8(1, PlayerField::kEntryStatus, 2);          // side 1 is not watched
    }

    static void runPasses(u32 n) {
        for (u32 i = 0; i < n; ++i)
            runPlayerEntryPass();
    }

    // Side 0 in its continue countdown (mode 6, step 2) with continues on.
    static void startCountdown() {
        // Step 0 is the countdown's set-up: one pass moves it to step 2 and puts the digit at 9,
        // so the flag and the mode have to be in place before that pass. A failed ASSERT here
        // leaves just this helper, and the calling test still runs on.
        setWram8(WorkRamGlobals::kContinueEnabled, 1);
        setRec8(0, PlayerField::kEntryMode, 6);
        setRec8(0, PlayerField::kEntryStep, 0);
        runPasses(1);
        ASSERT_EQ(rec8(0, PlayerField::kEntryStep), 2);
        ASSERT_EQ(rec8(0, PlayerField::kContinueDigit), 9);
    }

    // The texts the side's layouts spell, read from the sprites they draw.
    static std::string drawnText(u32 side) {
        // Puts the write position and the count back to the start together, so the list holds this
        // draw alone; otherwise glyphs of an earlier call would be read into the text again.
        setWram16(WorkRamGlobals::kStaticSpriteWrite,
                  wordFromAddress(workRamGlobal(WorkRamGlobals::kStaticSprites)));
        setWram16(WorkRamGlobals::kStaticSpriteCount, 0);
        drawEntryMessages();
        std::string text;
        for (u32 i = 0; i < wram16(WorkRamGlobals::kStaticSpriteCount); ++i) {
            const BoardAddress entry = workRamGlobal(WorkRamGlobals::kStaticSprites) + 8 * i;
            // The high byte of the position word tells the sides apart, so a message still shown
            // by the other side fails here. It is EXPECT because ASSERT cannot be used in a
            // function that returns a value.
            EXPECT_EQ(read16(entry) & 0xFF00, side == 0 ? 0xE000 : 0xE100);
            // Undoes the tile numbering: a glyph's tile is the base plus 0x200 plus the character
            // code, so tile 0x6E50 gives 0x50, 'P'.
            text += static_cast<char>(read16(entry + 4) - kEntryTileBase - 0x200);
        }
        return text;
    }
};

TEST_F(PlayerEntryTest, APlayCostsTwoCreditsWithCoinSetting9AndOneCreditStartsNothing) {
    gGameOptionVariables.coinSetting = 9;
    // The option takes effect through this call, which turns coin setting 9 into an extra credit
    // of 1; the next line makes sure of that before the credit count matters.
    loadOperatorOptions();
    ASSERT_EQ(wram8(WorkRamGlobals::kExtraCredit), 1);
    setWram8(WorkRamGlobals::kSide1Credits, 1);
    runPasses(2);
    pressStart(1);
    runPasses(1);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMessage), kEntryNeedCredits);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMode), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 1);
    EXPECT_EQ(gBoardHostLink.creditsUsed[0], 0);
}

TEST_F(PlayerEntryTest, CreditsAreSpentInPackedBcdAndReportedToTheHost) {
    setWram8(WorkRamGlobals::kSide1Credits, 0x10); // ten credits
    runPasses(2);                                  // mode 2, then its first step shows "press start"
    ASSERT_EQ(rec8(0, PlayerField::kEntryMode), 2);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMessage), kEntryPressStart);
    pressStart(1);
    runPasses(1);
    // Packed BCD: 0x10 less one is 0x09. A binary subtraction would leave 0x0F.
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0x09);
    EXPECT_EQ(gBoardHostLink.creditsUsed[0], 1);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMode), 4);
}

TEST_F(PlayerEntryTest, AllSixButtonsAtTheJoinAskForTheStrongestOpponentOnlyAtOptionLevel4) {
    struct Case {
        u8 optionLevel;
        u8 expected;
    } const cases[] = {{4, 0xFF}, {3, 0}};
    for (const Case& c : cases) {
        // Cleared for each case, or the 0xFF of the first could still stand in the second, which
        // expects 0.
        setRec8(0, PlayerField::kStrongestCpu, 0);
        setWram8(WorkRamGlobals::kStartOptionLevel, c.optionLevel);
        setRec16(0, PlayerField::kRawInput, 0x7700);
        gCpu.A6 = record(0);
        initPlayerRecordOnJoin();
        EXPECT_EQ(rec8(0, PlayerField::kStrongestCpu), c.expected) << int(c.optionLevel);
        EXPECT_EQ(rec8(0, PlayerField::kEntryStatus), 2);
        EXPECT_EQ(wram8(WorkRamGlobals::kSidesInPlay) & 1, 1);
    }
}

TEST_F(PlayerEntryTest, ACoinDuringTheContinueCountdownStartsItAgainAt9) {
    setWram8(WorkRamGlobals::kSide1CoinsPerCredit, 2); // two coins a credit: one coin gives no credit
    startCountdown();
    runPasses(600);
    // The digit must have left 9 by now, or the check after the coin would prove nothing.
    ASSERT_LT(rec8(0, PlayerField::kContinueDigit), 9);
    setWram8(WorkRamGlobals::kSide1Coins, 1);
    runPasses(1);
    EXPECT_EQ(rec8(0, PlayerField::kContinueDigit), 9);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMode), 6);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMessage), kEntryContinue);
}

TEST_F(PlayerEntryTest, AnAttackButtonAtDigit0EndsTheCountdownWithinTwoFrames) {
    startCountdown();
    setRec8(0, PlayerField::kContinueDigit, 0);
    setRec16(0, PlayerField::kRawInput, 0x0100);
    // Current input set with previous input clear makes a fresh press. In the loop the previous
    // word is written by hand, as just the entry pass runs here, so from the second pass on the
    // button counts as held.
    setRec16(0, PlayerField::kRawInputPrevious, 0);
    u32 passes = 0;
    while (rec8(0, PlayerField::kEntryMode) == 6 && passes < 10) {
        runPasses(1);
        setRec16(0, PlayerField::kRawInputPrevious, 0x0100);
        ++passes;
    }
    EXPECT_LE(passes, 2u);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMode), 8);
    // The name entry is not built: it hands the side on to the game-over message at once.
    runPasses(1);
    EXPECT_EQ(rec8(0, PlayerField::kEntryMode), 10);
}

TEST_F(PlayerEntryTest, AContinueAndAJoinAddOneToTheScoreAtItsOwnField) {
    startCountdown();
    setRec32(0, PlayerField::kScore, 0x00001234);
    setRec8(1, PlayerField::kEntryStatus, 2);
    setRec8(1, PlayerField::kEntryMode, 6);
    // Scores are packed BCD too: 0x99 plus one carries to 0x100, and side 0's 0x1234 goes to
    // 0x1235, of which 0x35 is kept.
    setRec32(1, PlayerField::kScore, 0x00000099);
    setWram8(WorkRamGlobals::kSide1Credits, 1);
    setWram8(WorkRamGlobals::kContinueState, 1); // the humans lost: the continue joins at once
    pressStart(1);
    runPasses(1);
    EXPECT_EQ(rec8(0, PlayerField::kEntryStatus), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kContinueState), 0xFF);
    // The continue: + 1, then the score keeps its two lowest digits (the continue count).
    EXPECT_EQ(rec32(0, PlayerField::kScore), 0x35u);
    EXPECT_EQ(rec8(0, PlayerField::kContinues), 1);
    // The join of side 0 adds one to side 1's score, which is in the game in mode 6.
    EXPECT_EQ(rec32(1, PlayerField::kScore), 0x100u);
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0);
}

TEST_F(PlayerEntryTest, TheMessagesDrawTheirLayoutsAtTheSideBases) {
    setRec8(0, PlayerField::kEntryMessage, kEntryPressStart);
    drawEntryMessages();
    const std::string text = entryMessageText(kEntryPressStart);
    ASSERT_EQ(text, "PRESS START");
    EXPECT_EQ(wram16(WorkRamGlobals::kStaticSpriteCount), text.size());
    for (u32 i = 0; i < text.size(); ++i) {
        const BoardAddress entry = workRamGlobal(WorkRamGlobals::kStaticSprites) + 8 * i;
        // Entries are 8 bytes and glyphs stand 8 pixels apart: the second, 'R' (0x52), has
        // position 0xE078 and tile 0x6E52. The blank takes a sprite as well.
        EXPECT_EQ(read16(entry), 0xE070 + 8 * i);
        EXPECT_EQ(read16(entry + 2), 0x2010);
        EXPECT_EQ(read16(entry + 4), 0x6E00 + static_cast<u8>(text[i]));
        EXPECT_EQ(read16(entry + 6), 31);
    }
}

// Side 1 joins; side 0, without a coin, alternates its coin prompt with the call side 1 left it.
TEST_F(PlayerEntryTest, TheWaitingSideAlternatesItsCoinPromptWithTheJoinedSidesCall) {
    gCpu.A6 = record(1);
    initPlayerRecordOnJoin();
    setRec8(1, PlayerField::kEntryStatus, 2);
    struct Phase {
        u8 frame;
        const char* text;
    };
    // The three values fit a choice by bit 6 of the frame counter: it is set in 0x40 and 0xC0 and
    // clear in 0x00.
    for (const Phase& phase :
         {Phase{0x40, "JOIN IN!"}, Phase{0x00, "INSERT 1 COIN"}, Phase{0xC0, "JOIN IN!"}}) {
        SCOPED_TRACE(phase.text);
        setWram8(WorkRamGlobals::kFrameCounter, phase.frame);
        runPasses(2);
        EXPECT_EQ(drawnText(0), phase.text);
    }
}

// The messages the entry steps show all read as words.
TEST_F(PlayerEntryTest, EveryShownMessageIsWords) {
    const struct {
        u32 id;
        const char* text;
    } cases[] = {{kEntryFreePlayStart, "FREE PLAY"},
                 {kEntryJoinIn, "JOIN IN!"},
                 {3, "INSERT 1 COIN"},
                 {11, "INSERT 9 COIN"},
                 {kEntryPressStart, "PRESS START"},
                 {kEntryContinue, "CONTINUE"},
                 {kEntryGameOver, "GAME OVER"},
                 {17, "INSERT 2 MORE"},
                 {0x1C, "JOIN IN!"},
                 {kEntryClosed, "ENTRY CLOSED"},
                 {kEntryChallenge, "CHALLENGER"}};
    // In the two coin prompts the number is the id less 2: 3 asks for 1 coin, 11 for 9.
    for (const auto& c : cases) {
        setRec8(0, PlayerField::kEntryMessage, c.id);
        EXPECT_EQ(drawnText(0), c.text) << "message " << c.id;
    }
}

// Every message, on either side, with the continue digit: each 8-pixel glyph cell lies inside the
// picture's 384 columns (the object x of the position word less the 64 columns left of it).
TEST_F(PlayerEntryTest, EveryMessageOnEitherSideLiesInsideThePicture) {
    constexpr u32 kPictureLeft = 64, kPictureWidth = 384, kCell = 8;
    for (u32 side = 0; side < 2; ++side)
        for (u32 id = 1; id < kEntryMessageCount; ++id) {
            SCOPED_TRACE("side " + std::to_string(side) + " message " + std::to_string(id));
            // The other side gets id 0, which draws nothing, so the whole list belongs to the side
            // under test.
            setRec8(0, PlayerField::kEntryMessage, side == 0 ? id : 0);
            setRec8(1, PlayerField::kEntryMessage, side == 1 ? id : 0);
            setWram16(WorkRamGlobals::kStaticSpriteWrite,
                      wordFromAddress(workRamGlobal(WorkRamGlobals::kStaticSprites)));
            setWram16(WorkRamGlobals::kStaticSpriteCount, 0);
            drawEntryMessages();
            gCpu.A6 = record(side);
            setRec8(side, PlayerField::kContinueDigit, 9);
            drawContinueDigit();
            const u32 count = wram16(WorkRamGlobals::kStaticSpriteCount);
            ASSERT_EQ(count, std::string(entryMessageText(id)).size() + 1);
            for (u32 i = 0; i < count; ++i) {
                // The low ten bits are x: 0xE070 gives 112. The last glyph may start at 440 at
                // most, which is 64 + 384 - 8.
                const u32 x = read16(workRamGlobal(WorkRamGlobals::kStaticSprites) + 8 * i) & 0x3FF;
                EXPECT_GE(x, kPictureLeft) << "glyph " << i;
                EXPECT_LE(x + kCell, kPictureLeft + kPictureWidth) << "glyph " << i;
            }
        }
}

} // namespace
