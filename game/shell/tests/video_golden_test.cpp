// Fixed board states drawn with the default graphics banks must match the pictures kept beside
// this file, pixel for pixel. Set SHELL_GOLDEN_WRITE=1 to write the pictures anew (then look at
// them before keeping them); a mismatch leaves the picture drawn in the test's working folder.

#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/frame_png.h"
#include "game/shell/tests/video_fixture.h"

#include <cstdlib>
#include <string>

using namespace board;

namespace {

class GoldenTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        useDefaultGraphicsBanks(BankPictures::TestPattern);
        // Every palette a spread of hues at full brightness; colour 0 black, 14 white.
        for (u32 p = 0; p < 128; ++p) {
            for (u32 c = 1; c < 14; ++c)
                setColour(p, c, static_cast<u16>(0xF000 | c << 8 | ((15 - c) << 4) | ((p * 5 + c * 3) & 15)));
            setColour(p, 0, 0xF000);
            setColour(p, 14, 0xFFFF);
        }
        // Object palette 31, the messages': white glyphs with a dark shadow.
        setColour(31, 1, 0xFFFF);
        setColour(31, 2, 0xF333);
        setColour(33, 1, 0xFFF0); // the logo: yellow with a red edge
        setColour(33, 2, 0xFF00);
    }

    static void layerCell(u32 layer, u32 x, u32 y, u16 code, u16 attribute) {
        u32 offset;
        switch (layer) {
        case 1:
            offset = kTileLayer1Offset + ((y >= 256) * 2 + (x >= 256)) * 0x1000 + (x / 8 % 32) * 128 +
                     (y / 8 % 32) * 4;
            break;
        case 2:
            offset =
                kTileLayer2Offset + (y / 256 * 4 + x / 256) * 0x400 + (x / 16 % 16) * 64 + (y / 16 % 16) * 4;
            break;
        default:
            offset =
                kTileLayer3Offset + (y / 256) * 2048 + (x / 256) * 256 + (x / 32 % 8) * 32 + (y / 32 % 8) * 4;
            break;
        }
        write16(boardAddress(offset), code);
        write16(boardAddress(offset + 2), attribute);
    }

    static void fillLayer(u32 layer, u32 tileSize, u32 mapSize, u16 code) {
        for (u32 y = 0; y < mapSize; y += tileSize)
            for (u32 x = 0; x < mapSize; x += tileSize)
                layerCell(layer, x, y, code, 0);
    }

    // A message row as the coin messages draw it: one sprite a character, 8 pixels apart.
    static u32 writeText(u32 index, u32 x, u32 y, const char* text) {
        for (; *text != 0; ++text, x += 8)
            if (*text != ' ')
                writeObject(index++, static_cast<u16>(0xE000 | x), static_cast<u16>(0x2000 | y),
                            static_cast<u16>(kMessageFontCode + static_cast<u8>(*text)), 0x1F);
        return index;
    }

    static void expectGolden(const std::string& name) {
        const std::string path = std::string(SHELL_GOLDEN_DIR) + "/" + name + ".png";
        std::string error;
        if (std::getenv("SHELL_GOLDEN_WRITE") != nullptr) {
            ASSERT_TRUE(writeFramePng(path, gFrameBuffer, error)) << error;
            return;
        }
        std::vector<u16> expected;
        ASSERT_TRUE(readFramePng(path, expected, error)) << error;
        // The picture holds the shown colours: where nothing was drawn, black (0x8000).
        u32 differing = 0;
        u32 first = 0;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                if (expected[y * kVisibleWidth + x] != (screen(x, y) | 0x8000) && differing++ == 0)
                    first = y * kVisibleWidth + x;
        if (differing != 0)
            writeFramePng(name + ".actual.png", gFrameBuffer, error);
        EXPECT_EQ(differing, 0u) << name << ": first at " << first % kVisibleWidth << ","
                                 << first / kVisibleWidth << "; drawn picture left as " << name
                                 << ".actual.png";
    }
};

