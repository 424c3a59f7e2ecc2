#pragma once

#include "game/program/base/board_memory.h"

#include <cstring>

namespace board {

// The one accessor of the board address space. Every access is bounds-checked: an access that does
// not lie wholly inside one region reads 0 and writes nothing, and is counted (AddressSpaceFaults).
// BoardMemory is taken inline; everything else goes through the out-of-line path.
// Game-program threads only (one runs at a time); words and longs are in host order.
// read8 .. read32 and write8 .. write32 are defined at the end of this header.

// The host view of [address, address + size) when it lies wholly inside one region, else null
// (counted as a fault). resolveWrite also gives null for the read-only regions.
const u8* resolveRead(BoardAddress address, u32 size);
u8* resolveWrite(BoardAddress address, u32 size);
// As resolveRead, but a miss is not counted: for the emulated hardware's own reads of ROM that a
// run may not have loaded (the graphics banks), where the caller decides what a miss means.
const u8* peekRead(BoardAddress address, u32 size);

// Accesses that reached no region (or a read-only one, for writes) since the last clear.
struct AddressSpaceFaults {
    u64 reads = 0;
    u64 writes = 0;
    u64 calls = 0; // calls through a value that is no routine, and bad computed jumps
    BoardAddress lastAddress = 0;
};
const AddressSpaceFaults& addressSpaceFaults();
void clearAddressSpaceFaults();

// Counts a call through a value that is not a routine (routine.h, routine_table.h).
void countBadRoutineCall(u32 value);

// Maps graphics bank `bank` (0-3) read-only; the data must outlive the mapping. Null data unmaps
// it. False, and nothing changes, for a bad bank number or a size over the bank's 16 MB span.
bool mapGraphicsBank(u32 bank, const u8* data, u32 size);
// Changes whenever bank `bank` is mapped, unmapped or said to be written: what keeps a decoded copy
// of its tiles (the video renderer's) decodes again. Whoever writes into a mapped bank's data in
// place says so with noteGraphicsBankWritten.
u32 graphicsBankGeneration(u32 bank);
void noteGraphicsBankWritten(u32 bank);

namespace detail {
u8 readOutside8(BoardAddress address);
u16 readOutside16(BoardAddress address);
u32 readOutside32(BoardAddress address);
void writeOutside8(BoardAddress address, u8 value);
void writeOutside16(BoardAddress address, u16 value);
void writeOutside32(BoardAddress address, u32 value);
} // namespace detail

inline u8 read8(BoardAddress address) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset < kBoardMemorySize) [[likely]] {
        return gBoardMemory.bytes[offset];
    }
    return detail::readOutside8(address);
}

inline u16 read16(BoardAddress address) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset <= kBoardMemorySize - 2) [[likely]] {
        u16 value;
        std::memcpy(&value, gBoardMemory.bytes + offset, sizeof value);
        return value;
    }
    return detail::readOutside16(address);
}

inline u32 read32(BoardAddress address) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset <= kBoardMemorySize - 4) [[likely]] {
        u32 value;
        std::memcpy(&value, gBoardMemory.bytes + offset, sizeof value);
        return value;
    }
    return detail::readOutside32(address);
}

inline void write8(BoardAddress address, u8 value) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset < kBoardMemorySize) [[likely]] {
        gBoardMemory.bytes[offset] = value;
        return;
    }
    detail::writeOutside8(address, value);
}

inline void write16(BoardAddress address, u16 value) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset <= kBoardMemorySize - 2) [[likely]] {
        std::memcpy(gBoardMemory.bytes + offset, &value, sizeof value);
        return;
    }
    detail::writeOutside16(address, value);
}

inline void write32(BoardAddress address, u32 value) {
    const u32 offset = address - kBoardMemoryBase;
    if (offset <= kBoardMemorySize - 4) [[likely]] {
        std::memcpy(gBoardMemory.bytes + offset, &value, sizeof value);
        return;
    }
    detail::writeOutside32(address, value);
}

// Adds `delta` to the byte at `address`, wrapping as the board's byte arithmetic does.
inline void addToByte(BoardAddress address, s32 delta) {
    write8(address, static_cast<u8>(read8(address) + delta));
}

// A word kept in the board's own byte order (high byte first), for the few fields that the game
// program reads both as one word and as two bytes; the field's owner says which.
inline u16 read16BoardOrder(BoardAddress address) {
    return static_cast<u16>(read8(address) << 8 | read8(address + 1));
}
inline void write16BoardOrder(BoardAddress address, u16 value) {
    write8(address, static_cast<u8>(value >> 8));
    write8(address + 1, static_cast<u8>(value));
}

} // namespace board
