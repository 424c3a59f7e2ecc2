#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"

#include <initializer_list>

namespace board {

// Fields of the record in A6 (`self`): a player record or a pooled object. Another record's
// fields are read as read8(record + field) and so on.
inline u8 self8(u32 field) {
    return read8(gCpu.A6 + field);
}
inline u16 self16(u32 field) {
    return read16(gCpu.A6 + field);
}
inline u32 self32(u32 field) {
    return read32(gCpu.A6 + field);
}
inline void setSelf8(u32 field, u32 value) {
    write8(gCpu.A6 + field, static_cast<u8>(value));
}
inline void setSelf16(u32 field, u32 value) {
    write16(gCpu.A6 + field, static_cast<u16>(value));
}
inline void setSelf32(u32 field, u32 value) {
    write32(gCpu.A6 + field, value);
}
inline void clearSelfBytes(std::initializer_list<u32> fields) {
    for (u32 field : fields)
        write8(gCpu.A6 + field, 0);
}

} // namespace board
