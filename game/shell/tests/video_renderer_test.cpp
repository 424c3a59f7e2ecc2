#include "game/program/base/routine.h"
#include "game/shell/tests/video_fixture.h"
#include "tests/support/log_capture.h"

#include <cstring>

using namespace board;

namespace {

constexpr u16 kWhite = 0xFFFF;
constexpr u16 kRed = 0xFC00;  // from palette word 0xFF00
constexpr u16 kBlue = 0x801F; // from palette word 0xF00F
// Palette word 0xF000 | c at full brightness, by hand: 0x8000 | (17c × 255) >> 11.
constexpr u16 kBlueShades[15] = {0x8000, 0x8002, 0x8004, 0x8006, 0x8008, 0x800A, 0x800C, 0x800E,
                                 0x8010, 0x8013, 0x8015, 0x8017, 0x8019, 0x801B, 0x801D};

TEST(PaletteConversion, BrightnessScalesEveryComponent) {
    struct Case {
        u16 word;
        u16 colour;
    };
    // colour = 0x8000 | (r*17 * b*17) >> 11 << 10 | ..., worked by hand.
    static constexpr Case kCases[] = {
        {0xFFFF, 0xFFFF}, {0x0FFF, 0x8000}, {0x0000, 0x8000}, {0xF000, 0x8000}, {0xF800, 0xC000},
        {0x8F00, 0xC000}, {0xF00F, 0x801F}, {0xF0F0, 0x83E0}, {0x1111, 0x8000}, {0x4444, 0x8842},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(convertPaletteWord(c.word), c.colour) << std::hex << c.word;
}

TEST_F(VideoTest, FirstFrameStartsWithAnEmptyObjectList) {
    gBoardInterface.slots[kSlotObjectListControl] = 0x1234;
    makeBank(0, 0x1000);
    renderFrame();
    EXPECT_EQ(gBoardInterface.slots[kSlotFirstFrame], 1u);
    EXPECT_EQ(gBoardInterface.slots[kSlotObjectListControl], 0u);
    for (u32 y = 0; y < kFrameHeight; ++y)
        for (u32 x = 0; x < kFrameWidth; ++x)
            ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
}

TEST_F(VideoTest, ColourFifteenIsTransparentAndBrightnessZeroIsOpaqueBlack) {
    for (u32 c = 0; c < 16; ++c) {
        setColour(1, c, 0xFFFF);
        setColour(2, c, 0x0FFF);
    }
    std::vector<u8>& bank = makeBank(0, 0x1000);
    // Tile 1: left half colour 3, right half colour 15.
    for (u32 row = 0; row < 16; ++row) {
        fillSolid(bank, 128 + row * 8, 4, 3);
        fillSolid(bank, 128 + row * 8 + 4, 4, 15);
    }
    writeObject(0, 0, 0, 1, 1);
    writeObject(1, 0, 0, 1, 2); // same place, later: in front
    writeObject(2, 32, 0, 1, 1);
    endObjectList(3);
    renderWithObjects();
    EXPECT_EQ(convertedPalette()[16 + 15], 0);
    EXPECT_EQ(convertedPalette()[16 + 14], 0xFFFF);
    EXPECT_EQ(convertedPalette()[32 + 0], 0x8000);
    EXPECT_EQ(screen(0, 0), 0x8000); // brightness 0 covers the white one below
    EXPECT_EQ(screen(8, 0), 0);      // colour 15 draws nothing
    EXPECT_EQ(screen(32, 5), kWhite);
    EXPECT_EQ(screen(40, 5), 0);
}

TEST_F(VideoTest, AnEndEntryFirstDrawsNoObject) {
    setColour(0, 1, 0xFFFF);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128, 1);
    endObjectList(0);
    writeObject(1, 0, 0, 1, 0); // after the end: never read
    endObjectList(2);
    renderWithObjects();
    EXPECT_EQ(screen(0, 0), 0);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 0], 0u);
}

