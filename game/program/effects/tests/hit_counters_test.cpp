/*
 * Plays out series of hits on the two counter objects of the round flow pool and checks what they
 * draw, what they score and which labels they make. A test sets a player's hit count or finish
 * code and runs frame(); the counter of that side reacts by changing its mode, adding BCD points
 * to the player's score or spawning a label object of type 3 or 4. Labels run in the same pool,
 * and a label of type 3 moves its counter in turn. Most tests loop over a table of cases and call
 * restart() for each, which rebuilds the pool but does not itself put back the work RAM globals a
 * case has changed.
 */
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_data.h"
#include "game/program/effects/round_flow_fields.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/display_queues.h"

#include <set>
#include <vector>

namespace {

using namespace board;
using H = HitCounterField;
using PF = PlayerField;

// The two hit counters of a fight between the players at A5+0x400 and A5+0x800, run frame by
// frame as the fight pass runs them.
class HitCountersTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        restart();
    }
    // Fresh counters and scores, as at a fight start.
    static void restart() {
        // The pool is rebuilt first, which drops the counters and labels of the case before; the
        // two pair records name the players before the counters are spawned.
        setupRoundFlowPool();
        setWram16(WorkRamGlobals::kPairRecordA, wordFromAddress(player(0)));
        setWram16(WorkRamGlobals::kPairRecordB, wordFromAddress(player(1)));
        for (u32 n = 0; n < 2; ++n) {
            write8(player(n) + PF::kComboDisplay, 0);
            // With the scores at zero a case can compare the whole score with the points it
            // expects.
            write32(player(n) + PF::kScore, 0);
        }
        spawnHitCounterDisplays();
        frame(); // their init
    }
    static void frame() {
        gCpu.D1 = 0;
        // The lists are emptied before the pass, so shown() sees what this pass queued and nothing
        // older.
        resetDisplayLists();
        runRoundFlowObjects();
    }
    // Searches the pool's eight records, 0x80 bytes apart, for an active object of type 2 whose
    // subtype is the side. Returns 0 if there is none.
    static BoardAddress counter(u8 side) {
        for (u32 n = 0; n < 8; ++n) {
            const BoardAddress r = wram(kObjectPools[kRoundFlowPool].firstRecord) + 0x80 * n;
            if (read8(r + H::kActive) != 0 && read8(r + H::kObjectType) == 2 &&
                read8(r + H::kObjectSubtype) == side)
                return r;
        }
        return 0;
    }
    // Collects active objects of one type in pool order, whichever side they belong to; type 3 is
    // the combo finish label and type 4 the event label.
    static std::vector<BoardAddress> labels(u8 type) {
        std::vector<BoardAddress> out;
        for (u32 n = 0; n < 8; ++n) {
            const BoardAddress r = wram(kObjectPools[kRoundFlowPool].firstRecord) + 0x80 * n;
            if (read8(r + H::kActive) != 0 && read8(r + H::kObjectType) == type)
                out.push_back(r);
        }
        return out;
    }
    static bool shown(BoardAddress r) {
        // Two priorities share a list: priorities 4 and 5 both give list 4. Only the word just
        // below the list's top is compared, so the result is also false when another object holds
        // that place.
        const u32 list = 2 + read8(r + H::kDisplayPriority) / 2;
        return wram8(displayListCount(list)) != 0 &&
               read16(wram(kDisplayLists[list].top - 2)) == wordFromAddress(r);
    }
    static void setCount(u32 side, u8 count) { write8(player(side) + PF::kComboDisplay, count); }
    static u32 score(u32 side) { return read32(player(side) + PF::kScore); }
};

