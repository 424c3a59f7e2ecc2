#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/sound_memory.h"
#include "game/program/flow/play/game_options.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_harness.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/log_capture.h"
#include "tools/sprggen/sound_program_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A board run in-process: the task system built, the board booted by the test, frames run with
// runFrames. The generated sound program runs on the sound hardware, its sound dropped (the
// presentation follows its music's cues); a test may put the stand-in that only reports ready in
// its place. Log output is captured; every global the run changes is put back afterwards.
class BoardRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        board::removeInstalledConvertedData();
        board::gGameOptionVariables = {};
        board::gBoardHostLink = {};
        board::gBoardHostFlags = {};
        mSoundProgram = sprggen::buildSoundProgramImage();
        board::loadSoundProgramImage(mSoundProgram.data(), static_cast<u32>(mSoundProgram.size()));
        board::setSoundBoardHooks(&board::boardSoundHooks());
        board::clearAddressSpaceFaults();
        mHarness = std::make_unique<board::BoardHarness>();
    }

    board::BoardHarness& harness() { return *mHarness; }

    // A fresh harness, as a second run of the program would have.
    void restartHarness() {
        mHarness.reset();
        board::removeInstalledConvertedData();
        mHarness = std::make_unique<board::BoardHarness>();
    }

    static u8 wram8(s32 a5Offset) { return board::read8(board::workRamGlobal(a5Offset)); }
    static u16 wram16(s32 a5Offset) { return board::read16(board::workRamGlobal(a5Offset)); }
    static u8 slotState(u32 slot) {
        return board::read8(board::taskSlotAddress(slot) + board::TaskSlot::kState);
    }
    static u8 slotCounter(u32 slot) {
        return board::read8(board::taskSlotAddress(slot) + board::TaskSlot::kCounter);
    }
    static u32 slotEntry(u32 slot) {
        return board::read32(board::taskSlotAddress(slot) + board::TaskSlot::kEntry);
    }

    // Creates a task from the game main thread, between board frames, as the boot does.
    static s32 createTaskInSlot(u32 slot, board::Routine entry, u16 parameter1 = 0) {
        board::gCpu.D0 = slot * board::TaskSlot::kSize;
        board::gCpu.A0 = board::routineHandle(entry);
        board::gCpu.D1 = parameter1;
        board::gCpu.D2 = 0;
        board::createTask();
        return board::gCpu.flagResult;
    }

    static void killTaskInSlot(u32 slot) {
        board::gCpu.D0 = slot * board::TaskSlot::kSize;
        board::killTask();
    }

    bool logContains(const std::string& text) const { return mLog.contains(text); }

    // The sound program as a stand-in that is reset and ready (its ready byte reads 0x77) and
    // does nothing else. Before the boot.
    static void useReadySoundStandIn() { board::setSoundBoardHooks(&kReadySound); }

    // The sound program's reset as the boot sees it: its memory mapped, the ready byte 0x77.
    static void startReadySound() {
        static u8 image[0x10000];
        std::fill(std::begin(image), std::end(image), 0);
        image[0xCFFF] = 0x77;
        board::mapSoundProgramMemory(image, sizeof image);
    }

private:
    static constexpr board::SoundBoardHooks kReadySound = {nullptr, nullptr, &startReadySound, nullptr,
                                                           nullptr, nullptr, nullptr};

    // In this order: the harness ends its task threads before the guard puts the globals back.
    BoardGlobalsGuard mGuard;
    std::vector<u8> mSoundProgram;
    LogCapture mLog;
    std::unique_ptr<board::BoardHarness> mHarness;
};
