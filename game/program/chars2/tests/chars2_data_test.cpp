#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/chars2_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Chars2DataTest : public chars2::Chars2Test {};

TEST_F(Chars2DataTest, TheSectionClaimsItsWholeRangeAndNoMore) {
    const u8 byte = 1;
    EXPECT_FALSE(installConvertedDataBlock(kChars2DataSectionOffset, &byte, 1));
    EXPECT_FALSE(installConvertedDataBlock(kChars2DataSectionOffset + kChars2DataSectionSize - 1, &byte, 1));
    EXPECT_TRUE(installConvertedDataBlock(kChars2DataSectionOffset - 1, &byte, 1));
    EXPECT_TRUE(installConvertedDataBlock(kChars2DataSectionOffset + kChars2DataSectionSize, &byte, 1));
}

TEST_F(Chars2DataTest, EachSlotAreaFollowsTheSharedOneInsideTheSection) {
    EXPECT_EQ(chars2SlotArea(13), 0x8000u);
    for (u32 slot = kChars2FirstSlot; slot < kChars2LastSlot; ++slot)
        EXPECT_EQ(chars2SlotArea(slot + 1) - chars2SlotArea(slot), kChars2SlotAreaSize) << slot;
    EXPECT_EQ(chars2SlotArea(kChars2LastSlot) + kChars2SlotAreaSize, kChars2DataSectionSize);
}

} // namespace
