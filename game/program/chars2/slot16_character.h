#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 16 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot16Field : PlayerField {
    static constexpr u32 kCancelLock = kByte0CE;           // byte: 1 while the move may not be cancelled
    static constexpr u32 kAttachedLink = kCompanion0;      // word: the set-up hook's attached object
    static constexpr u32 kAirAttackKind = kMoveLong84 + 3; // overlay: byte: the special air attack, 0, 2 or 4
    static constexpr u32 kHold = kCrouchPosture;           // byte: 1 during crouching attacks
    static constexpr u32 kJumpDirection = kMoveDirection;  // byte: 0 a vertical jump
    static constexpr u32 kDriftDirection = kCharacterByte6F; // byte, signed: the computer's drift, 1, 0, -1
    static constexpr u32 kDriftDelay = kCharacterByte70;     // byte: frames before it drifts
    static constexpr u32 kDriftFrames = 0x71;                // byte: frames it drifts
    static constexpr u32 kDriftingMove = 0x290;              // byte: 1 in the drifting attacks, 0 in 0x0C
    static constexpr u32 kFlashShown = kExclusiveRun;        // byte: the gauge move's flash is up
    static constexpr u32 kFallAccel = kCharacterByte6A;      // long: the hop's y acceleration from its top
    static constexpr u32 kHopCount = 0x6E;                   // byte: move 0x16's arc, 0 to 2
    static constexpr u32 kSeriesHit = 0x1FF;                 // byte: 1 once a held series has hit
    static constexpr u32 kPoseNumber = kByte2C4;             // byte: the held buttons' pose, then 0 to 10
    static constexpr u32 kSavedX = kAccelY;                  // long: the x the sliding intro comes back to
    // The command step states, from kCommandStates.
    static constexpr u32 kStep55 = 0x00; // command 51 at a negative level
    static constexpr u32 kStep24 = 0x08;
    static constexpr u32 kStep25 = 0x10;
    static constexpr u32 kStep22 = 0x18;
    static constexpr u32 kStep39 = 0x20;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 16's constant tables in its area of the section: chars2Data(offset).
struct Slot16Data {
    static constexpr u32 kTables = chars2SlotArea(16);
    static constexpr u32 kFarThresholds = kTables + 0x00;   // 3 words by strength / 2: standing attacks
    static constexpr u32 kStepForward = kTables + 0x08;     // 5 rows by event of 3 bytes by strength / 2
    static constexpr u32 kDriftDirections = kTables + 0x18; // 4 bytes: the computer's drift choices
    static constexpr u32 kDriftDelays = kTables + 0x1C;     // 4 bytes
    static constexpr u32 kDriftDurations = kTables + 0x20;  // 4 bytes
    // The command grabs' tables by strength / 2, longs (16.16) and bytes.
    static constexpr u32 kLeap0E = kTables + 0x30;     // 3 rows of 4 longs: vx, vy, ax, ay
    static constexpr u32 kFall0E = kTables + 0x60;     // 3 longs: ay
    static constexpr u32 kRelease0E = kTables + 0x6C;  // 3 rows of 3 longs: vx, vy, ay (move 0x12's too)
    static constexpr u32 kLeap10 = kTables + 0x90;     // 3 rows of 2 longs: vy, ay
    static constexpr u32 kFall10 = kTables + 0xA8;     // 3 longs
    static constexpr u32 kRelease10 = kTables + 0xB4;  // 3 rows of 3 longs
    static constexpr u32 kDash12 = kTables + 0xD8;     // 3 rows of 2 longs: vx, ax
    static constexpr u32 kDashTime12 = kTables + 0xF0; // 3 bytes
    static constexpr u32 kLeap12 = kTables + 0xF4;     // 3 rows of 3 longs: vx, vy, ay
    static constexpr u32 kFall12 = kTables + 0x118;    // 3 longs
    // The gauge grabs: move 0x14's launch (2 longs: vx, vy) by strength / 2, move 0x16's arcs (3
    // longs: vy, ay, the fall's ay) by +0x6E and its spin hits (bytes) by strength + +0x6E.
    static constexpr u32 kLaunch14 = kFall12 + 12;
    static constexpr u32 kArcs16 = kLaunch14 + 24;
    static constexpr u32 kSpinHits16 = kArcs16 + 36;
    // The win poses: the random choice (16 bytes) and the animations by pose number / 2 (6 bytes).
    static constexpr u32 kPoseChoice = kSpinHits16 + 6;
    static constexpr u32 kPoseAnimations = kPoseChoice + 16;
    static constexpr u32 kTablesEnd = kPoseAnimations + 6;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 16's move numbers (+0xAA).
enum Slot16Move : u8 {
    kS16PairGaugeMove = 0x00,
    kS16Button15 = 0x02,
    kS16Reversal = 0x04,      // at a nonzero level, or against a grounded opponent
    kS16LevelReversal = 0x06, // at level 0, or against an airborne opponent
    kS16LightTriple = 0x08,
    kS16HeavyTriple = 0x0A,
    kS16SteppingAttack = 0x0C,
    kS16LeapingGrab = 0x0E,
    kS16DashingGrab = 0x10,
    kS16FollowGrab = 0x12, // the computer's own, and the continuation of a missed move 0x10
    kS16RisingGrab = 0x14,
    kS16SpinningGrab = 0x16,
};
inline constexpr u32 kS16MoveCount = 12;

// Row entries.
void slot16CommandInput();
void slot16StartReversalAir();
void slot16StartReversalGround(); // at level 0 slot16StartReversalAir, else move 4
void slot16SpecialMoveDispatch();
void slot16CpuMoveCheck();
void slot16RoundSetup();
void slot16NormalAttack();
void slot16CrouchAttack();
void slot16AirAttackStart();
// The throws of both rows, by the kind +0x80 (0, 2, 4; 6 frees the player, counted) and the group.
void slot16Throw();
// advance, addGauge 3, animation 58 of table 1.
void slot16ThrowFirstStep();
// The round-won pose and the round intro, by the action byte +6.
void slot16WinPose();
void slot16RoundIntro();

// The slot's own steps: x += the step-forward table's pixels for the frame event and strength
// (towards the facing), the event cleared; the drift step and its wait; the computer's drift plan
// (D2 = the distance within which it drifts at once).
void slot16StepForwardByEvent();
void slot16DriftStep();
void slot16WaitEventThenDrift();
void slot16PlanCpuDrift();
// At the animation's end +0xCE = 0, the opponent's +0x23F = 5 and neutral; else the opponent's
// +0xCE test and a step.
void slot16FinishMoveStep();
// x += vx by the facing, vx += ax; once vx turns negative both become 0.
void slot16SlideStep();
// y += vy, vy += ay, then slot16SlideStep.
void slot16FlightStep();
// vy, ay and the fall's ay (+0x6A) from the arc of +0x6E; vx, ax 0.
void slot16SetJumpArc();

// Writes slot 16's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot16Character();

} // namespace board
