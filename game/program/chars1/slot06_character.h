#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot01_character.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 6 uses beyond the shared ones.
struct Slot6Field : PlayerField {
    static constexpr u32 kPoseChoice = kByte2C4; // byte, even: the pose chosen times 2, 0 not yet
    static constexpr u32 kPoseStep = Slot1Field::kAnimationCountdown; // word: the pose's step, pose times 2
    static constexpr u32 kThrowTurnInput = kRawInput;      // word: its low bits turn a connecting throw
    static constexpr u32 kFollower = kCompanion0;          // word: the set-up hook's attached object
    static constexpr u32 kArmed = kThrowInputDelay;        // byte: read by checkState0204IfArmed
    static constexpr u32 kDiveRushBlock = kHeavyKnockdown; // byte: while set candidate 9 is refused
    static constexpr u32 kPairCountdown = kAfterDizzy;     // byte: the pair command needs 0
    static constexpr u32 kLandCountdown = kByte1F2;        // byte: moves 0 and 6's slam and hover counts
    static constexpr u32 kFlightCountdown = kByte1F3;      // byte: flight and freeze countdown
    static constexpr u32 kComboHitsLeft = kByte1F5;        // byte: hits left in the dash combination
    static constexpr u32 kRushCountdown = kByte1F6;        // byte: moves 0x0C and 0x18's rush
    static constexpr u32 kRiseSwitched = kByte1F8;         // byte: the rising animation was switched
    static constexpr u32 kHoverDone = kDizzyTimer;         // word: move 2 hovered once
    static constexpr u32 kCaught = kByte295;               // byte: set by the catch entry
    static constexpr u32 kHeld = kKnockedOut;              // the opponent's: set as a throw lets go
    static constexpr u32 kXFraction = kPosX;               // word: the fraction of x
    static constexpr u32 kYFraction = kPosY;               // word: the fraction of y
    static constexpr u32 kYFractionLow = kPosY + 1;        // byte: its low byte
    // The command step states, from kCommandStates.
    static constexpr u32 kStep25 = 0x00;
    static constexpr u32 kStep61 = 0x08;
    static constexpr u32 kStep22 = 0x10;
    static constexpr u32 kStep35 = 0x18;
    static constexpr u32 kStep24 = 0x20;
    static constexpr u32 kStep52B = 0x28; // candidate 9's
    static constexpr u32 kStep54 = 0x30;
    static constexpr u32 kStep52 = 0x38; // candidate 8's
    static constexpr u32 kStep58 = 0x40;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 6's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot6Data {
    static constexpr u32 kTables = slotArea(6);
    static constexpr u32 kPunchReach = kTables + 0x00;      // 3 words by strength / 2
    static constexpr u32 kKickReach = kTables + 0x08;       // 3 words by strength / 2
    static constexpr u32 kPoseChoice = kTables + 0x10;      // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20;  // 6 bytes by pose
    static constexpr u32 kGrabAttacks = kTables + 0x28;     // 3 words by strength / 2
    static constexpr u32 kSlamLaunch = kTables + 0x30;      // 3 rows of 4 longs (vx, vy, ax, ay)
    static constexpr u32 kSlamShake = kTables + 0x60;       // 3 bytes
    static constexpr u32 kRushSpeed = kTables + 0x64;       // 3 longs
    static constexpr u32 kRushFreeze = kTables + 0x70;      // 4 bytes
    static constexpr u32 kSlideSpeed = kTables + 0x74;      // 3 (vx, ax) pairs
    static constexpr u32 kDashSpeed = kTables + 0x8C;       // 3 (vx, ax) pairs
    static constexpr u32 kComboHits = kTables + 0xA4;       // 3 bytes
    static constexpr u32 kStanceTimes = kTables + 0xA8;     // 3 first bytes, then 3 second ones
    static constexpr u32 kComboAnimations = kTables + 0xAE; // 6 bytes by hits left
    static constexpr u32 kTablesEnd = kComboAnimations + 6;
    // The stand-in animations, boxes, attack records and computer script.
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};

inline constexpr u32 kC6PoseChoiceCount = 16;
inline constexpr u32 kC6PoseAnimationCount = 6;
inline constexpr u32 kC6ComboAnimationCount = 6;

// Slot 6's move numbers (+0xAA).
enum Slot6Move : u8 {
    kC6FlyingGrab = 0x00,
    kC6FrozenRush = 0x02,
    kC6Slide = 0x04,
    kC6GaugeFlyingGrab = 0x06,
    kC6AirCounter = 0x08,
    kC6DashCombination = 0x0A,
    kC6DiveRush = 0x0C,
    kC6ButtonMove = 0x0E,
    kC6GroundCounter = 0x10,
    kC6GaugeModeActivation = 0x12,
    kC6Stance = 0x14,
    kC6Catch = 0x16,
    kC6ArmedRush = 0x18,
    kC6ShortMove = 0x1A,
};

// The attack records the slot names.
inline constexpr u8 kC6GroundThrowA = 0x3F;
inline constexpr u8 kC6GroundThrowB = 0x40;
inline constexpr u8 kC6GaugeGrab = 0x44;
inline constexpr u8 kC6GaugeSlam = 0x45;
inline constexpr u8 kC6GaugeDive = 0x46;
inline constexpr u8 kC6GaugeRunThrow = 0x49;
inline constexpr u8 kC6ComboHit = 0x4A;
inline constexpr u8 kC6ComboReach = 0x4B;
inline constexpr u8 kC6ComboThrow = 0x4C;
inline constexpr u8 kC6Slam = 0x4E;
inline constexpr u8 kC6CatchSpark = 0x51;
inline constexpr u8 kC6AirThrow = 0x52;
inline constexpr u8 kC6AirThrowSlam = 0x55;
inline constexpr u8 kC6CatchThrow = 0x56;

// The prop effect the poses and the entrance bring out.
inline constexpr u8 kC6PropType = 58;

// Row entries.
void c6CommandInput();
void c6NormalAttack();
void c6MoveDispatcher(); // both command-move rows
void c6Throw();          // both throw rows
void c6Pose08();
void c6Pose0A();
void c6Pose0E();
void c6CounterStartAir(); // at levels other than 0 the ground start
void c6CounterStartGround();
void c6SetupHook();
void c6CpuMoveTest();
// The take-over of the core's special-defence frame code 4: A6 = the slot-6 player, A1 = the
// player whose attack it caught.
void testCatchBySlot6();
// The catch entry: A6 = the other player, A1 = the slot-6 player.
void startCatchMove();

// Moves 0, 6 and 0x16 (slot06_grabs_and_catch.cpp), for the dispatcher.
void c6FlyingGrabMove();
void c6GaugeFlyingGrabMove();
void c6CatchMove();
// The crouching heavy kick's slide, the ground counter's last phase too.
void c6SlideStep();

// Writes slot 6's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot6Character();

} // namespace board
