#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 7 uses beyond the shared ones.
struct Slot7Field : PlayerField {
    static constexpr u32 kChainMask = kByte1D0;             // byte: bit strength / 2 of each chained normal
    static constexpr u32 kPoseChoice = kByte2C4;            // byte, even: the win pose, 0 not chosen
    static constexpr u32 kThrowTurnInput = kRawInput;       // word: its low bits turn a connecting throw
    static constexpr u32 kFollower = kCompanion0;           // word: the set-up hook's attached object
    static constexpr u32 kPairCountdown = kAfterDizzy;      // byte: the pair command needs 0
    static constexpr u32 kMoveTimer = kDizzyTimer;          // word: a move's timer, the flash offset
    static constexpr u32 kEdgeX = kAccelY;                  // word: entrance B's left screen edge
    static constexpr u32 kVelXWhole = kVelX + 2;            // word: the integer part of kVelX
    static constexpr u32 kDisplay = kEffectCue;             // byte: 0xFF while the player flashes
    static constexpr u32 kHeld = kKnockedOut;               // the opponent's: set while it is held
    static constexpr u32 kRollStep = kCommandStates + 0x40; // byte: the rolling throw's input step
    static constexpr u32 kRollTimeout = kCommandStates + 0x41;   // byte: its timeout
    static constexpr u32 kBrake = kCommandStates + 0x48;         // long: move 2's braking acceleration
    static constexpr u32 kByte1D1 = kCommandStates + 0x51;       // byte: cleared by move 0x0A
    static constexpr u32 kByte1D2 = kCommandStates + 0x52;       // byte: cleared by move 0x0A
    static constexpr u32 kForcedAtStart = kCommandStates + 0x53; // byte: +0x3F when move 0x0A was entered
    static constexpr u32 kSavedX = kCommandStates + 0x56;        // word: the scripted entrance's place
    static constexpr u32 kKeptOpponent =
        kCommandStates + 0x58; // word: the real opponent while it hits itself
    // The command step states, from kCommandStates.
    static constexpr u32 kStep56 = 0x00;
    static constexpr u32 kStep40 = 0x08;
    static constexpr u32 kStep39 = 0x10;
    static constexpr u32 kStep61 = 0x18;
    static constexpr u32 kStep60 = 0x20;
    static constexpr u32 kStep57 = 0x28;
    static constexpr u32 kStep33 = 0x30;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 7's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot7Data {
    static constexpr u32 kTables = slotArea(7);
    static constexpr u32 kGroupAReach = kTables + 0x00;      // 3 words by strength / 2
    static constexpr u32 kGroupBReach = kTables + 0x08;      // 3 words by strength / 2
    static constexpr u32 kPoseChoice = kTables + 0x10;       // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20;   // 8 words, read at the byte offset +0x2C4
    static constexpr u32 kMove0Velocities = kTables + 0x30;  // 3 rows of 4 longs (vx, ax, vy, ay)
    static constexpr u32 kMove6Velocities = kTables + 0x60;  // 3 rows of 4 longs
    static constexpr u32 kMove12Velocities = kTables + 0x90; // 3 (vx, ax) pairs, then 3 more
    static constexpr u32 kFreezeA = kTables + 0xC0;          // 4 bytes
    static constexpr u32 kFreezeB = kTables + 0xC4;          // 4 bytes
    static constexpr u32 kFlashColours = kTables + 0xC8;     // 6 words, read at a byte offset
    static constexpr u32 kTablesEnd = kFlashColours + 12;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};

inline constexpr u32 kC7PoseChoiceCount = 16;
inline constexpr u32 kC7PoseAnimationCount = 8;
inline constexpr u32 kC7FlashColourCount = 6;

// Slot 7's move numbers (+0xAA).
enum Slot7Move : u8 {
    kC7JumpingGrab = 0x00,
    kC7Dash = 0x02,
    kC7ChargedRush = 0x04,
    kC7JumpAttack = 0x06,
    kC7GroundCounter = 0x08,
    kC7RisingMultiHit = 0x0A,
    kC7AirCounter = 0x0C, // move 8's routine
    kC7ButtonMove = 0x0E,
    kC7GaugeModeActivation = 0x10,
    kC7TurningSlide = 0x12,
    kC7FullGaugeGrab = 0x14,
};

// The attack records the slot names.
inline constexpr u8 kC7GroundThrowA = 0x5E;
inline constexpr u8 kC7GroundThrowB = 0x5F;
inline constexpr u8 kC7RollHit = 0x60;
inline constexpr u8 kC7AirThrow = 0x61;
inline constexpr u8 kC7JumpGrab = 0x62;
inline constexpr u8 kC7FullGaugeThrow = 0x63;
inline constexpr u8 kC7JumpGrabSlam = 0x64;
inline constexpr u8 kC7AirThrowImpact = 0x65;
inline constexpr u8 kC7ChainThrow = 0x67;
inline constexpr u8 kC7FullGaugeRelease = 0x69;

// The opponent slot whose meeting, with one computer player, plays the scripted entrance.
inline constexpr u8 kC7EntranceRival = 0x1B;
// The entrance's effects.
inline constexpr u8 kC7EntranceEffectType = 0x15;

// Row entries.
void c7CommandInput();
void c7NormalAttack();
void c7MoveDispatcher(); // both command-move rows
void c7Throw();          // both throw rows
void c7Pose08();
void c7Pose0E();
void c7AirAttackStart();
void c7CounterStartAir(); // at levels other than 0 the ground start
void c7CounterStartGround();
void c7SetupHook();
void c7CpuMoveTest();
// The intro-cut hook's part for slot 7: a scripted entrance the fight's start cut short leaves
// the vitality its hits took behind; this gives it back.
void c7RestoreCutEntrance();

// Writes slot 7's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot7Character();

} // namespace board
