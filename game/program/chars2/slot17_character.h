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
    static constexpr u32 kMaxHits = kMoveLong84 + 2;          // byte: the rise's bounces; the hops' descents
    static constexpr u32 kHitCount = kMoveLong84 + 3;         // byte: bounces so far; the hops allowed
    static constexpr u32 kRehitClock = kDizzyTimer;           // byte: frames since the last bounce
    static constexpr u32 kDashStartX = kAccelX;               // word: where the grab's dash began
    static constexpr u32 kDashDistance = kAccelX + 2;         // word: how far it may run
    static constexpr u32 kGrabX = kVelY + 2;                  // word: x when the dash caught
    static constexpr u32 kEffectLink = kOwner;                // word: the lingering damage's effect
    static constexpr u32 kEntranceTimer = kDizzyTimer;        // word: the entrance's counter
    static constexpr u32 kKeptX = kVelY + 2;                  // word: the entrance's kept x
    static constexpr u32 kKeptY = kVelY;                      // word: the entrance's kept y
    static constexpr u32 kKeptPosX = kAccelY;                 // long: the entrance's kept x long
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

// The block's constant tables, in the area of slot 18, which holds no character: chars2Data(offset).
// The areas of slots 17 and 19 hold each form's stand-in data.
struct Slot17Data {
    static constexpr u32 kTables = chars2SlotArea(18);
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
    // Records of four longs: x velocity, x acceleration, y velocity, y acceleration.
    static constexpr u32 kRiseLaunch = kWinPoses + 16;            // 3 records by strength / 2
    static constexpr u32 kRiseMaxHits = kRiseLaunch + 48;         // 3 bytes
    static constexpr u32 kRiseFirstAnimation = kRiseMaxHits + 3;  // 3 bytes
    static constexpr u32 kRiseRehit = kRiseMaxHits + 8;           // 32 chance masks
    static constexpr u32 kLeapTime = kRiseRehit + 4 * 32;         // 3 bytes: frames to the edge
    static constexpr u32 kLeapHigh = kLeapTime + 4;               // 3 records
    static constexpr u32 kLeapFlat = kLeapHigh + 48;              // 3 records
    static constexpr u32 kLeapStay = kLeapFlat + 48;              // 32 chance masks
    static constexpr u32 kSafe08 = kLeapStay + 4 * 32;            // 4 bytes: +0x25D by strength / 2, 3 forced
    static constexpr u32 kSafe0A = kSafe08 + 4;                   // 4 bytes
    static constexpr u32 kLingerValue = kSafe0A + 4;              // 3 bytes: the opponent's +0x286
    static constexpr u32 kLingerDamage = kLingerValue + 4;        // 3 words: its damage word +0x288
    static constexpr u32 kGrabDashSpeed = kLingerDamage + 8;      // 3 longs
    static constexpr u32 kGrabDashDistance = kGrabDashSpeed + 12; // 3 words
    static constexpr u32 kAirGaugeLaunch = kGrabDashDistance + 8; // 2 records: form 17, form 19
    static constexpr u32 kPairEffect = kAirGaugeLaunch + 32;      // 4 word pairs: 17, 17 air, 19, 19 air
    static constexpr u32 kAirGrabLaunch = kPairEffect + 16;       // 3 records
    static constexpr u32 kAirGrabSafe = kAirGrabLaunch + 48;      // 4 bytes
    // The dive entries: +0x25D, the hop allowance, 2 spare, then a record; by strength / 2, 3 forced.
    static constexpr u32 kDiveEntries = kAirGrabSafe + 4;
    static constexpr u32 kDiveEntrySize = 20;
    static constexpr u32 kHopChoice = kDiveEntries + 4 * kDiveEntrySize; // 16 bytes by a random nibble
    static constexpr u32 kWallFacingMap = kHopChoice + 16;               // 8 bytes by the choice >> 4
    static constexpr u32 kWallLaunch = kWallFacingMap + 8;               // 3 records by kind
    static constexpr u32 kWallBase = kWallLaunch + 48;       // 12 bytes: by strength / 2, then descent
    static constexpr u32 kDescent = kWallBase + 12;          // 2 records by kind
    static constexpr u32 kDescentBase = kDescent + 32;       // 12 bytes
    static constexpr u32 kHopStay = kDescentBase + 12;       // 32 chance masks
    static constexpr u32 kEntranceShake = kHopStay + 4 * 32; // 8 word pairs
    static constexpr u32 kTablesEnd = kEntranceShake + 32;
    static_assert(kTablesEnd <= kTables + kChars2SlotAreaSize);
    static constexpr u32 kStandIn = chars2SlotArea(17);
    static constexpr u32 kEnd = kStandIn + kChars2SlotAreaSize;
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

// The moves' last step: at the end of the animation the opponent's hit test is delayed and the move
// ends by the hold, else a step.
void slot17AnimateThenEndTagOpponent();
// The lingering damage of move 8 on the opponent in A4.
void slot17ApplyLingeringDamage();
// Every command matcher starts again.
void slot17ClearCommandSteps();
void slot17SpawnPairMoveEffect();
// A human's group-0x7000 buttons of this frame kept in +0x85 until the next hop choice takes them.
void slot17LatchGroup7000Buttons();
void slot17PairMoveStart();
void slot17Throw();
void slot17CpuThrow();
// The air throw's landing on the floor height D0.w.
void slot17LandFromAirThrow();
void slot17RoundIntro();

// A computer player takes the form bit 4 of kCpuFormFlags asks for, reloading the tables.
void slot17CpuTakeWantedForm();

// Writes the block's tables, both forms' stand-in data and both columns (the section's builder
// calls it).
void writeSlot17Character();

} // namespace board
