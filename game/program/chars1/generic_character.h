#pragma once

#include "game/program/base/board_address.h"
#include "game/program/base/player_fields.h"

namespace board {

// The generic fighter: the complete character of slot 0, which slots 18, 20 and 23 play as well
// (without the follower object of the round-start hook). Every routine takes A6 = the player.

// The fields it uses beyond the shared ones. A byte that already has a name keeps it.
struct GenericField : PlayerField {
    static constexpr u32 kKnockOutWin = 0x1FD; // byte: the rush knocked the opponent out; cleared by the hook
    static constexpr u32 kMoveCountdown = 0x1FE;  // byte: animation ends left in a move's phase
    static constexpr u32 kHighAirAttack = 0x1FF;  // byte: the air attack began high above the floor
    static constexpr u32 kPoseNumber = kByte2C4;  // byte, even: the victory pose chosen
    static constexpr u32 kFollower = kCompanion0; // word: 16-bit address of the attached follower
    static constexpr u32 kCpuRequestBits =
        kAiOperand + 1; // byte: bit 3 turns the CPU's air attack into move 6
    // The command step states, 16 bytes apart from kCommandStates, and the punch-kick pair's.
    static constexpr u32 kStep61 = 0x00;
    static constexpr u32 kStep55 = 0x10;
    static constexpr u32 kStep56 = 0x20;
    static constexpr u32 kStep35 = 0x30;
    static constexpr u32 kStep36 = 0x40;
    static constexpr u32 kStep29 = 0x50;
    static constexpr u32 kStep46 = 0x60;
    static constexpr u32 kStep39 = 0x70;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Its move numbers (+0xAA).
enum GenericMove : u8 {
    kGenericRisingAttack = 0x00,
    kGenericProjectile = 0x02,
    kGenericJumpingAttack = 0x04,
    kGenericAirAttack = 0x06,
    kGenericGaugeProjectile = 0x08,
    kGenericRisingGaugeMove = 0x0A,
    kGenericButton15Pose = 0x0C,
    kGenericCounterFollowUp = 0x0E,
    kGenericGaugeModeActivation = 0x10,
    kGenericStance = 0x12,
    kGenericProjectileB = 0x14,
    kGenericRush = 0x16,
    kGenericMoveEnd = 0x18,
};

// Row entries.
void genericCommandInput();
void genericNormalAttack();
void genericMoveDispatcher(); // both command-move rows
void genericThrow();          // both throw rows
void genericPose08();
void genericPose0E();
void genericAirAttackStart();
void genericCounterStart();  // counter against an airborne opponent; the command input's too
void genericCounterStartB(); // counter against a grounded one
void genericCpuMoveTest();
void attachFollowerObject(); // slot 0's round-start hook

// Steps other slots reuse.
void endAttackToNeutral();    // at the animation end the opponent is marked thrown, then neutral
void waitPresentationClear(); // pose phase: step; +6 += 2 once A5+0x124 and A5+0x11C are clear
void moveAndTestFloor();      // flagCarry set while still above the floor
void genericJumpFall(); // move 4's fall: at the floor the landing voice, phase += 2, animation 17 of set 0
void genericAdvancingAttack(); // attack 30's step: neutral at the end, 2.0 a frame forward while cued

// The stand-in data: where it lies in the characters' section, and what the moves expect of it.
struct GenericData {
    static constexpr u32 kTables = 0x8000;                    // the moves' and poses' constant tables
    static constexpr u32 kReachA = kTables + 0x00;            // 3 words
    static constexpr u32 kReachB = kTables + 0x08;            // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;        // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20;    // 9 bytes
    static constexpr u32 kGenericRiseSpeeds = kTables + 0x30; // 3 pairs of 16.16 longs
    static constexpr u32 kGenericJumpSpeeds = kTables + 0x48; // 3 longs
    static constexpr u32 kGenericAirSpeeds = kTables + 0x58;  // 3 pairs of longs
    static constexpr u32 kGenericFreezeA = kTables + 0x70;    // 4 bytes
    static constexpr u32 kGenericShotKinds = kTables + 0x74;  // 3 words
    static constexpr u32 kGenericFreezeB = kTables + 0x7C;    // 4 bytes
    static constexpr u32 kGenericRushStages = kTables + 0x80; // 8 bytes
    static constexpr u32 kTablesEnd = kTables + 0x88;
    // The animations, boxes, attack records, cancel windows and frame tables of the stand-in.
    static constexpr u32 kStandIn = 0x8100;
    static constexpr u32 kEnd = 0xC000;
};

// The stand-in's first cancel window of normal attack n: kFirstCancelWindow + n frames.
inline constexpr u8 kFirstCancelWindow = 4;

// Counts of the fixed tables.
inline constexpr u32 kGenericRushStageCount = 8;
inline constexpr u32 kGenericPoseAnimationCount = 9;

// The projectile kinds (+0xCC) of moves 2 and 0x14.
inline constexpr u8 kGenericProjectileKind = 12;
inline constexpr u8 kGenericProjectileKindB = 14;

// Writes the tables and the stand-in data and points the columns of slots 0, 18, 20 and 23 at
// them (the characters' data builder calls it).
void writeGenericCharacter();

} // namespace board
