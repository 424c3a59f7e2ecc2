// The overlay's cell texture read back as a player reads it: each cell's white ink is matched,
// glyph by glyph, against the label font's own glyphs, so a cell spells its words or the test
// names what it shows instead.

#include "platform/arcade/system/varika_overlay_layout.h"
#include "port/window/glyph_rasterizer.h"
#include "tools/maketex/overlay_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The characters a cell may hold.
constexpr const char* kCharset = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:?!%/[]()<>-'";

// A character with its glyph bitmap. Positions outside the bitmap count as no ink, so the matcher
// can lay a glyph at any offset without checking bounds itself.
struct Template {
    char character = ' ';
    port::GreyGlyph glyph;
    bool ink(s32 x, s32 y) const {
        if (x < 0 || y < 0 || x >= static_cast<s32>(glyph.width) || y >= static_cast<s32>(glyph.height))
            return false;
        // Rows are a pitch apart, which need not equal the width. The threshold for a glyph's grey
        // is separate from the one for the picture's colours in CellReader.
        return glyph.grey[static_cast<size_t>(y) * glyph.pitch + x] >= 40;
    }
};

// Reads the ink of one cell's inside as text of one font, the font's advance a character.
class CellReader {
public:
    // Characters the font has no glyph for get no template and can never be read. The reader keeps
    // a reference to the picture, which must outlive it, but the font is needed only during
    // construction.
    CellReader(const maketex::Picture& picture, const port::GlyphRasterizer& font) : mPicture(picture) {
        for (const char* c = kCharset; *c; ++c) {
            Template t;
            t.character = *c;
            if (font.glyph(static_cast<u8>(*c), t.glyph))
                mTemplates.push_back(std::move(t));
        }
    }

    // Finds the box around the ink, chooses the starting pen and baseline where some glyph fits
    // best, then steps through the cell one advance at a time, taking the closest character at
    // each step. The four bounds must be set first, since ink and bestMatch both work from them.
    std::string read(const VarikaCell& cell) const {
        mLeft = cell.x + 1;
        mTop = cell.y + 1;
        mRight = cell.x + cell.width - 1;
        mBottom = cell.y + cell.height - 1;
        s32 inkLeft = INT_MAX, inkRight = -1, inkTop = INT_MAX;
        for (s32 y = mTop; y < mBottom; ++y)
            for (s32 x = mLeft; x < mRight; ++x)
                if (ink(x, y)) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                    inkTop = std::min(inkTop, y);
                }
        // A cell without ink reads as the empty string and needs no search.
        if (inkRight < 0)
            return "";
        // The pen and baseline that put some character's ink on the first inked column and row.
        std::set<s32> pens, baselines;
        // The true first character is unknown, so every glyph with ink proposes a position. With
        // first ink at column 12 and row 5, a glyph with originX 2 and originY 11 proposes pen 10
        // and baseline 16. The sets drop the repeats.
        for (const Template& t : mTemplates) {
            if (t.glyph.width == 0)
                continue;
            pens.insert(inkLeft - t.glyph.originX);
            baselines.insert(inkTop + t.glyph.originY);
        }
        s32 bestPen = 0, bestBaseline = 0, bestError = INT_MAX;
        for (s32 pen : pens)
            for (s32 baseline : baselines) {
                // Only the first character decides the position; the rest of the text is then read
                // from that pen and baseline.
                const s32 e = bestMatch(pen, baseline).second;
                if (e < bestError) {
                    bestError = e;
                    bestPen = pen;
                    bestBaseline = baseline;
                }
            }
        std::string text;
        for (s32 pen = bestPen; pen <= inkRight;) {
            const auto [t, error] = bestMatch(pen, bestBaseline);
            text += t->character;
            // An advance of 0 would leave the pen where it is and the loop would never end, so
            // each step is at least 1.
            pen += std::max<s32>(t->glyph.advance, 1);
        }
        // The last step only has to start at or before the last inked column, so it can still
        // match best as a space. Such spaces are not part of the label.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

private:
    // Pixels outside the cell's inside are never ink, so a glyph tried across the edge is not
    // matched against the neighbouring cell.
    bool ink(s32 x, s32 y) const {
        if (x < mLeft || x >= mRight || y < mTop || y >= mBottom)
            return false;
        const maketex::Rgba8 t = mPicture.at(static_cast<u32>(x), static_cast<u32>(y));
        // The weakest of the three channels decides, so only near-white counts: 255, 255, 40 is
        // not ink.
        return std::min({t.r, t.g, t.b}) >= 160;
    }

    // The character whose glyph at the pen differs least from the ink over its advance.
    std::pair<const Template*, s32> bestMatch(s32 pen, s32 baseline) const {
        const Template* best = nullptr;
        s32 bestError = INT_MAX;
        for (const Template& t : mTemplates) {
            const s32 advance = std::max<s32>(t.glyph.advance, 1);
            s32 error = 0;
            // Every pixel of the advance over the cell's full height is compared, and a
            // disagreement either way costs 1. Ink that the glyph lacks counts against it as much
            // as glyph ink missing from the cell.
            for (s32 y = mTop; y < mBottom; ++y)
                for (s32 x = pen; x < pen + advance; ++x)
                    error += ink(x, y) != t.ink(x - pen - t.glyph.originX, y - baseline + t.glyph.originY);
            // On a tie the character that comes earlier in kCharset stays.
            if (error < bestError) {
                bestError = error;
                best = &t;
            }
        }
        return {best, bestError};
    }

    const maketex::Picture& mPicture;
    std::vector<Template> mTemplates;
    // The bounds of the cell being read. They are mutable because read is const yet stores them
    // for its helpers.
    mutable s32 mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
};

