#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"

#include <vector>

namespace {

using namespace board;
using Glide = ScreenSlideField;

constexpr u8 kPanelType = 14;

// The pre-match screens' player panels for the records at A5+0x400 (left) and A5+0x800 (right)
// in a one-player fight, made as the stage introduction makes them.
class PanelPiecesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setWram16(WorkRamGlobals::kFightState, 0);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        setWram8(WorkRamGlobals::kScreenSkip, 0);
        setWram8(WorkRamGlobals::kScreenBusy, 0);
        for (u32 n = 0; n < 2; ++n)
            write8(player(n) + PlayerField::kSideIndex, static_cast<u8>(n));
    }
    static BoardAddress make(u8 subtype, s32 side, u8 layout = 0) {
        const BoardAddress p = take();
        write8(p, 1);
        write8(p + E::kObjectType, kPanelType);
        write8(p + E::kObjectSubtype, subtype);
        write8(p + E::kSpawnVariant, layout);
        if (side >= 0)
            write16(p + E::kParent, wordFromAddress(player(static_cast<u32>(side))));
        return p;
    }
    static void frame() {
        resetDisplayLists();
        runEffectObjects();
    }
    static u8 bits() { return wram8(WorkRamGlobals::kScreenArrivalBits); }
    struct Made {
        u8 subtype;
        s32 side;
    };
    static std::vector<BoardAddress> makeSet(u8 layout) {
        static constexpr Made kSet[] = {{3, 0}, {3, 1}, {5, 0}, {5, 1}, {1, -1},
                                        {2, 0}, {2, 1}, {0, 0}, {0, 1}};
        std::vector<BoardAddress> set;
        for (const Made& m : kSet)
            set.push_back(make(m.subtype, m.side, layout));
        return set;
    }
};

// Portraits first (bits 0, 1), then the centre piece (2) and frames (3, 4) once both are home,
// then the plates (5, 6) once five bits are in: 127 in the end, for every layout choice.
TEST_F(PanelPiecesTest, TheStageIntroductionsPanelsReportInTheirOrderUpTo127) {
    for (u8 layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << int{layout});
        setupEffectPool();
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        makeSet(layout);
        std::vector<u8> seen{0};
        for (u32 i = 0; i < 200 && bits() != 127; ++i) {
            frame();
            if (bits() != seen.back())
                seen.push_back(bits());
        }
        ASSERT_EQ(bits(), 127);
        for (u8 b : seen) {
            if ((b & 0x1C) != 0) {
                EXPECT_EQ(b & 3, 3) << "centre or frame before both portraits: " << int{b};
            }
            if ((b & 0x60) != 0) {
                EXPECT_EQ(b & 0x1F, 0x1F) << "a plate before the five: " << int{b};
            }
        }
    }
}

TEST_F(PanelPiecesTest, ASkipPutsThePortraitsOnTheirTargetsTheNextFrame) {
    const BoardAddress left = make(0, 0);
    const BoardAddress right = make(0, 1);
    frame();
    frame();
    const s16 leftX = static_cast<s16>(read16(left + E::kX));
    EXPECT_NE(leftX, static_cast<s16>(read16(left + Glide::kTargetX)));
    EXPECT_EQ(bits(), 0);
    setWram8(WorkRamGlobals::kScreenSkip, 0xFF);
    frame();
    for (BoardAddress p : {left, right}) {
        EXPECT_EQ(read16(p + E::kX), read16(p + Glide::kTargetX));
        EXPECT_EQ(read16(p + E::kY), 0x88);
        EXPECT_EQ(read16(p + E::kPosX), 0);
    }
    EXPECT_EQ(bits(), 3);
    EXPECT_EQ(read8(left + E::kFacing), 1);
    EXPECT_EQ(read8(right + E::kFacing), 0);
}

