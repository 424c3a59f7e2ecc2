// The stages as the default banks draw them: each stage's three layers set up and run by the
// game program's own stage routines, drawn by the video renderer. The pictures are checked by what
// they must hold: a sky across the top, a floor under the fighters, a skyline between, pictures
// that differ from stage to stage, layers that tell apart. STAGE_PICTURE_DIR=DIR writes them as
// stage-NN.png for a look.

#include "game/program/base/object_records.h"
#include "game/program/base/routine.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/stage_tiles.h"
#include "game/program/flow/palettes/palette_brightness.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_portraits.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/frame_png.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/video_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace board;

namespace {

u16 gStageToShow = 0;
u16 gLayersShown = 0x0E;

void stagePictureTask() {
    write16(workRamGlobal(WorkRamGlobals::kStageNumber), gStageToShow);
    for (const s32 block :
         {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12}) {
        for (u32 i = 0; i < ScrollLayerField::kSize; i += 4)
            write32(workRamGlobal(block + static_cast<s32>(i)), 0);
        write8(workRamGlobal(block + static_cast<s32>(ScrollLayerField::kLayerActive)), 1);
    }
    loadStagePalettesBright();
    for (;;) {
        write16(workRamGlobal(WorkRamGlobals::kLayerControlValue), gLayersShown);
        updateStage();
        write16(workRamGlobal(WorkRamGlobals::kLayerControlValue),
                static_cast<u16>((read16(workRamGlobal(WorkRamGlobals::kLayerControlValue)) & ~0x0Eu) |
                                 gLayersShown));
        gCpu.D0 = 1;
        sleepTask();
    }
}

struct GeneratedBanks {
    GeneratedBanks() { useDefaultGraphicsBanks(); }
    ~GeneratedBanks() { unmapGraphicsBanks(); }
};

class StagePictureTest : public BoardRunTest {
protected:
    void TearDown() override {
        gStageToShow = 0;
        gLayersShown = 0x0E;
        BoardRunTest::TearDown();
    }

    // The visible picture of stage index `stage` after `frames` frames, with the layers whose
    // enable bits (1-3) are in `layers`.
    std::vector<u16> stagePicture(u32 stage, u16 layers = 0x0E, u32 frames = 4) {
        harness().boot();
        harness().runFrames(40);
        killTaskInSlot(3);
        gStageToShow = static_cast<u16>(2 * stage);
        gLayersShown = layers;
        EXPECT_EQ(createTaskInSlot(6, &stagePictureTask), 0);
        harness().runFrames(frames);
        std::vector<u16> pixels(kVisibleWidth * kVisibleHeight);
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                pixels[y * kVisibleWidth + x] = gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x];
        if (const char* dir = std::getenv("STAGE_PICTURE_DIR"); dir != nullptr && layers == 0x0E) {
            std::string error;
            char name[32];
            std::snprintf(name, sizeof name, "/stage-%02u.png", stage);
            EXPECT_TRUE(writeFramePng(dir + std::string(name), gFrameBuffer, error)) << error;
        }
        for (u32 c = 0; c < 16; ++c)
            mFloorColours[c] = paletteColour(64 + stage, c);
        restartHarness();
        return pixels;
    }

    // The shown colour of colour `c` of palette `palette`, as the renderer converts it.
    static u16 paletteColour(u32 palette, u32 c) {
        return convertPaletteWord(read16(boardAddress(kPaletteRamOffset + 32 * palette + 2 * c)));
    }

    // The main layer's palette of the last stage drawn.
    u16 mFloorColours[16] = {};

