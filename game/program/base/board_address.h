#pragma once

#include "port/sys/types.h"

namespace board {

// An address of the game program's own 32-bit address space. The game program keeps every
// address in 32 bits (address registers, task slots, video base registers, routine fields, tables),
// so none of them is ever a host pointer; address_space.h resolves them, bounds-checked.
using BoardAddress = u32;

// Each region owns one 16 MB span chosen by the address's top byte. Address 0 and every address
// outside the regions below belong to no region: a read there gives 0 and a write does nothing.
constexpr u32 kRegionShift = 24;
constexpr u32 kRegionSpan = 1u << kRegionShift;

// BoardMemory. Its low 16 bits are 0, so the 16-bit form of a work-RAM address is its offset:
// a 16-bit value 0x8000-0xFFFF denotes kBoardMemoryBase + that value.
constexpr BoardAddress kBoardMemoryBase = 0x01000000;
// ConvertedGameData, read-only to the game program.
constexpr BoardAddress kConvertedGameDataBase = 0x02000000;
// The register-save areas of the tasks and of the vertical blank.
constexpr BoardAddress kRegisterSaveAreaBase = 0x03000000;
// Routine handles: not memory, only a computed jump resolves them (routine.h).
constexpr BoardAddress kRoutineHandleBase = 0x04000000;
// The four graphics banks, read-only, bank n at kGraphicsBankBase + n * kRegionSpan.
constexpr BoardAddress kGraphicsBankBase = 0x08000000;
constexpr u32 kGraphicsBankCount = 4;

constexpr BoardAddress graphicsBankAddress(u32 bank) {
    return kGraphicsBankBase + bank * kRegionSpan;
}

static_assert(kBoardMemoryBase % 0x10000 == 0, "16-bit work-RAM references must equal their offsets");

} // namespace board
