// The generated set's glyphs and logo, checked by what they must look like: letters with ink of
// their own shape inside their cell and a shadow below right, every copy of the font the same, the
// logo a row of seven letters in its fill colour with the edge colour round them.

#include "game/program/effects/win_screen_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_portraits.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

using namespace board;

namespace {

class ScreenPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sBank = new std::vector<u8>(buildDefaultGraphicsBank(1)); }
    static void TearDownTestSuite() {
        delete sBank;
        sBank = nullptr;
    }
    // Colour of pixel (x, y) of the 16x16 tile `code`.
    static u8 sprite(u32 code, u32 x, u32 y) {
        const u8 b = (*sBank)[code * 128 + y * 8 + x / 2];
        return (x & 1) ? b >> 4 : b & 15;
    }
    static u8 layer1(u32 code, u32 x, u32 y) {
        const u8 b = (*sBank)[code * 64 + y * 8 + x / 2];
        return (x & 1) ? b >> 4 : b & 15;
    }
    static std::vector<u8> glyph(u32 code) {
        std::vector<u8> pixels;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                pixels.push_back(sprite(code, x, y));
        return pixels;
    }
    static bool ink(u32 c, u32 x, u32 y) { return sprite(kMessageFontCode + c, x, y) == 1; }

    static std::vector<u8>* sBank;
};
std::vector<u8>* ScreenPictures::sBank = nullptr;

TEST_F(ScreenPictures, EveryCharacterHasItsOwnInkInsideItsCellWithAShadowBelowRight) {
    std::set<std::vector<u8>> seen;
    for (u32 c = 0x21; c <= 0x7E; ++c) {
        SCOPED_TRACE(c);
        u32 inked = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                const u8 colour = sprite(kMessageFontCode + c, x, y);
                if (x >= 8 || y >= 8) {
                    ASSERT_EQ(colour, 15) << x << "," << y; // the next character's cell stays clear
                    continue;
                }
                ASSERT_TRUE(colour == 1 || colour == 2 || colour == 15) << int(colour);
                inked += colour == 1;
                if (colour == 2) { // a shadow lies below right of ink
                    EXPECT_TRUE(x > 0 && y > 0 && ink(c, x - 1, y - 1)) << x << "," << y;
                }
                if (colour == 1 && x < 7 && y < 7 && !ink(c, x + 1, y + 1)) {
                    EXPECT_EQ(sprite(kMessageFontCode + c, x + 1, y + 1), 2);
                }
            }
        EXPECT_GT(inked, 0u);
        EXPECT_TRUE(seen.insert(glyph(kMessageFontCode + c)).second) << "two characters look the same";
    }
    for (u32 i = 0; i < 128; ++i)
        ASSERT_EQ((*sBank)[(kMessageFontCode + ' ') * 128 + i], 0xFF);
}

