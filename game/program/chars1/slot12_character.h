#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot01_character.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 12 uses beyond the shared ones.
struct Slot12Field : PlayerField {
    static constexpr u32 kPoweredEnd = kCommandStates + 0x7C;      // byte: 0xFF once the powered time is over
    static constexpr u32 kChargeFlag = GenericField::kKnockOutWin; // byte: 1 right after a completed count
    static constexpr u32 kAttackCount = GenericField::kMoveCountdown; // byte: attack starts counted
    static constexpr u32 kCountLevel = GenericField::kHighAirAttack;  // byte: 1 after the first count
    static constexpr u32 kPoseChoice = kByte2C4;                      // byte, even: the kept pose, 2 or more
    static constexpr u32 kEntranceHit = kStunned;      // byte: 0xFF while the entrance's reaction runs
    static constexpr u32 kEntranceHitB = kRingFlag;    // byte: cleared with it
    static constexpr u32 kEntranceTimer = kDizzyTimer; // byte: the entrance's countdown
    static constexpr u32 kKeptX = kAccelY;             // long: entrance A's start x
    static constexpr u32 kKeptXWord = kAccelY + 2;     // word, in kKeptX
    static constexpr u32 kArrived = Slot1Field::kAnimationCountdown; // the opponent's: its entrance arrived
    static constexpr u32 kPairCountdown = kAfterDizzy;
    static constexpr u32 kThrowTurnInput = kRawInput; // word: its low bits turn a connecting throw
    static constexpr u32 kFollower = kCompanion0;     // word: the set-up hook's attached object
    // The powered mode's.
    static constexpr u32 kPoweredTime = kDizzyTimer;        // word: frames of the mode left
    static constexpr u32 kModeCountdown = kEffectCue;       // byte: the mode's start, end and attack waits
    static constexpr u32 kModeState = kMoveLong84;          // byte: the controller's state
    static constexpr u32 kModeSubPhase = kStandingSubPhase; // byte: its sub-phase
    static constexpr u32 kModeAttack = kByte1F8;            // long: 0, group, stance, strength
    // Move 0x18's.
    static constexpr u32 kHopPause = kDizzyTimer;  // byte: the pause's frames left
    static constexpr u32 kHopCount = kScriptTimer; // byte: the hops so far; the last pose's countdown
    static constexpr u32 kMoveActive = kByte0CE;   // byte: set while a move runs
    // The command step states, from kCommandStates.
    static constexpr u32 kStep61 = 0x00;
    static constexpr u32 kStep55 = 0x08;
    static constexpr u32 kStep56 = 0x10;
    static constexpr u32 kStep35 = 0x18;
    static constexpr u32 kStep39 = 0x20;
    static constexpr u32 kStep36 = 0x28;
    static constexpr u32 kStep29 = 0x30;
    static constexpr u32 kStep28 = 0x38;
    static constexpr u32 kStep27 = 0x40;
    static constexpr u32 kStep26 = 0x48;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 12's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot12Data {
    static constexpr u32 kTables = slotArea(12);
    static constexpr u32 kEntranceX = kTables + 0x00;       // 2 words by side
    static constexpr u32 kEntranceBStartX = kTables + 0x04; // 2 words
    static constexpr u32 kEntranceBJumpX = kTables + 0x08;  // 2 words
    static constexpr u32 kEntranceBLandX = kTables + 0x0C;  // 2 words
    static constexpr u32 kPoseByChoice = kTables + 0x10;    // 8 bytes
    static constexpr u32 kPoseLowVitality = kTables + 0x18; // 32 bytes
    static constexpr u32 kPoseHighVitality = kTables + 0x38;
    static constexpr u32 kPoseVersusRival = kTables + 0x58;
    static constexpr u32 kModeFreeze = kTables + 0x78;      // 4 bytes
    static constexpr u32 kModeJump = kTables + 0x7C;        // 3 (vx, vy, ax, ay) records
    static constexpr u32 kModeAttackSound = kTables + 0xAC; // 12 bytes
    static constexpr u32 kModeLungeSound = kTables + 0xB8;  // 12 bytes
    static constexpr u32 kMove0Leap = kTables + 0xC4;       // 3 (vx, vy, ax, ay) records by strength / 2
    static constexpr u32 kMove24Pause = kTables + 0xF4;     // 5 bytes by the hop count
    static constexpr u32 kMove24Sound = kTables + 0xFC;     // 5 bytes by the hop count
    static constexpr u32 kMove6Leap = kTables + 0x104;      // 3 (vx, ax, vy, ay) records
    static constexpr u32 kMove26Boost = kTables + 0x134;    // 3 (vx added, ax added, vy, ay) records
    static constexpr u32 kMove8Freeze = kTables + 0x164;    // 4 bytes
    static constexpr u32 kMove8ShotSpeed = kTables + 0x168; // 3 words
    static constexpr u32 kMove12Dash = kTables + 0x170;     // 3 longs
    static constexpr u32 kMove12Freeze = kTables + 0x17C;   // 4 bytes
    static constexpr u32 kMove22Freeze = kTables + 0x180;   // 4 bytes
    static constexpr u32 kMove22Leap = kTables + 0x184;     // 3 longs
    static constexpr u32 kTablesEnd = kMove22Leap + 12;
    static constexpr u32 kStandIn = kTables + 0x300;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};
