#pragma once

#include "game/program/base/player_fields.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 1 uses beyond the shared ones.
struct Slot1Field : PlayerField {
    static constexpr u32 kAnimationCountdown = 0x1F0; // byte: animation ends left in a move's phase
    static constexpr u32 kHighAirAttack = kByte1F1;   // byte: the air attack began high above the floor
};

// Slot 1's constant tables in the characters' section: chars1Data(offset).
struct Slot1Data {
    static constexpr u32 kTables = 0xC000;
    static constexpr u32 kReachA = kTables + 0x00;         // 3 words by strength / 2
    static constexpr u32 kReachB = kTables + 0x08;         // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20; // 9 bytes
    static constexpr u32 kRiseSpeeds = kTables + 0x30;     // 2 level rows of 3 (vx, vy) pairs, 16.16
    static constexpr u32 kJumpSpeeds = kTables + 0x60;     // 3 longs
    static constexpr u32 kAirSpeeds = kTables + 0x6C;      // 3 (vx step, ay) pairs
    static constexpr u32 kRiseHeights = kTables + 0x84;    // 3 longs
    static constexpr u32 kRiseOffsets = kTables + 0x90;    // 4 words
    static constexpr u32 kFreezeC = kTables + 0x98;        // 4 bytes
    static constexpr u32 kRunSpeeds = kTables + 0x9C;      // 3 (vx, vy) pairs
    static constexpr u32 kFreezeD = kTables + 0xB4;        // 4 bytes
    static constexpr u32 kChanceMasks = kTables + 0xB8;    // 32 longs, the computer's chances
    static constexpr u32 kTablesEnd = kChanceMasks + 32 * 4;
    // The stand-in animations, boxes, attack records and computer script.
    static constexpr u32 kStandIn = 0xC200;
    static constexpr u32 kEnd = 0x10000;
};

inline constexpr u32 kC1RiseOffsetCount = 4;
inline constexpr u32 kChanceMaskCount = 32;
inline constexpr u32 kC1PoseChoiceCount = 16;
inline constexpr u32 kC1PoseAnimationCount = 9;

// Slot 1's move numbers (+0xAA) that its entries start.
enum Slot1Move : u8 {
    kC1RisingAttack = 0x00,
    kC1Projectile = 0x02,
    kC1JumpingAttack = 0x04,
    kC1AirAttack = 0x06,
    kC1RisingGauge = 0x08,
    kC1RunningGaugeMove = 0x0A,
    kC1RollMove = 0x0C,
    kC1PoseMoveNumber = 0x0E,
    kC1CounterFollowUp = 0x10,
    kC1GaugeModeActivation = 0x12,
    kC1HopMove = 0x14,
    kC1FullGaugeMoveNumber = 0x16,
    kC1MoveEnd = 0x18,
};

// The row entries.
void c1CommandInput();
void c1NormalAttack();
void c1MoveDispatcher(); // both command-move rows
void c1AirAttackStart();
void c1Throw(); // both throw rows
// The intro (introRoutineRow): against a slot-0 partner it waits, held, until the partner lets go.
void c1Pose0E();
void attachFollowerObjectB(); // the set-up hook: an attached object of type 1

// Move 2, the projectile; move 4, the jumping attack; move 6, the air attack.
void c1ProjectileMove();
void c1JumpingAttack();
void c1AirAttackMove();

// The gauge counters: at level 0 move 0 from its counter phase 0x0A with the heavy strength
// (the opponent frozen 21 frames, the player safe 25, animation 3); at any other level, and from
// c1CounterStartB, move 0x10 (25 and 29 frames, animation 40).
void c1CounterStart();
void c1CounterStartB();
// Move 0 by its phase +7: the rise by the level's sign and the strength, the fall and landing,
// and the counter's entry at phase 0x0A.
void c1RisingAttack();
// Move 8 by its phase: the rise on the cued frames, the climb (pressing speeds its frames up),
// the fall and landing.
void c1RisingGaugeMove();
// Move 0x0C, the roll: x += 4.0 a frame on its uncued frames, ending crouching.
void c1Roll();
// Move 0x14, the hop: forward on its cue, 20 pixels on, then a back hop that lands standing.
void c1Hop();
// Move 0x0A by its phase: the run (the others frozen until its first uncued frame), the leap on
// a negative cue with c1RunSpeeds, the slide, the rise and the landing.
void c1RunningGaugeMove();
// Move 0x16 by its phase: the flash, the walk by its frames' pixel steps, the leap, its arc and
// the landing.
void c1FullGaugeMove();
// Move 0x12, the gauge-mode activation: on its flash every other record stands still for 30
// frames and the step states are cleared (command 29's kept).
void c1GaugeModeActivation();
// Move 0x0E, the button-15 pose: it starts as every slot's, then runs to neutral with its cues
// cleared.
void c1PoseMove();
// Move 0x10 by its phase: the follow-up, then to neutral at the animation end.
void c1CounterFollowUpMove();
// The strength-4 group-B kick's stepping phase: each frame moves forward by its cue's pixels,
// neutral at the animation end.
void c1StepKick();
// Move 0x10, phase 0: a cued frame sparks; at the end 24 pixels forward and animation 8.
void c1CounterFollowUp();

// The victory pose (victoryRoutineRow) by its phase +6: facing, the wait for the presentation, the
// choice, then the pose's countdown (the paired walk for pose 14).
void c1Pose08();
// The paired pose with a slot-0 partner: no time over, the final-round byte set, the facings differ and the
// partner more than 112 and at most 256 pixels away. On a yes pose 14 starts: vx 3.0 towards the
// partner, animation 2.
bool c1TryPairedPose();

// The computer's test of the move +0xAA (cpuMoveChecks row): D0 = flagResult = 1 when it may be
// used now.
void c1CpuMoveTest();

// Writes slot 1's tables, its stand-in data and its CharacterTables column (the characters' data
// builder calls it).
void writeSlot1Character();

// The stand-in's attack records: 0 to 0x81 (the hold's hit and spark the last two); the throws'
// records reach an opponent standing up to 80 pixels in front.
inline constexpr u32 kC1AttackRecordCount = 0x82;

// y of move 8's rising frame: the floor plus c1RiseOffsets[(+0x35 AND 0x0E) / 2]. Only four
// entries exist; a larger cue is bad data, checked (entry 0 outside a debug build).
s16 c1RiseOffset(u8 cue);

} // namespace board
