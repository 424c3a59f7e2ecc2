/*
 * Builds sprite frames by hand in scratch memory, runs drawSpriteFrame on them and compares the
 * object list entries it writes. The first word of a frame is its kind, and the routine table
 * passed in decides what that kind means, so one number can have different layouts in different
 * tables. The object supplies flip, palette and transform settings, while registers carry the
 * frame, the list position, the screen position and the remaining budget. Many tests also check
 * the budget afterwards, because a frame is charged for its reservation and not for the entries
 * that reach the list.
 */
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/flow/tests/display_fixture.h"
#include "game/program/services/object_header.h"

#include <vector>

using namespace board;

namespace {

class SpriteFrameTest : public DisplayTest {
protected:
    // The areas must not overlap: frame, offsets, object and text lie in that order, and some
    // tests place further records in the gaps at +0x300 and +0x600.
    static constexpr BoardAddress kFrame = kScratch;
    static constexpr BoardAddress kOffsets = kScratch + 0x200;
    static constexpr BoardAddress kObject = kScratch + 0x400;
    static constexpr BoardAddress kText = kScratch + 0x800;
    static constexpr BoardAddress kList = boardAddress(kObjectListBank0Offset);

    void SetUp() override {
        DisplayTest::SetUp();
        gCpu.A6 = kObject;
        // The two masks differ, so the expected entries show which one went into the x word and
        // which into the y word.
        write16(kObject + board::ObjectHeader::kSpriteAttributeOr, 0x4000);
        write16(kObject + board::ObjectHeader::kSpriteAttributeOr2, 0x2000);
    }

    // Draws the frame at kFrame from (x, y) with `budget` entries left; the entries written.
    std::vector<Entry> draw(const RoutineTable& kinds, u16 x, u16 y, u16 budget = 896) {
        gCpu.A0 = kFrame;
        gCpu.A2 = kList;
        gCpu.D7 = budget;
        // y goes in the high word and x in the low one: (100, 50) is 0x00320064.
        gCpu.D4 = static_cast<u32>(y) << 16 | x;
        drawSpriteFrame(kinds);
        std::vector<Entry> out;
        // A2 ends just past the last 8-byte entry written, so it gives the length of the result.
        // If nothing was drawn it still equals kList and the result is empty.
        for (BoardAddress at = kList; at < gCpu.A2; at += 8)
            out.push_back(entryAt(at));
        return out;
    }

