/*
 * Runs the flow's per-pass routines on the board that GameFlowTest sets up and reads the results
 * back from work RAM and the player records. A test writes the globals a routine depends on, calls
 * it once or in a loop, and compares the state or the number of passes. State stays in place
 * between the cases of one test, so each loop sets again what the previous case may have changed.
 * AttractTest adds ranking tables and a helper that drives the attract modes from one to the next.
 * Loops that wait for a change have an upper limit, so a routine that never finishes fails the
 * test and doesn't hang it.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/backdrop_flash.h"
#include "game/program/flow/play/attract_flow.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/in_game_task.h"
#include "game/program/flow/play/record_trails.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/tests/game_flow_fixture.h"

#include <set>
#include <vector>

using namespace board;

namespace {

using FlowSupportTest = GameFlowTest;

// A ring is 0x400 bytes of 8-byte entries. The offset moves on before the entry is written: 0x3F8
// + 8 = 0x400 wraps to 0, and the new entry is found at the start of the ring, with the frame
// pointer first and X at byte 4.
TEST_F(FlowSupportTest, ATrailOffsetWrapsAtTheRingsEnd) {
    setWram16(WorkRamGlobals::kFightState, 0);
    setWram16(WorkRamGlobals::kTrailOffsets, 0x3F8);
    setRec16(0, board::PlayerField::kX, 0x0123);
    setRec32(0, board::PlayerField::kFramePointer, 0x02001000);
    setRec8(0, board::PlayerField::kFacing, 1);
    recordTrails();
    EXPECT_EQ(wram16(WorkRamGlobals::kTrailOffsets), 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kTrailRings), 0x82001000u); // facing sets bit 31
    EXPECT_EQ(wram16(WorkRamGlobals::kTrailRings + 4), 0x0123);
    EXPECT_EQ(wram16(WorkRamGlobals::kTrailOffsets + 2), 8); // record 1's ring moved on from 0
}

// With start pressed, 0x11 has bits 0 and 4 held and gives the code for bit 0, 0x19; 0x30 gives
// the code for bit 4, 0x1E. No button gives 0x18. Without start the same 0x11 gives 0x02. All five
// codes differ, so a value left over from the previous case can't pass for the right one.
TEST_F(FlowSupportTest, TheStartButtonCodeTakesTheLowestHeldButton) {
    struct Case {
        u8 held;
        bool start;
        u8 code;
    } const cases[] = {
        {0x11, true, 0x19}, {0x00, true, 0x18}, {0x30, true, 0x1E}, {0x40, true, 0x1C}, {0x11, false, 0x02}};
    setWram8(WorkRamGlobals::kHumanSides, 1);
    setWram16(WorkRamGlobals::kSettingRecord, 0);
    for (const Case& c : cases) {
        setWram8(WorkRamGlobals::kSystemNewest, c.start ? 1 : 0);
        setRec8(0, board::PlayerField::kHeldButtons, c.held);
        gCpu.A0 = record(0);
        latchStartButtonCode();
        EXPECT_EQ(rec8(0, board::PlayerField::kOtherMessage), c.code) << std::hex << int(c.held);
    }
}

// The override is 0 before the first pass, so the loop must run the routine once before testing
// it. The count includes the pass that brings the override back to 0, and by then the request bit
// in record 2 is cleared.
TEST_F(FlowSupportTest, ABackdropFlashEndsInItsSixteenthPass) {
    setRec8(2, board::PlayerField::kGuardCrushBits, 4);
    u32 passes = 0;
    do {
        runBackdropFlash();
        ++passes;
    } while (wram8(WorkRamGlobals::kLayerOverride) != 0 && passes < 40);
    EXPECT_EQ(passes, 16u);
    EXPECT_EQ(rec8(2, board::PlayerField::kGuardCrushBits), 0);
    EXPECT_EQ(read16(boardAddress(0x2CFE0)), 0xF00F);
    // Started while an override is on, it does nothing and the requests stay.
    setRec8(0, board::PlayerField::kGuardCrushBits, 1);
    setWram8(WorkRamGlobals::kLayerOverride, 40);
    runBackdropFlash();
    EXPECT_EQ(wram8(WorkRamGlobals::kLayerOverride), 40);
    EXPECT_EQ(rec8(0, board::PlayerField::kGuardCrushBits), 1);
}

using InGameTaskTest = GameFlowTest;

// Index 6 gives six extra passes spread over 32 counter values, with gaps of 5 or 6, so 38 updates
// happen in the time of 32. Index 0 gives none and index 1 a single one, at 15.
TEST_F(InGameTaskTest, TheSpeedIndexGivesItsExtraPassesInEvery32) {
    struct Case {
        u8 index;
        std::vector<u32> passes;
    } const cases[] = {{6, {2, 7, 12, 18, 23, 28}}, {0, {}}, {1, {15}}};
    setWram8(WorkRamGlobals::kSpeedControl, 1);
    for (const Case& c : cases) {
        setWram8(WorkRamGlobals::kSpeedIndex, c.index);
        std::vector<u32> extra;
        for (u32 pass = 0; pass < 32; ++pass) {
            setWram8(WorkRamGlobals::kLoopFrameCounter, static_cast<u8>(pass));
            updateGameSpeed();
            // The request is answered by a second call with the same frame counter. That call has
            // to clear it, or the next counter value would be recorded as an extra pass too.
            if (wram8(WorkRamGlobals::kExtraRequest) != 0) {
                extra.push_back(pass);
                updateGameSpeed(); // the extra pass itself
                EXPECT_EQ(wram8(WorkRamGlobals::kFrameHoldFlag), 0xFF);
                EXPECT_EQ(wram8(WorkRamGlobals::kExtraRequest), 0);
            }
        }
        EXPECT_EQ(extra, c.passes) << int(c.index);
    }
}

// Fixture for the attract cycle, where each pass goes through runAttractPass and kTopMode tells
// which mode is on.
class AttractTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        resetRankingTables(); // as the reset leaves them, for the ranking page
    }
    // The modes the cycle goes through, every fade ending at once, until `last` is reached.
    static std::vector<u16> modesUntil(u16 last) {
        std::vector<u16> modes{wram16(WorkRamGlobals::kTopMode)};
        for (u32 pass = 0; pass < 5000 && modes.back() != last; ++pass) {
            setWram8(WorkRamGlobals::kFadeRequested, 0);
            runAttractPass();
            if (wram16(WorkRamGlobals::kTopMode) != modes.back())
                modes.push_back(wram16(WorkRamGlobals::kTopMode));
        }
        return modes;
    }
};

// With kFirstAttract at 0xFF the cycle goes from mode 0 straight to 6; with 0 it also passes
// through 2 and 4. Both the mode and the sub-mode are reset, since the case before ends in mode
// 12.
TEST_F(AttractTest, TheFirstCycleAfterBootSkipsTheFirstRankingPage) {
    struct Case {
        u8 firstAttract;
        std::vector<u16> modes;
    } const cases[] = {{0xFF, {0, 6, 8, 10, 12}}, {0, {0, 2, 4, 6, 8, 10, 12}}};
    for (const Case& c : cases) {
        setWram16(WorkRamGlobals::kTopMode, 0);
        setWram16(WorkRamGlobals::kSubMode, 0);
        setWram8(WorkRamGlobals::kFirstAttract, c.firstAttract);
        EXPECT_EQ(modesUntil(12), c.modes) << int(c.firstAttract);
    }
}

// Mode 28 leads to 30 and mode 50 back to 12. Both ends move the ranking page on by 2, and after
// 10 it returns to 0, so seven ends starting from page 0 give 2, 4, 6, 8, 10, 0, 2.
TEST_F(AttractTest, TheCycleEndsAlternateAndTheRankingPageRunsTo10) {
    std::vector<u16> modes;
    std::vector<u8> pages;
    for (u32 end = 0; end < 7; ++end) {
        setWram16(WorkRamGlobals::kTopMode, end % 2 == 0 ? 28 : 50);
        runAttractPass();
        modes.push_back(wram16(WorkRamGlobals::kTopMode));
        pages.push_back(wram8(WorkRamGlobals::kRankingPage));
    }
    EXPECT_EQ(modes, (std::vector<u16>{30, 12, 30, 12, 30, 12, 30}));
    EXPECT_EQ(pages, (std::vector<u8>{2, 4, 6, 8, 10, 0, 2}));
}

TEST_F(AttractTest, TheTitleStays128PassesAfterItsFadeIn) {
    setWram16(WorkRamGlobals::kTopMode, 12);
    runAttractPass(); // set-up, the fade-in starts
    ASSERT_EQ(wram16(WorkRamGlobals::kSubMode), 2);
    setWram8(WorkRamGlobals::kFadeRequested, 0);
    runAttractPass(); // the fade-in has ended
    ASSERT_EQ(wram16(WorkRamGlobals::kSubMode), 4);
    u32 passes = 0;
    // The sub-mode is already 4, so only the waiting passes are counted, including the last one,
    // which leaves mode 12.
    while (wram16(WorkRamGlobals::kTopMode) == 12 && passes < 1000) {
        runAttractPass();
        ++passes;
    }
    EXPECT_EQ(passes, 128u);
    EXPECT_EQ(read16(boardAddress(0x207BC)), 0x150); // the logo's first tile
}

TEST_F(AttractTest, TheDemonstrationFights1200PassesAtFullVitalityWithoutTheHiddenCharacters) {
    setWram16(WorkRamGlobals::kTopMode, 20);
    runAttractPass(); // prepare
    runAttractPass(); // start
    ASSERT_EQ(wram16(WorkRamGlobals::kMatchState), 2);
    const std::set<u8> never = {10, 18, 19, 20, 21, 23};
    EXPECT_EQ(never.count(rec8(0, board::PlayerField::kCharacterSlot)) +
                  never.count(rec8(1, board::PlayerField::kCharacterSlot)),
              0u);
    u32 passes = 0;
    while (wram16(WorkRamGlobals::kMatchState) == 2 && passes < 2000) {
        runAttractPass();
        // The pass that ends the fight is counted but its vitality isn't checked, because the
        // state has already moved on from 2.
        if (wram16(WorkRamGlobals::kMatchState) == 2) {
            EXPECT_EQ(rec16(0, board::PlayerField::kVitality), 144);
            EXPECT_EQ(rec16(1, board::PlayerField::kTrailStart), 144);
        }
        ++passes;
    }
    EXPECT_EQ(passes, 1201u); // 1200 fight passes, then the one that ends it
    runAttractPass();
    EXPECT_EQ(wram16(WorkRamGlobals::kTopMode), 22);

    // One demonstration shows only two characters, so 500 more picks are made to test the
    // exclusion properly. More than 20 different slots must turn up, which shows that the excluded
    // ones are missing by choice and not for lack of picks. When both records get the same slot,
    // record 0 must have the alternate colour.
    std::set<u8> picked;
    setWram16(WorkRamGlobals::kRandomState, 0x01C3); // a zero state stays zero
    for (u32 i = 0; i < 500; ++i) {
        pickDemoCharacters();
        picked.insert(rec8(0, board::PlayerField::kCharacterSlot));
        picked.insert(rec8(1, board::PlayerField::kCharacterSlot));
        if (rec8(0, board::PlayerField::kCharacterSlot) == rec8(1, board::PlayerField::kCharacterSlot)) {
            EXPECT_EQ(rec8(0, board::PlayerField::kAlternateColour), 1);
        }
    }
    for (u8 slot : never)
        EXPECT_EQ(picked.count(slot), 0u) << int(slot);
    EXPECT_GT(picked.size(), 20u);
}

// Value 3 presses both start buttons, yet kSidesInPlay becomes 2, side 1's bit alone, and
// kSide1Credits drops from 3 to 0. A later press by side 0 changes nothing: the value stays 2 and
// doesn't become 3.
TEST_F(AttractTest, FreePlayWithOneSideAllowedStartsSide1AloneWhenBothPress) {
    setWram8(WorkRamGlobals::kFreePlay, 1);
    setWram8(WorkRamGlobals::kEntryAllowed, 0);
    setWram8(WorkRamGlobals::kSide1Credits, 3);
    pressStart(3);
    takeFreePlayStarts();
    EXPECT_EQ(wram8(WorkRamGlobals::kSidesInPlay), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Credits), 0);
    pressStart(1);
    takeFreePlayStarts();
    EXPECT_EQ(wram8(WorkRamGlobals::kSidesInPlay), 2);
}

TEST_F(AttractTest, ACreditOrACountedCoinOpensTheCreditScreen) {
    struct Case {
        s32 offset;
        u8 value;
    } const cases[] = {{0x76, 1}, {0x71, 1}, {0x7E, 1}, {0x79, 1}};
    // The call log and the four counters are cleared for each case, so a task creation or a count
    // from the case before can't satisfy the check. A value of 1 is enough to have the credit
    // screen task created in slot 4.
    for (const Case& c : cases) {
        calls.clear();
        for (s32 b : {WorkRamGlobals::kSide1Credits, WorkRamGlobals::kSide1Coins,
                      WorkRamGlobals::kSide2Credits, WorkRamGlobals::kSide2Coins})
            setWram8(b, 0);
        setWram8(c.offset, c.value);
        checkAttractStart();
        EXPECT_NE(std::find(calls.begin(), calls.end(), Call{"create", 4, routineHandle(&creditScreenTask)}),
                  calls.end())
            << std::hex << c.offset;
        write8(slot(4), 0); // the slot free again for the next case
    }
}

} // namespace
