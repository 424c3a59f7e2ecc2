#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <vector>

using namespace board;

namespace {

constexpr u32 kSelPhase = 0x04, kSelStep = 0x05, kSelColumn = 0x12, kSelRow = 0x16, kSelCountdown = 0x3A,
              kSelDone = 0x3C;
constexpr u32 kSelRandomCell = 0x3F, kSelSlot = 0x102, kSelHeld = 0x11A, kSelHeldBefore = 0x11C,
              kSelColour = 0x128;
constexpr u32 kSelLevel = 0x132, kSelBeaten = 0x140, kSelStory = 0x149, kSelSettled = 0x15B,
              kSelChosen = 0x160;

// Side 0 the one human, side 1 not in the game; normal speed setting 3 (a speed is asked).
class SelectTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        setWram8(WorkRamGlobals::kHumanSides, 1);
        setWram8(WorkRamGlobals::kSidesAtStart, 0);
        setWram8(WorkRamGlobals::kGameSpeedSetting, 3);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 1);
        setWram8(WorkRamGlobals::kScreenPhase, 0);
    }
    // One frame of side n's choosing with `buttons` held (the frame before's kept as before).
    static void frame(u32 n, u16 buttons = 0) {
        setRec16(n, kSelHeldBefore, rec16(n, kSelHeld));
        setRec16(n, kSelHeld, buttons);
        gCpu.A6 = record(n);
        gCpu.A4 = record(n ^ 1);
        runPlayerSelection();
    }
    static void press(u32 n, u16 buttons) {
        frame(n, 0);
        frame(n, buttons);
    }
    // Side n choosing its character on (column, row) with `slot` under the cursor.
    static void choosingAt(u32 n, u16 column, u16 row, u8 slot) {
        setRec8(n, kSelPhase, 0);
        setRec8(n, kSelStep, 2);
        setRec16(n, kSelCountdown, 1200);
        setRec16(n, kSelColumn, column);
        setRec16(n, kSelRow, row);
        setRec8(n, kSelSlot, slot);
    }
    // Frames until `done` holds; 0 when it never did within `limit`.
    template <typename Done> static u32 framesUntil(u32 n, u32 limit, Done done) {
        for (u32 i = 1; i <= limit; ++i) {
            frame(n);
            if (done())
                return i;
        }
        return 0;
    }
};

TEST_F(SelectTest, TheCursorPassesOverGapsWrapsAndStaysOffCellsItMayNotEnter) {
    struct Case {
        u16 column, row;
        u16 direction; // bit 0 right, 1 left, 2 down, 3 up
        u16 toColumn, toRow;
        u8 slot;
    };
    const Case cases[] = {
        {6, 3, 1, 0, 3, 0},  // over the 0x3F cell, round to column 0
        {3, 0, 8, 3, 6, 9},  // up from row 0: round to row 7 (0x3F), on to row 6
        {4, 1, 1, 4, 1, 11}, // onto 0x62: side 1's random cell 0x22
        {2, 5, 2, 2, 5, 14}, // onto 0x63: side 1's random cell 0x23
        {1, 2, 2, 1, 2, 12}, // onto an empty cell
        {3, 3, 4, 3, 4, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row << " dir " << c.direction);
        choosingAt(0, c.column, c.row, read8(screenData(kSelectGridOffset) + 8 * c.row + c.column));
        press(0, c.direction);
        EXPECT_EQ(rec16(0, kSelColumn), c.toColumn);
        EXPECT_EQ(rec16(0, kSelRow), c.toRow);
        EXPECT_EQ(rec8(0, kSelSlot), c.slot);
        EXPECT_EQ(rec8(0, kSelRandomCell), 0);
    }
    // Side 0's own random cell 0x20 takes it, with a character from the random table.
    choosingAt(0, 1, 2, 12);
    press(0, 8);
    EXPECT_EQ(rec16(0, kSelRow), 1);
    EXPECT_EQ(rec8(0, kSelRandomCell), 0x20);
    std::vector<u8> table;
    for (u32 i = 0; i < 64; ++i)
        table.push_back(read8(screenData(kRandomCharacterTableOffset) + i));
    EXPECT_NE(std::find(table.begin(), table.end(), rec8(0, kSelSlot)), table.end());
}

