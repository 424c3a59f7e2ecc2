/*
 * Tests the register helpers, from writes to part of a register and word-to-address conversion to
 * counted loops and the flag tests, and then the save areas that hold a whole register file. The
 * helper tests run without the fixture, since they need no board memory and set the values they
 * depend on. The save area tests use it, because save and restore go through board addresses and
 * report bad ones as faults.
 */
#include "game/program/base/cpu_registers.h"

#include "board_fixture.h"

#include <cstring>
#include <iterator>

using namespace board;

namespace {

TEST(CpuRegisters, ByteAndWordWritesKeepTheOtherBits) {
    struct Case {
        u32 before;
        bool word;
        u32 value;
        u32 after;
    };
    const Case cases[] = {
        {0x12345678, false, 0x80, 0x12345680},
        {0x12345678, false, 0x1FF, 0x123456FF}, // only the low 8 bits of the value count
        {0x00000000, false, 0x7F, 0x0000007F},  // a byte into a cleared register is a clean index
        {0x12345678, true, 0x8000, 0x12348000},
        {0xFFFFFFFF, true, 0x0001, 0xFFFF0001},
    };
    for (const Case& c : cases) {
        u32 reg = c.before;
        if (c.word) {
            setLowWord(reg, c.value);
        } else {
            setLowByte(reg, c.value);
        }
        EXPECT_EQ(reg, c.after) << std::hex << c.before << " <- " << c.value;
    }
    EXPECT_EQ(lowByte(0x12345680), 0x80);
    EXPECT_EQ(lowWord(0x12348000), 0x8000);
    EXPECT_EQ(signExtendByte(0x80), -128);
    EXPECT_EQ(signExtendWord(0x12348000), -32768);
}

TEST(CpuRegisters, WordLoadedIntoAnAddressRegister) {
    struct Case {
        u32 word;
        BoardAddress address;
    };
    // Bit 15 decides the case: without it the word is used unchanged, with it the word becomes an
    // offset into board work RAM. A plain sign extension would give 0xFFFF8000 for 0x8000, not A5.
    const Case cases[] = {
        {0x7FFF, 0x7FFF}, // stays as it is
        {0x0000, 0x0000},
        {0x8000, kA5Address}, // work RAM offset 0x8000: A5
        {0x8010, boardAddress(0x8010)},
        {0xFFFF, boardAddress(0xFFFF)},
        {0xABCD8000, kA5Address}, // only the low 16 bits are loaded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressFromWord(c.word), c.address) << std::hex << c.word;
    }
    EXPECT_EQ(kA5Address, boardAddress(kWorkRamOffset + 0x8000));
    // An address stored as 16 bits and loaded back is the same work-RAM location.
    for (u32 offset : {0x8000u, 0x9ABCu, 0xFFFEu}) {
        EXPECT_EQ(addressFromWord(wordFromAddress(boardAddress(offset))), boardAddress(offset));
    }
}

TEST(CpuRegisters, CountedLoopRunsCountPlusOneTimes) {
    struct Case {
        u32 reg;
        int passes;
    };
    // The loop ends when the low word passes below 0. From 0xABCD0002 it goes 1, 0, 0xFFFF, which
    // makes three passes, and a low word of 0xFFFF runs 0x10000 times.
    const Case cases[] = {{0xABCD0002, 3}, {0xABCD0000, 1}, {0x00007FFF, 0x8000}, {0x1234FFFF, 0x10000}};
    for (const Case& c : cases) {
        u32 reg = c.reg;
        int passes = 0;
        do {
            ++passes;
        } while (countDown(reg));
        EXPECT_EQ(passes, c.passes) << std::hex << c.reg;
        // The borrow stops at bit 15, so the high half of the counter is the same after the loop.
        EXPECT_EQ(reg, (c.reg & 0xFFFF0000u) | 0xFFFFu) << std::hex << c.reg;
    }
}

TEST(CpuRegisters, TestFlagsSignExtendAtTheirWidth) {
    // Starts nonzero so that the clearing of the carry by the test can be seen.
    gCpu.flagCarry = -1;
    // Only the low byte 0x80 counts, which is -128; the 0x12 above it is ignored.
    testByteFlags(0x1280);
    EXPECT_EQ(gCpu.flagResult, -128);
    EXPECT_EQ(gCpu.flagCarry, 0);
    testWordFlags(0x00018000);
    EXPECT_EQ(gCpu.flagResult, -32768);
    // The low word is 0, so the result is 0 although the long is not.
    testWordFlags(0x00010000);
    EXPECT_EQ(gCpu.flagResult, 0);
    testLongFlags(0x80000000);
    EXPECT_LT(gCpu.flagResult, 0);
}

class RegisterSaveAreas : public BoardTest {};

TEST_F(RegisterSaveAreas, SaveAndRestoreEveryField) {
    // Gives each 32-bit field its own value without naming the fields, so two fields swapped in
    // saving or restoring would show.
    u32 words[sizeof(CpuRegisterFile) / 4];
    for (u32 i = 0; i < std::size(words); ++i) {
        words[i] = 0x11110000u + i;
    }
    CpuRegisterFile original;
    std::memcpy(&original, words, sizeof original);
    gCpu = original;
    ASSERT_TRUE(saveRegisterFile(registerSaveAreaAddress(3)));
    // Cleared in between, so the values compared below can only have come from the save area.
    gCpu = {};
    ASSERT_TRUE(restoreRegisterFile(registerSaveAreaAddress(3)));
    EXPECT_EQ(std::memcmp(&gCpu, &original, sizeof original), 0);

    // The area is board memory of its own: its layout is D0-D8, A0-A8, then the flags.
    const BoardAddress area = registerSaveAreaAddress(3);
    // Reading the area through the address space checks the stored layout, which a matching save
    // and restore pair alone would not reveal.
    EXPECT_EQ(read32(area), original.D0);
    EXPECT_EQ(read32(area + offsetof(RegisterSaveArea, A5)), original.A5);
    EXPECT_EQ(read32(area + offsetof(RegisterSaveArea, flagCarry)), static_cast<u32>(original.flagCarry));
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(RegisterSaveAreas, AreasAreSeparate) {
    gCpu.D0 = 1;
    saveRegisterFile(registerSaveAreaAddress(0));
    gCpu.D0 = 2;
    // Saved between the save and the restore of area 0, as a nested save would be; area 0 must
    // still hold 1 afterwards.
    saveRegisterFile(registerSaveAreaAddress(kVerticalBlankSaveArea));
    restoreRegisterFile(registerSaveAreaAddress(0));
    EXPECT_EQ(gCpu.D0, 1u);
    restoreRegisterFile(registerSaveAreaAddress(kVerticalBlankSaveArea));
    EXPECT_EQ(gCpu.D0, 2u);
}

TEST_F(RegisterSaveAreas, AnAddressThatStartsNoAreaChangesNothing) {
    // The list holds address 0, the end of the areas, a place inside area 2 that is not its start,
    // and ordinary work RAM. The last two are valid memory, so being reachable is not enough.
    const BoardAddress bad[] = {0, registerSaveAreaAddress(kRegisterSaveAreaCount),
                                registerSaveAreaAddress(2) + 4, kA5Address};
    gCpu.D3 = 0x33;
    for (BoardAddress address : bad) {
        // Taken anew for each address, because the count keeps growing: the failed save and the
        // failed restore add one fault each.
        const u64 before = faultCount();
        EXPECT_FALSE(saveRegisterFile(address)) << std::hex << address;
        EXPECT_FALSE(restoreRegisterFile(address)) << std::hex << address;
        EXPECT_EQ(faultCount(), before + 2) << std::hex << address;
    }
    // A refused restore must leave the registers as they were.
    EXPECT_EQ(gCpu.D3, 0x33u);
    for (u32 offset = 0; offset < kWorkRamSize; ++offset) {
        // Work RAM was cleared by SetUp, so a refused save that wrote there anyway would leave a
        // nonzero byte, most likely near A5.
        ASSERT_EQ(gBoardMemory.bytes[offset], 0) << "work RAM changed at " << offset;
    }
}

} // namespace
