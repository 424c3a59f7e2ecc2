#pragma once

#include "game/program/players/player_record.h"

namespace board {

// The record a word of the hit globals holds (the current attacker, defender and so on).
inline BoardAddress hitGlobalRecord(s32 global) {
    return addressFromWord(read16(wramAddress(global)));
}
inline void setHitGlobalRecord(s32 global, BoardAddress record) {
    write16(wramAddress(global), wordFromAddress(record));
}

} // namespace board
