#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 11 uses beyond the shared ones.
struct Slot11Field : PlayerField {
    static constexpr u32 kChargeCount = GenericField::kMoveCountdown; // byte: move 0x16's charges
    static constexpr u32 kHoldHit = GenericField::kHighAirAttack;     // byte: the kick hold has hit once
    static constexpr u32 kPoseNumber = kByte2C4;       // byte, even: the win pose, 0 not chosen
    static constexpr u32 kPoseTimer = kDizzyTimer;     // word: the entrance's shake countdown
    static constexpr u32 kKeptX = kAccelX;             // word: the entrance's x the shake returns to
    static constexpr u32 kMoveActive = kByte0CE;       // byte: set while a counter runs
    static constexpr u32 kPairCountdown = kAfterDizzy; // byte: the pair command needs 0
    static constexpr u32 kThrowTurnInput = kRawInput;  // word: its low bits turn a connecting throw
    static constexpr u32 kFollower = kCompanion0;      // word: the set-up hook's attached object
    static constexpr u32 kBounces = kCharacterByte6A;  // byte: move 0x0A's second leap, 0 or 2
    // The command step states, from kCommandStates.
    static constexpr u32 kStep61 = 0x00;
    static constexpr u32 kStep60 = 0x08;
    static constexpr u32 kStep47 = 0x10; // command 54's too
    static constexpr u32 kStep36 = 0x18;
    static constexpr u32 kStep55 = 0x20;
    static constexpr u32 kStep39 = 0x28;
    static constexpr u32 kStep35 = 0x30;
    static constexpr u32 kStep29 = 0x38;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 11's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot11Data {
    static constexpr u32 kTables = slotArea(11);
    static constexpr u32 kReachA = kTables + 0x00;         // 3 words by strength / 2
    static constexpr u32 kReachB = kTables + 0x08;         // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20; // 8 bytes by pose / 2
    static constexpr u32 kShakeOffsets = kTables + 0x28;   // 4 words
    static constexpr u32 kRiseSpeeds = kTables + 0x30;     // 3 (vx, vy) 16.16 pairs by strength / 2
    static constexpr u32 kRiseSpeedsB = kTables + 0x48;    // 3 (vx, vy) pairs
    static constexpr u32 kJumpSpeeds = kTables + 0x60;     // 3 (vx, vy) pairs
    static constexpr u32 kLeapRecords = kTables + 0x78;    // 4 (vx, vy, ax, ay) records
    static constexpr u32 kShotKinds = kTables + 0xB8;      // 3 words
    static constexpr u32 kShotKindsB = kTables + 0xC0;     // 3 words
    static constexpr u32 kFreezeE = kTables + 0xC8;        // 4 bytes: by strength / 2, or 3 when forced
    static constexpr u32 kFreezeF = kTables + 0xCC;        // 4 bytes
    static constexpr u32 kFreezeG = kTables + 0xD0;        // 4 bytes
    static constexpr u32 kTablesEnd = kFreezeG + 4;
    static constexpr u32 kStandIn = kTables + 0x300;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};
static_assert(Slot11Data::kTablesEnd <= Slot11Data::kStandIn);

inline constexpr u32 kC11PoseChoiceCount = 16;
inline constexpr u32 kC11PoseAnimationCount = 8;
inline constexpr u32 kC11ShakeOffsetCount = 4;

// Slot 11's move numbers (+0xAA).
enum Slot11Move : u8 {
    kC11RisingAttack = 0x00,
    kC11Projectile = 0x02,
    kC11CrouchedProjectile = 0x04,
    kC11LeapingAttack = 0x06,
    kC11GaugeDash = 0x08,
    kC11GaugeLeap = 0x0A,
    kC11GaugeProjectile = 0x0C,
    kC11Counter = 0x0E,       // the counter at a nonzero level
    kC11RisingCounter = 0x10, // the counter at level 0
    kC11Pose = 0x12,          // button 15
    kC11GaugeModeActivation = 0x14,
    kC11Charge = 0x16,
    kC11RisingVariant = 0x18, // move 0 at a negative level
};
inline constexpr u32 kC11MoveCount = 13;

// The attack records the slot names.
inline constexpr u8 kC11KickThrow = 131;
inline constexpr u8 kC11HoldFirstHit = 132;
inline constexpr u8 kC11HoldHit = 133;
inline constexpr u8 kC11PunchThrow = 135;
inline constexpr u8 kC11AirThrow = 136;
inline constexpr u8 kC11LastAttack = 136;

// The rivals of the entrance.
inline constexpr u8 kC11RivalA = 0;
inline constexpr u8 kC11RivalB = 5;

// Row entries.
void c11CommandInput();
void c11NormalAttack();
void c11MoveDispatcher(); // both command-move rows
void c11Throw();
void c11CpuThrow(); // runs c11Throw
void c11Pose08();
void c11Pose0E();
void c11CounterStart();  // against an airborne opponent
void c11CounterStartB(); // against a grounded one; at a nonzero level c11CounterStart
void c11CpuMoveTest();
void attachFollowerObjectC(); // the set-up hook
// The intro-cut hook's part for slot 11: an entrance the fight's start cut between its dark and its
// blow leaves the opponent hidden and the layer override on; this shows the opponent again.
void c11RestoreCutEntrance();

// Steps of slot 11's block that its moves share.
// Once vx's integer part is negative phase += 2 and vx = ax = 0; until then (ay = -0.375 once
// falling) y += vy, vy += ay, x += vx by the facing, vx += ax; then a step.
void c11RiseStep();
// At the end the opponent's +0x23F = 5 and state 04; while it runs testOpponentState0CE and a step.
void endSpecialToCrouch();
// Once vx's integer part is negative phase += 2 and vx = ax = 0; until then y += vy, vy += ay,
// x += vx by the facing, vx += ax; then a step.
void airSlideOut();
void waitEvent1(); // phase += 2 on cue 1; a step

// Writes slot 11's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot11Character();

} // namespace board
