#include "game/program/flow/tests/display_fixture.h"

#include <cmath>
#include <numbers>
#include <string>

using namespace board;

namespace {

using DisplayDataTest = DisplayTest;

// Message n of a table as "x,y,attr:text" rows joined by '|'.
std::string message(u32 table, u32 n) {
    const BoardAddress base = convertedDataAddress(table);
    BoardAddress at = base + read16(base + 2 * n);
    std::string out;
    for (;;) {
        out += std::to_string(read8(at) * 8) + "," + std::to_string(read8(at + 1) * 2) + "," +
               std::to_string(read8(at + 2)) + ":";
        at += 3;
        u8 c;
        while ((c = read8(at++)) != 0 && c != 0x7F)
            out += static_cast<char>(c);
        if (c == 0)
            return out;
        out += "|";
    }
}

TEST_F(DisplayDataTest, MessageTableHoldsTheCoinTextsAtTheirPlaces) {
    EXPECT_EQ(read16(convertedDataAddress(kMessageTableOffset)) / 2, kMessageCount);
    EXPECT_EQ(read16(convertedDataAddress(kAddressMessageTableOffset)) / 2, kAddressMessageCount);
    struct Case {
        u32 n;
        const char* expected;
    };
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

TEST_F(DisplayDataTest, CellAndWaveTablesFollowTheirRules) {
    const BoardAddress cells = convertedDataAddress(kCellTableOffset);
    for (u32 k : {0u, 1u, 15u, 16u, 255u}) {
        EXPECT_EQ(read16(cells + 4 * k), 16 * (k % 16)) << k;
        EXPECT_EQ(read16(cells + 4 * k + 2), 16 * (k / 16)) << k;
    }
    const BoardAddress wave = convertedDataAddress(kWaveTableOffset);
    for (u32 i = 0; i < kWaveEntryCount; ++i)
        EXPECT_NEAR(static_cast<s16>(read16(wave + 2 * i)), 4096.0 * std::sin(2 * std::numbers::pi * i / 256),
                    1.0)
            << i;
    // Within one of the rule; the given row 32 holds 180 for 181.02, so a little over one there.
    const BoardAddress rotation = convertedDataAddress(kRotationTableOffset);
    for (u32 k = 0; k < kRotationEntryCount; ++k) {
        const double a = 2 * std::numbers::pi * k / 256;
        EXPECT_NEAR(static_cast<s16>(read16(rotation + 8 * k)), 256 * std::cos(a), 1.02) << k;
        EXPECT_NEAR(static_cast<s16>(read16(rotation + 8 * k + 2)), 256 * std::sin(a), 1.02) << k;
        EXPECT_EQ(static_cast<s16>(read16(rotation + 8 * k + 4)),
                  -static_cast<s16>(read16(rotation + 8 * k + 2)));
    }
}

} // namespace
