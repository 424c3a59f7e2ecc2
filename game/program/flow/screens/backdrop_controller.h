#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// BackdropController: one record at A5+0x5E00 with six group records.
struct BackdropController {
    static constexpr u32 kActive = 0x00;
    static constexpr u32 kVisible = 0x01;
    static constexpr u32 kSequence = 0x02;
    static constexpr u32 kState = 0x04;
    static constexpr u32 kStep = 0x05;
    static constexpr u32 kMarker = 0x08; // 0x20 while free
    static constexpr u32 kSignal = 0x0F; // 0xFF at sequence 0's hand-over
    static constexpr u32 kIndex0 = 0x10;
    static constexpr u32 kIndex1 = 0x11;
    static constexpr u32 kDelay = 0x12;
    static constexpr u32 kCounter = 0x13;
    static constexpr u32 kGroups = 0x20;
    static constexpr u32 kGroupSize = 0x10;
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
};

// D0.b = sequence (0 after a match and on a flow screen, 1 for a challenger). Free: starts it,
// D0 = -1, flagResult not 0. Running: D0 = 0, flagResult 0, nothing changes.
void startBackdropSequence();
// Once a frame: the running sequence's state and step.
void runBackdropController();

extern const RoutineTable kBackdropSequences;

} // namespace board
