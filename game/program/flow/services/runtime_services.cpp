/*
 * Arithmetic, score, object lookup, tile fill and palette routines that take their arguments and
 * leave their results in the registers of gCpu. Points go from addScoreFromTable through addScore
 * to addBcd32Clamped, which adds in memory, so the number is first parked in work RAM. binaryToBcd
 * uses that same parking address as the end of its accumulator. The layer fills and the palette
 * copies each prepare registers and then run one shared loop.
 */
#include "game/program/flow/services/runtime_services.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/flow/services/object_header.h"
#include "game/program/flow/services/services_data.h"
#include "game/program/flow/services/services_local.h"

namespace board {

void nextRandom() {
    const u32 word = read16(wramAddress(WorkRamGlobals::kRandomState));
    setLowWord(gCpu.D1, word);
    setLowWord(gCpu.D0, ((3 * word) & 0xFFFFu) >> 8);
    // The byte must be read before it is overwritten below. With both state bytes 0x10, 3 * 0x1010
    // = 0x3030 gives 0x30, so the first byte becomes 0x40 and the second 0x30.
    const u8 low = static_cast<u8>(read8(wramAddress(WorkRamGlobals::kRandomState)) + lowByte(gCpu.D0));
    write8(wramAddress(WorkRamGlobals::kRandomState), low);
    write8(wramAddress(WorkRamGlobals::kRandomState + 1), lowByte(gCpu.D0));
    setLowByte(gCpu.D0, low);
    testByteFlags(low);
}

void addScore() {
    if (read8(wramAddress(WorkRamGlobals::kScoringOff)) != 0 ||
        read8(wramAddress(WorkRamGlobals::kVersus)) != 0 ||
        read8(gCpu.A0 + PlayerField::kCpuControlled) != 0) {
        return;
    }
    write32(wramAddress(WorkRamGlobals::kParkedPoints), gCpu.D0);
    write32(wramAddress(WorkRamGlobals::kParkedA1), gCpu.A1);
    // addBcd32Clamped steps both pointers back by 4 before use, so each is set just past its
    // number.
    gCpu.A1 = gCpu.A0 + PlayerField::kScore + 4;
    gCpu.A0 = wramAddress(WorkRamGlobals::kParkedPoints) + 4;
    addBcd32Clamped();
    gCpu.A1 = read32(wramAddress(WorkRamGlobals::kParkedA1));
}

void addScoreFromTable() {
    const u32 number = lowByte(gCpu.D0);
    gCpu.D0 = read32(convertedDataAddress(kPointsTableOffset) + 4 * number - 4);
    addScore();
}

void addBcd32Clamped() {
    // X is cleared because abcd adds it in; from then on it carries from one digit pair to the
    // next.
    andiCcr(0xEF);
    gCpu.A0 -= 4;
    gCpu.A1 -= 4;
    for (u32 pair = 0; pair < 4; ++pair) {
        abcdByte(gCpu.A0 + pair, gCpu.A1 + pair);
    }
    cmpLongFlags(0x09999999, read32(gCpu.A1));
    if (gCpu.flagCarry == 0) {
        write32(gCpu.A1, 0x09999999);
    }
}

void binaryToBcd() {
    gCpu.D2 = 0;
    write32(wramAddress(WorkRamGlobals::kBcdAccumulator), 0);
    write32(wramAddress(WorkRamGlobals::kBcdAccumulatorLow), 0);
    gCpu.A2 = convertedDataAddress(kBinaryToBcdTableOffset) + 8;
    gCpu.A3 = wramAddress(WorkRamGlobals::kParkedPoints);
    // The entry's low long holds the least significant digit pairs, so they go first.
    static constexpr u32 kPairOrder[8] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (u32 k = 0; k < kBinaryToBcdEntryCount; ++k) {
        const u32 bit = gCpu.D0 & 1;
        gCpu.D0 >>= 1;
        gCpu.flagExtend = static_cast<s32>(bit);
        gCpu.flagCarry = -static_cast<s32>(bit);
        gCpu.flagResult = static_cast<s32>(gCpu.D0);
        if (bit != 0) {
            // The shift above left X = 1, which the first pair would add as an extra one. For D0 =
            // 10 the entries for 2 and 8 are added and give packed 0x10.
            andiCcr(0xEF);
            for (const u32 pair : kPairOrder) {
                abcdByte(gCpu.A2 - 8 + pair, gCpu.A3 - 8 + pair);
            }
        }
        gCpu.A2 += 8;
    }
}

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
    // Only D4's low word counts the 32 passes; divideSigned32 keeps its sign in the upper half.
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

// Divides the magnitudes and then gives the quotient its sign: -7 / 2 gives quotient -3 and
// remainder 1. D2 is left as its magnitude. 0x80000000 negates to itself, which divide32 reads as
// an unsigned 2^31.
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

void getObjectFrameBlock() {
    gCpu.D0 = read8(gCpu.A6 + ObjectHeader::kCoordinateFrame);
    // The frame byte is already a byte offset into a table of longs, so the four rows answer to 0,
    // 4, 8 and 12.
    gCpu.A3 = read32(convertedDataAddress(kCoordinateFrameTableOffset) + gCpu.D0);
}

void getObjectFrameAndRowScroll() {
    getObjectFrameBlock();
    if (gCpu.D0 == 8) {
        const u16 row = read16(gCpu.A6 + ObjectHeader::kRowIndex);
        if (row != 0) {
            const u16 index =
                static_cast<u16>(read16(wramAddress(WorkRamGlobals::kRowScrollStart)) - 2 * row);
            const BoardAddress word = read32(wramAddress(WorkRamGlobals::kRowScrollBlock)) +
                                      static_cast<u32>(signExtendWord(index));
            // The upper half of D0 is 0 here, since the frame value was 8; a row word of 0xB0
            // gives D0 = 0x0000FFF0.
            setLowWord(gCpu.D0, read16(word) - 0xC0);
            return;
        }
    }
    gCpu.D0 = 0;
}

void fillTileCells() {
    const u32 cell = gCpu.D0 << 16 | gCpu.D0 >> 16;
    do {
        for (u32 i = 0; i < 4; ++i) {
            write32(gCpu.A1, cell);
            gCpu.A1 += 4;
        }
    } while (countDown(gCpu.D1));
}

namespace {

void fillLayerCells(u32 code, u32 passes) {
    const u32 attribute = ((gCpu.D0 >> 16) + (gCpu.D1 & 31)) & 0xFFFFu;
    gCpu.D0 = (code & 0xFFFFu) << 16 | attribute;
    setLowWord(gCpu.D1, passes - 1);
    fillTileCells();
}

} // namespace

void fillLayer3Cells() {
    // The code nibble is one above D0's and wraps: 15 gives code 0x0B00.
    fillLayerCells(0x0B00 + ((gCpu.D0 + 1) & 15), 96 / 4);
}

void fillLayer2Cells() {
    fillLayerCells(0x6C10 + (gCpu.D0 & 15), 384 / 4);
}

void fillLayer1Cells() {
    fillLayerCells(0x10 + (gCpu.D0 & 15), 1536 / 4);
}

void copyPalettes() {
    do {
        setLowWord(gCpu.D8, 7);
        do {
            write32(gCpu.A1, read32(gCpu.A0) | gCpu.D6);
            gCpu.A0 += 4;
            gCpu.A1 += 4;
        } while (countDown(gCpu.D8));
    } while (countDown(gCpu.D7));
}

void copyPalettesFullBrightness() {
    gCpu.D6 = 0xF000F000;
    copyPalettes();
}

void copyPalettesKeepBrightness() {
    // The mask comes from the first destination long alone and must be read before the copy
    // overwrites it; 0x71237456 gives 0x70007000 for every palette copied.
    gCpu.D6 = read32(gCpu.A1) & 0xF000F000;
    copyPalettes();
}

} // namespace board
