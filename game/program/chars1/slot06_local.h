#pragma once

#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"

// Helpers of slot 6's own files.
namespace board::generic {

inline u32 c6Half() {
    return strength() / 2u;
}
inline bool c6CueSet() {
    return self8(Slot6Field::kFrameCue) != 0;
}
// y (the word +0x16) at or below the floor word +0x64.
inline bool c6AtFloor() {
    return static_cast<s16>(self16(Slot6Field::kY)) <= static_cast<s16>(self16(Slot6Field::kFloorY));
}
inline bool c6SpeedNegative(u32 field) {
    return static_cast<s32>(self32(field)) < 0;
}
// x += vx by the facing, vx += ax.
inline void c6XStep() {
    moveXByFacing(self32(Slot6Field::kVelX));
    setSelf32(Slot6Field::kVelX, self32(Slot6Field::kVelX) + self32(Slot6Field::kAccelX));
}
// y += vy, vy += ay.
inline void c6YStep() {
    setSelf32(Slot6Field::kPosY, self32(Slot6Field::kPosY) + self32(Slot6Field::kVelY));
    setSelf32(Slot6Field::kVelY, self32(Slot6Field::kVelY) + self32(Slot6Field::kAccelY));
}
inline void c6SetMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(Slot6Field::kVelX, vx);
    setSelf32(Slot6Field::kVelY, vy);
    setSelf32(Slot6Field::kAccelX, ax);
    setSelf32(Slot6Field::kAccelY, ay);
}
inline void c6ToFloor() {
    setSelf16(Slot6Field::kY, self16(Slot6Field::kFloorY));
}
inline void c6Shake(u8 frames) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), frames);
}
inline void c6HoldOpponent() {
    run(&positionOpponentAndSetFrame);
}
inline void c6Impact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
inline bool c6Hit(u8 attack) {
    return askWithD0(&applyHitWithSpark, attack);
}

// A type-58 prop of `subtype` owned by the player, the frame cue cleared first; false when no
// effect object was free.
bool c6SpawnProp(u8 subtype);

} // namespace board::generic
