/*
 * Advances an object by one step of velocity and acceleration, leaving the vertical result in the
 * CPU flags.
 */
#include "game/program/services/object_motion.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/services/object_header.h"

namespace board {

void moveXYWithFlags() {
    const BoardAddress object = gCpu.A6;
    // Position moves by the old velocity before acceleration is added: with vx 0x10000 and ax
    // 0x8000, x gains 0x10000 and vx becomes 0x18000.
    write32(object + ObjectHeader::kPosX,
            read32(object + ObjectHeader::kPosX) + read32(object + ObjectHeader::kVelX));
    write32(object + ObjectHeader::kVelX,
            read32(object + ObjectHeader::kVelX) + read32(object + ObjectHeader::kAccelX));
    write32(object + ObjectHeader::kPosY,
            read32(object + ObjectHeader::kPosY) + read32(object + ObjectHeader::kVelY));
    // The old value is kept for the carry test: 0xFFFF0000 + 0x20000 wraps to 0x10000, so
    // flagCarry is -1.
    const u32 oldVy = read32(object + ObjectHeader::kVelY);
    gCpu.D0 = read32(object + ObjectHeader::kAccelY);
    const u32 newVy = oldVy + gCpu.D0;
    write32(object + ObjectHeader::kVelY, newVy);
    gCpu.flagResult = static_cast<s32>(newVy);
    gCpu.flagCarry = newVy < oldVy ? -1 : 0;
}

} // namespace board
