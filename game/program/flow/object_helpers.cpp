/*
 * Advances an object's motion by one frame and latches two players' input words, with operands and
 * results passed through the emulated registers and flags. Both input latches draw on one system
 * byte in D0, each taking its lowest bit and shifting the rest down. That is why record 0 has to
 * be served before record 1.
 */
#include "game/program/flow/object_helpers.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/flow/services/object_header.h"
#include "game/program/flow/services/services_local.h"

namespace board {

namespace {

// Where the vertical blank leaves this frame's input words and the system-input history.

// The record's new input word: the frame's word with the start bit moved into bit 15.
u16 latchInputWord(BoardAddress record, s32 input) {
    write16(record + PlayerField::kRawInputPrevious, read16(record + PlayerField::kRawInput));
    const BoardAddress word = record + PlayerField::kRawInput;
    // The shift drops the word's own bit 15, and the rotate right through the extend flag puts
    // bits 0-14 back below the start bit: 0x0041 becomes 0x0082, then 0x8041 with start held or
    // 0x0041 without.
    write16(word, static_cast<u16>(read16(wramAddress(input)) << 1));
    const u8 system = lowByte(gCpu.D0);
    gCpu.flagExtend = system & 1;
    setLowByte(gCpu.D0, system >> 1);
    roxrWord(word, 1);
    return read16(word);
}

} // namespace

void moveXYWithFlags() {
    // Each position moves before its velocity changes, so an object at rest with an acceleration
    // first moves on the second call.
    const BoardAddress object = gCpu.A6;
    write32(object + ObjectHeader::kPosX,
            read32(object + ObjectHeader::kPosX) + read32(object + ObjectHeader::kVelX));
    write32(object + ObjectHeader::kVelX,
            read32(object + ObjectHeader::kVelX) + read32(object + ObjectHeader::kAccelX));
    write32(object + ObjectHeader::kPosY,
            read32(object + ObjectHeader::kPosY) + read32(object + ObjectHeader::kVelY));
    const u32 oldVy = read32(object + ObjectHeader::kVelY);
    gCpu.D0 = read32(object + ObjectHeader::kAccelY);
    const u32 newVy = oldVy + gCpu.D0;
    write32(object + ObjectHeader::kVelY, newVy);
    gCpu.flagResult = static_cast<s32>(newVy);
    gCpu.flagCarry = newVy < oldVy ? -1 : 0;
}

void latchPlayerInputWords() {
    setLowByte(gCpu.D0, read8(wramAddress(WorkRamGlobals::kSystemNewest)));
    setLowWord(gCpu.D1, latchInputWord(playerRecordAddress(0), WorkRamGlobals::kSide1Input));
    setLowWord(gCpu.D2, latchInputWord(playerRecordAddress(1), WorkRamGlobals::kSide2Input));
}

} // namespace board
