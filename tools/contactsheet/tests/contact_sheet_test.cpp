// The contact sheet's grid on tiny pictures: where each picture and each label land, worked from the
// layout by hand, with the label glyphs read from the cell font itself.

#include "tools/contactsheet/contact_sheet.h"

#include "port/window/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

// A picture of two colours: the left and right halves, or the top and bottom ones.
tools::SheetPicture twoColourPicture(const std::string& label, u32 width, u32 height, bool sideBySide,
                                     u32 first, u32 second) {
    tools::SheetPicture picture{label, width, height, {}};
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 rgb = (sideBySide ? x < width / 2 : y < height / 2) ? first : second;
            picture.rgba.insert(picture.rgba.end(), {static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8),
                                                     static_cast<u8>(rgb), 0xFF});
        }
    return picture;
}

u32 sheetPixel(const tools::ContactSheet& sheet, u32 x, u32 y) {
    EXPECT_LT(x, sheet.width);
    EXPECT_LT(y, sheet.height);
    if (x >= sheet.width || y >= sheet.height)
        return 0xDEAD;
    const u8* p = &sheet.rgba[(static_cast<size_t>(y) * sheet.width + x) * 4];
    EXPECT_EQ(p[3], 0xFF) << x << "," << y;
    return static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
}

class ContactSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        font = port::openCellFont(port::defaultCellFontPath(), error);
        ASSERT_NE(font, nullptr) << "the label font: " << error;
    }

    // The label's pixels against the font's glyphs: cell `i` of the text starts at (x + 8 i, y);
    // columns at or past `right` are the background.
    void expectLabel(const tools::ContactSheet& sheet, const std::string& text, u32 x, u32 y, u32 right) {
        u32 lit = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            u16 rows[16] = {};
            ASSERT_TRUE(font->glyphRows(static_cast<u8>(text[i]), rows)) << text[i];
            for (u32 row = 0; row < 16; ++row)
                for (u32 column = 0; column < 8; ++column) {
                    const u32 px = x + static_cast<u32>(i) * 8 + column;
                    if (px >= sheet.width)
                        continue;
                    const bool ink = (rows[row] & (0x8000u >> column)) != 0 && px < right;
                    lit += ink;
                    EXPECT_EQ(sheetPixel(sheet, px, y + row),
                              ink ? tools::kSheetLabelColour : tools::kSheetBackground)
                        << "\"" << text << "\" character " << i << " row " << row << " column " << column;
                }
        }
        EXPECT_GT(lit, 10u) << "\"" << text << "\" drew almost nothing";
    }

    std::shared_ptr<const port::CellFont> font;
};

