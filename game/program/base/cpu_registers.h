#pragma once

#include "game/program/base/board_memory.h"

#include <cstddef>

namespace board {

// The one register block of the game program, shared by every routine and by the board driver.
// Address registers hold board addresses (or routine handles when a routine is an argument).
// The flags are lazy: flagResult is the last result, sign-extended from the operation's width
// (0 = equal; negative = sign, after a compare: destination less than source as signed numbers);
// flagCarry is 0 when clear and not 0 when set (-1 after compares, subtractions, shifts and
// rotates; 1 after a decimal addition); flagExtend is 0 or 1.
struct CpuRegisterFile {
    u32 A0, A1, A2, A3, A4, A5, A6, A7;
    u32 A8; // scratch; the task operations keep the current TaskSlot here
    u32 D0, D1, D2, D3, D4, D5, D6, D7;
    u32 D8; // scratch: inner loop counters and temporaries
    s32 flagResult;
    s32 flagExtend;
    s32 flagCarry;
};
static_assert(sizeof(CpuRegisterFile) == 21 * 4);
static_assert(offsetof(CpuRegisterFile, A8) == 8 * 4 && offsetof(CpuRegisterFile, D0) == 9 * 4);
static_assert(offsetof(CpuRegisterFile, flagResult) == 18 * 4 &&
              offsetof(CpuRegisterFile, flagCarry) == 20 * 4);

extern CpuRegisterFile gCpu;

// Byte and word views of a data register. A byte or word write changes only those bits.
constexpr u8 lowByte(u32 reg) {
    return static_cast<u8>(reg);
}
constexpr u16 lowWord(u32 reg) {
    return static_cast<u16>(reg);
}
constexpr void setLowByte(u32& reg, u32 value) {
    reg = (reg & 0xFFFFFF00u) | (value & 0xFFu);
}
constexpr void setLowWord(u32& reg, u32 value) {
    reg = (reg & 0xFFFF0000u) | (value & 0xFFFFu);
}
constexpr s32 signExtendByte(u32 value) {
    return static_cast<s8>(value);
}
constexpr s32 signExtendWord(u32 value) {
    return static_cast<s16>(value);
}

// The board program's counted loop: the count is the low word of a data register, the body runs
// count + 1 times. Decrements the word after a pass; true while another pass is due. When the
// loop ends the word is 0xFFFF and the upper bits are as they were.
constexpr bool countDown(u32& reg) {
    const u32 word = (reg - 1) & 0xFFFFu;
    setLowWord(reg, word);
    return word != 0xFFFFu;
}

// A 16-bit value loaded into an address register: extended with 0 bits, and a value with bit 15
// set is the work-RAM location BoardMemory + value. Work-RAM references stored in 16 bits (pool
// stacks, display lists, owner fields) come back to addresses this way.
constexpr BoardAddress addressFromWord(u32 value) {
    const u32 word = value & 0xFFFFu;
    return (word & 0x8000u) ? kBoardMemoryBase + word : word;
}
// Storing an address as 16 bits keeps its low 16 bits.
constexpr u16 wordFromAddress(BoardAddress address) {
    return static_cast<u16>(address);
}

// A move or test whose flags a later test reads: flagResult = the value sign-extended, carry 0.
inline void testByteFlags(u32 value) {
    gCpu.flagResult = signExtendByte(value);
    gCpu.flagCarry = 0;
}
inline void testWordFlags(u32 value) {
    gCpu.flagResult = signExtendWord(value);
    gCpu.flagCarry = 0;
}
inline void testLongFlags(u32 value) {
    gCpu.flagResult = static_cast<s32>(value);
    gCpu.flagCarry = 0;
}

// A register-save area: the register file of a task that is not running (and of the vertical
// blank). The areas live in the board address space, so a TaskSlot holds the address of its own.
struct RegisterSaveArea {
    u32 D0, D1, D2, D3, D4, D5, D6, D7, D8;
    u32 A0, A1, A2, A3, A4, A5, A6, A7, A8;
    s32 flagResult;
    s32 flagExtend;
    s32 flagCarry;
};
static_assert(sizeof(RegisterSaveArea) == 21 * 4);
static_assert(offsetof(RegisterSaveArea, A0) == 9 * 4 && offsetof(RegisterSaveArea, A8) == 17 * 4);
static_assert(offsetof(RegisterSaveArea, flagResult) == 18 * 4 &&
              offsetof(RegisterSaveArea, flagCarry) == 20 * 4);

// One area a task slot (0-15) and one for the vertical blank.
constexpr u32 kRegisterSaveAreaCount = 17;
constexpr u32 kVerticalBlankSaveArea = 16;

constexpr BoardAddress registerSaveAreaAddress(u32 area) {
    return kRegisterSaveAreaBase + area * static_cast<u32>(sizeof(RegisterSaveArea));
}

// Copy the register file into, or back out of, the save area at `area`. An address that is not
// the start of a save area changes nothing, is counted as a fault and gives false.
bool saveRegisterFile(BoardAddress area);
bool restoreRegisterFile(BoardAddress area);

} // namespace board
