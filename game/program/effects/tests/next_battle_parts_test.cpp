/*
 * Runs the parts of the next-battle screen (type 19) with the test in the place of the screen that
 * directs them. The parts and the screen share three bytes: the phase tells parts when to move,
 * each part sets an arrival bit when it is done, and the skip byte sends sliding parts straight to
 * their targets. A negative phase makes the parts leave and report a second time. The tests must
 * therefore clear the arrival bits between beats, or old reports would pass for new ones.
 */
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/display_queues.h"

#include <vector>

namespace {

using namespace board;
using Glide = ScreenSlideField;

constexpr u8 kNextBattleType = 19;
// Work RAM offset of the block that the cursor's frame points to. Its words at 50 and 52 take the
// low four bits of the cursor's position.
constexpr s32 kGridBlock = -0x4E28;

// The next-battle screen's parts, made as the screen makes them, for the record at A5+0x400 in a
// one-player fight; the screen's phase and skip set by hand.
class NextBattlePartsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram8(WorkRamGlobals::kScreenPhase, 0);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        setWram8(WorkRamGlobals::kScreenSkip, 0);
    }
    // The index tells apart parts that share a subtype. A part does nothing until the next
    // frame(), which runs its set-up.
    static BoardAddress make(u8 subtype, u8 index = 0) {
        const BoardAddress p = take();
        write8(p, 1);
        write8(p + E::kObjectType, kNextBattleType);
        write8(p + E::kObjectSubtype, subtype);
        write8(p + E::kSpawnVariant, index);
        write16(p + E::kParent, wordFromAddress(player(0)));
        return p;
    }
    // Clears the on-screen flag of every slot and the display lists before the run, so shown()
    // answers for the latest frame only.
    static void frame() {
        for (u32 i = 0; i < kEffectSlotCount; ++i)
            write8(wram(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i * kEffectObjectSize)) +
                       E::kOnScreen,
                   0);
        resetDisplayLists();
        runEffectObjects();
    }
    static bool shown(BoardAddress p) { return read8(p + E::kOnScreen) != 0; }
    static s16 xOf(BoardAddress p) { return static_cast<s16>(read16(p + E::kX)); }
    static s16 yOf(BoardAddress p) { return static_cast<s16>(read16(p + E::kY)); }
    static u8 bits() { return wram8(WorkRamGlobals::kScreenArrivalBits); }
    // Each stage has four bytes, x then y: the y of stage 8 is at offset 4 * 8 + 2 = 34.
    static s16 mapPlace(u32 stageIndex, u32 axis) {
        return static_cast<s16>(
            read16(screenPiecesData(ScreenPiecesData::kMapStagePositions) + 4 * stageIndex + 2 * axis));
    }
};

TEST_F(NextBattlePartsTest, TheMapHoldsAPlaceForEveryStageItsTablesAreReadBy) {
    EXPECT_EQ(mapPlace(0, 0), 373);
    EXPECT_EQ(mapPlace(0, 1), 910);
    EXPECT_EQ(mapPlace(29, 0), 373);
    EXPECT_EQ(mapPlace(29, 1), 910);
    // These entries hold (0, 0) in place of a position on the map.
    for (u32 hidden : {21u, 23u, 30u, 31u}) {
        EXPECT_EQ(mapPlace(hidden, 0), 0) << hidden;
        EXPECT_EQ(mapPlace(hidden, 1), 0) << hidden;
    }
}