static_assert(Slot12Data::kTablesEnd <= Slot12Data::kStandIn);

inline constexpr u32 kC12PoseByChoiceCount = 8;
inline constexpr u32 kC12PoseDrawCount = 32;
inline constexpr u8 kC12FirstCount = 23; // attack starts to the first charge
inline constexpr u8 kC12LaterCount = 15; // then every 15th
inline constexpr u16 kC12PoweredFrames = 1200;
inline constexpr u32 kC12HopCount = 5;

// Slot 12's move numbers (+0xAA).
enum Slot12Move : u8 {
    kC12LeapingAttack = 0x00,
    kC12Projectile = 0x02,
    kC12GroundCounter = 0x04,
    kC12GroundMove = 0x06, // command 56 on the ground
    kC12GaugeShot = 0x08,
    kC12AirCounter = 0x0A,
    kC12GaugeMove0C = 0x0C,
    kC12Pose = 0x0E, // button 15 on the ground
    kC12GaugeModeActivation = 0x10,
    kC12AirPose = 0x12, // button 15 in the air
    kC12HopSeries = 0x14,
    kC12GaugeMove16 = 0x16,
    kC12GaugeMove18 = 0x18,
    kC12AirMove = 0x1A, // command 56 in the air
    kC12PoweredMode = 0x1C,
};
inline constexpr u32 kC12MoveCount = 15;

// The attack records the slot names.
inline constexpr u8 kC12GroundThrow = 87;
inline constexpr u8 kC12AirThrow = 88;
inline constexpr u8 kC12LastAttack = 88;

// The rivals of the poses and the entrance.
inline constexpr u8 kC12RivalA = 11;
inline constexpr u8 kC12RivalB = 25;

// Row entries.
void c12CommandInput();
void c12NormalAttack();
void c12MoveDispatcher(); // both command-move rows
void c12Throw();
void c12CpuThrow(); // continues in c12Throw
void c12Pose08();
void c12Pose0A();
void c12Pose0E();
void c12AirAttackStart();
void c12CounterStartAir(); // at a nonzero level c12CounterStartGround
void c12CounterStartGround();
void c12SetupHook();
void c12CpuMoveTest();
void c12PoweredMode(); // move 0x1C

// Every attack start: +0x1FE counts, and the 23rd start after the set-up hook (then every 15th)
// raises the charge flag +0x1FD for one start.
void c12CountAttack();

// Writes slot 12's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot12Character();

} // namespace board
