/*
 * Keeps scores in packed BCD and turns binary numbers into it, adding two digits at a time with
 * the carry in the extend flag. addScoreFromTable looks the points up for addScore, which parks
 * them in work RAM because addBcd32Clamped adds memory to memory. binaryToBcd builds its sum in
 * the eight bytes just below those parked points.
 */
#include "game/program/services/scores.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

void addScore() {
    if (read8(wramAddress(WorkRamGlobals::kScoringOff)) != 0 ||
        read8(wramAddress(WorkRamGlobals::kVersus)) != 0 ||
        read8(gCpu.A0 + PlayerField::kCpuControlled) != 0) {
        return;
    }
    write32(wramAddress(WorkRamGlobals::kParkedPoints), gCpu.D0);
    write32(wramAddress(WorkRamGlobals::kParkedA1), gCpu.A1);
    // Both pointers go four bytes past their numbers, since addBcd32Clamped steps them back first.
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
    // Clears the extend flag; a carry left by earlier code would otherwise enter the first pair.
    andiCcr(0xEF);
    gCpu.A0 -= 4;
    gCpu.A1 -= 4;
    for (u32 pair = 0; pair < 4; ++pair) {
        abcdByte(gCpu.A0 + pair, gCpu.A1 + pair);
    }
    // Packed BCD orders like plain binary, so one compare is enough: 0x10000100 becomes
    // 0x09999999.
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
    // Bit k of D0 adds 2^k: 5 adds entries 0 and 2.
    for (u32 k = 0; k < kBinaryToBcdEntryCount; ++k) {
        const u32 bit = gCpu.D0 & 1;
        gCpu.D0 >>= 1;
        gCpu.flagExtend = static_cast<s32>(bit);
        gCpu.flagCarry = -static_cast<s32>(bit);
        gCpu.flagResult = static_cast<s32>(gCpu.D0);
        if (bit != 0) {
            andiCcr(0xEF);
            for (const u32 pair : kPairOrder) {
                abcdByte(gCpu.A2 - 8 + pair, gCpu.A3 - 8 + pair);
            }
        }
        gCpu.A2 += 8;
    }
}

} // namespace board
