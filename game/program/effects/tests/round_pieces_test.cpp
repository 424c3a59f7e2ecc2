/*
 * Checks round pieces by reading their records, the display lists and the result buffer back out
 * of emulated memory. The pieces take their orders from shared work RAM: a phase byte, the round
 * timer and the tally values, which a test sets before it runs frames. A piece's first frame is
 * its init, so the phase and tally meant for that init have to be in place before it. The
 * final-round and scoring flags are set back to 0 by the tests that raise them.
 */
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_data.h"
#include "game/program/effects/round_flow_fields.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/display_queues.h"

#include <vector>

namespace {

using namespace board;
using Round = RoundPieceField;

// Single round pieces (type 1) made by hand on a fresh pool and run frame by frame.
class RoundPiecesTest : public EffectsTest {
protected:
    // The winner word names player 0's record because the result tests write their points and
    // streak there.
    void SetUp() override {
        EffectsTest::SetUp();
        setupRoundFlowPool();
        setWram16(WorkRamGlobals::kWinner, wordFromAddress(player(0)));
    }
    // The taken object's address comes back in register A4, so it is read straight after the call.
    // One write then fills four header bytes: subtype 0x1E gives 0x1E010001.
    static BoardAddress make(u8 subtype) {
        takeRoundFlowObject();
        const BoardAddress r = gCpu.A4;
        write32(r + Round::kActive, 0x00010001u | u32{subtype} << 24);
        return r;
    }
    // The display lists are emptied before the objects run, so afterwards they hold this frame's
    // entries alone. That is what lets shown() tell a hidden piece from one drawn a frame earlier.
    static void frame() {
        gCpu.D1 = 0;
        resetDisplayLists();
        runRoundFlowObjects();
    }
    // Derives the list from the piece's priority, two priorities to a list: priority 5 gives list
    // 2 + 5 / 2 = 4. It compares just the word below the list's top, which is enough while the
    // piece under test is the one object in the pool. The count is tested first so that a leftover
    // word cannot pass for an entry.
    static bool shown(BoardAddress r) {
        const u32 list = 2 + read8(r + Round::kDisplayPriority) / 2;
        return wram8(displayListCount(list)) != 0 &&
               read16(wram(kDisplayLists[list].top - 2)) == wordFromAddress(r);
    }
    static s16 xOf(BoardAddress r) { return static_cast<s16>(read16(r + Round::kX)); }
    static void setPhase(u8 p) { setWram8(WorkRamGlobals::kRoundFlowPhase, p); }
    // The animation of RoundFlowAnimations that `r` shows; -1 when none of its.
    static s32 animationOf(BoardAddress r) {
        const BoardAddress frame = read32(r + Round::kFramePointer);
        for (u32 n = 0; n < kRoundFlowAnimationCount; ++n) {
            // The table opens with 16-bit offsets counted from its own start, so animation n
            // begins at the table's address plus word n. A frame pointer within 24 bytes of that
            // beginning counts as animation n.
            const BoardAddress first = effectsData(RoundFlowData::kAnimations) +
                                       read16(effectsData(RoundFlowData::kAnimations + 2 * n));
            if (frame >= first && frame < first + 24)
                return static_cast<s32>(n);
        }
        return -1;
    }
};

// Substate 0 is the glide to the middle and substate 2 the glide to rest. The frame count runs on
// through both, so rest comes at 8 + 11 = 19 frames after the init. A final round rests at x 56
// instead of 328 and uses animation 9 for round 1, where a plain round 1 uses 5.
TEST_F(RoundPiecesTest, TheRoundNumberGlidesToRestExactlyAtItsTargetAndShowsTheRoundPlusFour) {
    struct Case {
        u8 finalRound;
        u16 round;
        s16 rest;
        s32 animation;
        u32 toMiddle;
    } const cases[] = {{0, 0, 328, 4, 8}, {0, 1, 328, 5, 8}, {0xFF, 1, 56, 9, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.finalRound) << " round " << c.round);
        setupRoundFlowPool();
        setWram8(WorkRamGlobals::kFinalRound, c.finalRound);
        setWram16(WorkRamGlobals::kRoundNumber, c.round);
        setPhase(0);
        const BoardAddress r = make(0);
        frame();
        EXPECT_EQ(animationOf(r), c.animation);
        u32 frames = 0;
        // The limits of 40 and 60 end the loops if the substate fails to change, so a stuck piece
        // fails the count below instead of hanging the test.
        while (read8(r + Round::kSubState) == 0 && frames < 40) {
            frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.toMiddle);
        while (read8(r + Round::kSubState) == 2 && frames < 60) {
            frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.toMiddle + 11);
        EXPECT_EQ(xOf(r), c.rest);
        frame();
        EXPECT_EQ(xOf(r), c.rest) << "it rests until phase 2";
        // Phase 2 sends the piece outwards. After two frames it is 48 further on: 328 becomes 376,
        // and the final round's 56 becomes 8.
        setPhase(2);
        frame();
        frame();
        EXPECT_EQ(xOf(r), c.rest + (c.finalRound != 0 ? -48 : 48));
    }
    setWram8(WorkRamGlobals::kFinalRound, 0);
}