// All three layers stacked (3 at the back), scrolled, with row scroll on layer 2 and holes of blank
// tiles through layers 1 and 2.
TEST_F(GoldenTest, LayersWithScrollAndRowScroll) {
    for (u32 y = 0; y < 2048; y += 32)
        for (u32 x = 0; x < 2048; x += 32)
            layerCell(3, x, y, static_cast<u16>(0x0B01 + (x / 32 + y / 32 * 8) % 64), 0);
    for (u32 y = 0; y < 1024; y += 16)
        for (u32 x = 0; x < 1024; x += 16) {
            const bool hole = (x / 16 + y / 16) % 3 != 0 || (y / 16) % 4 == 1;
            layerCell(2, x, y, static_cast<u16>(hole ? kLayer2BlankCode : 0x6C00 + x / 16), (y / 16) & 0x60);
        }
    fillLayer(1, 8, 512, kLayer1BlankCode);
    for (u32 x = 0; x < 512; x += 8) {
        layerCell(1, x, 200, static_cast<u16>(0x100 + x / 8), 0x20);
        layerCell(1, x, 208, static_cast<u16>(0x100 + x / 8), 0x40);
    }
    setLayerControl(0x1B0E);
    setRegister16(kRegLayer1ScrollX, 4);
    setRegister16(kRegLayer1ScrollY, 3);
    setRegister16(kRegLayer2ScrollX, 24);
    setRegister16(kRegLayer2ScrollY, 8);
    setRegister16(kRegLayer3ScrollX, 40);
    setRegister16(kRegLayer3ScrollY, 12);
    setRegister16(kRegVideoControl, 1);
    for (u32 i = 0; i < 1024; ++i) // a triangle wave, 8 pixels deep
        write16(boardAddress(kRowScrollOffset + 2 * i), static_cast<u16>(i % 16 < 8 ? i % 8 : 8 - i % 8));
    renderFrame();
    expectGolden("layers");
}

// Sprites of several sizes and flips, one behind the front layer, one of priority 7 over it, and a
// message in the font.
TEST_F(GoldenTest, ObjectsOverAndUnderTheFrontLayer) {
    fillLayer(1, 8, 512, kLayer1BlankCode);
    for (u32 y = 96; y < 128; y += 8)
        for (u32 x = 0; x < 512; x += 8)
            layerCell(1, x, y, static_cast<u16>(0x40 + x / 8 % 16), 0);
    setLayerControl(0x1B02);
    setPriorityNibbles(0x0030); // layer 1 covers priorities 1-3
    setRegister16(0x6218A, 0x40);
    setRegister16(0x6218C, 0x10);
    u32 n = 0;
    writeObject(n++, 0x2000 | (64 + 16), 32, 0x0100, 0x0000);  // 1 x 1
    writeObject(n++, 0x2000 | (64 + 48), 32, 0x0110, 0x1101);  // 2 x 2
    writeObject(n++, 0x2000 | (64 + 96), 32, 0x0110, 0x1121);  // 2 x 2, flip x
    writeObject(n++, 0x2000 | (64 + 144), 32, 0x0110, 0x1141); // 2 x 2, flip y
    writeObject(n++, 0x2000 | (64 + 8), 88, 0x0200, 0x1302);   // 4 x 2, priority 1: under layer 1
    writeObject(n++, 0xE000 | (64 + 200), 88, 0x0300, 0x1303); // 4 x 2, priority 7: over it
    writeObject(n++, 0x8000 | (64 + 300), 40, 0x0120, 0x0004); // priority 4 above layer 1's nibble
    n = writeText(n, 64 + 112, 176, "INSERT 1 MORE COIN");
    n = writeText(n, 64 + 144, 196, "CREDIT: 0 (1/2)");
    endObjectList(n);
    renderWithObjects();
    expectGolden("objects");
}

// The title screen's tiles: the logo where the title draws it on layer 1 (A1 = 0x207BC, 16 x 3
// tiles) over a layer-3 fill.
TEST_F(GoldenTest, TitleLogo) {
    fillLayer(1, 8, 512, kLayer1BlankCode);
    for (u32 r = 0; r < 16; ++r)
        for (u32 row = 0; row < 3; ++row) {
            const BoardAddress cell = boardAddress(0x207BC + r * 0x80 + row * 4);
            write16(cell, static_cast<u16>(kTitleLogoCode + 0x10 * row + r));
            write16(cell + 2, 1);
        }
    fillLayer(3, 32, 2048, 0x0B01);
    setLayerControl(0x1B0A);
    setRegister16(kRegLayer1ScrollX, 0);
    setRegister16(kRegLayer1ScrollY, 0x40); // the logo's rows 15-17 at screen lines 56-79
    renderFrame();
    expectGolden("title");
}

} // namespace
