/*
 * Exercises the board's address space through its typed reads and writes, its resolve and peek
 * calls and its fault counters. Each test starts from the fixture's cleared memory and zeroed
 * counters, so the expected counts are exact. Because a refused read gives 0, just as cleared
 * memory does, the tests fill memory with a pattern or check the fault count to tell the two
 * apart. Graphics banks are mapped by the test that needs them and unmapped again before it ends.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_globals.h"

#include "board_fixture.h"
#include "game/program/base/routine.h"

#include <cstring>
#include <vector>

using namespace board;

namespace {

class AddressSpace : public BoardTest {
protected:
    // Everything a stray write could reach.
    std::vector<u8> snapshot() const {
        // Board memory, converted data and save areas are joined into one vector, so a single
        // comparison covers all three.
        std::vector<u8> bytes(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
        const u8* data = resolveRead(convertedDataAddress(0), kConvertedGameDataSize);
        bytes.insert(bytes.end(), data, data + kConvertedGameDataSize);
        const u32 areas = kRegisterSaveAreaCount * sizeof(RegisterSaveArea);
        const u8* saved = resolveRead(registerSaveAreaAddress(0), areas);
        bytes.insert(bytes.end(), saved, saved + areas);
        return bytes;
    }
};

TEST_F(AddressSpace, BoardMemoryHoldsWordsAndLongsInHostOrder) {
    write16(boardAddress(0x100), 0x1234);
    EXPECT_EQ(gBoardMemory.bytes[0x100], 0x34);
    EXPECT_EQ(gBoardMemory.bytes[0x101], 0x12); // the high byte of a word at X is at X + 1
    write32(boardAddress(0x200), 0x89ABCDEF);
    EXPECT_EQ(read8(boardAddress(0x200)), 0xEF);
    EXPECT_EQ(read16(boardAddress(0x202)), 0x89AB);
    EXPECT_EQ(read32(boardAddress(0x200)), 0x89ABCDEFu);
    // A5 points 0x8000 bytes into work RAM, so A5 + 0x81 must land at byte 0x8081.
    write8(kA5Address + 0x81, 0x5A); // the address is the point
    EXPECT_EQ(gBoardMemory.bytes[0x8081], 0x5A);
    // Odd addresses are fine: the host has no alignment rule.
    write32(boardAddress(0x301), 0x01020304);
    EXPECT_EQ(read32(boardAddress(0x301)), 0x01020304u);
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(AddressSpace, BoardOrderWordsPutTheHighByteFirst) {
    // A TaskSlot's first word: the state byte at +0, the counter at +1.
    const BoardAddress slot = workRamGlobal(WorkRamGlobals::kTaskTable);
    write16BoardOrder(slot, 0x0C00);
    EXPECT_EQ(read8(slot), 0x0C);
    EXPECT_EQ(read8(slot + 1), 0x00);
    write8(slot + 1, 0x05);
    EXPECT_EQ(read16BoardOrder(slot), 0x0C05);
    // The same two bytes, 0x0C then 0x05, read in host order give 0x050C: the two word accessors
    // are not interchangeable on one location.
    EXPECT_EQ(read16(slot), 0x050C);
}

TEST_F(AddressSpace, LastBytesOfEachRegionAreReachable) {
    write8(boardAddress(kBoardMemorySize - 1), 0x77);
    EXPECT_EQ(read8(boardAddress(kBoardMemorySize - 1)), 0x77);
    // The last long starts 4 bytes before the end; starting one byte later would make it straddle
    // the region and be refused.
    write32(boardAddress(kBoardMemorySize - 4), 0xA1B2C3D4);
    EXPECT_EQ(read32(boardAddress(kBoardMemorySize - 4)), 0xA1B2C3D4u);
    const BoardAddress lastArea = registerSaveAreaAddress(kRegisterSaveAreaCount - 1);
    write32(lastArea + sizeof(RegisterSaveArea) - 4, 0x1234);
    EXPECT_EQ(read32(lastArea + sizeof(RegisterSaveArea) - 4), 0x1234u);
    EXPECT_EQ(read32(convertedDataAddress(kConvertedGameDataSize - 4)), 0u);
    // The read of the converted data above expects 0, which a refused read would give as well.
    // Only the zero fault count shows that the address was really reached.
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(AddressSpace, GapsReadZeroWriteNothingAndAreCounted) {
    // The list mixes the edges of each region with addresses far from all of them. At 0xFFFFFFFC a
    // 4-byte access ends exactly at 2^32, so an end computed in 32 bits wraps to 0 and must not
    // pass for a small one.
    const BoardAddress gaps[] = {
        0,                                               // address 0
        0x7FFF,                                          // a 16-bit value without bit 15
        kBoardMemoryBase - 1,                            // just below BoardMemory
        boardAddress(kBoardMemorySize),                  // just past it
        convertedDataAddress(kConvertedGameDataSize),    // past the converted data
        registerSaveAreaAddress(kRegisterSaveAreaCount), // past the save areas
        kDoNothingHandle,                                // routine handles are no memory
        graphicsBankAddress(0),                          // a bank that is not mapped
        0x10000000,
        0xFFFFFFFC,
    };
    // Fill what could be hit so that a stray write would show.
    std::memset(gBoardMemory.bytes, 0xA5, kBoardMemorySize);
    // Taken after the fill, so the comparison at the end sees changes made by the gap accesses
    // alone.
    const std::vector<u8> before = snapshot();
    for (BoardAddress gap : gaps) {
        // Cleared for each gap, so the three reads, three writes and last address belong to this
        // gap.
        clearAddressSpaceFaults();
        EXPECT_EQ(read8(gap), 0) << std::hex << gap;
        EXPECT_EQ(read16(gap), 0) << std::hex << gap;
        EXPECT_EQ(read32(gap), 0u) << std::hex << gap;
        write8(gap, 0x11);
        write16(gap, 0x2222);
        write32(gap, 0x33333333);
        EXPECT_EQ(addressSpaceFaults().reads, 3u) << std::hex << gap;
        EXPECT_EQ(addressSpaceFaults().writes, 3u) << std::hex << gap;
        EXPECT_EQ(addressSpaceFaults().lastAddress, gap);
    }
    EXPECT_TRUE(snapshot() == before) << "a write into a gap changed memory";
}

TEST_F(AddressSpace, AccessesThatStraddleARegionEndAreGaps) {
    // With all bytes at 0xFF, a read that returned only the part inside the region would be
    // nonzero.
    std::memset(gBoardMemory.bytes, 0xFF, kBoardMemorySize);
    EXPECT_EQ(read16(boardAddress(kBoardMemorySize - 1)), 0);
    EXPECT_EQ(read32(boardAddress(kBoardMemorySize - 2)), 0u);
    // Straddles the start instead: two of the four bytes lie below the region and two inside it.
    EXPECT_EQ(read32(kBoardMemoryBase - 2), 0u);
    // Three of the four bytes would fit, yet the last byte stays 0xFF below: an access is refused
    // whole, never cut short.
    write32(boardAddress(kBoardMemorySize - 3), 0);
    EXPECT_EQ(gBoardMemory.bytes[kBoardMemorySize - 1], 0xFF);
    EXPECT_EQ(addressSpaceFaults().reads, 3u);
    EXPECT_EQ(addressSpaceFaults().writes, 1u);
}

TEST_F(AddressSpace, ConvertedGameDataIsReadOnlyToTheGameProgram) {
    const BoardAddress first = convertedDataAddress(kBaseDataSectionOffset);
    const u8 value = read8(first);
    // Writes a value that differs from the stored one, so a write that got through would show.
    write8(first, value + 1);
    write32(first, 0);
    EXPECT_EQ(read8(first), value);
    EXPECT_EQ(addressSpaceFaults().writes, 2u);
    // Checked after the fault count, because a refused resolve for writing counts as a write fault
    // too and would make it 3.
    EXPECT_EQ(resolveWrite(first, 1), nullptr);
    // Asks for the full image size starting at the base section, which can succeed only while that
    // section starts at offset 0.
    EXPECT_NE(resolveRead(first, kConvertedGameDataSize), nullptr);
}

TEST_F(AddressSpace, ResolveGivesHostViewsOnlyInsideOneRegion) {
    EXPECT_EQ(resolveRead(boardAddress(0), kBoardMemorySize), gBoardMemory.bytes);
    EXPECT_EQ(resolveWrite(boardAddress(kTileLayer2Offset), kTileLayerSize),
              gBoardMemory.bytes + kTileLayer2Offset);
    EXPECT_EQ(faultCount(), 0u);
    // Only 0x10 bytes remain from this address, so a view of 0x11 is refused although its start is
    // valid.
    EXPECT_EQ(resolveRead(boardAddress(kBoardMemorySize - 0x10), 0x11), nullptr);
    EXPECT_EQ(resolveWrite(0, 4), nullptr);
    EXPECT_EQ(resolveRead(0x30000000, 1), nullptr);
    // Two refused views for reading and one for writing; resolve calls share the counters of the
    // plain accesses.
    EXPECT_EQ(addressSpaceFaults().reads, 2u);
    EXPECT_EQ(addressSpaceFaults().writes, 1u);
}

TEST_F(AddressSpace, GraphicsBanksAreMappedReadOnly) {
    std::vector<u8> bank(0x1000);
    bank[0x10] = 0x42;
    ASSERT_TRUE(mapGraphicsBank(2, bank.data(), static_cast<u32>(bank.size())));
    EXPECT_EQ(read8(graphicsBankAddress(2) + 0x10), 0x42); // the address is the point
    write8(graphicsBankAddress(2) + 0x10, 0);              // the address is the point
    EXPECT_EQ(bank[0x10], 0x42);
    EXPECT_EQ(read8(graphicsBankAddress(2) + 0x1000), 0); // past the mapped size: the address is the point
    EXPECT_EQ(read8(graphicsBankAddress(1)), 0);          // another bank
    // The three faults are the write to the mapped bank, the read past its 0x1000 bytes and the
    // read from bank 1, which is not mapped.
    EXPECT_EQ(faultCount(), 3u);
    // Mapping null takes the bank out, done while the vector still exists. The address that gave
    // 0x42 then reads 0.
    ASSERT_TRUE(mapGraphicsBank(2, nullptr, 0));
    EXPECT_EQ(read8(graphicsBankAddress(2) + 0x10), 0); // the address is the point
    // Bank numbers run from 0 to kGraphicsBankCount - 1, so the count itself is the first one
    // refused.
    EXPECT_FALSE(mapGraphicsBank(kGraphicsBankCount, bank.data(), 1));
}

TEST_F(AddressSpace, PeekReadsWithoutCountingAMiss) {
    std::vector<u8> bank(0x100);
    bank[0xFF] = 7;
    ASSERT_TRUE(mapGraphicsBank(1, bank.data(), static_cast<u32>(bank.size())));
    const u8* last = peekRead(graphicsBankAddress(1) + 0xFF, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 7);
    // The view would cover 0xFF and 0x100, while the bank ends after 0xFF.
    EXPECT_EQ(peekRead(graphicsBankAddress(1) + 0xFF, 2), nullptr); // runs past the mapped size
    EXPECT_EQ(peekRead(graphicsBankAddress(3), 1), nullptr);        // nothing mapped there
    EXPECT_EQ(peekRead(0, 4), nullptr);
    // Three of the four peeks missed, and none was counted. This is the difference from
    // resolveRead, which counts each miss.
    EXPECT_EQ(faultCount(), 0u);
    ASSERT_TRUE(mapGraphicsBank(1, nullptr, 0));
}

TEST_F(AddressSpace, OnlyTheFirstFaultIsLogged) {
    // Counting and logging are separate: each of the hundred reads raises the counter, but one
    // line reaches the log.
    for (int i = 0; i < 100; ++i) {
        read8(0);
    }
    EXPECT_EQ(addressSpaceFaults().reads, 100u);
    const std::vector<std::string> lines = mLog.lines();
    // mLog also holds what SetUp logged, so exactly one line means that SetUp logged nothing. The
    // ASSERT guards the lines[0] access that follows.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("0x00000000"), std::string::npos) << lines[0];
}

} // namespace
