/*
 * Turns the frame's input words into new-press tests, start-button codes and the input words kept
 * in the player records. The press tests gather bits in D0 and set the flags from it, so callers
 * can branch on the result. A press is a bit set in the current input and clear in the previous
 * one.
 */
#include "game/program/flow/play/button_presses.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

namespace board {

using namespace gameflow;

namespace {

// Where the vertical blank leaves this frame's input words and the system-input history.

// The record's new input word: the frame's word with the start bit moved into bit 15.
u16 latchInputWord(BoardAddress record, s32 input) {
    // The old word must be saved before the next write replaces it.
    write16(record + PlayerField::kRawInputPrevious, read16(record + PlayerField::kRawInput));
    const BoardAddress word = record + PlayerField::kRawInput;
    // Shifting left drops the top bit, and the rotate below shifts back with the start bit
    // entering at bit 15. Input 0x0101 with start held becomes 0x0202, then 0x8101.
    write16(word, static_cast<u16>(read16(wramAddress(input)) << 1));
    const u8 system = lowByte(gCpu.D0);
    gCpu.flagExtend = system & 1;
    // Each call uses up one bit of D0, so the records must be latched in side order.
    setLowByte(gCpu.D0, system >> 1);
    roxrWord(word, 1);
    return read16(word);
}

u16 newPressesOf(u32 side) {
    const s32 current = side == 0 ? 0x58 : 0x5C;
    // The previous word lies 2 bytes after the current one. The mask keeps six button bits and
    // leaves the low byte free for the start bits.
    const u16 buttons = static_cast<u16>(wordAt(current) & ~wordAt(current + 2) & 0x7700);
    const u16 start = static_cast<u16>(byteAt(WorkRamGlobals::kSystemNewest) &
                                       ~byteAt(WorkRamGlobals::kSystemPrevious) & (1u << side));
    return static_cast<u16>(buttons | start);
}

void newPressBySides(u8 sides) {
    // The side routines OR into D0, so it has to start at 0.
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    if ((sides & 1) != 0)
        newPressSide0();
    if ((sides & 2) != 0)
        newPressSide1();
    // Sets the flags even when neither side was selected.
    testLongFlags(gCpu.D0);
}

} // namespace

// Adds to D0 without clearing it, so a direct caller must prepare D0.
void newPressSide0() {
    setLowWord(gCpu.D0, lowWord(gCpu.D0) | newPressesOf(0));
    testWordFlags(gCpu.D0);
}

void newPressSide1() {
    setLowWord(gCpu.D0, lowWord(gCpu.D0) | newPressesOf(1));
    testWordFlags(gCpu.D0);
}

void newPressInPlay() {
    newPressBySides(byteAt(WorkRamGlobals::kSidesInPlay));
}

void newPressHuman() {
    newPressBySides(byteAt(WorkRamGlobals::kHumanSides));
}

// Sides in play count only while no side is marked human.
void anyNewPress() {
    if (byteAt(WorkRamGlobals::kHumanSides) != 0)
        return newPressHuman();
    newPressInPlay();
}

void newStartPressHuman() {
    gCpu.D0 = (byteAt(WorkRamGlobals::kSystemNewest) & ~byteAt(WorkRamGlobals::kSystemPrevious) &
               byteAt(WorkRamGlobals::kHumanSides) & 3) != 0
                  ? 1
                  : 0;
    testLongFlags(gCpu.D0);
}

void latchStartButtonCode() {
    const BoardAddress record = gCpu.A0;
    const u32 side = read8(record + PlayerField::kSideIndex) & 7;
    u8 code = kEntryJoinIn;
    // The join-in code stays unless the setting word is 0, the side is human and its start button
    // is held.
    if (wordAt(WorkRamGlobals::kSettingRecord) == 0 &&
        (byteAt(WorkRamGlobals::kHumanSides) & (1u << side)) != 0 &&
        (byteAt(WorkRamGlobals::kSystemNewest) & (1u << side)) != 0) {
        // The lowest held bit wins: 0x12 gives 0x1D, from bit 1. After the tests below only 0x40
        // remains for the last case.
        const u8 held = read8(record + PlayerField::kHeldButtons) & 0x77;
        if (held == 0)
            code = 0x18;
        else if (held & 0x01)
            code = 0x19;
        else if (held & 0x02)
            code = 0x1D;
        else if (held & 0x04)
            code = 0x1F;
        else if (held & 0x10)
            code = 0x1E;
        else if (held & 0x20)
            code = 0x1A;
        else
            code = 0x1C;
    }
    write8(record + PlayerField::kOtherMessage, code);
}

void latchStartButtonCodes() {
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A0 = recordAt(n);
        latchStartButtonCode();
    }
}

void latchPlayerInputWords() {
    // D0 carries both start bits through the two calls.
    setLowByte(gCpu.D0, read8(wramAddress(WorkRamGlobals::kSystemNewest)));
    setLowWord(gCpu.D1, latchInputWord(playerRecordAddress(0), WorkRamGlobals::kSide1Input));
    setLowWord(gCpu.D2, latchInputWord(playerRecordAddress(1), WorkRamGlobals::kSide2Input));
}

} // namespace board
