#pragma once

// Local to port/iodriver: the register file as the board's owner and every driver map it.

#include "port/iodriver/register_file.h"
#include "port/ipc/runtime_folder.h"
#include "port/sys/types.h"

#include <atomic>
#include <string>

namespace port::detail {

inline constexpr char kRegisterFileMagic[8] = {'I', 'O', 'R', 'E', 'G', 'S', 0, 1};
inline constexpr u32 kRegisterCount = IoRegisterFile::kRegisterBytes / 4;

// The owner holds an exclusive flock on its file for its whole life: the system drops it when the
// owner's process ends however it ends, so a driver tells a killed board from a live one even
// though a killed owner never clears `online`.
struct RegisterFileHeader {
    char magic[8];     // a file without it is not the driver's
    u32 registerBytes; // IoRegisterFile::kRegisterBytes
    u32 ownerPid;
    u32 online;       // 1 while the owner runs, set once the header is whole; 0 once it has gone
    u32 failAccesses; // not 0: every driver access fails
    u32 reserved[10];
};
static_assert(sizeof(RegisterFileHeader) == 64);

struct RegisterFileImage {
    RegisterFileHeader header;
    u32 registers[kRegisterCount];
    u8 writeModes[kRegisterCount]; // IoRegisterWriteMode
};
static_assert(offsetof(RegisterFileImage, registers) == 64);
static_assert(sizeof(RegisterFileImage) == 64 + IoRegisterFile::kRegisterBytes + kRegisterCount);

// The shared words are touched only through atomics: owner and drivers live in other processes.
inline std::atomic_ref<u32> sharedWord(u32& word) {
    return std::atomic_ref<u32>(word);
}
static_assert(std::atomic_ref<u32>::is_always_lock_free);

// True when a live owner holds `fd`'s file locked (the test takes and drops a shared lock).
bool ownerHoldsLock(int fd);

// The file of `device`'s register file in the platform runtime folder; empty when there is none.
inline std::string registerFilePath(u32 device) {
    return runtimeObjectPath("mapping", "iodriver-" + std::to_string(device));
}

} // namespace port::detail