// The computer's hidden characters show no name (the set without the team and series modes:
// 10, 21, 30 and 31), unless its record was started by a player option.
TEST_F(PanelPiecesTest, ANameOfTheComputersHiddenCharacterIsNotShown) {
    struct Case {
        u8 slot, cpu, option;
        bool named;
    } const cases[] = {{10, 1, 0, false}, {21, 1, 0, false}, {31, 1, 0, false},
                       {10, 0, 0, true},  {11, 1, 0, true},  {10, 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << int{c.slot});
        setupEffectPool();
        write8(player(1) + PlayerField::kCharacterSlot, c.slot);
        write8(player(1) + PlayerField::kCpuControlled, c.cpu);
        write8(player(1) + PlayerField::kGaugeLockOption, c.option);
        const BoardAddress name = make(5, 1);
        frame();
        EXPECT_EQ(read8(name + E::kRoutine) == 2, c.named);
    }
}

TEST_F(PanelPiecesTest, EveryPieceEndsWhenTheScreenClearsThem) {
    const std::vector<BoardAddress> set = makeSet(0);
    for (u32 i = 0; i < 5; ++i)
        frame();
    setWram8(WorkRamGlobals::kScreenBusy, 0xFF);
    frame();
    frame();
    for (BoardAddress p : set)
        EXPECT_EQ(read8(p), 0);
}

TEST_F(PanelPiecesTest, TheLayoutRowOfTheTeamFightsRecordsIsMovedOnOrMirrored) {
    struct Case {
        u16 fightState;
        u8 side, humans, row, paletteRow;
    } const cases[] = {{0, 0, 1, 0, 0}, {0, 1, 1, 1, 1}, {6, 0, 1, 2, 0},
                       {6, 2, 1, 1, 1}, {6, 0, 2, 4, 1}, {6, 1, 2, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fightState << " side " << int{c.side});
        setWram16(WorkRamGlobals::kFightState, c.fightState);
        setWram8(WorkRamGlobals::kHumanSides, c.humans);
        write8(player(0) + PlayerField::kSideIndex, c.side);
        gCpu.A4 = player(0);
        panelRowAndColumn();
        EXPECT_EQ(gCpu.D1, c.row);
        EXPECT_EQ(gCpu.D3, c.paletteRow);
    }
}

// The level is signed: a record at level -1 takes the set below level 0's, never one past the table.
// Each set's frames are marked apart here, for the portraits of both screens.
TEST_F(PanelPiecesTest, APortraitTakesTheSetOfItsRecordsSignedLevel) {
    struct Case {
        u8 type, subtype;
        s8 level;
        u8 option;
        u32 set;
    } const cases[] = {{kPanelType, 0, -1, 0, 0x18},
                       {kPanelType, 0, 0, 0, 0x1A},
                       {kPanelType, 4, 1, 1, 0x1D},
                       {19, 7, -1, 0, 6},
                       {19, 7, 0, 1, 9},
                       {19, 7, 1, 0, 10}};
    const BadJumpAssertionsOff countedOnly; // a set past the table fails the test, not the program
    const u32 table = kScreenPiecesDataSectionOffset + ScreenPiecesData::kPortraitFrames;
    for (u32 set = 0; set < kPortraitSetCount; ++set)
        writeConvertedWord(table + 2 * set, static_cast<u16>(2 * kPortraitSetCount + 8 * set));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " level " << int{c.level});
        setupEffectPool();
        clearAddressSpaceFaults();
        write8(player(0) + PlayerField::kCharacterSlot, 0);
        write8(player(0) + PlayerField::kGaugeLevel, static_cast<u8>(c.level));
        setWram8(WorkRamGlobals::kSystemOption, c.option);
        const BoardAddress p = make(c.subtype, 0);
        write8(p + E::kObjectType, c.type);
        frame();
        EXPECT_EQ(read32(p + E::kFramePointer),
                  convertedDataAddress(table + 2 * kPortraitSetCount + 8 * c.set));
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// Each character's portrait frame of set 0x1A (level 0) at its own place, with the frame's flag
// byte `flag`; the frame of `slot`.
BoardAddress writePortraitFrames(u8 flag) {
    const u32 table = kScreenPiecesDataSectionOffset + ScreenPiecesData::kPortraitFrames;
    const u32 frames = 2 * kPortraitSetCount;
    for (u32 set = 0; set < kPortraitSetCount; ++set)
        writeConvertedWord(table + 2 * set, static_cast<u16>(frames));
    for (u32 slot = 0; slot < 32; ++slot) {
        writeConvertedByte(table + frames + 8 * slot + AnimationFrame::kDuration, 8);
        writeConvertedByte(table + frames + 8 * slot + 3, flag);
    }
    return convertedDataAddress(table + frames);
}

