// The game's picture end to end: the board's frame buffer through the display unit's textures,
// the screen target, the image plane, the colour correction and the display copy onto the back
// buffer, read back pixel for pixel.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/host_link.h"
#include "game/shell/board_harness.h"
#include "game/shell/frame_png.h"
#include "game/shell/side_unit.h"
#include "game/shell/vbd_unit.h"
#include "game/shell/video_renderer.h"
#include "port/gpu/gpu_device.h"
#include "tests/picture/game_picture_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using picture::GamePictureRig;

// Puts the board's frame buffer back when the test ends.
class GamePictureTest : public ::testing::Test {
protected:
    GamePictureTest() : mSaved(std::make_unique<board::FrameBuffer>(board::gFrameBuffer)) {}
    ~GamePictureTest() override { board::gFrameBuffer = *mSaved; }

    static void fillVisible(u16 value) {
        for (u32 y = 0; y < board::kVisibleHeight; ++y)
            for (u32 x = 0; x < board::kVisibleWidth; ++x)
                board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] = value;
    }
    static void setVisible(const std::vector<u16>& picture) {
        for (u32 y = 0; y < board::kVisibleHeight; ++y)
            for (u32 x = 0; x < board::kVisibleWidth; ++x)
                board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] =
                    picture[size_t{y} * board::kVisibleWidth + x];
    }

    // Runs frames until the display unit has shown the frame buffer as it stands (each frame
    // writes the other of its two textures).
    static void show(GamePictureRig& rig) {
        rig.frame();
        rig.frame();
    }

    std::unique_ptr<board::FrameBuffer> mSaved;
};

// The screen at 640 x 480 by the chain's rule: screen pixel (X, 16 + i) shows board pixel
// (64 + floor(0.6 X), 16 + floor(i / 2)); rows 0-15 and 464-479 are black.
std::vector<u32> expectedScreen640(const board::FrameBuffer& frame) {
    std::vector<u32> screen(640 * 480, 0xFF000000u);
    for (u32 i = 0; i < 448; ++i)
        for (u32 x = 0; x < 640; ++x)
            screen[size_t{16 + i} * 640 + x] = picture::screenPixel(frame.pixels[16 + i / 2][64 + x * 3 / 5]);
    return screen;
}

// Every component within 1 of the expected one, and exact where the expected one is 0 or 255.
bool componentsAgree(u32 actual, u32 expected) {
    for (u32 shift = 0; shift < 32; shift += 8) {
        const s32 a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if ((e == 0 || e == 255) ? a != e : std::abs(a - e) > 1)
            return false;
    }
    return true;
}

// The pixels of `actual` that disagree with `expected`, with the first one named.
u32 disagreements(const std::vector<u32>& actual, const std::vector<u32>& expected, u32 width,
                  std::string& first) {
    u32 wrong = 0;
    for (size_t k = 0; k < expected.size() && k < actual.size(); ++k)
        if (!componentsAgree(actual[k], expected[k]) && wrong++ == 0)
            first = "(" + std::to_string(k % width) + ", " + std::to_string(k / width) +
                    "): " + std::to_string(actual[k]) + " for " + std::to_string(expected[k]);
    return wrong + static_cast<u32>(actual.size() != expected.size());
}

TEST_F(GamePictureTest, BoardValuesReachTheScreenDecodedAndEncodedOnceInEitherTargetFormat) {
    // Five bands of grey: board components 0, 8, 16, 24 and 31 across the picture.
    const u32 components[5] = {0, 8, 16, 24, 31};
    const u8 shown[5] = {0, 73, 141, 203, 255};
    for (u32 y = 0; y < board::kVisibleHeight; ++y)
        for (u32 x = 0; x < board::kVisibleWidth; ++x) {
            const u32 c = components[x * 5 / board::kVisibleWidth];
            board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] =
                static_cast<u16>(0x8000u | c << 10 | c << 5 | c);
        }
    std::vector<u32> pictures[2];
    const u32 formats[2] = {40, 39};
    for (u32 f = 0; f < 2; ++f) {
        SCOPED_TRACE(formats[f]);
        GamePictureRig rig(PICTURE_RUNDATA, 640, 480, formats[f]);
        std::string error;
        ASSERT_TRUE(rig.ready(error)) << error;
        show(rig);
        ASSERT_EQ(rig.pixels().size(), size_t{640} * 480);
        for (u32 band = 0; band < 5; ++band) {
            // The middle of the band's screen columns, on a middle row.
            const u32 x = (band * 2 + 1) * 64;
            const u32 expected = 0xFF000000u | u32{shown[band]} * 0x010101u;
            EXPECT_TRUE(componentsAgree(rig.pixel(x, 240), expected))
                << "band " << band << ": " << std::hex << rig.pixel(x, 240);
            EXPECT_EQ(picture::screenPixel(static_cast<u16>(0x8000u | components[band] * 0x421u)), expected);
        }
        pictures[f] = rig.pixels();
    }
    EXPECT_EQ(pictures[0], pictures[1]) << "the chain decodes or encodes a second time in one format";
}

