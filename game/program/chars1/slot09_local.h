#pragma once

#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// Helpers of slot 9's own files.
namespace board::generic {

inline u32 c9Half() {
    return strength() / 2u;
}
inline bool c9CueSet() {
    return self8(Slot9Field::kFrameCue) != 0;
}
inline bool c9BelowFloor() {
    return static_cast<s16>(self16(Slot9Field::kY)) < static_cast<s16>(self16(Slot9Field::kFloorY));
}
inline bool c9ShadowsOut() {
    return self8(Slot9Field::kShadows) != 0;
}
// +0x216 = 1; while no shadow is out +0x216 = 0 and the gauge gains `amount`.
inline void c9Gauge(s32 amount) {
    setSelf8(Slot9Field::kNoGaugeEarned, 1);
    if (c9ShadowsOut())
        return;
    setSelf8(Slot9Field::kNoGaugeEarned, 0);
    gainGauge(amount);
}
inline void c9TurnAround() {
    setSelf8(Slot9Field::kFacing, self8(Slot9Field::kFacing) ^ 1);
}
inline void c9SetMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(Slot9Field::kVelX, vx);
    setSelf32(Slot9Field::kVelY, vy);
    setSelf32(Slot9Field::kAccelX, ax);
    setSelf32(Slot9Field::kAccelY, ay);
}
inline void c9HalveMotion() {
    for (const u32 f : {Slot9Field::kVelX, Slot9Field::kAccelX, Slot9Field::kVelY, Slot9Field::kAccelY})
        setSelf32(f, static_cast<u32>(static_cast<s32>(self32(f)) >> 1));
}
inline bool c9Falling() {
    return static_cast<s16>(self16(Slot9Field::kVertSpeed)) < 0;
}
// Lands when below the floor: phase += 2, on the ground, y = floor with its fraction 0.
inline bool c9Landing() {
    if (!c9BelowFloor())
        return false;
    advancePhase();
    setSelf8(Slot9Field::kAirborne, 0);
    setSelf16(Slot9Field::kY, self16(Slot9Field::kFloorY));
    setSelf16(Slot9Field::kPosY, 0);
    return true;
}
// The carried fall's shake: once the grabbed opponent is down the screen shakes.
inline void c9ShakeCheck() {
    if (self8(Slot9Field::kGrabbed) == 0 || read8(selfOpponent() + Slot9Field::kAirborne) != 0)
        return;
    setSelf8(Slot9Field::kGrabbed, 0);
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 0x18);
}

} // namespace board::generic

namespace board {

// Move 4's steps after its catch, which move 8 runs too: the hit stop, the rise, and the impact
// with attack `attackBase` + strength / 2 (move 8 also keeps whether it knocked out).
void c9CaughtStop();
void c9CaughtRise();
void c9CaughtImpactWith(u8 attackBase, bool markKnockOut);
// A row of 4 16.16 longs (vx, vy, ax, ay), vx and ax by the facing.
inline void c9LoadVelocities(u32 table, u32 row, const char* name) {
    using namespace generic;
    const u32 at = 4 * row;
    c9SetMotion(byFacing(tableLong(table, 12, at, name)), tableLong(table, 12, at + 1, name),
                byFacing(tableLong(table, 12, at + 2, name)), tableLong(table, 12, at + 3, name));
}

// A projectile of type 0x16 owned by the player with its strength code, collision class, variant
// and the state it holds its thrower in; false when none is free.
bool c9ThrowProjectile(u8 power, u8 collision, u8 second, u32 state);

// The moves of slot 9's files, for its dispatcher.
void c9GaugeCombinationMove(); // move 8
void c9GaugeBarrageMove();     // move 0x0A
void c9ShadowsMove();          // move 0x0C

} // namespace board
