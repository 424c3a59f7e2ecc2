#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

// A freshly reset board for each test: BoardMemory and the registers cleared, A5 set, the converted
// data rebuilt from the base rows, no faults. Log output is captured, not printed.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        board::clearBoardMemory();
        board::gCpu = {};
        board::gCpu.A5 = board::kA5Address;
        board::gCpu.A7 = board::kA5Address;
        board::removeInstalledConvertedData();
        board::loadConvertedGameData();
        board::gBoardHostLink = {};
        board::gBoardHostFlags = {};
        board::clearAddressSpaceFaults();
    }

    void TearDown() override { board::removeInstalledConvertedData(); }

    u64 faultCount() const {
        const board::AddressSpaceFaults& f = board::addressSpaceFaults();
        return f.reads + f.writes + f.calls;
    }

    // Made with the fixture, so it also takes what SetUp and TearDown log.
    LogCapture mLog;
};
