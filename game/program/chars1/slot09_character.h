#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 9 uses beyond the shared ones.
struct Slot9Field : PlayerField {
    static constexpr u32 kSecondDispatch = kMoveLong84;       // long: its low byte runs moves 8 and 0x0A
    static constexpr u32 kHoldTicks = kDizzyTimer;            // byte: the throws' hold ticks
    static constexpr u32 kThrowTurnInput = kRawInput;         // word: its low bits turn a connecting throw
    static constexpr u32 kPoseChoice = kByte2C4;              // byte, even: the flow's win pose, 0 not chosen
    static constexpr u32 kPoseNumber = kMoveDirection;        // byte: the win pose shown
    static constexpr u32 kMoveActive = kByte0CE;              // byte: set while a move runs
    static constexpr u32 kNoGaugeEarned = kScoredByStrength;  // byte: 1 while the shadows kept the gauge
    static constexpr u32 kShadows = kByte23C;                 // byte: shadow copies alive
    static constexpr u32 kShotLevel = kByte1E0;               // byte 0..7: the next shot's level
    static constexpr u32 kJiggle = kCommandStates + 0x62;     // byte: the air hold's jiggle tick
    static constexpr u32 kHoldEffect = kCommandStates + 0x64; // word: the ground hold's effect object
    static constexpr u32 kGrabbed = kCommandStates + 0x66;    // byte: 0xFF once a leap grabbed (shake due)
    static constexpr u32 kGroundHit = kCommandStates + 0x67;  // byte: 0xFF once move 8's ground part hit
    static constexpr u32 kOpponentKnockedOut = kMoveDirection; // byte: move 8's throw knocked out
    static constexpr u32 kHeld = kKnockedOut;                  // the opponent's: set while it is held
    static constexpr u32 kPairCountdown = kAfterDizzy;         // byte: the pair command needs 0
    static constexpr u32 kFollower = kCompanion0B;             // word: the set-up hook's attached object
    // The command step states, from kCommandStates.
    static constexpr u32 kStep57 = 0x00;
    static constexpr u32 kStep46 = 0x08;
    static constexpr u32 kStep55 = 0x10;
    static constexpr u32 kStep40 = 0x18;
    static constexpr u32 kStep34 = 0x20;
    static constexpr u32 kStep39 = 0x28;
    static constexpr u32 kStep60 = 0x30;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 9's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot9Data {
    static constexpr u32 kTables = slotArea(9);
    static constexpr u32 kNormalReach = kTables + 0x00;     // 3 words by strength / 2
    static constexpr u32 kPoseAnimations = kTables + 0x08;  // 7 bytes by pose
    static constexpr u32 kShotRecovery = kTables + 0x10;    // 3 bytes by strength / 2
    static constexpr u32 kLeapVelocities = kTables + 0x20;  // 3 rows of 4 longs (vx, vy, ax, ay)
    static constexpr u32 kCarryVelocities = kTables + 0x50; // 4 longs (vx, vy, ax, ay)
    static constexpr u32 kDashTime = kTables + 0x60;        // 3 bytes by strength / 2
    static constexpr u32 kDashVelocity = kTables + 0x68;    // 3 (vx, ax) pairs by strength / 2
    static constexpr u32 kTablesEnd = kDashVelocity + 24;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};
static_assert(Slot9Data::kTablesEnd <= Slot9Data::kStandIn);

inline constexpr u32 kC9PoseAnimationCount = 7;

// Slot 9's move numbers (+0xAA).
enum Slot9Move : u8 {
    kC9Shot = 0x00,
    kC9ThrownShot = 0x02,
    kC9LeapingGrab = 0x04,
    kC9ChargingCounter = 0x06,
    kC9GaugeCombination = 0x08,
    kC9GaugeBarrage = 0x0A,
    kC9Shadows = 0x0C,
    kC9Taunt = 0x0E,
    kC9CounterPose = 0x10,
    kC9GaugeModeActivation = 0x12,
    kC9DashAttack = 0x14,
};

// The attack records the slot names.
inline constexpr u8 kC9GroundThrow = 0x34;
inline constexpr u8 kC9GroundThrowLetGo = 0x35;
inline constexpr u8 kC9GroundHoldHit = 0x36;
inline constexpr u8 kC9LeapGrab = 0x37; // + strength / 2
inline constexpr u8 kC9Counter = 0x3A;
inline constexpr u8 kC9Catch = 0x3B; // + strength / 2
inline constexpr u8 kC9AirThrow = 0x3F;
inline constexpr u8 kC9AirThrowHeld = 0x40;
inline constexpr u8 kC9AirHoldHit = 0x41;
inline constexpr u8 kC9EntranceSpark = 0x44;
inline constexpr u8 kC9LastAttack = 0x44;

// The opponent slot whose meeting may play the rival entrance, the hold's effect and the
// thrown shot's projectile.
inline constexpr u8 kC9EntranceRival = 10;
inline constexpr u8 kC9HoldEffectType = 0x29;
inline constexpr u8 kC9HoldEffectSubtype = 0x0C;
inline constexpr u8 kC9ThrownShotType = 0x16;
inline constexpr u8 kC9FollowerType = 9;

// Row entries.
void c9CommandInput();
void c9NormalAttack();
void c9MoveDispatcher(); // both command-move rows
void c9Throw();          // both throw rows
void c9Pose08();
void c9Pose0E();
void c9AirAttackStart();
void c9CounterStartAir(); // at levels other than 0 the ground start
void c9CounterStartGround();
void c9SetupHook();
void c9CpuMoveTest();

// x, y by vy, ay and vx, ax; a vx pointing away from the facing is stopped first.
void moveXYNoBackward();

// Writes slot 9's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot9Character();

} // namespace board