    static u32 count(const std::vector<u16>& pixels, u32 top, u32 bottom, bool (*pick)(u16)) {
        u32 n = 0;
        for (u32 y = top; y < bottom; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                n += pick(pixels[y * kVisibleWidth + x]);
        return n;
    }
};

TEST_F(StagePictureTest, EveryStageShowsASkyAboveAFloorAndDiffersFromTheOthers) {
    const GeneratedBanks banks;
    std::set<std::vector<u16>> pictures;
    for (u32 stage = 0; stage < kStageCount; ++stage) {
        SCOPED_TRACE(stage);
        const std::vector<u16> picture = stagePicture(stage);
        // The sky: the top rows drawn, and not black.
        const u32 sky = count(picture, 4, 40, [](u16 p) { return p != 0 && p != 0x8000; });
        EXPECT_GT(sky, kVisibleWidth * 36 * 8 / 10);
        // It runs from one colour at its top to others lower down.
        std::set<u16> top, lower;
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            top.insert(picture[8 * kVisibleWidth + x]);
            lower.insert(picture[80 * kVisibleWidth + x]);
        }
        EXPECT_NE(top, lower);
        // Under the fighters' feet (row 200) the floor: drawn wherever no shape stands in front.
        const u32 floor = count(picture, 180, 215, [](u16 p) { return p != 0; });
        EXPECT_GT(floor, kVisibleWidth * 35 * 7 / 10);
        // ... in the floor colours of the stage's own palette.
        u32 floorColoured = 0;
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = picture[200 * kVisibleWidth + x] | 0x8000;
            floorColoured += p == (mFloorColours[stagetiles::kFloor] | 0x8000) ||
                             p == (mFloorColours[stagetiles::kFloorAlt] | 0x8000);
        }
        EXPECT_GT(floorColoured, kVisibleWidth / 2);
        EXPECT_TRUE(pictures.insert(picture).second) << "the same picture as another stage";
    }
}

TEST_F(StagePictureTest, EachLayerDrawsAPictureOfItsOwn) {
    const GeneratedBanks banks;
    for (const u32 stage : {0u, 5u, 6u, 7u, 10u}) {
        SCOPED_TRACE(stage);
        std::vector<u16> layer[3];
        for (u32 l = 0; l < 3; ++l) {
            layer[l] = stagePicture(stage, static_cast<u16>(2u << l));
            EXPECT_GT(count(layer[l], 0, kVisibleHeight, [](u16 p) { return p != 0; }), 1000u)
                << "layer " << l + 1;
        }
        EXPECT_NE(layer[0], layer[1]);
        EXPECT_NE(layer[1], layer[2]);
        EXPECT_NE(layer[0], layer[2]);
        // The main layer (2) holds the floor and leaves the sky to the others, unless it is the
        // back layer of its stage; some layer in front of it or behind is mostly clear.
        const u32 mainFloor = count(layer[1], 180, 215, [](u16 p) { return p != 0; });
        EXPECT_GT(mainFloor, kVisibleWidth * 35 * 7 / 10);
    }
}

// The scene objects' pieces show props: each tile they share is a small picture of its own, an
// outlined shape on a clear ground, no two neighbours alike; the ranking's glyphs right after them
// are no props. The test pattern keeps its labels there.
TEST(StageProps, EachSceneObjectTileIsAPropOfItsOwn) {
    const std::vector<u8> generated = buildDefaultGraphicsBank(1);
    const std::vector<u8> labelled = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    const auto tile = [](const std::vector<u8>& bank, u32 n) {
        const u32 code = 0x6C00 + stagetiles::kScenePropTiles + n;
        return std::vector<u8>(bank.begin() + code * 128, bank.begin() + (code + 1) * 128);
    };
    const auto drawn = [](const std::vector<u8>& t) {
        u32 n = 0;
        for (const u8 b : t)
            n += ((b & 15) != 15) + ((b >> 4) != 15);
        return n;
    };
    for (u32 n = 0; n < stagetiles::kScenePropTileCount; ++n) {
        const std::vector<u8> prop = tile(generated, n);
        EXPECT_NE(prop, tile(labelled, n)) << n;
        EXPECT_GT(drawn(prop), 60u) << n;
        EXPECT_LT(drawn(prop), 256u) << n << " a shape, not a block";
        if (n > 0) {
            EXPECT_NE(prop, tile(generated, n - 1)) << n;
        }
    }
    for (const u32 n : {stagetiles::kScenePropTileCount, stagetiles::kScenePropTileCount + 1})
        for (u32 kind = 0; kind < 4; ++kind)
            EXPECT_NE(tile(generated, n), tile(generated, kind)) << n;
}