// A 16x16 solid tile in every layer's terms in bank 1: layer-1 tile 2 and layer-2 / layer-3 tile 1
// all colour 1; bank 0 sprite tile 1 colour 2.
class LayerOrderTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        std::vector<u8>& gfx = makeBank(1, 0x1000);
        fillSolid(gfx, 0x80, 64, 1);   // layer-1 tile 2
        fillSolid(gfx, 0x80, 128, 1);  // layer-2 tile 1
        fillSolid(gfx, 0x200, 512, 1); // layer-3 tile 1
        std::vector<u8>& sprites = makeBank(0, 0x1000);
        fillSolid(sprites, 128, 128, 2);
        for (u32 cell = 0; cell < 0x4000; cell += 4) {
            write16(boardAddress(kTileLayer1Offset + cell), 2);
            write16(boardAddress(kTileLayer2Offset + cell), 1);
            write16(boardAddress(kTileLayer3Offset + cell), 1);
        }
        // Layer 1 uses palette 32, layer 2 palette 64, layer 3 palette 96, objects palette 0.
        setColour(32, 1, 0xF0F0);
        setColour(64, 1, 0xF00F);
        setColour(96, 1, 0xFF00);
        setColour(0, 2, 0xFFFF);
    }
};

TEST_F(LayerOrderTest, BootLayerControlDrawsOnlyLayerOneAtTheFront) {
    setLayerControl(0x1B02);
    renderFrame();
    const RasterLatchRecord& r = rasterLatchRecord(0);
    EXPECT_EQ(r.order[0], 0u);
    EXPECT_EQ(r.order[1], 3u);
    EXPECT_EQ(r.order[2], 2u);
    EXPECT_EQ(r.order[3], 1u);
    EXPECT_EQ(r.level[1], 7u);
    EXPECT_EQ(screen(0, 0), 0x83E0);
    EXPECT_EQ(screen(383, 223), 0x83E0);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 2], 29u * 49);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 3], 0u);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 4], 0u);
}

TEST_F(LayerOrderTest, ObjectPriorityAgainstTheFrontLayer) {
    struct Case {
        u16 nibbles; // 0x62186
        u16 priority;
        bool objectShows;
    };
    static constexpr Case kCases[] = {
        {0x0000, 3, true},  // no nibble: every priority above the layers (level 8)
        {0x0050, 3, false}, // layer 1 nibble 5 keeps priorities 1-5 behind it (level 6)
        {0x0050, 5, false}, {0x0050, 6, true},
        {0x0050, 7, true},  // priority 7 is drawn in the top pass, still above level 7
        {0x0070, 7, false}, // a nibble of 7 or more covers every object
        {0x00F0, 6, false},
    };
    setLayerControl(0x1B02);
    for (const Case& c : kCases) {
        setPriorityNibbles(c.nibbles);
        writeObject(0, static_cast<u16>(c.priority << 13 | 48), 16, 1, 0);
        endObjectList(1);
        renderWithObjects();
        EXPECT_EQ(screen(56, 24), c.objectShows ? kWhite : 0x83E0) << c.nibbles << " p" << c.priority;
    }
}

TEST_F(LayerOrderTest, LayersStackInTheirOrderPositions) {
    struct Case {
        u16 control;
        u16 front;  // colour at a pixel all three layers cover
        u32 layer1; // tiles counted
        u32 layer2;
        u32 layer3;
    };
    static constexpr Case kCases[] = {
        // order bits 6-13: positions 0 (back) to 3 (front); enables in bits 1-3.
        {0x1B0E, 0x83E0, 29 * 49, 15 * 25, 8 * 13}, // 0, 3, 2, 1: layer 1 in front
        {0x390E, 0xFC00, 29 * 49, 15 * 25, 8 * 13}, // 0, 1, 2, 3: layer 3 in front
        {0x3906, 0x801F, 29 * 49, 15 * 25, 0},      // layer 3 off: layer 2 in front
        {0x0000, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        setLayerControl(c.control);
        renderFrame();
        EXPECT_EQ(screen(100, 100), c.front) << std::hex << c.control;
        EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 2], c.layer1) << std::hex << c.control;
        EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 3], c.layer2) << std::hex << c.control;
        EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 4], c.layer3) << std::hex << c.control;
    }
}

