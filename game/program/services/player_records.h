#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

// Player record n (0-3) through the A5 the caller runs with (playerRecord() takes the fixed A5).
inline BoardAddress recordAt(u32 n) {
    return gCpu.A5 + WorkRamGlobals::kPlayerRecordBase + n * kPlayerRecordSize;
}
// The record's number from its address (0-3): record 0 is one record's size above A5.
inline u32 recordNumber(BoardAddress record) {
    static_assert(WorkRamGlobals::kPlayerRecordBase == kPlayerRecordSize);
    return (record - gCpu.A5) / kPlayerRecordSize - 1;
}
// Record n's exclusive-run byte: not 0 while it freezes the others (a super move).
inline u8 freezeOf(u32 record) {
    return read8(recordAt(record) + PlayerField::kExclusiveRun);
}

// Which records fight: 0 one against one, 2 and 4 a side of two against one, 6 two against two.
inline u16 fightState() {
    return wordAt(WorkRamGlobals::kFightState);
}
// The round's winner and loser records, as the round's end wrote them.
inline BoardAddress winnerRecord() {
    return addressFromWord(wordAt(WorkRamGlobals::kWinner));
}
inline BoardAddress loserRecord() {
    return addressFromWord(wordAt(WorkRamGlobals::kLoser));
}

} // namespace board