// The units digit is the first entry and the tens digit the second: 47 gives tiles 0x357 and
// 0x354. Below ten the second entry is tile 0x020, and 120 is drawn as 99.
TEST_F(HitCountersTest, ASeriesShowsNothingAShakingDigitABlinkingDigitOrTwoDigitsByItsLength) {
    struct Case {
        u8 count;
        u8 mode;
        u16 first, second; // the tiles of the first two entries
    } const cases[] = {{1, 0, 0, 0},
                       {2, 0x1A, 0x352, 0x020},
                       {7, 0x1A, 0x357, 0x020},
                       {8, 0x1C, 0x358, 0x020},
                       {9, 0x1C, 0x359, 0x020},
                       {10, 0x1E, 0x350, 0x351},
                       {47, 0x1E, 0x357, 0x354},
                       {120, 0x1E, 0x359, 0x359}};
    for (const Case& c : cases) {
        // The count is a u8, which a stream would print as a character, hence the cast.
        SCOPED_TRACE(int(c.count));
        restart();
        const BoardAddress r = counter(0);
        ASSERT_NE(r, 0u);
        setCount(0, c.count);
        // Sets keep the distinct values seen over 24 frames, so a shaking digit leaves several
        // picture offsets and a blinking one leaves two attributes.
        std::set<u32> offsets;
        std::set<u16> attributes;
        bool everShown = false;
        for (u32 f = 0; f < 24; ++f) {
            frame();
            everShown |= shown(r);
            offsets.insert(read32(r + H::kPictureOffsets));
            attributes.insert(read16(r + H::kFirstAttribute));
        }
        EXPECT_EQ(read8(r + H::kMode), c.mode);
        // A single hit stays in mode 0 and draws nothing, so there is no picture to check.
        if (c.mode == 0) {
            EXPECT_FALSE(everShown);
            continue;
        }
        EXPECT_TRUE(everShown);
        // The frame and the picture both lie inside the counter's own record: the frame pointer
        // leads to the frame, and the frame's long at +4 to the picture.
        EXPECT_EQ(read32(r + H::kFramePointer), r + H::kOwnFrame);
        EXPECT_EQ(read32(r + H::kOwnFrame + 4), r + H::kPicture);
        EXPECT_EQ(read16(r + H::kPicture), 0x000C);
        EXPECT_EQ(read16(r + H::kPicture + 2), 4);
        EXPECT_EQ(read16(r + H::kPicture + 4), 2);
        EXPECT_EQ(read32(r + H::kFixedEntry), 0x01170ACDu);
        EXPECT_EQ(read16(r + H::kFirstDigit), c.first);
        EXPECT_EQ(read16(r + H::kSecondDigit), c.second);
        EXPECT_EQ(read16(r + H::kX), 64);
        if (c.mode == 0x1A) {
            EXPECT_GT(offsets.size(), 2u) << "shakes";
            EXPECT_EQ(attributes, std::set<u16>{0x15});
        } else {
            EXPECT_EQ(offsets.size(), 1u);
            EXPECT_EQ(attributes, (std::set<u16>{0x15, 0x16})) << "blinks";
        }
    }
}

// From 15 hits on the bonus is 5000 plus 1000 for each further hit, up to 99 of them: 20 hits give
// 10000, 114 give 5000 + 99000 = 104000, and 120 give no more. The label number is the count less
// 2, at most 12, so 9 hits give label 7.
TEST_F(HitCountersTest, TheSeriesBonusFollowsItsLengthAndLongSeriesCountOnInThousands) {
    struct Case {
        u8 count;
        u32 points; // BCD
        s32 label;  // the combo finish label's number, -1 none
    } const cases[] = {{2, 0x300, 0},     {9, 0x2600, 7},      {15, 0x5000, 12},   {16, 0x6000, 12},
                       {20, 0x10000, 12}, {114, 0x104000, 12}, {120, 0x104000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count));
        restart();
        setCount(0, c.count);
        frame();
        frame();
        // The bonus is paid when the count falls back to zero, not while the series runs.
        setCount(0, 0); // the series ends
        frame();
        EXPECT_EQ(score(0), c.points);
        EXPECT_EQ(score(1), 0u);
        const auto made = labels(3);
        ASSERT_EQ(made.size(), c.label < 0 ? 0u : 1u);
        if (c.label < 0)
            continue;
        EXPECT_EQ(read8(made[0] + H::kObjectSubtype), c.label);
        // The label keeps the address word of the counter that made it.
        EXPECT_EQ(read16(made[0] + HitLabelField::kCounter), wordFromAddress(counter(0)));
    }
}