TEST_F(SelectTest, AnArmedRandomCellConfirmedWithADirectionHeldGivesAHiddenCharacter) {
    struct Case {
        u16 column, row; // a random cell of side 0
        u16 extra;       // held with the attack button
        u8 slot;         // 0xFF: no hidden choice
    };
    const Case cases[] = {
        {1, 1, 0x0008, 30}, {1, 1, 0x0002, 31}, {5, 5, 0x0004, 30},
        {5, 5, 0x0001, 31}, {1, 1, 0x8000, 21}, {1, 1, 0x0000, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row << " " << c.extra);
        // Sixty frames on the centre cell arm it.
        choosingAt(0, 3, 3, 29);
        setRec8(0, kSelRandomCell, 0);
        setRec8(0, board::PlayerField::kGaugeAttack, 0);
        setRec8(0, board::PlayerField::kRandomSelection, 0);
        setRec8(0, board::PlayerField::kComboCount, 0);
        for (u32 i = 0; i < 60; ++i)
            frame(0);
        ASSERT_EQ(rec8(0, board::PlayerField::kGaugeAttack), 1);
        // On the random cell, confirmed with the direction held too.
        setRec16(0, kSelColumn, c.column);
        setRec16(0, kSelRow, c.row);
        setRec8(0, kSelRandomCell, read8(screenData(kSelectGridOffset) + 8 * c.row + c.column) & 0x23);
        setRec8(0, kSelSlot, 3);
        frame(0, 0);
        frame(0, static_cast<u16>(0x0100 | c.extra));
        EXPECT_EQ(rec8(0, kSelStep), 4);
        if (c.slot == 0xFF) {
            // A plain random pick: its level is drawn at once and the colour rule settles it.
            EXPECT_EQ(rec8(0, board::PlayerField::kGaugeAttack), 0);
            EXPECT_EQ(rec8(0, board::PlayerField::kComboCount), 0);
            EXPECT_NE(rec8(0, kSelDone) & 2, 0);
        } else {
            EXPECT_EQ(rec8(0, kSelSlot), c.slot);
            EXPECT_EQ(rec8(0, board::PlayerField::kComboCount), 0x80);
            EXPECT_EQ(rec16(0, kSelCountdown), 32); // the level is chosen in its phase
        }
        EXPECT_EQ(rec8(0, kSelChosen), rec8(0, kSelSlot));
    }
}

TEST_F(SelectTest, WithoutInputEachChoiceSettlesByItsTimerWithColourAndLevelZero) {
    setRec8(0, kSelSlot, 5);
    setRec8(0, kSelChosen, 9); // another character before: its beaten bits go
    setRec32(0, kSelBeaten, 0x1234);
    gCpu.A6 = record(0);
    resetSelectRecord();
    const u32 confirmed = framesUntil(0, 3000, [] { return (rec8(0, kSelDone) & 1) != 0; });
    // The placing frame, then 1200 frames on the cell.
    EXPECT_EQ(confirmed, 1u + 1200);
    EXPECT_EQ(rec8(0, kSelChosen), 5);
    EXPECT_EQ(rec32(0, kSelBeaten), 0u);
    const u32 levelPhase = framesUntil(0, 3000, [] { return rec8(0, kSelPhase) == 2; });
    EXPECT_EQ(levelPhase, 32u);
    const u32 levelSettled = framesUntil(0, 3000, [] { return (rec8(0, kSelDone) & 2) != 0; });
    EXPECT_EQ(levelSettled, 1u + 600);
    EXPECT_EQ(rec8(0, kSelColour), 0);
    EXPECT_EQ(rec8(0, kSelLevel), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kChosenColour), 0);
    EXPECT_EQ(framesUntil(0, 3000, [] { return rec8(0, kSelPhase) == 4; }), 32u);
    const u32 speedSettled = framesUntil(0, 3000, [] { return (rec8(0, kSelDone) & 4) != 0; });
    EXPECT_EQ(speedSettled, 1u + 600);
    EXPECT_EQ(wram8(WorkRamGlobals::kScreenPhase), 1); // the speed is taken
    EXPECT_EQ(wram8(WorkRamGlobals::kSpeedIndex), 6);  // choice 1 on setting 3
    EXPECT_EQ(framesUntil(0, 3000, [] { return rec8(0, kSelPhase) == 6; }), 32u);
    frame(0);
    EXPECT_EQ(wram8(WorkRamGlobals::kLowerState2), 1); // side 0 finished
    EXPECT_EQ(rec8(0, kSelSettled), 7);
}

