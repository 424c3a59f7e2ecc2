#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 26 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot26Field : PlayerField {
    static constexpr u32 kLockOut = kAfterDizzy;             // byte: the pair move is refused while set
    static constexpr u32 kHold = kCrouchPosture;             // byte: cleared by every move but 0 and 4
    static constexpr u32 kReversalFreeze = kHitStopTimer;    // byte: move 6's freeze of either side
    static constexpr u32 kReversalSafe = kInvulnerableTimer; // byte: move 6's safe frames
    static constexpr u32 kDash = kButtonGroup;               // byte: move 6 runs its dash while set
    // The command step states, from kCommandStates.
    static constexpr u32 kStep39 = 0x00;
    static constexpr u32 kStep57 = 0x08;
    static constexpr u32 kStep24 = 0x10;
    static constexpr u32 kStep43 = 0x18;
    static constexpr u32 kStep56 = 0x20;
    static constexpr u32 kStep25 = 0x28;
    static constexpr u32 kStep40 = 0x30;
    static constexpr u32 kStep22 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 26's constant tables in its area of the section: chars3Data(offset).
struct Slot26Data {
    static constexpr u32 kTables = chars3SlotArea(26);
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

// Slot 26's move numbers (+0xAA).
enum Slot26Move : u8 {
    kS26PairMove = 0x00,
    kS26Move02 = 0x02,
    kS26Button15 = 0x04,
    kS26Reversal = 0x06,
    kS26Stance = 0x08, // level 0 or -1
    kS26StanceStrike0A = 0x0A,
    kS26StanceStrike0C = 0x0C,
    kS26StanceStrike0E = 0x0E,
    kS26TagLeap = 0x10, // the end of the stance's strikes
    kS26StanceJump = 0x12,
    kS26AirGrab = 0x14, // 32 pixels or more above the floor
    kS26GaugeGrabFinisher = 0x16,
    kS26Move18 = 0x18,
    kS26Move1A = 0x1A,
    kS26GaugeStrike = 0x1C, // level 0
    kS26GaugeGrab = 0x1E,   // level 0
    kS26Move20 = 0x20,
};
inline constexpr u32 kS26MoveCount = 17;

// Row entries.
void slot26CommandInput();
void slot26StartMove6();     // at level 0 move 6 standing, else slot26StartMove6Dash
void slot26StartMove6Dash(); // move 6 with its dash
void slot26CpuMoveCheck();
void slot26SetupHook();

// Writes slot 26's movement tables (the section's builder calls it).
void writeSlot26Character();

} // namespace board
