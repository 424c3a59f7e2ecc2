/*
 * Short accessors for the player records in work RAM; the self forms work on the record in A6.
 */
#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/services/player_records.h"

namespace board {

inline BoardAddress playerRecord(u32 index) {
    return workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(index * kPlayerRecordSize));
}

// The state long as one value: routine + 0x100 mode + 0x10000 action + 0x1000000 sub-state.
inline void setPlayerState(u32 state) {
    // One write replaces all four bytes, so no older sub-state survives: 0x02040002 is routine 2,
    // mode 0, action 4, sub-state 2.
    setSelf32(PlayerField::kRoutine, state);
}
inline u16 playerStateWord() {
    return self16(PlayerField::kRoutine);
}
// The link is stored as a 16-bit word and widened to a board address here.
inline BoardAddress opponentOf(BoardAddress record) {
    return addressFromWord(read16(record + PlayerField::kOpponent));
}
inline BoardAddress selfOpponent() {
    return opponentOf(gCpu.A6);
}
inline bool selfIsCpu() {
    return self8(PlayerField::kCpuControlled) != 0;
}
inline u8 selfSlot() {
    return self8(PlayerField::kCharacterSlot);
}

} // namespace board
