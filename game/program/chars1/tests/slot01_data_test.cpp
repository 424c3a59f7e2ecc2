/*
 * Reads slot 1's tables out of chars1Data and checks selected entries, then calls c1RiseOffset to
 * show how a cue picks an entry and what an index past the table gives.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Slot1DataTest : public chars1::Chars1Test {};

u32 dataLong(u32 offset) {
    return read32(chars1Data(offset));
}

TEST_F(Slot1DataTest, TheRiseSpeedsHaveARowForANegativeLevelAndOneForTheOthers) {
    using D = Slot1Data;
    // (vx, vy) of the heavy rise: 12.0, 10.0 at level 0xFF, 11.0, 10.0 at the others.
    EXPECT_EQ(dataLong(D::kRiseSpeeds + 4 * 4), 12u << 16);
    EXPECT_EQ(dataLong(D::kRiseSpeeds + 4 * 5), 10u << 16);
    // A row is 24 bytes, three (vx, vy) pairs of longs, so the second row starts at +24 and longs
    // 4 and 5 are its last pair.
    EXPECT_EQ(dataLong(D::kRiseSpeeds + 24 + 4 * 4), 11u << 16);
    EXPECT_EQ(dataLong(D::kRiseSpeeds + 24 + 4 * 5), 10u << 16);
    EXPECT_EQ(dataLong(D::kRiseSpeeds + 24 + 4 * 1), 0x00059000u) << "5.5625";
    EXPECT_EQ(read16(chars1Data(D::kReachA + 4)), 56u);
    EXPECT_EQ(read16(chars1Data(D::kReachB + 4)), 24u);
}

TEST_F(Slot1DataTest, TheChanceMasksWidenOneBitEveryTwoPowerLevels) {
    // The masks run 1, 3, 7 and so on, each held for two entries, so the sixteenth, 0xFFFF, fills
    // entries 30 and 31.
    u32 expected = 1;
    for (u32 i = 0; i < kChanceMaskCount; i += 2) {
        EXPECT_EQ(dataLong(Slot1Data::kChanceMasks + 4 * i), expected) << i;
        EXPECT_EQ(dataLong(Slot1Data::kChanceMasks + 4 * i + 4), expected) << i + 1;
        expected = expected * 2 + 1;
    }
    EXPECT_EQ(dataLong(Slot1Data::kChanceMasks + 4 * 31), 0xFFFFu);
}

TEST_F(Slot1DataTest, TheRiseOffsetsReadFourEntriesAndCheckALargerCue) {
    // The index is bits 1 to 3 of the cue: 0x37 gives 3 like cue 6, and 0xF1 gives 0.
    const struct {
        u8 cue;
        s16 offset;
    } cases[] = {{0, 0}, {1, 0}, {2, -21}, {4, -46}, {6, -35}, {0x37, -35}, {0xF1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c1RiseOffset(c.cue), c.offset) << int{c.cue};
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    {
        BadJumpAssertionsOff off;
        EXPECT_EQ(c1RiseOffset(0x08), 0) << "index 4 reads entry 0";
        EXPECT_EQ(c1RiseOffset(0x0E), 0) << "index 7 reads entry 0";
    }
    EXPECT_EQ(addressSpaceFaults().calls, 2u);
    // The two faults were provoked on purpose and are cleared so that they do not outlive the
    // test.
    clearAddressSpaceFaults();
}

} // namespace
