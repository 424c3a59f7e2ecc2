#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars3/slot31_character.h"

// Slot 31's constant tables read by a board byte or count, the index checked against the table's
// length (bad data trips the program invariant and reads entry 0, counted).
namespace board::slot31 {

inline u8 tableByte(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars3Data(table + checkedTableIndex(index, count, name)));
}
inline u16 tableWord(u32 table, u32 count, u32 index, const char* name) {
    return read16(chars3Data(table + 2 * checkedTableIndex(index, count, name)));
}
inline u32 tableLong(u32 table, u32 count, u32 index, const char* name) {
    return read32(chars3Data(table + 4 * checkedTableIndex(index, count, name)));
}
// The board address of row `index` of a table of rows of `rowSize` bytes.
inline BoardAddress tableRow(u32 table, u32 rowSize, u32 count, u32 index, const char* name) {
    return chars3Data(table + rowSize * checkedTableIndex(index, count, name));
}

} // namespace board::slot31
