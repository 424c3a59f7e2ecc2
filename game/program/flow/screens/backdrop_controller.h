#pragma once

#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"

namespace board {

// BackdropController: one record at A5+0x5E00 (family 0x20) with six group records. Its head's
// family code is 0x20 while it is free.
struct BackdropController : ObjectHeader {
    static constexpr u32 kSequence = 0x02; // overlay: byte, the sequence running, on the object type
    static constexpr u32 kStep = 0x05;     // byte, even: the sequence's step
    static constexpr u32 kSignal = 0x0F;   // overlay: byte, 0xFF at sequence 0's hand-over
    // Bytes of the sequences over the head's kPosX.
    static constexpr u32 kIndex0 = 0x10;  // overlay: byte
    static constexpr u32 kIndex1 = 0x11;  // overlay: byte
    static constexpr u32 kDelay = 0x12;   // overlay: byte
    static constexpr u32 kCounter = 0x13; // overlay: byte
    static constexpr u32 kGroups = 0x20;  // the six group records
    static constexpr u32 kGroupCount = 6;
};

// Group record fields.
struct BackdropGroup {
    static constexpr u32 kActive = 0x00;
    static constexpr u32 kNoWrap = 0x01;
    static constexpr u32 kX = 0x02; // word
    static constexpr u32 kY = 0x04; // word
    static constexpr u32 kDuration = 0x06;
    static constexpr u32 kControl = 0x07;
    static constexpr u32 kWord = 0x08;
    static constexpr u32 kStepAddress = 0x0A; // long
    static constexpr u32 kDirection = 0x0E;   // negative: the speed applies negated
    static constexpr u32 kSpeed = 0x0F;
    static constexpr u32 kSize = 0x10; // the group record's length
};

// D0.b = sequence (0 after a match and on a flow screen, 1 for a challenger). Free: starts it,
// D0 = -1, flagResult not 0. Running: D0 = 0, flagResult 0, nothing changes.
void startBackdropSequence();
// Once a frame: the running sequence's state and step.
void runBackdropController();

extern const RoutineTable kBackdropSequences;

} // namespace board
