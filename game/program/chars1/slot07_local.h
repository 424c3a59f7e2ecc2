#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/players/player_core.h"

// Helpers of slot 7's own files.
namespace board::generic {

inline u32 c7Half() {
    return strength() / 2u;
}
inline bool c7CueSet() {
    return self8(Slot7Field::kFrameCue) != 0;
}
// y += vy, vy += ay; true when the player lands (the new vy negative, y at or below the floor,
// unsigned): then y = floor, its fraction 0, on the ground.
inline bool c7VerticalStep() {
    setSelf32(Slot7Field::kPosY, self32(Slot7Field::kPosY) + self32(Slot7Field::kVelY));
    setSelf32(Slot7Field::kVelY, self32(Slot7Field::kVelY) + self32(Slot7Field::kAccelY));
    if (static_cast<s32>(self32(Slot7Field::kVelY)) >= 0 ||
        self16(Slot7Field::kY) > self16(Slot7Field::kFloorY))
        return false;
    landOnFloor();
    return true;
}
inline void c7SetMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(Slot7Field::kVelX, vx);
    setSelf32(Slot7Field::kAccelX, ax);
    setSelf32(Slot7Field::kVelY, vy);
    setSelf32(Slot7Field::kAccelY, ay);
}
// moveForwardX, then a speed turned negative stops at 0.
inline void moveForwardXStopAtZero() {
    run(&moveForwardX);
    if (static_cast<s32>(self32(Slot7Field::kVelX)) < 0) {
        setSelf32(Slot7Field::kVelX, 0);
        setSelf32(Slot7Field::kAccelX, 0);
    }
}

} // namespace board::generic