// The first row of the board's visible picture as the texture of `index` holds it.
std::vector<u16> textureRow16(const uVBD& display, u32 index) {
    std::vector<u16> row;
    nDraw::Texture* texture = display.texture(index);
    if (texture == nullptr)
        return row;
    nDraw::LockedRect rect;
    texture->lock(&rect, 0, 0, nullptr);
    if (rect.pointer != nullptr) {
        const auto* bits = static_cast<const u16*>(rect.pointer) + board::kVisibleTop * (rect.pitch / 2);
        row.assign(bits + board::kVisibleLeft, bits + board::kVisibleLeft + board::kVisibleWidth);
    }
    texture->unlock(0);
    return row;
}

TEST_F(GamePictureTest, TwoFramesCopyIntoTheTwoTexturesInTurn) {
    GamePictureRig rig(PICTURE_RUNDATA, 640, 480);
    std::string error;
    ASSERT_TRUE(rig.ready(error)) << error;
    uVBD& display = *rig.display();
    fillVisible(0x801F); // blue
    rig.frame();
    const s32 first = display.textureIndex();
    fillVisible(0xFC00); // red
    rig.frame();
    const s32 second = display.textureIndex();
    EXPECT_NE(first, second);
    EXPECT_EQ(textureRow16(display, first), std::vector<u16>(board::kVisibleWidth, 0x801F));
    EXPECT_EQ(textureRow16(display, second), std::vector<u16>(board::kVisibleWidth, 0xFC00));
    // The frame just shown is the second copy: the screen is red, the bands above and below black.
    EXPECT_EQ(rig.pixel(320, 240), picture::screenPixel(0xFC00));
    EXPECT_EQ(rig.pixel(320, 15), 0xFF000000u);
    EXPECT_EQ(rig.pixel(320, 16), picture::screenPixel(0xFC00));
    EXPECT_EQ(rig.pixel(320, 463), picture::screenPixel(0xFC00));
    EXPECT_EQ(rig.pixel(320, 464), 0xFF000000u);
}

// The board's picture costs a frame one clear of the screen target and one draw at either
// resolution, whatever its number of lines: its rows are stretched in one quad.
TEST_F(GamePictureTest, TheBoardsPictureIsOneClearAndOneDrawAtBothResolutions) {
    fillVisible(0xC210);
    const std::pair<u32, u32> screens[] = {{640, 480}, {1280, 768}};
    for (const auto& [width, height] : screens) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        GamePictureRig rig(PICTURE_RUNDATA, width, height);
        std::string error;
        ASSERT_TRUE(rig.ready(error)) << error;
        show(rig);
        const port::gpu::FrameCounts with = rig.render().getDevice()->presentedFrameCounts();
        rig.display()->setDraw(false);
        show(rig);
        const port::gpu::FrameCounts without = rig.render().getDevice()->presentedFrameCounts();
        EXPECT_GT(without.draws, 0u) << "the rest of the chain draws too";
        EXPECT_EQ(with.draws, without.draws + 1);
        EXPECT_EQ(with.clears, without.clears + 1);
        EXPECT_EQ(with.copies, without.copies);
    }
}

