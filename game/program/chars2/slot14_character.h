#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 14 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot14Field : PlayerField {
    static constexpr u32 kDirectionSign = kMoveDirection; // byte, signed: +1 or -1, chosen as moves start
    static constexpr u32 kAttackCooldown = kCancelKeepB;  // byte: the basic attack's cooldown; move 6 needs 0
    static constexpr u32 kHoldStep = kMoveLong84;         // byte: move 0x0C's hold step, in the long +0x84
    static constexpr u32 kAttachedLink = kCompanion0B;    // word: the set-up hook's attached object
    static constexpr u32 kShotCounter = kDizzyTimer;      // overlay: byte: move 0x0A's next subtype
    static constexpr u32 kShotsLeft = kScriptTimer;       // byte: move 0x0A's projectiles still to come
    static constexpr u32 kFlashShown = kExclusiveRun;     // byte: the gauge move's flash is up
    static constexpr u32 kHoldEffectLink = 0x1D2;         // word: the hold's effect object, 0 none
    static constexpr u32 kHeldVelX = 0x1D4;               // long: the held opponent's x velocity
    static constexpr u32 kHeldVelY = 0x1D8;               // long
    static constexpr u32 kHeldAccelX = 0x1DC;             // long
    static constexpr u32 kHeldAccelY = kByte1E0;          // long
    static constexpr u32 kPose = kMoveDirection;          // byte: the chosen win pose, 0 to 5
    static constexpr u32 kPoseRequest = kByte2C4;         // byte: the held buttons' pose, then the pose
    static constexpr u32 kSequenceWait = kDizzyTimer;     // overlay: byte: the sequence's short wait
    static constexpr u32 kReach = kByte1E4;               // long: the reach point's distance along x
    static constexpr u32 kReachWhole = kByte1E4 + 2;      // word: its integer part
    // The follow-up presses.
    static constexpr u32 kFollowUpTimer = kWord1E8;              // word: the computer's frames to its press
    static constexpr u32 kPlannedStrength = kByte1EA;            // byte: its strength, or presses left
    static constexpr u32 kPlannedGroup = kByte1EB;               // byte: its button group
    static constexpr u32 kFollowUpTaken = kByte1EC;              // byte: 0 open; 0xFF (or 1) once taken
    static constexpr u32 kPlanIndex = kStartDirection;           // byte: low nibble, the computer's plan
    static constexpr u32 kFollowUpStrength = kMoveDirection;     // byte: the press's strength
    static constexpr u32 kStageTimer = kScriptTimer;             // byte: move 0x0E's stage, moves' timers
    static constexpr u32 kWindowTimer = kDizzyTimer;             // overlay: byte: move 0x0E's press window
    static constexpr u32 kDashSparks = kDizzyTimer;              // overlay: byte: move 0x1A's three-bit count
    static constexpr u32 kFollowUpSteps = kCommandStates + 0x40; // 8 bytes: move 0x0E's command state
    static constexpr u32 kAirAttack = kByte282;                  // byte: move 2's air attack runs
    // The command step states, from kCommandStates.
    static constexpr u32 kStep54 = 0x00;
    static constexpr u32 kStep56 = 0x08;
    static constexpr u32 kStep31 = 0x10;
    static constexpr u32 kStep39 = 0x18;
    static constexpr u32 kStep34 = 0x20;
    static constexpr u32 kStep35 = 0x28;
    static constexpr u32 kStep61 = 0x30;
    static constexpr u32 kStep57 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 14's constant tables in its area of the section: chars2Data(offset).
