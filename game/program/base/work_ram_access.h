#pragma once

// The one way the game program reads and writes its work-RAM globals (WorkRamGlobals offsets):
// through A5, as its routines address them. Host code outside the game program, which may run
// while A5 holds something else, uses workRamGlobal() (the fixed A5) instead.

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"

#include <initializer_list>

namespace board {

inline BoardAddress wramAddress(s32 offset) {
    return gCpu.A5 + static_cast<u32>(offset);
}
inline u8 byteAt(s32 offset) {
    return read8(wramAddress(offset));
}
inline u16 wordAt(s32 offset) {
    return read16(wramAddress(offset));
}
inline u32 longAt(s32 offset) {
    return read32(wramAddress(offset));
}
inline void setByteAt(s32 offset, u32 value) {
    write8(wramAddress(offset), static_cast<u8>(value));
}
inline void setWordAt(s32 offset, u32 value) {
    write16(wramAddress(offset), static_cast<u16>(value));
}
inline void setLongAt(s32 offset, u32 value) {
    write32(wramAddress(offset), value);
}
inline void clearBytesAt(std::initializer_list<s32> offsets) {
    for (s32 offset : offsets)
        setByteAt(offset, 0);
}
// Longs from `first` up to (not including) `end`.
inline void clearLongsAt(s32 first, s32 end) {
    for (s32 offset = first; offset < end; offset += 4)
        setLongAt(offset, 0);
}

} // namespace board
