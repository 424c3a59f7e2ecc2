#include "game/program/base/routine_table.h"

#include "game/program/base/address_space.h"

namespace board {

Routine RoutineTable::row(s32 row) const {
    if (static_cast<u32>(row) >= mCount) {
        countBadRoutineCall(static_cast<u32>(row));
        return &doNothingRoutine;
    }
    const Routine routine = mRows[row];
    return routine != nullptr ? routine : &doNothingRoutine;
}

void RoutineTable::badJump(s32 index, s32 origin) const {
    countBadRoutineCall(static_cast<u32>(origin) + static_cast<u32>(index >> 1));
}

void jumpThroughTableAt(BoardAddress table, s32 index) {
    if ((index & 1) != 0) {
        countBadRoutineCall(table + static_cast<u32>(index) * 2u);
        return;
    }
    callRoutine(read32(table + static_cast<u32>(index) * 2u));
}

} // namespace board
