#pragma once

#include "game/program/base/board_address.h"

namespace board {

// A routine of the game program: no arguments, no result; it works on gCpu and BoardMemory.
// A subroutine call is a host call; a branch into another routine is a tail call (`return r();`
// or a last statement).
using Routine = void (*)();

// A routine as a 32-bit value of the board address space: what address registers, task slots,
// object fields and converted data hold where the board program held a routine address.
using RoutineHandle = u32;

// The routine that does nothing and returns: every row of a routine table that has no work.
void doNothing();

// Its handle is fixed, so tables and data can hold it as a constant.
constexpr RoutineHandle kDoNothingHandle = kRoutineHandleBase;
constexpr u32 kMaxRoutines = 0x10000;

// The handle of `routine`, given on first use and kept for the run (so two runs from the same
// inputs hand out the same handles). Null gives the do-nothing handle. Game-program threads or
// start-up only.
RoutineHandle routineHandle(Routine routine);

constexpr bool isRoutineHandleRange(u32 value) {
    return value - kRoutineHandleBase < kMaxRoutines;
}

// The routine behind `handle`; a value that is no registered handle gives the do-nothing routine
// and is counted as a bad call (AddressSpaceFaults::calls).
Routine routineForHandle(RoutineHandle handle);

// Number of handles given so far, the do-nothing routine included.
u32 registeredRoutineCount();

namespace detail {
extern Routine gRoutineRegistry[kMaxRoutines];
extern u32 gRoutineCount;
void callBadHandle(u32 value);
} // namespace detail

// Calls (or, as a last statement, jumps to) the routine behind a handle read from memory; a value
// that is no registered handle does nothing and is counted.
inline void callRoutine(RoutineHandle handle) {
    const u32 index = handle - kRoutineHandleBase;
    if (index < detail::gRoutineCount) [[likely]] {
        detail::gRoutineRegistry[index]();
        return;
    }
    detail::callBadHandle(handle);
}

} // namespace board
