#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "port/sys/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A freshly reset board for each test: BoardMemory and the registers cleared, A5 set, the converted
// data rebuilt from the base rows, no faults. Log output is captured, not printed.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        port::setLogSink(&captureLog, &mLog);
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

    void TearDown() override {
        board::removeInstalledConvertedData();
        port::setLogSink(nullptr, nullptr);
    }

    u64 faultCount() const {
        const board::AddressSpaceFaults& f = board::addressSpaceFaults();
        return f.reads + f.writes + f.calls;
    }

    const std::vector<std::string>& log() const { return mLog; }

private:
    static void captureLog(port::LogLevel, const char* category, const char* text, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(category) + ": " + text);
    }

    std::vector<std::string> mLog;
};
