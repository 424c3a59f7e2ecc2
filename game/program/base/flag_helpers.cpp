/*
 * Does decimal arithmetic and rotates on bytes and words of the address space and leaves the
 * outcome in the lazy flags of gCpu. flagExtend links the calls: the decimal and rotate routines
 * take it in and replace it, so a decimal chain starts with it cleared and runs from the lowest
 * byte up.
 */
#include "game/program/base/flag_helpers.h"

#include "game/program/base/address_space.h"

namespace board {

namespace {

// Nibbles above 9 are taken as they are.
s32 decimalValue(u8 bcd) {
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

u8 packedDecimal(s32 value) {
    return static_cast<u8>((value / 10) * 16 + value % 10);
}

// Brings any count into 1-8: 8 stays 8, 9 gives 1, and 0 wraps round to 8.
u32 rotateCount(u32 count) {
    return ((count - 1) & 7) + 1;
}

} // namespace

void abcdByte(BoardAddress source, BoardAddress destination) {
    // With extend clear, 0x58 + 0x67 makes 125: carry 1, and 0x25 is stored.
    s32 v = decimalValue(read8(source)) + decimalValue(read8(destination)) + gCpu.flagExtend;
    const s32 carry = v >= 100 ? 1 : 0;
    v -= 100 * carry;
    gCpu.flagCarry = carry;
    gCpu.flagExtend = carry;
    const u8 stored = packedDecimal(v);
    write8(destination, stored);
    gCpu.flagResult = stored != 0 ? 1 : 0;
}

void sbcdByte(BoardAddress source, BoardAddress destination) {
    s32 v = decimalValue(read8(destination)) - decimalValue(read8(source)) - gCpu.flagExtend;
    if (v < 0) {
        // 0x10 - 0x25 makes -15, which is stored as 0x85 with a borrow for the next byte.
        v += 100;
        gCpu.flagExtend = 1;
        gCpu.flagResult = -1;
        gCpu.flagCarry = -1;
    } else {
        gCpu.flagExtend = 0;
        gCpu.flagCarry = 0;
        gCpu.flagResult = v != 0 ? 1 : 0;
    }
    write8(destination, packedDecimal(v));
}

void andiCcr(u32 mask) {
    if ((mask & 0x01) == 0) {
        gCpu.flagCarry = 0;
    }
    if ((mask & 0x0C) != 0x0C) {
        gCpu.flagResult = 1;
    }
    if ((mask & 0x10) == 0) {
        gCpu.flagExtend = 0;
    }
}

void roxrByte(BoardAddress address, u32 count) {
    const u32 n = rotateCount(count);
    const u32 b = read8(address);
    const u32 x = static_cast<u32>(gCpu.flagExtend) & 1;
    // With n = 1, b << 8 falls outside the byte and only the extend bit enters at the top: 0x03
    // with extend set becomes 0x81, and the 1 shifted out is the new extend.
    const u8 rotated = static_cast<u8>((b >> n) | (x << (8 - n)) | (b << (9 - n)));
    const s32 out = static_cast<s32>((b >> (n - 1)) & 1);
    write8(address, rotated);
    gCpu.flagExtend = out;
    gCpu.flagCarry = -out;
    gCpu.flagResult = signExtendByte(rotated);
}

void roxrWord(BoardAddress address, u32 count) {
    const u32 n = rotateCount(count);
    const u32 w = read16(address);
    const u32 x = static_cast<u32>(gCpu.flagExtend) & 1;
    const u16 rotated = static_cast<u16>((w >> n) | (x << (16 - n)) | (w << (17 - n)));
    const s32 out = static_cast<s32>((w >> (n - 1)) & 1);
    write16(address, rotated);
    gCpu.flagExtend = out;
    gCpu.flagCarry = -out;
    gCpu.flagResult = signExtendWord(rotated);
}

} // namespace board
