#pragma once

#include "game/program/base/routine.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

// A table of routines through which the game program makes a computed jump. Rows that have no work
// hold the do-nothing routine (or null, which does the same). The rows must have static storage:
//
//     constexpr Routine kModeRows[] = {&modeAttract, &modeTitle, nullptr, &modeGame};
//     constexpr RoutineTable kModeTable{kModeRows};
//     kModeTable.jump(read16(gCpu.A5 + WorkRamGlobals::kSubMode));
class RoutineTable {
public:
    // `name` is what a failed jump assertion reports; tables without one report their row count.
    template <u32 N>
    constexpr RoutineTable(const Routine (&rows)[N], const char* name = nullptr)
        : mRows(rows), mCount(N), mName(name) {}

    constexpr u32 count() const { return mCount; }

    // The routine of `row`, counted from the table start. An empty row gives the do-nothing
    // routine; so does a row outside the table, which is also counted as a bad call.
    Routine row(s32 row) const;

    // The computed jump on the even board index `index` (a state word, or a byte doubled), from
    // the interior origin row `origin`: it runs row origin + index / 2 (a negative index reaches
    // rows before the origin). The jump is a tail call: make it the last statement. An odd index
    // or a row outside the table does nothing and is counted; in a debug build it is a broken
    // invariant of the program and fails an assertion naming the table and the index first
    // (BadJumpAssertionsOff turns that off, for the tests of the counted path).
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
    const char* mName;
};

// Debug builds: a computed jump off its table (an index past the rows, an odd index, a
// CharacterTables column past slot 31) stops the program with the table and the index; release
// builds count it and go on. `table` names the table, `rows` its row count, `index` the board index.
void assertRoutineIndex(u32 rows, s32 index, const char* table, u32 tableNumber = 0);

// Bad data that is no computed jump but breaks the program the same way (a script that never
// yields): stops a debug build with `what` and `value`, as the assertion above does; with the
// assertions off it only counts a bad call at `value`.
void failProgramInvariant(const char* what, u32 value);

// While one of these lives, the assertion above is off and a bad jump is only counted, as in a
// release build. Scoped; restores the previous setting.
class BadJumpAssertionsOff {
public:
    BadJumpAssertionsOff();
    ~BadJumpAssertionsOff();
    BadJumpAssertionsOff(const BadJumpAssertionsOff&) = delete;
    BadJumpAssertionsOff& operator=(const BadJumpAssertionsOff&) = delete;

private:
    bool mWasOn;
};

// The other way round: the assertion on, in a release build too (for the tests of the assertion).
class BadJumpAssertionsOn {
public:
    BadJumpAssertionsOn();
    ~BadJumpAssertionsOn();
    BadJumpAssertionsOn(const BadJumpAssertionsOn&) = delete;
    BadJumpAssertionsOn& operator=(const BadJumpAssertionsOn&) = delete;

private:
    bool mWasOn;
};

// The computed jump through a table of handles that lives in the board address space (a table of
// ConvertedGameData whose address a routine holds): calls the routine whose handle is the long at
// table + 2 * index. An odd index, an unreadable row or a row that is no handle does nothing and
// is counted.
void jumpThroughTableAt(BoardAddress table, s32 index);

} // namespace board
