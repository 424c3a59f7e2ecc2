/*
 * Draws shapes and text on small in-memory canvases and counts pixels of one exact colour, which
 * pins shape edges to the pixel. The checks lean on a fresh canvas reading 0, so black can be told
 * from untouched ground only after a fill. Text needs a font set on the canvas first. The last
 * tests cover the environment override of the font path and the handing of a canvas to a window
 * system.
 */
#include "port/window/canvas.h"
#include "port/window/window_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A missing font is recorded as a failure and null is returned; ASSERT_NE can't stand here,
// because it returns without a value and so works only in void functions.
std::shared_ptr<const port::CellFont> unifont() {
    std::string error;
    auto font = port::openCellFont(port::defaultCellFontPath(), error);
    EXPECT_NE(font, nullptr) << error;
    return font;
}

// Pixels of `colour` in the box [left, right) x [top, bottom).
int countIn(const port::Canvas& c, s32 left, s32 top, s32 right, s32 bottom, u32 colour) {
    int n = 0;
    for (s32 y = top; y < bottom; ++y)
        for (s32 x = left; x < right; ++x)
            n += c.pixel(x, y) == colour;
    return n;
}

TEST(Canvas, RectanglesLeaveOutTheirRightColumnAndBottomRowAndAreClipped) {
    port::Canvas c(32, 16);
    c.fillRect(2, 3, 6, 5, kRed);
    EXPECT_EQ(countIn(c, 0, 0, 32, 16, kRed), 4 * 2);
    EXPECT_EQ(c.pixel(5, 4), kRed);
    EXPECT_EQ(c.pixel(6, 4), 0u);
    EXPECT_EQ(c.pixel(5, 5), 0u);
    c.fillRect(-10, -10, 40, 40, kBlue); // clipped, not refused
    EXPECT_EQ(countIn(c, 0, 0, 32, 16, kBlue), 32 * 16);
    // pixel() gives plain 0xRRGGBB, while the stored word carries 0xFF in its top byte, so
    // 0x0000FF is held as 0xFF0000FF.
    EXPECT_EQ(c.pixels()[0], 0xFF0000FFu); // opaque
}

TEST(Canvas, LinesLeaveOutTheirEndPoint) {
    struct Case {
        s32 x1, y1, x2, y2;
        // The count is the larger of the two distances: (10,2) to (2,2) paints x = 10 down to 3,
        // so a reversed line covers other pixels than the forward one, and a line of no length
        // paints nothing.
        int pixels;
    } cases[] = {{2, 2, 10, 2, 8}, {10, 2, 2, 2, 8}, {3, 1, 3, 9, 8}, {0, 0, 5, 5, 5}, {4, 4, 4, 4, 0}};
    for (const Case& k : cases) {
        port::Canvas c(16, 16);
        c.drawLine(k.x1, k.y1, k.x2, k.y2, kGreen);
        EXPECT_EQ(countIn(c, 0, 0, 16, 16, kGreen), k.pixels)
            << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
        EXPECT_EQ(c.pixel(k.x1, k.y1), k.pixels > 0 ? kGreen : 0u);
        EXPECT_EQ(c.pixel(k.x2, k.y2), 0u);
    }
    port::Canvas c(16, 16);
    c.drawLine(-100000, 5, 100000, 5, kGreen); // far outside on both ends: clipped
    EXPECT_EQ(countIn(c, 0, 0, 16, 16, kGreen), 16);
    port::Canvas d(16, 16);
    // The span of 4,000,000,000 doesn't fit in a signed 32-bit value, and stepping through it
    // point by point would stall the test.
    d.drawLine(-2000000000, -2000000000, 2000000000, 2000000000, kGreen); // the diagonal, at once
    EXPECT_EQ(countIn(d, 0, 0, 16, 16, kGreen), 16);
    EXPECT_EQ(d.pixel(7, 7), kGreen);
    port::Canvas e(16, 16);
    e.drawLine(-2000000000, 40, 2000000000, 40, kGreen); // below the canvas
    EXPECT_EQ(countIn(e, 0, 0, 16, 16, kGreen), 0);
}

TEST(Canvas, EllipsesAreFilledInsideTheirBoxWithABlackOutline) {
    port::Canvas c(32, 32);
    // White ground is needed because the outline is 0, the same as an unpainted pixel.
    c.fillRect(0, 0, 32, 32, 0xFFFFFF);
    c.drawEllipse(4, 4, 20, 14, kRed);
    EXPECT_EQ(c.pixel(12, 9), kRed);     // the centre
    EXPECT_EQ(c.pixel(12, 4), 0u);       // the outline at the top middle
    EXPECT_EQ(c.pixel(4, 4), 0xFFFFFFu); // a corner of the box is outside
    EXPECT_EQ(countIn(c, 20, 0, 32, 32, kRed) + countIn(c, 20, 0, 32, 32, 0), 0); // nothing at or past right
    EXPECT_EQ(countIn(c, 0, 14, 32, 32, kRed) + countIn(c, 0, 14, 32, 32, 0), 0);
}