struct PlateCase {
    u8 subtype, slot, flag;
    u16 fightState;
    u8 side;
    std::vector<s8> groups; // the plates made, in link order +0x28, +0x2A
};

// A portrait (subtype 0) whose frame raises its flag byte takes one name plate (attached type 33
// subtype 5); the pair characters 30 and 31 of a two-record side take two, either side of it.
TEST_F(PanelPiecesTest, APortraitWhoseFrameAsksForItTakesItsNamePlates) {
    const PlateCase cases[] = {
        {0, 5, 1, 0, 0, {0}},      {0, 5, 0, 0, 0, {}},       {4, 5, 1, 0, 0, {}},
        {0, 30, 1, 2, 2, {1, -1}}, {0, 31, 1, 4, 3, {1, -1}}, {0, 31, 1, 0, 1, {0}},
        {0, 30, 1, 2, 1, {0}},     {0, 29, 1, 2, 2, {0}},     {0, 30, 1, 6, 2, {0}},
    };
    for (const PlateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << int{c.subtype} << " slot " << int{c.slot}
                                        << " state " << c.fightState << " side " << int{c.side});
        setupEffectPool();
        setupAttachedPool();
        writePortraitFrames(c.flag);
        setWram16(WorkRamGlobals::kFightState, c.fightState);
        write8(player(0) + PlayerField::kSideIndex, c.side);
        write8(player(0) + PlayerField::kCharacterSlot, c.slot);
        const BoardAddress portrait = make(c.subtype, 0);
        frame();
        const u32 links[2] = {E::kCompanion0, E::kCompanion0B};
        for (u32 k = 0; k < 2; ++k) {
            const u16 link = read16(portrait + links[k]);
            if (k >= c.groups.size()) {
                EXPECT_EQ(link, 0) << "link " << k;
                continue;
            }
            ASSERT_NE(link, 0) << "link " << k;
            const BoardAddress plate = addressFromWord(link);
            EXPECT_EQ(read8(plate + AttachedField::kActive), 1);
            EXPECT_EQ(read8(plate + AttachedField::kObjectType), 33);
            EXPECT_EQ(read8(plate + AttachedField::kObjectSubtype), 5);
            EXPECT_EQ(read16(plate + AttachedField::kOwner), wordFromAddress(portrait));
            EXPECT_EQ(static_cast<s8>(read8(plate + AttachedField::kAnimation)), c.groups[k]);
        }
    }
}

TEST_F(PanelPiecesTest, WithoutAFreeAttachedSlotThePortraitComesWithoutItsPlate) {
    writePortraitFrames(1);
    setupAttachedPool();
    const BoardAddress freeCount = workRamGlobal(kObjectPools[kAttachedPool].countByte);
    while (read8(freeCount) != 0)
        takeAttachedObject();
    const BoardAddress portrait = make(0, 0);
    frame();
    EXPECT_EQ(read16(portrait + E::kCompanion0), 0);
    EXPECT_EQ(read8(portrait + E::kRoutine), 2);
}