TEST_F(GamePictureTest, TheDisplayUnitsRatesFollowTheScreenWidth) {
    for (const u32 width : {640u, 1280u}) {
        SCOPED_TRACE(width);
        GamePictureRig rig(PICTURE_RUNDATA, width, width == 1280 ? 768 : 480);
        std::string error;
        ASSERT_TRUE(rig.ready(error)) << error;
        rig.frame();
        uVBD& display = *rig.display();
        EXPECT_EQ(display.mRateX, width == 1280 ? 0.0f : 0.125f);
        EXPECT_EQ(display.mRateY, 0.03125f);
        // Its own two properties come first, then the unit's (with "Fix").
        DvPropertyList list;
        display.registerProperties(&list);
        ASSERT_GE(list.count(), 3u);
        EXPECT_STREQ(list.getAt(0)->mName, "mRateX");
        EXPECT_STREQ(list.getAt(1)->mName, "mRateY");
        EXPECT_NE(list.find(PropertyType::Bool, "Fix"), nullptr);
    }
}

// A portrait resource of one colour (A1R5G5B5), entered in the resource manager.
rTexture* makePortrait(const char* path, u16 colour) {
    auto* portrait = static_cast<rTexture*>(sResource::mpInstance->createEmpty(&rTexture::sDTI, path, 0, 2));
    if (portrait == nullptr)
        return nullptr;
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    auto* texture = new (memory) nDraw::Texture(256, 1024, 1, 1, 29, 4, 0x10, nullptr, nullptr);
    nDraw::LockedRect rect;
    texture->lock(&rect, 0, 0, nullptr);
    if (rect.pointer != nullptr)
        for (u32 y = 0; y < 1024; ++y)
            for (u32 x = 0; x < 256; ++x)
                static_cast<u16*>(rect.pointer)[y * (rect.pitch / 2) + x] = colour;
    texture->unlock(0);
    portrait->setTexture(texture);
    return portrait;
}

// Puts the host link's character bytes back.
class SideBarsTest : public GamePictureTest {
protected:
    ~SideBarsTest() override { board::gBoardHostLink = mLink; }
    board::BoardHostLink mLink = board::gBoardHostLink;
};

TEST_F(SideBarsTest, ShipWithoutPortraitsSoNoBarIsAskedForOrDrawn) {
    GamePictureRig rig(PICTURE_RUNDATA, 1280, 768);
    std::string error;
    ASSERT_TRUE(rig.ready(error)) << error;
    uSide side;
    side.loadTextures();
    for (u32 code = 0; code < uSide::kCharacterCodes; ++code)
        for (u32 s = 0; s < 2; ++s)
            EXPECT_EQ(side.portrait(code, s), nullptr) << code << " " << s;
    side.move();
    uSide::Bar bars[2];
    EXPECT_EQ(side.bars(bars), 0u);
}

TEST_F(SideBarsTest, ThePortraitsFillTheBarsAt1280OnlyAndAMissingOneSuppressesBoth) {
    GamePictureRig rig(PICTURE_RUNDATA, 1280, 768);
    std::string error;
    ASSERT_TRUE(rig.ready(error)) << error;
    fillVisible(0x801F);
    auto* side = new uSide();
    EXPECT_EQ(board::gBoardHostLink.character[0], 0) << "the constructor clears player 1's character";
    side->setPortrait(3, 0, makePortrait("vqx7\\side_a", 0xFC00));  // red, player 1's side
    side->setPortrait(32, 1, makePortrait("vqx7\\side_b", 0x83E0)); // green, player 2's side
    ASSERT_TRUE(sUnit::mpInstance->add(0, side));
    board::gBoardHostLink.character[0] = 3;
    board::gBoardHostLink.character[1] = 200; // read as 32
    show(rig);
    EXPECT_TRUE(side->getDraw());
    uSide::Bar bars[2];
    ASSERT_EQ(side->bars(bars), 2u);
    EXPECT_EQ(bars[0].left, 0);
    EXPECT_EQ(bars[0].right, 160);
    EXPECT_EQ(bars[0].top, 24);
    EXPECT_EQ(bars[0].bottom, 744);
    EXPECT_EQ(bars[1].left, 1120);
    EXPECT_EQ(bars[1].right, 1280);
    EXPECT_EQ(bars[0].texture, side->portrait(3, 0));
    EXPECT_EQ(bars[1].texture, side->portrait(32, 1));
    EXPECT_TRUE(componentsAgree(rig.pixel(80, 384), picture::screenPixel(0xFC00)))
        << std::hex << rig.pixel(80, 384);
    EXPECT_TRUE(componentsAgree(rig.pixel(1200, 384), picture::screenPixel(0x83E0)))
        << std::hex << rig.pixel(1200, 384);
    EXPECT_TRUE(componentsAgree(rig.pixel(640, 384), picture::screenPixel(0x801F))) << "the board's picture";
    EXPECT_EQ(rig.pixel(80, 10), 0xFF000000u) << "above the bar";
    EXPECT_EQ(rig.pixel(80, 760), 0xFF000000u) << "below the bar";

    // Player 2's portrait missing: neither bar.
    board::gBoardHostLink.character[1] = 4;
    EXPECT_EQ(side->bars(bars), 0u);
}

