/*
 * Checks the PNG writer and reader for board frames against libpng, so that a mistake the two
 * share cannot hide. Frames go from a zeroed frame buffer through writeFramePng into a temporary
 * folder; decodeRgba then reads the file's raw bytes on its own, and readFramePng turns them back
 * into 16-bit pixels. For refusals the path is reversed: writeRgba makes valid PNGs whose colours
 * no frame can hold, and the reader has to turn them down.
 */
#include "game/shell/frame_png.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace board;

namespace {

// The RGBA bytes of a PNG as the library decodes them; empty when the file is no RGBA picture.
std::vector<u8> decodeRgba(const std::string& path, u32& width, u32& height) {
    std::vector<u8> rgba;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return rgba;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the first pass. A libpng error jumps back here with another value, so
    // both ways reach the clean-up below.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8) {
            // Other formats skip this and leave the vector empty, though width and height are
            // already set; callers tell by the size.
            rgba.resize(size_t{width} * height * 4);
            for (u32 y = 0; y < height; ++y)
                png_read_row(png, &rgba[size_t{y} * width * 4], nullptr);
        }
    } else {
        // An error midway leaves some rows filled, so drop them rather than return half a picture.
        rgba.clear();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rgba;
}

// Writes a 384 x 224 RGBA PNG of one colour.
void writeRgba(const std::string& path, const u8 (&pixel)[4]) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<u8> row(kVisibleWidth * 4);
    for (u32 x = 0; x < kVisibleWidth; ++x)
        std::copy(pixel, pixel + 4, &row[x * 4]);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, kVisibleWidth, kVisibleHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (u32 y = 0; y < kVisibleHeight; ++y)
            png_write_row(png, row.data());
        // Writes the closing chunk, without which the file is incomplete.
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// GoogleTest builds a new fixture for each test, so pixels set in one never show in another.
class FramePngTest : public ::testing::Test {
protected:
    TempFolder mDir{"frame_png"};
    std::unique_ptr<FrameBuffer> mFrame = std::make_unique<FrameBuffer>(); // all 0: nothing drawn
};

TEST_F(FramePngTest, AFrameWithNothingDrawnIsOpaqueBlack) {
    std::string error;
    ASSERT_TRUE(writeFramePng(mDir.path("empty.png"), *mFrame, error)) << error;
    u32 width = 0, height = 0;
    const std::vector<u8> rgba = decodeRgba(mDir.path("empty.png"), width, height);
    ASSERT_EQ(width, 384u);
    ASSERT_EQ(height, 224u);
    // Also keeps the loop below from passing on an empty vector.
    ASSERT_EQ(rgba.size(), 384u * 224 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 0], 0) << i / 4;
        ASSERT_EQ(rgba[i + 1], 0) << i / 4;
        ASSERT_EQ(rgba[i + 2], 0) << i / 4;
        ASSERT_EQ(rgba[i + 3], 255) << i / 4;
    }
}

TEST_F(FramePngTest, ColoursAreWidenedAndReadBackAsShown) {
    struct Case {
        u32 x, y;   // in the visible window
        u16 pixel;  // frame buffer
        u8 rgba[4]; // in the file: 5 bits v widen to (v << 3) | (v >> 2)
        u16 readBack;
    };
    // Bit 15 marks a drawn pixel, then come five bits each of red, green and blue: 0x8421 holds 1
    // in each, widened to 8. The corners of the window catch a shifted or swapped axis.
    const Case cases[] = {
        {0, 0, 0x0000, {0, 0, 0, 255}, 0x8000}, // nothing drawn shows black
        {1, 0, 0x8000, {0, 0, 0, 255}, 0x8000}, // drawn black
        {2, 0, 0xFFFF, {255, 255, 255, 255}, 0xFFFF},     {383, 0, 0xFC00, {255, 0, 0, 255}, 0xFC00},
        {0, 223, 0x801F, {0, 0, 255, 255}, 0x801F},       {383, 223, 0x8421, {8, 8, 8, 255}, 0x8421},
        {100, 100, 0xC210, {132, 132, 132, 255}, 0xC210}, // 16 widens to 128 | 4
    };
    for (const Case& c : cases)
        mFrame->pixels[kVisibleTop + c.y][kVisibleLeft + c.x] = c.pixel;
    // A writer starting one row early would put this white at (0, 0), where the first case expects
    // black.
    mFrame->pixels[kVisibleTop - 1][kVisibleLeft] = 0xFFFF; // outside the window: not in the file
    std::string error;
    ASSERT_TRUE(writeFramePng(mDir.path("colours.png"), *mFrame, error)) << error;

    u32 width = 0, height = 0;
    const std::vector<u8> rgba = decodeRgba(mDir.path("colours.png"), width, height);
    ASSERT_EQ(rgba.size(), 384u * 224 * 4);
    std::vector<u16> pixels;
    ASSERT_TRUE(readFramePng(mDir.path("colours.png"), pixels, error)) << error;
    ASSERT_EQ(pixels.size(), 384u * 224);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Rows follow each other without padding: (100, 100) is pixel 38500, its bytes starting at
        // 154000.
        const size_t i = size_t{c.y} * 384 + c.x;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(rgba[i * 4 + k], c.rgba[k]) << k;
        EXPECT_EQ(pixels[i], c.readBack);
    }
    EXPECT_EQ(pixels[384], 0x8000); // row 1, column 0: nothing drawn
}

TEST_F(FramePngTest, ReadingRefusesPicturesThatAreNoBoardFrame) {
    struct Case {
        const char* name;
        u8 rgba[4];
    };
    // The first two have valid colours, as 8 is 1 widened, so only their alpha can get them
    // refused.
    const Case cases[] = {
        {"transparent.png", {0, 0, 0, 0}},
        {"half.png", {8, 8, 8, 128}},
        {"off-step.png", {9, 8, 8, 255}}, // no 5-bit value widens to 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRgba(mDir.path(c.name), c.rgba);
        // Filled beforehand to show that a refused read leaves the caller's vector at its size.
        std::vector<u16> pixels{1, 2, 3};
        std::string error;
        EXPECT_FALSE(readFramePng(mDir.path(c.name), pixels, error));
        EXPECT_NE(error.find("is no board colour"), std::string::npos) << error;
        EXPECT_EQ(pixels.size(), 3u);
    }
}

} // namespace