// The cursor waits 8 frames, glides 32 onto the next stage's place, holds 16, reports; on a
// negative phase it blinks 16 frames (shown on even counts) and ends with a second report.
TEST_F(NextBattlePartsTest, TheCursorGlidesFromThePreviousStageToTheNextInThirtyTwoFrames) {
    // The stage words hold twice the stage index, so 2 * 8 means stage 8.
    setWram16(WorkRamGlobals::kPreviousStage, 2 * 1); // (136, 918)
    setWram16(WorkRamGlobals::kStageNumber, 2 * 8);   // (236, 888)
    const BoardAddress cursor = make(0);
    frame();
    EXPECT_EQ(xOf(cursor), 136);
    EXPECT_EQ(yOf(cursor), 918);
    EXPECT_EQ(read8(cursor + E::kCoordinateFrame), 8);
    EXPECT_EQ(read32(read32(cursor + E::kFramePointer) + 4), wram(kGridBlock));
    // Still for its 8-frame wait, then on every frame nearer, by steps that only shrink, and home
    // within 32 (the words the speed and acceleration are taken as make it a little sooner).
    u32 frames = 0;
    // Larger than any real step, so the first moving frame has nothing to be compared with and
    // passes.
    s32 lastStep = 1000;
    while (!(xOf(cursor) == 236 && yOf(cursor) == 888) && frames < 100) {
        const s16 before = xOf(cursor);
        frame();
        ++frames;
        EXPECT_TRUE(shown(cursor));
        if (frames <= 8) {
            EXPECT_EQ(xOf(cursor), 136);
            continue;
        }
        const s32 step = xOf(cursor) - before;
        EXPECT_GE(step, 0);
        // The allowance of one covers the fraction: a steady 3.5 pixels a frame shows as steps of
        // 3 and 4 in whole pixels.
        EXPECT_LE(step, lastStep + 1) << frames;
        lastStep = step;
    }
    EXPECT_GT(frames, 8u + 24u);
    EXPECT_LE(frames, 8u + 32u);
    // kX is the whole part and this word the fraction. Zero means the cursor was set exactly on
    // its target instead of ending near it.
    EXPECT_EQ(read16(cursor + E::kPosX), 0);
    EXPECT_EQ(bits(), 0);
    // Fifteen frames of the hold must pass without a report; the sixteenth sets bit 0.
    for (u32 i = 0; i < 15; ++i)
        frame();
    EXPECT_EQ(bits(), 0);
    frame();
    EXPECT_EQ(bits(), 1);
    // The grid's two position words carry the cursor's low four bits.
    EXPECT_EQ(wram16(kGridBlock + 50), (236 & 15) + 0x1E0);
    EXPECT_EQ(wram16(kGridBlock + 52), (888 & 15) + 0x1E0);
    // The first report is cleared so that the bit seen at the end can only come from the blink's
    // end.
    setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
    setWram8(WorkRamGlobals::kScreenPhase, 0xFF);
    frame(); // the blink starts
    std::vector<bool> blink;
    while (read8(cursor) != 0 && blink.size() < 40) {
        frame();
        blink.push_back(shown(cursor));
    }
    ASSERT_GE(blink.size(), 16u);
    // Compares neighbours up to the fifteenth frame and leaves the last one, next to the end, out
    // of the claim.
    for (u32 i = 0; i + 2 < 16; ++i)
        EXPECT_NE(blink[i], blink[i + 1]) << i;
    EXPECT_EQ(bits(), 1);
}

// With no place to glide from, the cursor has to start on its target; with no place to go to, it
// must stay unseen but still keep its timing.
TEST_F(NextBattlePartsTest, AHiddenPreviousStageStartsTheCursorStillOnTheNextAndAHiddenNextIsNeverShown) {
    setWram16(WorkRamGlobals::kPreviousStage, 2 * 10);
    setWram16(WorkRamGlobals::kStageNumber, 2 * 9); // (261, 899)
    const BoardAddress still = make(0);
    frame(); // the set-up
    for (u32 i = 0; i < 60; ++i) {
        frame();
        EXPECT_EQ(xOf(still), 261);
        EXPECT_EQ(yOf(still), 899);
        EXPECT_TRUE(shown(still));
    }
    for (u32 hidden : {10u, 21u, 23u, 30u, 31u}) {
        SCOPED_TRACE(hidden);
        setupEffectPool();
        setWram16(WorkRamGlobals::kPreviousStage, 0);
        setWram16(WorkRamGlobals::kStageNumber, static_cast<u16>(2 * hidden));
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        setWram8(WorkRamGlobals::kScreenPhase, 0);
        const BoardAddress cursor = make(0);
        bool everShown = false;
        // Sixty frames cover the whole course: one of set-up, 8 of waiting, 32 of gliding and 16
        // of holding make 57.
        for (u32 i = 0; i < 60; ++i) {
            frame();
            everShown = everShown || shown(cursor);
        }
        EXPECT_FALSE(everShown);
        // A screen that waits for bit 0 would otherwise stay on its first beat for good.
        EXPECT_EQ(bits() & 1, 1) << "the hidden cursor still reports";
    }
}

