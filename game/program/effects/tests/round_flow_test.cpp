/*
 * Plays the announcers and pieces of a round's start, fight start, end and conclusion frame by
 * frame, and compares their positions, voices and phase changes with exact frame counts. A spawner
 * fills the round-flow pool of eight records, the first frame() runs each object's init, and later
 * frames move it. The objects and the round's flow talk through the shared phase byte: announcers
 * step it as they arrive, wait and leave, and the tests write it where the flow would. The last
 * tests cover a bad type, the timer tiles and the palette load.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_data.h"
#include "game/program/effects/round_flow_fields.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/display_queues.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using namespace board;
using R = RoundFlowField;

// The round-flow family on a fresh pool; each frame starts with empty display lists, as the
// display-list builder leaves them.
class RoundFlowTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setupRoundFlowPool();
        // The round's result player, whom the result pieces show.
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(player(0)));
    }
    // Records lie 0x80 bytes apart, so the eight of them fill 0x400 bytes.
    static BoardAddress slot(u32 n) { return wram(kObjectPools[kRoundFlowPool].firstRecord) + 0x80 * n; }
    // The active records, as (type, subtype), in the order a fresh pool gives them out (from its
    // last record down).
    static std::vector<std::pair<u8, u8>> live() {
        std::vector<std::pair<u8, u8>> out;
        // The test and the decrement are one step, so n runs from 7 down to 0 and the unsigned
        // counter never indexes with a wrapped value.
        for (u32 n = 8; n-- > 0;)
            if (read8(slot(n) + R::kActive) != 0)
                out.emplace_back(read8(slot(n) + R::kObjectType), read8(slot(n) + R::kObjectSubtype));
        return out;
    }
    // The active record of this type and subtype; 0 when there is none.
    static BoardAddress find(u8 type, u8 subtype) {
        // Searches upward from slot 0 and returns the first match. A result of 0 is how the tests
        // see that an object was released.
        for (u32 n = 0; n < 8; ++n)
            if (read8(slot(n) + R::kActive) != 0 && read8(slot(n) + R::kObjectType) == type &&
                read8(slot(n) + R::kObjectSubtype) == subtype)
                return slot(n);
        return 0;
    }
    static void frame() {
        gCpu.D1 = 0;
        resetDisplayLists();
        runRoundFlowObjects();
    }
    static u8 phase() { return wram8(WorkRamGlobals::kRoundFlowPhase); }
    static s16 xOf(BoardAddress r) { return static_cast<s16>(read16(r + R::kX)); }
    static s16 yOf(BoardAddress r) { return static_cast<s16>(read16(r + R::kY)); }
    // Queued on its display list in this frame.
    static bool shown(BoardAddress r) {
        // Two priorities share one list: 4 and 5 both give list 4. Only the word just below the
        // list's top is compared, so a record queued elsewhere on the same list counts as not
        // shown. The count is tested first because that word may be left over from an earlier
        // frame.
        const u32 list = 2 + read8(r + R::kDisplayPriority) / 2;
        return wram8(displayListCount(list)) != 0 &&
               read16(wram(kDisplayLists[list].top - 2)) == wordFromAddress(r);
    }
    static u8 freeRecords() { return wram8(kObjectPools[kRoundFlowPool].countByte); }
};

TEST_F(RoundFlowTest, TheSpawnEntryCountsOnlyBitsOneAndTwoOfItsIndex) {
    struct Case {
        u32 d0;
        std::pair<u8, u8> first;
        size_t made;
    } const cases[] = {{0, {0, 0}, 5}, {2, {0, 2}, 3}, {4, {0, 4}, 3},
                       {6, {0, 6}, 3}, {7, {0, 6}, 3}, {0xFFF9, {0, 0}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d0);
        setupRoundFlowPool();
        gCpu.D0 = c.d0;
        // The pattern in the upper half of D1 shows that the spawner replaces the low word only.
        // For 0xFFF9 the bits left by & 6 are 0, so it acts like index 0.
        gCpu.D1 = 0xABCD0000;
        spawnRoundFlowObject();
        EXPECT_EQ(gCpu.D1, 0xABCD0000 | (c.d0 & 6));
        const auto made = live();
        ASSERT_EQ(made.size(), c.made);
        EXPECT_EQ(made.front(), c.first);
    }
}

TEST_F(RoundFlowTest, TheRoundStartNeedsFiveFreeRecordsAndSetsTheTimerToOneSecond) {
    for (u8 taken : {4, 3}) {
        SCOPED_TRACE(int(taken));
        setupRoundFlowPool();
        // Taking a record lowers the free count without marking the record active, which is why
        // live() can be empty below although four are taken.
        for (u8 i = 0; i < taken; ++i)
            takeRoundFlowObject();
        const BoardAddress timer = wram(WorkRamGlobals::kRoundFlowTimer);
        write16(timer, 0x1234);
        const u8 before = freeRecords();
        spawnRoundStartObjects();
        // Four taken leave 4 free, one too few, and neither the pool nor the timer may change.
        // Three taken leave exactly 5, and all are used. It is all or nothing, so a round never
        // starts with some of its pieces.
        if (before < 5) {
            EXPECT_EQ(freeRecords(), before);
            EXPECT_EQ(read16(timer), 0x1234);
            EXPECT_TRUE(live().empty());
            continue;
        }
        EXPECT_EQ(freeRecords(), before - 5);
        EXPECT_EQ(read16(timer), 0x0100);
        const std::vector<std::pair<u8, u8>> expected = {{0, 0}, {1, 0}, {1, 2}, {1, 4}, {1, 0x1A}};
        auto made = live();
        // Sorted because the order in which the five are made is not what is tested here.
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, expected);
    }
}

TEST_F(RoundFlowTest, TheRoundStartAnnouncerRisesToRestAtOneHundredTwentyEightInNineteenFrames) {
    spawnRoundStartObjects();
    const BoardAddress a = find(0, 0);
    ASSERT_NE(a, 0u);
    frame(); // the init
    EXPECT_EQ(yOf(a), -62);
    EXPECT_EQ(xOf(a), 192);
    // The way from -62 to 128 is 190 pixels, 10 a frame on average over the 19 frames. Phase 1 has
    // to come on the frame of arrival and not before.
    for (u32 run = 1; run <= 19; ++run) {
        frame();
        ASSERT_EQ(phase(), run == 19 ? 1 : 0) << run;
    }
    EXPECT_EQ(yOf(a), 128);
    // It waits 33 frames, counts one second, then leaves upward.
    u32 frames = 0;
    while (phase() == 1 && frames < 200) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 33u + 60u);
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundFlowTimer), 0);
    // The count goes on from 93, so the limit of 300 leaves about 200 frames for the way out.
    while (phase() == 2 && frames < 300) {
        frame();
        ++frames;
    }
    EXPECT_EQ(phase(), 3);
    // Phase 3 and the release are a frame apart: the record is still there when the phase changes.
    frame();
    EXPECT_EQ(find(0, 0), 0u) << "released once it has left";
}

TEST_F(RoundFlowTest, TheAnnouncersVoiceComesOnceOnItsThirtiethRunFrameAndNotAfterARelease) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released);
        setupRoundFlowPool();
        // Moving the read index up to the write index empties the sound queue, so a voice from the
        // pass before is not counted.
        write16(wram(WorkRamGlobals::kReadIndex), read16(wram(WorkRamGlobals::kWriteIndex)));
        gCpu.D0 = 0;
        spawnRoundFlowObject();
        frame(); // the init
        std::vector<u32> voiced;
        for (u32 run = 1; run <= 60; ++run) {
            // Set just before run frame 29, one frame ahead of the voice, so a release that came
            // late would still be heard.
            if (released && run == 29)
                setWram8(WorkRamGlobals::kChallengerInterrupt, 1);
            frame();
            // Notes only the first frame with a sound. The queue is not emptied in the loop, so a
            // second voice would show in the comparison with the single code 0x104.
            if (!queuedSoundCodes().empty() && voiced.empty())
                voiced.push_back(run);
        }
        setWram8(WorkRamGlobals::kChallengerInterrupt, 0);
        if (released) {
            EXPECT_TRUE(queuedSoundCodes().empty());
            EXPECT_EQ(find(0, 0), 0u);
        } else {
            EXPECT_EQ(voiced, std::vector<u32>{30});
            EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x104});
        }
    }
}

TEST_F(RoundFlowTest, TheFightStartAnnouncerDropsShakesAndStepsThePhaseFourFiveSix) {
    spawnFightStartObjects();
    const BoardAddress a = find(0, 2);
    ASSERT_NE(a, 0u);
    frame();
    std::vector<s16> ys = {yOf(a)};
    // Four run frames pass unseen before the drop; their heights are not noted, so the list goes
    // from the 272 of the init to the first one shown.
    for (u32 run = 1; run <= 4; ++run) {
        frame();
        EXPECT_FALSE(shown(a)) << run;
    }
    while (phase() != 4 && ys.size() < 20) {
        frame();
        ys.push_back(yOf(a));
        EXPECT_TRUE(shown(a));
    }
    // The steps shrink by 2 each frame: 32, 30, 28, 26, 24. The next, 22, would carry 132 down to
    // 110, past the resting height, so the drop stops at 128.
    EXPECT_EQ(ys, (std::vector<s16>{272, 240, 210, 182, 156, 132, 128}));
    // The shake (16 frames, FightStartBounce from its end), the wait (17), then 5 and on the next
    // frame 6.
    std::vector<s16> shake;
    u32 frames = 0;
    while (phase() == 4 && frames < 100) {
        frame();
        ++frames;
        if (frames <= 16)
            shake.push_back(yOf(a));
    }
    // Around 128 the offsets are -32, +28, -28, +24 and so on, changing side each frame and dying
    // out by 4 until the sixteenth is 0.
    EXPECT_EQ(shake, (std::vector<s16>{96, 156, 100, 152, 104, 148, 108, 144, 112, 140, 116, 136, 120, 132,
                                       124, 128}));
    EXPECT_EQ(frames, 16u + 17u);
    EXPECT_EQ(phase(), 5);
    EXPECT_EQ(yOf(a), 128);
    const BoardAddress band = find(1, 8);
    ASSERT_NE(band, 0u);
    EXPECT_EQ(xOf(band), 0);
    frame();
    EXPECT_EQ(phase(), 6);
    // The bands stay at x 0 until phase 5 and are gone a few frames later.
    EXPECT_NE(find(1, 8), 0u);
    for (u32 i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(find(1, 8), 0u);
    // The bands go but the announcer stays: the same record still holds it after they are
    // released.
    EXPECT_EQ(find(0, 2), a);
}

TEST_F(RoundFlowTest, TheRoundEndAnnouncerArrivesInTwentyFourFramesAndASkipCutsItsWaitOnce) {
    for (const u32 skipAt : {0u, 10u, 40u}) {
        SCOPED_TRACE(skipAt);
        setupRoundFlowPool();
        // The pass before ended at phase 6, which would keep the skip below from being written.
        setWram8(WorkRamGlobals::kRoundFlowPhase, 0);
        spawnRoundEndObjects();
        const BoardAddress a = find(0, 4);
        ASSERT_NE(a, 0u);
        frame();
        u32 run = 0, sixAt = 0;
        while (sixAt == 0 && run < 400) {
            ++run;
            // The flow keeps phase 5 from a button press on.
            if (skipAt != 0 && run >= skipAt && phase() < 5)
                setWram8(WorkRamGlobals::kRoundFlowPhase, 5);
            frame();
            // A skip at frame 10 comes while the announcer is still moving and must put it at its
            // resting x of 112 at once, not at frame 24.
            if (run == 24 || run == skipAt) {
                EXPECT_EQ(xOf(a), 112) << run;
            }
            if (skipAt == 0 && run < 24) {
                EXPECT_GT(xOf(a), 112) << run;
            }
            if (phase() == 6)
                sixAt = run;
        }
        // Without a skip phase 6 comes at frame 325; skips at 10 and 40 bring it at 26 and 56.
        // Phase 5 stays set through those 16 frames, so a wait cut again on each of them would end
        // too early.
        EXPECT_EQ(sixAt, skipAt == 0 ? 24 + 301 : skipAt + 16);
    }
    // Its closing animation played, it leaves to the left ever faster and gives phase 7 ten frames
    // after it is off the screen.
    const BoardAddress a = find(0, 4);
    u32 run = 0;
    // Goes on with the record left by the last pass, the skip at frame 40. Sub-state 4 is the
    // closing animation and 6 the way out; one counter limits both loops.
    while (read8(a + R::kSubState) == 4 && run < 40) {
        frame();
        ++run;
    }
    std::vector<s16> xs;
    while (read8(a + R::kSubState) == 6 && run < 80) {
        frame();
        ++run;
        xs.push_back(xOf(a));
    }
    // From 112 the first step is 16 pixels and each later one is a pixel longer, up to 26 from -93
    // to -119.
    EXPECT_EQ(xs, (std::vector<s16>{96, 79, 61, 42, 22, 1, -21, -44, -68, -93, -119}));
    u32 gone = 0;
    while (phase() != 7 && gone < 40) {
        frame();
        ++gone;
    }
    // Ten frames of waiting and the one that writes phase 7.
    EXPECT_EQ(gone, 11u);
}

// The conclusion announcer by the round's result: its phases 2 and 4 (counted in run frames), its
// voices, and the last wait of a time over with a perfect round, which stays unseen.
TEST_F(RoundFlowTest, TheConclusionAnnouncerTimesItsPhasesByTheRoundsResult) {
    using Steps = std::vector<std::pair<u32, u32>>; // (run frame, value)
    struct Case {
        const char* name;
        u8 timeOver, drawn, perfect;
        Steps phases, voices;
        bool unseenLastWait;
    } const cases[] = {
        {"a draw", 0, 0xFF, 0, {{181, 4}}, {{30, 0x116}}, false},
        // Time over: 2, then 4 on the same frame.
        {"time over", 0xFF, 0, 0, {{181, 4}}, {{30, 0x117}}, false},
        {"time over, a perfect round",
         0xFF,
         0,
         0xFF,
         {{181, 2}, {242, 4}},
         {{30, 0x117}, {195, 0x114}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupRoundFlowPool();
        setWram8(WorkRamGlobals::kTimeOver, c.timeOver);
        setWram8(WorkRamGlobals::kRoundDrawn, c.drawn);
        setWram8(WorkRamGlobals::kPerfectRound, c.perfect);
        // Starts from a phase other than 0, so that the 0 after the init must have been written by
        // the conclusion.
        setWram8(WorkRamGlobals::kRoundFlowPhase, 6);
        write16(wram(WorkRamGlobals::kReadIndex), read16(wram(WorkRamGlobals::kWriteIndex)));
        spawnRoundConclusionObjects();
        const BoardAddress a = find(0, 6);
        ASSERT_NE(a, 0u);
        frame();
        EXPECT_EQ(phase(), 0) << "the conclusion starts the phases again";
        Steps phases, voices;
        size_t sounds = 0;
        bool unseen = true;
        for (u32 run = 1; run <= 260 && phase() != 4; ++run) {
            frame();
            const auto codes = queuedSoundCodes();
            // The queue keeps its old codes, so only those past the count already seen belong to
            // this run frame.
            for (; sounds < codes.size(); ++sounds)
                voices.emplace_back(run, codes[sounds]);
            // The first entry is the first phase other than 0, and later ones are changes. Frames
            // without a change after that are the last wait, where the announcer must not be
            // shown. In the first two cases phase 4 comes first and ends the loop, so unseen says
            // nothing there and is not checked.
            if (phases.empty() ? phase() != 0 : phases.back().second != phase())
                phases.emplace_back(run, phase());
            else if (!phases.empty())
                unseen = unseen && !shown(a);
        }
        EXPECT_EQ(phases, c.phases);
        EXPECT_EQ(voices, c.voices);
        if (c.unseenLastWait) {
            EXPECT_TRUE(unseen);
        }
        // Phase 4 is set while the record is still active; it takes one more frame to release it.
        frame();
        EXPECT_EQ(find(0, 6), 0u) << "released at phase 4";
    }
    for (s32 flagByte :
         {WorkRamGlobals::kTimeOver, WorkRamGlobals::kRoundDrawn, WorkRamGlobals::kPerfectRound})
        setWram8(flagByte, 0);
}

// After a won round the closing animation ends in a strip that scrolls right by 1.5 pixels a frame
// and wraps by its period of 96; it stands still while the players are held. A perfect round adds
// its voice and a longer wait before phase 4.
TEST_F(RoundFlowTest, TheConclusionStripScrollsAndWrapsUntilPhaseSix) {
    for (const bool perfect : {false, true}) {
        SCOPED_TRACE(perfect);
        setupRoundFlowPool();
        setWram8(WorkRamGlobals::kPerfectRound, perfect ? 0xFF : 0);
        write16(wram(WorkRamGlobals::kReadIndex), read16(wram(WorkRamGlobals::kWriteIndex)));
        spawnRoundConclusionObjects();
        const BoardAddress a = find(0, 6);
        ASSERT_EQ(live().size(), perfect ? 4u : 3u) << "with the conclusion pieces";
        frame();
        u32 run = 0;
        // The step leaves 0 when the closing animation has ended and the strip stands at its
        // starting x of -96.
        while (read8(a + R::kStep) == 0 && run < 40) {
            frame();
            ++run;
        }
        ASSERT_EQ(read8(a + R::kStep), 2);
        EXPECT_EQ(xOf(a), -96);
        u32 phase2 = 0, phase4 = 0;
        // At 1.5 pixels a frame the strip covers its 96 pixels in 64 frames, so the 182 frames to
        // phase 4, or 242 after a perfect round, take in more than one wrap.
        for (u32 f = 1; f <= 300 && phase4 == 0; ++f) {
            frame();
            if (phase() == 2 && phase2 == 0)
                phase2 = f;
            if (phase() == 4)
                phase4 = f;
            // The second voice must be in the queue by 14 frames into phase 2, the same gap as 181
            // to 195 in the timed-over perfect round.
            if (perfect && phase2 != 0 && f == phase2 + 14) {
                EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0x111, 0x114}));
            }
            ASSERT_GE(xOf(a), -97) << f;
            ASSERT_LT(xOf(a), 0) << f;
        }
        EXPECT_EQ(phase2, 121u);
        EXPECT_EQ(phase4 - phase2, perfect ? 121u : 61u);
        const std::vector<u32> voices = perfect ? std::vector<u32>{0x111, 0x114} : std::vector<u32>{0x111};
        EXPECT_EQ(queuedSoundCodes(), voices);
        setWram8(WorkRamGlobals::kPlayersHaltedB, 1);
        // The whole 32-bit position is kept, since the pixel word alone moves by 1 or 2 and would
        // hide the half pixel. 0x00018000 is 1.5 with 16 bits of fraction. A wrap in the measured
        // frame would upset the difference.
        const u32 held = read32(a + R::kPosX);
        frame();
        EXPECT_EQ(read32(a + R::kPosX), held);
        setWram8(WorkRamGlobals::kPlayersHaltedB, 0);
        frame();
        EXPECT_EQ(read32(a + R::kPosX) - held, 0x00018000u);
        // Written in place of the round's flow. The strip is put at x 192 on the next frame, and
        // the record is free within ten more.
        setWram8(WorkRamGlobals::kRoundFlowPhase, 6);
        frame();
        EXPECT_EQ(xOf(a), 192);
        for (u32 f = 0; f < 10; ++f)
            frame();
        EXPECT_EQ(find(0, 6), 0u);
    }
    setWram8(WorkRamGlobals::kPerfectRound, 0);
}

TEST_F(RoundFlowTest, ATypeOffTheFamilysTableDoesNothingAndIsCounted) {
    // Lets the bad type be counted without stopping the test, so that the count and the untouched
    // memory can be checked.
    const BadJumpAssertionsOff countedOnly;
    const BoardAddress r = slot(0);
    // One long write marks the record active and gives it its type. No other record is active, so
    // exactly one bad call is expected.
    write32(r + R::kActive, 0x00050001); // type 5
    // 0x400 bytes are all eight records, so a stray write into a neighbouring record is caught
    // too.
    std::vector<u8> before(0x400);
    for (u32 i = 0; i < before.size(); ++i)
        before[i] = read8(slot(0) + i);
    clearAddressSpaceFaults();
    runRoundFlowObjects();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    for (u32 i = 0; i < before.size(); ++i)
        ASSERT_EQ(read8(slot(0) + i), before[i]) << i;
    clearAddressSpaceFaults();
}

TEST_F(RoundFlowTest, TheTimerTilesShowSecondsAndTheFramesAsAFraction) {
    struct Case {
        u8 seconds, frames;
        u16 tiles[4];
    } const cases[] = {{0, 13, {0x0600, 0x0600, 0x0612, 0x0612}},
                       {0, 59, {0x0600, 0x0600, 0x0618, 0x0619}},
                       {1, 0, {0x0600, 0x0601, 0x0610, 0x0610}},
                       {0, 32, {0x0600, 0x0600, 0x0613, 0x0615}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.frames));
        // The frames are in the first byte and the seconds in the next. 32 frames are 32/60, about
        // 0.53 of a second, and the last two tiles hold the 3 and then the 5; 13 frames round up
        // to 0.22.
        write8(wram(WorkRamGlobals::kRoundFlowTimer), c.frames);
        write8(wram(WorkRamGlobals::kRoundFlowTimer) + 1, c.seconds);
        const BoardAddress out = scratch(-0x7000); // the address is the point
        gCpu.A0 = out;
        writeTimerTiles();
        // A0 is left just past the four tile words, ready for whatever is written next.
        EXPECT_EQ(gCpu.A0, out + 8);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(read16(out + 2 * i), c.tiles[i]) << i;
    }
}

TEST_F(RoundFlowTest, AnnouncersLoadTheStagesPaletteKeepingItsBrightness) {
    struct Case {
        u16 stage;
        u8 subtype;
        // The stage number is twice the stage's index, and a palette takes 32 bytes: index 13
        // gives 13 * 32 = 0x1A0. Subtype 6 has its own run from 0x260 on, so index 24 adds 0x300
        // and lands on 0x560.
        u32 source; // the palette's offset in RoundFlowPaletteSource
    } const cases[] = {{0, 0, 0}, {2 * 13, 0, 0x1A0}, {2 * 24, 6, 0x260 + 0x300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        setupRoundFlowPool();
        const BoardAddress palette = mem(kPaletteRamOffset + 0x3C0);
        // Puts 0xA000 in the second colour word and 0 in the first. Every odd colour is expected
        // to come out with 0xA000, so the brightness of this first long is carried into each long
        // of the new palette.
        write32(palette, 0xA0000000);
        setWram16(WorkRamGlobals::kStageNumber, c.stage);
        gCpu.D0 = c.subtype;
        spawnRoundFlowObject();
        frame();
        const BoardAddress source = effectsData(RoundFlowData::kPaletteSource + c.source);
        // Colour 0 numbers the palette; the others are the ink, its shade and the ramp.
        EXPECT_EQ(read16(palette), c.source / 32);
        // Without the brightness bits a colour must remain; otherwise blank source data would pass
        // the comparison below.
        EXPECT_NE(read16(palette + 2) & 0x0FFF, 0);
        for (u32 i = 0; i < 16; ++i)
            ASSERT_EQ(read16(palette + 2 * i), (i % 2 == 1 ? 0xA000 : 0) | read16(source + 2 * i)) << i;
    }
}

} // namespace
