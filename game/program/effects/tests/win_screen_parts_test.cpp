/*
 * Tests the parts that make up the win and story screens, and the winner's palettes. A part is
 * taken from the effect pool, given a type 18 header and driven by runEffectObjects: the first run
 * sets it up, and later runs move the sliding ones until they rest. The spawner tests look at the
 * pool instead, counting objects by type and subtype. Screen state lives in shared work RAM, so
 * SetUp puts the flags in a known state, and loops that create parts rebuild the pool for each
 * case.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/effects/win_screen_data.h"

#include <map>
#include <utility>
#include <vector>

namespace {

using namespace board;
using PartField = ScreenPartField;

class WinScreenPartsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // This has to be 0 while parts are under test: a nonzero value makes them release
        // themselves on their next run.
        setByteAt(WorkRamGlobals::kScreenBusy, 0);
        setByteAt(WorkRamGlobals::kContinueState, 0);
        setByteAt(WorkRamGlobals::kVersus, 0);
        setWordAt(WorkRamGlobals::kFightState, 0);
        // Parts that show the winner must therefore name player 1 unless a test changes the state.
        setWordAt(WorkRamGlobals::kWinner, wordFromAddress(player(1)));
    }
    // This only takes a slot and writes the header; nothing is set up until the first run. With
    // owner 0 the owner word is left alone, so pass a player for subtypes that read one.
    static BoardAddress part(u8 subtype, BoardAddress owner = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 18, subtype);
        if (owner != 0)
            write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    // Counting per type and subtype keeps duplicates visible: the two parts {18, 10} show as 2.
    static std::map<std::pair<u8, u8>, u32> census() {
        std::map<std::pair<u8, u8>, u32> count;
        for (const EffectCensusEntry& e : effectCensus())
            ++count[{e.type, e.subtype}];
        return count;
    }
    // Signed, since parts can start left of or above the screen: -0x198 would otherwise read as
    // 0xFE68.
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
};

// Frame n moves the portrait by 50 - 2n, so 48 first and 2 on frame 24. The sum is 24 * 50 - 2 *
// 300 = 600, the way from -408 to 192, which is 0xC0. The next step is 0, and that holds it there.
TEST_F(WinScreenPartsTest, ThePortraitGlidesInAndStopsExactlyAt0xC0After24Frames) {
    const BoardAddress portrait = part(0, player(1));
    runEffectObjects();
    EXPECT_EQ(x(portrait), -0x198);
    s32 expected = -0x198;
    for (s32 frame = 1; frame <= 24; ++frame) {
        runEffectObjects();
        expected += 50 - 2 * frame;
        EXPECT_EQ(x(portrait), expected) << frame;
    }
    EXPECT_EQ(x(portrait), 0xC0);
    runEffectObjects();
    EXPECT_EQ(x(portrait), 0xC0) << "stays";
    EXPECT_EQ(read16(portrait + PartField::kStepX), 0);
}

TEST_F(WinScreenPartsTest, TheBarsCloseInToTheirTargetsAfterElevenFrames) {
    // Both bars have the same subtype; direction and stopping place come from the step and target
    // words filled in before the first run.
    const BoardAddress lower = part(10), upper = part(10);
    write16(lower + E::kY, 0x110);
    write16(lower + PartField::kStepY, static_cast<u16>(-3));
    write16(lower + PartField::kTargetY, 0xF0);
    write16(upper + E::kY, 0);
    write16(upper + PartField::kStepY, 3);
    write16(upper + PartField::kTargetY, 0x20);
    runEffectObjects();
    // Each bar has 32 lines to go at 3 a frame. Ten frames make 30, and the eleventh would
    // overshoot to 33, so it must be cut to the target. The step may not become 0 before that.
    for (u32 frame = 1; frame <= 11; ++frame) {
        runEffectObjects();
        if (frame < 11) {
            EXPECT_NE(read16(lower + PartField::kStepY), 0u) << frame;
            EXPECT_NE(read16(upper + PartField::kStepY), 0u) << frame;
        }
    }
    EXPECT_EQ(y(lower), 0xF0);
    EXPECT_EQ(y(upper), 0x20);
    EXPECT_EQ(read16(upper + PartField::kStepY), 0u);
}

TEST_F(WinScreenPartsTest, AWinCountAboveOneWritesTheCountBlockWithItsDigits) {
    struct Case {
        u8 count;
        bool block;
        u32 d1, d2;
    };
    const Case cases[] = {{12, true, 0x1B08D4, 0x1B0964},
                          {5, true, 0x1B0912, 0x1B0913},
                          {2, true, 0x1B08E2, 0x1B08E3},
                          {1, false, 0, 0},
                          {0, false, 0, 0}};
    const BoardAddress block = workRamGlobal(WorkRamGlobals::kWinCountBlock);
    for (const Case& c : cases) {
        setupEffectPool();
        // The 54 bytes reach to the end of the four longs at offset 38. Without the clearing, a
        // block from an earlier row would still be there for the counts 1 and 0, which must write
        // none.
        for (u32 i = 0; i < 54; i += 2)
            write16(block + i, 0);
        write8(player(1) + PlayerField::kStreak, c.count);
        const BoardAddress count = part(4, player(1));
        runEffectObjects();
        const BoardAddress texts = winScreenData(WinScreenData::kWinScreenTextAnimations);
        const u32 text = c.block ? 0x23 : 0x22;
        // The table begins with word offsets relative to its own start: text 0x23 is looked up at
        // byte 0x46, and the offset found there is added to the table's address.
        EXPECT_EQ(read32(count + E::kFramePointer), texts + read16(texts + 2 * text)) << int(c.count);
        if (!c.block) {
            EXPECT_EQ(read16(block), 0u) << "no block for a count of " << int(c.count);
            continue;
        }
        EXPECT_EQ(read16(block), 0x000C);
        EXPECT_EQ(read16(block + 2), 0x003E);
        EXPECT_EQ(read16(block + 4), 0x000A);
        EXPECT_EQ(read32(block + 6), winScreenData(WinScreenData::kWinCountLayout));
        EXPECT_EQ(read32(block + 10), 0x011B0906u);
        EXPECT_EQ(read32(block + 34), 0x311B08D6u);
        // The pair is stored twice, at 38 and at 46, so even places hold d1 and odd ones d2.
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(read32(block + 38 + 4 * i), i % 2 == 0 ? c.d1 : c.d2) << int(c.count) << " " << i;
        EXPECT_EQ(x(count), 0x12);
        EXPECT_EQ(y(count), -kWinScreenTextHeight) << "from 0 less the height";
    }
}

TEST_F(WinScreenPartsTest, ClearScreenEffectsReleasesEveryPartOnTheNextFrame) {
    // Subtypes go in steps of two, so 0 to 18 makes ten parts.
    for (u8 subtype = 0; subtype < 20; subtype += 2)
        part(subtype, player(1));
    // Two runs take the parts past their set-up before the screen flag goes up.
    runEffectObjects();
    runEffectObjects();
    ASSERT_EQ(effectsOfType(18).size(), 10u);
    setByteAt(WorkRamGlobals::kScreenBusy, 1);
    runEffectObjects();
    EXPECT_TRUE(effectsOfType(18).empty());
    EXPECT_EQ(freeSlots(), kEffectSlotCount);
}

TEST_F(WinScreenPartsTest, TheHeadingDropsToY0x30TurningEveryFrame) {
    const BoardAddress heading = part(2);
    runEffectObjects();
    EXPECT_EQ(y(heading), -40);
    // Each frame is compared with the one before, so the check holds whichever way the heading
    // faces at first.
    u8 facing = read8(heading + E::kFacing);
    for (u32 frame = 1; frame <= 30; ++frame) {
        runEffectObjects();
        EXPECT_NE(read8(heading + E::kFacing), facing) << frame;
        facing = read8(heading + E::kFacing);
    }
    EXPECT_EQ(y(heading), 0x30);
    // The whole long is compared, so the fraction must be zero too and the heading rests exactly
    // on its target, 88 lines below its start.
    EXPECT_EQ(read32(heading + E::kPosY), 0x30u << 16);
}

TEST_F(WinScreenPartsTest, ThePlateFliesInFromItsOwnersPlaceAndHoldsAt0xC0) {
    // Side 0 comes from the left and side 1 from the right, and the computer's plate moves up
    // instead of down. Sixteen frames of 24 cover 384, so -192 and 576 both end at 192, which is
    // 0xC0.
    struct Case {
        u8 side, computer;
        s16 x, stepX, y, stepY;
    };
    for (const Case c : {Case{0, 0, -0xC0, 24, 0xC0, 8}, Case{1, 0, 0x240, -24, 0xC0, 8},
                         Case{1, 1, 0x240, -24, 0x40, -8}}) {
        setupEffectPool();
        write8(player(1) + PlayerField::kSideIndex, c.side);
        write8(player(1) + PlayerField::kCpuControlled, c.computer);
        // Set again for each case, because the case before ended by writing 0, which would let the
        // plate go on without waiting.
        setWordAt(WorkRamGlobals::kStoryLine, 0xFFFF);
        const BoardAddress plate = part(18, player(1));
        runEffectObjects();
        EXPECT_EQ(x(plate), c.x) << int(c.side);
        EXPECT_EQ(y(plate), c.y) << int(c.side);
        for (u32 f = 1; f <= 16; ++f) {
            runEffectObjects();
            EXPECT_EQ(x(plate), c.x + c.stepX * static_cast<s16>(f)) << int(c.side) << " frame " << f;
        }
        runEffectObjects();
        EXPECT_EQ(x(plate), 0xC0);
        EXPECT_EQ(y(plate), c.y + 16 * c.stepY);
        EXPECT_EQ(static_cast<s8>(read8(plate + PartField::kSlideTime)), -1) << "waits for the story line";
        // The wait is a slide time of -1. With the story line at 0, the next run loads 11 and the
        // plate goes on.
        setWordAt(WorkRamGlobals::kStoryLine, 0);
        runEffectObjects();
        EXPECT_EQ(read8(plate + PartField::kSlideTime), 11);
    }
}

TEST_F(WinScreenPartsTest, MatchEndPartsComeInTheirGroupsOrNotAtAll) {
    using Set = std::map<std::pair<u8, u8>, u32>;
    struct Case {
        u32 free;
        u8 continueState, versus;
        Set made;
    };
    // The first group needs three slots and the second four more, so 6 free slots still give three
    // parts and 7 give both groups. A set continue state leaves out the second group, and versus
    // swaps subtype 12 for subtype 4.
    const Set three = {{{18, 0}, 1}, {{18, 2}, 1}, {{18, 8}, 1}};
    Set withText = three, withCount = three;
    withText.insert({{{18, 6}, 1}, {{18, 12}, 1}, {{18, 10}, 2}});
    withCount.insert({{{18, 6}, 1}, {{18, 4}, 1}, {{18, 10}, 2}});
    const Case cases[] = {{2, 0, 0, {}},    {3, 0, 0, three},     {6, 0, 0, three},     {7, 0, 0, withText},
                          {7, 1, 0, three}, {7, 0, 1, withCount}, {32, 0, 1, withCount}};
    for (const Case& c : cases) {
        setupEffectPool();
        // Type 120 only fills slots: these objects are not run in this test, and their entry is
        // taken out of the census before the comparison.
        while (freeSlots() > c.free)
            effects::writeEffectHeader(take(), 120, 0);
        setByteAt(WorkRamGlobals::kContinueState, c.continueState);
        setByteAt(WorkRamGlobals::kVersus, c.versus);
        spawnMatchEndParts();
        Set made = census();
        made.erase({120, 0});
        EXPECT_EQ(made, c.made) << c.free << " free, state " << int(c.continueState) << " versus "
                                << int(c.versus);
    }
    // The portrait and name show the winner; in fight state 6 a record of the third or fourth
    // kind gives way to the side of the last knock-out.
    for (const auto& [fightState, expected] : {std::pair<u16, u32>{0, 1}, {6, 0}}) {
        setupEffectPool();
        setWordAt(WorkRamGlobals::kFightState, fightState);
        // This side disagrees with kWinner, which names player 1, so the owner tells which of the
        // two was used.
        setByteAt(WorkRamGlobals::kWinnerSide, 0);
        write8(player(1) + PlayerField::kSideIndex, 1);
        spawnMatchEndParts();
        for (const EffectCensusEntry& e : effectsOfType(18))
            if (e.subtype == 0 || e.subtype == 8) {
                EXPECT_EQ(read16(e.object + E::kOwner), wordFromAddress(player(expected))) << fightState;
            }
    }
}

TEST_F(WinScreenPartsTest, TheStoryScreenSetNeedsSevenSlotsAndFollowsTheHumanSide) {
    // The set is five parts of type 18, one object of type 14 and one of type 35. With six slots
    // free, none of the seven may be made.
    while (freeSlots() > 6)
        effects::writeEffectHeader(take(), 120, 0);
    spawnFlowScreenParts();
    EXPECT_TRUE(effectsOfType(18).empty()) << "6 free: nothing";
    // A value of 1 for the human sides must show player 0, and a value of 2 player 1.
    for (const auto& [humans, shown] : {std::pair<u8, u32>{1, 0}, {2, 1}}) {
        setupEffectPool();
        setByteAt(WorkRamGlobals::kHumanSides, humans);
        spawnFlowScreenParts();
        const std::map<std::pair<u8, u8>, u32> expected = {{{18, 2}, 1},  {{18, 14}, 1}, {{18, 16}, 1},
                                                           {{18, 10}, 2}, {{14, 4}, 1},  {{35, 16}, 1}};
        EXPECT_EQ(census(), expected);
        for (const EffectCensusEntry& e : effectCensus()) {
            if (e.type == 14) {
                EXPECT_EQ(read16(e.object + E::kParent), wordFromAddress(player(shown)));
                // The variant may be anything from 0 to 3, so only its range is checked.
                EXPECT_LE(read8(e.object + E::kSpawnVariant), 3);
            }
            if (e.type == 35) {
                EXPECT_EQ(read16(e.object + E::kOwner), wordFromAddress(player(shown)));
            }
        }
    }
}

TEST_F(WinScreenPartsTest, ASubtypePast18FailsTheAssertionOrWithItOffIsCountedOnce) {
    // Valid subtypes are even and end at 18, so 20 is the first one past them.
    expectBadRowOfType(18, 20, "effect type 18 subtypes");
}

} // namespace

// The winner's palettes, without palettes of the character's own: the first four rows are the
// fighter's colours that the other screens' portraits load for the same slot, level and variant
// (so the win screen's portrait shows the winner, not a grey ramp for everyone); the next four
// stay the neutral set's.
TEST_F(WinScreenPartsTest, TheWinnersPortraitPalettesAreTheFightersOwnColours) {
    // A palette row is 16 colour words, or 32 bytes, so rows(4, 4) reads 64 words from byte 128
    // on.
    const auto rows = [](u32 first, u32 count) {
        std::vector<u16> words;
        for (u32 i = 0; i < 16 * count; ++i)
            words.push_back(read16(boardAddress(kPaletteRamOffset + 32 * first + 2 * i)));
        return words;
    };
    // Run before each of the two loads, so colours left by the first cannot pass for the work of
    // the second.
    const auto clearRows = [] {
        for (u32 i = 0; i < 16 * 8; ++i)
            write16(boardAddress(kPaletteRamOffset + 2 * i), 0);
    };
    struct Case {
        u8 slot, variant;
        s8 level;
    } const cases[] = {{0, 0, 0}, {25, 0, 0}, {25, 1, 1}, {7, 1, -1}};
    std::vector<std::vector<u16>> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "slot " << int{c.slot} << " variant " << int{c.variant} << " level " << int{c.level});
        const BoardAddress winner = player(0);
        write8(winner + PlayerField::kCharacterSlot, c.slot);
        write8(winner + PlayerField::kAlternateColour, c.variant);
        write8(winner + PlayerField::kGaugeLevel, static_cast<u8>(c.level));
        clearRows();
        gCpu.D0 = c.slot;
        gCpu.D1 = static_cast<u8>(c.level);
        gCpu.D2 = c.variant;
        gCpu.D3 = 0;
        loadCharacterPalettes();
        const std::vector<u16> portrait = rows(0, 4);
        clearRows();
        gCpu.A4 = winner;
        loadWinnerPalettes();
        EXPECT_EQ(rows(0, 4), portrait);
        // Sets of eight rows, 256 bytes each, go by level from -1 up and then by variant: level 1
        // with variant 1 is set 2 * 2 + 1 = 5, at byte 1280. For level -1 the unsigned sum wraps
        // to 0, which gives set 0 or 1.
        const BoardAddress neutral = winScreenData(WinScreenData::kWinnerPalettes) +
                                     8 * 32 * (2 * (static_cast<u32>(c.level) + 1) + c.variant);
        // Only the low twelve bits of each colour are compared; the top four may differ from the
        // data.
        for (u32 i = 0; i < 16 * 4; ++i)
            ASSERT_EQ(rows(4, 4)[i] & 0x0FFF, read16(neutral + 32 * 4 + 2 * i) & 0x0FFF) << i;
        // The portraits must differ from one another, so a loader that gave the same colours to
        // each winner fails here.
        for (const std::vector<u16>& other : seen)
            EXPECT_NE(portrait, other);
        seen.push_back(portrait);
    }
}