// Every cell the stages' tile scripts write on layers 2 and 3 is a floor picture, not a labelled
// pattern tile: opaque, mostly the floor cell of its row as the catalogue draws it, with the water
// and the glint of a puddle, and the two frames of each animated pair differ.
TEST(StageTileScripts, AreDrawnFloorPicturesNotBoxedCodes) {
    using namespace stagetiles;
    const std::vector<u8> generated = buildDefaultGraphicsBank(1);
    const std::vector<u8> labelled = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    const struct { u32 size, base; } kLayers[2] = {{16, 0x6C00}, {32, 0x0B00}};
    for (const auto& layer : kLayers) {
        SCOPED_TRACE(layer.size);
        const auto pen = [&layer](const std::vector<u8>& bank, u32 code, u32 x, u32 y) {
            const size_t at = static_cast<size_t>(code) * layer.size * layer.size / 2 +
                              y * (layer.size == 16 ? 8 : 16) + x / 2;
            return (x & 1) != 0 ? bank[at] >> 4 : bank[at] & 15;
        };
        const u32 floorCode = layer.base + kLayer2Base + kFloorRow + kTileScriptRow / layer.size;
        for (u32 s = 0; s < kTileScriptCount; ++s) {
            const u32 code = layer.base + kTileScriptCode + s;
            u32 asFloor = 0, water = 0, glint = 0, differsFromPattern = 0, differsFromPartner = 0;
            for (u32 y = 0; y < layer.size; ++y)
                for (u32 x = 0; x < layer.size; ++x) {
                    const int c = pen(generated, code, x, y);
                    ASSERT_NE(c, kClear) << std::hex << code << " " << std::dec << x << "," << y;
                    asFloor += c == pen(generated, floorCode, x, y);
                    water += c == kSkyBottom;
                    glint += c == kGlow;
                    differsFromPattern += c != pen(labelled, code, x, y);
                    differsFromPartner += c != pen(generated, code ^ 1, x, y);
                }
            const u32 area = layer.size * layer.size;
            EXPECT_GT(asFloor, area / 2) << std::hex << code;
            EXPECT_GT(water, area / 8) << std::hex << code;
            EXPECT_GT(glint, 0u) << std::hex << code;
            EXPECT_GT(differsFromPattern, area / 2) << std::hex << code;
            EXPECT_GT(differsFromPartner, 0u) << std::hex << code;
        }
    }
}

// The versus screen's layers as its set-up writes them, with its layer base, palette bases and
// palettes; layer 1 alone shown.
void versusLayersTask() {
    setScreenScrollBlocks();
    clearLayerA();
    writeVersusLayers();
    flipAndWaitTwoFrames();
    write32(workRamGlobal(WorkRamGlobals::kVideoBases), boardAddress(0x20000));
    setPaletteBases(kPaletteRamOffset, false);
    setFullBrightness();
    loadThemePalettesWide();
    for (;;) {
        // The scroll that brings the block screens' top left corner to the picture's: x 0 and
        // y 256 of the map (the screen's slide ends there).
        write16(workRamGlobal(WorkRamGlobals::kVideoValues), 0);
        write16(workRamGlobal(WorkRamGlobals::kLayer1Y), 16);
        write16(workRamGlobal(WorkRamGlobals::kLayerControlValue), 0x1B02);
        gCpu.D0 = 1;
        sleepTask();
    }
}