// A5+0x14C = 3: four icons; a beaten character's icon comes every 4 frames, the rest stay unearned.
TEST_F(NextBattlePartsTest, TheIconRowRevealsOneBattleEveryFourFramesAndReportsWhenAllEarnedAreShown) {
    setWram16(WorkRamGlobals::kFinalRoute, 3);
    const u8 route[4] = {5, 9, 12, 20};
    for (u32 i = 0; i < 4; ++i)
        setWram8(WorkRamGlobals::kRoute + static_cast<s32>(i), route[i]);
    // One bit per character number. Characters 5, 9 and 12 of the route are set and 20 is not, so
    // the last icon has to stay unearned.
    write32(player(0) + PlayerField::kBeaten, 1u << 5 | 1u << 9 | 1u << 12); // the fourth not yet
    const BoardAddress row = make(5);
    // Reads the tile words straight out of the display list the row keeps in its own slot. They
    // begin 12 bytes in, after the header, attributes and places.
    const auto tiles = [row] {
        std::vector<u16> t;
        const BoardAddress list = row + 0x58; // kind 0x0A: reservation, count, attributes, places, tiles
        EXPECT_EQ(read16(list), 0x000A);
        for (u32 i = 0; i < read16(list + 2); ++i)
            t.push_back(read16(list + 12 + 2 * i));
        return t;
    };
    const auto icon = [](u8 c) {
        return read16(screenPiecesData(ScreenPiecesData::kProgressIconTiles) + 2 * c);
    };
    frame();
    EXPECT_EQ(tiles(), (std::vector<u16>(4, kUnearnedIconTile)));
    frame();
    EXPECT_EQ(tiles(), (std::vector<u16>(4, kUnearnedIconTile))) << "it waits for phase 3";
    setWram8(WorkRamGlobals::kScreenPhase, 3);
    // The frame that sees phase 3 only starts the reveal; the four-frame steps are counted from
    // the next one.
    frame();
    std::vector<std::vector<u16>> seen;
    for (u32 i = 0; i < 16; ++i) {
        frame();
        // Samples after frames 4, 8, 12 and 16, one for each icon the row could reveal.
        if (i % 4 == 3)
            seen.push_back(tiles());
    }
    const u16 u = kUnearnedIconTile;
    EXPECT_EQ(seen[0], (std::vector<u16>{icon(5), u, u, u}));
    EXPECT_EQ(seen[1], (std::vector<u16>{icon(5), icon(9), u, u}));
    EXPECT_EQ(seen[2], (std::vector<u16>{icon(5), icon(9), icon(12), u}));
    // Nothing more appears in the last four frames because the fourth battle is not won.
    EXPECT_EQ(seen[3], seen[2]);
    EXPECT_EQ(bits(), 1u << 5);
}

// A skip during any part's slide puts it on its target the next frame, arrived.
TEST_F(NextBattlePartsTest, ASkipPutsEverySlidingPartOnItsTargetTheNextFrame) {
    struct Case {
        u8 subtype, index, phase;
        bool onY;
        s16 target;
        u8 bit;
    } const cases[] = {
        {1, 0, 0, false, 24, 1},  {3, 0, 2, true, 0x3E, 3}, {4, 0, 2, false, 336, 0},
        {4, 2, 2, false, 336, 2}, {6, 0, 4, false, 336, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << int{c.subtype} << " part " << int{c.index});
        setupEffectPool();
        setWram8(WorkRamGlobals::kScreenSkip, 0);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        setWram8(WorkRamGlobals::kScreenPhase, c.phase);
        const BoardAddress p = make(c.subtype, c.index);
        frame();
        frame();
        frame();
        const s16 before = c.onY ? yOf(p) : xOf(p);
        // Guards the test itself: a part already home after three frames would make the skip look
        // effective without doing anything.
        EXPECT_NE(before, c.target) << "still on its way";
        EXPECT_EQ(bits(), 0);
        setWram8(WorkRamGlobals::kScreenSkip, 0xFF);
        frame();
        EXPECT_EQ(c.onY ? yOf(p) : xOf(p), c.target);
        // The fraction must be cleared together with the whole part, so the part rests exactly on
        // the target.
        EXPECT_EQ(read16(p + (c.onY ? E::kPosY : E::kPosX)), 0);
        EXPECT_EQ(bits(), 1u << c.bit);
    }
}