TEST_F(SelectTest, TheSecondSideToSettleOnTheSameChoiceGetsTheOtherColour) {
    struct Case {
        u16 button; // the level's confirming press
        u8 otherColour;
        u8 colour;
    };
    const Case cases[] = {
        {0x0100, 0, 1}, // a light button asks colour 0: taken, so 1
        {0x1000, 1, 0}, // a heavy button asks colour 1: taken, so 0
        {0x1000, 0, 1}, // no clash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        setWram8(WorkRamGlobals::kHumanSides, 3);
        setRec8(1, kSelSlot, 7);
        setRec8(1, kSelLevel, 0);
        setRec8(1, kSelColour, c.otherColour);
        setRec8(1, kSelDone, 2);
        setRec8(0, kSelPhase, 2);
        setRec8(0, kSelStep, 2);
        setRec16(0, kSelCountdown, 600);
        setRec8(0, kSelSlot, 7);
        setRec8(0, kSelLevel, 0);
        press(0, c.button);
        EXPECT_EQ(rec8(0, kSelStep), 4);
        EXPECT_EQ(rec8(0, kSelColour), c.colour);
    }
}

TEST_F(SelectTest, TheSpeedIsAskedOnceAndOnlyWithTheFasterSettings) {
    struct Case {
        u8 setting;
        u8 taken; // A5+0x13: the other side chose already
        bool asked;
    };
    const Case cases[] = {{3, 0, true}, {2, 0, false}, {0, 0, false}, {3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.setting) << " " << int(c.taken));
        setWram8(WorkRamGlobals::kGameSpeedSetting, c.setting);
        setWram8(WorkRamGlobals::kScreenPhase, c.taken);
        setWram8(WorkRamGlobals::kLowerState2, 0);
        setRec8(0, kSelSettled, 3); // character and level kept from the screen before
        setRec16(0, kSelCountdown, 0);
        gCpu.A6 = record(0);
        resetSelectRecord();
        frame(0); // placing: settled, so on to the level phase and at once the speed phase
        EXPECT_EQ(rec8(0, kSelPhase), c.asked ? 4 : 6);
        EXPECT_EQ(rec16(0, kSelCountdown), c.asked ? 600 : 0);
        EXPECT_EQ(wram8(WorkRamGlobals::kLowerState2), c.asked ? 0 : 1);
    }
}

