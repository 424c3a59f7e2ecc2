#pragma once

#include "game/program/base/routine.h"

namespace board {

// A table of routines through which the game program makes a computed jump. Rows that have no work
// hold the do-nothing routine (or null, which does the same). The rows must have static storage:
//
//     constexpr Routine kModeRows[] = {&modeAttract, &modeTitle, nullptr, &modeGame};
//     constexpr RoutineTable kModeTable{kModeRows};
//     kModeTable.jump(read16(gCpu.A5 + WorkRamGlobals::kSubMode));
class RoutineTable {
public:
    template <u32 N> constexpr RoutineTable(const Routine (&rows)[N]) : mRows(rows), mCount(N) {}

    constexpr u32 count() const { return mCount; }

    // The routine of `row`, counted from the table start. An empty row gives the do-nothing
    // routine; so does a row outside the table, which is also counted as a bad call.
    Routine row(s32 row) const;

    // The computed jump on the even board index `index` (a state word, or a byte doubled), from
    // the interior origin row `origin`: it runs row origin + index / 2 (a negative index reaches
    // rows before the origin). The jump is a tail call: make it the last statement. An odd index
    // or a row outside the table does nothing and is counted.
    void jump(s32 index, s32 origin = 0) const {
        const u32 r = static_cast<u32>(origin) + static_cast<u32>(index >> 1);
        if ((index & 1) == 0 && r < mCount) [[likely]] {
            if (const Routine routine = mRows[r]) {
                routine();
            }
            return;
        }
        badJump(index, origin);
    }

    // The handle of `row`'s routine, for a routine that stores a table entry as a value.
    RoutineHandle handle(s32 row) const { return routineHandle(this->row(row)); }

private:
    void badJump(s32 index, s32 origin) const;

    const Routine* mRows;
    u32 mCount;
};

// The computed jump through a table of handles that lives in the board address space (a table of
// ConvertedGameData whose address a routine holds): calls the routine whose handle is the long at
// table + 2 * index. An odd index, an unreadable row or a row that is no handle does nothing and
// is counted.
void jumpThroughTableAt(BoardAddress table, s32 index);

} // namespace board