TEST_F(VideoTest, ObjectLevelsFollowTheNibbleRules) {
    struct Case {
        u16 control;
        u16 nibbles;
        u32 levels[8];
    };
    // Order 0x1B02: objects at 0, then layers 3 (level 3), 2 (5), 1 (7) are A, B, C.
    static constexpr Case kCases[] = {
        {0x1B02, 0x0000, {0, 8, 8, 8, 8, 8, 8, 8}}, {0x1B02, 0x0050, {0, 6, 6, 6, 6, 6, 8, 8}},
        {0x1B02, 0x3333, {0, 2, 2, 2, 8, 8, 8, 8}}, // covered by all three: under the back one
        {0x1B02, 0x2460, {0, 2, 2, 4, 4, 6, 6, 8}}, // nA 2, nB 4, nC 6
        {0x1B02, 0x5200, {0, 6, 6, 6, 6, 6, 8, 8}}, // nA 5, nB 2, nC 0: the masks narrowed
    };
    for (const Case& c : kCases) {
        setLayerControl(c.control);
        setPriorityNibbles(c.nibbles);
        renderFrame();
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(rasterLatchRecord(0).objectLevel[i], c.levels[i]) << std::hex << c.nibbles << " i" << i;
    }
}

TEST_F(VideoTest, ASpriteThatWouldPassNineHundredTilesIsNotDrawn) {
    setColour(0, 1, 0xFFFF);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128 * 2, 1); // tiles 1 and 2
    struct Case {
        u32 fillerTiles; // one-tile entries of code 0 before the sprite
        bool drawn;
    };
    static constexpr Case kCases[] = {{0, true}, {898, true}, {899, false}};
    for (const Case& c : kCases) {
        for (u32 i = 0; i < c.fillerTiles; ++i)
            writeObject(i, 0, 0, 0, 0);
        writeObject(c.fillerTiles, 100, 100, 1, 0x0100);     // 2 x 1 tiles
        writeObject(c.fillerTiles + 1, 200, 100, 1, 0x0000); // one more tile after it
        endObjectList(c.fillerTiles + 2);
        renderWithObjects();
        EXPECT_EQ(pixel(64 + 100, 116), c.drawn ? kWhite : 0) << c.fillerTiles;
        EXPECT_EQ(pixel(64 + 116, 116), c.drawn ? kWhite : 0) << c.fillerTiles;
        // The entry after a refused one stays undrawn too, though it alone would fit.
        EXPECT_EQ(pixel(64 + 200, 116), c.fillerTiles < 898 ? kWhite : 0) << c.fillerTiles;
    }
}

TEST_F(VideoTest, ObjectTilesOutsideTheBufferAreClipped) {
    setColour(0, 1, 0xFFFF);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128 * 2, 1);
    struct Case {
        u16 x, y, attribute;
        u32 firstColumn, columns; // frame columns and rows expected drawn
        u32 firstRow, rows;
    };
    static constexpr Case kCases[] = {
        {0, 0, 0, 64, 16, 16, 16},       {1024 - 80, 0, 0, 0, 0, 16, 16}, // x -80: wholly left of column 0
        {1024 - 72, 0, 0, 0, 8, 16, 16},                                  // x -72: its right half shows
        {440, 0, 0, 504, 8, 16, 16},     // the right edge is column 511, no wrap into the next row
        {0, 232, 0, 64, 16, 248, 8},     // the last row is 255
        {0, 1024 - 24, 0, 64, 16, 0, 8}, // y -24
        {496, 0, 0x0100, 0, 0, 0, 0},    // 2 x 1 at x 496: columns 560.. and the wrapped tile at -448
    };
    for (const Case& c : kCases) {
        writeObject(0, c.x, c.y, 1, c.attribute);
        endObjectList(1);
        renderWithObjects();
        u32 drawn = 0;
        for (u32 y = 0; y < kFrameHeight; ++y)
            for (u32 x = 0; x < kFrameWidth; ++x)
                if (pixel(x, y) != 0) {
                    ++drawn;
                    EXPECT_TRUE(x >= c.firstColumn && x < c.firstColumn + c.columns && y >= c.firstRow &&
                                y < c.firstRow + c.rows)
                        << c.x << "," << c.y << " drew " << x << "," << y;
                }
        EXPECT_EQ(drawn, c.columns * c.rows) << c.x << "," << c.y;
    }
}