    // Lays out kind 0: count, one attribute shared by the tiles, the offsets pointer at +6 and the
    // tile numbers from +10. The offsets themselves are left to the caller.
    static void frameL1(std::initializer_list<u16> tiles, u16 attribute) {
        words(kFrame, {0, static_cast<u16>(tiles.size()), attribute});
        write32(kFrame + 6, kOffsets);
        words(kFrame + 10, tiles);
    }
};

TEST_F(SpriteFrameTest, PlainKind0WritesEveryPieceWithTheSharedAttribute) {
    frameL1({0x101, 0x102, 0x103}, 0x0007);
    // These are dx, dy pairs, with 0xFFF0 as -16, which puts the third piece at y 34. The fourth
    // pair lies beyond the count of 3 and must not be used.
    words(kOffsets, {0, 0, 16, 0, 0, 0xFFF0, 99, 99});
    const std::vector<Entry> expected = {{0x4000 | 100, 0x2000 | 50, 0x101, 7},
                                         {0x4000 | 116, 0x2000 | 50, 0x102, 7},
                                         {0x4000 | 100, 0x2000 | 34, 0x103, 7}};
    EXPECT_EQ(draw(kPlainSpriteKinds, 100, 50), expected);
    EXPECT_EQ(lowWord(gCpu.D7), 893);
}

// A flipped axis negates the offset and then takes off the piece's size, since an entry is placed
// by its top left corner: 100 - 8 - 32 = 60 for a piece 32 wide. Flipping toggles attribute bit
// 0x20 for x and 0x40 for y, and a palette override changes just the low five bits.
TEST_F(SpriteFrameTest, FlippingRulesMoveAndMarkEachPiece) {
    struct Case {
        const char* name;
        u8 flipBits, overrideMode, overrideValue;
        u16 attribute;
        s16 dx, dy;
        Entry expected;
    };
    // One L2 piece of 2x1 tiles at (100, 50).
    const Case cases[] = {
        {"no flip", 0, 0, 0, 0x0105, 8, 0, {0x4000 | 108, 0x2000 | 50, 0x55, 0x0105}},
        {"flip x: dx -8 - 32", 1, 0, 0, 0x0105, 8, 0, {0x4000 | 60, 0x2000 | 50, 0x55, 0x0125}},
        {"flip y: dy -4 - 16", 2, 0, 0, 0x0105, 8, 4, {0x4000 | 108, 0x2000 | 30, 0x55, 0x0145}},
        {"flip x toggles a set bit off", 1, 0, 0, 0x0125, 8, 0, {0x4000 | 60, 0x2000 | 50, 0x55, 0x0105}},
        {"palette added: (30 + 3) & 31", 0, 0x80, 3, 0x011E, 0, 0, {0x4000 | 100, 0x2000 | 50, 0x55, 0x0101}},
        {"palette replaced", 0, 0x01, 3, 0x011E, 0, 0, {0x4000 | 100, 0x2000 | 50, 0x55, 0x0103}},
    };
    for (const Case& c : cases) {
        // All three bytes are written for each case, so no setting carries over from the case
        // before.
        write8(kObject + ObjectHeader::kFacing, c.flipBits);
        write8(kObject + ObjectHeader::kPaletteMode, c.overrideMode);
        write8(kObject + ObjectHeader::kPaletteNumber, c.overrideValue);
        words(kFrame, {2, 1, 0});
        write32(kFrame + 6, kOffsets);
        words(kFrame + 10, {0x55, c.attribute});
        words(kOffsets, {static_cast<u16>(c.dx), static_cast<u16>(c.dy)});
        EXPECT_EQ(draw(kFlippingSpriteKinds, 100, 50), std::vector<Entry>{c.expected}) << c.name;
    }
}

TEST_F(SpriteFrameTest, SingleTileKindsFlipBySixteenAndKeepOnlyFlipBitsUnderAnOverride) {
    write8(kObject + ObjectHeader::kFacing, 3);
    write8(kObject + ObjectHeader::kPaletteMode, 1);
    write8(kObject + ObjectHeader::kPaletteNumber, 9);
    frameL1({0x77}, 0x0F85); // width bits must not matter for kind 0
    // Both axes flip by 16: x is 100 - 8 - 16 = 76 and y is 50 - 4 - 16 = 30. Of 0x0F85 only the
    // flip bits, clear here, survive the override; toggling both gives 0x60, and palette 9 makes
    // it 0x69.
    words(kOffsets, {8, 4});
    EXPECT_EQ(draw(kFlippingSpriteKinds, 100, 50),
              (std::vector<Entry>{{0x4000 | 76, 0x2000 | 30, 0x77, 0x0069}}));
}

TEST_F(SpriteFrameTest, CellLayoutsNegateTheOriginBeforeTheFlippedCell) {
    // Kind 4 (L3): origin (10, 0), cells 1 and 16 -> (16, 0) and (0, 16).
    write8(kObject + ObjectHeader::kFacing, 1);
    // Cells are stored as four times their number: 4 is cell 1 and 64 is cell 16, with sixteen
    // cells to a row.
    words(kFrame, {4, 2, 0x0002, 10, 0, 4, 0x30, 64, 0x31});
    EXPECT_EQ(draw(kFlippingSpriteKinds, 200, 100),
              (std::vector<Entry>{{0x4000 | (200 - 10 - 16 - 16), 0x2000 | 100, 0x30, 0x22},
                                  {0x4000 | (200 - 10 - 0 - 16), 0x2000 | 116, 0x31, 0x22}}));
}

TEST_F(SpriteFrameTest, AFrameOverTheBudgetIsSkippedWholeAndASmallerOneStillFits) {
    // The second word is the reservation and the third the piece count less one. Seven entries do
    // not fit in 6, so nothing is drawn and the budget stays whole for a later, smaller frame.
    words(kFrame, {8, 7, 6});
    EXPECT_TRUE(draw(kPlainSpriteKinds, 0, 0, 6).empty());
    EXPECT_EQ(lowWord(gCpu.D7), 6);
    words(kFrame, {8, 6, 5});
    // The piece words were not set by this test, so the number of entries is compared and not
    // their content.
    EXPECT_EQ(draw(kPlainSpriteKinds, 0, 0, 6).size(), 6u);
    EXPECT_EQ(lowWord(gCpu.D7), 0);
}

TEST_F(SpriteFrameTest, InlinePiecesUseTheHighTileBaseAndNeverExceedTheReservation) {
    // Count 3 (four pieces) but a reservation of 2: only two are written.
    words(kFrame, {8, 2, 3, 0x10, 0x1F, 8, 0, 0x11, 0x1E, 0xFFF8, 16, 0x12, 0, 0, 0, 0x13, 0, 0, 0});
    // Inline pieces are tile, attribute, dx and dy, and 0x6C00 is added to the tile. The second
    // piece has dx 0xFFF8, or -8, hence x 92.
    EXPECT_EQ(draw(kPlainSpriteKinds, 100, 50),
              (std::vector<Entry>{{0x4000 | 108, 0x2000 | 50, 0x6C10, 0x1F},
                                  {0x4000 | 92, 0x2000 | 66, 0x6C11, 0x1E}}));
}

TEST_F(SpriteFrameTest, EmptyKindsWriteAndReserveNothing) {
    for (const RoutineTable* kinds : {&kPlainSpriteKinds, &kFlippingSpriteKinds}) {
        // The 5 stands where other kinds keep their reservation; a budget still at 896 shows that
        // it was not charged.
        words(kFrame, {18, 5});
        EXPECT_TRUE(draw(*kinds, 0, 0).empty());
        EXPECT_EQ(lowWord(gCpu.D7), 896);
    }
    words(kFrame, {12, 5});
    EXPECT_TRUE(draw(kBackdropSpriteKinds, 0, 0).empty());
    // Kind 8 draws inline pieces through the plain table but nothing through this one.
    words(kFrame, {8, 5});
    EXPECT_TRUE(draw(kAttachmentSpriteKinds, 0, 0).empty());
    EXPECT_EQ(lowWord(gCpu.D7), 896);
}

// The piece's centre is transformed, not its corner, and the corner is found again by taking off
// 8. In the quarter turn the centre lands at (-8, -8), so the corner is at (-16, -16) from (200,
// 100). Scale is an addition in sixteenths, so 0 keeps the size and 16 doubles the distance. A
// parked piece still gets its entry.
TEST_F(SpriteFrameTest, TransformedPiecesTurnAboutTheirCentreAndParkFarOnes) {
    struct Case {
        const char* name;
        u8 scaleX, angle;
        s16 dx, dy;
        u16 x, y;
        u16 expectedX, expectedY;
    };
    const Case cases[] = {
        {"quarter turn: centre (8, -8) to (-8, -8)", 0, 64, 0, -16, 200, 100, 184, 84},
        {"no transform", 0, 0, 4, 6, 200, 100, 204, 106},
        {"scale x by 16/16: dx 8 + (8 + 8)", 16, 0, 8, 0, 200, 100, 224, 100},
        {"far right parks at 448", 0, 0, 300, 0, 200, 100, 448, 100},
        {"far below parks at 240", 0, 0, 0, 200, 200, 100, 200, 240},
    };
    for (const Case& c : cases) {
        write8(kObject + SpriteObjectFields::kScaleX, c.scaleX);
        write8(kObject + SpriteObjectFields::kAngle, c.angle);
        // The shared attribute takes the word at +6 here, which moves the offsets pointer to +8
        // and the tiles to +12.
        words(kFrame, {14, 1, 0, 0x0003});
        write32(kFrame + 8, kOffsets);
        words(kFrame + 12, {0x20});
        words(kOffsets, {static_cast<u16>(c.dx), static_cast<u16>(c.dy)});
        const Entry expected{static_cast<u16>(0x4000 | c.expectedX), static_cast<u16>(0x2000 | c.expectedY),
                             0x6C20, 3};
        EXPECT_EQ(draw(kPlainSpriteKinds, c.x, c.y), std::vector<Entry>{expected}) << c.name;
    }
}

TEST_F(SpriteFrameTest, RotationTableHoldsTheGivenRows) {
    const BoardAddress table = convertedDataAddress(kRotationTableOffset);
    // A row is the angle followed by its four factors, where 256 means one and 64 is a quarter
    // turn. At 32 the table holds 180, although 256 x 0.7071 rounds to 181, so a recalculated
    // table would fail here.
    const s16 rows[3][5] = {{0, 256, 0, 0, 256}, {32, 180, 180, -180, 180}, {64, 0, 256, -256, 0}};
    for (const auto& r : rows)
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<s16>(read16(table + 8 * r[0] + 2 * i)), r[i + 1]) << r[0];
}

