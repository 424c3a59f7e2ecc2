#pragma once

#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot13_character.h"
#include "game/program/players/player_record.h"

// Helpers of slot 13's own files.
namespace board::slot13 {

using namespace chars2;
using S13 = Slot13Field;
using D13 = Slot13Data;

inline constexpr u32 kS13SpecialMove = 0x000E0002;
inline constexpr u32 kS13GaugeMove = 0x00100002;

inline bool cue() {
    return self8(S13::kFrameCue) != 0;
}
inline s8 signedCue() {
    return static_cast<s8>(self8(S13::kFrameCue));
}
inline void clearCue() {
    setSelf8(S13::kFrameCue, 0);
}
inline void addToLong(u32 field, u32 delta) {
    setSelf32(field, self32(field) + delta);
}
inline bool negative(u32 field) {
    return static_cast<s32>(self32(field)) < 0;
}
// y += vy, vy += ay.
inline void riseOrFall() {
    addToLong(S13::kPosY, self32(S13::kVelY));
    addToLong(S13::kVelY, self32(S13::kAccelY));
}
// The floor word is below the integer y (unsigned).
inline bool aboveFloor() {
    return self16(S13::kFloorY) < self16(S13::kY);
}
inline void setVelocity(u32 vx, u32 vy) {
    setSelf32(S13::kVelX, vx);
    setSelf32(S13::kVelY, vy);
}
inline void flipFacing() {
    setSelf8(S13::kFacing, self8(S13::kFacing) ^ 1);
}
// The opponent tagged for the hit test (+0x23F = 5), as the moves' last steps leave it.
inline void tagOpponent() {
    write8(selfOpponent() + S13::kHitTestDelay, 5);
}
inline u32 strengthIndex() {
    return strength() / 2u;
}
// A pair of longs (vx, vy) of a table of three by strength.
inline void velocityFromTable(u32 table, const char* name) {
    const u32 row = 2 * checkedTableIndex(strengthIndex(), 3, name);
    setVelocity(read32(chars2Data(table + 4 * row)), read32(chars2Data(table + 4 * row + 4)));
}
// +0xAB: 1 with a forced strength, else 0xFF (the gauge moves' flash).
inline void showFlash() {
    setSelf8(S13::kFlashShown, self8(S13::kForceStrong) != 0 ? 1 : 0xFF);
}

// The steps of slots 28 and 30 this slot runs, through the cells chars3's builder fills.
void recoverUntilEndAndNeutral();
void throwStartGauge1();

} // namespace board::slot13

namespace board {
// The move dispatchers of the slot's move tables, by +0xAA.
void slot13Move00();
void slot13Move00Cpu();
void slot13Move02();
void slot13Move04();
void slot13Move06();
void slot13Move08();
void slot13Move0A();
void slot13Move0C();
void slot13Move0E();
void slot13Move10();
void slot13Move12();
void slot13Move14();
void slot13Move16();
} // namespace board