TEST_F(VideoTest, GraphicsAddressesWrapWithinTheBank) {
    setColour(0, 1, 0xFFFF);
    setColour(0, 2, 0xFF00);
    setColour(96, 3, 0xF00F);
    std::vector<u8>& bank = makeBank(0, kGraphicsBankSpan);
    fillSolid(bank, 0, 128, 1);                       // tile 0
    fillSolid(bank, kGraphicsBankSpan - 128, 128, 2); // tile 0xFFFF
    writeObject(0, 0x2000, 0, 0xFFFF, 0x0100);        // priority 1, 2 x 1: the second tile is tile 0
    endObjectList(1);
    std::vector<u8>& layers = makeBank(1, kGraphicsBankSpan);
    fillSolid(layers, kGraphicsBankSpan - 512, 512, 3); // layer-3 tile 0x3FFF, and 0xFFFF wrapped
    for (u32 cell = 0; cell < 0x4000; cell += 4)
        write16(boardAddress(kTileLayer3Offset + cell), 0xFFFF);
    setLayerControl(0x2708);
    renderWithObjects();
    EXPECT_EQ(screen(0, 0), kRed);
    EXPECT_EQ(screen(16, 0), kWhite);
    EXPECT_EQ(screen(100, 100), kBlue);
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
}

TEST_F(VideoTest, MissingOrShortBanksDrawNothingAndSaySoOnceARun) {
    const LogCapture log;
    setColour(0, 1, 0xFFFF);
    std::vector<u8>& bank = makeBank(0, 256); // tiles 0 and 1 only
    fillSolid(bank, 128, 128, 1);
    writeObject(0, 0, 0, 1, 0x0100); // tile 1 shows, tile 2 lies past the bank's end
    writeObject(1, 100, 0, 1, 0);
    writeObject(2, 200, 0, 1, 0);
    write16(boardAddress(kObjectList + 8 * 2 + 2), 0x6000); // from bank 3, not loaded
    endObjectList(3);
    renderWithObjects();
    EXPECT_EQ(screen(0, 0), kWhite);
    EXPECT_EQ(screen(16, 0), 0);
    EXPECT_EQ(screen(100, 0), kWhite);
    EXPECT_EQ(screen(200, 0), 0);
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
    const std::vector<std::string> kWarnings = {
        "video: graphics bank 3 is not loaded; its tiles draw nothing",
        "video: graphics bank 0 ends before its tile at offset 0x000100; tiles past its end draw nothing"};
    EXPECT_EQ(log.lines(), kWarnings);
    renderFrame();
    EXPECT_EQ(log.lines(), kWarnings); // once a run
    resetVideoRenderer();              // as the wiring of a new run does: then it is said again
    renderFrame();
    EXPECT_EQ(log.lines().size(), 2 * kWarnings.size());
}

TEST_F(VideoTest, LaterEntriesAreInFrontAndPriorityCoversByListOrder) {
    setColour(0, 1, 0xFFFF);
    setColour(1, 1, 0xFF00);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128, 1);
    struct Case {
        u16 firstPriority, secondPriority;
        u16 shown;
    };
    static constexpr Case kCases[] = {
        {0, 0, kRed}, // the later entry (palette 1) in front
        {3, 1, kRed}, // with no layers the priority value does not reorder them
        {7, 0, kRed}, // a priority-7 entry does not cover a later entry
        {0, 7, kRed},
    };
    for (const Case& c : kCases) {
        writeObject(0, static_cast<u16>(c.firstPriority << 13), 0, 1, 0);
        writeObject(1, static_cast<u16>(c.secondPriority << 13 | 8), 0, 1, 1);
        endObjectList(2);
        renderWithObjects();
        EXPECT_EQ(screen(8, 0), c.shown) << c.firstPriority << "/" << c.secondPriority;
        EXPECT_EQ(screen(4, 0), kWhite);
    }
}