TEST_F(SpriteFrameTest, TextKindsClipTheirLinesAndReserveTheirFixedCount) {
    struct Case {
        const char* name;
        u16 kind, x, y;
        const char* text;
        std::vector<Entry> expected;
        u16 budgetLeft;
    };
    const Case cases[] = {
        {"15 lines: the glyph at y 246 is dropped",
         12,
         100,
         230,
         "AB\x7F"
         "C",
         {{0xE000 | 100, 0x2000 | 230, 0x6E80 + 'A', 0x1F}, {0xE000 | 108, 0x2000 | 230, 0x6E80 + 'B', 0x1F}},
         896 - 224},
        {"12 lines move each line left; x 448 is dropped",
         10,
         440,
         20,
         "AB\x7F"
         "CD",
         {{0xE000 | 440, 0x2000 | 20, 0x6E80 + 'A', 0x1D},
          {0xE000 | 424, 0x2000 | 36, 0x6E80 + 'C', 0x1D},
          {0xE000 | 432, 0x2000 | 36, 0x6E80 + 'D', 0x1D}},
         896 - 192},
    };
    for (const Case& c : cases) {
        words(kFrame, {c.kind});
        write32(kFrame + 2, kText);
        u32 i = 0;
        for (const char* p = c.text; *p; ++p)
            write8(kText + i++, static_cast<u8>(*p));
        // The terminator is needed because the cases share one buffer, where a longer earlier text
        // could otherwise show through.
        write8(kText + i, 0);
        EXPECT_EQ(draw(kLargeObjectSpriteKinds, c.x, c.y), c.expected) << c.name;
        EXPECT_EQ(lowWord(gCpu.D7), c.budgetLeft) << c.name;
    }
}

