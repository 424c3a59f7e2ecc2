#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 27 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot27Field : PlayerField {
    static constexpr u32 kCatchState = kByte1E4;       // signed byte: the catch of a projectile
    static constexpr u32 kAttachedLink = kCompanion0B; // word: the slot's attached object
    static constexpr u32 kSubMode = kMoveLong84;       // long at a move's start, then its sub-mode byte
    static constexpr u32 kLockOut = kAfterDizzy;       // byte: the pair move is refused while set
    static constexpr u32 kHold = kCrouchPosture;       // byte: cleared by the reversals
    static constexpr u32 kReversalFreeze = kHitStopTimer;
    static constexpr u32 kReversalSafe = kInvulnerableTimer;
    static constexpr u32 kTagged = kHeavyKnockdown;        // byte: move 0x0A is refused while set
    static constexpr u32 kProjectileCount = 0x238;         // byte: the player's live projectiles
    static constexpr u32 kPaidStrengthStore = 0x248;       // byte: set to 4 by move 0x1E
    static constexpr u32 kCancelLock = kByte0CE;           // byte: 1 while the move may not be cancelled
    static constexpr u32 kFrameStep = kFrameWord;          // signed byte: the frame's x step (+0x34)
    static constexpr u32 kMoveTimer = kScriptTimer;        // byte: a phase's frames or cues
    static constexpr u32 kRawButtons = kRawInput + 1;      // byte: the raw button bits
    static constexpr u32 kDashDust = kOpponentCrouchHint;  // byte: the weak dash's mark
    static constexpr u32 kChargeButton = kDizzyTimer;      // byte: move 0x0E's button, strength / 2
    static constexpr u32 kStartFacing = kMoveDirection;    // byte: the facing at the move's start
    static constexpr u32 kJumpStep = kMoveLong84;          // byte: move 0x1A's jump step
    static constexpr u32 kSafeFrames = kInvulnerableTimer; // byte
    static constexpr u32 kFlashRun = kExclusiveRun;        // byte: 0xFF while the flash runs
    static constexpr u32 kModeTimer = kDizzyTimer;         // word: the stance mode's frames left
    static constexpr u32 kModeOver = 0x1E9;                // byte: 0xFF once the mode's time ran out
    static constexpr u32 kChainWindow = 0x1E8;             // byte: frames left to chain
    static constexpr u32 kChainCounter = kEffectCue;       // byte: the standing attack next, 0..3
    static constexpr u32 kModeStep = kStandingSubPhase;    // byte: the step in the sub-mode (+0x85)
    static constexpr u32 kJumpDirection = kMoveDirection;  // signed byte: -1 back, 0, +1 forward
    static constexpr u32 kTakeOff = kHitTestDelay;         // byte: 5 while the jump's take-off runs
    static constexpr u32 kNearCompanion = kCatcherTaken;   // byte: 0xFF while the companion is in reach
    static constexpr u32 kWeakCount = kByte2AC;            // byte: the weakest standing attacks, to 5
    static constexpr u32 kSavedX = kAccelY;                // long: the entrance's place to go back to
    static constexpr u32 kRunnerLink = kAccelY;            // word: the poses' thrown type-27 effect
    static constexpr u32 kLastAttack = kDizzyTimer;        // byte: the last frame's attack byte
    static constexpr u32 kAttackFrames = kEffectCue;       // byte: frames with attacks in the entrance
    static constexpr u32 kSparkTarget = 0x1E6;             // word: the opponent the entrance sparks at
    static constexpr u32 kPose = kByte2C4;                 // byte: the win pose, 0 drawn
    static constexpr u32 kStageHoldByte = kCameraHold;     // byte: 0xFF while a pose runs off
    // The command step states.
    static constexpr u32 kStep57 = 0x180;
    static constexpr u32 kStep53 = 0x188;
    static constexpr u32 kStep60 = 0x190;
    static constexpr u32 kStep61 = 0x198;
    static constexpr u32 kStep35 = 0x1A0;
    static constexpr u32 kStep39 = 0x1A8;
    static constexpr u32 kStep29 = 0x1B0;
    static constexpr u32 kStepPair = 0x300;
};

