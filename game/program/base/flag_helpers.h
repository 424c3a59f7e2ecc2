#pragma once

#include "game/program/base/cpu_registers.h"

namespace board {

// Compares: destination - source at the operation's width (only that width of each argument
// counts). flagCarry = -1 when source > destination unsigned, else 0. flagResult = the difference
// sign-extended, negated when the subtraction overflowed, so it is 0 exactly when the operands are
// equal and negative exactly when destination < source signed. flagExtend stays. Returns
// flagResult. Called on almost every branch: plain stores, no branch but the overflow select.

inline s32 cmpByteFlags(u32 source, u32 destination) {
    const u8 s = static_cast<u8>(source);
    const u8 d = static_cast<u8>(destination);
    const u8 r = static_cast<u8>(d - s);
    const bool overflow = ((d ^ s) & (d ^ r) & 0x80u) != 0;
    const s32 result = static_cast<s8>(r);
    gCpu.flagCarry = -static_cast<s32>(s > d);
    gCpu.flagResult = overflow ? -result : result;
    return gCpu.flagResult;
}

inline s32 cmpWordFlags(u32 source, u32 destination) {
    const u16 s = static_cast<u16>(source);
    const u16 d = static_cast<u16>(destination);
    const u16 r = static_cast<u16>(d - s);
    const bool overflow = ((d ^ s) & (d ^ r) & 0x8000u) != 0;
    const s32 result = static_cast<s16>(r);
    gCpu.flagCarry = -static_cast<s32>(s > d);
    gCpu.flagResult = overflow ? -result : result;
    return gCpu.flagResult;
}

inline s32 cmpLongFlags(u32 source, u32 destination) {
    const u32 r = destination - source;
    const bool overflow = ((destination ^ source) & (destination ^ r) & 0x80000000u) != 0;
    // The negation of 0x80000000 (an overflowed difference of +2^31) is kept positive.
    const s32 negated = r == 0x80000000u ? 0x7FFFFFFF : -static_cast<s32>(r);
    gCpu.flagCarry = -static_cast<s32>(source > destination);
    gCpu.flagResult = overflow ? negated : static_cast<s32>(r);
    return gCpu.flagResult;
}

// Packed BCD on bytes of the address space, with flagExtend carrying a chain from byte to byte.
// abcdByte: destination = destination + source + X; flagCarry = flagExtend = 1 on a decimal carry,
// else 0; flagResult = 1 when the stored byte is not 0, else 0.
void abcdByte(BoardAddress source, BoardAddress destination);
// sbcdByte: destination = destination - source - X; on a borrow flagExtend = 1 and flagResult =
// flagCarry = -1; otherwise flagExtend = flagCarry = 0 and flagResult = 1 when not 0, else 0.
void sbcdByte(BoardAddress source, BoardAddress destination);

// Clears the flags whose mask bit is 0: bit 0 the carry, bits 2 and 3 make flagResult 1 (not
// equal, not negative), bit 4 the extend flag. 0xEF clears the extend flag before a decimal chain.
void andiCcr(u32 mask);

// Rotates (value, extend) right by n through the extend flag: 9 bits for roxrByte, 17 for
// roxrWord; n is taken as ((n - 1) mod 8) + 1. The last bit shifted out goes to flagExtend (0/1)
// and flagCarry (0/-1); flagResult = the new value sign-extended.
void roxrByte(BoardAddress address, u32 count);
void roxrWord(BoardAddress address, u32 count);

} // namespace board
