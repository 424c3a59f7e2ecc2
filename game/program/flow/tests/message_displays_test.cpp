/*
 * Exercises the coin lines, message signs, message layout and typed message windows of the large
 * object pool by running their routines and reading back the records and sprite pieces they leave
 * in board memory. Arguments and results travel through the registers of gCpu: a created object
 * comes back in A4, and a routine called for one object finds it in A6. The sign and window tests
 * take an object, fill in its fields and call runLargeObjects() once per frame. The first such
 * call is the object's set-up, so its fields must be written before it.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/tests/display_fixture.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <map>
#include <string>

using namespace board;

namespace {

// Starts each test with a full pool, which makes record positions predictable: the first object
// taken is slot(6), the next slot(5).
class LargeObjectTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        setupLargeObjectPool();
    }

    static BoardAddress slot(u32 k) {
        return workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(k * kLargeObjectSize));
    }

    // Takes a large object and gives it `type`; its address.
    static BoardAddress create(u8 type, u8 subtype = 0) {
        takeLargeObject();
        // A successful take leaves flagResult nonzero and the record's address in A4. EXPECT is
        // used because gtest's ASSERT macros need a function that returns void, and this one
        // returns the address.
        EXPECT_NE(gCpu.flagResult, 0);
        write8(gCpu.A4 + board::ObjectHeader::kActive, 1);
        write8(gCpu.A4 + board::ObjectHeader::kObjectType, type);
        write8(gCpu.A4 + board::ObjectHeader::kObjectSubtype, subtype);
        return gCpu.A4;
    }

    // The L5 pieces of a frame as text rows: y -> characters placed at x / 8 (tile - `base`).
    static std::map<u16, std::string> rows(BoardAddress pieces, u32 count, u16 base = 0x200) {
        // A piece is four words: tile, attribute, x and y. Tile 0x241 at x 16 with base 0x200
        // becomes 'A' in column 2. A row grows to fit whatever column comes, so the order of the
        // pieces does not matter, and a gap between pieces reads back as blanks.
        std::map<u16, std::string> out;
        for (u32 i = 0; i < count; ++i) {
            const BoardAddress p = pieces + 8 * i;
            std::string& row = out[read16(p + 6)];
            const u32 column = read16(p + 4) / 8;
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column] = static_cast<char>(read16(p) - base);
        }
        return out;
    }
    // Builds the expected text in the form rows() returns: x 112 puts 112 / 8 = 14 blanks in
    // front.
    static std::string at(u32 x, const std::string& text) { return std::string(x / 8, ' ') + text; }
};

TEST_F(LargeObjectTest, TheManagerRunsActiveSlotsAndTheDebugTypeReleasesItself) {
    const BoardAddress idle = create(7);
    const BoardAddress debug = create(kLargeDebugEntry, 6);
    EXPECT_EQ(idle, slot(6)); // the first take returns the last slot
    runLargeObjects();
    EXPECT_EQ(read8(idle + board::ObjectHeader::kActive), 1);
    // The debug entry gives its record back during the same run. Its active byte is cleared, while
    // the family code stays in place for the next take.
    EXPECT_EQ(read8(debug + board::ObjectHeader::kActive), 0);
    EXPECT_EQ(read8(debug + board::ObjectHeader::kFamilyCode), kFamilyLarge);
    // The pool's count of free records: seven at the start, two taken and one released leaves 6.
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 6);
    EXPECT_TRUE(mLog.contains("vram0f   (type=06)"));
}

// One combination of coin settings and the text it must give. The counted coins and the coins per
// credit show up as the fraction: 1 and 2 give "(1/2)" and a request for 1 more coin.
struct CoinCase {
    const char* name;
    u8 freePlay, twoCoin, separate;
    u8 leftCounted, leftPerCredit, leftCredits;
    u8 rightCounted, rightPerCredit, rightCredits;
    u8 frameCounter;
    std::map<u16, std::string> expected;
};

// The prompt stands at y 200 and the credit counter at y 232. With separate chutes both sides
// share these rows, so the expected string is the left text, blanks, then the right text. In the
// first such case the left prompt ends at column 48 / 8 + 11 = 17 and the right one starts at
// column 30, which is x 240.
TEST_F(LargeObjectTest, CoinMessagesFollowTheCoinSettingsAndRecords) {
    const CoinCase cases[] = {
        {"common chute, 1 of 2 coins",
         0,
         0,
         0,
         1,
         2,
         0,
         0,
         0,
         0,
         0,
         {{200, at(112, "INSERT 1 MORE COIN")}, {232, at(144, "CREDIT:0(1/2)")}}},
        {"common chute, credits",
         0,
         0,
         0,
         0,
         1,
         3,
         0,
         0,
         0,
         0,
         {{200, at(112, "PRESS 1P OR 2P START")}, {232, at(152, "CREDITS:3")}}},
        {"free play, shown phase",
         1,
         0,
         0,
         0,
         1,
         0,
         0,
         0,
         0,
         0x0F,
         {{200, at(152, "FREE PLAY")}, {232, at(160, "CREDIT:0")}}},
        {"free play, hidden phase keeps the counter",
         1,
         0,
         0,
         0,
         1,
         0,
         0,
         0,
         0,
         0x10,
         {{232, at(160, "CREDIT:0")}}},
        {"two-coin start, 1 coin",
         0,
         1,
         0,
         0,
         2,
         1,
         0,
         0,
         0,
         0,
         {{200, at(112, "INSERT 1 MORE COIN")}, {232, at(168, "COIN:1")}}},
        {"two-coin start, 2 coins",
         0,
         1,
         0,
         0,
         2,
         2,
         0,
         0,
         0,
         0,
         {{200, at(112, "PRESS 1P OR 2P START")}, {232, at(160, "COINS:2")}}},
        {"separate chutes",
         0,
         0,
         1,
         1,
         2,
         0,
         0,
         1,
         1,
         0,
         {{200, at(48, "1 MORE COIN") + std::string(30 - 17, ' ') + "PRESS START"},
          {232, at(48, "CREDIT:0(1/2)") + std::string(32 - 19, ' ') + "CREDIT:1"}}},
        {"separate chutes, blinking prompts",
         0,
         0,
         1,
         0,
         1,
         0,
         0,
         3,
         0,
         0,
         {{200, at(48, "INSERT COIN") + std::string(29 - 17, ' ') + "INSERT 3 COINS"},
          {232, at(64, "CREDIT:0") + std::string(30 - 16, ' ') + "CREDIT:0(0/3)"}}},
    };
    for (const CoinCase& c : cases) {
        // Refilled for each case, so the objects left over from earlier cases do not use up the
        // seven records.
        setupLargeObjectPool();
        setWram8(WorkRamGlobals::kFreePlay, c.freePlay);
        setWram8(WorkRamGlobals::kExtraCredit, c.twoCoin);
        setWram8(WorkRamGlobals::kSeparateCredits, c.separate);
        // The bytes of a coin record that matter here are the coins counted at +1, the coins per
        // credit at +2 and the credits at +6.
        bytes(workRamGlobal(WorkRamGlobals::kCoinRecordLeft),
              {0, c.leftCounted, c.leftPerCredit, 0, 0, 0, c.leftCredits});
        bytes(workRamGlobal(WorkRamGlobals::kCoinRecordRight),
              {0, c.rightCounted, c.rightPerCredit, 0, 0, 0, c.rightCredits});
        // In free play the value 0x0F shows the prompt and 0x10 hides it, so the two cases sit on
        // either side of the change.
        setWram8(WorkRamGlobals::kFrameCounter, c.frameCounter);
        createCreditMessages();
        const BoardAddress object = gCpu.A4;
        gCpu.A6 = object;
        runCreditMessages();
        // The sprite frame is built inside the object's own record, so the frame pointer has to
        // lead back into it.
        EXPECT_EQ(read32(object + board::ObjectHeader::kFramePointer),
                  object + CreditMessagesField::kCreditFrame)
            << c.name;
        EXPECT_EQ(read16(object + CreditMessagesField::kCreditFrame), 4) << c.name;
        // The number of pieces is kept twice: as it is in the reserved word, and less one in the
        // count word. The cast keeps the comparison in 16 bits.
        const u16 count = read16(object + CreditMessagesField::kCreditFrameReserved);
        EXPECT_EQ(read16(object + CreditMessagesField::kCreditFrameCount), static_cast<u16>(count - 1))
            << c.name;
        EXPECT_EQ(rows(object + CreditMessagesField::kCreditPieces, count), c.expected) << c.name;
        EXPECT_EQ(read16(object + CreditMessagesField::kCreditPieces + 2), 0x1F) << c.name;
    }
}

// While kStartAccepted is set, the pieces must stay as they were although the credits have
// changed. The last run, with the flag cleared, shows that the new credits do alter the text, so
// the equal rows before it come from the freeze and not from a change without effect.
TEST_F(LargeObjectTest, FrozenCoinMessagesKeepTheirLastContent) {
    bytes(workRamGlobal(WorkRamGlobals::kCoinRecordLeft), {0, 0, 1, 0, 0, 0, 0});
    createCreditMessages();
    gCpu.A6 = gCpu.A4;
    const BoardAddress object = gCpu.A4;
    runCreditMessages();
    const auto before = rows(object + CreditMessagesField::kCreditPieces,
                             read16(object + CreditMessagesField::kCreditFrameReserved));
    setWram8(WorkRamGlobals::kStartAccepted, 1);
    setWram8(WorkRamGlobals::kSide1Credits, 5); // credits
    // A6 is loaded again before each run, so the test does not depend on the routine leaving it
    // alone.
    gCpu.A6 = object;
    runCreditMessages();
    EXPECT_EQ(rows(object + CreditMessagesField::kCreditPieces,
                   read16(object + CreditMessagesField::kCreditFrameReserved)),
              before);
    setWram8(WorkRamGlobals::kStartAccepted, 0);
    gCpu.A6 = object;
    runCreditMessages();
    EXPECT_NE(rows(object + CreditMessagesField::kCreditPieces,
                   read16(object + CreditMessagesField::kCreditFrameReserved)),
              before);
}

TEST_F(LargeObjectTest, MessageLayoutRowsAttributesAndFonts) {
    // A two-message table of our own: message 1 has a row at (16, 8), attribute 5, and a second row.
    const BoardAddress table = kScratch;
    // The table begins with one word per message, the distance of its text from the table's start:
    // message 0 at +4 is empty, message 1 begins at +5.
    words(table, {4, 5});
    bytes(table + 4, {0});
    // A row gives x / 8, y / 2 and the attribute, then its characters; 0x7F begins another row and
    // 0 ends the message. The second row lies at x 70 * 8 = 560, which the 9-bit mask cuts to 560
    // - 512 = 48 and the 10-bit mask keeps, and at y 200 * 2 = 400.
    bytes(table + 5, {2, 4, 5, 'A', ' ', '@', 0x7F, 70, 200, 5, 'B', 0});
    struct Case {
        const char* name;
        MessageStyle style;
        // Entries list tile, attribute, x and y. 'A' is tile 0x200 + 0x41 = 0x241 in the usual
        // font and 0x280 + 0x41 = 0x2C1 in the address font.
        ListEntry first, third;
    };
    const Case cases[] = {
        {"coin style keeps the attribute, 9-bit rows",
         {table, 2, 0x1FF, false, false},
         {0x241, 5, 16, 8},
         {0x242, 5, 48, 400}},
        {"sign style: attribute 0x1F, 10-bit rows",
         {table, 2, 0x3FF, true, false},
         {0x241, 0x1F, 16, 8},
         {0x242, 0x1F, 560, 400}},
        {"address font",
         {table, 2, 0x3FF, true, true},
         {0x280 + 'A', 0x1F, 16, 8},
         {0x280 + 'B', 0x1F, 560, 400}},
    };
    // The '@' check after the loop reads the pieces left by the last case, so the address-font
    // case has to stay last.
    for (const Case& c : cases) {
        // A4 is where the next piece goes, A3 the end of the room, D7 the running count of pieces
        // and D0 the message number.
        gCpu.A4 = kScratch + 0x100;
        gCpu.A3 = kScratch + 0x200;
        gCpu.D7 = 0;
        gCpu.D0 = 1;
        layoutMessage(c.style);
        ASSERT_EQ(lowWord(gCpu.D7), 3) << c.name;
        EXPECT_EQ(entryAt(kScratch + 0x100), c.first) << c.name;
        EXPECT_EQ(entryAt(kScratch + 0x110), c.third) << c.name;
        // The third piece, in the scratch room: the address is the point.
        EXPECT_EQ(read16(kScratch + 0x108 + 4), 32) << c.name; // the space advanced x
    }
    // '@' in the address font.
    // The address is the point: the third piece in the scratch room.
    EXPECT_EQ(read16(kScratch + 0x108), 0x395);
    // Numbers outside the table and pieces past the room are not written.
    gCpu.A4 = kScratch + 0x100;
    // The room is now 16 bytes, which is two pieces of eight: 'A' and '@' fit, 'B' is dropped, and
    // D7 stops at 2.
    gCpu.A3 = kScratch + 0x110;
    gCpu.D7 = 0;
    gCpu.D0 = 1;
    layoutMessage({table, 2, 0x1FF, false, false});
    EXPECT_EQ(lowWord(gCpu.D7), 2);
    // The table holds messages 0 and 1, so 2 is the first number outside it and must leave the
    // count alone.
    gCpu.D0 = 2;
    layoutMessage({table, 2, 0x1FF, false, false});
    EXPECT_EQ(lowWord(gCpu.D7), 2);
}

// Message numbers run by region: 0 to 6 are the titles and 7 to 13 the warnings. Region index 2
// therefore uses messages 2 and 9, and both spell REGION 3.
TEST_F(LargeObjectTest, TitleAndWarningMessagesSpellTheirRolesPerRegion) {
    using Rows = std::map<u16, std::string>;
    for (u32 region = 0; region < 7; ++region) {
        const std::string name = "REGION " + std::to_string(region + 1);
        struct Case {
            u32 number;
            Rows expected;
        };
        const Case cases[] = {
            {region, Rows{{72, at(104, "DOVRANE")},
                          {88, at(104, "VERSION 1.00  2026.12.20")},
                          {104, at(104, name + " EDITION")}}},
            {7 + region, Rows{{32, at(160, "WARNING")},
                              {64, at(96, "THIS GAME IS FOR SALE AND")},
                              {80, at(96, "USE IN " + name + " ONLY.")}}},
        };
        for (const Case& c : cases) {
            gCpu.A4 = kScratch;
            gCpu.A3 = kScratch + 0x400;
            gCpu.D7 = 0;
            gCpu.D0 = c.number;
            appendMessageSprites();
            const u32 count = lowWord(gCpu.D7);
            // The write pointer and the count must agree, eight bytes per piece, so no piece is
            // written without being counted.
            ASSERT_EQ(gCpu.A4, kScratch + 8 * count) << c.number;
            EXPECT_EQ(rows(kScratch, count), c.expected) << c.number;
            for (u32 i = 0; i < count; ++i)
                EXPECT_EQ(read16(kScratch + 8 * i + 2), 0x01) << c.number << " piece " << i;
        }
    }
}

// The presentation's two signs for each even setting-record number: the rights notice, its two
// rows, steady.
TEST_F(LargeObjectTest, ThePresentationSignsShowTheRightsRowsOfTheSettingRecord) {
    using Rows = std::map<u16, std::string>;
    for (u32 record = 0; record < 7; ++record) {
        SCOPED_TRACE(testing::Message() << "record " << record);
        setupLargeObjectPool();
        // Record numbers advance in steps of two: records 0 to 6 are stored as 0 to 12.
        setWram16(WorkRamGlobals::kSettingRecord, static_cast<u16>(2 * record));
        putPresentationSigns();
        // A single run is enough, because a sign's set-up run both lays out its text and puts it
        // on screen.
        runLargeObjects();
        std::vector<Rows> shown;
        for (u32 k = 0; k < kLargeObjectCount; ++k) {
            const BoardAddress o = slot(k);
            // One call creates both signs, so they are found by scanning for active records of the
            // sign type instead of through A4.
            if (read8(o) == 0 || read8(o + board::ObjectHeader::kObjectType) != kLargeMessageSign)
                continue;
            EXPECT_EQ(read8(o + MessageSignField::kBlink), 0) << "steady";
            EXPECT_EQ(read8(o + board::ObjectHeader::kOnScreen), 1);
            shown.push_back(
                rows(o + MessageSignField::kSignPieces, read16(o + MessageSignField::kSignFrameReserved)));
        }
        // Taken from the last slot down: the first sign in the higher slot.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], (Rows{{168, at(96, "(C) 2026 DOVRANE PROJECT")}}));
        EXPECT_EQ(shown[0], (Rows{{184, at(112, "ALL RIGHTS RESERVED")}}));
    }
}

TEST_F(LargeObjectTest, ABlinkingSignShowsSixteenFramesAndHidesSixteen) {
    const BoardAddress sign = create(kLargeMessageSign);
    write8(sign + MessageSignField::kBlink, 1);
    write8(sign + MessageSignField::kMessage, 16);
    std::string shown;
    // The trace covers 15 + 16 + 16 + 1 = 48 frames, ending on the first frame of the second
    // hidden stretch.
    for (u32 frame = 0; frame < 48; ++frame) {
        runLargeObjects();
        shown += read8(sign + board::ObjectHeader::kOnScreen) != 0 ? '1' : '0';
    }
    // The set-up frame counts the first of the 16.
    EXPECT_EQ(shown, std::string(15, '1') + std::string(16, '0') + std::string(16, '1') + "0");
    // The sign is hidden at this point, yet its pieces can still be read: hiding does not erase
    // them.
    EXPECT_EQ(rows(sign + MessageSignField::kSignPieces, read16(sign + MessageSignField::kSignFrameReserved)),
              (std::map<u16, std::string>{{200, at(144, "INSERT COIN")}}));
    // "INSERT COIN" has ten letters and its space makes no piece, so the count word is 10 - 1 = 9.
    EXPECT_EQ(read16(sign + MessageSignField::kSignFrameCount), 9);
    EXPECT_EQ(read16(sign + MessageSignField::kSignPieces + 2), 0x1F);
}

TEST_F(LargeObjectTest, ASteadySignOfAnEmptyMessageShowsNothing) {
    const BoardAddress sign = create(kLargeMessageSign, 1);
    write8(sign + MessageSignField::kMessage, 0);
    for (u32 frame = 0; frame < 40; ++frame)
        runLargeObjects();
    // The on-screen byte is set even though nothing was laid out. Only the reserved count of 0
    // tells that there is nothing to draw.
    EXPECT_EQ(read8(sign + board::ObjectHeader::kOnScreen), 1);
    EXPECT_EQ(read16(sign + MessageSignField::kSignFrameReserved), 0);
}

class MessageWindowTest : public LargeObjectTest {
protected:
    // The window holds the address of its text, so the bytes have to be in scratch memory before
    // the set-up run. Narrow or wide text is chosen by a work RAM word and not by a field of the
    // window.
    BoardAddress createWindow(std::initializer_list<u8> text, u8 delay, u8 period, bool narrow) {
        const BoardAddress window = create(kLargeMessageWindow);
        bytes(kScratch, text);
        write32(window + MessageWindowField::kText, kScratch);
        write8(window + MessageWindowField::kDelay, delay);
        write8(window + MessageWindowField::kPeriod, period);
        setWram16(WorkRamGlobals::kNarrowText, narrow ? 1 : 0);
        return window;
    }
    static u16 lastShown(BoardAddress window) { return read16(window + MessageWindowField::kLastShown); }
};

// A row is its x byte, its codes and a closing zero. A glyph lands 8 to the right of the last
// position, so 0x10 puts 'A' at 0x18. The code 0x85 counts as signed, -0x7B, and is placed over
// 'A' without moving on, which is why 'B' follows at 0x20. The second row starts at 0x20, putting
// 'C' at 0x28 and y 0x10.
TEST_F(MessageWindowTest, NarrowTextLaysOutTwoRowsWithNarrowGlyphs) {
    const BoardAddress window = createWindow({0x10, 'A', 0x85, 'B', 0, 0x20, 'C', 0}, 0, 1, true);
    runLargeObjects();
    ASSERT_EQ(read16(window + MessageWindowField::kGlyphCount), 4);
    const struct {
        u16 tile, x, y;
    } expected[] = {
        {0x280 + 'A', 0x18, 0}, {0x280 - 0x7B, 0x18, 0}, {0x280 + 'B', 0x20, 0}, {0x280 + 'C', 0x28, 0x10}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(read16(window + MessageWindowField::kTiles + 2 * i), expected[i].tile) << i;
        // Positions are pairs of words, four bytes per glyph, while the tiles form a separate list
        // of single words.
        EXPECT_EQ(read16(window + MessageWindowField::kPositions + 4 * i), expected[i].x) << i;
        EXPECT_EQ(read16(window + MessageWindowField::kPositions + 2 + 4 * i), expected[i].y) << i;
    }
    EXPECT_EQ(read32(window + board::ObjectHeader::kFramePointer), window + 0x40);
    EXPECT_EQ(read32(window + MessageWindowField::kOffsetList), window + MessageWindowField::kPositions);
    EXPECT_EQ(read16(window + MessageWindowField::kAttribute), 0x1F);
}

// Wide codes are 12 bits, two of them packed into three bytes: 04 10 00 reads as 0x041 and then
// 0x000. The glyph lands at x 15 for a row that starts at 0, where a narrow one would land at 8.
TEST_F(MessageWindowTest, WideCodesEndARowAfterTwoOrThreeBytes) {
    // Row 1: code 0x041, then a zero second code (3 bytes). Row 2 at x 8: a zero first code
    // (2 bytes), so the 0x70 after it is never read as a row start.
    const BoardAddress window = createWindow({0, 0x04, 0x10, 0x00, 8, 0x00, 0x00, 0x70}, 0, 1, false);
    runLargeObjects();
    EXPECT_EQ(read16(window + MessageWindowField::kGlyphCount), 1);
    EXPECT_EQ(read16(window + MessageWindowField::kTiles), 0x2B60 + 0x41);
    EXPECT_EQ(read16(window + MessageWindowField::kPositions), 15);
}

TEST_F(MessageWindowTest, TypingRevealsAGlyphEveryPeriodAndCompletes) {
    // The 0x70 stands where a second row would give its x and adds no glyph, so the last index is
    // 2.
    const BoardAddress window = createWindow({0, 'A', 'B', 'C', 0, 0x70}, 1, 1, true);
    runLargeObjects(); // set-up
    EXPECT_EQ(read8(window + board::ObjectHeader::kOnScreen), 0);
    std::string trace;
    for (u32 frame = 0; frame < 8; ++frame) {
        runLargeObjects();
        // Each frame adds two characters: the index of the last glyph shown, then v or h for
        // visible or hidden.
        trace += static_cast<char>('0' + lastShown(window));
        trace += read8(window + board::ObjectHeader::kOnScreen) ? 'v' : 'h';
    }
    // Delay 1: hidden one more frame; then a glyph every 2 frames until the last (index 2).
    EXPECT_EQ(trace, "0h0v0v1v1v2v2v2v");
    // The window reports the finished text with 0xFF in the same byte through which it is told to
    // go away. After a 2, the next run hides it and the one after releases the record.
    EXPECT_EQ(wram8(WorkRamGlobals::kMessageFlag), 0xFF);
    setWram8(WorkRamGlobals::kMessageFlag, 2);
    runLargeObjects();
    EXPECT_EQ(read8(window + board::ObjectHeader::kOnScreen), 0);
    runLargeObjects();
    EXPECT_EQ(read8(window + board::ObjectHeader::kActive), 0);
}

TEST_F(MessageWindowTest, TheFlowCanHurryOrRemoveTheWindow) {
    struct Case {
        const char* name;
        u8 flag;
        // Picks which checks the case gets; it is not compared with any field of the window.
        u8 state;
    };
    for (const Case& c :
         {Case{"any other value shows the rest", 1, 2}, Case{"2 removes it in the delay", 2, 4}}) {
        setupLargeObjectPool();
        const BoardAddress window = createWindow({0, 'A', 'B', 'C', 'D', 0, 0x70}, 5, 3, true);
        runLargeObjects(); // set-up clears the flag
        runLargeObjects();
        setWram8(WorkRamGlobals::kMessageFlag, c.flag);
        // Six frames are too few to reach glyph 3 at period 3, even without the delay of 5, so a
        // last index of 3 can only come from the flag.
        for (u32 frame = 0; frame < 6; ++frame)
            runLargeObjects();
        if (c.state == 2) {
            EXPECT_EQ(lastShown(window), 3) << c.name;
            EXPECT_EQ(wram8(WorkRamGlobals::kMessageFlag), 0xFF) << c.name;
        } else {
            EXPECT_EQ(read8(window + board::ObjectHeader::kActive), 0) << c.name;
        }
    }
}

// The text address is not filled in here. The window then waits in routine 0, hidden, and does not
// go on to lay out glyphs.
TEST_F(MessageWindowTest, NoTextKeepsTheWindowIdle) {
    const BoardAddress window = create(kLargeMessageWindow);
    for (u32 frame = 0; frame < 3; ++frame)
        runLargeObjects();
    EXPECT_EQ(read8(window + board::ObjectHeader::kRoutine), 0);
    EXPECT_EQ(read8(window + board::ObjectHeader::kOnScreen), 0);
}

} // namespace
