/*
 * Checks the stage's three scrolling layers in board memory: camera, parallax, tile drawing, layer
 * enables, per-stage animation and character palettes. Tests put a stage number and fighter
 * positions in place, run the whole frame update or single routines, then read back layer blocks,
 * scroll words and tiles. Routines called alone take their arguments from gCpu's registers, and
 * those working on one layer need A6 at that layer's block first. The stage number in work RAM is
 * twice the stage index, so startStage(28) is stage 14. Many expected values count frames, so an
 * added update shifts them.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/stage_tiles.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/row_scroll.h"
#include "game/program/services/services_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using board::ScrollLayerField;
using board::WorkRamGlobals;
using F = board::ScrollLayerField;

// The stage on a fresh board: stage `stage`, layers active, the two fighters facing off.
class StageTest : public EffectsTest {
protected:
    static constexpr s32 kL1 = WorkRamGlobals::kFrameBlock4;
    static constexpr s32 kL2 = WorkRamGlobals::kFrameBlock8;
    static constexpr s32 kL3 = WorkRamGlobals::kFrameBlock12;

    void SetUp() override {
        EffectsTest::SetUp();
        // With half widths of 0 a fighter's x is also its left and right edge, so the camera cases
        // can give edges as plain positions.
        for (u32 n = 0; n < 2; ++n)
            board::write16(player(n) + board::PlayerField::kHalfWidth, 0);
        // At 150 and 234 from the layer's x of 448, both stand between 96 and 288, the band in
        // which the camera leaves a close pair alone.
        placePlayers(448 + 150, 448 + 234);
    }

    // The stage number goes in before the setups, which choose their data by it. The active flag
    // is set after the clear, since the clear covers the whole block. This helper does not itself
    // reset the fighters, the round number or the shake counter, so a test that changed them keeps
    // its values.
    void startStage(u16 stage) {
        setWram16(WorkRamGlobals::kStageNumber, stage);
        for (s32 block : {kL1, kL2, kL3}) {
            for (u32 i = 0; i < F::kSize; i += 4)
                setWram32(block + static_cast<s32>(i), 0);
            setWram8(block + static_cast<s32>(F::kLayerActive), 1);
        }
        board::setupStageLayer1();
        board::setupStageLayer2();
        board::setupStageLayer3();
    }
    void placePlayers(s32 x0, s32 x1, s32 y = 0) {
        board::write16(player(0) + board::PlayerField::kX, static_cast<u16>(x0));
        board::write16(player(1) + board::PlayerField::kX, static_cast<u16>(x1));
        for (u32 n = 0; n < 2; ++n)
            board::write16(player(n) + board::PlayerField::kY, static_cast<u16>(y));
    }
    // The read is signed, so a stored 0xFF00 comes back as -256. Tests that need the raw word cast
    // the result to u16.
    static s16 field(s32 block, u32 f) { return static_cast<s16>(wram16(block + static_cast<s32>(f))); }
    static void setField(s32 block, u32 f, u16 v) { setWram16(block + static_cast<s32>(f), v); }
    // Runs the camera on layer 2 alone.
    static void camera() {
        board::gCpu.A6 = wram(kL2);
        board::updateMainLayer();
    }
    static u16 layer1Word(u32 offset) { return board::read16(mem(board::kTileLayer1Offset + offset)); }
    static void fillLayer1(u16 value) {
        for (u32 i = 0; i < board::kTileLayerSize; i += 2)
            board::write16(mem(board::kTileLayer1Offset + i), value);
    }
    // The tile columns of layer 1 in which some cell differs from `value`.
    static std::vector<u32> changedLayer1Columns(u16 value) {
        // A column is 32 cells of 4 bytes, 0x80 bytes in all, and the first word of each cell is
        // compared. The break lists a column once however many cells differ. A cell rewritten with
        // `value` itself goes unnoticed.
        std::vector<u32> columns;
        for (u32 column = 0; column < 128; ++column)
            for (u32 cell = 0; cell < 32; ++cell)
                if (layer1Word(0x80 * column + 4 * cell) != value) {
                    columns.push_back(column);
                    break;
                }
        return columns;
    }
};

TEST_F(StageTest, CameraFollowsTheFightersByAtMostFivePixelsAFrame) {
    struct Case {
        const char* what;
        s32 left, right; // from layerX
        std::vector<s16> moves;
    };
    // In the first case the right fighter is 300 - 288 = 12 pixels too far, made up as 5, 5 and 2.
    // In the second the midpoint is (75 + 325) / 2 = 200, so the layer moves 8 to bring it to 192.
    // The third needs 90 - 96 = -6, taken as -5 and -1. The closing 0 shows that the camera comes
    // to rest.
    const Case cases[] = {
        {"close, right edge at +300: back to +288", 200, 300, {5, 5, 2, 0}},
        {"250 apart, centred at +200: centred at 192", 75, 325, {5, 3, 0}},
        {"close, left edge at +90: out to +96", 90, 150, {-5, -1, 0}},
        {"close and inside the middle: no move", 150, 250, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startStage(0);
        const s16 start = field(kL2, F::kLayerX);
        // All cases run on one board, so each start has to bring the layer back to 448 after the
        // case before moved it.
        ASSERT_EQ(start, 448);
        placePlayers(start + c.left, start + c.right);
        s16 before = start;
        for (s16 move : c.moves) {
            camera();
            EXPECT_EQ(field(kL2, F::kLayerX) - before, move);
            before = field(kL2, F::kLayerX);
        }
    }
}

TEST_F(StageTest, CameraStopsAtTheStageEndsAndRisesOnePixelAFrameToItsTop) {
    startStage(0);
    placePlayers(1400, 1420);
    // From 448 to 640 is 192 pixels, 39 frames at 5 a frame; from there down to 256 is 384 pixels,
    // 77 frames. A hundred frames reach either end and leave some in which an overrun would show.
    for (int frame = 0; frame < 100; ++frame) {
        camera();
        ASSERT_LE(field(kL2, F::kLayerX), 640);
    }
    EXPECT_EQ(field(kL2, F::kLayerX), 640);
    placePlayers(10, 30);
    for (int frame = 0; frame < 100; ++frame) {
        camera();
        ASSERT_GE(field(kL2, F::kLayerX), 256);
    }
    EXPECT_EQ(field(kL2, F::kLayerX), 256);

    // Offsets of 150 and 200 from the layer's present x lie inside the middle band, so x has no
    // reason to move and the fighters' y of 150 drives the camera alone.
    placePlayers(field(kL2, F::kLayerX) + 150, field(kL2, F::kLayerX) + 200, 150);
    std::vector<s16> ys;
    for (int frame = 0; frame < 20; ++frame) {
        camera();
        ys.push_back(field(kL2, F::kLayerY));
    }
    EXPECT_EQ(ys, (std::vector<s16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16}));
}

TEST_F(StageTest, CameraStandsStillWhileARecordHoldsItOrNoneIsFollowed) {
    startStage(0);
    placePlayers(1400, 1420, 150);
    board::write8(player(1) + board::PlayerField::kCameraHold, 1);
    board::updateStage();
    board::updateStage();
    EXPECT_EQ(field(kL2, F::kLayerX), 448);
    EXPECT_EQ(field(kL2, F::kLayerY), 0);
    board::write8(player(1) + board::PlayerField::kCameraHold, 0);
    // Record 1 left out: record 0 alone is followed, toward the left.
    board::write8(player(1) + board::PlayerField::kCameraExcluded, 1);
    // Record 0 is 10 pixels from the layer's x, less than the 96 it is given, so the layer steps 5
    // left. Were record 1 still counted, the pair's midpoint of (458 + 1420) / 2 = 939 would pull
    // the camera right instead.
    placePlayers(448 + 10, 1420);
    board::updateStage();
    EXPECT_EQ(field(kL2, F::kLayerX), 443);
}

TEST_F(StageTest, ShakeOffsetsFollowTheCounter) {
    startStage(0);
    setWram8(WorkRamGlobals::kShakeCounter, 9);
    std::vector<u16> offsets;
    // Ten updates outlast a count of 9, so the last check also shows that the counter rests at 0
    // and does not wrap to 0xFF.
    for (int frame = 0; frame < 10; ++frame) {
        board::updateStage();
        offsets.push_back(wram16(WorkRamGlobals::kShakeOffset));
    }
    EXPECT_EQ(offsets, (std::vector<u16>{2, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wram8(WorkRamGlobals::kShakeCounter), 0);
}

TEST_F(StageTest, ScrollRegistersTakeTheRegisterOffsetsAndTheShake) {
    startStage(2);
    // The sum 0x180 + 0x700 = 0x880 passes the 11 bits kept and leaves 0x080. The shake is
    // subtracted from y, so 5 - 7 = -2 becomes 0x7FE. The shown x stays at the layer's own 0x180,
    // without the register offset.
    setField(kL3, F::kRegisterOffsetX, 0x700);
    setField(kL3, F::kLayerX, 0x180);
    setField(kL3, F::kLayerY, 5);
    setWram16(WorkRamGlobals::kShakeOffset, 7);
    board::gCpu.A6 = wram(kL3);
    board::latchLayer3Scroll();
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer3X), (0x180 + 0x700) & 0x7FF);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer3Y), (5 - 7) & 0x7FF);
    EXPECT_EQ(field(kL3, F::kShownX), 0x180);
}

TEST_F(StageTest, LayerEnablesByStageAndDuringTheOverride) {
    struct Case {
        u16 stage;
        u8 override;
        u16 enables, priority;
    };
    // The last row is stage 0 again with the override on: 0x3900 and 0x1111 take the place of its
    // usual 0x2D00 and 0x4621.
    const Case cases[] = {
        {0, 0, 0x2D00, 0x4621},  {2, 0, 0x3900, 0x6421},  {10, 0, 0x1B00, 0x2461}, {12, 0, 0x1E00, 0x4261},
        {40, 0, 0x1E00, 0x4621}, {14, 0, 0x2700, 0x2641}, {62, 0, 0x3600, 0x6241}, {0, 1, 0x3900, 0x1111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        startStage(c.stage);
        // Starting from all bits set shows that old enables are replaced and not added to: besides
        // the new ones, just the bits of 0x0E may be set afterwards.
        setWram16(WorkRamGlobals::kLayerControlValue, 0xFFFF);
        setWram8(WorkRamGlobals::kLayerOverride, c.override);
        board::applyStageLayerEnables();
        EXPECT_EQ(wram16(WorkRamGlobals::kLayerControlValue), 0x0E | c.enables);
        EXPECT_EQ(wram16(WorkRamGlobals::kPriorityWord), c.priority);
    }
}

TEST_F(StageTest, StagePicturesAreMadeForTheOrderTheLayerEnablesGive) {
    // Two sources that must agree are compared for every stage index: the enable bits put in work
    // RAM and the layer order the pictures are made for. A change to one needs the same change to
    // the other.
    for (u16 k = 0; k < board::kStageCount; ++k) {
        SCOPED_TRACE(k);
        setWram16(WorkRamGlobals::kStageNumber, static_cast<u16>(2 * k));
        setWram16(WorkRamGlobals::kLayerControlValue, 0);
        board::applyStageLayerEnables();
        EXPECT_EQ(wram16(WorkRamGlobals::kLayerControlValue) & 0x3FC0, board::stageLayerOrder(k));
    }
    EXPECT_EQ(board::stageLayerOrder(board::kStageCount), 0);
}

TEST_F(StageTest, OverrideShowsLayer3AtTheKnockOutKindsPosition) {
    startStage(0);
    setWram8(WorkRamGlobals::kLayerOverride, 1);
    setWram8(WorkRamGlobals::kKnockOutKind, 2);
    board::updateStage();
    EXPECT_EQ(wram16(WorkRamGlobals::kLayerControlValue) & ~0x0E, 0x3900);
    EXPECT_EQ(wram16(WorkRamGlobals::kPriorityWord), 0x1111);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer3X), 0x0180);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer3Y), 0x0600);
}

TEST_F(StageTest, KnockOutKindPastTheOverrideTableTakesThePairOfKind0) {
    startStage(0);
    board::BadJumpAssertionsOff off;
    expectFaults();
    setWram8(WorkRamGlobals::kLayerOverride, 1);
    // Kinds 12 and 0xFF both fall back to x 0 and y 0x0700. The fault count is cleared in each
    // pass, so the 1 is the count of a single update and not a running total.
    for (u8 kind : {12, 0xFF}) {
        board::clearAddressSpaceFaults();
        setWram8(WorkRamGlobals::kKnockOutKind, kind);
        board::updateStage();
        EXPECT_EQ(wram16(WorkRamGlobals::kLayer3X), 0x0000);
        EXPECT_EQ(wram16(WorkRamGlobals::kLayer3Y), 0x0700);
        EXPECT_EQ(board::addressSpaceFaults().calls, 1u);
    }
}

TEST_F(StageTest, StageNumberOffTheTablesDoesNothingButCount) {
    startStage(0);
    board::BadJumpAssertionsOff off;
    expectFaults();
    board::clearAddressSpaceFaults();
    // The bad number goes in after a valid setup, so the layers hold good values that must
    // survive. The distant fighters and the shake count of 5 would both change something in a
    // normal update, which gives the unchanged values their meaning.
    setWram16(WorkRamGlobals::kStageNumber, 0x40);
    setWram8(WorkRamGlobals::kShakeCounter, 5);
    placePlayers(1400, 1420);
    const u16 x = wram16(WorkRamGlobals::kLayer2X);
    board::updateStage();
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), x);
    EXPECT_EQ(wram8(WorkRamGlobals::kShakeCounter), 5);
    EXPECT_EQ(board::addressSpaceFaults().calls, 1u);
}

TEST_F(StageTest, WriteBlockSwapsEachCellsWordsColumnByColumn) {
    const board::BoardAddress source = scratch(0x6000);
    // Sixteen cells of two words are numbered 0x100 to 0x11F, so each word tells its place in the
    // source.
    for (u32 i = 0; i < 32; ++i)
        board::write16(source + 2 * i, static_cast<u16>(0x100 + i));
    board::gCpu.A2 = source;
    board::gCpu.A3 = mem(board::kTileLayer1Offset + 0x400);
    board::writeBlock();
    // The source pointer ends just past the 64 bytes read, while the destination pointer comes
    // back as it went in. A caller drawing several blocks has to move A3 itself.
    EXPECT_EQ(board::gCpu.A2, source + 64);
    EXPECT_EQ(board::gCpu.A3, mem(board::kTileLayer1Offset + 0x400));
    for (u32 column = 0; column < 4; ++column)
        for (u32 cell = 0; cell < 4; ++cell) {
            // For column 1, cell 2, the target is 0x400 + 0x80 + 8 = 0x488 and the source pair is
            // 0x10C, 0x10D. The layer then holds 0x10D at 0x488 and 0x10C at 0x48A.
            const u32 at = 0x400 + 0x80 * column + 4 * cell;
            const u16 first = static_cast<u16>(0x100 + 8 * column + 2 * cell);
            EXPECT_EQ(layer1Word(at), first + 1);
            EXPECT_EQ(layer1Word(at + 2), first);
        }
}

TEST_F(StageTest, TileScreenTextWritesOneSquareOfTilesAboveTheirBase) {
    const board::BoardAddress layer2 = mem(board::kTileLayer2Offset);
    // The fill covers 0x800 bytes, twice what one square takes, so the word at +0x400 can show
    // that nothing was written past the end.
    for (u32 i = 0; i < 0x800; i += 2)
        board::write16(layer2 + i, 0xFFFF);
    board::gCpu.D0 = 0x100; // the low byte names the square
    board::gCpu.A1 = layer2;
    board::writeTileScreenText();
    EXPECT_EQ(board::gCpu.A1, layer2 + 0x400);
    const board::BoardAddress square = board::stageData(board::StageData::kLayer2Squares);
    // A square's data is 256 tile words followed by 256 bytes, so cell n's byte is at 512 + n. On
    // the layer each cell takes 4 bytes: the tile word raised by 0x6C00, then the byte widened to
    // a word.
    for (u32 cell = 0; cell < 256; ++cell) {
        ASSERT_EQ(board::read16(layer2 + 4 * cell),
                  static_cast<u16>(board::read16(square + 2 * cell) + 0x6C00));
        ASSERT_EQ(board::read16(layer2 + 4 * cell + 2), board::read8(square + 512 + cell));
    }
    EXPECT_EQ(board::read16(layer2 + 0x400), 0xFFFF);
    // Square 0 is stage 0's: the main layer clear above its horizon, its floor from tile row 11.
    EXPECT_EQ(board::read16(layer2), 0x6C20);
    EXPECT_EQ(board::read16(layer2 + 4 * 11),
              0x6C00 + board::stagetiles::kLayer2Base + board::stagetiles::kFloorRow + 11);
}

TEST_F(StageTest, StreamedLayer1DrawsOneColumnAtTheEdgeItMovesToward) {
    startStage(2); // stage 1: streamed
    ASSERT_EQ(wram8(kL1 + static_cast<s32>(F::kLayerMapSet)), 2);
    board::gCpu.A6 = wram(kL1);
    // At x 95 the layer is one pixel short of the 32-pixel boundary at 96, where the next block
    // column falls due.
    board::gCpu.D0 = 95;
    board::gCpu.D1 = 0;
    board::initLayer1();
    struct Move {
        u16 to;
        std::vector<u32> columns; // tile columns of the half written
    };
    // 96 + 416 = 512 wraps to block column 0; back at 95 the left edge 95 - 64 = 31 is column 0 too.
    const Move moves[] = {{96, {0, 1, 2, 3, 64, 65, 66, 67}}, {97, {}}, {95, {0, 1, 2, 3, 64, 65, 66, 67}}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.to);
        // Refilling before each move leaves just that move's writes visible. A block column is
        // four tile columns wide and goes into both halves of the layer, 64 tile columns apart,
        // hence 0 to 3 together with 64 to 67.
        fillLayer1(0xEEEE);
        // The crossing is judged between the previous and the new x, so the previous one is
        // brought up to date by hand before each call.
        setField(kL1, F::kLayerPrevX, field(kL1, F::kLayerX));
        board::gCpu.D0 = m.to;
        board::setLayer1X();
        EXPECT_EQ(changedLayer1Columns(0xEEEE), m.columns);
    }
    EXPECT_EQ(wram8(kL1 + static_cast<s32>(F::kColumnDirection)), 8);
}

TEST_F(StageTest, StreamedColumnIsTwelveBlocksFromTheListedScreens) {
    startStage(2);
    board::gCpu.A6 = wram(kL1);
    board::gCpu.D0 = 95;
    board::gCpu.D1 = 0;
    board::initLayer1();
    // The fill comes after initLayer1 and wipes out its drawing, so the count takes in just the
    // column drawn for the step from 95 to 96.
    fillLayer1(0xEEEE);
    setField(kL1, F::kLayerPrevX, 95);
    board::gCpu.D0 = 96;
    board::setLayer1X();
    u32 cells = 0;
    // A step of 4 bytes reads the first word of each cell. A block is 4 by 4 cells, so 12 blocks
    // make 192 of the 256 cells that a block column spans over both halves.
    for (u32 i = 0; i < board::kTileLayerSize; i += 4)
        cells += layer1Word(i) != 0xEEEE;
    EXPECT_EQ(cells, 12u * 16u);
}

TEST_F(StageTest, WholeScreenLayer1DrawsFourBlockScreensAndNeverStreams) {
    // The fill has to precede startStage, because this stage draws its layer 1 during setup.
    fillLayer1(0xEEEE);
    startStage(0);
    EXPECT_EQ(wram8(kL1 + static_cast<s32>(F::kLayerMapSet)), 0);
    EXPECT_EQ(changedLayer1Columns(0xEEEE).size(), 128u);
    // Block (0, 0) of the first listed screen: the tile of its first cell (a block stores the
    // attribute word first).
    const u8 first = wram8(WorkRamGlobals::kLayer1ScreenList);
    // The lookup follows the data's own chain: the list names a screen, a screen is 128 bytes of
    // block numbers, and a block is 64 bytes of cells. The two words are then compared crosswise,
    // as in the writeBlock test.
    const board::BoardAddress screen = board::stageData(board::StageData::kBlockScreens + 128 * first);
    const board::BoardAddress block =
        board::stageData(board::StageData::kBlocks + 64 * board::read16(screen));
    EXPECT_EQ(layer1Word(0), board::read16(block + 2));
    EXPECT_EQ(layer1Word(2), board::read16(block));
    fillLayer1(0xEEEE);
    placePlayers(1400, 1420);
    for (int frame = 0; frame < 60; ++frame)
        board::updateStage();
    EXPECT_GT(field(kL1, F::kLayerX), 96); // past a 32-pixel boundary
    EXPECT_TRUE(changedLayer1Columns(0xEEEE).empty());
}

TEST_F(StageTest, ParallaxFactorsOfStage0) {
    startStage(0);
    placePlayers(1400, 1420);
    for (int frame = 0; frame < 40; ++frame)
        board::updateStage();
    // The main layer's travel, with the row scroll's x word.
    const s16 travel =
        static_cast<s16>(field(kL2, F::kLayerX) - 448 +
                         static_cast<s16>(wram16(WorkRamGlobals::kRowScrollBlock +
                                                 static_cast<s32>(board::RowScrollControl::kLowerWhole))));
    ASSERT_GT(field(kL2, F::kLayerX) - 448, 100);
    // Layer 1 takes a quarter of the travel and layer 3 the rest. A travel of 192 gives 64 + 48 =
    // 112 and 448 + 192 - 48 = 592. Subtracting the shifted quarter is not the same as scaling by
    // 3/4: a travel of 5 gives 5 - 1 = 4, not 3.
    EXPECT_EQ(field(kL1, F::kLayerX), 64 + (travel >> 2));
    EXPECT_EQ(field(kL3, F::kLayerX), 448 + travel - (travel >> 2));
    EXPECT_EQ(wram16(WorkRamGlobals::kVideoValues), (64 + (travel >> 2)) & 0x1FF);
}

TEST_F(StageTest, Stage14DriftsLayer1UntilTheActionFreezes) {
    startStage(28);
    std::vector<u16> xs;
    for (int frame = 0; frame < 4; ++frame) {
        board::updateStage();
        xs.push_back(wram16(WorkRamGlobals::kVideoValues));
    }
    EXPECT_EQ(xs, (std::vector<u16>{(160 - 2) & 0x1FF, 160 - 4, 160 - 6, 160 - 8}));
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    board::updateStage();
    EXPECT_EQ(wram16(WorkRamGlobals::kVideoValues), 160 - 8);
    setWram8(WorkRamGlobals::kActionFreeze, 0);
    // At 2 pixels a frame, 300 frames make 600, more than 0x200, so the offset has to wrap at
    // least once. The cast to u16 makes a negative offset fail the bound too.
    for (int frame = 0; frame < 300; ++frame) {
        board::updateStage();
        ASSERT_LT(static_cast<u16>(field(kL1, F::kLayerOffsetX)), 0x200);
    }
}

TEST_F(StageTest, Stage28LandsLayer1OnItsThirtySecondFrameWithAShake) {
    startStage(56);
    EXPECT_EQ(field(kL1, F::kLayerOffsetY), -256);
    int landed = 0;
    // The speed grows by 0x8000, half a pixel in 16.16 fixed point, before it is added. After 31
    // frames the fall is 0.5 x 496 = 248 pixels, short of 256. Frame 32 would make it 264, and the
    // layer is set to rest at exactly 0.
    for (int frame = 1; frame <= 40 && landed == 0; ++frame) {
        board::updateStage();
        if (field(kL1, F::kLayerOffsetY) == 0)
            landed = frame;
        else
            ASSERT_EQ(wram32(kL1 + static_cast<s32>(F::kFallSpeed)), 0x8000u * static_cast<u32>(frame));
    }
    EXPECT_EQ(landed, 32);
    // The loop stops on the landing frame, so the shake count is read before a later update can
    // run it down.
    EXPECT_EQ(wram8(WorkRamGlobals::kShakeCounter), 64);
    EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0x0E3}));
    // A later round starts landed.
    setWram16(WorkRamGlobals::kRoundNumber, 1);
    // The round number has to be in place before this call, since the setup picks the starting
    // offset.
    startStage(56);
    EXPECT_EQ(field(kL1, F::kLayerOffsetY), 0);
}

TEST_F(StageTest, Stage22ShowsEightImagesFromTwoBuffers) {
    startStage(44);
    std::vector<u32> bases;
    std::vector<u16> offsets;
    for (int frame = 0; frame < 96; ++frame) {
        // Sampling comes before the update, so frame 0 shows what the setup left. An image lasts
        // 12 frames, and 96 frames give eight: four steps of 256 through one buffer, then four
        // through the other.
        if (frame % 12 == 0) {
            bases.push_back(wram32(WorkRamGlobals::kPendingLayer2Base));
            offsets.push_back(static_cast<u16>(field(kL2, F::kRegisterOffsetY)));
        }
        board::updateStage();
    }
    const u32 b0 = mem(board::kTileLayer2Offset), b1 = mem(0x34000);
    EXPECT_EQ(bases, (std::vector<u32>{b0, b0, b0, b0, b1, b1, b1, b1}));
    EXPECT_EQ(offsets, (std::vector<u16>{0, 256, 512, 768, 0, 256, 512, 768}));
    // Buffer 1 holds the second frame's squares.
    EXPECT_NE(board::read16(b1), board::read16(b0));
}

TEST_F(StageTest, FlickerAndSixteenStepLayersOfStages10And21And30And31) {
    for (u16 stage : {20, 42, 60, 62}) {
        SCOPED_TRACE(stage);
        startStage(stage);
        std::vector<int> flips;
        u16 flicker = static_cast<u16>(field(kL1, F::kRegisterOffsetY));
        std::vector<u16> layer3Y;
        // 132 frames are two cycles of 66, so each position of layer 3 is compared with its repeat
        // once.
        for (int frame = 1; frame <= 132; ++frame) {
            board::updateStage();
            if (field(kL1, F::kRegisterOffsetY) != flicker) {
                flips.push_back(frame);
                flicker = static_cast<u16>(field(kL1, F::kRegisterOffsetY));
            }
            layer3Y.push_back(static_cast<u16>(field(kL3, F::kRegisterOffsetY)));
        }
        ASSERT_GE(flips.size(), 4u);
        for (size_t i = 1; i < flips.size(); ++i)
            EXPECT_EQ(flips[i] - flips[i - 1], 8);
        // The cycle repeats every 66 frames.
        for (size_t i = 0; i + 66 < layer3Y.size(); ++i)
            ASSERT_EQ(layer3Y[i], layer3Y[i + 66]) << i;
        // A layer standing still would pass the repeat check as well, so this one proves that it
        // moves.
        EXPECT_NE(layer3Y[0], layer3Y[6]);
    }
}

TEST_F(StageTest, AnimatedLayersStandStillWhileTheActionIsFrozen) {
    startStage(44);
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    // At 12 frames an image, 30 frames would have carried the animation past its first step.
    for (int frame = 0; frame < 30; ++frame)
        board::updateStage();
    EXPECT_EQ(field(kL2, F::kAnimStep), 0);
}

TEST_F(StageTest, CharacterPalettesKeepTheDestinationsBrightness) {
    const board::BoardAddress row = mem(board::kPaletteRamOffset + 128 * 3);
    // This puts 0xA000 on colour 0 and 0x5000 on colour 1, with no colour bits. Colour 63, second
    // of its pair like colour 1, is expected to come out with 0x5000.
    board::write32(row, 0x5000A000);
    board::gCpu.D0 = 4;
    board::gCpu.D1 = 0xFF; // level -1: sets 0 and 1
    board::gCpu.D2 = 1;
    board::gCpu.D3 = 0x23;
    board::loadCharacterPalettes();
    const board::BoardAddress table = board::characterPaletteTable();
    // The set is 2 x (-1 + 1) + 1 = 1 and a set is 128 bytes. The table opens with one offset word
    // per slot, counted from the table's own start.
    const board::BoardAddress set1 = table + board::read16(table + 2 * 4) + 128;
    EXPECT_EQ(board::read16(row), (board::read16(set1) | 0xA000));
    EXPECT_EQ(board::read16(row + 126), (board::read16(set1 + 126) | 0x5000));
}

// The portraits' palettes are the fighter's own: set 2 x (level + 1) + variant of a character is
// the first four palettes of its colour variant of that number in the fighters' table, and no two
// characters share them.
TEST_F(StageTest, CharacterPalettesAreTheFightersOwnColours) {
    const board::BoardAddress fighters = board::convertedDataAddress(board::kCharacterPalettes);
    const board::BoardAddress row = mem(board::kPaletteRamOffset);
    struct Case {
        u32 slot;
        u8 level;
        u32 variant;
    };
    for (const Case c :
         {Case{0, 0xFF, 0}, Case{4, 0xFF, 1}, Case{17, 0, 0}, Case{17, 0, 1}, Case{31, 1, 1}}) {
        board::gCpu.D0 = c.slot;
        board::gCpu.D1 = c.level;
        board::gCpu.D2 = c.variant;
        board::gCpu.D3 = 0;
        board::loadCharacterPalettes();
        // Level 0xFF reads as -1 and gives variants 0 and 1; level 0 with variant 1 gives 2 x 1 +
        // 1 = 3, which is 480 bytes in. A fighter's variant takes 160 bytes, of which the first
        // 128 are compared.
        const u32 variant = 2 * (static_cast<s8>(c.level) + 1) + c.variant;
        const board::BoardAddress own = fighters + board::read16(fighters + 2 * c.slot) + 160 * variant;
        for (u32 colour = 0; colour < 64; ++colour)
            ASSERT_EQ(board::read16(row + 2 * colour) & 0x0FFF, board::read16(own + 2 * colour) & 0x0FFF)
                << "slot " << c.slot << " variant " << variant << " colour " << colour;
        // Colour 3 fails as grey when its three digits are equal, as in 0x0777.
        const u16 clothes = board::read16(row + 2 * 3);
        EXPECT_FALSE((clothes >> 8 & 15) == (clothes >> 4 & 15) && (clothes >> 4 & 15) == (clothes & 15))
            << "a grey ramp, slot " << c.slot;
    }
    const board::BoardAddress table = board::characterPaletteTable();
    for (u32 a = 0; a < 32; ++a)
        for (u32 b = a + 1; b < 32; ++b)
            EXPECT_NE(board::read16(table + board::read16(table + 2 * a) + 6),
                      board::read16(table + board::read16(table + 2 * b) + 6))
                << "slots " << a << " and " << b;
}

} // namespace