// The versus screen's layer 1, in front of the map and its cursor (objects below the top priority):
// nested diamonds in the theme's palette, darker above the diagonal than below it, in the block
// rows above and below the map; the four rows between, where the map stands, clear.
TEST_F(StagePictureTest, TheVersusScreenFramesItsMiddleWithTheBackdropDarkAboveTheDiagonalAndLightBelow) {
    const GeneratedBanks banks;
    harness().boot();
    harness().runFrames(40);
    killTaskInSlot(3);
    ASSERT_EQ(createTaskInSlot(6, &versusLayersTask), 0);
    harness().runFrames(4);
    if (const char* dir = std::getenv("STAGE_PICTURE_DIR"); dir != nullptr) {
        std::string error;
        EXPECT_TRUE(writeFramePng(dir + std::string("/versus.png"), gFrameBuffer, error)) << error;
    }
    const auto shownColour = [](u32 c) { return paletteColour(32, c) | 0x8000; };
    std::map<u16, u32> dark, light;
    u32 outside = 0, inTheMiddle = 0;
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const u16 p = gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x] | 0x8000;
            if (y / 32 >= 2 && y / 32 < 6) {
                inTheMiddle += gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x] != 0; // drawn
                continue;
            }
            // The screen's blocks of 32 pixels: dark where column + row < 8.
            const bool above = x / 32 + y / 32 < 8;
            if (p != shownColour(above ? 2 : 4) && p != shownColour(above ? 3 : 5) &&
                p != shownColour(above ? 5 : 7))
                ++outside;
            ++(above ? dark : light)[p];
        }
    EXPECT_EQ(outside, 0u) << "pixels in neither form's colours";
    EXPECT_EQ(inTheMiddle, 0u) << "the layer covers the map's rows";
    EXPECT_EQ(dark.size(), 3u);
    EXPECT_EQ(light.size(), 3u);
}

// The select screen's grid square: each character's cell its portrait, each random cell the question mark,
// the rest clear; the backdrop squares filled.
TEST_F(StagePictureTest, TheSelectGridSquareHoldsAPortraitPerCharacterCell) {
    harness().boot();
    // The square and cell of the grid's tile (column, row), the two squares side by side.
    struct Cell {
        u32 square, index;
    };
    const auto cellAt = [](u32 column, u32 row) {
        column += kSelectGridLeftTile;
        return Cell{StageData::kLayer2Squares + 768 * kSelectGridSquares[column / 16],
                    16 * (column % 16) + row + kSelectGridTopTile};
    };
    const auto tile = [&](u32 column, u32 row) {
        const Cell c = cellAt(column, row);
        return read16(stageData(c.square + 2 * c.index));
    };
    const auto palette = [&](u32 column, u32 row) {
        const Cell c = cellAt(column, row);
        return read8(stageData(c.square + 512 + c.index));
    };
    u32 portraits = 0;
    for (u32 row = 0; row < 7; ++row) // row 7 holds no character
        for (u32 column = 0; column < 8; ++column) {
            SCOPED_TRACE(8 * row + column);
            const u8 value = read8(convertedDataAddress(kSelectGridOffset + 8 * row + column));
            const u16 lowerRight = tile(2 * column + 1, 2 * row + 1);
            if (value == 0xFF || value == 0x3F) {
                EXPECT_EQ(lowerRight, kNeutralBlankLayer2);
                continue;
            }
            if (value >= 32) {
                EXPECT_EQ(lowerRight, kPortraitRandom + 3);
                EXPECT_EQ(palette(2 * column, 2 * row), kPortraitPalette);
                continue;
            }
            ++portraits;
            EXPECT_EQ(tile(2 * column, 2 * row), kPortraitHeadLeft);
            EXPECT_EQ(tile(2 * column + 1, 2 * row), kPortraitHeadRight);
            EXPECT_EQ(tile(2 * column, 2 * row + 1), kPortraitShoulderLeft);
            EXPECT_EQ(lowerRight, kPortraitNumbered + value);
            for (u32 q = 0; q < 4; ++q)
                EXPECT_EQ(palette(2 * column + q % 2, 2 * row + q / 2), kPortraitPalette);
        }
    EXPECT_EQ(portraits, 25u);
    for (const u32 square : kSelectBackdropSquares)
        for (u32 cell = 0; cell < 64; ++cell)
            ASSERT_EQ(read16(stageData(StageData::kLayer3Squares + 192 * square + 2 * cell)),
                      kSelectBackdropTile);
}

} // namespace
