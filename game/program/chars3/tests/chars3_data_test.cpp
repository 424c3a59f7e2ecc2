/*
 * Installs one byte at each edge of the chars3 data section: the first and last offsets inside it
 * must be refused, and the offsets directly before and after it accepted.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_data.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Chars3DataTest : public chars2::Chars2Test {};

TEST_F(Chars3DataTest, TheSectionClaimsItsWholeRangeAndNoMore) {
    const u8 byte = 1;
    EXPECT_FALSE(installConvertedDataBlock(kChars3DataSectionOffset, &byte, 1));
    EXPECT_FALSE(installConvertedDataBlock(kChars3DataSectionOffset + kChars3DataSectionSize - 1, &byte, 1));
    EXPECT_TRUE(installConvertedDataBlock(kChars3DataSectionOffset - 1, &byte, 1));
    // Offset plus size is already one past the last byte.
    EXPECT_TRUE(installConvertedDataBlock(kChars3DataSectionOffset + kChars3DataSectionSize, &byte, 1));
}

} // namespace
