/*
 * Checks the type 38 objects of the special battle presentation: banner letters, pictures, walking
 * figures, portraits and overlays. A spawn number in D0 selects which group is created, and the
 * objects are then found again by subtype, here called the variant. Global bytes such as the
 * screen phase and the layer override steer them on later runs, so a test changes one between two
 * runs and watches who moves, who is drawn and who is released.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using namespace board;
using Show = PresentationObjectField;

class SpecialBattlePresentationTest : public EffectsTest {
protected:
    // Clears the globals that these objects read, after the base set-up. Tests that need the layer
    // override on must set it themselves.
    void SetUp() override {
        EffectsTest::SetUp();
        setByteAt(WorkRamGlobals::kScreenPhase, 0);
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
        setWordAt(WorkRamGlobals::kSettingRecord, 0);
    }
    static void spawn(u32 number) {
        gCpu.A6 = player(0);
        gCpu.D0 = number;
        dispatchEffect38Routine();
    }
    // Returns a snapshot in census order. It does not follow later releases, so tests call it
    // again after a run that may free objects.
    static std::vector<BoardAddress> ofVariant(u8 variant) {
        std::vector<BoardAddress> found;
        for (const EffectCensusEntry& e : effectsOfType(38))
            if (e.subtype == variant)
                found.push_back(e.object);
        return found;
    }
    // Signed, because the figures enter from x -0x20 and leave past it.
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
};

TEST_F(SpecialBattlePresentationTest, TheBannerHasOneLetterACharacterAndTheSecondLineFollowsTheSelector) {
    struct Case {
        u16 setting;
        std::vector<u16> secondTiles;
    };
    // Letter tiles count up from 0x35A for 'A', so 'V' is 0x35A + 21 = 0x36F. The setting word
    // changes the second line's text and its length, five tiles for 0 and six for 2.
    const Case cases[] = {{0, {0x35A + 13, 0x35A + 14, 0x35A + 21, 0x35A + 0, 0x353}},
                          {2, {0x35A + 19, 0x35A + 14, 0x35A + 1, 0x35A + 17, 0x35A + 0, 0x353}}};
    for (const Case& c : cases) {
        setupEffectPool();
        setWordAt(WorkRamGlobals::kSettingRecord, c.setting);
        spawn(2);
        std::vector<BoardAddress> letters = ofVariant(0x10);
        // Sorts the letters into reading order by target x. The second line starts at 0x110, right
        // of the first line's last cell at 0xD0, so indexes 0 to 10 are the first line and the
        // rest the second.
        std::sort(letters.begin(), letters.end(), [](BoardAddress a, BoardAddress b) {
            return read16(a + Show::kTargetX) < read16(b + Show::kTargetX);
        });
        ASSERT_EQ(letters.size(), 11u + c.secondTiles.size());
        EXPECT_EQ(ofVariant(0x12).size(), 1u) << "the picture under the banner";
        // First line: the blank takes cell 6; delays 0x26 + p for even p, 0x3F - p for odd p.
        const u16 firstX[11] = {0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x90, 0xA0, 0xB0, 0xC0, 0xD0};
        for (u32 p = 0; p < 11; ++p) {
            EXPECT_EQ(read16(letters[p] + Show::kTargetX), firstX[p]) << p;
            // Even and odd letters count in opposite directions: letters 0, 2 and 4 wait 0x26,
            // 0x28 and 0x2A frames, while 1, 3 and 5 wait 0x3E, 0x3C and 0x3A.
            EXPECT_EQ(read8(letters[p] + Show::kStartDelay), p % 2 == 0 ? 0x26 + p : 0x3F - p) << p;
            EXPECT_EQ(read16(letters[p] + Show::kTargetY), 0xC8);
        }
        EXPECT_EQ(read16(letters[0] + Show::kTile), 0x35A + ('V' - 'A'));
        const size_t n = c.secondTiles.size();
        for (u32 j = 0; j < n; ++j) {
            const BoardAddress l = letters[11 + j];
            EXPECT_EQ(read16(l + Show::kTargetX), 0x110 + 16 * j) << j;
            EXPECT_EQ(read16(l + Show::kTile), c.secondTiles[j]) << j;
            // The first letter has no delay and the last has 0x10; those between step down by 2.
            // With five tiles the delays are 0, 0x24, 0x22, 0x20 and 0x10.
            const u8 delay = j == 0 ? 0 : j == n - 1 ? 0x10 : static_cast<u8>(0x24 - 2 * (j - 1));
            EXPECT_EQ(read8(l + Show::kStartDelay), delay) << j;
        }
    }
}

TEST_F(SpecialBattlePresentationTest,
       ALetterLandsOnItsTargetAfterSixteenFlightFramesAndRestsAfterEightJitterFrames) {
    for (u32 draw = 0; draw < 8; ++draw) {
        setupEffectPool();
        // The seed must be in place before the set-up run, which chooses the starting point. Eight
        // seeds show that the landing does not depend on where the flight began.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(0x1234 + 977 * draw));
        const BoardAddress e = take();
        // The letter is built by hand, so the target and delay that the spawner would supply are
        // written below.
        effects::writeEffectHeader(e, 38, 0x10);
        write16(e + Show::kTargetX, 0x150);
        write16(e + Show::kTargetY, 0xC8);
        write8(e + Show::kStartDelay, 0);
        runEffectObjects(); // set-up
        const s16 startX = x(e), startY = y(e);
        EXPECT_TRUE(startX != 0x150 || startY != 0xC8) << "it starts off its target";
        runEffectObjects(); // the delay runs out: it flies from its next frame
        EXPECT_EQ(x(e), startX);
        for (u32 f = 1; f <= 16; ++f) {
            runEffectObjects();
            if (f < 16) {
                EXPECT_EQ(read8(e + Show::kSubState), 2) << f;
            }
        }
        EXPECT_EQ(x(e), 0x150) << draw;
        EXPECT_EQ(y(e), 0xC8) << draw;
        // The shake shrinks from 4 pixels to 0, and its last entry is the target itself. The two
        // runs after the loop show that the letter then stays put.
        const s16 jitterX[8] = {4, -3, 3, -2, 2, -1, 1, 0};
        const s16 jitterY[8] = {4, 3, -3, -2, 2, 1, -1, 0};
        for (u32 f = 0; f < 8; ++f) {
            runEffectObjects();
            EXPECT_EQ(x(e), 0x150 + jitterX[f]) << f;
            EXPECT_EQ(y(e), 0xC8 + jitterY[f]) << f;
        }
        runEffectObjects();
        runEffectObjects();
        EXPECT_EQ(x(e), 0x150);
        EXPECT_EQ(y(e), 0xC8);
        EXPECT_EQ(read8(e + E::kOnScreen), 1) << "letters are drawn whatever the phase";
    }
}

TEST_F(SpecialBattlePresentationTest, WithTheScreenPhaseNegativeFiguresMoveUndrawnAndAPictureEnds) {
    spawn(1);
    const BoardAddress figure = ofVariant(4).at(0);
    const BoardAddress fromRight = ofVariant(6).at(0);
    ASSERT_EQ(ofVariant(8).size(), 2u) << "the selector is 0: the second, blinking picture too";
    runEffectObjects();
    runEffectObjects();
    // 0x80 is negative as a signed byte.
    setByteAt(WorkRamGlobals::kScreenPhase, 0x80);
    const s16 before = x(figure);
    // Both flags are cleared first, so a 1 left by an earlier run cannot be mistaken for drawing
    // in this one.
    write8(figure + E::kOnScreen, 0);
    write8(fromRight + E::kOnScreen, 0);
    runEffectObjects();
    EXPECT_EQ(x(figure), before + 4) << "still walking";
    EXPECT_EQ(read8(figure + E::kOnScreen), 0);
    EXPECT_EQ(read8(fromRight + E::kOnScreen), 0);
    // The shown picture needs a second run with the negative phase before its slot is free.
    runEffectObjects();
    ASSERT_EQ(ofVariant(8).size(), 1u) << "the shown picture ends";
    EXPECT_EQ(read8(ofVariant(8)[0] + Show::kPicture), 0) << "the one still in its delay stays";
    EXPECT_EQ(ofVariant(4).size(), 1u);
}

TEST_F(SpecialBattlePresentationTest, TheFigureFromTheLeftStopsAt0xC0WaitsAndWalksOffTheLeftEdge) {
    spawn(1);
    const BoardAddress figure = ofVariant(4).at(0);
    u32 frames = 0;
    while (x(figure) != 0xC0 && frames < 200) {
        runEffectObjects();
        ++frames;
    }
    // From -0x20 to 0xC0 is 224 pixels, which takes 56 frames at 4 a frame, plus one for set-up:
    // 57.
    EXPECT_EQ(frames, 1u + (0xC0 + 0x20) / 4) << "set-up, then 4 a frame from -0x20";
    for (u32 f = 0; f < 193; ++f)
        runEffectObjects();
    EXPECT_EQ(x(figure), 0xC0) << "it waits 193 frames";
    runEffectObjects();
    EXPECT_EQ(x(figure), 0xC0 - 2);
    // The object's first byte goes to 0 on release; the frame limit stops the loop if the figure
    // never leaves.
    while (read8(figure) != 0 && frames < 1000) {
        runEffectObjects();
        ++frames;
    }
    EXPECT_TRUE(ofVariant(4).empty()) << "gone past x -0x20";
}

TEST_F(SpecialBattlePresentationTest,
       ClearingTheLayerOverrideReleasesAPortraitAtOnceAndAnOverlayTheNextFrame) {
    setByteAt(WorkRamGlobals::kLayerOverride, 1);
    setByteAt(WorkRamGlobals::kTeamMode, 0);
    setByteAt(WorkRamGlobals::kSeriesMode, 0);
    spawn(5);
    spawn(6);
    ASSERT_EQ(ofVariant(0x14).size(), 2u);
    ASSERT_EQ(ofVariant(0x16).size(), 2u);
    runEffectObjects();
    runEffectObjects();
    const std::vector<BoardAddress> portraits = ofVariant(0x14);
    // The sum is checked because it holds whichever portrait the census lists first.
    EXPECT_EQ(x(portraits[0]) + x(portraits[1]), 0x80 + 0x100);
    setByteAt(WorkRamGlobals::kLayerOverride, 0);
    runEffectObjects();
    EXPECT_TRUE(ofVariant(0x14).empty());
    EXPECT_EQ(ofVariant(0x16).size(), 2u);
    runEffectObjects();
    EXPECT_TRUE(ofVariant(0x16).empty());
}

TEST_F(SpecialBattlePresentationTest, PortraitsAndFiguresTestTheFreeCountFirst) {
    struct Case {
        u32 number;
        u8 team, series;
        u32 free, created;
    };
    // A spawn that lacks room for its basic set makes nothing at all: two portraits with one slot
    // free give 0. Spawn 1 can make four objects, as the screen phase test shows; with three slots
    // free it makes three, and with two none.
    for (const Case& c : {Case{5, 0, 0xFF, 1, 1}, Case{5, 0, 0xFF, 0, 0}, Case{5, 0, 0, 1, 0},
                          Case{5, 1, 0xFF, 2, 2}, Case{1, 0, 0, 2, 0}, Case{1, 0, 0, 3, 3}}) {
        setupEffectPool();
        setByteAt(WorkRamGlobals::kTeamMode, c.team);
        setByteAt(WorkRamGlobals::kSeriesMode, c.series);
        setWordAt(WorkRamGlobals::kWinner, wordFromAddress(player(1)));
        while (freeSlots() > c.free)
            take();
        const u8 before = freeSlots();
        spawn(c.number);
        EXPECT_EQ(before - freeSlots(), c.created) << c.number << " with " << c.free << " free";
    }
}

TEST_F(SpecialBattlePresentationTest, SpawnNineFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(spawn(9), "specialBattleSpawnTable");
#endif
}

TEST_F(SpecialBattlePresentationTest, WithTheAssertionOffSpawnsSevenToFifteenDoNothingAndAreCountedOnce) {
    const BadJumpAssertionsOff countedOnly;
    // Only the low four bits of D0 count, so 0x19 behaves as number 9. The pool needs no reset
    // between numbers because none of them creates an object.
    for (u32 number : {7u, 9u, 15u, 0x19u}) {
        clearAddressSpaceFaults();
        spawn(number);
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << number;
        EXPECT_EQ(freeSlots(), kEffectSlotCount) << number;
    }
    clearAddressSpaceFaults();
    spawn(0x10); // D0 & 15: number 0
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(ofVariant(8).size(), 1u);
}

} // namespace