TEST_F(HitCountersTest, NoBonusForTheComputerOrWithScoringOffAndTheLabelStillComes) {
    struct Case {
        const char* name;
        s32 global;
        bool computer;
    } const cases[] = {{"scoring off", WorkRamGlobals::kScoringOff, false},
                       {"versus", WorkRamGlobals::kVersus, false},
                       {"computer", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // A global of 0 in the table means that the case sets no global and relies on the player's
        // computer flag instead.
        if (c.global != 0)
            setWram8(c.global, 0xFF);
        write8(player(0) + PF::kCpuControlled, c.computer ? 1 : 0);
        setCount(0, 5);
        frame();
        setCount(0, 0);
        frame();
        EXPECT_EQ(score(0), 0u);
        EXPECT_EQ(labels(3).size(), 1u);
        // restart() writes neither of these two, so each case undoes its own setting before the
        // next begins.
        if (c.global != 0)
            setWram8(c.global, 0);
        write8(player(0) + PF::kCpuControlled, 0);
    }
}

// An event code with bit 7 set makes its label and points once; a code whose low nibble is 7
// hides a running bonus label but not the hit counter.
TEST_F(HitCountersTest, EventCodesMakeTheirLabelAndPointsOnce) {
    struct Case {
        u8 code;
        u32 points;
        u8 modeBefore, modeAfter;
    } const cases[] = {{0x88, 0x30000, 0, 0}, {0x8A, 0x10000, 0, 0}, {0xA9, 0x3000, 0, 0}, {0x83, 0, 0, 0},
                       {0x87, 0, 4, 0},       {0x87, 0, 0x1A, 0x1A}, {0x83, 0, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.code) << " in mode " << int(c.modeBefore));
        restart();
        const BoardAddress r = counter(1);
        // Mode 0x1A is reached with a real series of three hits; mode 4 is asked for by writing it
        // as the player's event code.
        if (c.modeBefore == 0x1A) {
            setCount(1, 3);
            frame();
        } else if (c.modeBefore != 0) {
            write8(player(1) + PF::kEventCode, c.modeBefore);
            frame();
        }
        // Taken after the earlier mode was entered, so the points of that mode's own label stay
        // out of the difference.
        const u32 before = score(1);
        write8(player(1) + PF::kFinishKind, c.code);
        frame();
        frame();
        // Clearing bit 7 is what makes the event happen once: 0x88 becomes 0x08, and the second
        // pass finds nothing new. Otherwise there would be two labels and twice the points.
        EXPECT_EQ(read8(player(1) + PF::kFinishKind), c.code & 0x7F);
        EXPECT_EQ(read8(r + H::kMode), c.modeAfter);
        const auto made = labels(4);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(read8(made[0] + H::kObjectSubtype), c.code & 0x7F);
        EXPECT_EQ(read8(made[0] + H::kPieceSide), 1);
        // A bonus label's own points (mode 4: 1000) came before the event's.
        EXPECT_EQ(score(1) - before, c.points);
    }
}

TEST_F(HitCountersTest, NothingRunsWhileTheLayerOverrideIsSetAndPendingEventsWaitForIt) {
    setWram8(WorkRamGlobals::kLayerOverride, 0xFF);
    write8(player(0) + PF::kFinishKind, 0x88);
    setCount(0, 4);
    // Five passes with both a count and an event waiting must change nothing, yet neither is lost:
    // the first pass after the override clears handles both.
    for (u32 f = 0; f < 5; ++f)
        frame();
    EXPECT_EQ(read8(counter(0) + H::kMode), 0);
    EXPECT_TRUE(labels(4).empty());
    EXPECT_EQ(score(0), 0u);
    setWram8(WorkRamGlobals::kLayerOverride, 0);
    frame();
    EXPECT_EQ(read8(counter(0) + H::kMode), 0x1A);
    EXPECT_EQ(labels(4).size(), 1u);
    EXPECT_EQ(score(0), 0x30000u);
}

TEST_F(HitCountersTest, AfterTheDecisionACounterParksAndEndsAtPhaseFour) {
    for (const u8 side : {0, 1}) {
        SCOPED_TRACE(int(side));
        restart();
        setWram8(WorkRamGlobals::kRoundOver, 1);
        setCount(side, 12);
        frame();
        const BoardAddress r = counter(side);
        EXPECT_EQ(read16(r + H::kX), side == 0 ? 32 : 288);
        // A wrong x is planted so that the later check proves the counter writes its place again,
        // instead of finding the value left from the first pass.
        write16(r + H::kX, 100); // the parked step holds it there
        frame();
        EXPECT_EQ(read8(r + H::kModeStep), 6);
        frame();
        EXPECT_EQ(read16(r + H::kX), side == 0 ? 32 : 288);
        EXPECT_TRUE(shown(r));
        // In phase 4 the counter is no longer queued for display but keeps its record.
        setWram8(WorkRamGlobals::kRoundFlowPhase, 4);
        frame();
        frame();
        EXPECT_FALSE(shown(r));
        EXPECT_EQ(read8(r + H::kActive), 1) << "a counter lives until the pools are reset";
        // Both globals go back to 0 here because the second side's case starts from restart(),
        // which does not write them.
        setWram8(WorkRamGlobals::kRoundOver, 0);
        setWram8(WorkRamGlobals::kRoundFlowPhase, 0);
    }
}

