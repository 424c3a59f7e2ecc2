/*
 * Checks the overlay's cell table and the quads that layoutVarikaOverlay returns for given inputs
 * and a screen size. Nothing is drawn: each test fills a VarikaOverlayInputs, asks for the layout
 * at 1280 x 768 or 640 x 480, and reads positions, cells and colours from the returned list. Many
 * checks index that list, so the order of the quads is part of what they hold fixed. Digits are
 * cells too: digit d is cell 44 + d, up to 59 for hexadecimal F.
 */
#include "platform/arcade/system/varika_overlay_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the order of the quads and drops those from other textures, so an expected list reads like
// the line of text it stands for.
std::vector<s32> cellsOf(const std::vector<VarikaQuad>& quads) {
    std::vector<s32> cells;
    for (const VarikaQuad& q : quads)
        if (q.texture == kVarikaTextureCells)
            cells.push_back(q.cell);
    return cells;
}

TEST(VarikaOverlayLayoutTest, TheTellingCellsSitAtTheirPlaces) {
    struct Case {
        u32 cell;
        VarikaCell rect;
    };
    // Digit cells are 16 apart from x = 1: cell 45 is at 17, and cell 59, fifteen steps on, at 1 +
    // 15 x 16 = 241.
    const Case cases[] = {
        {0, {384, 0, 32, 32}},  {4, {0, 24, 226, 24}},  {14, {0, 168, 512, 24}},
        {39, {256, 0, 36, 24}}, {44, {1, 0, 14, 24}},   {45, {17, 0, 14, 24}},
        {59, {241, 0, 14, 24}}, {65, {329, 24, 8, 24}}, {71, {320, 312, 192, 24}},
    };
    for (const Case& c : cases) {
        const VarikaCell& cell = kVarikaCells[c.cell];
        EXPECT_EQ(cell.x, c.rect.x) << c.cell;
        EXPECT_EQ(cell.y, c.rect.y) << c.cell;
        EXPECT_EQ(cell.width, c.rect.width) << c.cell;
        EXPECT_EQ(cell.height, c.rect.height) << c.cell;
    }
}

TEST(VarikaOverlayLayoutTest, CellsStayInsideTheTextureAndDoNotOverlap) {
    for (u32 i = 0; i < kVarikaCellCount; ++i) {
        const VarikaCell& a = kVarikaCells[i];
        EXPECT_GT(a.width, 0) << i;
        EXPECT_LE(a.x + a.width, kVarikaCellTextureWidth) << i;
        EXPECT_LE(a.y + a.height, kVarikaCellTextureHeight) << i;
        for (u32 j = i + 1; j < kVarikaCellCount; ++j) {
            const VarikaCell& b = kVarikaCells[j];
            // One clear side is enough. Cells that share an edge count as apart, because the right
            // and bottom ends are exclusive.
            bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

TEST(VarikaOverlayLayoutTest, CountDownShowsCeilingSecondsAtMost99) {
    // Part of a second counts as a whole one, so 9500 ms shows 10. 120000 ms would be 120 and is
    // held at 99, and -1 comes back unchanged.
    EXPECT_EQ(varikaCountDownSeconds(9500), 10);
    EXPECT_EQ(varikaCountDownSeconds(120000), 99);
    EXPECT_EQ(varikaCountDownSeconds(0), 0);
    EXPECT_EQ(varikaCountDownSeconds(-1), -1);

    VarikaOverlayInputs in;
    in.countDownMs = 9500;
    std::vector<VarikaQuad> wide = layoutVarikaOverlay(in, 1280, 768);
    ASSERT_EQ(wide.size(), 3u);
    // The first quad is centred on the height: (768 - 312) / 2 = 228. The digits follow it, tens
    // before units.
    EXPECT_EQ(wide[0].y, 228);
    EXPECT_EQ(wide[0].height, 312);
    EXPECT_EQ(wide[1].srcX, 84); // tens: 1
    EXPECT_EQ(wide[1].x, 264);
    EXPECT_EQ(wide[2].srcX, 0); // units: 0
    EXPECT_EQ(wide[2].x, 339);

    in.countDownMs = 5000; // one digit: no tens
    std::vector<VarikaQuad> small = layoutVarikaOverlay(in, 640, 480);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[1].srcX, 906);
    EXPECT_EQ(small[1].x, 147);
    in.countDownMs = 8000;
    small = layoutVarikaOverlay(in, 640, 480);
    EXPECT_EQ(small[1].srcX, 696);
    EXPECT_EQ(small[1].srcY, 64);
}

TEST(VarikaOverlayLayoutTest, NoticeThirteenLeadsItsNumber) {
    VarikaOverlayInputs in;
    in.constInformation = 13;
    in.constInformationOption = 42;
    // Cells 12 and 13 enclose the number: 42 gives 44 + 4 = 48 and 44 + 2 = 46. A one-digit number
    // gets no leading zero, so 7 adds cell 51 alone.
    EXPECT_EQ(cellsOf(layoutVarikaOverlay(in, 1280, 768)), (std::vector<s32>{12, 48, 46, 13}));
    in.constInformationOption = 7;
    EXPECT_EQ(cellsOf(layoutVarikaOverlay(in, 1280, 768)), (std::vector<s32>{12, 51, 13}));
    in.constInformationOption = 500; // held at 99
    EXPECT_EQ(cellsOf(layoutVarikaOverlay(in, 1280, 768)), (std::vector<s32>{12, 53, 53, 13}));
}

TEST(VarikaOverlayLayoutTest, TheNoticeLineIsCentred) {
    VarikaOverlayInputs in;
    in.constInformation = 10;
    std::vector<VarikaQuad> quads = layoutVarikaOverlay(in, 1280, 768);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].x, 640 - 256);
    EXPECT_EQ(quads[1].x, 640);
    // The vertical centre of the line is at 768 - 12 - 24 = 732.
    EXPECT_EQ(quads[0].y + quads[0].height / 2, 768 - 12 - 24); // g = 24
}