struct Slot14Data {
    static constexpr u32 kTables = chars2SlotArea(14);
    static constexpr u32 kHopAnimation = kTables + 0x00;      // 2 bytes by the direction sign (+, -)
    static constexpr u32 kLongJumpAnimation = kTables + 0x02; // 2 bytes
    static constexpr u32 kAttackPhase8 = kTables + 0x04;      // 3 bytes by strength / 2 (0 forced)
    static constexpr u32 kAttackPhase0A = kTables + 0x07;     // 3 bytes
    static constexpr u32 kBurstCount = kTables + 0x0A;        // 3 bytes: move 8's projectiles less one
    static constexpr u32 kHop = kTables + 0x10;               // 2 pairs of longs (vx, ax): move 4's hop
    static constexpr u32 kLongJump = kTables + 0x20;          // 2 rows of 3 longs (vx, vy, ax): move 6
    static constexpr u32 kBurstList = kTables + 0x38;         // 9 rows of 3 words (+2, +0x42, +0x46)
    static constexpr u32 kBurstEntries = 9;
    static constexpr u32 kReachSpeed = kTables + 0x80;      // 3 longs by strength / 2: move 0x0C
    static constexpr u32 kAttackPhase0C = kTables + 0x8C;   // 3 bytes
    static constexpr u32 kReachFramesCell = kTables + 0x90; // long: 45 frames of 20 bytes, one each 8 pixels
    static constexpr u32 kReachFrameCount = 45;
    static constexpr u32 kNearLimits = kReachFramesCell + 4; // 2 rows (groups) of 3 words by strength / 2
    // The win poses: the random choice (16 bytes), the animations by pose (6 bytes) and the effect
    // placement by the frame's low nibble (12 rows: x word, subtype byte, +0x3C byte).
    static constexpr u32 kRandomPose = kNearLimits + 12;
    static constexpr u32 kPoseAnimations = kRandomPose + 16;
    static constexpr u32 kPlacement = kPoseAnimations + 6;
    static constexpr u32 kPlacementEntries = 12;
    // The follow-up presses: the delay by level (32 words), the planned strength and group (16
    // words); move 0's rise and gravity, move 0x0E's glide (vx, ax), move 0x18's jump (vx, ax, vy,
    // ay) and move 0x1A's dash frames, each by strength / 2; the dash's vx and ax.
    static constexpr u32 kFollowUpDelay = kTables + 0x100;
    static constexpr u32 kPlannedPresses = kTables + 0x140;
    static constexpr u32 kRiseSpeed = kTables + 0x160;
    static constexpr u32 kRiseGravity = kTables + 0x16C;
    static constexpr u32 kGlide = kTables + 0x178;
    static constexpr u32 kSlideJump = kTables + 0x190;
    static constexpr u32 kDashFrames = kTables + 0x1C0;
    static constexpr u32 kDashMotion = kTables + 0x1C4;
    static constexpr u32 kTablesEnd = kDashMotion + 8;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 14's move numbers (+0xAA).
enum Slot14Move : u8 {
    kS14RisingJump = 0x00,
    kS14WallHop = 0x02,
    kS14LandingMove = 0x04,
    kS14LongJump = 0x06,
    kS14ProjectileBurst = 0x08,
    kS14SecondBurst = 0x0A,
    kS14ReachingGrab = 0x0C,
    kS14Glide = 0x0E,
    kS14Button15 = 0x10,
    kS14Reversal = 0x12,
    kS14GroundReversal = 0x14,
    kS14TimedModeActivation = 0x16,
    kS14Slide = 0x18,
    kS14Dash = 0x1A,
    kS14Dive = 0x1C,
};
inline constexpr u32 kS14MoveCount = 15;

// Row entries.
void slot14CommandInput();
void slot14StartMove18Or20(); // at level 0 move 0x12, else slot14StartMove20
void slot14StartMove20();
void slot14TestLandingMove();  // D0 = flagResult = 1 for a human pressing all three group-0x7000 buttons
void slot14StartLandingMove(); // move 4
void slot14LandingMove();      // the landing row: the test, and move 4 when it passes (D0 = 1)
void slot14TestDownButton2000();
void slot14MoveDispatch();
void slot14CpuMoveCheck();
void slot14SetupHook();

// The glide's projectile (move 0x0A): a free object of type 0x18, subtype the shot counter +0x3A,
// owned by the player but not linked or counted; the counter += 1. Nothing when none is free.
void slot14SpawnGlideProjectile();

// The reaching grab's motions: the held opponent by the velocities +0x1D4-+0x1E0 (A4 = it), and
// the player's x while its x velocity lasts (stopping at 0, never turning back), then its y.
void slot14MoveHeldOpponent();
void slot14MovePlayerStopAtZero();

// The basic attacks, the air attack's start with its special case (D0 = flagResult = 1 at a
// negative level for group 0x7000 strength 2 with down held) and the throws.
void slot14BasicAttack();
void slot14AirAttackStart();
void slot14TestAirSpecial();
void slot14Throw();
void slot14ThrowCpu();
// An effect of type 0x3B subtype 5 owned by the player: +0x3C = D0.b, +0x42 = D1.w, +0x46 = D2.w.
// Nothing when none is free.
void slot14SpawnThrowEffect();

// The round intro, the win pose and the round-over pose, by the step byte +6; the choreographed
// sequence by the sub-state (the player's own in the round-over pose, the opponent's in win pose
// 1), then an animation step.
void slot14RoundIntro();
void slot14WinPose();
void slot14RoundOverPose();
void slot14SubStateStepAndAnimate();

// The follow-up presses. The plan (a computer at a move's start) and the press-now test (D0 =
// flagResult = 1: press now) by the plan index +0x83 AND 0x0F.
void slot14RunFollowUpPlan();
void slot14PressNow();
void slot14RandomFollowUpDelay();  // +0x1E8 = (nextRandom AND 0x1F) + the delay by level; D0 = it
void slot14ReadFollowUpStrength(); // +0x1EC = 0xFF; D1 = strength, D2 = group (pressed or planned)
void slot14Move0FollowUp();        // +0x3C = the strength on a press
void slot14Move2FollowUp();        // +0x82 and +0x81 on a press
void slot14SteerByInput();         // D0 = pixels; a human's x by the raw input's bits 1 and 0
void slot14ClearCommandSteps();    // +0x180..+0x1C7 and +0x300..+0x30F
void slot14Move0Land();
// Move 0x0E's follow-up: the computer's plan or a human's glide command; flagResult = 1 on a press.
void slot14Move0EFollowUp();
// The step moves 0x0E and 0x12 end each frame with: a glide on negative frame events, a stride
// of the event's pixels on positive ones.
void slot14GlideStep();

// Writes slot 14's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot14Character();

} // namespace board
