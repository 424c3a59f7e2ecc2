#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/flow/services/display_queues.h"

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

} // namespace