TEST_F(RoundPiecesTest, PiecesWaitingForTheAnnouncerStayUnseenAndTheTimerShowsTheTimerAtOnce) {
    for (const u8 subtype : {2, 4, 0x1A}) {
        SCOPED_TRACE(int(subtype));
        setupRoundFlowPool();
        setPhase(0);
        const BoardAddress timer = wram(WorkRamGlobals::kRoundFlowTimer);
        write16(timer, 0x0100);
        const BoardAddress r = make(subtype);
        for (u32 f = 0; f < 5; ++f) {
            frame();
            EXPECT_FALSE(shown(r)) << f;
        }
        setPhase(1);
        // The timer changes before the next frame runs, after the init has already taken its
        // digits from 0x0100. This gap lets the digit checks tell the init's second, 1, from the
        // current one, 0.
        write16(timer, 0x0025); // 0 seconds, 37 frames
        u32 frames = 0;
        while (!shown(r) && frames < 40) {
            frame();
            ++frames;
        }
        ASSERT_TRUE(shown(r));
        if (subtype == 0x1A) {
            EXPECT_EQ(read32(r + Round::kFramePointer), r + Round::kOwnFrame);
            EXPECT_EQ(read32(r + Round::kOwnFrame + 4), r + Round::kOwnPicture);
            // Written at the init, before it was shown: still the second it was made with.
            EXPECT_EQ(read16(r + Round::kTimerDigits + 2), 0x0601);
            // The digits are compared one frame after substate 6 is reached, as that frame writes
            // the new ones.
            while (read8(r + Round::kSubState) != 6 && frames < 60) {
                frame();
                ++frames;
            }
            frame();
            EXPECT_EQ(read16(r + Round::kTimerDigits + 2), 0x0600);
            EXPECT_EQ(read16(r + Round::kTimerDigits + 4), 0x0612);
            EXPECT_EQ(read16(r + Round::kTimerDigits + 6), 0x0616);
        }
        while (frames < 30) { // every piece has come to rest
            frame();
            ++frames;
        }
        EXPECT_EQ(read8(r + Round::kActive), 1);
        setPhase(2);
        frame();
        frame();
        EXPECT_EQ(read8(r + Round::kActive), 0) << "gone at phase 2";
    }
}

// The round-end result pieces: the numbers appear 24 frames after they are made, the labels
// slide in for 24 frames to x 240; a skip request (phase 5) shows both at once.
TEST_F(RoundPiecesTest, ResultPiecesAppearOnTheirTimeOrAtOnceOnASkip) {
    // firstShown leaves out the init frame. The numbers (0x0E, 0x1E) are already at x 240 when
    // first seen, while the unskipped label 0x10 is seen on frame 1 still at x -128, at the start
    // of its slide.
    struct Case {
        u8 subtype;
        bool skip;
        u32 firstShown;
        s16 x;
    } const cases[] = {{0x0E, false, 24, 240}, {0x0E, true, 1, 240},   {0x1E, false, 24, 240},
                       {0x1E, true, 1, 240},   {0x10, false, 1, -128}, {0x12, true, 1, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.subtype) << (c.skip ? " skipped" : ""));
        setupRoundFlowPool();
        setPhase(c.skip ? 5 : 0);
        const BoardAddress r = make(c.subtype);
        frame(); // the init
        u32 run = 0;
        while (!shown(r) && run < 40) {
            frame();
            ++run;
        }
        EXPECT_EQ(run, c.firstShown);
        EXPECT_EQ(xOf(r), c.x);
        setPhase(6);
        for (u32 f = 0; f < 3; ++f)
            frame();
        if (c.subtype == 0x0E || c.subtype == 0x1E) {
            EXPECT_EQ(read8(r + Round::kActive), 0) << "gone at phase 6";
        }
    }
}

