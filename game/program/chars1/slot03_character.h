#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 3 uses beyond the shared ones.
struct Slot3Field : PlayerField {
    static constexpr u32 kMoveScratch = kDizzyTimer; // word: a move's scratch (the kick's last cue, a choice)
    static constexpr u32 kPoseChoice = kByte2C4;     // byte, even 0..8: the pose chosen, kept while not 0
    static constexpr u32 kThrowTurnInput = kRawInput;  // word: its low bits turn a connecting throw
    static constexpr u32 kPairCountdown = kAfterDizzy; // byte: the pair-button move needs 0
    // The command step states, from kCommandStates.
    static constexpr u32 kStep18 = 0x00;
    static constexpr u32 kStep21 = 0x08;
    static constexpr u32 kStep13 = 0x10;
    static constexpr u32 kStep11 = 0x18;
    static constexpr u32 kStep14 = 0x20;
    static constexpr u32 kStep02 = 0x30;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 3's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot3Data {
    static constexpr u32 kTables = slotArea(3);
    static constexpr u32 kPunchReach = kTables + 0x00;     // 3 words by strength / 2
    static constexpr u32 kKickReach = kTables + 0x08;      // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20; // 5 bytes by pose / 2
    static constexpr u32 kMove0Lift = kTables + 0x28;      // 3 longs 16.16
    static constexpr u32 kMove4Freeze = kTables + 0x34;    // 4 bytes
    static constexpr u32 kMove6Dash = kTables + 0x38;      // 3 (velocity, acceleration) pairs
    static constexpr u32 kMove6Freeze = kTables + 0x50;    // 4 bytes
    static constexpr u32 kMove6Leap = kTables + 0x54;      // 3 rows of 4 longs
    static constexpr u32 kMove8Freeze = kTables + 0x84;    // 4 bytes
    static constexpr u32 kMove8ShotPower = kTables + 0x88; // 3 words
    static constexpr u32 kMove18Leap = kTables + 0x90;     // 3 (velocity, vertical velocity) pairs
    static constexpr u32 kTablesEnd = kMove18Leap + 3 * 8;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};

inline constexpr u32 kC3PoseChoiceCount = 16;
inline constexpr u32 kC3PoseAnimationCount = 5;

// Slot 3's move numbers (+0xAA).
enum Slot3Move : u8 {
    kC3RisingJump = 0x00,
    kC3Projectile = 0x02,
    kC3GaugeRush = 0x04,
    kC3DashLeap = 0x06,
    kC3MultiShot = 0x08,
    kC3CounterAir = 0x0A,
    kC3Button15 = 0x0C,
    kC3CounterGround = 0x0E,
    kC3GaugeModeActivation = 0x10,
    kC3DashFollowUp = 0x12,
};

// Row entries.
void c3CommandInput();
void c3NormalAttack();
void c3MoveDispatcher();    // commandMoveRow
void c3CpuMoveDispatcher(); // cpuCommandMoveRow: move 8 decides by the counter +0x83
void c3Throw();             // both throw rows
void c3Pose08();
void c3Pose0E();
void c3AirAttackStart();
void c3CounterStartAir();    // at level 0 move 0x0A, else as c3CounterStartGround
void c3CounterStartGround(); // move 0x0E
void c3SetupHook();
void c3CpuMoveTest();

// The standing kick's stepping phase: x += c3StepTable at the cue's byte offset.
// The table is two longs of 3.0 and zeros past them; read by its rule (3.0 at offsets 0 and 4).
u32 c3StepAt(u8 offset);

// Writes slot 3's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot3Character();

} // namespace board
