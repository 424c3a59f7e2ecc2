/*
 * Turns the direction and button words of the player record in A6 into press and release edges,
 * strengths and yes/no answers for the state code. decodePlayerInput writes the pressed, released
 * and recent words, so it has to run before the tests that read them. Those answer through
 * gCpu.D0, flagResult or both, and some change just the low part of D0. The input history is a
 * separate ring in work RAM, one for side 0 and one for the others.
 */
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using F = PlayerField;

// Exchanges bits 0 and 1 when exactly one is set: 0x0109 becomes 0x010A, while 0 and 3 in those
// bits stay.
u16 swapHorizontalBits(u16 word) {
    const u16 h = word & 3;
    return static_cast<u16>((word & ~3u) | (h == 1 ? 2 : h == 2 ? 1 : h));
}

// Byte +1 is the word's high half, so word bits 0x0700 and 0x7000 appear here as 0x07 and 0x70.
u8 pressedOrReleasedHigh() {
    return self8(F::kPressedButtons + 1) | self8(F::kReleasedButtons + 1);
}

void answerD0(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}

BoardAddress historyRing() {
    return wramAddress(self8(F::kSideIndex) == 0 ? WorkRamGlobals::kInputHistorySide0
                                                 : WorkRamGlobals::kInputHistoryOther);
}

} // namespace

void decodePlayerInput() {
    if (self8(F::kFacing) != 0)
        setSelf16(F::kDirectionInput, swapHorizontalBits(self16(F::kDirectionInput)));
    setSelf8(F::kStartDirection, self16(F::kDirectionInput) & 0xFF);
    const u16 now = self16(F::kDirectionInput), last1 = self16(F::kInputLast1);
    const u16 last2 = self16(F::kInputLast2), last3 = self16(F::kInputLast3);
    const u16 pressed = static_cast<u16>(~last1 & now);
    // An edge needs the bit up last time and down now: last1 0x0100 and now 0x0300 give 0x0200.
    setSelf16(F::kPressedButtons, pressed);
    setSelf16(F::kRecentPresses, static_cast<u16>((~last3 & last2) | (~last2 & last1) | pressed));
    setSelf16(F::kReleasedButtons, static_cast<u16>(~now & last1));
    if (self8(F::kSavedFacing) != 0)
        setSelf16(F::kInputWord, swapHorizontalBits(self16(F::kInputWord)));
}

void recordInputHistory() {
    const BoardAddress ring = historyRing();
    const u16 offset = read16(ring);
    write16(ring + offset, self16(F::kInputWord));
    // Word 0 of the ring is the offset itself, so entries run from 2 to 0x1FE: after 0x1FE the
    // mask gives 0, which becomes 2.
    const u16 next = static_cast<u16>((offset + 2) & 0x1FE);
    write16(ring, next == 0 ? 2 : next);
}

void resetInputHistoryOffset() {
    write16(historyRing(), 2);
}

void testPunchKickSameStrength() {
    const u16 w = self16(F::kPressedButtons) | self16(F::kReleasedButtons);
    // Shifting by 4 lays 0x7000 over 0x0700: w = 0x2200 gives 0x0200 in both, a pair. A press and
    // a release may make up the pair together.
    const bool pair = (w & ((w >> 4) & 0x0700) & 0x0700) != 0;
    answerD0(pair && (self16(F::kInputWord) & 2) != 0 ? 1 : 0);
}

void testButton15() {
    gCpu.D0 = (gCpu.D0 & 0xFFFF0000u) | self16(F::kPressedButtons);
    gCpu.flagResult = self16(F::kPressedButtons) & 0x8000;
}

void testPairWithGauge() {
    // The comparison is exact, so a third button (0x13) spoils the pair.
    const u8 b = pressedOrReleasedHigh() & 0x77;
    const bool yes =
        self8(F::kGaugeLevel) == 1 && self16(F::kGauge) >= 72 && (b == 0x11 || b == 0x22 || b == 0x44);
    answerD0(yes ? 0xFFFFFFFFu : 0);
}

void testAllButtons7000() {
    const u16 w = self16(F::kPressedButtons) | self16(F::kReleasedButtons);
    answerD0((w & 0x7000) == 0x7000 ? 0xFFFFFFFFu : 0);
}

void testAllButtons0700() {
    const u16 w = self16(F::kPressedButtons) | self16(F::kReleasedButtons);
    answerD0((w & 0x0700) == 0x0700 ? 0xFFFFFFFFu : 0);
}

void testTwoButtons0700() {
    const u8 b = pressedOrReleasedHigh() & 7;
    answerD0(b == 3 || b == 5 || b == 6 || b == 7 ? 0xFFFFFFFFu : 0);
}

// The lowest set bit wins: 0x06 answers D1 = 2, D2 = 0. Bit 6 is not tested; whatever reaches the
// end without bit 5 answers D1 = 4, with flagResult 0.
void readPressedButtonStrength() {
    const u8 b = self8(F::kPressedButtons + 1);
    gCpu.D2 = 0;
    for (u32 bit = 0; bit < 3; ++bit) {
        gCpu.flagResult = b & (1u << bit);
        if (gCpu.flagResult != 0) {
            gCpu.D1 = 2 * bit;
            return;
        }
    }
    gCpu.D2 = 2;
    gCpu.flagResult = b & 0x10;
    if (gCpu.flagResult != 0) {
        gCpu.D1 = 0;
        return;
    }
    gCpu.flagResult = b & 0x20;
    gCpu.D1 = gCpu.flagResult != 0 ? 2 : 4;
}

void readButtonStrength() {
    if (selfIsCpu())
        return;
    readPressedButtonStrength();
    setSelf8(F::kStrength, gCpu.D1);
    setSelf8(F::kButtonGroup, gCpu.D2);
    setSelf8(F::kStartDirection, self16(F::kDirectionInput) & 0xFF);
}

void compareFacingWithSaved() {
    setLowByte(gCpu.D0, self8(F::kSavedFacing));
    gCpu.flagResult = signExtendByte(static_cast<u8>(self8(F::kSavedFacing) - self8(F::kFacing)));
}

void readDirectionBits01() {
    setLowByte(gCpu.D0, self8(F::kDirectionInput) & 3);
    gCpu.flagResult = self8(F::kDirectionInput) & 3;
}

void isDirectionCode1or2() {
    gCpu.D1 = 6;
    const u16 code = self16(F::kDirectionInput) & 0x0F;
    setLowWord(gCpu.D0, code);
    gCpu.flagResult = code == 1 || code == 2 ? 1 : 0;
}

void anyButtonPressed() {
    answerD0(self8(F::kPressedButtons + 1) & 0x77);
}

void testRandomBit() {
    // The random number picks one of the 32 bits, so a long with 8 bits set says yes for 8 of the
    // 32 picks.
    const u32 chances = read32(gCpu.A1 + 4u * (self8(F::kPowerLevel) & 31));
    nextRandom();
    gCpu.flagResult = static_cast<s32>(chances & (1u << (gCpu.D0 & 31)));
}

} // namespace board