// The continue countdown's big digits: each the font's digit eight times over across its 4 x 4
// tiles, with the shadow four pixels below right, and each unlike the others.
TEST_F(ScreenPictures, TheContinueCountdownsDigitsAreTheFontsDigitsEightTimesOver) {
    std::set<std::vector<u8>> seen;
    for (u32 d = 0; d <= 9; ++d) {
        SCOPED_TRACE(d);
        std::vector<u8> picture;
        u32 wrong = 0;
        for (u32 py = 0; py < 64; ++py)
            for (u32 px = 0; px < 64; ++px) {
                const u32 code = 0x6C00 + kCountdownDigitTiles[d] + px / 16 + 16 * (py / 16);
                const u8 colour = sprite(code, px % 16, py % 16);
                picture.push_back(colour);
                const bool inked = fontglyphs::textInk('0' + d, px / 8, py / 8);
                const bool shadowed =
                    !inked && px >= 4 && py >= 4 && fontglyphs::textInk('0' + d, (px - 4) / 8, (py - 4) / 8);
                wrong += colour != (inked ? 1 : shadowed ? 2 : 15);
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(seen.insert(picture).second) << "two digits look the same";
    }
}

TEST_F(ScreenPictures, CharactersHaveTheirShapes) {
    const auto inkIn = [](u32 c, auto pick) {
        u32 n = 0;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                n += ink(c, x, y) && pick(x, y);
        return n;
    };
    // 'I' and '1' are tall strokes: one column holds ink in six rows or more.
    for (const char c : {'I', '1', 'l', '|'}) {
        u32 tallest = 0;
        for (u32 x = 0; x < 8; ++x)
            tallest = std::max(tallest, inkIn(c, [x](u32 px, u32) { return px == x; }));
        EXPECT_GE(tallest, 6u) << c;
    }
    // '-' and '_' lie in one row; '.' is a dot low in the cell.
    for (const char c : {'-', '_'}) {
        u32 rows = 0;
        for (u32 y = 0; y < 8; ++y)
            rows += inkIn(c, [y](u32, u32 py) { return py == y; }) != 0;
        EXPECT_EQ(rows, 1u) << c;
    }
    EXPECT_LE(inkIn('.', [](u32, u32) { return true; }), 4u);
    EXPECT_EQ(inkIn('.', [](u32, u32 y) { return y < 4; }), 0u);
    // 'O' is closed round a clear middle; 'C' is open on its right.
    EXPECT_FALSE(ink('O', 3, 3) || ink('O', 4, 3));
    EXPECT_GT(inkIn('O', [](u32 x, u32 y) { return y == 3 && x < 3; }), 0u);
    EXPECT_GT(inkIn('O', [](u32 x, u32 y) { return y == 3 && x > 4; }), 0u);
    EXPECT_EQ(inkIn('C', [](u32 x, u32 y) { return y == 3 && x > 4; }), 0u);
    // Descenders reach below the capitals.
    EXPECT_GT(inkIn('g', [](u32, u32 y) { return y == 7; }), 0u);
    EXPECT_EQ(inkIn('E', [](u32, u32 y) { return y == 7; }), 0u);
}

TEST_F(ScreenPictures, TheFontsCopiesAreTheSameCharacters) {
    for (u32 c = 0x20; c <= 0x7E; ++c)
        ASSERT_EQ(glyph(kTextFontCode + c), glyph(kMessageFontCode + c)) << c;
    for (u32 d = 0; d <= 9; ++d)
        for (const u32 digits : {kRankLabelDigitCode, kRowDigitCode, kCountdownDigitCode})
            EXPECT_EQ(glyph(digits + d), glyph(kMessageFontCode + '0' + d)) << d;
    // A ranking name's letter: its upper half's tile over its lower half's, 8 rows apart, show the
    // font's glyph at twice its size.
    for (u32 n = 0; n < 46; ++n) {
        const u32 c = static_cast<u8>(nameCodeCharacter(n));
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                const u8 shown =
                    y < 8 ? sprite(kRowUpperLetterCode + n, x, y) : sprite(kRowLowerLetterCode + n, x, y - 8);
                ASSERT_EQ(shown == 1, ink(c, x / 2, y / 2)) << n << " at " << x << ", " << y;
            }
    }
    // The tally's row labels spell their words from the row's left, 8 pixels a letter, nothing
    // after them.
    for (const TallyLabel& label : kTallyLabels)
        for (u32 x = 0; x < 144; ++x)
            for (u32 y = 0; y < 8; ++y) {
                const u32 i = x / 8;
                const bool want =
                    i < std::strlen(label.word) && ink(static_cast<u8>(label.word[i]), x % 8, y);
                ASSERT_EQ(sprite(label.code + x / 16, x % 16, y + 4) == 1, want) << label.word << " at " << x;
            }
    EXPECT_EQ(glyph(kRankSuffixCode), glyph(kMessageFontCode + '.'));
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(glyph(kWinsLabelCodes[k]), glyph(kMessageFontCode + static_cast<u8>("WINS"[k]))) << k;
    // The wide font's are the message font's at twice the size, over the whole tile.
    for (u32 c = 0x21; c <= 0x7E; ++c) {
        u32 inked = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                const bool wide = sprite(kWideFontCode + c, x, y) == 1;
                inked += wide;
                ASSERT_EQ(wide, ink(c, x / 2, y / 2)) << c << " at " << x << ", " << y;
            }
        EXPECT_GT(inked, 0u) << c;
    }
}

TEST_F(ScreenPictures, TheLogoIsARowOfSevenLettersInItsFillWithAnEdgeRoundThem) {
    for (const auto& [first, fill, edge] : {std::tuple{kTitleLogoCode, 1, 2}, {kTitleLogoAltCode, 3, 4}}) {
        SCOPED_TRACE(first);
        const auto pixel = [first](s32 x, s32 y) -> u8 {
            if (x < 0 || y < 0 || x >= 128 || y >= 24)
                return 15;
            return layer1(first + 16 * static_cast<u32>(y / 8) + static_cast<u32>(x / 8), x % 8, y % 8);
        };
        std::vector<bool> column(128, false);
        u32 filled = 0;
        for (s32 y = 0; y < 24; ++y)
            for (s32 x = 0; x < 128; ++x) {
                const u8 p = pixel(x, y);
                ASSERT_TRUE(p == fill || p == edge || p == 15) << int(p);
                if (p != fill)
                    continue;
                ++filled;
                column[x] = true;
                // Fill never touches the clear: an edge pixel lies between.
                for (s32 dy = -1; dy <= 1; ++dy)
                    for (s32 dx = -1; dx <= 1; ++dx)
                        EXPECT_NE(pixel(x + dx, y + dy), 15) << x << "," << y;
            }
        EXPECT_GT(filled, 128u * 24u / 8u);
        u32 letters = 0;
        for (u32 x = 0; x < 128; ++x)
            letters += column[x] && (x == 0 || !column[x - 1]);
        EXPECT_EQ(letters, 7u); // the game's name
    }
}

