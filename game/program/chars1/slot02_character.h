#pragma once

#include "game/program/chars1/generic_character.h"
#include "port/sys/types.h"

#include <utility>

namespace board {

// The record bytes slot 2 uses beyond the shared ones.
struct Slot2Field : GenericField {
    static constexpr u32 kLoopCount = kHighAirAttack;   // byte: move 4's attack loops left, move 6's
    static constexpr u32 kScratch = kDizzyTimer;        // word or byte: a move's or the entrance's count
    static constexpr u32 kEntranceSaved = kAccelX;      // long: x kept while the entrance runs in; then y
    static constexpr u32 kEntranceSavedX = kAccelX + 2; // word: x kept for the shake
    static constexpr u32 kDisplayAttribute = 0x0A;      // byte: the entrance's display attribute
    static constexpr u32 kDashLock = kHeldByOther;      // byte: the dash's hold on the opponent
    static constexpr u32 kCpuRequestA = kAiOperand;     // byte: the computer's request bits A
    static constexpr u32 kCpuMoveDirection = kAiMoveVariant; // byte: the request's direction bit
};

// Slot 2's constant tables in the characters' section: chars1Data(offset).
struct Slot2Data {
    static constexpr u32 kTables = 0x10000;
    static constexpr u32 kPunchReach = kTables + 0x00;        // 3 words
    static constexpr u32 kKickReach = kTables + 0x08;         // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;        // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20;    // 5 bytes, poses 1 to 5
    static constexpr u32 kC2EntranceShake = kTables + 0x28;   // 8 (dx, dy) word pairs
    static constexpr u32 kMove0Launch = kTables + 0x48;       // 3 x (vx, vy, ax, ay), 16.16
    static constexpr u32 kMove4Speed = kTables + 0x78;        // 3 longs
    static constexpr u32 kMove4Animations = kTables + 0x84;   // 3 bytes
    static constexpr u32 kMove6Push = kTables + 0x88;         // 3 x (vx step, ay)
    static constexpr u32 kMove10Freeze = kTables + 0xA0;      // 4 bytes
    static constexpr u32 kMove10ShotPower = kTables + 0xA4;   // 3 words
    static constexpr u32 kMove14Leap = kTables + 0xAC;        // 3 x (vx, vy)
    static constexpr u32 kMove14Freeze = kTables + 0xC4;      // 4 bytes
    static constexpr u32 kMove12Freeze = kTables + 0xC8;      // 4 bytes
    static constexpr u32 kMove12Sparks = kTables + 0xCC;      // 4 (dx, dy) byte pairs by trigger 1-4
    static constexpr u32 kMove12ShotPower = kTables + 0xD4;   // 3 words
    static constexpr u32 kMove14ShotPower = kTables + 0xDC;   // 3 words
    static constexpr u32 kMove1CLeap = kTables + 0xE4;        // 3 x (vx, ax, vy, ay)
    static constexpr u32 kMove1CSkid = kTables + 0x114;       // 3 longs
    static constexpr u32 kMove1CSlide = kTables + 0x120;      // 3 longs
    static constexpr u32 kMove1CThrowPower = kTables + 0x12C; // 3 words
    static constexpr u32 kMove1CShake = kTables + 0x134;      // 3 bytes, then the same 3 again
    static constexpr u32 kMove1CDust = kTables + 0x13C;       // 5 words: two offsets, or three
    static constexpr u32 kTablesEnd = kMove1CDust + 10;
    // The stand-in animations, boxes, attack records and computer script.
    static constexpr u32 kStandIn = 0x10200;
    static constexpr u32 kEnd = 0x14000;
};

inline constexpr u32 kC2PoseChoiceCount = 16;
inline constexpr u32 kC2PoseAnimationCount = 5;
inline constexpr u32 kC2SparkCount = 4;

// Slot 2's move numbers (+0xAA).
enum Slot2Move : u8 {
    kC2RisingStrike = 0x00,
    kC2GroundShot = 0x02,
    kC2Hop = 0x04,
    kC2AirHop = 0x06,
    kC2AirShot = 0x08,
    kC2GaugeVolley = 0x0A,
    kC2GroundCounter = 0x0C,
    kC2ChargeLeap = 0x0E,
    kC2Dash = 0x10,
    kC2AirGaugeMove = 0x12,
    kC2Shot = 0x14,
    kC2RushGrab = 0x16,
    kC2Button15Move = 0x18,
    kC2LeapingKick = 0x1A,
    kC2LeapGrab = 0x1C,
    kC2GaugeModeActivation = 0x1E,
    kC2MoveEnd = 0x20,
};

// The row entries.
void c2CommandInput();
void c2NormalAttack();
void c2MoveDispatcher();    // commandMoveRow
void c2CpuMoveDispatcher(); // cpuCommandMoveRow: moves 0x10 and 0x1C differ
void c2AirAttackStart();
void c2Throw(); // both throw rows
void c2Pose08();
void c2Pose0A();
void c2Pose0E(); // the special entrance against slots 17 and 19, else the plain pose
void c2CounterStart();
void c2CounterStartB();
void c2SetupHook();
void c2CpuMoveTest();

// The entrance other slots' poses run against slots 17 and 19 when exactly one player is the
// computer: in from off screen, a flash, the shake and the turn (its phase by +7).
void c2SpecialEntrance();

// The moves, by phase.
void c2RisingStrike();
void c2GroundShot();
void c2Hop();
void c2AirHop();
void c2AirShot();
void c2GaugeVolley();
void c2GroundCounter();
void c2ChargeLeap();
void c2Dash();
void c2CpuDash();
void c2AirGaugeMove();
void c2Shot();
void c2RushGrab();
void c2Button15Move();
void c2LeapingKick();
void c2LeapGrab();
void c2CpuLeapGrab();
void c2GaugeModeActivation();

// (dx, dy) of c2Move12Sparks for trigger value 1-4; a larger value is bad data, checked.
std::pair<s8, s8> c2Move12Spark(u8 trigger);

// Writes slot 2's tables, its stand-in data and its column.
void writeSlot2Character();

} // namespace board
