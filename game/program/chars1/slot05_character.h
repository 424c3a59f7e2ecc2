#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot01_character.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 5 uses beyond the shared ones.
struct Slot5Field : PlayerField {
    // Long: move 8's extra fall gravity; move 4's last frame-block x (the long slot 1 counts in).
    static constexpr u32 kExtraGravity = Slot1Field::kAnimationCountdown;
    static constexpr u32 kLastScreenX = Slot1Field::kAnimationCountdown;
    static constexpr u32 kPoseChoice = kByte2C4;           // byte, even: the pose chosen, 0 not yet
    static constexpr u32 kShakeCountdown = kDizzyTimer;    // word: the entrance's shake frames
    static constexpr u32 kEntranceX = kAccelY;             // word: the x the entrance shakes about
    static constexpr u32 kDiveStage = kMoveDirection;      // byte: move 4: 0xFF in the air, 1 diving
    static constexpr u32 kThrowTurnInput = kRawInput;      // word: its low bits turn a connecting throw
    static constexpr u32 kAirThrowTurn = kDirectionInput;  // word: bit 0 turns an air throw
    static constexpr u32 kPairCountdown = kAfterDizzy;     // byte: the pair command needs 0
    static constexpr u32 kDashStarted = kScoredByStrength; // byte: move 0x0A sets it
    static constexpr u32 kFollower = kCompanion0;          // word: the type-5 attached follower
    // The command step states, from kCommandStates.
    static constexpr u32 kStep58 = 0x00;
    static constexpr u32 kStep54 = 0x08;
    static constexpr u32 kStep43 = 0x10;
    static constexpr u32 kStep39 = 0x18;
    static constexpr u32 kStep40 = 0x20;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 5's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot5Data {
    static constexpr u32 kTables = slotArea(5);
    static constexpr u32 kKickReach = kTables + 0x00;      // 3 words by strength / 2
    static constexpr u32 kAirKick = kTables + 0x08;        // 3 rows of 4 longs (vx, ax, vy, ay)
    static constexpr u32 kPoseChoice = kTables + 0x38;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x48; // 6 bytes by pose / 2 - 1
    static constexpr u32 kEntranceShake = kTables + 0x50;  // 4 words
    static constexpr u32 kJumpLaunch = kTables + 0x58;     // 3 rows of 4 longs (vx, ax, vy, ay)
    static constexpr u32 kLeapLaunch = kTables + 0x88;     // 3 rows of 4 longs
    static constexpr u32 kWallDive = kTables + 0xB8;       // 3 (vx, vy) pairs
    static constexpr u32 kDashSpeed = kTables + 0xD0;      // 3 (vx, ax) pairs
    static constexpr u32 kDashFreeze = kTables + 0xE8;     // 4 bytes
    static constexpr u32 kBounceFreeze = kTables + 0xEC;   // 4 bytes
    static constexpr u32 kTablesEnd = kBounceFreeze + 4;
    // The stand-in animations, boxes, attack records and computer script.
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};

inline constexpr u32 kC5PoseChoiceCount = 16;
inline constexpr u32 kC5PoseAnimationCount = 6;
inline constexpr u32 kC5EntranceShakeCount = 4;

// Slot 5's move numbers (+0xAA).
enum Slot5Move : u8 {
    kC5JumpAttack = 0x00,
    kC5LeapingAttack = 0x02,
    kC5WallDiveMove = 0x04,
    kC5LeapingAttackCpu = 0x06, // the computer's: move 2's routine
    kC5BounceAttack = 0x08,
    kC5DashCombination = 0x0A,
    kC5DashCombinationCpu = 0x0C, // the computer's: move 0x0A's routine
    kC5ButtonMove = 0x0E,
    kC5GroundCounter = 0x10,
    kC5GaugeModeActivation = 0x12,
};

// The attack records the throws name.
inline constexpr u8 kC5AirThrowPunch = 0x5B;
inline constexpr u8 kC5AirThrowKick = 0x5C;
inline constexpr u8 kC5GroundThrowPunch = 0x5D;
inline constexpr u8 kC5GroundThrowHit = 0x5E;
inline constexpr u8 kC5GroundThrowKick = 0x5F;

// The opponent slot whose meeting plays the long entrance.
inline constexpr u8 kC5EntranceRival = 11;

// Row entries.
void c5CommandInput();
void c5NormalAttack();
void c5MoveDispatcher(); // both command-move rows
void c5Throw();          // both throw rows
void c5Pose08();
void c5Pose0E();
void c5AirAttackStart();
void c5CounterStartAir();
void c5CounterStartGround(); // at level 0 the air start
void c5SetupHook();
void c5CpuMoveTest();

// Writes slot 5's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot5Character();

} // namespace board
