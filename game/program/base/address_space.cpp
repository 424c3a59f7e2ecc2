/*
 * Turns 32-bit board addresses into host memory through a table of 16 regions picked by the top
 * byte. Lookups go through regionFor, which accepts an access only when it lies wholly in one
 * region; the read, write and resolve functions build on it and differ in what a miss does. Faults
 * are tallied in gFaults, and each graphics bank has a generation number that a mapping call or a
 * noted write moves on.
 */
#include "game/program/base/address_space.h"

#include "game/program/base/region_storage.h"
#include "port/sys/log.h"

namespace board {

namespace {

// The size may be smaller than the 16 MB span; the rest of the span then counts as unmapped.
struct Region {
    u8* data;
    u32 size;
    bool writable;
};

// The table below is filled by position, so its order must follow the base addresses: 0x02000000
// selects entry 2, the converted data.
constexpr u32 kRegionCount = 16;
constexpr u32 kGraphicsBankRegion = kGraphicsBankBase >> kRegionShift;
// The banks take entries 8 to 11, as 0x08000000 >> 24 is 8.
static_assert(kGraphicsBankRegion + kGraphicsBankCount <= kRegionCount);
// A larger area would run into addresses whose top byte selects the next entry.
static_assert(sizeof gRegisterSaveAreaBytes <= kRegionSpan);

// Indexed by the address's top byte; an entry without data is a gap.
constinit Region gRegions[kRegionCount] = {
    {},
    {gBoardMemory.bytes, kBoardMemorySize, true},
    {gConvertedGameDataBytes, kConvertedGameDataSize, false},
    {gRegisterSaveAreaBytes, sizeof gRegisterSaveAreaBytes, true},
};

constinit AddressSpaceFaults gFaults;
constinit u32 gGraphicsBankGenerations[kGraphicsBankCount] = {};

// The region holding all of [address, address + size), or null.
const Region* regionFor(BoardAddress address, u32 size, u32& offset) {
    // The offset stays unset when the top byte has no entry, so callers may use it only with a
    // non-null result.
    const u32 index = address >> kRegionShift;
    if (index >= kRegionCount) {
        return nullptr;
    }
    const Region& region = gRegions[index];
    offset = address & (kRegionSpan - 1);
    // With the offset tested first, the subtraction cannot wrap, as offset + size could. In a
    // region of 0x100 bytes, 4 bytes at offset 0xFE fail because only 2 remain.
    if (region.data == nullptr || offset > region.size || size > region.size - offset) {
        return nullptr;
    }
    return &region;
}

template <typename T> T readOutside(BoardAddress address) {
    u32 offset;
    if (const Region* region = regionFor(address, sizeof(T), offset)) {
        T value;
        // Copied bytewise because a board address need not be aligned for T.
        std::memcpy(&value, region->data + offset, sizeof value);
        return value;
    }
    countReadFault(address);
    return 0;
}

template <typename T> void writeOutside(BoardAddress address, T value) {
    u32 offset;
    const Region* region = regionFor(address, sizeof(T), offset);
    if (region != nullptr && region->writable) {
        std::memcpy(region->data + offset, &value, sizeof value);
        return;
    }
    countWriteFault(address);
}

} // namespace

void countReadFault(BoardAddress address) {
    // The old count is tested, so only the first fault since a clear is logged, while later ones
    // still count and update lastAddress.
    if (gFaults.reads++ == 0) {
        PORT_LOG_WARNING("board", "read of unmapped board address 0x%08X gives 0", address);
    }
    gFaults.lastAddress = address;
}

void countWriteFault(BoardAddress address) {
    if (gFaults.writes++ == 0) {
        PORT_LOG_WARNING("board", "write to unmapped or read-only board address 0x%08X is dropped", address);
    }
    gFaults.lastAddress = address;
}

void countBadRoutineCall(u32 value) {
    if (gFaults.calls++ == 0) {
        PORT_LOG_WARNING("board", "jump through 0x%08X, which is no routine, does nothing", value);
    }
    gFaults.lastAddress = value;
}

const AddressSpaceFaults& addressSpaceFaults() {
    return gFaults;
}

void clearAddressSpaceFaults() {
    gFaults = AddressSpaceFaults{};
}

const u8* resolveRead(BoardAddress address, u32 size) {
    u32 offset;
    if (const Region* region = regionFor(address, size, offset)) {
        return region->data + offset;
    }
    countReadFault(address);
    return nullptr;
}

const u8* peekRead(BoardAddress address, u32 size) {
    u32 offset;
    const Region* region = regionFor(address, size, offset);
    return region != nullptr ? region->data + offset : nullptr;
}

u8* resolveWrite(BoardAddress address, u32 size) {
    u32 offset;
    const Region* region = regionFor(address, size, offset);
    // A read-only region has to be refused before the pointer is handed out, since writes through
    // it are not checked afterwards.
    if (region != nullptr && region->writable) {
        return region->data + offset;
    }
    countWriteFault(address);
    return nullptr;
}

bool mapGraphicsBank(u32 bank, const u8* data, u32 size) {
    if (bank >= kGraphicsBankCount || size > kRegionSpan) {
        return false;
    }
    // Read-only: nothing ever writes through this pointer.
    gRegions[kGraphicsBankRegion + bank] =
        data != nullptr ? Region{const_cast<u8*>(data), size, false} : Region{};
    // Moves on for an unmapping too, and when the same pointer is mapped again.
    ++gGraphicsBankGenerations[bank];
    return true;
}

u32 graphicsBankGeneration(u32 bank) {
    return bank < kGraphicsBankCount ? gGraphicsBankGenerations[bank] : 0;
}

void noteGraphicsBankWritten(u32 bank) {
    if (bank < kGraphicsBankCount)
        ++gGraphicsBankGenerations[bank];
}

namespace detail {

u8 readOutside8(BoardAddress address) {
    return readOutside<u8>(address);
}
u16 readOutside16(BoardAddress address) {
    return readOutside<u16>(address);
}
u32 readOutside32(BoardAddress address) {
    return readOutside<u32>(address);
}
void writeOutside8(BoardAddress address, u8 value) {
    writeOutside(address, value);
}
void writeOutside16(BoardAddress address, u16 value) {
    writeOutside(address, value);
}
void writeOutside32(BoardAddress address, u32 value) {
    writeOutside(address, value);
}

} // namespace detail

} // namespace board
