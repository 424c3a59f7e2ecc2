#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/tests/board_fixture.h"
#include "game/program/services/services_data.h"

#include <gtest/gtest.h>

// A fresh board with the services' data installed. Every test ends with no access outside the
// address space unless it says it expects one.
class ServicesTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ASSERT_TRUE(board::registerServicesData());
        board::loadConvertedGameData();
        board::clearAddressSpaceFaults();
    }

    void TearDown() override {
        if (!mFaultsExpected) {
            EXPECT_EQ(faultCount(), 0u)
                << "last address 0x" << std::hex << board::addressSpaceFaults().lastAddress;
        }
        BoardTest::TearDown();
    }

    void expectFaults() { mFaultsExpected = true; }

    static board::BoardAddress wram(s32 a5Offset) { return board::workRamGlobal(a5Offset); }
    static u8 wram8(s32 a5Offset) { return board::read8(wram(a5Offset)); }
    static u16 wram16(s32 a5Offset) { return board::read16(wram(a5Offset)); }
    static u32 wram32(s32 a5Offset) { return board::read32(wram(a5Offset)); }
    static void setWram8(s32 a5Offset, u8 v) { board::write8(wram(a5Offset), v); }
    static void setWram16(s32 a5Offset, u16 v) { board::write16(wram(a5Offset), v); }
    static void setWram32(s32 a5Offset, u32 v) { board::write32(wram(a5Offset), v); }
    // Work RAM no routine under test touches, for a test's own tables and objects: the address is
    // the point, any free area would do.
    static board::BoardAddress scratch(s32 a5Offset) { return board::workRamGlobal(a5Offset); }
    static board::BoardAddress mem(u32 offset) { return board::boardAddress(offset); }
    static board::BoardAddress data(u32 offset) { return board::convertedDataAddress(offset); }

    // Fills [address, address + size) with `value` bytes.
    static void fillBytes(board::BoardAddress address, u32 size, u8 value) {
        for (u32 i = 0; i < size; ++i)
            board::write8(address + i, value);
    }
    // True when every byte of [address, address + size) is `value`.
    static bool allBytes(board::BoardAddress address, u32 size, u8 value) {
        for (u32 i = 0; i < size; ++i)
            if (board::read8(address + i) != value)
                return false;
        return true;
    }

private:
    bool mFaultsExpected = false;
};
