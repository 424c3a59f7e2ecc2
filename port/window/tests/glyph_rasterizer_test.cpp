/*
 * Checks that code-page characters map to Unicode, that the default overlay font yields padded
 * grey bitmaps with levels up to 64, and that a font that can't be opened gives null and an error
 * naming its path.
 */
#include "port/window/glyph_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(GlyphRasterizerTest, SystemCodesBecomeUnicode) {
    EXPECT_EQ(port::systemCodePoint('A'), 0x41u);
    // A two-byte character is passed with its lead byte in the high half, so bytes 82 A0 become
    // 0x82A0.
    EXPECT_EQ(port::systemCodePoint(0x82A0), 0x3042u); // hiragana a
    EXPECT_EQ(port::systemCodePoint(0x8341), 0x30A2u); // katakana a
    EXPECT_EQ(port::systemCodePoint(0xB1), 0xFF71u);   // half-width katakana a
}

TEST(GlyphRasterizerTest, TheOverlayFontGivesGreyGlyphsOnTheSixtyFourScale) {
    const std::string path = port::defaultOverlayFontPath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " (fonts-ipafont-gothic) is not installed";
    std::string error;
    std::unique_ptr<port::GlyphRasterizer> font = port::openGlyphRasterizer(path, 20, error);
    ASSERT_NE(font, nullptr) << error;
    EXPECT_GT(font->ascent(), 10);
    EXPECT_LE(font->ascent(), 20);

    for (u32 codePoint : {0x41u, 0x3042u}) {
        port::GreyGlyph glyph;
        ASSERT_TRUE(font->glyph(codePoint, glyph)) << codePoint;
        EXPECT_GT(glyph.width, 0u);
        EXPECT_GT(glyph.height, 0u);
        EXPECT_LE(glyph.height, 20u);
        // Rows are padded to 4 bytes: a width of 9 needs a pitch of at least 12.
        EXPECT_EQ(glyph.pitch % 4, 0u);
        EXPECT_GE(glyph.pitch, glyph.width);
        EXPECT_GT(glyph.advance, 0);
        ASSERT_EQ(glyph.grey.size(), static_cast<size_t>(glyph.pitch) * glyph.height);
        u8 top = *std::max_element(glyph.grey.begin(), glyph.grey.end());
        // Levels end at 64, not 255, and the strongest pixel must pass half of that.
        EXPECT_GT(top, 32);
        EXPECT_LE(top, 64);
    }
    // A full-width character advances further than a Latin letter.
    port::GreyGlyph latin, kana;
    font->glyph(0x41, latin);
    font->glyph(0x3042, kana);
    EXPECT_GT(kana.advance, latin.advance);
}

TEST(GlyphRasterizerTest, AMissingFontIsRefusedWithTheReason) {
    std::string error;
    EXPECT_EQ(port::openGlyphRasterizer("/nonexistent/font.ttf", 20, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos);
}

} // namespace