TEST_F(SelectTest, ExactlyA500HeldAtTheCloseCountsEveryCharacterBeatenAndSkipsTheVersus) {
    struct Case {
        u16 held;
        u8 seriesRequest;
        bool skips;
    };
    const Case cases[] = {{0xA500, 0, true}, {0xA501, 0, false}, {0x2500, 0, false}, {0xA500, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        setWram8(WorkRamGlobals::kRouteSkip, 0);
        setRec32(0, kSelBeaten, 0);
        setRec8(0, board::PlayerField::kSeriesRequest, c.seriesRequest);
        setRec16(0, kSelHeld, c.held);
        gCpu.A0 = record(0);
        checkRouteSkipInput();
        EXPECT_EQ(rec32(0, kSelBeaten), c.skips ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(wram8(WorkRamGlobals::kRouteSkip), c.skips ? 1 : 0);
    }
    // The versus screen then ends at its set-up: on to the stage introduction.
    setWram8(WorkRamGlobals::kRouteSkip, 1);
    setWram16(WorkRamGlobals::kMatchState, 2);
    setWram16(WorkRamGlobals::kRoundState, 2);
    setWram16(WorkRamGlobals::kLowerState1, 0);
    runPreMatchScreens();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 4);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 0);
}

TEST_F(SelectTest, TheStageIntroductionStopsAtItsFirstFailedTake) {
    // Arrangement 6 asks 13 objects after testing for 10: with 10 free it makes 10 and leaves
    // the tenth as it made it.
    setWram16(WorkRamGlobals::kFightState, 6);
    setWram8(WorkRamGlobals::kHumanSides, 1);
    setWram8(WorkRamGlobals::kLoopFrameCounter, 2);
    setWram8(WorkRamGlobals::kScreenBusy, 0);
    std::vector<BoardAddress> taken;
    while (wram8(WorkRamGlobals::kEffectPoolCount) > 10) {
        takeEffectObject();
        taken.push_back(gCpu.A4);
    }
    setWram16(WorkRamGlobals::kLowerState2, 0);
    setWram16(WorkRamGlobals::kLowerState1, 2);
    setWram16(WorkRamGlobals::kRoundState, 0);
    runStageIntroScreen();
    EXPECT_EQ(wram8(WorkRamGlobals::kEffectPoolCount), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState2), 2);
    // The made objects in the order they were taken: subtypes 3, 3, 3, 5, 5, 1, 2, 2, 2, 0.
    const u8 subtypes[10] = {3, 3, 3, 5, 5, 1, 2, 2, 2, 0};
    u32 found = 0;
    for (u32 i = 0; i < 32; ++i) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i) * 0x80);
        if (read8(o + 2) != 0x0E)
            continue;
        ++found;
        EXPECT_EQ(read8(o), 1) << "object " << i << " taken twice";
    }
    EXPECT_EQ(found, 10u);
    // The tenth follows F1 (record 0) with the variant: nothing of the eleventh's was written into it.
    BoardAddress tenth = 0;
    for (u32 i = 0; i < 32; ++i) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i) * 0x80);
        if (read8(o + EffectField::kObjectType) == 0x0E &&
            read8(o + EffectField::kObjectSubtype) == subtypes[9] &&
            read16(o + EffectField::kParent) == wordFromAddress(record(0)))
            tenth = o;
    }
    ASSERT_NE(tenth, 0u);
    EXPECT_EQ(read8(tenth + EffectField::kSpawnVariant), 2);
}

} // namespace

namespace {

// The pre-match screens of match state 2 and 4, with side 0 human against record 1.
class PreMatchTest : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        setWram16(WorkRamGlobals::kMatchState, 2);
        setWram16(WorkRamGlobals::kRoundState, 0);
        setWram16(WorkRamGlobals::kLowerState1, 0);
        setWram8(WorkRamGlobals::kScreenBusy, 0);
        setRec8(0, board::PlayerField::kCharacterSlot, 3);
    }
    static void frameWith(u16 side0Buttons) {
        setWram16(WorkRamGlobals::kSide1Previous, wram16(WorkRamGlobals::kSide1Input));
        setWram16(WorkRamGlobals::kSide1Input, side0Buttons);
        runPreMatchScreens();
    }
};

