/*
 * Copies the one register file to and from the save areas in the board address space. Both
 * directions check the address first, so a bad one leaves registers and areas as they were.
 */
#include "game/program/base/cpu_registers.h"

#include "game/program/base/region_storage.h"

#include <cstring>

namespace board {

CpuRegisterFile gCpu;

alignas(16) u8 gRegisterSaveAreaBytes[kRegisterSaveAreaCount * sizeof(RegisterSaveArea)];

namespace {

// The byte offset of the save area starting at `area`, or -1 when `area` starts none.
s64 saveAreaOffset(BoardAddress area) {
    // An address below the base wraps to a large offset and fails the range test. An area is 84
    // bytes, so base + 84 is area 1 and base + 90 is refused.
    const u32 offset = area - kRegisterSaveAreaBase;
    if (offset >= sizeof gRegisterSaveAreaBytes || offset % sizeof(RegisterSaveArea) != 0) {
        return -1;
    }
    return offset;
}

} // namespace

bool saveRegisterFile(BoardAddress area) {
    const s64 offset = saveAreaOffset(area);
    if (offset < 0) {
        countWriteFault(area);
        return false;
    }
    const CpuRegisterFile& r = gCpu;
    // The save area puts D before A, the register file A before D. Both copies therefore go member
    // by member; a plain memcpy between the two would swap the groups.
    const RegisterSaveArea saved{r.D0, r.D1, r.D2, r.D3, r.D4,         r.D5,         r.D6,
                                 r.D7, r.D8, r.A0, r.A1, r.A2,         r.A3,         r.A4,
                                 r.A5, r.A6, r.A7, r.A8, r.flagResult, r.flagExtend, r.flagCarry};
    std::memcpy(gRegisterSaveAreaBytes + offset, &saved, sizeof saved);
    return true;
}

bool restoreRegisterFile(BoardAddress area) {
    const s64 offset = saveAreaOffset(area);
    if (offset < 0) {
        countReadFault(area);
        return false;
    }
    RegisterSaveArea s;
    std::memcpy(&s, gRegisterSaveAreaBytes + offset, sizeof s);
    gCpu = CpuRegisterFile{s.A0, s.A1, s.A2, s.A3, s.A4,         s.A5,         s.A6,
                           s.A7, s.A8, s.D0, s.D1, s.D2,         s.D3,         s.D4,
                           s.D5, s.D6, s.D7, s.D8, s.flagResult, s.flagExtend, s.flagCarry};
    return true;
}

} // namespace board
