/*
 * Checks the routines that copy tile scripts into the maps of the three background layers. A
 * position is turned into a byte offset in the layer's map, a writer copies the script's columns
 * from there, and the place routines join both steps for an object and its animation frame. The
 * animation routines then place a script when a new frame begins. The layers differ in tile size,
 * map shape and the base added to each code, so most tests run the same steps once per layer.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/tile_scripts.h"

#include <vector>

using namespace board;

namespace {

class TileScripts : public ServicesTest {
protected:
    const BoardAddress script = scratch(-0x2000);

    struct Cell {
        u16 attribute;
        u16 code;
    };

    // Columns of cells, as a tile script.
    void writeScript(BoardAddress at, u16 columns, u16 cellsPerColumn, const std::vector<Cell>& cells) const {
        // A script is the word 0xFFFF, the two counts less one, then a pair of words per cell. Two
        // columns of three cells take 6 + 6 * 4 = 30 bytes.
        write16(at, 0xFFFF);
        write16(at + 2, static_cast<u16>(columns - 1));
        write16(at + 4, static_cast<u16>(cellsPerColumn - 1));
        for (u32 i = 0; i < cells.size(); ++i) {
            // The script holds the attribute before the code, while the map holds the code first;
            // the writers swap them.
            write16(at + 6 + 4 * i, cells[i].attribute);
            write16(at + 8 + 4 * i, cells[i].code);
        }
    }
};

TEST_F(TileScripts, MapOffsetsFollowTheLayerLayouts) {
    // Block, column and row of each position, as the renderer lays the maps out.
    EXPECT_EQ(layer1MapOffset(0x108, 0x1F0), 0x1000u + 1 * 128 + 0x2000 + 30 * 4);
    // Layer 2 has tiles of 16 and blocks of 16 by 16 cells: 0x250 / 16 = 37 is block 2, column 5,
    // and 0x2A0 / 16 = 42 is block row 2, row 10. The sum is 0x2968.
    EXPECT_EQ(layer2MapOffset(0x250, 0x2A0), 2u * 0x400 + 5 * 64 + 2 * 0x1000 + 10 * 4);
    // Layer 3 has tiles of 32 and blocks of 8 by 8 cells: 0x5E0 / 32 = 47 is block 5, column 7,
    // and 0x3C0 / 32 = 30 is block row 3, row 6. The sum is 0x1DF8.
    EXPECT_EQ(layer3MapOffset(0x5E0, 0x3C0), 5u * 0x100 + 7 * 32 + 3 * 0x800 + 6 * 4);
    EXPECT_EQ(layer1MapOffset(0, 0), 0u);
}

TEST_F(TileScripts, WritersContinueBelowAndWrapAtTheMapWidth) {
    struct Case {
        void (*writer)();
        u32 layer;
        u32 start;
        u16 codeBase;
        u32 cells[6]; // column by column
    };
    // Two columns from the last column of the right-hand block: the first runs past its block's
    // end into the block below; the second wraps to the map's first column in the same block row.
    const Case cases[] = {
        {&writeLayer1Script, 0x20000, 0x1FF8, 0x0000, {0x1FF8, 0x1FFC, 0x3F80, 0x0078, 0x007C, 0x2000}},
        {&writeLayer2Script, 0x24000, 0x0FF8, 0x6C00, {0x0FF8, 0x0FFC, 0x1FC0, 0x0038, 0x003C, 0x1000}},
        {&writeLayer3Script, 0x28000, 0x07F8, 0x0B00, {0x07F8, 0x07FC, 0x0FE0, 0x0018, 0x001C, 0x0800}},
    };
    for (const Case& c : cases) {
        fillBytes(mem(c.layer), kTileLayerSize, 0);
        std::vector<Cell> cells;
        for (u16 i = 0; i < 6; ++i)
            cells.push_back({static_cast<u16>(0x100 + i), static_cast<u16>(0x40 + i)});
        writeScript(script, 2, 3, cells);
        gCpu.A0 = script;
        gCpu.A2 = mem(c.layer + c.start);
        // Only the low byte of D2 decides whether the tiles are shown; the bits above it are set
        // to prove that they are ignored.
        gCpu.D2 = 0xFFFFFF01;
        c.writer();
        for (u32 i = 0; i < 6; ++i) {
            // The layer's base is added to the code but not to the attribute: code 0x40 on layer 2
            // is stored as 0x6C40.
            EXPECT_EQ(read16(mem(c.layer + c.cells[i])), static_cast<u16>(c.codeBase + 0x40 + i))
                << std::hex << c.layer << " cell " << i;
            EXPECT_EQ(read16(mem(c.layer + c.cells[i] + 2)), 0x100 + i)
                << std::hex << c.layer << " cell " << i;
        }
        EXPECT_EQ(gCpu.A0, script + 6 + 6 * 4);
        // Both loop counters start at a count less one and run below zero, so their low words end
        // at 0xFFFF.
        EXPECT_EQ(lowWord(gCpu.D6), 0xFFFF);
        EXPECT_EQ(lowWord(gCpu.D5), 0xFFFF);
    }
}

TEST_F(TileScripts, HiddenObjectsWriteTheBlankCode) {
    const struct {
        void (*writer)();
        u32 layer;
        u16 blank;
    } cases[] = {
        {&writeLayer1Script, 0x20000, 0x0020},
        {&writeLayer2Script, 0x24000, 0x6C20},
        {&writeLayer3Script, 0x28000, 0x0B00},
    };
    // A hidden object replaces just the code; the script's attributes are still written. The blank
    // is the layer's base plus 0x20 on layers 1 and 2, and the bare base on layer 3.
    for (const auto& c : cases) {
        writeScript(script, 1, 2, {{0x11, 0x99}, {0x12, 0x98}});
        gCpu.A0 = script;
        gCpu.A2 = mem(c.layer);
        gCpu.D2 = 0xFFFFFF00;
        c.writer();
        EXPECT_EQ(read16(mem(c.layer)), c.blank);
        EXPECT_EQ(read16(mem(c.layer + 2)), 0x11);
        EXPECT_EQ(read16(mem(c.layer + 4)), c.blank);
        EXPECT_EQ(read16(mem(c.layer + 6)), 0x12);
    }
}

TEST_F(TileScripts, PlacePutsTheFrameScriptAtTheObjectPosition) {
    struct Case {
        void (*place)();
        s32 pendingBase;
        u32 layer;
        u16 x;
        u16 y;
        u32 offset;
        u16 code;
    };
    // The object's Y runs opposite to the map's, so it is given inverted: 0xFE0F on layer 1 comes
    // to 0x1F0 and 0xFD60 on layer 2 to 0x2A0. The offsets are thus the ones worked out in the
    // first test.
    const Case cases[] = {
        {&placeLayer1Script, WorkRamGlobals::kVideoBases, 0x20000, 0x108, static_cast<u16>(~0x1F0), 0x30F8,
         0x0077},
        {&placeLayer2Script, WorkRamGlobals::kVideoBases + 4, 0x24000, 0x250, static_cast<u16>(-0x2A0),
         0x2968, 0x6C77},
        {&placeLayer3Script, WorkRamGlobals::kVideoBases + 8, 0x28000, 0x5E0, static_cast<u16>(-0x3C0),
         0x1DF8, 0x0B77},
    };
    const BoardAddress object = wram(kObjectPools[kScenePool].firstRecord);
    const BoardAddress frame = scratch(-0x1000);
    for (const Case& c : cases) {
        // The place routines read the map's address from a long in work RAM, one per layer, so it
        // must be set before the call.
        setWram32(c.pendingBase, mem(c.layer));
        write16(object + board::ObjectHeader::kX, c.x);
        write16(object + board::ObjectHeader::kY, c.y);
        write8(object + board::ObjectHeader::kOnScreen, 1);
        writeScript(script, 1, 1, {{0x0005, 0x77}});
        write32(frame + AnimationFrame::kData, script);
        gCpu.A6 = object;
        gCpu.A0 = frame;
        c.place();
        EXPECT_EQ(read16(mem(c.layer + c.offset)), c.code) << std::hex << c.layer;
        EXPECT_EQ(read16(mem(c.layer + c.offset + 2)), 0x0005);
        // D2 takes the object's on-screen byte, which the writer then uses to choose between the
        // real and the blank code.
        EXPECT_EQ(lowByte(gCpu.D2), 1);
    }
}

TEST_F(TileScripts, AnimationFamiliesPlaceEachNewFrame) {
    const BoardAddress object = wram(kObjectPools[kScenePool].firstRecord);
    const BoardAddress table = scratch(-0x1000);
    const BoardAddress firstScript = script;
    const BoardAddress secondScript = script + 0x40;
    writeScript(firstScript, 1, 1, {{0x1, 0x31}});
    writeScript(secondScript, 1, 1, {{0x2, 0x32}});
    // Offset table: animation 1 starts at +0x10.
    write16(table + 2, 0x10);
    const BoardAddress frames = table + 0x10;
    // Frames follow each other every 8 bytes. A duration of 2 means that the first step stays on
    // this frame and the second moves to the next.
    write8(frames + AnimationFrame::kDuration, 2);
    write32(frames + AnimationFrame::kData, firstScript);
    write8(frames + 8 + AnimationFrame::kDuration, 5);
    write32(frames + 8 + AnimationFrame::kData, secondScript);
    setWram32(WorkRamGlobals::kVideoBases + 4, mem(0x24000));
    write8(object + board::ObjectHeader::kOnScreen, 1);

    gCpu.A6 = object;
    gCpu.A0 = table;
    gCpu.D0 = 0x101;
    startLayer2AnimationByIndex();
    EXPECT_EQ(read32(object + board::ObjectHeader::kFramePointer), frames);
    EXPECT_EQ(read16(mem(0x24000)), 0x6C31);

    // The cell is cleared so that a script placed again during the same frame would be noticed.
    write16(mem(0x24000), 0);
    stepLayer2Animation();
    EXPECT_EQ(read16(mem(0x24000)), 0) << "the frame runs on: nothing placed";
    stepLayer2Animation();
    EXPECT_EQ(read16(mem(0x24000)), 0x6C32);
    EXPECT_EQ(read32(object + board::ObjectHeader::kFramePointer), frames + 8);
}

} // namespace
