// The win screen's bars, banner and texts as their animations draw them: each frame's sprite read
// piece by piece out of the generated bank, so a frame left on a blank sprite or a picture drawn at
// the wrong codes shows here.

#include "game/program/effects/title_pictures.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/animation_steps.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"
#include "game/shell/tests/board_run_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace board;

namespace {

constexpr u8 kClear = 15;
constexpr u8 kText = 14;

class WinScreenPicturesTest : public BoardRunTest {
protected:
    void SetUp() override {
        BoardRunTest::SetUp();
        harness().boot();
        bank = buildDefaultGraphicsBank(1, BankPictures::Generated);
    }
    static BoardAddress sprite(u32 table, u32 n) {
        const BoardAddress t = winScreenData(table);
        return read32(t + read16(t + 2 * n) + AnimationFrame::kData);
    }
    // The pen the sprite shows at (x, y) from its position, and in which palette.
    u8 pen(BoardAddress s, s32 x, s32 y, u8* palette = nullptr) const {
        const u32 n = read16(s + 2);
        const BoardAddress offsets = read32(s + 6);
        u8 shown = kClear;
        for (u32 k = 0; k < n; ++k) {
            const u32 code = read16(s + 10 + 4 * k), attribute = read16(s + 12 + 4 * k);
            const s32 columns = static_cast<s32>((attribute >> 8 & 15) + 1),
                      rows = static_cast<s32>((attribute >> 12) + 1);
            const s32 px = x - static_cast<s16>(read16(offsets + 4 * k));
            const s32 py = y - static_cast<s16>(read16(offsets + 4 * k + 2));
            if (px < 0 || py < 0 || px >= 16 * columns || py >= 16 * rows)
                continue;
            const u32 tile = code + static_cast<u32>(px / 16) + 16 * static_cast<u32>(py / 16);
            const u8 b = bank[tile * 128 + static_cast<u32>(py % 16) * 8 + static_cast<u32>(px % 16) / 2];
            const u8 p = (px & 1) != 0 ? b >> 4 : b & 15;
            if (p != kClear) {
                shown = p;
                if (palette != nullptr)
                    *palette = static_cast<u8>(attribute & 0x1F);
            }
        }
        return shown;
    }
    // The column's letters, one a 16-pixel cell from 320 above the position down, read against the
    // font: the cells whose glyph matches `word`'s letter at that place, of `cells` cells.
    u32 matchingCells(BoardAddress s, const std::string& word, u32 cells) const {
        u32 matching = 0;
        for (u32 cell = 0; cell < cells; ++cell) {
            const u8 letter = static_cast<u8>(word[cell % word.size()]);
            bool same = true;
            for (u32 gy = 0; gy < 8; ++gy)
                for (u32 gx = 0; gx < 8; ++gx) {
                    const s32 x = -8 + titlepictures::kStripGlyphX + static_cast<s32>(gx);
                    const s32 y = -320 + 16 * static_cast<s32>(cell) + titlepictures::kStripGlyphY +
                                  static_cast<s32>(gy);
                    same = same && (pen(s, x, y) == kText) == fontglyphs::textInk(letter, gx, gy);
                }
            matching += same;
        }
        return matching;
    }

    std::vector<u8> bank;
};

// The bars span the screen's 384 pixels on their middle row, in the screen's palette, and hang
// their 16 rows from their position, nothing a row beyond; the banner has ink, and reads the same
// mirrored, since it turns every frame.
TEST_F(WinScreenPicturesTest, TheBarsSpanTheScreenAndTheBannerReadsTheSameEitherWayRound) {
    const BoardAddress bar = sprite(WinScreenData::kWinScreenAnimations, 0);
    u32 spanned = 0;
    for (s32 x = -192; x < 192; ++x) {
        u8 palette = 0;
        spanned += pen(bar, x, 8, &palette) != kClear && palette == kWinScreenPicturePalette;
        EXPECT_EQ(pen(bar, x, -1), kClear) << x;
        EXPECT_EQ(pen(bar, x, 16), kClear) << x;
    }
    EXPECT_EQ(spanned, 384u);
    const BoardAddress banner = sprite(WinScreenData::kWinScreenAnimations, 1);
    u32 inked = 0, kinds = 0;
    std::vector<bool> seen(16, false);
    for (s32 y = -32; y < 32; ++y)
        for (s32 x = -64; x < 64; ++x) {
            const u8 p = pen(banner, x, y);
            ASSERT_EQ(p, pen(banner, -1 - x, y)) << x << "," << y;
            inked += p != kClear;
            if (!seen[p]) {
                seen[p] = true;
                ++kinds;
            }
        }
    EXPECT_GT(inked, 1500u);
    EXPECT_GE(kinds, 5u) << "a banner in several shades, not a block";
}

// Each text's column spells its words down the whole screen at every phase of its scroll: the
// names "No" and the slot's number, the win count's "1WIN" and "WINS", and the others their own.
TEST_F(WinScreenPicturesTest, TheTextsAreColumnsOfTheirLetters) {
    constexpr u32 kCells = 24; // 384 pixels: from 320 above the position to one height below it
    for (const u32 slot : {0u, 7u, 19u, 31u}) {
        const std::string name = "No" + std::to_string(slot / 10) + std::to_string(slot % 10);
        EXPECT_EQ(matchingCells(sprite(WinScreenData::kWinScreenTextAnimations, slot), name, kCells), kCells)
            << name;
    }
    for (u32 w = 0; w < titlepictures::kWinStripWordCount; ++w) {
        const std::string word = titlepictures::kWinStripWords[w];
        EXPECT_EQ(matchingCells(sprite(WinScreenData::kWinScreenTextAnimations, 0x20 + w), word, kCells),
                  kCells)
            << word;
    }
    // A column is not every word at once: the name's strip differs from the count's.
    EXPECT_EQ(matchingCells(sprite(WinScreenData::kWinScreenTextAnimations, 7), "WINS", kCells), 0u);
}

} // namespace
