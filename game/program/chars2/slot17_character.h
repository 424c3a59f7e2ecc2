#pragma once

#include "game/program/base/board_address.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The two-form character: slots 17 and 19 run one block of routines and differ by the slot byte.
// The record bytes it uses beyond the shared ones; a byte that has a name keeps it.
struct Slot17Field : PlayerField {
    static constexpr u32 kCancelLock = kByte0CE;              // byte: 1 while the move may not be cancelled
    static constexpr u32 kSavedTableBase = 0x1FC;             // long: A0 kept while the form's tables reload
    static constexpr u32 kLatchedButtons = kStandingSubPhase; // byte: a hop's button, latched
    static constexpr u32 kAttachedLink = kCompanion0;         // word: the set-up hook's attached object
    static constexpr u32 kHold = kCrouchPosture;              // byte: 1 during crouching and air attacks
    static constexpr u32 kFrameShift = kFrameWord;            // byte: the frame's x shift
    static constexpr u32 kJumpKind = kMoveDirection;          // byte: nonzero for the second air set
    static constexpr u32 kMoveTimer = kScriptTimer;           // byte: a move's countdown
    static constexpr u32 kPose = kByte2C4;                    // byte: the pose the core chose, 0 none
    static constexpr u32 kFlurryHit = kBasicStarted;          // byte: 0xFF once the flurry has hit
    static constexpr u32 kDashPhase = kDamageMultiplier;      // byte: 2 while the dash runs
    // The command step states, from kCommandStates.
    static constexpr u32 kStep01 = 0x00;
    static constexpr u32 kStep54 = 0x08;
    static constexpr u32 kStep21 = 0x10;
    static constexpr u32 kStep18 = 0x18;
    static constexpr u32 kStep37 = 0x20;
    static constexpr u32 kStep40 = 0x28;
    static constexpr u32 kStep39 = 0x30;
    static constexpr u32 kStep36 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

inline constexpr u8 kSlot17 = 17;
inline constexpr u8 kSlot19 = 19;
inline constexpr u8 kS17FormBit = kSlot17 ^ kSlot19;
// Bit 4 of kCpuFormFlags: the computer wants form 19; bit 3: its air attack of group 2.
inline constexpr u8 kS17CpuWantsForm19 = 0x10;
inline constexpr u8 kS17CpuAirGroup2 = 0x08;

// The block's constant tables, in slot 17's area of the section: chars2Data(offset). Slot 19's area
// holds the second form's stand-in data.
struct Slot17Data {
    static constexpr u32 kTables = chars2SlotArea(17);
    // Standing near distances (6 words by near attack / 2): form 17, level -1, form 19.
    static constexpr u32 kNear17 = kTables + 0x00;
    static constexpr u32 kNearLevelMinus1 = kTables + 0x0C;
    static constexpr u32 kNear19 = kTables + 0x18;
    static constexpr u32 kAirGauge17 = kTables + 0x24;     // 3 bytes by strength / 2
    static constexpr u32 kAirGauge19 = kTables + 0x27;     // 3 bytes
    static constexpr u32 kRepressWindow = kTables + 0x2A;  // 3 bytes by the pressed button / 2
    static constexpr u32 kCpuFlurryHits = kTables + 0x2D;  // 4 bytes by the button group
    static constexpr u32 kDashSpeed = kTables + 0x34;      // 3 longs by strength / 2
    static constexpr u32 kFlurryStop = kTables + 0x40;     // 32 chance masks by +0x127
    static constexpr u32 kWinPoses = kFlurryStop + 4 * 32; // 16 bytes: 0 or 1 added to the win animation
    static constexpr u32 kTablesEnd = kWinPoses + 16;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
    static constexpr u32 kForm19StandIn = chars2SlotArea(19);
    static constexpr u32 kForm19End = kForm19StandIn + kChars2SlotAreaSize;
};

// The block's move numbers (+0xAA); the form each belongs to.
enum Slot17Move : u8 {
    kS17Flurry = 0x00,         // form 17
    kS17BouncingRise = 0x02,   // form 17
    kS17Move04 = 0x04,         // form 19; form 17 too at a negative level
    kS17EdgeLeap = 0x06,       // form 19
    kS17LingeringHit = 0x08,   // form 17, gauge
    kS17DashGrab = 0x0A,       // form 17, gauge
    kS17Move0C = 0x0C,         // form 19, gauge
    kS17DiveAndHops = 0x0E,    // form 19, gauge, from the air
    kS17FormChange = 0x10,     // both
    kS17Button15 = 0x12,       // both
    kS17GroundReversal = 0x14, // both
    kS17AirReversal = 0x16,    // both
    kS17PairGaugeMove = 0x18,  // both
};
inline constexpr u32 kS17MoveCount = 13;

// Row entries of both columns; the normal attacks and air-attack starts differ by form.
void slot17NormalAttack();
void slot19NormalAttack();
void slot17NormalAttackLevelMinus1();
void slot17AirAttackStart();
void slot19AirAttackStart();
void slot17WinPose();
void slot17RoundOverPose(); // in place of the core's own
void slot17CommandInput();
void slot17TestFormCommand(); // D0 = flagResult = -1 when the form command is pressed, else 0
void slot17CpuMoveCheck();
void slot17CpuReversalAir();
void slot17CpuReversalGround(); // at level 0 slot17CpuReversalAir, else move 0x14
void slot17RoundSetup();
void slot17SpecialMoveDispatch();

// The block's move endings: state 04 while holding, else neutral; and the same at the end of the
// animation with the opponent's hit test delayed.
void slot17EndMoveByHold();
void slot17EndMoveTagOpponent();
// x += vx, y += vy, vx += ax, vy += ay on the world axes; flagResult = the new vy.
void slot17MoveXYWorld();
// Loads the frame of the running animation at byte offset `offset` from `start`, walking its frames;
// an offset on none of them loads the first (bad data: counted, a debug build stops).
void slot17LoadFrameAtOffset(BoardAddress start, u32 offset);

// A computer player takes the form bit 4 of kCpuFormFlags asks for, reloading the tables.
void slot17CpuTakeWantedForm();

// Writes the block's tables, both forms' stand-in data and both columns (the section's builder
// calls it).
void writeSlot17Character();

} // namespace board
