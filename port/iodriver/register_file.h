#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// What a driver write does to a register.
enum class IoRegisterWriteMode : u8 {
    Store = 0,    // the register takes the value
    AddCount = 1, // bits 0-30 add the value as a signed number (held within 0 .. 0x7FFFFFFF); bit 31 stays
    ReadOnly = 2, // the write is accepted and ignored
};

// The board's side of the driver: the register file that drivers of the same device map, kept in
// the platform runtime folder. Its owner (the board simulator, or a test) sets register values and
// write modes; drivers see every change at once. Any thread.
class IoRegisterFile {
public:
    // Bytes of register space: offsets 0 .. kRegisterBytes - 4.
    static constexpr u32 kRegisterBytes = 0x8000;

    // Creates the register file of `device`, all registers 0 and stored on write, and puts it
    // online. Null when the runtime folder or the file cannot be made, or a live owner has it.
    static std::unique_ptr<IoRegisterFile> create(u32 device);
    // Takes the file offline (open drivers fail from then on) and removes it. An owner that ends
    // without it (killed) is noticed by its drivers all the same: see IoDriver.
    ~IoRegisterFile();
    IoRegisterFile(const IoRegisterFile&) = delete;
    IoRegisterFile& operator=(const IoRegisterFile&) = delete;

    static bool isRegister(u32 offset) { return offset % 4 == 0 && offset < kRegisterBytes; }

    // `offset` must satisfy isRegister. These bypass the write modes.
    u32 peek(u32 offset) const;
    void poke(u32 offset, u32 value);
    // Replaces the register with `change(old)` without losing a driver write made meanwhile;
    // gives the new value.
    template <typename Change> u32 update(u32 offset, Change change) {
        u32 old = peek(offset);
        u32 next = change(old);
        while (!compareExchange(offset, old, next))
            next = change(old);
        return next;
    }

    void setWriteMode(u32 offset, IoRegisterWriteMode mode);
    // While set, every driver access fails with kIoDriverAccessFault.
    void setFailAccesses(bool fail);
    bool failAccesses() const;

    const std::string& path() const { return mPath; }

private:
    IoRegisterFile() = default;
    // On failure `expected` gets the current value.
    bool compareExchange(u32 offset, u32& expected, u32 desired);

    void* mMap = nullptr;
    int mLockFd = -1; // open for the owner's life: it carries the owner's lock
    std::string mPath;
    u64 mFileDevice = 0;
    u64 mFileInode = 0;
};

} // namespace port
