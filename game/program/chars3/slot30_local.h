#pragma once

#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"

// Helpers of slot 30's own files.
namespace board::slot30 {

using S30 = Slot30Field;
using D30 = Slot30Data;

inline s8 cue() {
    return static_cast<s8>(self8(S30::kFrameCue));
}
inline u32 strengthIndex() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 30 tables by strength");
}
// A long of a row of three by strength.
inline u32 byStrength(u32 table) {
    return read32(chars3Data(table + 4 * strengthIndex()));
}
// Entry `column` of a row of four longs by strength.
inline u32 rowByStrength(u32 table, u32 column) {
    return read32(chars3Data(table + 16 * strengthIndex() + 4 * column));
}
// A byte of a four-entry table by strength index, the fourth while +0x3F is set.
inline u8 byFreezeIndex(u32 table) {
    return read8(chars3Data(table + checkedTableIndex(generic::freezeIndex(), 4, "slot 30 byte tables")));
}

inline void setVelocity(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(S30::kVelX, vx);
    setSelf32(S30::kAccelX, ax);
    setSelf32(S30::kVelY, vy);
    setSelf32(S30::kAccelY, ay);
}
// A row (vx, ax, vy, ay) by strength; vx and ax by facing when asked.
inline void setVelocityRow(u32 table, bool byFacing) {
    const u32 vx = rowByStrength(table, 0), ax = rowByStrength(table, 1);
    setVelocity(byFacing ? generic::byFacing(vx) : vx, byFacing ? generic::byFacing(ax) : ax,
                rowByStrength(table, 2), rowByStrength(table, 3));
}
inline bool falling() {
    return static_cast<s32>(self32(S30::kVelY)) < 0;
}
// y += vy, vy += ay, after x by the facing; true when falling at or below the floor.
inline bool arcLanded() {
    generic::run(&moveForwardX);
    const bool below = generic::fallStep();
    return below && falling();
}
// The core's airborne step with its landing test by the frame's foot byte.
inline bool landedByFoot() {
    generic::run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
inline void countDown(u32 field) {
    setSelf8(field, self8(field) - 1);
}
// Counts the byte down; true once it became negative.
inline bool countDownNegative(u32 field) {
    countDown(field);
    return static_cast<s8>(self8(field)) < 0;
}
inline void strikeEffect7(s32 dx, s32 dy) {
    setSelf8(S30::kExclusiveRun, self8(S30::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = static_cast<u32>(dx);
    gCpu.D1 = static_cast<u32>(dy);
    generic::run(&spawnEffect7ByStrength);
}
// The gauge moves' opening: strike tag, trail copies, the paid strength, its score.
void gaugeStrikeOpening();
// A type-57 object of `subtype` owned by `owner`; false when no object was free.
bool spawnProp57(u8 subtype, BoardAddress owner);

} // namespace board::slot30