// The Z after the twelfth new line would stand at y 12 x 16 = 192, still above the bottom limit,
// so it is the line count and not the clipping that must stop it.
TEST_F(SpriteFrameTest, TwelveLineTextEndsAtItsTwelfthNewLine) {
    words(kFrame, {6});
    write32(kFrame + 2, kText);
    for (u32 i = 0; i < 12; ++i)
        write8(kText + i, 0x7F);
    bytes(kText + 12, {'Z', 0});
    EXPECT_TRUE(draw(kLargeObjectSpriteKinds, 300, 0).empty());
}

TEST_F(SpriteFrameTest, BackdropGridByColumnsWrapsItsSecondColumnToFiftySix) {
    const BoardAddress record = kScratch + 0x600;
    // draw does not set A4, so a backdrop test has to point it at the record itself.
    gCpu.A4 = record;
    bytes(record, {1, 0});
    words(record + 2, {440, 100});
    // N 3, inner count 0 (one cell a column), outer count 2; the last cell has tile 0.
    words(kFrame, {22, 3, 0, 2, 3, 5, 3, 6, 3, 0});
    EXPECT_EQ(draw(kBackdropSpriteKinds, 440, 100),
              (std::vector<Entry>{{0xE000 | 440, 0x2000 | 100, 0x6C05, 3},
                                  {0xE000 | 56, 0x2000 | 100, 0x6C06, 3}}));
    // The cell with tile 0 writes no entry but is still paid for: two entries, yet 896 - 3 is
    // left.
    EXPECT_EQ(lowWord(gCpu.D7), 893);
    // With this byte set the second column stays at 440 + 16 = 456 instead of going to 56.
    write8(record + 1, 1); // no wrap
    EXPECT_EQ(draw(kBackdropSpriteKinds, 440, 100)[1].w0, 0xE000 | 456);
}

