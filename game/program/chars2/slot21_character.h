#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 21 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot21Field : PlayerField {
    static constexpr u32 kCancelLock = kByte0CE;      // byte: 1 while the move may not be cancelled
    static constexpr u32 kAttachedLink = kCompanion0; // word: the set-up hook's attached object
    static constexpr u32 kHeldButtonStrength = kInputWordPrevious + 1; // byte: the button triple's strength
    static constexpr u32 kSpeed = kVelX + 2;                           // word: the integer part of kVelX
    static constexpr u32 kTrailTimer = kScriptTimer;     // byte: frames of the dash's trail left
    static constexpr u32 kDashBudget = kVelY;            // word: the ground dash's pixels left
    static constexpr u32 kStopDistance = kAccelY;        // word: the dash stops this near the opponent
    static constexpr u32 kMarkX = kAccelY;               // word: the entrance's coordinate-frame x
    static constexpr u32 kRepeatsLeft = kVelY + 1;       // byte: the gauge rush's repeats left
    static constexpr u32 kChargeLevel = kAccelY + 2;     // word: the button-15 move's level
    static constexpr u32 kIntroWait = kDizzyTimer;       // byte: the entrance's frames before its run
    static constexpr u32 kHeldLow = kDirectionInput + 1; // byte: the held directions and buttons
    static constexpr u32 kPose = kByte2C4;               // byte: the win pose (0 until drawn)
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep20 = 0x08;
    static constexpr u32 kStep17 = 0x10;
    static constexpr u32 kStep16 = 0x18;
    static constexpr u32 kStep19 = 0x20;
    static constexpr u32 kStep07 = 0x28;
    static constexpr u32 kStep03 = 0x30;
    static constexpr u32 kStep12 = 0x38;
    static constexpr u32 kStep13 = 0x40;
    static constexpr u32 kStep14 = 0x48;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 21's constant tables in its area of the section: chars2Data(offset).
struct Slot21Data {
    static constexpr u32 kTables = chars2SlotArea(21);
    static constexpr u32 kDashBudgets = kTables + 0x00;    // 3 words by strength / 2
    static constexpr u32 kDashStops = kTables + 0x08;      // 3 words
    static constexpr u32 kDashSpeed = kTables + 0x10;      // 3 longs
    static constexpr u32 kDashBrake = kTables + 0x1C;      // 3 longs
    static constexpr u32 kDashHold = kTables + 0x28;       // 4 bytes by move / 2
    static constexpr u32 kDashAnimation = kTables + 0x2C;  // 4 bytes by move / 2
    static constexpr u32 kLeap = kTables + 0x30;           // 3 rows of vx, vy, ax, ay
    static constexpr u32 kRushPower = kTables + 0x60;      // 4 bytes by strength / 2
    static constexpr u32 kRush0A = kTables + 0x64;         // 3 rows of vx, ax
    static constexpr u32 kChargeLevels = kTables + 0x7C;   // 6 bytes by the current level
    static constexpr u32 kSafe12 = kTables + 0x84;         // 4 bytes by strength / 2, 3 forced
    static constexpr u32 kRush12 = kTables + 0x88;         // 3 rows of vx, ax
    static constexpr u32 kSafe14 = kTables + 0xA0;         // 4 bytes
    static constexpr u32 kSuper14 = kTables + 0xA4;        // 3 rows of vx, ax
    static constexpr u32 kRandomPose = kTables + 0xBC;     // 16 bytes
    static constexpr u32 kPoseAnimation = kTables + 0xCC;  // 7 words by the pose byte / 2
    static constexpr u32 kThrowStartCell = kTables + 0xDC; // the shared throw start's routine
    static constexpr u32 kPoseTimerCell = kTables + 0xE0;  // the pose timer's routine
    static constexpr u32 kTablesEnd = kTables + 0xE4;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 21's move numbers (+0xAA).
enum Slot21Move : u8 {
    kS21Move00 = 0x00,
    kS21Move02 = 0x02,
    kS21Move04 = 0x04, // level 0 or above
    kS21Move06 = 0x06, // level 0 or above
    kS21Move08 = 0x08, // level 0 or above; the level-0 reversal enters it at its phase 0x0A
    kS21ButtonTriple = 0x0A,
    kS21Button15 = 0x0C,
    kS21Reversal = 0x0E,
    kS21PairGaugeMove = 0x10,
    kS21GaugeMove12 = 0x12,
    kS21FullGaugeSuper = 0x14, // level 0 with a full gauge, always at strength 4
    kS21GaugeMove16 = 0x16,    // level -1 with a heavy button
};
inline constexpr u32 kS21MoveCount = 12;
// The phase the level-0 reversal enters move 8 at.
inline constexpr u8 kS21ReversalPhase = 0x0A;

// Row entries.
void slot21CommandInput();
void slot21StartMove08Or0E(); // at level 0 move 8 from its reversal phase, else slot21StartMove0E
void slot21StartMove0E();
void slot21MoveDispatch();
void slot21CpuMoveCheck();
void slot21SetupHook();
void slot21NormalAttack();
void slot21AirAttackStart();
void slot21Throw();
void slot21ThrowCpu();
void slot21WinPose();
void slot21RoundIntro();

// The slot's own steps.
void slot21TrailTick();            // the trail timer counts down; every fourth frame a type-36 effect
void slot21EffectThenNeutral();    // advance, the slot's spark; neutral at the end, else a step
void slot21OpponentDistanceTest(); // flagCarry: the opponent is nearer ahead than the stop distance
void slot21Group7000Held(); // flagResult: a human holds only heavy buttons; a computer: the foe airborne

// The cells of the routines of the later slots' library that slot 21's steps call (its builder
// writes them): the throws' start and the poses' timer (flagSideOnTimer).
void writeSlot21RoutineCells(Routine throwStart, Routine flagSideOnTimer);

// Writes slot 21's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot21Character();

} // namespace board
