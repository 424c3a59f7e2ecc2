/*
 * Checks the layout of the two character data sections after the fixture has loaded them. One test
 * probes the edges of each claimed range by trying to install single bytes, the other checks that
 * the slot areas fill their section.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_data.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Chars2DataTest : public chars2::Chars2Test {};

TEST_F(Chars2DataTest, EachSectionClaimsItsWholeRangeAndNoMore) {
    struct Section {
        const char* name;
        u32 offset, size;
    };
    const Section sections[] = {{"slots 13-24", kChars2DataSectionOffset, kChars2DataSectionSize},
                                {"slots 25-31", kChars3DataSectionOffset, kChars3DataSectionSize}};
    const u8 byte = 1;
    for (const Section& s : sections) {
        SCOPED_TRACE(s.name);
        // The first and last bytes must be refused as already claimed, while the bytes just
        // outside must still be free.
        EXPECT_FALSE(installConvertedDataBlock(s.offset, &byte, 1));
        EXPECT_FALSE(installConvertedDataBlock(s.offset + s.size - 1, &byte, 1));
        EXPECT_TRUE(installConvertedDataBlock(s.offset - 1, &byte, 1));
        EXPECT_TRUE(installConvertedDataBlock(s.offset + s.size, &byte, 1));
    }
}

TEST_F(Chars2DataTest, EachSlotAreaFollowsTheSharedOneInsideTheSection) {
    EXPECT_EQ(chars2SlotArea(13), 0x8000u);
    // Stops one short of the last slot because each pass also reads slot + 1; the last area is
    // checked against the section's end below.
    for (u32 slot = kChars2FirstSlot; slot < kChars2LastSlot; ++slot)
        EXPECT_EQ(chars2SlotArea(slot + 1) - chars2SlotArea(slot), kChars2SlotAreaSize) << slot;
    EXPECT_EQ(chars2SlotArea(kChars2LastSlot) + kChars2SlotAreaSize, kChars2DataSectionSize);
}

} // namespace