// The fills that layers 1 and 2 take whole (the presentation's bands and chequers, the ending's
// covers) are plain: fill n all pen n, so the fill of 15 leaves its layer clear, and none shows a
// tile's label.
TEST_F(ScreenPictures, EachLayerFillIsOnePlainPenAndTheFifteenthClearsItsLayer) {
    for (u32 n = 0; n < kLayerFillCount; ++n) {
        SCOPED_TRACE(n);
        std::set<u8> layer1Pens, layer2Pens;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                if (x < 8 && y < 8)
                    layer1Pens.insert(layer1(kLayer1FillCode + n, x, y));
                layer2Pens.insert(sprite(kLayer2FillCode + n, x, y));
            }
        EXPECT_EQ(layer1Pens, std::set<u8>{static_cast<u8>(n)});
        EXPECT_EQ(layer2Pens, std::set<u8>{static_cast<u8>(n)});
    }
}

TEST_F(ScreenPictures, APortraitShowsAHeadOverShouldersAndItsSlotsNumber) {
    const auto cell = [](u32 slot, s32 x, s32 y) -> u8 {
        const u32 quarter = static_cast<u32>(y / 16 * 2 + x / 16);
        const u32 code = 0x6C00 + (quarter == 3 ? kPortraitNumbered + slot : kPortraitTileWord + quarter);
        return sprite(code, static_cast<u32>(x % 16), static_cast<u32>(y % 16));
    };
    for (const u32 slot : {0u, 12u, 29u}) {
        SCOPED_TRACE(slot);
        // Face at the head's middle, body at the shoulders, background in the corners.
        EXPECT_EQ(cell(slot, 16, 14), 12);
        EXPECT_EQ(cell(slot, 9, 27), 9);
        EXPECT_EQ(cell(slot, 3, 3), 3);
        // The number's two digits in the lower right, ink where the font has it.
        for (u32 d = 0; d < 2; ++d) {
            const u32 digit = d == 0 ? slot / 10 : slot % 10;
            for (u32 y = 0; y < 7; ++y)
                for (u32 x = 0; x < 7; ++x)
                    if (ink('0' + digit, x, y)) {
                        EXPECT_EQ(cell(slot, static_cast<s32>(15 + 8 * d + x), static_cast<s32>(23 + y)), 14)
                            << d << ": " << x << "," << y;
                    }
        }
    }
    EXPECT_NE(glyph(0x6C00 + kPortraitNumbered + 12), glyph(0x6C00 + kPortraitNumbered + 21));
}

} // namespace

namespace {

// A ranking row's character tile shows its slot's two digits in the ink; a backdrop's ornament is a
// sparkle about its tile's middle, larger for some animations than for others.
TEST_F(ScreenPictures, RankingRowTilesNumberTheirSlotAndBackdropOrnamentsSparkle) {
    for (u32 table = 0; table < 2; ++table)
        for (const u32 slot : {0u, 9u, 17u, 31u}) {
            const u32 code = 0x6C00 + kRowNameTiles + 32 * table + slot;
            for (u32 half = 0; half < 2; ++half) {
                const u32 digit = '0' + (half == 0 ? slot / 10 : slot % 10);
                for (u32 y = 0; y < 8; ++y)
                    for (u32 x = 0; x < 8; ++x)
                        ASSERT_EQ(sprite(code, 8 * half + x, 4 + y) == 1, fontglyphs::textInk(digit, x, y))
                            << slot << " " << half << " " << x << " " << y;
            }
        }
    std::set<u32> sizes;
    for (u32 a = 0; a < kBackdropAnimationCount + kBackdropSecondAnimationCount; ++a) {
        const u32 code = 0x6C00 + kBackdropOrnamentTiles + a;
        u32 drawn = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                if (sprite(code, x, y) != 15) {
                    ++drawn;
                    EXPECT_TRUE(x == 0 || sprite(code, 16 - x, y) != 15) << "symmetric about x 8";
                }
        EXPECT_NE(sprite(code, 8, 8), 15) << a;
        EXPECT_EQ(sprite(code, 0, 0), 15) << a;
        sizes.insert(drawn);
    }
    EXPECT_GE(sizes.size(), 3u);
}

} // namespace