// The whole set through the screen's beats: each beat waits for the reports the screen counts
// (3, 3, 15, 32, 64), then a negative phase sends every part out, and they report bits 0-6.
TEST_F(NextBattlePartsTest, TheSetReportsEachBeatAndLeavesWithEveryBitReported) {
    setWram16(WorkRamGlobals::kPreviousStage, 2);
    setWram16(WorkRamGlobals::kStageNumber, 4);
    setWram16(WorkRamGlobals::kFinalRoute, 2);
    const struct {
        u8 subtype, index;
    } made[] = {{6, 0}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {7, 0},
                {7, 1}, {3, 0}, {1, 0}, {0, 0}, {2, 0}, {2, 1}};
    std::vector<BoardAddress> parts;
    for (const auto& m : made)
        parts.push_back(make(m.subtype, m.index));
    // The byte is compared as a number: 3 needs bits 0 and 1, 15 needs bits 0 to 3, while 32 and
    // 64 each need a single bit.
    const u8 beats[5] = {3, 3, 15, 32, 64};
    for (u32 beat = 0; beat < 5; ++beat) {
        u32 frames = 0;
        while (bits() < beats[beat] && frames < 300) {
            frame();
            ++frames;
        }
        EXPECT_LT(frames, 300u) << "beat " << beat;
        // The phase moves on and the bits are cleared before the next frame runs, so each beat
        // counts only its own reports.
        setWram8(WorkRamGlobals::kScreenPhase, static_cast<u8>(beat + 1));
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
    }
    for (u32 i = 0; i < 10; ++i)
        frame();
    setWram8(WorkRamGlobals::kScreenPhase, 0xFF);
    u32 frames = 0;
    while (bits() != 0x7F && frames < 300) {
        frame();
        ++frames;
    }
    EXPECT_EQ(bits(), 0x7F);
    // Parts 0 to 9 are checked, apart from the two of subtype 7, which are meant to outlive the
    // rest. The extra frames give a part time to go from reporting to being released.
    for (u32 i = 0; i + 2 < parts.size(); ++i)
        if (!(read8(parts[i] + E::kObjectSubtype) == 7)) {
            frame();
            frame();
            EXPECT_EQ(read8(parts[i]), 0) << "part " << i << " released";
        }
    EXPECT_NE(read8(parts[5]), 0) << "the portrait stays until the screen's own bit 7";
    // Setting bit 7 is the test acting as the screen; the subtype 7 parts wait for it before they
    // go.
    setWram8(WorkRamGlobals::kScreenArrivalBits, 0xFF);
    frame();
    frame();
    EXPECT_EQ(read8(parts[5]), 0);
    EXPECT_EQ(read8(parts[6]), 0);
}