TEST_F(PreMatchTest, TheStoryIsShownOnceForACharacterWithItsLineInAWindow) {
    frameWith(0); // set-up
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState1), 2);
    EXPECT_EQ(rec8(0, kSelStory) & 1, 1);
    u32 frames = 0;
    while (wram16(WorkRamGlobals::kLowerState2) != 6 && frames < 100) {
        frameWith(0);
        ++frames;
    }
    EXPECT_EQ(frames, 1u + 24 + 1);                      // objects, 24 frames to the music, the line
    EXPECT_EQ(wram8(WorkRamGlobals::kStoryLineByte), 4); // the character's one line: text 1 + slot
    bool window = false;
    for (u32 s = 0; s < 7; ++s) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s) * 0x200);
        window = window || (read8(o) != 0 && read8(o + MessageWindowField::kObjectType) == 1 &&
                            read32(o + MessageWindowField::kText) != 0);
    }
    EXPECT_TRUE(window);
    // A press shows the rest of the line; the next has number 0: on to the versus screen.
    frameWith(0x0100);
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState2), 8);
    frameWith(0);
    frameWith(0x0100);
    frameWith(0);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 2);
    // A second match with the same character goes straight past the story.
    setWram16(WorkRamGlobals::kRoundState, 0);
    setWram16(WorkRamGlobals::kLowerState1, 0);
    frameWith(0);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 2);
}

TEST_F(PreMatchTest, TheVersusScreenRunsItsBeatsAndAPressJumpsToTheHold) {
    setWram16(WorkRamGlobals::kRoundState, 2);
    frameWith(0); // set-up
    ASSERT_EQ(wram16(WorkRamGlobals::kLowerState1), 2);
    std::vector<u32> beats;
    u32 frame = 0;
    for (; frame < 2000 && wram16(WorkRamGlobals::kMatchState) == 2; ++frame) {
        const u8 before = wram8(WorkRamGlobals::kScreenPhase);
        frameWith(0);
        if (wram8(WorkRamGlobals::kScreenPhase) != before)
            beats.push_back(wram8(WorkRamGlobals::kScreenPhase));
    }
    // Beats 1-5 as the counter reaches 3, 3, 15, 32 and 64, the hold (0xFF) and back to 0.
    EXPECT_EQ(beats, (std::vector<u32>{1, 2, 3, 4, 5, 0xFF, 0}));
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 4);
    // A press in the first beat goes straight to the 192-frame hold.
    setWram16(WorkRamGlobals::kMatchState, 2);
    setWram16(WorkRamGlobals::kRoundState, 2);
    setWram16(WorkRamGlobals::kLowerState1, 0);
    frameWith(0);
    frameWith(0);
    frameWith(0);
    frameWith(0x0100);
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState2), 14);
    EXPECT_EQ(wram8(WorkRamGlobals::kScreenSkip), 0xFF);
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerCountdown2), 192);
}

// The versus screen's parts need fourteen free effect slots: with thirteen it makes none and tries
// again each frame; a fourteenth free slot and the set is made that frame.
TEST_F(PreMatchTest, TheVersusPartsWaitForFourteenFreeSlotsTryingEachFrame) {
    setWram16(WorkRamGlobals::kRoundState, 2);
    frameWith(0); // set-up
    ASSERT_EQ(wram16(WorkRamGlobals::kLowerState1), 2);
    const u16 step = wram16(WorkRamGlobals::kLowerState2);
    std::vector<board::BoardAddress> held;
    while (wram8(WorkRamGlobals::kEffectPoolCount) > 13) {
        board::takeEffectObject();
        held.push_back(board::gCpu.A4);
    }
    for (u32 n = 0; n < 3; ++n) {
        frameWith(0);
        EXPECT_TRUE(effectsOfType(0x13).empty()) << n;
        EXPECT_EQ(wram16(WorkRamGlobals::kLowerState2), step) << n;
    }
    board::gCpu.A6 = held.back();
    board::releaseEffectObject();
    frameWith(0);
    EXPECT_FALSE(effectsOfType(0x13).empty());
    EXPECT_EQ(wram16(WorkRamGlobals::kLowerState2), step + 2);
}

} // namespace
