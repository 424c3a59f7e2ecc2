/*
 * Checks the name rasteriser by itself and the overlay unit against a running platform system.
 * BoxFont hands the name tests glyphs of known size and grey, so pen positions and opacities can
 * be worked out by hand. The strips start filled with a non-zero pattern, so a pixel that reads 0
 * was really cleared. The tests that use update() or layout() call startRunning() first, because
 * both take their data from the platform system and do nothing without it.
 */
#include "platform/arcade/system/tests/varika_fixture.h"
#include "platform/arcade/system/varika_overlay.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "port/window/glyph_rasterizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Glyphs of 12 x 24 pixels, their top at the strip's row 0, all of one grey.
class BoxFont final : public port::GlyphRasterizer {
public:
    // Mutable because glyph() is const; it keeps the code points in the order they were asked for.
    mutable std::vector<u32> asked;
    u32 width = 12;
    u32 height = 24;
    u8 grey = 64;

    s32 ascent() const override { return 16; }
    bool glyph(u32 codePoint, port::GreyGlyph& out) const override {
        asked.push_back(codePoint);
        out = {};
        out.originX = 0;
        out.originY = 16;
        out.width = width;
        out.height = height;
        // Rows are padded to a multiple of four bytes: a width of 12 stays 12, a width of 5 would
        // take 8.
        out.pitch = (width + 3) & ~3u;
        out.advance = static_cast<s32>(width);
        out.grey.assign(static_cast<size_t>(out.pitch) * height, grey);
        return true;
    }
};

using Strip = std::vector<u32>;
Strip emptyStrip() {
    return Strip(static_cast<size_t>(kVarikaStripWidth) * kVarikaStripHeight, 0xDEADBEEF);
}
u32 at(const Strip& strip, s32 x, s32 y) {
    return strip[static_cast<size_t>(y) * kVarikaStripWidth + x];
}

TEST(VarikaNameStripTest, ALongNameIsCutAtColumn319AndRowsBelow19AreDropped) {
    BoxFont font;
    Strip strip = emptyStrip();
    // Glyph 26, counted from 0, starts at column 312 and would reach 323, so it is cut after its
    // eighth column. Glyphs 27 to 29 lie outside altogether, yet the returned pen still counts
    // them.
    std::string name(30, 'W'); // 360 pixels
    EXPECT_EQ(rasteriseVarikaName(&font, name.c_str(), strip.data()), 360);
    EXPECT_EQ(at(strip, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(strip, 319, 19), 0xFFFFFFFFu);
    EXPECT_EQ(at(strip, 319, 0), 0xFFFFFFFFu);
}

TEST(VarikaNameStripTest, ADoubleByteCharacterTakesTwoBytes) {
    BoxFont font;
    Strip strip = emptyStrip();
    EXPECT_EQ(rasteriseVarikaName(&font,
                                  "\x82\xA0"
                                  "A",
                                  strip.data()),
              24);
    EXPECT_EQ(font.asked, (std::vector<u32>{0x3042, 0x41}));
}

TEST(VarikaNameStripTest, GreyBecomesOpacityAndTheRestIsCleared) {
    BoxFont font;
    font.grey = 32;
    font.width = 4;
    font.height = 4;
    Strip strip = emptyStrip();
    EXPECT_EQ(rasteriseVarikaName(&font, "A", strip.data()), 4);
    // 32 * 255 / 64 is 127.5, cut to 127.
    EXPECT_EQ(at(strip, 0, 0), (127u << 24) | 0xFFFFFFu);
    EXPECT_EQ(at(strip, 4, 0), 0u);
    EXPECT_EQ(at(strip, 0, 4), 0u);
}

TEST(VarikaNameStripTest, AGlyphOverTheBufferDrawsNothingButAdvances) {
    BoxFont font;
    font.width = 40; // 40 x 24 = 960 bytes
    Strip strip = emptyStrip();
    // The size limit stops the drawing but not the advance, so the pen ends at 2 x 40.
    EXPECT_EQ(rasteriseVarikaName(&font, "AB", strip.data()), 80);
    EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](u32 p) { return p == 0; }));
}

TEST(VarikaNameStripTest, WithoutAFontNamesDrawNothing) {
    Strip strip = emptyStrip();
    EXPECT_EQ(rasteriseVarikaName(nullptr, "NAME", strip.data()), 0);
    EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](u32 p) { return p == 0; }));
}

class VarikaOverlayUnitTest : public VarikaFixture {};

TEST_F(VarikaOverlayUnitTest, TheUnitPublishesItsFiveProperties) {
    uVarika unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    for (const char* name : {"mCursor[0]", "mCursor[1]", "mTime[0]", "mTime[1]", "mCountDown"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
}

TEST_F(VarikaOverlayUnitTest, ThePlatformSystemMakesTheOverlayOnceTheAreaIsReady) {
    startRunning();
    ASSERT_EQ(unitsAdded.size(), 1u); // uSide is not in this program
    EXPECT_EQ(unitsAdded[0], "uVarika");
}

TEST_F(VarikaOverlayUnitTest, NamesAreRasterisedWhenTheyChange) {
    startRunning();
    uVarika unit;
    unit.createTextures();
    varika->mPlayerName[1].assign("ABC");
    unit.update();
    s32 width = unit.nameWidth(1);
    EXPECT_GT(width, 20);
    EXPECT_EQ(unit.nameWidth(0), 0);
    const u32* strip = unit.nameStrip(1);
    EXPECT_TRUE(
        std::any_of(strip, strip + kVarikaStripWidth * kVarikaStripHeight, [](u32 p) { return p >> 24; }));
    // update() compares with the text shown last, so an emptied name counts as a change and resets
    // the width.
    varika->mPlayerName[1].release();
    unit.update();
    EXPECT_EQ(unit.nameWidth(1), 0);
}

TEST_F(VarikaOverlayUnitTest, TheLayoutReadsThePlatformSystemsFields) {
    shell.shellCountdown = 9500;
    startRunning();
    uVarika unit;
    std::vector<VarikaQuad> quads = unit.layout(1280, 768);
    // layout() itself copies the count-down into the unit, so no draw is needed before this check.
    EXPECT_EQ(unit.mCountDown, 9500);
    // No cell texture in this program: the count-down alone.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[1].texture, kVarikaTextureCountWide);
    EXPECT_EQ(quads[1].srcX, 84);
}

} // namespace
