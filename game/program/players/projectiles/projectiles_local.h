#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/projectiles/projectile_data.h"

namespace board::projectiles {

// Helpers shared by the player-owned objects' files. A6 = the object.

using P = ProjectileField;

inline BoardAddress ownerOf(BoardAddress object) {
    return addressFromWord(read16(object + P::kOwner));
}
inline bool hasOwner(BoardAddress object) {
    return read16(object + P::kOwner) != 0;
}
inline BoardAddress owner() {
    return ownerOf(gCpu.A6);
}
inline bool animationHasEnded() {
    return static_cast<s8>(read8(gCpu.A6 + P::kAnimationEnded)) < 0;
}
inline void setState(u32 state) {
    setSelf32(P::kRoutine, state);
}
inline u32 strengthIndex() {
    return self8(P::kStrengthCode) / 2u;
}

// The highest power level of a thrower (byte +0x1E0) and of a charge ball.
inline constexpr u8 kPowerLevelTop = 7;

// A value of a table by index, the last one past its end.
template <typename T, u32 N> constexpr T pick(const T (&table)[N], u32 index) {
    return table[index < N ? index : N - 1];
}

// 16.16 pixels a frame.
constexpr s32 px(double pixels) {
    return static_cast<s32>(pixels * 65536.0);
}

// actionFreeze or playersHaltedB: the shared modes and most types only display.
inline bool objectsFrozen() {
    return byteAt(WorkRamGlobals::kActionFreeze) != 0 || byteAt(WorkRamGlobals::kPlayersHaltedB) != 0;
}

// The screen-range test: queued for display and hit tests when on screen. A6 kept.
void displayProjectile();
// Animation `number` of the object's type; A6 kept.
void startAnimation(u8 number);
// The type routine's jumps: by routine, by its mode (or routine 4's step) and by the mode's step;
// a frozen frame only displays the object instead of running its step.
template <const RoutineTable& Table> void jumpByRoutine() {
    Table.jump(self8(P::kRoutine));
}
template <const RoutineTable& Table> void jumpBySubState() {
    Table.jump(self8(P::kSubState));
}
template <const RoutineTable& Table> void jumpByStep() {
    if (objectsFrozen())
        return displayProjectile();
    Table.jump(self8(P::kStep));
}

// Runs the object's type routine again from ProjectileTypeTable (a far test's routine 6).
void rerunTypeRoutine();
// The far test: true when it set routine 6 and the type routine has run again (released).
bool releasedWhenFar();
// A list of box sets chosen by code: lists[0] for code `first`, [1] for `second`, [2] for any other.
BoardAddress listByCode(const BoardAddress (&lists)[3], u8 first, u8 second);
// Neutral: every box-set list of the types is the one neutral list.
inline constexpr BoardAddress kNeutralListsByCode[3] = {kNeutralBoxSetList, kNeutralBoxSetList,
                                                        kNeutralBoxSetList};
// A free effect object in A4 with its type and subtype and owner A6 (A6 kept); false when none is
// free, nothing touched.
bool takeOwnedEffect(u8 type, u8 subtype);
// The owner's sound table copied into the object's +0xE6, for moveSound.
void copyOwnerSoundTable();
// requestMoveSound with D0 = `sound` of the object's copied table; A6 kept.
void moveSound(u16 sound);
// The owner's projectileLink cleared (no owner: nothing).
void clearOwnerLink();
// A6 = the thrower: a slot of its side (A4) with the type and the thrower's side, attacker, strength,
// frame, facing, palette, row, whole x and y, owned and counted by it; false when none is free.
bool takeThrowerSlot(u8 type);
// The free slots of the effect pool.
u8 freeEffectSlots();

// Set-up pieces.
void beginSetUp(u8 displayPriority);        // routine 2, priority, the owner's +0x18, fixed boxes
void chooseBoxSetByHits(BoardAddress list); // boxSetHeader = the list's entry by hitsLeft
void addLaunchOffset(s16 dx, s16 dy);       // dx negated for facing 0
void setForwardSpeedX(s32 speed);           // velX, negated for facing 0

// Send-backs: the shared start step of modes 6 and 8 up to its animation (step 2, facing flipped,
// the type-41 flash, a 2-frame wait).
void beginSendBack();

} // namespace board::projectiles