TEST(Canvas, TextTakesEightPixelsAByteAndDrawsInsideItsCells) {
    port::Canvas c(64, 16);
    c.setFont(unifont());
    // Width follows bytes, not glyphs: 4 bytes x 8 pixels = 32, with no font involved.
    EXPECT_EQ(port::Canvas::textWidth("AB\x82\xa0"), 32); // two ASCII letters and one two-byte kana
    c.drawText(0, 0, "AB\x82\xa0", kRed, false);
    EXPECT_GT(countIn(c, 0, 0, 8, 16, kRed), 0);
    EXPECT_GT(countIn(c, 8, 0, 16, 16, kRed), 0);
    EXPECT_GT(countIn(c, 16, 0, 32, 16, kRed), 0);
    EXPECT_EQ(countIn(c, 32, 0, 64, 16, kRed), 0);

    // Heavy text is the same glyph once more, one pixel to the right.
    port::Canvas light(16, 16), heavy(16, 16);
    light.setFont(unifont());
    heavy.setFont(unifont());
    light.drawText(0, 0, "H", kRed, false);
    heavy.drawText(0, 0, "H", kRed, true);
    for (s32 y = 0; y < 16; ++y)
        for (s32 x = 0; x < 15; ++x)
            if (light.pixel(x, y) == kRed) {
                EXPECT_EQ(heavy.pixel(x + 1, y), kRed) << x << "," << y;
            }
    // A glyph merely shifted by one pixel would pass the loop above but have an equal count.
    EXPECT_GT(countIn(heavy, 0, 0, 16, 16, kRed), countIn(light, 0, 0, 16, 16, kRed));
}

TEST(Canvas, ABadByteIsAnEmptyCellAndNothingIsReadPastTheEnd) {
    port::Canvas c(64, 16);
    // The literal below is split because a hex escape swallows all hex digits that follow, and B
    // is one.
    c.setFont(unifont());
    // 0xA0 is no character of the code page; a lead byte before the NUL has no second byte.
    c.drawText(0, 0,
               "A\xa0"
               "B",
               kRed, false);
    EXPECT_GT(countIn(c, 0, 0, 8, 16, kRed), 0);
    // The bad byte still takes its 8 pixels, which puts B at x = 16.
    EXPECT_EQ(countIn(c, 8, 0, 16, 16, kRed), 0);
    EXPECT_GT(countIn(c, 16, 0, 24, 16, kRed), 0);
    // The B behind the NUL is a tell-tale: taking the NUL as the second byte would carry drawing
    // on to it.
    const char cut[] = {'A', '\x82', '\0', 'B', '\0'};
    port::Canvas d(64, 16);
    d.setFont(unifont());
    d.drawText(0, 0, cut, kRed, false);
    EXPECT_GT(countIn(d, 0, 0, 8, 16, kRed), 0);
    EXPECT_EQ(countIn(d, 8, 0, 64, 16, kRed), 0);
}

TEST(Canvas, AMissingFontIsRefusedWithItsPathAndTextThenDrawsNothing) {
    std::string error;
    EXPECT_EQ(port::openCellFont("/nonexistent/font.otf", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/font.otf"), std::string::npos);
    port::Canvas c(32, 16);
    c.drawText(0, 0, "AB", kRed, true);
    EXPECT_EQ(countIn(c, 0, 0, 32, 16, kRed), 0);
}

TEST(Canvas, TheFontSettingNamesAnotherFile) {
    const char* before = std::getenv("TESTMODE_FONT");
    // Copied, since setenv may invalidate the pointer that getenv returned.
    const std::string saved = before != nullptr ? before : "";
    setenv("TESTMODE_FONT", "/some/other.ttf", 1);
    EXPECT_EQ(port::defaultCellFontPath(), "/some/other.ttf");
    if (before != nullptr)
        setenv("TESTMODE_FONT", saved.c_str(), 1);
    else
        unsetenv("TESTMODE_FONT");
    // The built-in path shows only when the variable was unset at the start.
    if (before == nullptr) {
        EXPECT_EQ(port::defaultCellFontPath(), "/usr/share/fonts/opentype/unifont/unifont_jp.otf");
    }
}

TEST(Canvas, PresentHandsThePictureToTheWindow) {
    auto windows = port::createNullWindowSystem();
    port::WindowDesc desc;
    const port::WindowId window = windows->createWindow(desc);
    ASSERT_NE(window, 0u);
    port::Canvas c(64, 48);
    windows->present(window, c);
    u32 w = 0, h = 0;
    ASSERT_TRUE(windows->pictureSize(window, w, h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
}

} // namespace
