/*
 * Checks the converted display data: message tables, the cell table, and the wave and rotation
 * tables. The message tests decode the stored bytes back into readable rows or walk them to prove
 * that each message ends within its table, and one test makes the table writer run out of room.
 * The numeric tables are compared with the formulas they follow, with a small tolerance where
 * values are rounded.
 */
#include "game/program/flow/tests/display_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace board;

namespace {

using DisplayDataTest = DisplayTest;

// Message n of a table as "x,y,attr:text" rows joined by '|'.
std::string message(u32 table, u32 n) {
    const BoardAddress base = convertedDataAddress(table);
    // A table opens with one 16-bit offset per message, counted from the table's base.
    BoardAddress at = base + read16(base + 2 * n);
    std::string out;
    for (;;) {
        // A row head is three bytes: x in units of 8, y in units of 2, and the attribute. Message
        // 14 at 152,200 is thus stored as 19, 100, 31.
        out += std::to_string(read8(at) * 8) + "," + std::to_string(read8(at + 1) * 2) + "," +
               std::to_string(read8(at + 2)) + ":";
        at += 3;
        u8 c;
        // 0x7F ends a row and another row head follows; 0x00 ends the whole message.
        while ((c = read8(at++)) != 0 && c != 0x7F)
            out += static_cast<char>(c);
        if (c == 0)
            return out;
        out += "|";
    }
}

TEST_F(DisplayDataTest, MessageTableHoldsTheCoinTextsAtTheirPlaces) {
    // The first text lies directly behind the offsets, so the first offset divided by 2 is the
    // number of messages.
    EXPECT_EQ(read16(convertedDataAddress(kMessageTableOffset)) / 2, kMessageCount);
    EXPECT_EQ(read16(convertedDataAddress(kAddressMessageTableOffset)) / 2, kAddressMessageCount);
    struct Case {
        u32 n;
        const char* expected;
    };
    // The spaces are part of the texts: singular and plural forms have equal length, such as 19
    // characters for messages 43 and 50, so either one covers the other completely.
    const Case cases[] = {
        {14, "152,200,31:FREE PLAY"},
        {15, "136,200,31:INSERT 2 COINS|72,216,31:CONTINUE REQUIRES ONLY 1 COIN"},
        {24, "136,200,31:INSERT 9 COINS"},
        {34, "256,232,31:COINS:"},
        {42, "232,232,31:CREDITS:"},
        {43, "112,200,31:INSERT 1 MORE COIN "},
        {50, "112,200,31:INSERT 8 MORE COINS"},
        {55, "232,200,31: INSERT COIN  "},
        {71, "232,200,31:INSERT 9 COINS"},
        {72, "40,200,31: 1 MORE COIN  "},
        {87, "232,200,31: 8 MORE COINS "},
        {103, "0,0,31:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message(kMessageTableOffset, c.n), c.expected) << c.n;
    EXPECT_FALSE(mLog.contains("message table"));
}

// Every message of a table starts after the offsets and ends (0x00) before the table's end.
void expectEveryMessageEndsInside(u32 table, u32 count, u32 size) {
    const BoardAddress base = convertedDataAddress(table);
    for (u32 n = 0; n < count; ++n) {
        u32 at = read16(base + 2 * n);
        // A smaller offset would point into the offset list itself.
        ASSERT_GE(at, 2 * count) << std::hex << table << " message " << std::dec << n;
        bool ended = false;
        while (!ended && at < size) {
            at += 3; // row head
            // Starting from the row separator means that a head reaching the table's end, with no
            // text byte left to read, does not count as an ended message.
            u8 c = 0x7F;
            while (at < size && (c = read8(base + at++)) != 0 && c != 0x7F) {
            }
            ended = c == 0;
        }
        EXPECT_TRUE(ended) << std::hex << table << " message " << std::dec << n;
    }
}

TEST_F(DisplayDataTest, EveryMessageEndsInsideItsTable) {
    expectEveryMessageEndsInside(kMessageTableOffset, kMessageCount, kMessageTableSize);
    expectEveryMessageEndsInside(kAddressMessageTableOffset, kAddressMessageCount, kAddressMessageTableSize);
    EXPECT_EQ(message(kMessageTableOffset, 0),
              "104,72,1:DOVRANE|104,88,1:VERSION 1.00  2026.12.20|104,104,1:REGION 1 EDITION");
    EXPECT_EQ(message(kMessageTableOffset, 13),
              "160,32,1:WARNING|96,64,1:THIS GAME IS FOR SALE AND|96,80,1:USE IN REGION 7 ONLY.");
    EXPECT_EQ(message(kMessageTableOffset, 100), "96,168,31:(C) 2026 DOVRANE PROJECT");
    EXPECT_EQ(message(kMessageTableOffset, 101), "112,184,31:ALL RIGHTS RESERVED");
}

TEST_F(DisplayDataTest, ATableTooSmallForItsTextsWritesNothingPastItsRoom) {
    // Three messages of 20 characters in 0x20 bytes: the offsets and one empty message fit, the
    // texts do not; the second table's bytes after the room stay as they were.
    const u32 room = 0x20;
    const BoardAddress base = convertedDataAddress(kAddressMessageTableOffset);
    std::vector<u8> after;
    for (u32 i = room; i < kAddressMessageTableSize; ++i)
        after.push_back(read8(base + i));
    const std::vector<Message> messages(3, Message{{8, 8, 0x1F, std::string(20, 'A')}});
    // Each text needs 3 + 20 + 1 = 24 bytes, so with 6 bytes of offsets the three take 78 against
    // a room of 32. The call fails, logs it, and leaves the offsets pointing at one shared empty
    // message.
    EXPECT_FALSE(writeMessageTable(kAddressMessageTableOffset, room, messages));
    EXPECT_TRUE(mLog.contains("message table"));
    for (u32 n = 0; n < 3; ++n)
        EXPECT_EQ(message(kAddressMessageTableOffset, n), "0,0,31:") << n;
    for (u32 i = room; i < kAddressMessageTableSize; ++i)
        EXPECT_EQ(read8(base + i), after[i - room]) << i;
    // Two offsets and no room for the empty message after them: nothing is written (a write would
    // put 4 in the first offset).
    EXPECT_FALSE(writeMessageTable(kAddressMessageTableOffset, 4, {messages[0], messages[1]}));
    // Both offsets still hold the 6 from the earlier call, the position right behind its three
    // offsets.
    EXPECT_EQ(read16(base), 6);
    EXPECT_EQ(read16(base + 2), 6);
}

TEST_F(DisplayDataTest, CellAndWaveTablesFollowTheirRules) {
    const BoardAddress cells = convertedDataAddress(kCellTableOffset);
    // Each entry is a pair of words, the column and row of a 16 by 16 grid in steps of 16. The
    // chosen numbers sit at row ends: 15 gives 240, 0, then 16 gives 0, 16, and 255 gives 240,
    // 240.
    for (u32 k : {0u, 1u, 15u, 16u, 255u}) {
        EXPECT_EQ(read16(cells + 4 * k), 16 * (k % 16)) << k;
        EXPECT_EQ(read16(cells + 4 * k + 2), 16 * (k / 16)) << k;
    }
    const BoardAddress wave = convertedDataAddress(kWaveTableOffset);
    // A full turn is 256 entries and 4096 stands for 1.0; rounding to whole numbers accounts for
    // the tolerance of one.
    for (u32 i = 0; i < kWaveEntryCount; ++i)
        EXPECT_NEAR(static_cast<s16>(read16(wave + 2 * i)), 4096.0 * std::sin(2 * std::numbers::pi * i / 256),
                    1.0)
            << i;
    // Within one of the rule; the given row 32 holds 180 for 181.02, so a little over one there.
    const BoardAddress rotation = convertedDataAddress(kRotationTableOffset);
    // Rows are 8 bytes apart and open with cosine, sine and negated sine, with 256 standing for
    // 1.0. At a quarter turn, k = 64, the rule gives 0, 256 and -256.
    for (u32 k = 0; k < kRotationEntryCount; ++k) {
        const double a = 2 * std::numbers::pi * k / 256;
        EXPECT_NEAR(static_cast<s16>(read16(rotation + 8 * k)), 256 * std::cos(a), 1.02) << k;
        EXPECT_NEAR(static_cast<s16>(read16(rotation + 8 * k + 2)), 256 * std::sin(a), 1.02) << k;
        // Compared without tolerance, since the third word must be the exact negative of the
        // stored second word, whichever way that was rounded.
        EXPECT_EQ(static_cast<s16>(read16(rotation + 8 * k + 4)),
                  -static_cast<s16>(read16(rotation + 8 * k + 2)));
    }
}

} // namespace