// The combo finish label slides in beside its counter and pushes the counter by eight times its
// block's shift over its ten entry frames, holds 52 frames and goes; a new series ends it at once.
TEST_F(HitCountersTest, TheComboFinishLabelPushesItsCounterAsideAndGoes) {
    struct Case {
        u8 side, count;
        s16 labelX; // where it starts
        s16 push;   // the counter's move over the entry
        bool newSeries;
    } const cases[] = {{0, 2, -96, -32, false},  {0, 15, -96, -32, false}, {1, 2, 496, -32, false},
                       {1, 5, 480, -48, false},  {1, 7, 464, -64, false},  {1, 9, 448, -80, false},
                       {1, 15, 448, -80, false}, {0, 3, -96, -32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "side " << int(c.side) << ", " << int(c.count) << " hits");
        restart();
        const BoardAddress r = counter(c.side);
        setCount(c.side, c.count);
        frame();
        setCount(c.side, 0);
        frame();
        const auto made = labels(3);
        ASSERT_EQ(made.size(), 1u);
        const BoardAddress label = made[0];
        // Read before the label's first pass, because the push begins with the entry and would
        // otherwise be partly missed.
        const s16 counterX = static_cast<s16>(read16(r + H::kX));
        frame(); // the label's init and first entry frame
        // The label moves 16 a frame toward the middle: side 0 goes from -96 to -80, side 1 from
        // 496 to 480.
        EXPECT_EQ(static_cast<s16>(read16(label + H::kX)), c.labelX + (c.side == 0 ? 16 : -16));
        // Four priorities more puts the label two display lists beyond its counter.
        EXPECT_EQ(read8(label + H::kDisplayPriority), read8(r + H::kDisplayPriority) + 4);
        EXPECT_EQ(read16(label + HitLabelField::kPlayer), wordFromAddress(player(c.side)));
        if (c.newSeries) {
            // A count of 1 is enough to end the label, although a single hit is not displayed.
            setCount(c.side, 1);
            frame();
            frame();
            EXPECT_EQ(read8(label + H::kActive), 0) << "ended by the new series";
            continue;
        }
        // Starts at 1 because the pass above was already the first entry frame.
        u32 entry = 1;
        while (read8(label + H::kSubState) == 0 && entry < 20) {
            frame();
            ++entry;
        }
        EXPECT_EQ(entry, 10u);
        EXPECT_EQ(static_cast<s16>(read16(r + H::kX)) - counterX, c.push);
        u32 held = 0;
        while (read8(label + H::kActive) != 0 && held < 80) {
            frame();
            ++held;
        }
        EXPECT_EQ(held, 52u + 1u) << "51 frames shown and one not, then released";
    }
}

// The event label's animation: by its side and code, a further block for codes with bit 5 and for
// a nonzero setting record.
TEST_F(HitCountersTest, TheEventLabelsAnimationFollowsItsSideCodeAndTheSettingRecord) {
    struct Case {
        u8 side, code;
        u16 settingRecord;
        u32 animation;
        s16 x;
    } const cases[] = {{0, 0x88, 0, 0x08, -160 + 16}, {1, 0x88, 0, 0x18, 384 - 16},
                       {0, 0xA9, 0, 0x49, -160 + 16}, {1, 0xA9, 0, 0x59, 384 - 16},
                       {0, 0x88, 2, 0x28, -160 + 16}, {1, 0xBF, 4, 0x6F, 384 - 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "side " << int(c.side) << std::hex << ", code " << int(c.code));
        restart();
        setWram16(WorkRamGlobals::kSettingRecord, c.settingRecord);
        write8(player(c.side) + PF::kFinishKind, c.code);
        frame();
        frame();
        const auto made = labels(4);
        ASSERT_EQ(made.size(), 1u);
        const BoardAddress table = effectsData(RoundFlowData::kHitEventAnimations);
        // The table begins with word offsets counted from its own start, one for each animation.
        const BoardAddress first = table + read16(table + 2 * c.animation);
        const BoardAddress shows = read32(made[0] + H::kFramePointer);
        // The label has already run, so its pointer may have gone past the first frame; an address
        // in the 24 bytes from the animation's start is accepted.
        EXPECT_TRUE(shows >= first && shows < first + 24) << std::hex << shows;
        EXPECT_EQ(static_cast<s16>(read16(made[0] + H::kX)), c.x);
    }
    // Put back for later tests, as the last case leaves it at 4.
    setWram16(WorkRamGlobals::kSettingRecord, 0);
}

} // namespace