// Vitality, multiplier, straight and points hold one decimal digit per nibble; combo and streak
// are plain binary counts. A digit's tile is 0x340 plus the digit. Vitality 0x0144 is drawn with
// two zeros added, 14400, then come multiplier 3 and points 45600. Without scoring the picture is
// just combo 7 and streak 12.
TEST_F(RoundPiecesTest, TheResultNumbersPictureFollowsTheRoundsResult) {
    setWram16(WorkRamGlobals::kTallyVitality, 0x0144);
    setWram16(WorkRamGlobals::kTallyMultiplier, 0x0003);
    setWram8(WorkRamGlobals::kTallyCombo, 7);
    setWram16(WorkRamGlobals::kTallyStraight, 0x0500);
    write32(player(0) + PlayerField::kRoundPoints, 0x0045600);
    write8(player(0) + PlayerField::kStreak, 12);
    constexpr u16 B = 0x0020;
    struct Case {
        const char* name;
        u8 scoringOff, decided, perfect;
        std::vector<u16> tiles;
    } const cases[] = {
        {"no scoring", 0xFF, 0, 0, {B, 0x347, 0x341, 0x342}},
        {"the match goes on",
         0,
         0,
         0,
         {0x341, 0x344, 0x344, 0x340, 0x340, B, 0x343, B, B, 0x344, 0x345, 0x346, 0x340, 0x340}},
        {"a perfect match", 0, 0xFF, 0xFF, {B,     0x345, 0x340, 0x340, 0x340, 0x340, B,     0x347,
                                            0x341, 0x344, 0x344, 0x340, 0x340, B,     0x343, B,
                                            B,     0x344, 0x345, 0x346, 0x340, 0x340}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupRoundFlowPool();
        setWram8(WorkRamGlobals::kScoringOff, c.scoringOff);
        setWram8(WorkRamGlobals::kMatchDecided, c.decided);
        setWram8(WorkRamGlobals::kPerfectMatch, c.perfect);
        make(0x1E);
        frame();
        // The picture is built in a shared work RAM buffer, not in the piece's record. Its tile
        // count is at +2 and its tiles start at +12; the size is asserted before the tiles are
        // compared.
        const BoardAddress buffer = wram(WorkRamGlobals::kResultNumbersBuffer);
        ASSERT_EQ(read16(buffer), 0x000E);
        ASSERT_EQ(read16(buffer + 2), c.tiles.size());
        std::vector<u16> tiles;
        for (u32 i = 0; i < c.tiles.size(); ++i)
            tiles.push_back(read16(buffer + 12 + 2 * i));
        EXPECT_EQ(tiles, c.tiles);
    }
    setWram8(WorkRamGlobals::kScoringOff, 0);
}

// Leading zeros turn blank but a last digit stays: 0x05, 0x12, 0x00 and 0x0045 become " 5", "12",
// " 0" and "  45", ten tiles in all. The total 45 differs from the parts' sum of 17 on purpose
// here, which shows that it is read from its own word and not added up.
TEST_F(RoundPiecesTest, TheSeriesNumbersShowTheTallysPartsAndTotalAndACountPast99Shows99) {
    setWram8(WorkRamGlobals::kTallyTimePart, 0x05);
    setWram8(WorkRamGlobals::kTallyRandomPart, 0x12);
    setWram8(WorkRamGlobals::kTallyThirdPart, 0x00);
    setWram16(WorkRamGlobals::kTallyTotal, 0x0045);
    const BoardAddress r = make(0x0E);
    frame();
    EXPECT_EQ(read32(r + Round::kFramePointer), r + Round::kOwnFrame);
    EXPECT_EQ(read16(r + Round::kOwnPicture + 2), 10);
    EXPECT_EQ(read32(r + Round::kOwnPicture + 8), effectsData(RoundFlowData::kResultBonusOffsets10));
    constexpr u16 B = 0x0020;
    const std::vector<u16> expected = {B, 0x345, 0x341, 0x342, B, 0x340, B, B, 0x344, 0x345};
    std::vector<u16> tiles;
    for (u32 i = 0; i < expected.size(); ++i)
        tiles.push_back(read16(r + Round::kOwnTiles + 2 * i));
    EXPECT_EQ(tiles, expected);

    // The best combo and the streak are plain counts: past 99 they show 99.
    setWram8(WorkRamGlobals::kScoringOff, 0xFF);
    // With scoring off the picture is two counts of two digits, so 120 and 100 both come out as 99
    // and fill the four tiles with 0x349.
    setWram8(WorkRamGlobals::kTallyCombo, 120);
    write8(player(0) + PlayerField::kStreak, 100);
    make(0x1E);
    frame();
    const BoardAddress buffer = wram(WorkRamGlobals::kResultNumbersBuffer);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(read16(buffer + 12 + 2 * i), 0x0349) << i;
    setWram8(WorkRamGlobals::kScoringOff, 0);
}

} // namespace