// Two pictures side by side in boxes of 24 x 12 with gaps of 2: a wide one (4 x 2, red | green) fills
// its box's width, a tall one (2 x 4, blue over yellow) its height, each centred; "ab" is centred under
// the first box and "fogs", wider than the box, starts at the second box's edge and is cut there.
TEST_F(ContactSheetTest, PicturesAndLabelsLandInTheirCells) {
    const tools::SheetLayout layout{8, 24, 12, 2};
    const std::vector<tools::SheetPicture> pictures = {twoColourPicture("ab", 4, 2, true, kRed, kGreen),
                                                       twoColourPicture("fogs", 2, 4, false, kBlue, kYellow)};
    tools::ContactSheet sheet;
    std::string error;
    ASSERT_TRUE(tools::makeContactSheet(pictures, layout, *font, sheet, error)) << error;
    // Two columns (not eight: there are two pictures), one row: 2 + 2 x (24 + 2) wide, 2 + (12 + 4 +
    // 16 + 2) high.
    EXPECT_EQ(sheet.width, 54u);
    EXPECT_EQ(sheet.height, 36u);

    // The wide picture: 24 x 12 of a 4 x 2 is 24 x 12 scaled 6 (no letterbox); box at (2, 2).
    struct Probe {
        u32 x, y, rgb;
    };
    const Probe probes[] = {
        {2, 2, kRed},
        {13, 7, kRed},
        {14, 7, kGreen},
        {25, 13, kGreen}, // the wide picture's halves
        {0, 0, tools::kSheetBackground},
        {1, 1, tools::kSheetBackground},
        {26, 8, tools::kSheetBackground}, // the gaps round it
        // The tall picture: 2 x 4 into 24 x 12 is 6 x 12, at 9 to 14 of its box (28, 2).
        {37, 2, kBlue},
        {42, 7, kBlue},
        {37, 8, kYellow},
        {42, 13, kYellow},
        {36, 8, tools::kSheetBackground},
        {43, 8, tools::kSheetBackground}, // left and right of it
        {28, 2, tools::kSheetBackground},
        {51, 13, tools::kSheetBackground}, // the box's corners
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(sheetPixel(sheet, probe.x, probe.y), probe.rgb) << probe.x << "," << probe.y;

    // Labels 4 pixels under the boxes (row 2 + 12 + 4 = 18): "ab" (16 wide) at 2 + 4, "fogs" at 28,
    // cut at 28 + 24 = 52.
    expectLabel(sheet, "ab", 6, 18, 26);
    expectLabel(sheet, "fogs", 28, 18, 52);
}

// Pictures past a row's columns wrap onto the next row, in order; a label is cut inside a character
// where its box ends.
TEST_F(ContactSheetTest, APictureBeyondTheColumnsStartsTheNextRow) {
    const tools::SheetLayout layout{2, 12, 8, 1};
    const std::vector<tools::SheetPicture> pictures = {twoColourPicture("a", 1, 1, true, kRed, kRed),
                                                       twoColourPicture("b", 1, 1, true, kGreen, kGreen),
                                                       twoColourPicture("cc", 1, 1, true, kBlue, kBlue)};
    tools::ContactSheet sheet;
    std::string error;
    ASSERT_TRUE(tools::makeContactSheet(pictures, layout, *font, sheet, error)) << error;
    // 1 + 2 x (12 + 1) wide, 1 + 2 x (8 + 4 + 16 + 1) high; a 1 x 1 picture is 8 x 8 in its box,
    // 2 pixels in from its left.
    EXPECT_EQ(sheet.width, 27u);
    EXPECT_EQ(sheet.height, 59u);
    EXPECT_EQ(sheetPixel(sheet, 3, 1), kRed);
    EXPECT_EQ(sheetPixel(sheet, 23, 8), kGreen);
    EXPECT_EQ(sheetPixel(sheet, 3, 30), kBlue);
    EXPECT_EQ(sheetPixel(sheet, 10, 37), kBlue);
    EXPECT_EQ(sheetPixel(sheet, 2, 30), tools::kSheetBackground);
    EXPECT_EQ(sheetPixel(sheet, 16, 30), tools::kSheetBackground); // no fourth picture
    expectLabel(sheet, "cc", 1, 30 + 8 + 4, 13);
}

// A file name's bytes past ASCII (here U+0080 and a UTF-8 "e" with an acute) would draw as other
// characters: their cells stay empty and the rest of the label keeps its place.
TEST_F(ContactSheetTest, ALabelLeavesBytesPastAsciiEmpty) {
    const tools::SheetLayout layout{1, 40, 8, 0};
    tools::ContactSheet sheet;
    std::string error;
    ASSERT_TRUE(tools::makeContactSheet({twoColourPicture("\x80\xC3\xA9"
                                                          "b",
                                                          1, 1, true, kRed, kRed)},
                                        layout, *font, sheet, error))
        << error;
    // Four cells (32 pixels) centred under the 40-pixel box: from 4, under the box's 8 + 4 rows.
    for (u32 y = 12; y < 28; ++y)
        for (u32 x = 0; x < 28; ++x)
            EXPECT_EQ(sheetPixel(sheet, x, y), tools::kSheetBackground) << x << "," << y;
    expectLabel(sheet, "b", 28, 12, 40);
}

// A picture keeps its shape: the longer side fills the box, the other is rounded to whole pixels
// (at least one) and centred.
TEST_F(ContactSheetTest, APictureKeepsItsShapeInItsBox) {
    struct Case {
        u32 width, height, boxWidth, boxHeight;
        u32 left, top, drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        {100, 1, 8, 8, 0, 3, 8, 1},                               // 0.08 rows: one
        {1, 100, 8, 8, 3, 0, 1, 8},  {4, 1, 10, 10, 0, 3, 10, 3}, // 2.5 rows: 3
        {1, 4, 10, 10, 3, 0, 3, 10}, {2, 2, 10, 6, 2, 0, 6, 6},   {16, 9, 16, 9, 0, 0, 16, 9},
    };
    for (const Case& c : cases) {
        const tools::SheetLayout layout{1, c.boxWidth, c.boxHeight, 0};
        tools::ContactSheet sheet;
        std::string error;
        ASSERT_TRUE(tools::makeContactSheet({twoColourPicture("", c.width, c.height, true, kRed, kRed)},
                                            layout, *font, sheet, error))
            << error;
        for (u32 y = 0; y < c.boxHeight; ++y)
            for (u32 x = 0; x < c.boxWidth; ++x) {
                const bool inside =
                    x >= c.left && x < c.left + c.drawnWidth && y >= c.top && y < c.top + c.drawnHeight;
                EXPECT_EQ(sheetPixel(sheet, x, y), inside ? kRed : tools::kSheetBackground)
                    << c.width << " x " << c.height << " at " << x << "," << y;
            }
    }
}

// A picture's box mixes what lies under each of its pixels, and a clear pixel shows the background.
TEST_F(ContactSheetTest, APictureScaledDownAveragesItsPixelsOverTheBackground) {
    const tools::SheetLayout layout{1, 8, 8, 0};
    // 16 x 16 in columns of red and green, one pixel each: every sheet pixel covers two of each,
    // whose means of 100.5 and 50.5 round up.
    tools::SheetPicture stripes{"s", 16, 16, {}};
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            stripes.rgba.insert(stripes.rgba.end(),
                                {static_cast<u8>(x % 2 ? 0 : 201), static_cast<u8>(x % 2 ? 101 : 0), 0,
                                 static_cast<u8>(y < 8 ? 0xFF : 0)});
    tools::ContactSheet sheet;
    std::string error;
    ASSERT_TRUE(tools::makeContactSheet({stripes}, layout, *font, sheet, error)) << error;
    EXPECT_EQ(sheetPixel(sheet, 3, 2), 0x653300u);
    EXPECT_EQ(sheetPixel(sheet, 3, 6), tools::kSheetBackground); // the clear bottom half
}

TEST_F(ContactSheetTest, RefusesWhatMakesNoSheet) {
    const tools::SheetPicture good = twoColourPicture("a", 2, 2, true, kRed, kGreen);
    tools::SheetPicture short_ = good;
    short_.rgba.pop_back();
    struct Case {
        std::vector<tools::SheetPicture> pictures;
        tools::SheetLayout layout;
        const char* error;
    };
    const Case cases[] = {
        {{}, {}, "no pictures"},
        {{good}, {0, 8, 8, 1}, "a layout needs"},
        {{good}, {1, 0, 8, 1}, "a layout needs"},
        {{good}, {1, 8, 0, 1}, "a layout needs"},
        {{good, short_}, {}, "the picture \"a\" has no pixels or not as many as its size"},
        {{tools::SheetPicture{"empty", 0, 0, {}}}, {}, "the picture \"empty\""},
        {{good}, {1, 16384, 8, 1}, "a sheet of 16386 x 30 pixels is past 16384"},
        {{good}, {1, 8, 16363, 1}, "a sheet of 10 x 16385 pixels is past 16384"},
    };
    for (const Case& c : cases) {
        tools::ContactSheet sheet;
        std::string error;
        EXPECT_FALSE(tools::makeContactSheet(c.pictures, c.layout, *font, sheet, error)) << c.error;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got \"" << error << "\"";
    }
    // The largest sheet on either side is made.
    for (const tools::SheetLayout& largest :
         {tools::SheetLayout{1, 16382, 8, 1}, tools::SheetLayout{1, 8, 16362, 1}}) {
        tools::ContactSheet sheet;
        std::string error;
        ASSERT_TRUE(tools::makeContactSheet({good}, largest, *font, sheet, error)) << error;
        EXPECT_EQ(std::max(sheet.width, sheet.height), tools::kSheetMaxSide);
    }
}

} // namespace
