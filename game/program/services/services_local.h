#pragma once

// Local to this folder: small helpers shared by the run-time services, queues and palette loads.

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_access.h"

namespace board {} // namespace board

namespace board::services {

// Writes `count` longs of `value` from `address` upward.
inline void fillLongsForward(BoardAddress address, u32 count, u32 value) {
    for (u32 i = 0; i < count; ++i) {
        write32(address + 4 * i, value);
    }
}

} // namespace board::services

namespace board::services {

// The animation step on A6 with records of `frameSize` bytes. True when a new frame started
// (A0 = the frame); false while the frame runs on or when the animation has ended.
bool advanceAnimation(u32 frameSize);

// A0 += the 16-bit offset at A0 + D0.w (both sign-extended): an entry of an offset table.
inline void selectFromOffsetTable() {
    const BoardAddress entry = gCpu.A0 + static_cast<u32>(signExtendWord(gCpu.D0));
    gCpu.A0 += static_cast<u32>(signExtendWord(read16(entry)));
}

// D0.w = (D0 & 0xFF) * 2: an animation number as an offset-table index.
inline void animationNumberToOffset() {
    setLowWord(gCpu.D0, (gCpu.D0 & 0xFFu) * 2);
}

} // namespace board::services