// Slot 27's constant tables in its area of the section: chars3Data(offset).
struct Slot27Data {
    static constexpr u32 kTables = chars3SlotArea(27);
    static constexpr u32 kStandingPoses = kTables + 0x000;  // 8 bytes by nextRandom AND 7
    static constexpr u32 kCrouchingPoses = kTables + 0x008; // 8 bytes by nextRandom AND 7
    static constexpr u32 kDashSpeed = kTables + 0x010;      // 3 longs by strength
    static constexpr u32 kThrownPower = kTables + 0x01C;    // 3 bytes by strength
    static constexpr u32 kRushSpeed = kTables + 0x020;      // 3 longs by strength
    static constexpr u32 kRushSlowing = kTables + 0x02C;    // 3 longs by strength
    static constexpr u32 kRushSafe = kTables + 0x038;       // 4 bytes: by strength, 0 when forced
    static constexpr u32 kFollowUpCues = kTables + 0x03C;   // 3 bytes by strength
    static constexpr u32 kRisingSafe = kTables + 0x040;     // 4 bytes: by strength, 0 when forced
    static constexpr u32 kStepVelocity = kTables + 0x044;   // 3 rows by the frame step: vx, ax
    static constexpr u32 kModeJumps = kTables + 0x05C;      // 3 rows (back, neutral, forward): vx, vy, ax, ay
    static constexpr u32 kModeFrames = kTables + 0x08C;     // 3 words by strength
    static constexpr u32 kModeSafe = kTables + 0x092;       // 4 bytes: by strength, 0 when forced
    static constexpr u32 kFarDistance = kTables + 0x096;    // 3 words by strength
    static constexpr u32 kPoseChoice = kTables + 0x09C;     // 16 bytes by nextRandom AND 15
    static constexpr u32 kTablesEnd = kPoseChoice + 16;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

// Slot 27's move numbers (+0xAA).
enum Slot27Move : u8 {
    kS27StandingPose = 0x00,
    kS27CrouchingPose = 0x02,
    kS27StandingRandomPose = 0x04,
    kS27CrouchingRandomPose = 0x06,
    kS27ThrownProjectile = 0x08,
    kS27Dive = 0x0A, // from a jump, always strength 2 for a human
    kS27DashAttack = 0x0C,
    kS27ChargedProjectile = 0x0E,
    kS27Button15 = 0x10,
    kS27PairMove = 0x12,
    kS27AirReversal = 0x14,
    kS27GroundReversal = 0x16,
    kS27RushingGauge = 0x18,
    kS27RisingGauge = 0x1A,
    kS27Command29 = 0x1C,
    kS27StanceMode = 0x1E, // the computer's table runs the rush of move 0x18
};
inline constexpr u32 kS27MoveCount = 16;

// Row entries.
void slot27CommandInput();
void slot27StartAirReversal();    // at level 0 move 0x14, else slot27StartGroundReversal
void slot27StartGroundReversal(); // move 0x16
void slot27CpuMoveCheck();
// The catch state cleared, the round's one shared type-28 effect and the slot's attached object.
void slot27RoundSetup();

// The short moves' dispatchers (+0xAA 0x00 to 0x06, 0x0A, 0x0C, 0x10, 0x12, 0x14, 0x16, 0x1C).
void slot27Move00();
void slot27Move02();
void slot27Move04();
void slot27Move06();
void slot27Move0A();
void slot27Move0C();
void slot27Move10();
void slot27Move12();
void slot27Move14();
void slot27Move16();
void slot27Move1C();
// Their shared steps: at the animation's end facing the opponent and neutral (or crouching, or
// neutral with the opponent's cancel test while it runs); else a step.
void slot27AnimateThenNeutral();
void slot27AnimateThenCrouch();
void slot27AnimateThenNeutralOrCancel();
void slot27ApplyFrameStep(); // the frame's x step (+0x34) by the facing, once
void slot27ClearCommandStates();
// A type-28 subtype-8 effect at (D0 by the facing, D1) that waits D2 frames; nothing when none
// is free.
void slot27SpawnEffect28Sub8();

void slot27Move08(); // the thrown projectile, type 36
void slot27Move0E(); // the charged projectile, type 33, or the caught object thrown
// A4 = a taken projectile: the player's placement and side copied, owned by the player.
void slot27InitProjectileFromPlayer();
// In the timed mode, while +0xE4 is not below +0x2A6, a second type-33 projectile, counted but
// not linked.
void slot27SpawnSecondProjectile();

void slot27Move18(); // the rush, and the computer's move 0x1E
void slot27Move1A(); // the rising attack
// On the floor, every velocity cleared, with the landing voice.
void slot27LandOnFloor();
void slot27VelocityFromFrameStep(); // vx, ax by the frame step (+0x34) 1 or 2, by the facing
void slot27ApplyXMotion();          // x by vx; vx by ax until they turn the same way

// The timed stance mode (+0xAA 0x1E): the opening (sub-state 4), the loop (0), the grab (2).
void slot27MoveStanceMode();
void slot27ModeEndTest();   // D0 = flagResult = 1 once the mode is to end
void slot27TickModeTimer(); // the mode's frames counted; at 0 the mode is over
void slot27ModeGrab();      // sub-state 2
void slot27ModeStandIdleEntry();
void slot27ModeCrouchIdleEntry();
void slot27ModeCrouchEntry();
void slot27ModeStandUpEntry();
void slot27ModeJumpEntry();
void slot27ModeWalkEntry();
void slot27ModeAttackEntry();
void slot27ModeAttack();
void slot27ModeChainCheck(); // D0 = flagResult = 1 when another attack is chained; may start the grab
void slot27IsPureHorizontal();
void slot27SetJumpVelocities();
// The two move tables by +0xAA: equal but for 0x1E, which the computer plays as the rush.
void slot27MoveDispatch();
void slot27CpuMoveDispatch();

void slot27Throw();    // by the stance: the ground throws, or the slam from the air
void slot27CpuThrow(); // as slot27Throw

void slot27NormalAttack();      // by the stance, the group and the catch state
void slot27CrouchAttackStart(); // the two-button attack by the companion, the slide, or plain
void slot27StartAirAttack();

void slot27RoundIntro(); // a short animation, or against slot 7 with one computer a walk-in
void slot27WinPose();    // the plain pose, or with the full set the drawn, run-off or return pose
void slot27SparkOnFrameAttack();
void slot27SpawnIntroEffects(); // five type-21 effects, or none with fewer free

// Writes slot 27's movement tables (the section's builder calls it).
void writeSlot27Character();

} // namespace board