TEST_F(SpriteFrameTest, BackdropGridByRowsWrapsToTheTop) {
    const BoardAddress record = kScratch + 0x600;
    gCpu.A4 = record;
    bytes(record, {1, 0});
    words(record + 2, {100, 232});
    // Two rows of one cell: the second would be at 232 + 16 = 248 and comes back in at 248 - 240 =
    // 8.
    words(kFrame, {20, 2, 0, 1, 4, 7, 4, 8});
    EXPECT_EQ(
        draw(kBackdropSpriteKinds, 100, 232),
        (std::vector<Entry>{{0xE000 | 100, 0x2000 | 232, 0x6C07, 4}, {0xE000 | 100, 0x2000 | 8, 0x6C08, 4}}));
}

TEST_F(SpriteFrameTest, StripSkipsColumnsLeftOfTheClipAndStopsAtTheEndWord) {
    // Three columns, each an inline one-piece frame with its own tile.
    const BoardAddress columns = kScratch + 0x300;
    // A column frame is 7 words, or 14 bytes, so a spacing of 16 keeps the three apart.
    for (u16 c = 0; c < 3; ++c) {
        words(columns + 16 * c, {8, 1, 0, static_cast<u16>(0x40 + c), 0, 0, 0});
        write32(kFrame + 2 + 4 * c, columns + 16 * c);
    }
    words(kFrame, {20});
    // Three 4-byte pointers from +2 end at +14, where the end word must stand.
    words(kFrame + 14, {0xFFFF});
    EXPECT_EQ(
        draw(kFlippingSpriteKinds, 40, 10),
        (std::vector<Entry>{{0x4000 | 56, 0x2000 | 10, 0x6C41, 0}, {0x4000 | 72, 0x2000 | 10, 0x6C42, 0}}));
    // The strip steps x from column to column but must hand D4 back as it was.
    EXPECT_EQ(gCpu.D4, (10u << 16) | 40u);
    // Right to left from 80: columns at 80 and 64, then x 48 stops the strip.
    write8(kObject + ObjectHeader::kFacing, 1);
    const std::vector<Entry> leftward = draw(kFlippingSpriteKinds, 80, 10);
    // A wrong count has to end the test here, since the next lines index both entries.
    ASSERT_EQ(leftward.size(), 2u);
    // The mask drops the flag bits that share the word with x.
    EXPECT_EQ(leftward[0].w0 & 0x3FF, 80 - 16); // the piece itself flips by its width
    EXPECT_EQ(leftward[1].w0 & 0x3FF, 64 - 16);
}

TEST_F(SpriteFrameTest, AttachmentKindsFlipXOnlyAndTakeThePlayersBits) {
    // Facing 3 asks for both flips, but y stays 50 + 4 = 54 and only bit 0x20 of the attribute is
    // toggled. The width of 32 comes from the attribute, which gives x = 100 - 4 - 32 = 64.
    write16(kObject + PlayerField::kAttachmentBits, 0xC000);
    write8(kObject + ObjectHeader::kFacing, 3);
    words(kFrame, {2, 1, 0});
    write32(kFrame + 6, kOffsets);
    words(kFrame + 10, {0x09, 0x1104});
    words(kOffsets, {4, 4});
    EXPECT_EQ(draw(kAttachmentSpriteKinds, 100, 50),
              (std::vector<Entry>{{0xC000 | (100 - 4 - 32), 0x6000 | 54, 0x09, 0x1124}}));
}

} // namespace