class OverlayCellsTest : public ::testing::Test {
protected:
    // The picture is drawn with the same two rasterizers the tests later read it with, so glyphs
    // can be compared pixel for pixel. A font that does not open fails fatally here, and gtest
    // then skips the test body.
    void SetUp() override {
        std::string error;
        const std::string path = port::defaultOverlayFontPath();
        mLabel = port::openGlyphRasterizer(path, 18, error);
        ASSERT_NE(mLabel, nullptr) << error;
        mSmall = port::openGlyphRasterizer(path, 10, error);
        ASSERT_NE(mSmall, nullptr) << error;
        mPicture = maketex::makeOverlayCellPicture({mLabel.get(), mSmall.get(), nullptr});
    }

    // The cell's text in the label font, or in the small one when that reads closer.
    std::string cellText(s32 cell) const {
        // The small reading is returned only when it equals the label exactly. If neither font
        // gives the label, the label font's reading is returned, and that is what the failure
        // message shows.
        const std::string large = CellReader(mPicture, *mLabel).read(kVarikaCells[cell]);
        if (large == kVarikaCellLabels[cell])
            return large;
        const std::string small = CellReader(mPicture, *mSmall).read(kVarikaCells[cell]);
        return small == kVarikaCellLabels[cell] ? small : large;
    }

    std::unique_ptr<port::GlyphRasterizer> mLabel, mSmall;
    maketex::Picture mPicture;
};

TEST_F(OverlayCellsTest, EveryCellSpellsItsLabelWholeInsideItsRectangle) {
    for (u32 cell = 0; cell < kVarikaCellCount; ++cell)
        EXPECT_EQ(cellText(static_cast<s32>(cell)), kVarikaCellLabels[cell]) << "cell " << cell;
}

// What a player reads on the screen: the cells a prompt draws, in drawing order, read back from
// the picture.
TEST_F(OverlayCellsTest, EachPromptAndNoticeReadsAsWords) {
    // The setters are lambdas without captures, which convert to plain function pointers. `lines`
    // holds one entry per cell, not per row on the screen.
    struct Case {
        const char* what;
        void (*set)(VarikaOverlayInputs&);
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"waiting for a card",
         [](VarikaOverlayInputs& in) { in.playerInformation[0] = 18; },
         {"INSERT YOUR CARD", "FOR YOUR RECORD", "OR START TO PLAY", "WITHOUT A CARD"}},
        {"reading the card",
         [](VarikaOverlayInputs& in) { in.playerInformation[1] = 21; },
         {"READING CARD", "OR START TO PLAY", "WITHOUT A CARD"}},
        {"checking the card",
         [](VarikaOverlayInputs& in) { in.playerInformation[0] = 22; },
         {"CHECKING YOUR CARD"}},
        {"offline",
         [](VarikaOverlayInputs& in) { in.playerInformation[0] = 27; },
         {"SERVICE OFFLINE", "PLAY WITHOUT CARD"}},
        {"a new card",
         [](VarikaOverlayInputs& in) {
             // A question is followed by its choices, and each bracket, word and slash is a cell
             // of its own, hence the five short entries after the text.
             in.playerAskInformation[0] = 34;
             in.playerCursor[0] = 1;
         },
         {"NEW CARD", "REGISTER IT?", "[", "YES", "/", "NO", "]"}},
        {"a reissue",
         [](VarikaOverlayInputs& in) { in.playerAskInformation[0] = 36; },
         {"THIS CARD CAN BE", "REISSUED AS NEW", "REISSUE IT NOW?", "[", "YES", "/", "NO", "]"}},
        {"saved", [](VarikaOverlayInputs& in) { in.playerInformation[0] = 31; }, {"CARD DATA SAVED"}},
        {"maintenance in 7 minutes",
         [](VarikaOverlayInputs& in) {
             in.constInformation = 13;
             in.constInformationOption = 7;
         },
         {"ONLY", "7", "MINUTES UNTIL CARD MAINTENANCE"}},
        {"closing in 20 minutes",
         [](VarikaOverlayInputs& in) {
             // A number is drawn one digit to a cell, so 20 minutes reads as "2" and "0", where
             // the 7 above takes a single cell.
             in.constInformation = 15;
             in.constInformationOption = 20;
         },
         {"ONLY", "2", "0", "MINUTES UNTIL THE CARD", "SERVICE CLOSES FOR TODAY"}},
        {"closed",
         [](VarikaOverlayInputs& in) { in.constInformation = 17; },
         {"CARD SERVICE IS CLOSED", "UNTIL OPENING TIME"}},
        {"service starting",
         [](VarikaOverlayInputs& in) { in.centerInformation = 4; },
         {"CARD SERVICE STARTING"}},
    };
    // Readings are kept by cell number across all the cases. Matching a cell against every glyph
    // is slow, several prompts share cells, and the picture does not change in between.
    std::map<s32, std::string> read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VarikaOverlayInputs in;
        c.set(in);
        std::vector<std::string> lines;
        for (const VarikaQuad& q : layoutVarikaOverlay(in, 1280, 768)) {
            // Quads of other textures are passed over, because only a quad of the cell texture has
            // a cell that can be read from this picture.
            if (q.texture != kVarikaTextureCells)
                continue;
            if (!read.count(q.cell))
                read[q.cell] = cellText(q.cell);
            lines.push_back(read[q.cell]);
        }
        // Comparing whole vectors also catches a missing cell, an extra one or a changed drawing
        // order.
        EXPECT_EQ(lines, c.lines);
    }
}

} // namespace
