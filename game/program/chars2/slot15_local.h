/*
 * Gives slot 15's move files short names for the record fields, the data tables and the shared
 * character helpers, together with small inline tests on the acting player's record. It also
 * declares the functions that cross file borders: the move dispatchers and the projectile setup.
 */
#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot15_character.h"

// Helpers of slot 15's own files.
namespace board::slot15 {

using namespace generic;
using S15 = Slot15Field;
using D15 = Slot15Data;

inline constexpr u32 kS15SpecialMove = 0x000E0002;
inline constexpr u32 kS15GaugeMove = 0x00100002;
inline constexpr u32 kS15Falling = 0x02060002;

using chars2::pairAdmission;
using chars2::pairAllowed;
using chars2::spawnProjectile;

// The index counts entries, not bytes, so callers halve values such as strength before passing
// them.
inline u8 s15Byte(u32 table, u32 count, u32 index, const char* name) {
    return chars2::sectionByte(table, count, index, name);
}
inline u16 s15Word(u32 table, u32 count, u32 index, const char* name) {
    return chars2::sectionWord(table, count, index, name);
}
inline u32 s15Long(u32 table, u32 count, u32 index, const char* name) {
    return chars2::sectionLong(table, count, index, name);
}

inline bool gaugeAtLeast48() {
    return self16(S15::kGauge) >= 48;
}
inline bool noProjectile() {
    return self8(S15::kProjectileCount) == 0;
}
// Reads kFrameWord, a different field from the kFrameCue behind frameCue, so the two tests are not
// interchangeable.
inline bool frameEvent() {
    return self8(S15::kFrameWord) != 0;
}
inline s8 frameCue() {
    return static_cast<s8>(self8(S15::kFrameCue));
}
// Compared as signed words, with larger Y being higher. Standing exactly on the floor height
// counts as landed.
inline bool aboveFloor() {
    return static_cast<s16>(self16(S15::kY)) > static_cast<s16>(self16(S15::kFloorY));
}
// Unsigned addition wraps, which makes negative deltas work: 0x00060000 + 0xFFFFD000 gives
// 0x0005D000, that is 6.0 - 0.1875 = 5.8125.
inline void addToLong(u32 field, u32 delta) {
    setSelf32(field, self32(field) + delta);
}

void slot15SetProjectileHitBytes(BoardAddress shot); // +0xCC 12, +0xEE 2, +0xEF 8

} // namespace board::slot15

namespace board {
// The move dispatchers of the slot's move table, by +0xAA.
void slot15Move00();
void slot15Move02();
void slot15Move04();
void slot15Move06();
void slot15Move08();
void slot15Move0A();
void slot15Move0C();
void slot15Move0E();
void slot15Move10();
void slot15Move12();
void slot15Move14();
void slot15Move16();
void slot15Move18();
void slot15Move1A();
} // namespace board