TEST_F(SideBarsTest, AtTheNarrowScreenTheSideUnitDoesNotDraw) {
    GamePictureRig rig(PICTURE_RUNDATA, 640, 480);
    std::string error;
    ASSERT_TRUE(rig.ready(error)) << error;
    uSide side;
    side.setDraw(true);
    side.move();
    EXPECT_FALSE(side.getDraw());
}

TEST_F(GamePictureTest, AtTheWideScreenThePictureLiesBetweenTheSideBars) {
    fillVisible(0xFFFF); // white
    GamePictureRig rig(PICTURE_RUNDATA, 1280, 768);
    std::string error;
    ASSERT_TRUE(rig.ready(error)) << error;
    show(rig);
    ASSERT_EQ(rig.pixels().size(), size_t{1280} * 768);
    u32 wrong = 0;
    for (u32 y = 0; y < 768; ++y)
        for (u32 x = 0; x < 1280; ++x) {
            const bool inside = x >= 160 && x <= 1119 && y >= 48 && y <= 719;
            wrong += rig.pixel(x, y) != (inside ? 0xFFFFFFFFu : 0xFF000000u);
        }
    EXPECT_EQ(wrong, 0u) << std::hex << rig.pixel(160, 48) << " " << rig.pixel(159, 48) << " "
                         << rig.pixel(1119, 719) << " " << rig.pixel(1120, 719) << " " << rig.pixel(640, 47);
}

// The frame's edges, each in its own colour, reach the picture's edges at both resolutions: its
// first and last rows fill the picture's first and last screen lines (2 at 640 x 480, 3 at
// 1280 x 768) across the whole width, its first and last columns the picture's first and last
// screen columns, and the screen just outside the picture stays black.
TEST_F(GamePictureTest, TheFramesFirstAndLastRowsAndColumnsReachThePictureAtBothResolutions) {
    constexpr u16 kTop = 0xFC00, kBottom = 0x83E0, kLeft = 0x801F, kRight = 0xFFFF, kInside = 0xC210;
    for (u32 y = 0; y < board::kVisibleHeight; ++y)
        for (u32 x = 0; x < board::kVisibleWidth; ++x) {
            u16 value = kInside;
            if (x == 0)
                value = kLeft;
            if (x == board::kVisibleWidth - 1)
                value = kRight;
            if (y == 0)
                value = kTop;
            if (y == board::kVisibleHeight - 1)
                value = kBottom;
            board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] = value;
        }
    struct Screen {
        u32 width, height;
        u32 left, top, right, bottom; // the picture's first and last screen column and line
        u32 linesPerRow, columnsAtLeft, columnsAtRight;
    };
    const Screen screens[] = {{640, 480, 0, 16, 639, 463, 2, 2, 1}, {1280, 768, 160, 48, 1119, 719, 3, 3, 2}};
    for (const Screen& s : screens) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        GamePictureRig rig(PICTURE_RUNDATA, s.width, s.height);
        std::string error;
        ASSERT_TRUE(rig.ready(error)) << error;
        show(rig);
        ASSERT_EQ(rig.pixels().size(), size_t{s.width} * s.height);
        auto expectLine = [&](u32 y, u16 edge) {
            u32 wrong = 0;
            for (u32 x = s.left; x <= s.right; ++x)
                wrong += !componentsAgree(rig.pixel(x, y), picture::screenPixel(edge));
            EXPECT_EQ(wrong, 0u) << "line " << y << ": " << std::hex << rig.pixel(s.left, y) << " "
                                 << rig.pixel(s.right, y);
        };
        auto expectColumn = [&](u32 x, u16 edge) {
            u32 wrong = 0;
            for (u32 y = s.top + s.linesPerRow; y + s.linesPerRow <= s.bottom; ++y)
                wrong += !componentsAgree(rig.pixel(x, y), picture::screenPixel(edge));
            EXPECT_EQ(wrong, 0u) << "column " << x << ": " << std::hex << rig.pixel(x, s.height / 2);
        };
        for (u32 k = 0; k < s.linesPerRow; ++k) {
            expectLine(s.top + k, kTop);
            expectLine(s.bottom - k, kBottom);
        }
        for (u32 k = 0; k < s.columnsAtLeft; ++k)
            expectColumn(s.left + k, kLeft);
        for (u32 k = 0; k < s.columnsAtRight; ++k)
            expectColumn(s.right - k, kRight);
        expectColumn(s.left + s.columnsAtLeft, kInside);
        expectColumn(s.right - s.columnsAtRight, kInside);
        // Just outside: black above, below and (at 1280) beside the picture.
        EXPECT_EQ(rig.pixel(s.width / 2, s.top - 1), 0xFF000000u);
        EXPECT_EQ(rig.pixel(s.width / 2, s.bottom + 1), 0xFF000000u);
        if (s.left > 0) {
            EXPECT_EQ(rig.pixel(s.left - 1, s.height / 2), 0xFF000000u);
            EXPECT_EQ(rig.pixel(s.right + 1, s.height / 2), 0xFF000000u);
        }
    }
}

