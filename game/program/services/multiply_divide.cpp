#include "game/program/services/multiply_divide.h"

#include "game/program/base/cpu_registers.h"

namespace board {

void multiply16x32() {
    u32 multiplier = lowWord(gCpu.D0);
    u32 bit = 0;
    gCpu.D2 = 0;
    setLowWord(gCpu.D3, 15);
    do {
        bit = multiplier & 1;
        multiplier >>= 1;
        if (bit != 0) {
            gCpu.D2 += gCpu.D1;
        }
        gCpu.D1 <<= 1;
    } while (countDown(gCpu.D3));
    gCpu.D0 = gCpu.D2;
    // Flags of the last shift of the multiplier: its last bit out, nothing left.
    gCpu.flagExtend = static_cast<s32>(bit);
    gCpu.flagCarry = -static_cast<s32>(bit);
    gCpu.flagResult = 0;
}

void divide32() {
    const u32 divisor = gCpu.D2;
    u32 dividend = gCpu.D3;
    // The partial remainder needs 33 bits once the divisor has its top bit set.
    u64 remainder = 0;
    u32 quotient = 0;
    setLowWord(gCpu.D4, 31);
    do {
        remainder = (remainder << 1) | (dividend >> 31);
        dividend <<= 1;
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    } while (countDown(gCpu.D4));
    gCpu.D3 = quotient;
    gCpu.D0 = static_cast<u32>(remainder);
}

void divideSigned32() {
    gCpu.D4 = gCpu.D2 ^ gCpu.D3;
    if (static_cast<s32>(gCpu.D3) < 0) {
        gCpu.D3 = 0u - gCpu.D3;
    }
    if (static_cast<s32>(gCpu.D2) < 0) {
        gCpu.D2 = 0u - gCpu.D2;
    }
    divide32();
    if (static_cast<s32>(gCpu.D4) < 0) {
        gCpu.D3 = 0u - gCpu.D3;
    }
}

} // namespace board
