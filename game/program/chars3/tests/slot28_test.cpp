#include "game/program/base/address_space.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace board;
using D28 = Slot28Data;

class Slot28Test : public chars2::Chars2Test {
protected:
    static u32 long28(u32 offset) { return read32(chars3Data(offset)); }
    static s16 word28(u32 offset) { return static_cast<s16>(read16(chars3Data(offset))); }
    static u8 byte28(u32 offset) { return read8(chars3Data(offset)); }
};

TEST_F(Slot28Test, WalkingAndJumpingByLevel) {
    // Table 0 is level 0, 1 any other level, 2 level -1.
    const u32 forward[3] = {0xFFFBE000u, 0xFFFBC000u, 0xFFFBD000u};
    const u32 back[3] = {fx(3.25), fx(3.375), fx(3.3125)};
    const u32 jumps[4][4] = {{0, fx(12.125), 0, fx(-0.65625)},
                             {0, fx(12.125), 0, fx(-0.65625)},
                             {fx(-5.5), fx(12.25), fx(0.0625), fx(-0.65625)},
                             {fx(5.0), fx(12.0), fx(-0.0625), fx(-0.65625)}};
    for (u32 table = 0; table < 3; ++table) {
        SCOPED_TRACE(table);
        const u32 walk = PlayersData::kWalkSpeedTables + 256 * table + 8 * 28;
        EXPECT_EQ(read32(playersData(walk)), forward[table]);
        EXPECT_EQ(read32(playersData(walk + 4)), back[table]);
        const u32 jump = PlayersData::kJumpTables + 2048 * table + 64 * 28;
        for (u32 record = 0; record < 4; ++record)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(read32(playersData(jump + 16 * record + 4 * i)), jumps[record][i])
                    << "record " << record << " value " << i;
    }
}

TEST_F(Slot28Test, MoveTablesHoldTheirValuesByStrength) {
    struct Row {
        const char* name;
        u32 offset;
        std::array<double, 4> values;
    };
    const Row rows[] = {
        {"back flip", D28::kBackFlipStart, {-3.0, 10.0, 0, -0.625}},
        {"back hop", D28::kBackHopStart, {-1.75, 8.75, 0, -0.625}},
        {"advance hop", D28::kAdvanceHop, {5.0, 8.0, 0, -1.0}},
        {"glide 0", D28::kGlide, {16.0, -2.0, -0.34375, 0.0625}},
        {"glide 4", D28::kGlide + 32, {16.0, -6.0, -0.34375, 0.1953125}},
        {"rising 2", D28::kRisingTakeOff + 16, {3.0, -0.046875, 7.0, -0.4375}},
        {"first arc 4", D28::kFirstArc + 32, {4.0, -0.078125, 2.0, -0.03125}},
        {"second arc 0", D28::kSecondArc, {2.0, -0.03125, 6.0, -0.375}},
        {"second arc 4", D28::kSecondArc + 32, {4.0, -0.078125, 8.0, -0.5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(long28(r.offset + 4 * i), fx(r.values[i])) << i;
    }
    constexpr s16 kHeights[3] = {96, 64, 48}, kLimits[3] = {32, 48, 64};
    constexpr u8 kProtection[3] = {4, 13, 27};
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(word28(D28::kGlideHeights + 2 * s), kHeights[s]);
        EXPECT_EQ(byte28(D28::kKickProtection + s), kProtection[s]);
        EXPECT_EQ(word28(D28::kStandLimit + 2 * s), kLimits[s]);
        EXPECT_EQ(byte28(D28::kSlamAttacks + 2 * s), 58 + 2 * s);
        EXPECT_EQ(byte28(D28::kSlamAttacks + 2 * s + 1), 57 + 2 * s);
    }
}

// The leap kick's first arc writes vx, ax of its strength and vy, ay of the next row: strength 4
// reads a row of its own, never past the table.
TEST_F(Slot28Test, FirstArcHoldsTheRowAfterStrengthFour) {
    static_assert(D28::kFirstArc + 16 * kS28FirstArcRows <= D28::kSecondArc);
    EXPECT_EQ(long28(D28::kFirstArc + 3 * 16 + 8), fx(2.0));
    EXPECT_EQ(long28(D28::kFirstArc + 3 * 16 + 12), fx(-0.03125));
    // Each next row's vy, ay is the table's own vy, ay of that strength.
    EXPECT_EQ(long28(D28::kFirstArc + 16 + 8), fx(4.0));
    EXPECT_EQ(long28(D28::kFirstArc + 32 + 8), fx(2.0));
}

TEST_F(Slot28Test, HoverTargetsComeThreeOrTwoTimesInThirtyTwo) {
    std::array<int, kS28HoverTargetCount> seen{};
    for (u32 i = 0; i < 32; ++i) {
        const u8 k = byte28(D28::kHoverChoice + i);
        ASSERT_LT(k, kS28HoverTargetCount);
        ++seen[k];
    }
    for (u32 k = 0; k < kS28HoverTargetCount; ++k)
        EXPECT_EQ(seen[k], k < 8 ? 3 : 2) << k;
    const s16 heights[4] = {112, 88, 64, 40};
    for (u32 k = 0; k < kS28HoverTargetCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(word28(D28::kHoverTargets + 4 * k), k < 4 ? -80 : k < 8 ? 80 : 0);
        EXPECT_EQ(word28(D28::kHoverTargets + 4 * k + 2), heights[k % 4]);
    }
}

TEST_F(Slot28Test, WinPoseListsByFlag) {
    const u8 choice[16] = {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(byte28(D28::kWinPoseChoice + i), choice[i]) << i;
    const u8 clear[6] = {0x23, 0x24, 0x24, 0x26, 0x27, 0x23}, set[6] = {0x23, 0x25, 0x25, 0x26, 0x27, 0x23};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(byte28(D28::kWinPoseAnimation + k), clear[k]) << k;
        EXPECT_EQ(byte28(D28::kWinPoseAnimation + 6 + k), set[k]) << k;
    }
}

} // namespace
