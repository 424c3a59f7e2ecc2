/*
 * Deals with computed jumps that miss their table, and jumps through handle tables in board
 * memory. A miss passed to RoutineTable::badJump aborts with a message while a shared flag is on;
 * with it off, the miss is only counted. The scoped classes save and restore that flag, so nested
 * ones must end in reverse order.
 */
#include "game/program/base/routine_table.h"

#include "game/program/base/address_space.h"

#include <cstdio>
#include <cstdlib>

namespace board {

Routine RoutineTable::row(s32 row) const {
    // The cast makes a negative row huge, so one comparison covers both ends; a miss here is
    // counted without the assertion.
    if (static_cast<u32>(row) >= mCount) {
        countBadRoutineCall(static_cast<u32>(row));
        return &doNothing;
    }
    const Routine routine = mRows[row];
    return routine != nullptr ? routine : &doNothing;
}

namespace {

#ifdef NDEBUG
bool gBadJumpAssertionsOn = false;
#else
bool gBadJumpAssertionsOn = true;
#endif

} // namespace

void assertRoutineIndex(u32 rows, s32 index, const char* table, u32 tableNumber) {
    if (!gBadJumpAssertionsOn)
        return;
    if (table != nullptr)
        std::fprintf(stderr, "bad computed jump: %s %u, index %d (%u rows)\n", table, tableNumber, index,
                     rows);
    else
        std::fprintf(stderr, "bad computed jump: a table of %u rows, index %d\n", rows, index);
    std::abort();
}

void failProgramInvariant(const char* what, u32 value) {
    if (gBadJumpAssertionsOn) {
        std::fprintf(stderr, "broken program invariant: %s (0x%x)\n", what, value);
        std::abort();
    }
    countBadRoutineCall(value);
}

BadJumpAssertionsOff::BadJumpAssertionsOff() : mWasOn(gBadJumpAssertionsOn) {
    gBadJumpAssertionsOn = false;
}

BadJumpAssertionsOff::~BadJumpAssertionsOff() {
    gBadJumpAssertionsOn = mWasOn;
}

BadJumpAssertionsOn::BadJumpAssertionsOn() : mWasOn(gBadJumpAssertionsOn) {
    gBadJumpAssertionsOn = true;
}

BadJumpAssertionsOn::~BadJumpAssertionsOn() {
    gBadJumpAssertionsOn = mWasOn;
}

void RoutineTable::badJump(s32 index, s32 origin) const {
    // The board index from the table start (wrapping, as the row arithmetic does).
    assertRoutineIndex(mCount, static_cast<s32>(static_cast<u32>(index) + 2u * static_cast<u32>(origin)),
                       mName);
    // The assertion reports the board index, the counter gets the row: index 6 from origin 2 is
    // reported as 10 and counted as 5.
    countBadRoutineCall(static_cast<u32>(origin) + static_cast<u32>(index >> 1));
}

void jumpThroughTableAt(BoardAddress table, s32 index) {
    if ((index & 1) != 0) {
        countBadRoutineCall(table + static_cast<u32>(index) * 2u);
        return;
    }
    // The index is twice the row and a handle takes four bytes: index 6 is row 3, at table + 12.
    callRoutine(read32(table + static_cast<u32>(index) * 2u));
}

} // namespace board