// The story screen's portraits (subtype 6) of a human on the left and the computer on the right.
class StoryPortraitTest : public PanelPiecesTest {
protected:
    void SetUp() override {
        PanelPiecesTest::SetUp();
        mFrames = writePortraitFrames(0);
        write8(player(0) + PlayerField::kCharacterSlot, 3);
        write8(player(1) + PlayerField::kCharacterSlot, 9);
        write8(player(0) + PlayerField::kCpuControlled, 0);
        write8(player(1) + PlayerField::kCpuControlled, 1);
        setWram16(WorkRamGlobals::kStoryLine, 0xFFFF);
        mHuman = make(6, 0);
        mComputer = make(6, 1);
    }
    BoardAddress portraitOf(u32 slot) const { return mFrames + 8 * slot; }
    BoardAddress mFrames = 0, mHuman = 0, mComputer = 0;
};

TEST_F(StoryPortraitTest, ThePortraitsComeInFromTheirSidesIn16Frames) {
    frame();
    EXPECT_EQ(static_cast<s16>(read16(mHuman + E::kX)), -0x140);
    EXPECT_EQ(static_cast<s16>(read16(mComputer + E::kX)), 0x2C0);
    EXPECT_EQ(read16(mHuman + E::kY), 0xC8);
    EXPECT_EQ(read16(mComputer + E::kY), 0x48);
    for (const auto& [p, row] : {std::pair{mHuman, 7}, std::pair{mComputer, 0x0B}}) {
        EXPECT_EQ(read8(p + E::kPaletteMode), 0xFF);
        EXPECT_EQ(read8(p + E::kPaletteNumber), row);
    }
    EXPECT_EQ(read32(mHuman + E::kFramePointer), portraitOf(3));
    EXPECT_EQ(read32(mComputer + E::kFramePointer), portraitOf(9));
    for (u32 n = 0; n < 15; ++n)
        frame();
    EXPECT_EQ(read16(mHuman + E::kX), 0x28);
    frame();
    EXPECT_EQ(read16(mHuman + E::kX), 0x40);
    EXPECT_EQ(read16(mComputer + E::kX), 0x140);
    frame();
    EXPECT_EQ(read16(mHuman + E::kX), 0x40) << "it stays";
    EXPECT_EQ(read16(mHuman + E::kY), 0xC8);
}

// Bit 15 of the line says who speaks: the computer's portrait takes the characters of its lines,
// the human's of the others; bit 14 maps the character first.
TEST_F(StoryPortraitTest, EachPortraitShowsTheCharacterOfTheLinesOfItsKind) {
    const BadJumpAssertionsOff countedOnly;
    for (u32 n = 0; n < 17; ++n)
        frame();
    struct Step {
        u16 line;
        u32 human, computer, badCalls;
    } const steps[] = {{0x0105, 5, 9, 0},   {0x8107, 5, 7, 0},   {0x8107, 5, 7, 0},  {0x4112, 18, 7, 0},
                       {0xC014, 18, 20, 0}, {0x0040, 18, 20, 1}, {0x000B, 11, 20, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.line);
        clearAddressSpaceFaults();
        setWram16(WorkRamGlobals::kStoryLine, s.line);
        frame();
        EXPECT_EQ(read32(mHuman + E::kFramePointer), portraitOf(s.human));
        EXPECT_EQ(read32(mComputer + E::kFramePointer), portraitOf(s.computer));
        EXPECT_EQ(addressSpaceFaults().calls, s.badCalls);
    }
    clearAddressSpaceFaults();
}

TEST_F(StoryPortraitTest, WhenTheLinesAreOverThePortraitsLeaveUpAndDownIn12Frames) {
    for (u32 n = 0; n < 17; ++n)
        frame();
    setWram16(WorkRamGlobals::kStoryLine, 0);
    frame();
    for (u32 n = 0; n < 11; ++n) {
        frame();
        ASSERT_EQ(read8(mHuman), 1) << n;
    }
    EXPECT_EQ(static_cast<s16>(read16(mHuman + E::kY)), 0xC8 + 8 * 11);
    EXPECT_EQ(static_cast<s16>(read16(mComputer + E::kY)), 0x48 - 8 * 11);
    frame();
    frame();
    EXPECT_EQ(read8(mHuman), 0);
    EXPECT_EQ(read8(mComputer), 0);
}

