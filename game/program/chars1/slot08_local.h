#pragma once

#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"

// Helpers of slot 8's own files.
namespace board::generic {

inline u32 c8Half() {
    return strength() / 2u;
}
inline bool c8CueSet() {
    return self8(Slot8Field::kFrameCue) != 0;
}
inline bool c8AtFloor() {
    return static_cast<s16>(self16(Slot8Field::kY)) <= static_cast<s16>(self16(Slot8Field::kFloorY));
}
inline void c8Shake() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 0x18);
}
inline void c8TurnAround() {
    setSelf8(Slot8Field::kFacing, self8(Slot8Field::kFacing) ^ 1);
}
inline void c8SetMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(Slot8Field::kVelX, vx);
    setSelf32(Slot8Field::kAccelX, ax);
    setSelf32(Slot8Field::kVelY, vy);
    setSelf32(Slot8Field::kAccelY, ay);
}
// y = floor with its fraction 0, on the ground.
inline void c8Land() {
    setSelf16(Slot8Field::kY, self16(Slot8Field::kFloorY));
    setSelf16(Slot8Field::kPosY, 0);
    setSelf8(Slot8Field::kAirborne, 0);
}
inline void c8Hit(u32 attack) {
    askWithD0(&applyHitWithSpark, attack);
}
inline void c8Impact(u32 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
// A timer byte counted down; true once it went negative.
inline bool c8CountDown(u32 field) {
    const u8 left = static_cast<u8>(self8(field) - 1);
    setSelf8(field, left);
    return static_cast<s8>(left) < 0;
}

} // namespace board::generic

namespace board {

// The moves of slot 8's files, for its dispatcher.
void c8RushMove();      // move 0
void c8ComboRushMove(); // move 2
void c8ChargesMove();   // move 8: the start, then its phases by strength
void c8GrabMove();      // move 4
void c8LeapGrabMove();  // move 6: the start, then its phases
void c8HitGrabMove();   // move 0x12

} // namespace board
