#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 13 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot13Field : PlayerField {
    static constexpr u32 kExtensionUsed = 0x1FB;              // byte: 0xFF once move 0x14 was extended
    static constexpr u32 kBouncedOffShot = 0x1FC;             // byte: 0xFF the bounce came off a projectile
    static constexpr u32 kHoldHitDone = 0x1FD;                // byte: 0xFF once the hold throw has hit
    static constexpr u32 kRepeatFlag = 0x1FE;                 // byte: move 0x00's button came again
    static constexpr u32 kRepeatCount = 0x1FF;                // byte: move 0x00's repeats, 0 to 2
    static constexpr u32 kIntroTimer = kDizzyTimer;           // overlay: word: the intro's hold
    static constexpr u32 kExtensionsLeft = kDizzyTimer;       // overlay: byte: move 0x14's presses left
    static constexpr u32 kHoldHits = kScriptTimer;            // overlay: byte: the hold throw's hits
    static constexpr u32 kJumpDirection = kMoveDirection;     // byte, signed: -1 back, 0 up, 1 forward
    static constexpr u32 kCancelLock = kByte0CE;              // byte: 1 while the move may not be cancelled
    static constexpr u32 kFlashShown = kExclusiveRun;         // byte: the gauge move's flash is up
    static constexpr u32 kSlideRunning = kOpponentCrouchHint; // byte: move 0x10 is running
    static constexpr u32 kPoseNumber = kByte2C4; // byte: the pose the core chose, then the drawn one
    static constexpr u32 kThrowKind = kStance;   // byte: 4 the hold throws, else the reaching one
    // The command step states, from kCommandStates.
    static constexpr u32 kStep61 = 0x00;
    static constexpr u32 kStep55 = 0x08;
    static constexpr u32 kStep56 = 0x10;
    static constexpr u32 kStep35 = 0x18;
    static constexpr u32 kStep39 = 0x20;
    static constexpr u32 kStep36 = 0x28;
    static constexpr u32 kStep54 = 0x30;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 13's constant tables in its area of the section: chars2Data(offset).
struct Slot13Data {
    static constexpr u32 kTables = chars2SlotArea(13);
    static constexpr u32 kRepeatButtons = kTables + 0x00;   // 3 words by strength / 2
    static constexpr u32 kShotPower = kTables + 0x06;       // 3 bytes: move 0x00's projectile +0xCC
    static constexpr u32 kGaugeShotPower = kTables + 0x09;  // 3 bytes: move 0x0C's
    static constexpr u32 kSafe0C = kTables + 0x0C;          // 4 bytes by strength / 2, 3 forced
    static constexpr u32 kSafe0E = kTables + 0x10;          // 4 bytes
    static constexpr u32 kSafe10 = kTables + 0x14;          // 4 bytes
    static constexpr u32 kExtensionSounds = kTables + 0x18; // 3 bytes by the presses left
    static constexpr u32 kStandLightReach = kTables + 0x1C; // 3 bytes by strength / 2
    static constexpr u32 kStandHeavyReach = kTables + 0x1F; // 3 bytes
    static constexpr u32 kIntroStartX = kTables + 0x22;     // 2 words by side
    static constexpr u32 kIntroEndX = kTables + 0x26;       // 2 words by side
    static constexpr u32 kWinPoses = kTables + 0x2A;        // 16 bytes
    static constexpr u32 kRisingLaunch = kTables + 0x3C;    // 3 pairs of longs (vx, vy): move 0x08
    static constexpr u32 kJumpLaunch = kTables + 0x54;      // 3 rows of 4 longs (vx, vy, ax, ay): 0x0A
    static constexpr u32 kLeap = kTables + 0x84;            // 3 pairs of longs: move 0x0E
    static constexpr u32 kExtendLaunch = kTables + 0x9C;    // 3 pairs of longs: move 0x14
    static constexpr u32 kAirPush = kTables + 0xB4;         // 3 longs: move 0x16
    static constexpr u32 kTablesEnd = kAirPush + 12;
    // Routine cells chars3's builder fills: the steps of slot 28's and 30's blocks this slot runs
    // (this library cannot link that one).
    static constexpr u32 kRecoverUntilEndAndNeutralCell = kTables + 0x100;
    static constexpr u32 kThrowStartGauge1Cell = kTables + 0x104;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 13's move numbers (+0xAA).
enum Slot13Move : u8 {
    kS13Projectile = 0x00,
    kS13GaugeModeActivation = 0x02,
    kS13Reversal = 0x04,
    kS13GroundReversal = 0x06,
    kS13RisingAttack = 0x08,
    kS13JumpingAttack = 0x0A,
    kS13GaugeProjectile = 0x0C,
    kS13DashLeap = 0x0E,
    kS13GaugeSlide = 0x10,
    kS13LimitedMove = 0x12,
    kS13ExtendingRise = 0x14,
    kS13AirPush = 0x16,
};

// The stand-in frame-sound codes of the entries the moves ask for (0x0C, 0x0D and 0x0F the
// extension sounds, 23 and 24 the projectile's): this + entry.
inline constexpr u16 kS13StandInMoveSounds = 0x0140;
inline constexpr u32 kS13StandInFrameSounds = 25; // entries 0 to 24

// Row entries.
void slot13CommandInput();
void slot13StartMove4Or6(); // at level 0 move 4, else slot13StartMove6
void slot13StartMove6();
void slot13CpuMoveCheck();
void slot13MoveDispatch();
void slot13MoveDispatchCpu();
void slot13SetupHook();
void slot13BasicAttack();
void slot13Throw();
void slot13WinPose();
void slot13RoundIntro();

// Steps other slots' tables hold: move 0x0E's air dash (once vx turns negative advance; else, while
// the cue is 0, airborne and y += vy, vy += ay; x += vx by the facing, vx += ax; a step) and its
// rise (y += vy, vy += ay; advance once vy is negative; a step).
void slot13AirDashStep();
void slot13RiseStep();

// The run-in's dust (move 0x14's slide back too): on a frame whose cue is 0, every fourth frame by
// the side, up to two puffs.
void slot13Dust();

// Writes slot 13's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot13Character();
// The cells of slot 13 that hold routines of slots 28 and 30 (chars3's builder calls it).
void writeSlot13RoutineCells(Routine recovery, Routine throwStartRoutine);

} // namespace board
