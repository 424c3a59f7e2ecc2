#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_data.h"

// Helpers the slots of this library share. A6 = the player.
namespace board::chars2 {

using namespace generic;

// A slot's constant tables in this section, read with the index checked against the table's length
// (bad data trips the program invariant and reads entry 0, counted).
inline u8 sectionByte(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars2Data(table + checkedTableIndex(index, count, name)));
}
inline u16 sectionWord(u32 table, u32 count, u32 index, const char* name) {
    return read16(chars2Data(table + 2 * checkedTableIndex(index, count, name)));
}
inline u32 sectionLong(u32 table, u32 count, u32 index, const char* name) {
    return read32(chars2Data(table + 4 * checkedTableIndex(index, count, name)));
}

// A projectile of `typeWord` (type in the low byte, subtype in the high) spawned from the player
// with the shared copies; A4 = it and true, or false when none was free. `linked` names it in
// +0xA4 and counts it in +0x238.
bool spawnProjectile(u16 typeWord, u8 strengthCode, u8 collisionClass, u8 enhanced, bool linked);

// The pair-button move's own conditions: not locked out after a dizziness, and from a jump only
// outside the gauge mode; its admission is the core's air or ground test.
bool pairAllowed();
void pairAdmission();

} // namespace board::chars2