// Each story portrait draws in the four palettes it loads, from its palette number on: its
// character's set for the record's level and colour variant, and again for the character of a
// line it then shows; the two portraits' palettes do not overlap.
TEST_F(StoryPortraitTest, EachPortraitDrawsInTheFourPalettesItLoadsForTheCharacterItShows) {
    struct Side {
        BoardAddress portrait;
        u8 variant;
        s8 level;
    } const sides[2] = {{mHuman, 1, 0}, {mComputer, 0, 1}};
    for (u32 n = 0; n < 2; ++n) {
        write8(player(n) + PlayerField::kAlternateColour, sides[n].variant);
        write8(player(n) + PlayerField::kGaugeLevel, static_cast<u8>(sides[n].level));
    }
    for (u32 i = 0; i < 16 * 32; ++i)
        write16(boardAddress(kPaletteRamOffset + 2 * i), 0);
    const BoardAddress table = characterPaletteTable();
    const auto expectOwnPalettes = [&](const Side& side, u8 slot) {
        const u32 palette = read8(side.portrait + E::kPaletteNumber);
        const BoardAddress own =
            table + read16(table + 2 * slot) + 128 * (2 * (side.level + 1) + side.variant);
        for (u32 colour = 0; colour < 64; ++colour)
            ASSERT_EQ(read16(boardAddress(kPaletteRamOffset + 32 * palette + 2 * colour)) & 0x0FFF,
                      read16(own + 2 * colour) & 0x0FFF)
                << "palette " << palette << " colour " << colour;
    };
    frame();
    expectOwnPalettes(sides[0], 3);
    expectOwnPalettes(sides[1], 9);
    for (u32 n = 0; n < 17; ++n)
        frame();
    setWram16(WorkRamGlobals::kStoryLine, 0x8114);
    frame();
    expectOwnPalettes(sides[0], 3);
    expectOwnPalettes(sides[1], 20);
    setWram16(WorkRamGlobals::kStoryLine, 0x0105);
    frame();
    expectOwnPalettes(sides[0], 5);
    expectOwnPalettes(sides[1], 20);
}

TEST_F(PanelPiecesTest, ASubtypePastTheTableIsABadJump) {
    expectBadRowOfType(kPanelType, 7, "presentation14Table");
}

} // namespace

namespace {

// Each side's portrait draws in the palettes it loads: from its palette number on, the four
// palettes of its own character's set (level 0, its colour variant) from the character palette
// table, so the right-hand portrait shows its fighter too and not the palettes the left one's row
// holds past its own.
TEST_F(PanelPiecesTest, EachPortraitDrawsInTheFourPalettesItLoadsForItsCharacter) {
    struct Side {
        u8 slot, variant;
    } const sides[2] = {{3, 0}, {25, 1}};
    for (u32 n = 0; n < 2; ++n) {
        write8(player(n) + PlayerField::kCharacterSlot, sides[n].slot);
        write8(player(n) + PlayerField::kAlternateColour, sides[n].variant);
        write8(player(n) + PlayerField::kGaugeLevel, 0);
    }
    for (u32 i = 0; i < 16 * 32; ++i)
        write16(boardAddress(kPaletteRamOffset + 2 * i), 0);
    const BoardAddress portraits[2] = {make(0, 0), make(0, 1)};
    frame();
    const BoardAddress table = characterPaletteTable();
    for (u32 n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const u32 palette = read8(portraits[n] + E::kPaletteNumber);
        EXPECT_EQ(palette, 4 * n);
        const BoardAddress own = table + read16(table + 2 * sides[n].slot) + 128 * (2 + sides[n].variant);
        for (u32 colour = 0; colour < 64; ++colour)
            ASSERT_EQ(read16(boardAddress(kPaletteRamOffset + 32 * palette + 2 * colour)) & 0x0FFF,
                      read16(own + 2 * colour) & 0x0FFF)
                << colour;
    }
}

} // namespace
