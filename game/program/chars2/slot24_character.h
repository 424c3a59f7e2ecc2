#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 24 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot24Field : PlayerField {
    static constexpr u32 kPose = kByte2C4;           // byte: the pose the core chose from the held button
    static constexpr u32 kPoseTimer = kScriptTimer;  // byte: the pose's frames left
    static constexpr u32 kJumpKind = kMoveDirection; // byte: nonzero for the jumps with the second air set
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep18 = 0x08;
    static constexpr u32 kStep01 = 0x10;
    static constexpr u32 kStep14 = 0x18;
    static constexpr u32 kStep25 = 0x20;
    static constexpr u32 kStep13 = 0x28;
    static constexpr u32 kStep22 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 24's constant tables in its area of the section: chars2Data(offset).
struct Slot24Data {
    static constexpr u32 kTables = chars2SlotArea(24);
    static constexpr u32 kRandomPose = kTables + 0x00;    // 16 bytes: a pose index by a random nibble
    static constexpr u32 kPoseAnimation = kTables + 0x10; // 6 bytes by pose index - 1
    static constexpr u32 kTablesEnd = kPoseAnimation + 6;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 24's move numbers (+0xAA).
enum Slot24Move : u8 {
    kS24PairGaugeMove = 0x00,
    kS24GaugeMove02 = 0x02, // any level but 1
    kS24GaugeMove04 = 0x04, // level 0
    kS24Reversal = 0x06,    // the two-group press and the computer's reversal rows
    kS24Move08 = 0x08,
    kS24Move0A = 0x0A,
    kS24RapidSeries = 0x0C,
    kS24Button15 = 0x0E, // its steps are the round intro's too
    kS24Move10 = 0x10,
    kS24FullGaugeMove = 0x12, // level 0 with the gauge exactly full, strength 4
};
inline constexpr u32 kS24MoveCount = 10;

// Row entries.
void slot24CommandInput();
void slot24StartMove6();    // at a nonzero level slot24StartMove6Alt
void slot24StartMove6Alt(); // keeps the strength, button group 2
void slot24MoveDispatch();
void slot24CpuMoveCheck();
void slot24TestFullGaugeLevel0();
void slot24RoundSetup(); // nothing at the round set-up
void slot24WinPose();
void slot24AirAttackStart();

// Writes slot 24's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot24Character();

} // namespace board