// A press skips the screen before the later parts' phases have come: the phase then turns
// negative without passing them, and every part still takes its place, leaves and reports, so the
// screen that waits for all of them ends.
TEST_F(NextBattlePartsTest, ASkipBeforeTheLaterPhasesStillLetsEveryPartLeaveAndReport) {
    setWram16(WorkRamGlobals::kPreviousStage, 2);
    setWram16(WorkRamGlobals::kStageNumber, 4);
    setWram16(WorkRamGlobals::kFinalRoute, 2);
    const struct {
        u8 subtype, index;
    } made[] = {{6, 0}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {7, 0},
                {7, 1}, {3, 0}, {1, 0}, {0, 0}, {2, 0}, {2, 1}};
    // Starting in phases 0 to 3 covers parts caught before, during and after their own moves. The
    // phases in between never come, so a part that waited only for its own would never report.
    for (u8 skippedIn = 0; skippedIn < 4; ++skippedIn) {
        SCOPED_TRACE(testing::Message() << "skipped in phase " << int{skippedIn});
        setupEffectPool();
        setWram8(WorkRamGlobals::kScreenSkip, 0);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        setWram8(WorkRamGlobals::kScreenPhase, skippedIn);
        for (const auto& m : made)
            make(m.subtype, m.index);
        for (u32 i = 0; i < 3; ++i)
            frame();
        // The press: the skip, the reports cleared; the hold, then the way out.
        setWram8(WorkRamGlobals::kScreenSkip, 0xFF);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        // Four frames let the parts act on the skip while the phase is still unchanged; the
        // negative phase comes only after that.
        for (u32 i = 0; i < 4; ++i)
            frame();
        setWram8(WorkRamGlobals::kScreenPhase, 0xFF);
        u32 frames = 0;
        while (bits() != 0x7F && frames < 300) {
            frame();
            ++frames;
        }
        EXPECT_EQ(bits(), 0x7F);
    }
}

TEST_F(NextBattlePartsTest, APaletteCycleStepsThroughItsScriptAndStartsAgainKeepingBrightness) {
    // An effect slot is borrowed as plain memory for the cycle's three words: the script offset,
    // the countdown and the position in the script.
    const BoardAddress block = take();
    const u32 script = 2 * 20;
    write16(block, static_cast<u16>(script)); // entry 0's script: row 0x10, sources 0, 0x20, end
    write16(block + 2, 0);
    write16(block + 4, 0);
    const BoardAddress row = boardAddress(kPaletteRamOffset + 32 * 0x10);
    // Puts a brightness of 5 in the top four bits of the row's first colour, where the loading of
    // new colours must leave it.
    write16(row, 0x5000);
    const BoardAddress data = screenPiecesData(ScreenPiecesData::kMapPaletteData);
    constexpr u32 kPaletteBytes = 32; // the second palette of the data
    std::vector<u16> firstColours;
    for (u32 n = 0; n < 3; ++n) {
        // Calls in a row move on each time even though the countdown reads 8, so this routine does
        // no waiting of its own. A2 is loaded afresh for each call.
        gCpu.A2 = block;
        stepPaletteCycle();
        EXPECT_EQ(read16(block + 2), 8) << "the countdown from the script";
        firstColours.push_back(read16(row + 2));
        EXPECT_EQ(read16(row) & 0xF000, 0x5000) << "brightness kept";
    }
    // The sources run 0, 0x20 and then 0 again, so the third call shows the script wrapping. The
    // colours compared are at data + 2 and data + 34.
    EXPECT_EQ(firstColours,
              (std::vector<u16>{read16(data + 2), read16(data + kPaletteBytes + 2), read16(data + 2)}));
}

// A slot of 255 means that the side has no panel position. In fight state 6 the number of human
// sides matters: side 2 gets slot 1 with one and slot 0 with two.
TEST_F(NextBattlePartsTest, PanelPositionSlotsByFightStateAndSideMirroredInTheTeamFightWithoutSideZero) {
    struct Case {
        u16 fightState;
        u8 side, humans, slot;
    } const cases[] = {
        {0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 1, 255}, {2, 0, 1, 0}, {2, 3, 1, 1},   {4, 2, 1, 0},
        {4, 1, 1, 1}, {6, 2, 1, 1}, {6, 2, 2, 0},   {6, 0, 2, 1}, {6, 3, 1, 255}, {6, 3, 2, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fightState << " side " << int{c.side});
        setWram16(WorkRamGlobals::kFightState, c.fightState);
        setWram8(WorkRamGlobals::kHumanSides, c.humans);
        write8(player(0) + PlayerField::kSideIndex, c.side);
        // The record goes in through A4 and the slot comes back in D0.
        gCpu.A4 = player(0);
        panelPositionSlot();
        EXPECT_EQ(gCpu.D0, c.slot);
    }
}

} // namespace