TEST_F(VideoTest, LayerTilesFlipAndScroll) {
    // Layer-1 tile 1: pixel (x, y) has colour 1 + x for x < 7 in row 0 only, colour 15 elsewhere.
    std::vector<u8>& gfx = makeBank(1, 0x1000);
    gfx[64 + 0] = 0x21;
    gfx[64 + 1] = 0x43;
    gfx[64 + 2] = 0x65;
    gfx[64 + 3] = 0xF7;
    for (u32 c = 0; c < 15; ++c)
        setColour(32, c, static_cast<u16>(0xF000 | c));
    for (u32 cell = 0; cell < 0x4000; cell += 4)
        write16(boardAddress(kTileLayer1Offset + cell), 1);
    setLayerControl(0x1B02);
    struct Case {
        u16 attribute;
        u16 scrollX;
        u32 x, y;   // screen pixel
        u32 colour; // palette index expected there, 15 for nothing
    };
    static constexpr Case kCases[] = {
        {0x00, 0, 0, 0, 1},  {0x00, 0, 6, 0, 7},  {0x00, 0, 7, 0, 15}, {0x00, 0, 0, 1, 15},
        {0x20, 0, 0, 0, 15}, {0x20, 0, 1, 0, 7},  {0x20, 0, 7, 0, 1}, // flip x
        {0x40, 0, 0, 7, 1},  {0x40, 0, 0, 0, 15},                     // flip y
        {0x60, 0, 7, 7, 1},                                           // both
        {0x00, 3, 0, 0, 4},  {0x00, 3, 5, 0, 1},                      // scrolled 3 pixels left
    };
    for (const Case& c : kCases) {
        for (u32 cell = 0; cell < 0x4000; cell += 4)
            write16(boardAddress(kTileLayer1Offset + cell + 2), c.attribute);
        setRegister16(kRegLayer1ScrollX, c.scrollX);
        renderFrame();
        const u16 expected = c.colour == 15 ? 0 : kBlueShades[c.colour];
        EXPECT_EQ(screen(c.x, c.y), expected) << c.attribute << " scroll " << c.scrollX << " at " << c.x;
    }
}

TEST_F(VideoTest, RowScrollShiftsEachLineOfLayerTwo) {
    // Layer-2 tiles 1-15 are solid in colours 1-15 (15 drawing nothing); map column k holds tile
    // k % 16, so a line's left edge shows which map column reached it.
    std::vector<u8>& gfx = makeBank(1, 0x1000);
    for (u32 t = 1; t < 16; ++t) {
        fillSolid(gfx, 128 * t, 128, static_cast<u8>(t));
        setColour(64, t, static_cast<u16>(0xF000 | t));
    }
    for (u32 x = 0; x < 1024; x += 16)
        for (u32 y = 0; y < 1024; y += 16) {
            const u32 cell = (y / 256 * 4 + x / 256) * 0x400 + (x / 16 % 16) * 64 + (y / 16 % 16) * 4;
            write16(boardAddress(kTileLayer2Offset + cell), static_cast<u16>(x / 16 % 16));
        }
    setLayerControl(0x1B04);
    setRegister16(kRegVideoControl, 1);
    setRegister16(kRegLayer2ScrollX, 0); // start x 64: map column 4 at the left edge
    // Index (start + 16 + line): line 0 reads word 16, line 1 word 17.
    write16(boardAddress(kRowScrollOffset + 2 * 16), 32);
    write16(boardAddress(kRowScrollOffset + 2 * 17), 512 + 16); // taken modulo 512
    write16(boardAddress(kRowScrollOffset + 2 * 18), 0);
    renderFrame();
    EXPECT_EQ(screen(0, 0), kBlueShades[6]);
    EXPECT_EQ(screen(0, 1), kBlueShades[5]);
    EXPECT_EQ(screen(0, 2), kBlueShades[4]);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 3], 15u * 57);

    setRegister16(kRegVideoControl, 0);
    renderFrame();
    EXPECT_EQ(screen(0, 0), kBlueShades[4]);
    EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 3], 15u * 25);
}

