#pragma once

// The board and its hardware are process-wide: a test that drives them changes globals that every
// later test of the process would inherit. These helpers put them back when they go, also when an
// assertion ends the test early.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/sound_memory.h"
#include "game/program/flow/play/game_options.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/shell/board_audio.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

// A copy of a global taken now and written back when the object goes.
template <typename T> class SavedGlobal {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SavedGlobal(T& global) : mGlobal(global), mCopy(std::make_unique<std::byte[]>(sizeof(T))) {
        std::memcpy(mCopy.get(), &global, sizeof(T));
    }
    ~SavedGlobal() { std::memcpy(&mGlobal, mCopy.get(), sizeof(T)); }
    SavedGlobal(const SavedGlobal&) = delete;
    SavedGlobal& operator=(const SavedGlobal&) = delete;

private:
    T& mGlobal;
    std::unique_ptr<std::byte[]> mCopy;
};

// Everything a test of the board may change, put back: BoardMemory, the registers, the slot table,
// the callbacks and host records as they were when the guard was made, and what is plugged into
// the hardware (sound hooks, audio output, sample memory, the sound program's mapping). The rest
// goes back to how a process starts: the sound board stopped, the stream flags clear, no sound
// program image loaded, no graphics bank and no converted-data block installed, no address-space
// faults counted. Destroy a BoardHarness before its guard.
class BoardGlobalsGuard {
public:
    BoardGlobalsGuard()
        : mHooks(board::installedSoundBoardHooks()), mAudioOutput(board::boardAudioOutput()),
          mSamples(board::pcmSampleMemory()), mSoundMemory(board::soundProgramMemory()),
          mSoundMemorySize(board::soundProgramMemorySize()) {}

    ~BoardGlobalsGuard() {
        board::soundBoardStop();
        board::soundBoardDisable();
        board::clearBoardAudioFlags();
        board::loadSoundProgramImage(nullptr, 0);
        board::unmapGraphicsBanks();
        board::removeInstalledConvertedData();
        board::clearAddressSpaceFaults();
        board::setSoundBoardHooks(mHooks);
        board::setBoardAudioOutput(mAudioOutput);
        board::setPcmSampleMemory(mSamples.data, mSamples.size);
        board::mapSoundProgramMemory(mSoundMemory, mSoundMemorySize);
        // The saved copies below go back as the members are destroyed.
    }

    BoardGlobalsGuard(const BoardGlobalsGuard&) = delete;
    BoardGlobalsGuard& operator=(const BoardGlobalsGuard&) = delete;

private:
    const board::SoundBoardHooks* mHooks;
    board::BoardAudioOutput* mAudioOutput;
    board::PcmSampleMemory mSamples;
    u8* mSoundMemory;
    u32 mSoundMemorySize;

    SavedGlobal<board::BoardMemory> mBoardMemory{board::gBoardMemory};
    SavedGlobal<board::CpuRegisterFile> mCpu{board::gCpu};
    SavedGlobal<board::BoardInterface> mInterface{board::gBoardInterface};
    SavedGlobal<board::BoardInterface*> mInterfacePointer{board::gpBoardInterface};
    SavedGlobal<u32[2]> mHostInputWords{board::gHostInputWords};
    SavedGlobal<board::TaskHostCallbacks> mCallbacks{board::gTaskHostCallbacks};
    SavedGlobal<board::BoardState> mBoardState{board::gBoardState};
    SavedGlobal<board::GameOptionVariables> mOptions{board::gGameOptionVariables};
    SavedGlobal<board::BoardHostLink> mHostLink{board::gBoardHostLink};
    SavedGlobal<board::BoardHostFlags> mHostFlags{board::gBoardHostFlags};
    SavedGlobal<board::SoundCpuRegisters> mSoundCpu{board::gSoundCpu};
};
