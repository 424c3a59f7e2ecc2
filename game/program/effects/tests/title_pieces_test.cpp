/*
 * Runs effect type 55, the moving and still pieces of the title screen, in the effect pool and
 * checks their paths, pictures and endings. Subtype and variant choose what a piece does, and
 * pieces signal one another and the scene through bits in shared work RAM. A test makes its
 * pieces, plays the scene's part by setting or clearing those bits, and calls runEffectObjects
 * once for each frame. Loops over several cases set up the pool again and reset the shared state
 * they rely on before they make new pieces.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using namespace board;
using Title = TitlePieceField;

// Work RAM places under the names that fit their use here. A letter reports as 1 << subtype, so
// subtype 3 raises 0x08. The rolling pieces use the waypoint place as a full word, and the
// break-up sets the trail byte to 0xFF when it ends.
constexpr s32 kWaypointBits = WorkRamGlobals::kLowerState2;
constexpr s32 kTrailBits = WorkRamGlobals::kRankingScrollState;
constexpr s32 kLetterBits = WorkRamGlobals::kLowerCountdown2;
constexpr s32 kBounceBits = WorkRamGlobals::kSelectEnded;

class TitlePiecesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setTitleVariant(0);
        // Word writes also clear the byte that shares the word, which matters because rolling
        // pieces fill both halves of the waypoint word.
        setWordAt(WorkRamGlobals::kLowerState2, 0);
        setWordAt(WorkRamGlobals::kLowerCountdown2, 0);
    }
    static void setTitleVariant(u8 v) { setByteAt(WorkRamGlobals::kAlternateLabels, v); }
    // Takes one slot and writes the header and the two choosing bytes. The chain place doubles as
    // the piece's number for the rolling pieces, where 0 is the one without a delay.
    static BoardAddress piece(u8 subtype, u8 variant = 0, u8 parameter = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 55, subtype);
        write8(e + Title::kLetterVariant, variant);
        write8(e + Title::kChainPlace, parameter);
        return e;
    }
    // A letter's chain as the scene makes it: four slots by address, each follower owned by the one
    // before it.
    static std::vector<BoardAddress> chain(u8 subtype) {
        std::vector<BoardAddress> c;
        for (u8 i = 0; i < 4; ++i)
            c.push_back(take());
        // The leader has to sit in the lowest slot and the followers after it in order, so that
        // within a frame a follower has its turn after the member it follows.
        std::sort(c.begin(), c.end());
        for (u8 i = 0; i < 4; ++i) {
            effects::writeEffectHeader(c[i], 55, subtype);
            write8(c[i] + Title::kLetterVariant, 2);
            write8(c[i] + Title::kChainPlace, i);
            // The leader has no predecessor and gets no owner; the others store theirs as a 16-bit
            // address.
            if (i > 0)
                write16(c[i] + E::kOwner, wordFromAddress(c[i - 1]));
        }
        return c;
    }
    // One frame; the scene's part: it clears A5+0x17 once it is nonzero.
    static void frameWithScene() {
        runEffectObjects();
        // Cleared after the run, so a value raised in this frame is gone before the next one
        // begins.
        if (byteAt(kBounceBits) != 0)
            setByteAt(kBounceBits, 0);
    }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
};

struct Point {
    s16 x, y;
    bool operator==(const Point&) const = default;
};

TEST_F(TitlePiecesTest, ALetterLandsOnEachWaypointAndFollowerThreeLagsTwelveFramesToTheLeadersLastPlace) {
    // The legs are the four landing places in the order they are reached, chosen by title variant
    // and subtype.
    struct Case {
        u8 variant, subtype;
        Point legs[4];
    };
    const Case cases[] = {
        {0, 0, {{0xF0, 0xB6}, {0x30, 0xB6}, {0x150, 0xB6}, {0x46, 0xB6}}},
        {0, 2, {{0x30, 0x24}, {0x94, 0x24}, {0x94, 0xDC}, {0x94, 0x8F}}},
        {1, 1, {{0xF0, 0x9C}, {0xF0, 0x2C}, {0xA0, 0x2C}, {0xA0, 0x8F}}},
    };
    for (const Case& c : cases) {
        setupEffectPool();
        setTitleVariant(c.variant);
        setWordAt(kWaypointBits, 0);
        setWordAt(kLetterBits, 0);
        const std::vector<BoardAddress> members = chain(c.subtype);
        const BoardAddress leader = members[0], last = members[3];
        std::vector<Point> leaderPath;
        std::vector<Point> landings;
        u32 legsWithWaypointBit = 0;
        // Follower 3 marks the end of its trail with the top bit of its trail-end byte, which
        // reads as a negative s8. The bound of 2000 frames stops the loop if that never comes.
        for (u32 f = 0; f < 2000 && (static_cast<s8>(read8(last + Title::kTrailEnd)) >= 0); ++f) {
            const u8 before = read8(leader + Title::kSubState);
            // Cleared before each frame, so a bit found afterwards was raised in that very frame.
            // Comparing the whole byte also rules out bits that belong to other letters.
            setByteAt(kWaypointBits, 0);
            frameWithScene();
            if (byteAt(kWaypointBits) == 1u << c.subtype)
                ++legsWithWaypointBit;
            // A landing shows as the step from sub-state 6 to 8 within one frame, so the state
            // from before the run is needed as well.
            if (before == 6 && read8(leader + Title::kSubState) == 8)
                landings.push_back({x(leader), y(leader)});
            leaderPath.push_back({x(leader), y(leader)});
            if (leaderPath.size() > 13 && static_cast<s8>(read8(last + Title::kTrailEnd)) >= 0) {
                // The newest entry is at size - 1, so size - 13 is the leader's place twelve
                // frames earlier: with 14 entries that is index 1. The frame that sets the trail
                // end is left out of this comparison.
                ASSERT_EQ((Point{x(last), y(last)}), leaderPath[leaderPath.size() - 13])
                    << "frame " << f << " subtype " << int(c.subtype);
            }
        }
        ASSERT_EQ(landings.size(), 4u) << int(c.subtype);
        for (u32 leg = 0; leg < 4; ++leg)
            EXPECT_EQ(landings[leg], c.legs[leg]) << "leg " << leg << " subtype " << int(c.subtype);
        EXPECT_EQ(legsWithWaypointBit, 4u) << "one waypoint bit a waypoint reached";
        EXPECT_EQ(read8(leader + Title::kSubState), 10) << "the leader rests";
        EXPECT_EQ((Point{x(last), y(last)}), c.legs[3]) << "follower 3 stops on the leader's last place";
        EXPECT_EQ(byteAt(kTrailBits), 0);
        // The end of the trail and its bit are one frame apart, so the byte is checked both before
        // and after this run.
        runEffectObjects();
        EXPECT_EQ(byteAt(kTrailBits), 1u << c.subtype) << "its trail's end reported the next frame";
        EXPECT_EQ((Point{x(last), y(last)}), c.legs[3]) << "and it stays";
        // The still letter of the subtype appears: the followers go, the leader stays.
        piece(c.subtype, 3);
        // Two runs give a follower whose slot comes before the new letter's a turn after that
        // letter's set-up.
        runEffectObjects();
        runEffectObjects();
        // Five pieces less the three followers.
        EXPECT_EQ(effectsOfType(55).size(), 2u);
        EXPECT_NE(read8(leader), 0);
    }
}

TEST_F(TitlePiecesTest, AShineStartsItsAppliedAnimationOnItsFirstRunWithTheFourStillLetters) {
    const BoardAddress applied = presentationEffectsData(PresentationEffectsData::kTitleAppliedAnimations);
    // A palette row takes 32 bytes; the word written here below serves as a marker for the row's
    // first entry.
    const BoardAddress palette = boardAddress(kPaletteRamOffset + kAppliedPaletteRow * 32u);
    for (const bool withLetters : {true, false}) {
        setupEffectPool();
        setWordAt(kLetterBits, 0);
        const BoardAddress shine = piece(7);
        // Starts at the highest address so that the first letter's slot always replaces it in the
        // minimum.
        BoardAddress firstLetter = 0xFFFF'FFFF;
        if (withLetters)
            for (u8 s = 0; s < 4; ++s)
                firstLetter = std::min(firstLetter, piece(s));
        write16(palette, 0x1234);
        runEffectObjects();
        // The four letters raise 1, 2, 4 and 8 in their set-up, together 0x0F, which is what the
        // shine waits for.
        EXPECT_EQ(byteAt(kLetterBits), withLetters ? 0x0F : 0);
        EXPECT_EQ(read8(shine + E::kOnScreen), 1) << "shown while it waits, too";
        EXPECT_EQ(read16(shine + E::kX), 0xF0);
        // A shine in a slot before the letters runs once before their set-up.
        if (withLetters && shine < firstLetter) {
            // This shine had its turn while the letter bits were still 0, so it needs a second run
            // to leave sub-state 0.
            EXPECT_EQ(read8(shine + Title::kSubState), 0);
            runEffectObjects();
        }
        EXPECT_EQ(read8(shine + Title::kSubState), withLetters ? 2 : 0);
        if (!withLetters)
            continue;
        // Animation 0 begins at the table's first offset. The shine keeps two animations: the
        // picture on show in the frame pointer and the applied one, which changes the palette, in
        // the saved frame.
        EXPECT_EQ(read32(shine + Title::kSavedFrame), applied + read16(applied))
            << "the applied animation kept aside";
        EXPECT_NE(read16(palette), 0x1234) << "its first frame applied at once";
        const u32 still = read32(shine + E::kFramePointer);
        runEffectObjects();
        EXPECT_EQ(read32(shine + E::kFramePointer), still) << "the still picture stays current";
        EXPECT_NE(read32(shine + Title::kSavedFrame), applied + read16(applied)) << "the applied one stepped";
    }
}

TEST_F(TitlePiecesTest, TheHiddenShineAndTheBlinkingPiecesFollowTheirBitsOfA5Plus15) {
    const BoardAddress shine = piece(7, 1);
    const BoardAddress piece4 = piece(4, 1);
    const BoardAddress piece5 = piece(5, 1);
    const BoardAddress letter = piece(2, 1);
    // Bits 0 and 1 show their pieces only while they are set, and letter subtype 2 shares bit 1
    // with piece 5. Bit 2 is remembered: the last step has no bits, yet the shine stays visible
    // because the step before had 4.
    struct Step {
        u8 bits;
        bool shine, piece4, piece5;
    };
    for (const Step& s :
         {Step{0, false, false, false}, Step{1, false, true, false}, Step{2, false, false, true},
          Step{4, true, false, false}, Step{0, true, false, false}}) {
        setByteAt(kTrailBits, s.bits);
        runEffectObjects();
        EXPECT_EQ(read8(shine + E::kOnScreen), s.shine) << int(s.bits);
        EXPECT_EQ(read8(piece4 + E::kOnScreen), s.piece4) << int(s.bits);
        EXPECT_EQ(read8(piece5 + E::kOnScreen), s.piece5) << int(s.bits);
        EXPECT_EQ(read8(letter + E::kOnScreen), s.piece5) << int(s.bits);
        // The flags are cleared by hand, so a 1 in the next step can only come from that step's
        // run.
        write8(shine + E::kOnScreen, 0);
        write8(piece4 + E::kOnScreen, 0);
        write8(piece5 + E::kOnScreen, 0);
        write8(letter + E::kOnScreen, 0);
    }
    EXPECT_EQ(byteAt(kLetterBits), 0) << "blinking letters raise no letter bit";
}

TEST_F(TitlePiecesTest, TheSettlingPieceDropsOnTheCueAndWobblesToRestAt0x60) {
    const BoardAddress e = piece(8);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not shown in the set-up frame";
    for (u32 f = 0; f < 5; ++f)
        runEffectObjects();
    EXPECT_EQ(y(e), 0) << "waits for the four still letters' bits";
    // Stands in for the four still letters, which this test does not create.
    setByteAt(kLetterBits, 0x0F);
    u32 frames = 0;
    while (read8(e + Title::kSubState) != 4 && frames < 100) {
        runEffectObjects();
        ++frames;
    }
    ASSERT_EQ(read8(e + Title::kSubState), 4);
    std::vector<s16> wobble;
    while (read8(e + Title::kSubState) == 4) {
        // The height is stored after the run, so the run that leaves sub-state 4 still adds its
        // value, the final 0x60.
        runEffectObjects();
        wobble.push_back(y(e));
    }
    // Measured from 0x60 these are +32, -24, +17, -11, +6, -5, +4, -3, +3, -2, +2, -1, +1, -1, +1
    // and 0: the piece swings to alternate sides and the swing never grows.
    const std::vector<s16> expected = {0x80, 0x48, 0x71, 0x55, 0x66, 0x5B, 0x64, 0x5D,
                                       0x63, 0x5E, 0x62, 0x5F, 0x61, 0x5F, 0x61, 0x60};
    EXPECT_EQ(wobble, expected);
    runEffectObjects();
    EXPECT_EQ(y(e), 0x60);
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
}

TEST_F(TitlePiecesTest, RollingPiecesCoastByEightPhaseUnitsAFrameStopOnTargetAndReportTheirBits) {
    struct Case {
        u8 variant;
        u8 count;
        u16 word;
    };
    // The word is the sum of the pieces' bits. Six pieces fill the low six bits of the high byte,
    // 0x3F00; eleven fill that byte and go on with three bits of the low one, 0xFF07.
    for (const Case& c : {Case{0, 6, 0x3F00}, Case{1, 11, 0xFF07}}) {
        setupEffectPool();
        setTitleVariant(c.variant);
        setWordAt(kWaypointBits, 0);
        std::vector<BoardAddress> pieces;
        // Numbers are given out downwards, so the piece made last has number 0 and can be picked
        // with back().
        for (u8 n = 0; n < c.count; ++n)
            pieces.push_back(piece(9, 3, static_cast<u8>(c.count - 1 - n)));
        const BoardAddress first = pieces.back(); // number 0: no delay
        runEffectObjects();
        ASSERT_EQ(read8(first + E::kRoutine), 2);
        s32 phase = read16(first + Title::kPhaseWhole);
        for (u32 f = 0; f < 20; ++f) {
            runEffectObjects();
            const s32 now = read16(first + Title::kPhaseWhole);
            // The phase wraps at 0x9C, and adding 0x9C keeps the difference positive: from 0x98 to
            // 0x04 gives 4 - 152 + 156 = 8. Twenty runs cover 160 units, more than one turn of
            // 156, so the wrap is met at least once.
            const s32 step = (now - phase + 0x9C) % 0x9C;
            EXPECT_EQ(step, 8) << "piece 0's phase speed is +0x800";
            EXPECT_GE(y(first), 0x100);
            EXPECT_LE(y(first), 0x126);
            phase = now;
        }
        // The later pieces start after a delay, so the run goes on until the last bit is in, for
        // at most 400 frames.
        for (u32 f = 0; f < 400 && wordAt(kWaypointBits) != c.word; ++f)
            runEffectObjects();
        EXPECT_EQ(wordAt(kWaypointBits), c.word) << int(c.variant);
        for (const BoardAddress p : pieces) {
            const u8 n = read8(p + Title::kChainPlace);
            EXPECT_EQ(read8(p + Title::kSubState), 4) << int(n);
            EXPECT_EQ(read16(p + E::kX), read16(p + Title::kTargetX)) << int(n);
        }
        if (c.variant == 1) {
            EXPECT_EQ(byteAt(kWaypointBits), 0x07) << "pieces 8, 9, 10 set waypoint bits 0, 1, 2";
        }
        // Clearing the word is the scene's signal; the pieces then have two runs in which to go.
        setWordAt(kWaypointBits, 0);
        runEffectObjects();
        runEffectObjects();
        EXPECT_TRUE(effectsOfType(55).empty()) << "they go when the scene clears the word";
    }
}

TEST_F(TitlePiecesTest, TheBreakUpWritesEveryLogoSpriteByTheCellRuleAndEndsWhenARowOrColumnSetIsOut) {
    // The sprite counts are those of the complete logo, which is cut into 6 rows and either 6
    // columns (variant 0) or 11 (variant 1).
    struct Case {
        u8 variant;
        u32 sprites;
        Point firstSprite, lastSprite; // column 0 row 0 sprite 0; the last column, row 5, its last sprite
    };
    const Case cases[] = {
        {0, 192, {-0xCC - 0x11, -0x5D - 0x11}, {0xBA - 0x11 + 0x40, 0x66 - 0x11 + 0x20}},
        {1, 248, {-0xC6 - 0x11, -0x5C - 0x11}, {0xCA - 0x11 + 0x10, 0x67 - 0x11 + 0x20}},
    };
    const BoardAddress coordinates = workRamGlobal(WorkRamGlobals::kLogoSpriteCoordinates);
    for (const Case& c : cases) {
        setupEffectPool();
        setTitleVariant(c.variant);
        // The case before leaves 0xFF here, which would hide a missing report in this one.
        setByteAt(kTrailBits, 0);
        // A marker in 256 entries shows which ones the set-up writes; for variant 0 entry 192, the
        // first after the logo, must still hold it.
        for (u32 i = 0; i < 256; ++i)
            write32(coordinates + 4 * i, 0x7777'7777);
        const BoardAddress e = piece(10, 3);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not shown in the set-up frame";
        // An entry is 4 bytes, x first and then y, both signed because the upper left of the logo
        // has negative coordinates.
        auto at = [&](u32 i) {
            return Point{static_cast<s16>(read16(coordinates + 4 * i)),
                         static_cast<s16>(read16(coordinates + 4 * i + 2))};
        };
        EXPECT_EQ(at(0), c.firstSprite);
        EXPECT_EQ(at(c.sprites - 1), c.lastSprite);
        if (c.variant == 0) {
            EXPECT_EQ(read32(coordinates + 4 * c.sprites), 0x7777'7777u) << "nothing past the logo's sprites";
        }
        const Point before = at(c.sprites - 1);
        for (u32 f = 0; f < 16; ++f)
            runEffectObjects();
        EXPECT_EQ(at(c.sprites - 1), before) << "the title stands for 16 frames";
        u32 frames = 0;
        // Routine 2 covers both the standing title and the break-up, and routine 4 follows once it
        // is over; 500 frames bound the wait.
        while (read8(e + E::kRoutine) == 2 && frames < 500) {
            runEffectObjects();
            ++frames;
        }
        EXPECT_EQ(read8(e + E::kRoutine), 4);
        EXPECT_EQ(byteAt(kTrailBits), 0xFF);
        // Rows and columns each have 8-byte records whose second word is their position. A row
        // counts as out at 0xA1 and a column at 0x101.
        u32 rowsParked = 0;
        for (u32 r = 0; r < 6; ++r)
            rowsParked += read16(workRamGlobal(WorkRamGlobals::kLogoRows) + 8 * r + 2) == 0xA1 ? 1 : 0;
        u32 columnsParked = 0;
        const u32 columns = c.variant == 0 ? 6 : 11;
        for (u32 col = 0; col < columns; ++col)
            columnsParked +=
                read16(workRamGlobal(WorkRamGlobals::kLogoColumns) + 8 * col + 2) == 0x101 ? 1 : 0;
        // Either complete set is enough to end the break-up, so the other one may still be under
        // way.
        EXPECT_TRUE(rowsParked == 6 || columnsParked == columns);
        if (c.variant == 1) {
            EXPECT_EQ(rowsParked, 6u);
            EXPECT_LT(columnsParked, columns) << "variant 1 ends on its rows while columns are still in";
        }
        runEffectObjects();
        EXPECT_TRUE(effectsOfType(55).empty());
    }
}

TEST_F(TitlePiecesTest, StillLettersRaiseTheirBitAndThePiecesStandAtTheirPlaces) {
    // Letters, subtypes 0 to 3, raise their own bit and take priority 0; the other pieces raise
    // none and take priority 6. Letter 0 stands at (0x46, 0xB6), the same point at which its
    // flight in the first test ends.
    struct Case {
        u8 subtype, variant, titleVariant;
        u16 setting;
        Point place;
        u8 bits;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0x46, 0xB6}, 0x01},
        {3, 3, 1, 0, {0xF0, 0x8F}, 0x08},
        {4, 0, 0, 2, {0xAC, 0xAD}, 0},
        {6, 2, 1, 0, {0xB0, 0x88}, 0},
    };
    for (const Case& c : cases) {
        setupEffectPool();
        setWordAt(kLetterBits, 0);
        setTitleVariant(c.titleVariant);
        setWordAt(WorkRamGlobals::kSettingRecord, c.setting);
        const BoardAddress e = piece(c.subtype, c.variant);
        runEffectObjects();
        EXPECT_EQ((Point{x(e), y(e)}), c.place) << int(c.subtype);
        EXPECT_EQ(byteAt(kLetterBits), c.bits) << int(c.subtype);
        EXPECT_EQ(read8(e + E::kDisplayPriority), c.subtype < 4 ? 0 : 6);
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
    }
    // Subtype 4's (0, 0) look shows animation 1 while the setting-record selector is nonzero.
    const BoardAddress sets = presentationEffectsData(PresentationEffectsData::kMenuPictureSets);
    setupEffectPool();
    setTitleVariant(0);
    setWordAt(WorkRamGlobals::kSettingRecord, 2);
    const BoardAddress region = piece(4);
    runEffectObjects();
    // The second offset of the table, at sets + 2, belongs to animation 1.
    EXPECT_EQ(read32(region + E::kFramePointer), sets + read16(sets + 2));
}

TEST_F(TitlePiecesTest, SubtypeElevenFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    // The threadsafe style runs the statement in a freshly started process, so the piece made
    // there does not touch this process's pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            piece(11);
            runEffectObjects();
        },
        "titlePieceSubtypes");
#endif
}

TEST_F(TitlePiecesTest, WithTheAssertionOffABadSubtypeOrVariantDoesNothingAndIsCountedOnce) {
    // Stays in scope to the end of the test, so a bad jump is counted and the run goes on.
    const BadJumpAssertionsOff countedOnly;
    struct Case {
        u8 subtype, variant;
    };
    // Subtype 11 lies just past the last one, 10, and variant 4 just past the letters' last, 3;
    // variant 9 does the same for the shine.
    for (const Case& c : {Case{11, 0}, Case{2, 4}, Case{7, 9}}) {
        setupEffectPool();
        clearAddressSpaceFaults();
        const BoardAddress e = piece(c.subtype, c.variant);
        runEffectObjects();
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(c.subtype);
        // The piece remains in its slot, still active and still before its set-up.
        EXPECT_EQ(read8(e + E::kRoutine), 0) << int(c.subtype);
        EXPECT_EQ(read8(e), 1);
    }
    clearAddressSpaceFaults();
}

} // namespace