TEST(VarikaOverlayLayoutTest, NetworkErrorCodeShowsEightHexDigits) {
    VarikaOverlayInputs in;
    in.centerInformation = 5;
    in.centerInformationOption = 0x20000002;
    // All eight digits are shown, zeros included: 2 is cell 46, the six zeros are 44, and the last
    // 2 is 46 again, between the lead cells 5, 6, 7 and the closing 8.
    EXPECT_EQ(cellsOf(layoutVarikaOverlay(in, 1280, 768)),
              (std::vector<s32>{5, 6, 7, 46, 44, 44, 44, 44, 44, 44, 46, 8}));
    // The top bit makes this option negative, so the digits must come from its bits and not from
    // its signed value: F is cell 59 and A is cell 54.
    in.centerInformationOption = static_cast<s32>(0xFA000001u);
    std::vector<s32> cells = cellsOf(layoutVarikaOverlay(in, 640, 480));
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[3], 59);
    EXPECT_EQ(cells[4], 54);
}

TEST(VarikaOverlayLayoutTest, A640ScreenScalesCellsToTwoThirdsButNotTheBadge) {
    VarikaOverlayInputs in;
    in.serviceState = 2;
    in.constInformation = 13;
    in.constInformationOption = 1;
    std::vector<VarikaQuad> quads = layoutVarikaOverlay(in, 640, 480);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].cell, 3); // the 640 badge, not scaled
    EXPECT_EQ(quads[0].width, 24);
    EXPECT_EQ(quads[0].x, 0);
    EXPECT_EQ(quads[2].cell, 45);
    // Integer division drops the fraction: 14 x 2 / 3 is 9, while 24 x 2 / 3 is exactly 16.
    EXPECT_EQ(quads[2].width, 9); // 14 x 2 / 3
    EXPECT_EQ(quads[2].height, 16);

    std::vector<VarikaQuad> wide = layoutVarikaOverlay(in, 1280, 768);
    EXPECT_EQ(wide[0].cell, 1);
    EXPECT_EQ(wide[0].x, 160);
    EXPECT_EQ(wide[0].y, 24);
    EXPECT_EQ(wide[2].width, 14);
}

TEST(VarikaOverlayLayoutTest, TheChosenAnswerIsOrange) {
    VarikaOverlayInputs in;
    in.playerAskInformation[1] = 34;
    // Cursor 1 picks the second answer, cell 40; cell 39 must stay white. The loop finds both by
    // cell number, so their place in the list does not matter here.
    in.playerCursor[1] = 1;
    std::vector<VarikaQuad> quads = layoutVarikaOverlay(in, 1280, 768);
    u32 yes = 0, no = 0;
    bool background = false;
    for (const VarikaQuad& q : quads) {
        if (q.cell == 39)
            yes = q.colour;
        if (q.cell == 40)
            no = q.colour;
        if (q.texture == kVarikaTextureNone) {
            background = true;
            EXPECT_EQ(q.x + q.width / 2, 880); // player 2's panel centre
            EXPECT_EQ(q.priority, 6);
        }
    }
    EXPECT_EQ(yes, kVarikaWhite);
    EXPECT_EQ(no, kVarikaOrange);
    EXPECT_TRUE(background);
}

TEST(VarikaOverlayLayoutTest, NothingOfTheCellsWithoutTheirTexture) {
    VarikaOverlayInputs in;
    in.serviceState = 1;
    in.centerInformation = 4;
    in.cellsLoaded = false;
    EXPECT_TRUE(layoutVarikaOverlay(in, 1280, 768).empty());
    in.countDownMs = 1000;
    // The countdown does not depend on the cell texture. 1000 ms is one digit, so the list holds
    // the first quad and a single digit.
    EXPECT_EQ(layoutVarikaOverlay(in, 1280, 768).size(), 2u);
}

TEST(VarikaOverlayLayoutTest, ResultsShowTheNameAndBothPoints) {
    VarikaOverlayInputs in;
    in.playOver = 2;
    in.nameWidths[0] = 100;
    in.playerPointOld[0] = 38;
    in.playerPoint[0] = 40;
    std::vector<VarikaQuad> quads = layoutVarikaOverlay(in, 1280, 768);
    bool name = false;
    for (const VarikaQuad& q : quads)
        if (q.texture == kVarikaTextureName0) {
            name = true;
            // At this screen size the name is drawn as wide as its source, so the input width
            // appears in both fields.
            EXPECT_EQ(q.srcWidth, 100);
            EXPECT_EQ(q.width, 100);
        }
    EXPECT_TRUE(name);
    // The old points come first: 38 is cells 47 and 52, then after cell 68 the new 40 is cells 48
    // and 44.
    EXPECT_EQ(cellsOf(quads), (std::vector<s32>{70, 47, 52, 68, 48, 44, 67}));
}

} // namespace
