/*
 * Provides the base fixture for running game code in a single thread, with board memory, converted
 * data, registers and host callbacks reset for each test. SetUp installs fakes that append to
 * calls whatever the task operations ask of the host, so a test can compare the exact sequence.
 * The callbacks are plain functions without a context argument and find the current fixture
 * through sFlow, which is why only one fixture can be active at a time.
 */
#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/play/game_options.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_data.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game program without threads: fake host callbacks record what the task operations ask.
class FlowTest : public ::testing::Test {
protected:
    // The defaulted comparison lets a test check a recorded call, or a whole vector of them,
    // against expected values. Only create fills in entry; the other operations record 0.
    struct Call {
        std::string what;
        s32 index;
        u32 entry;
        bool operator==(const Call&) const = default;
    };

    void SetUp() override {
        // Set before the callbacks are installed, because the fakes use the pointer without
        // checking it. TearDown goes the other way and removes the callbacks before it clears the
        // pointer.
        sFlow = this;
        board::clearBoardMemory();
        board::removeInstalledConvertedData();
        ASSERT_TRUE(board::registerFlowData());
        ASSERT_TRUE(board::registerServicesData());
        board::loadConvertedGameData();
        board::gCpu = {};
        board::gCpu.A5 = board::kA5Address;
        board::gGameOptionVariables = {};
        board::gBoardState = {};
        board::gTaskHostCallbacks = {&fakeCreate, &fakeStart, &fakeWake, &fakeWait,
                                     &fakeCancel, &fakeExit,  nullptr};
        board::clearAddressSpaceFaults();
    }

    void TearDown() override {
        board::gTaskHostCallbacks = {};
        board::removeInstalledConvertedData();
        sFlow = nullptr;
    }

    static u8 wram8(s32 a5Offset) { return board::read8(board::workRamGlobal(a5Offset)); }
    static u16 wram16(s32 a5Offset) { return board::read16(board::workRamGlobal(a5Offset)); }
    static u32 wram32(s32 a5Offset) { return board::read32(board::workRamGlobal(a5Offset)); }
    static void setWram8(s32 a5Offset, u8 v) { board::write8(board::workRamGlobal(a5Offset), v); }
    static void setWram16(s32 a5Offset, u16 v) { board::write16(board::workRamGlobal(a5Offset), v); }
    static void setWram32(s32 a5Offset, u32 v) { board::write32(board::workRamGlobal(a5Offset), v); }
    static u8 reg8(u32 offset) { return board::read8(board::boardAddress(offset)); }
    static u16 reg16(u32 offset) { return board::read16(board::boardAddress(offset)); }
    static u32 reg32(u32 offset) { return board::read32(board::boardAddress(offset)); }
    static board::BoardAddress slot(u32 n) { return board::taskSlotAddress(n); }

    // Gives every slot its index and save area, as the start-up does.
    static void prepareTaskTable() {
        for (u32 n = 0; n < board::kTaskTableSlots; ++n) {
            board::write16(slot(n) + board::TaskSlot::kIndex, static_cast<u16>(n));
            board::write32(slot(n) + board::TaskSlot::kSaveArea, board::registerSaveAreaAddress(n));
            board::write32(slot(n) + board::TaskSlot::kStack, 0x1000u + n);
        }
    }

    std::vector<Call> calls;
    bool refuseCreate = false;
    u32 lastStackBytes = 0;
    // Runs inside the fake wait of the dispatcher (index -1), as if the task ran meanwhile.
    void (*duringDispatcherWait)(FlowTest&) = nullptr;

    // Made with the fixture, so it also takes what SetUp and TearDown log.
    LogCapture mLog;

private:
    static inline FlowTest* sFlow = nullptr;

    static bool fakeCreate(const board::TaskCreateRequest& request) {
        // The request is recorded before the answer is given, so a refused create also appears in
        // calls and updates lastStackBytes.
        sFlow->calls.push_back({"create", static_cast<s32>(request.slotIndex), request.entry});
        sFlow->lastStackBytes = request.stackBytes;
        return !sFlow->refuseCreate;
    }
    static void fakeStart(s32 index) { sFlow->calls.push_back({"start", index, 0}); }
    static void fakeWake(s32 index) { sFlow->calls.push_back({"wake", index, 0}); }
    static void fakeWait(s32 index) {
        sFlow->calls.push_back({"wait", index, 0});
        // The wait is recorded first, so anything the hook triggers appears after it in calls. The
        // hook stays set, and a dispatcher wait made from inside it would call it again.
        if (index < 0 && sFlow->duringDispatcherWait)
            sFlow->duringDispatcherWait(*sFlow);
    }
    static void fakeCancel(s32 index) { sFlow->calls.push_back({"cancel", index, 0}); }
    static void fakeExit(s32 index) { sFlow->calls.push_back({"exit", index, 0}); }
};