TEST_F(VideoTest, TheLatchTakesTheBankBuiltLast) {
    // Bank 0 of the list draws palette 0 (white), bank 1 palette 1 (red), at the same place.
    setColour(0, 1, 0xFFFF);
    setColour(1, 1, 0xFF00);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128, 1);
    writeObject(0, 0, 0, 1, 0);
    endObjectList(1);
    writeObject(0x2000 / 8, 0, 0, 1, 1);
    endObjectList(0x2000 / 8 + 1);
    setPriorityNibbles(0x4321);
    struct Case {
        u16 displayBank; // bit 0 of the low byte: 1 shows bank 0
        u16 shown;
    };
    static constexpr Case kCases[] = {{0x0001, kWhite}, {0x0100, kRed}, {0x0003, kWhite}, {0x0002, kRed}};
    for (const Case& c : kCases) {
        setRegister16(kRegDisplayBank, c.displayBank);
        renderWithObjects();
        EXPECT_EQ(gBoardInterface.slots[kSlotObjectListControl], 0x4321u);
        EXPECT_EQ(screen(0, 0), c.shown) << std::hex << c.displayBank;
    }
}

TEST_F(VideoTest, BasesOutsideTheBoardReadAsZeroAndAreCounted) {
    setRegister32(kRegLayer1Base, 0x00000010); // below every region
    setRegister32(kRegPaletteBase, boardAddress(kBoardMemorySize - 2));
    setRegister32(kRegObjectListBase, boardAddress(kBoardMemorySize - 0x1000));
    setRegister32(kRegRowScrollBase, 0x7F000000);
    setRegister16(kRegVideoControl, 1);
    setLayerControl(0x1B06);
    makeBank(1, 0x1000);
    renderWithObjects();
    EXPECT_GT(addressSpaceFaults().reads, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

} // namespace

namespace {
// The raster-line routine of the test below: the lines from the split on row-scroll layer 2.
void rowScrollFromTheSplit() {
    write16(boardAddress(kRegVideoControl), 1);
}
} // namespace

TEST_F(VideoTest, ARowScrolledLineReadsOnlyTilesOfItsOwnFrame) {
    // Lines 0-99 (record 0) do not row-scroll, lines 100 on (record 1) do, by 450 pixels. Line 100
    // lies in the tile row that starts at line 96, a row of record 0: it must still be drawn wide
    // enough for line 100's shift, or line 100 shows what an earlier frame left in the buffer.
    const ScopedVideoPath restore;
    std::vector<u8>& gfx = makeBank(1, 0x1000);
    fillSolid(gfx, 128, 128, 1); // layer-2 tile 1: colour 1
    fillSolid(gfx, 256, 128, 2); // layer-2 tile 2: colour 2
    setColour(64, 1, 0xFF00);
    setColour(64, 2, 0xF00F);
    setLayerControl(0x2004); // layer 2 alone, at the front
    setRegister16(0x62142, 100);
    for (u32 i = 0; i < 1024; ++i)
        write16(boardAddress(kRowScrollOffset + 2 * i), 450);
    gBoardInterface.slots[kSlotRasterLine] = routineHandle(rowScrollFromTheSplit);
    for (const VideoPath path : {VideoPath::Plain, VideoPath::Scanline}) {
        setVideoRendererPath(path);
        // An earlier frame of tile 1, every line row-scrolled.
        for (u32 cell = 0; cell < kTileLayerSize; cell += 4)
            write16(boardAddress(kTileLayer2Offset + cell), 1);
        setRegister16(kRegVideoControl, 1);
        renderFrame();
        ASSERT_EQ(screen(0, 100), kRed);
        // This frame: tile 2 everywhere.
        for (u32 cell = 0; cell < kTileLayerSize; cell += 4)
            write16(boardAddress(kTileLayer2Offset + cell), 2);
        setRegister16(kRegVideoControl, 0);
        renderFrame();
        const bool plain = path == VideoPath::Plain;
        EXPECT_EQ(screen(0, 99), kBlue) << plain;
        EXPECT_EQ(screen(0, 100), kBlue) << plain;
        EXPECT_EQ(screen(383, 110), kBlue) << plain;
        EXPECT_EQ(gBoardInterface.slots[kSlotRendererCounters + 3], 15u * 57) << plain;
    }
}
