/*
 * Tests how the converted data image is assembled: blocks and builder functions are installed
 * first, and loadConvertedGameData then puts them into the image. Installing rejects blocks that
 * overlap or leave the image, and accepts an exact repeat. The fixture removes installed data
 * before and after each test, so the offsets used here do not collide between tests.
 */
#include "game/program/base/converted_game_data.h"

#include "board_fixture.h"

using namespace board;

namespace {

class ConvertedData : public BoardTest {};

// Never called; it only gives the tests a routine whose handle can be stored and compared.
void routineX() {}

const u8 kBlockA[] = {1, 2, 3, 4};
const u8 kBlockB[] = {9, 9};

// Stores a routine handle and an address that points back into the image, the two kinds of value
// that are known only at run time.
void buildRows() {
    writeConvertedRoutine(0x2000, &routineX);
    writeConvertedLong(0x2004, convertedDataAddress(0x1000));
}

// Counts its runs: a builder installed twice runs once.
u32 gCountedBuilds = 0;
void countBuild() {
    ++gCountedBuilds;
}

TEST_F(ConvertedData, InstalledBlocksAndBuildersMakeTheImage) {
    ASSERT_TRUE(installConvertedDataBlock(0x1000, kBlockA, sizeof kBlockA));
    ASSERT_TRUE(installConvertedDataBuilder(&buildRows));
    ASSERT_TRUE(installConvertedDataBuilder(&countBuild));
    ASSERT_TRUE(installConvertedDataBuilder(&countBuild));
    // Reset after installing and before loading, so the count covers the runs of this load alone.
    gCountedBuilds = 0;
    loadConvertedGameData();
    // The bytes 1, 2, 3, 4 read as one long in host order, lowest byte first.
    EXPECT_EQ(read32(convertedDataAddress(0x1000)), 0x04030201u);
    EXPECT_EQ(read32(convertedDataAddress(0x2000)), routineHandle(&routineX));
    // An address held in the data leads back to the data.
    EXPECT_EQ(read8(read32(convertedDataAddress(0x2004)) + 2), 3);
    EXPECT_EQ(gCountedBuilds, 1u);
    EXPECT_EQ(faultCount(), 0u);

    removeInstalledConvertedData();
    // Removing only forgets the blocks and builders as far as this test goes; the zero is read
    // after a new load.
    loadConvertedGameData();
    EXPECT_EQ(read32(convertedDataAddress(0x1000)), 0u);
}

TEST_F(ConvertedData, BlocksThatOverlapOrLeaveTheImageAreRefused) {
    ASSERT_TRUE(installConvertedDataBlock(0x1000, kBlockA, sizeof kBlockA));
    // kBlockA covers 0x1000 to 0x1003, so this start hits its last byte and the next one, at
    // 0x0FFF, hits its first.
    EXPECT_FALSE(installConvertedDataBlock(0x1003, kBlockB, sizeof kBlockB));
    EXPECT_FALSE(installConvertedDataBlock(0x0FFF, kBlockB, sizeof kBlockB));
    EXPECT_FALSE(installConvertedDataBlock(kBaseDataSectionOffset + 0x10, kBlockB, sizeof kBlockB));
    EXPECT_FALSE(installConvertedDataBlock(kConvertedGameDataSize - 1, kBlockB, sizeof kBlockB));
    // An offset this large wraps to a small end when the size is added in 32 bits, and must still
    // be refused.
    EXPECT_FALSE(installConvertedDataBlock(0xFFFFFFFF, kBlockB, sizeof kBlockB));
    EXPECT_FALSE(installConvertedDataBlock(0x3000, nullptr, 4));
    // Starts right after kBlockA ends: blocks may touch, but not share a byte.
    EXPECT_TRUE(installConvertedDataBlock(0x1004, kBlockB, sizeof kBlockB));
    EXPECT_EQ(mLog.lines().size(), 6u);
    // The same block and builder once more (a game area started again) are in already, once.
    EXPECT_TRUE(installConvertedDataBlock(0x1000, kBlockA, sizeof kBlockA));
    // The same offset with other bytes is a conflict, not a repeat, and adds the seventh log line.
    EXPECT_FALSE(installConvertedDataBlock(0x1000, kBlockB, sizeof kBlockB));
    EXPECT_EQ(mLog.lines().size(), 7u);
    // A long needs four bytes and only two remain; the word on the next line fits exactly.
    EXPECT_FALSE(writeConvertedLong(kConvertedGameDataSize - 2, 0));
    EXPECT_TRUE(writeConvertedWord(kConvertedGameDataSize - 2, 0x1234));
    EXPECT_EQ(read16(convertedDataAddress(kConvertedGameDataSize - 2)), 0x1234);
}

TEST_F(ConvertedData, CharacterTableRowsHoldOneLongASlot) {
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        writeConvertedLong(0x3000 + slot * 4, 0x10000u * slot);
    }
    const BoardAddress row = convertedDataAddress(0x3000);
    EXPECT_EQ(characterTableEntry(row, 0), 0u);
    EXPECT_EQ(characterTableEntry(row, 31), 0x1F0000u);
    // One row further on nothing was written. A row size shorter than the slots would land among
    // the nonzero entries.
    EXPECT_EQ(characterTableEntry(row + kCharacterTableRowSize, 0), 0u);
}

} // namespace
