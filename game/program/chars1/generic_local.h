#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/record_access.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/players/player_core.h"

namespace board::generic {

using G = GenericField;

// A call that keeps A6 (the services may leave another record there); true on a yes answer.
inline void run(Routine routine) {
    const BoardAddress player = gCpu.A6;
    routine();
    gCpu.A6 = player;
}
inline bool ask(Routine routine) {
    run(routine);
    return gCpu.flagResult != 0;
}
inline bool askWithD0(Routine routine, u32 d0) {
    gCpu.D0 = d0;
    return ask(routine);
}

inline u8 strength() {
    return self8(G::kStrength);
}
inline bool airborne() {
    return self8(G::kAirborne) != 0;
}
inline void faceOpponent() {
    setSelf8(G::kFacing, self8(G::kSavedFacing));
}
inline void setPhase(u8 phase) {
    setSelf8(G::kSubState, phase);
}

inline void animationSet0(u32 number) {
    gCpu.D0 = number;
    run(&startPlayerAnimationSet0);
}
inline void animationSet1(u32 number) {
    gCpu.D0 = number;
    run(&startPlayerAnimationSet1);
}
inline void attackFrame(u32 number) {
    gCpu.D0 = number;
    run(&loadPlayerFrameForCharacter);
}
inline void step() {
    run(&stepPlayerAnimation);
}
inline void gainGauge(s32 amount) {
    gCpu.D0 = static_cast<u16>(amount);
    run(&addGauge);
}

// 16.16 helpers: a value by facing is negated when the facing is 0.
inline constexpr u32 fixed(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}
inline u32 byFacing(u32 value) {
    return self8(G::kFacing) != 0 ? value : 0u - value;
}
inline void moveXByFacing(u32 dx) {
    setSelf32(G::kPosX, self32(G::kPosX) + byFacing(dx));
}
inline void movePixelsByFacing(s32 pixels) {
    moveXByFacing(static_cast<u32>(pixels) << 16);
}
// y += vy, vy += ay; true once y is at or below the floor.
inline bool fallStep() {
    setSelf32(G::kPosY, self32(G::kPosY) + self32(G::kVelY));
    setSelf32(G::kVelY, self32(G::kVelY) + self32(G::kAccelY));
    return static_cast<s16>(self16(G::kY)) <= static_cast<s16>(self16(G::kFloorY));
}
inline void landOnFloor() {
    setSelf16(G::kY, self16(G::kFloorY));
    setSelf16(G::kPosY, 0);
    setSelf8(G::kAirborne, 0);
}

// The block's constant tables, read with the index checked against the table's length (bad data
// trips the program invariant and reads entry 0).
u8 tableByte(u32 table, u32 count, u32 index, const char* name);
u16 tableWord(u32 table, u32 count, u32 index, const char* name);
u32 tableLong(u32 table, u32 count, u32 index, const char* name);

// The strength as a table index, 3 while a forced strength (+0x3F) is set.
inline u32 freezeIndex() {
    return self8(G::kForceStrong) != 0 ? 3u : strength() / 2u;
}

} // namespace board::generic
