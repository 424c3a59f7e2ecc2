#pragma once

#include "game/program/base/routine.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot02_character.h"

// Helpers of slot 2's moves.
namespace board::slot2 {

using F2 = Slot2Field;

inline u32 half() {
    return self8(F2::kStrength) / 2u;
}
// More than `height` above the floor (an unsigned compare of y with the floor word + height).
inline bool above(s16 height) {
    return self16(F2::kY) > static_cast<u16>(self16(F2::kFloorY) + height);
}
// x += vx, y += vy, vy += ay.
inline void airborneStep() {
    setSelf32(F2::kPosX, self32(F2::kPosX) + self32(F2::kVelX));
    setSelf32(F2::kPosY, self32(F2::kPosY) + self32(F2::kVelY));
    setSelf32(F2::kVelY, self32(F2::kVelY) + self32(F2::kAccelY));
}
// +0xAB while a gauge move's flash runs: everybody else stands still (only the forced ones with
// +0x3F).
inline u8 exclusiveValue() {
    return self8(F2::kForceStrong) != 0 ? 1 : 0xFF;
}
inline void sparks(Routine spawner, s16 dx, s16 dy) {
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    generic::run(spawner);
}
// A set cue is cleared and sparks.
void sparkOnCue();

// The bytes of one of slot 2's projectiles (type 2).
struct Shot {
    u8 subtype;
    u8 variant;               // +0x72 = the strength + variant
    u8 collisionClass;        // +0xBD
    u16 hitsLeft;             // +0x50
    u8 power;                 // +0xCC
    bool enhanced = false;    // +0x73
    bool forceStrong = false; // +0x3F copied
};
// One projectile; false when none was free.
bool fireShot(const Shot& shot);
// One projectile, and in the gauge mode a second while its counter has run long enough.
void throwShots(const Shot& shot);

} // namespace board::slot2