TEST_F(GamePictureTest, TheBootedBoardsTitleFrameIsShownByTheChainsRule) {
    board::BoardRunSet set;
    std::string error;
    ASSERT_TRUE(set.install({}, error)) << error;
    board::BoardHarness harness;
    harness.boot();
    // By frame 100 the attract cycle shows the title.
    harness.runFrames(100);
    GamePictureRig rig(PICTURE_RUNDATA, 640, 480);
    ASSERT_TRUE(rig.ready(error)) << error;
    show(rig);
    u32 drawn = 0;
    for (u32 y = 0; y < board::kVisibleHeight; ++y)
        for (u32 x = 0; x < board::kVisibleWidth; ++x)
            drawn += board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] != 0;
    ASSERT_GT(drawn, 10000u) << "the board shows no title";
    std::string first;
    EXPECT_EQ(disagreements(rig.pixels(), expectedScreen640(board::gFrameBuffer), 640, first), 0u) << first;
}

// The board's title picture of the video tests, shown at 640 x 480, equals the golden screen kept
// under tests/fixtures, and that golden screen is the chain's rule applied to the title picture.
// PICTURE_GOLDEN_WRITE=1 writes the golden screen anew (look at it before keeping it).
TEST_F(GamePictureTest, TheTitlePictureMatchesTheGoldenScreen) {
    std::vector<u16> title;
    std::string error;
    ASSERT_TRUE(board::readFramePng(std::string(SHELL_GOLDEN_DIR) + "/title.png", title, error)) << error;
    setVisible(title);
    GamePictureRig rig(PICTURE_RUNDATA, 640, 480);
    ASSERT_TRUE(rig.ready(error)) << error;
    show(rig);

    const std::string golden = std::string(PICTURE_FIXTURES) + "/title_640x480.png";
    if (const char* write = std::getenv("PICTURE_GOLDEN_WRITE");
        write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(picture::writePixelsPng(golden, 640, 480, rig.pixels(), error)) << error;
    }
    u32 width = 0, height = 0;
    std::vector<u32> kept;
    ASSERT_TRUE(port::gpu::readPng(golden, width, height, kept, error)) << error;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    if (rig.pixels() != kept) {
        const std::string drawn = std::string(PICTURE_OUTPUT) + "/title_640x480.png";
        std::string ignored;
        picture::writePixelsPng(drawn, 640, 480, rig.pixels(), ignored);
        ADD_FAILURE() << "the screen differs from " << golden << "; it is drawn in " << drawn;
    }
    std::string first;
    EXPECT_EQ(disagreements(kept, expectedScreen640(board::gFrameBuffer), 640, first), 0u) << first;
}

} // namespace
