/*
 * Checks that the chars1 data section claims exactly its own range, and that the column writers
 * change a single cell of the character table and refuse cells outside it.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

// Only its address matters: it gives the table a handle that can be recognised.
void marker() {}

class Chars1DataTest : public chars1::Chars1Test {};

TEST_F(Chars1DataTest, TheSectionClaimsItsWholeRangeAndNoMore) {
    // Alone: the sections below and above may end and start right at its edges.
    removeInstalledConvertedData();
    ASSERT_TRUE(registerChars1Data());
    const u8 byte = 1;
    // The first and last bytes of the section are already taken, so installing there fails; the
    // bytes directly outside are free and accept a block.
    EXPECT_FALSE(installConvertedDataBlock(kChars1DataSectionOffset, &byte, 1));
    EXPECT_FALSE(installConvertedDataBlock(kChars1DataSectionOffset + kChars1DataSectionSize - 1, &byte, 1));
    EXPECT_TRUE(installConvertedDataBlock(kChars1DataSectionOffset - 1, &byte, 1));
    EXPECT_TRUE(installConvertedDataBlock(kChars1DataSectionOffset + kChars1DataSectionSize, &byte, 1));
}

TEST_F(Chars1DataTest, AColumnWriterWritesOnlyItsSlotAndRefusesCellsOutsideTheTable) {
    const BoardAddress row = characterRow(CharacterRow::victoryRoutineRow);
    // Read before the write, so that a spill from slot 5 into its neighbour would show.
    const u32 before = characterTableEntry(row, 6);
    ASSERT_TRUE(writeCharacterRoutine(CharacterRow::victoryRoutineRow, 5, &marker));
    EXPECT_EQ(characterTableEntry(row, 5), routineHandle(&marker));
    EXPECT_EQ(characterTableEntry(row, 6), before);
    // Slot 31 is the last one in a row and must still be accepted.
    ASSERT_TRUE(writeCharacterLong(CharacterRow::cancelWindowRow, 31, 0x1234));
    EXPECT_EQ(characterTableEntry(characterRow(CharacterRow::cancelWindowRow), 31), 0x1234u);

    // Slot 32 would be the next row's slot 0; the row after the last would be the walk speeds.
    const u32 nextRowFirst = characterTableEntry(characterRow(CharacterRow::normalAttackRow), 0);
    EXPECT_FALSE(writeCharacterLong(CharacterRow::commandInputRow, 32, 0xDEAD));
    EXPECT_EQ(characterTableEntry(characterRow(CharacterRow::normalAttackRow), 0), nextRowFirst);
    const u32 walk = read32(playersData(PlayersData::kWalkSpeedTables));
    EXPECT_FALSE(writeCharacterLong(CharacterRow::count, 0, 0xDEAD));
    EXPECT_EQ(read32(playersData(PlayersData::kWalkSpeedTables)), walk);
}

} // namespace
