#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot17_character.h"

// Helpers of the two-form character's own files.
namespace board::slot17 {

using namespace generic;
using S17 = Slot17Field;
using D17 = Slot17Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS17SpecialMove = 0x000E0002;
inline constexpr u32 kS17GaugeMove = 0x00100002;

inline bool form19() {
    return self8(S17::kCharacterSlot) == kSlot19;
}
inline bool form17() {
    return self8(S17::kCharacterSlot) == kSlot17;
}

// The slot byte set to `slot` and the form's tables and boxes loaded; A0 is kept across the load.
void switchToForm(u8 slot);

inline bool cue() {
    return self8(S17::kFrameCue) != 0;
}
inline void clearCue() {
    setSelf8(S17::kFrameCue, 0);
}
inline bool hitFlag() {
    return self8(S17::kAttackContact) != 0;
}
inline bool negative(u32 field) {
    return static_cast<s32>(self32(field)) < 0;
}
inline void flipFacing() {
    setSelf8(S17::kFacing, self8(S17::kFacing) ^ 1);
}
// The integer y above the floor (signed).
inline s16 heightAboveFloor() {
    return static_cast<s16>(self16(S17::kY) - self16(S17::kFloorY));
}
inline bool aboveFloor() {
    return heightAboveFloor() > 0;
}
// x velocity, x acceleration, y velocity, y acceleration.
inline void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(S17::kVelX, vx);
    setSelf32(S17::kAccelX, ax);
    setSelf32(S17::kVelY, vy);
    setSelf32(S17::kAccelY, ay);
}
// A record of four longs (vx, ax, vy, ay) in the section; `negateX` negates vx and ax.
void motionFromRecord(u32 table, u32 count, u32 index, const char* name, bool negateX);
// y = floor with its fraction cleared, on the ground, the landing voice.
void land();
// The opponent's hit test delayed (+0x23F = 5) and the move ended by the hold.
void tagOpponentAndEnd();
// A round flag (time over, fight inactive, a challenger) or the fight state stops the moves.
bool roundStopsMoves();
// The opponent's x minus the x of the player's coordinate frame.
s16 opponentScreenX();
// x of the player's coordinate frame.
u16 frameX();

} // namespace board::slot17

namespace board {
// The move routines of the slot's move table, by +0xAA.
void slot17Move00(); // the flurry
void slot17Move04(); // the dash
void slot17Move02(); // the bouncing rise
void slot17Move06(); // the edge leap
void slot17Move08(); // the lingering strike
void slot17Move0A(); // the dash grab
void slot17Move0C(); // the air grab
void slot17Move0E(); // the dive and hops
void slot17Move12(); // button 15
void slot17Move14(); // the ground gauge move
void slot17Move16(); // the air gauge move
void slot17Move18(); // the pair-button gauge move
} // namespace board
