#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 10 uses beyond the shared ones.
struct Slot10Field : PlayerField {
    static constexpr u32 kVariant = kByte15D;        // byte: the variant form (bit 7 of +0x122)
    static constexpr u32 kOptions = kLargeKnockOut;  // byte: the option byte whose bit 7 is the variant
    static constexpr u32 kTeleportChoice = kByte1F6; // byte: move 6's place, 0, 2, 4 or 6
    static constexpr u32 kAimHeight = kCommandStates + 0x70;    // word: the aimed jumps' target height
    static constexpr u32 kDashScratchA = kByte1F8;              // byte: cleared by the dashes
    static constexpr u32 kDashScratchB = kCommandStates + 0x79; // byte: cleared by the dashes
    static constexpr u32 kHitsLeft = kCommandStates + 0x7A;     // byte: the dashes' hits before the finisher
    static constexpr u32 kTeleportByte = kCommandStates + 0x7B; // byte: cleared by move 6
    static constexpr u32 kScriptFlag = kAiMoveVariant;          // byte: bit 0 of the computer's script word
    static constexpr u32 kThrowTurnInput = kRawInput;           // word: its low bits turn a connecting throw
    static constexpr u32 kPoseChoice = kByte2C4;             // byte, even: the flow's win pose, 0 not chosen
    static constexpr u32 kPoseNumber = kMoveDirection;       // byte: the win pose shown; the entrance's step
    static constexpr u32 kHoverCount = kDizzyTimer;          // byte: the hover's counter; move 8's word timer
    static constexpr u32 kFlicker = kAccelX + 3;             // byte: the entrance's flicker toggle
    static constexpr u32 kKeptX = kAccelX;                   // word: the rival entrance's place to return to
    static constexpr u32 kMoveActive = kByte0CE;             // byte: set while a move runs
    static constexpr u32 kNoGaugeEarned = kScoredByStrength; // byte: set while a dash runs
    static constexpr u32 kAlternate = kPaletteNumber;        // byte: the dash's alternating priority
    static constexpr u32 kToggle = kMoveDirection;           // byte: the dash's alternation
    static constexpr u32 kPairCountdown = kAfterDizzy;       // byte: the pair command needs 0
    static constexpr u32 kHeld = kKnockedOut;                // the opponent's: set while it is held
    static constexpr u32 kFollower = kCompanion0;            // word: the set-up hook's attached object
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep18 = 0x08;
    static constexpr u32 kStep20 = 0x10;
    static constexpr u32 kStep42 = 0x18;
    static constexpr u32 kStep41 = 0x20;
    static constexpr u32 kStep14 = 0x28;
    static constexpr u32 kStep13 = 0x30;
    static constexpr u32 kStep19 = 0x40;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 10's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot10Data {
    static constexpr u32 kTables = slotArea(10);
    static constexpr u32 kPunchReach = kTables + 0x00;     // 3 words by strength / 2
    static constexpr u32 kKickReach = kTables + 0x08;      // 3 words
    static constexpr u32 kPoseChoice = kTables + 0x10;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20; // 6 bytes by pose
    static constexpr u32 kHoverSteps = kTables + 0x28;     // 128 signed words, two halves of 64
    static constexpr u32 kHopVelocities = kTables + 0x128; // 3 rows of 4 longs (vx, vy, ax, ay)
    static constexpr u32 kAimHeights = kTables + 0x158; // 3 tables of 32 words: airborne, crouching, standing
    static constexpr u32 kShotSpeeds = kTables + 0x218; // 3 words by strength / 2
    static constexpr u32 kTeleportX = kTables + 0x220;  // 4 words by +0x1F6 / 2
    static constexpr u32 kDashCounts = kTables + 0x228; // 3 (hits, frames) byte pairs
    static constexpr u32 kDashFreeze = kTables + 0x230; // 3 bytes
    static constexpr u32 kVariantFreeze = kTables + 0x234; // 3 bytes
    static constexpr u32 kBounceFreeze = kTables + 0x238;  // 3 bytes
    static constexpr u32 kRushCounts = kTables + 0x23C;    // 3 (hits, frames) byte pairs
    static constexpr u32 kRushSpeed = kTables + 0x244;     // 3 16.16 longs
    static constexpr u32 kTablesEnd = kRushSpeed + 12;
    static constexpr u32 kStandIn = kTables + 0x300;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};
static_assert(Slot10Data::kTablesEnd <= Slot10Data::kStandIn);

inline constexpr u32 kC10PoseChoiceCount = 16;
inline constexpr u32 kC10PoseAnimationCount = 6;
inline constexpr u32 kC10HoverStepCount = 128;
inline constexpr u32 kC10AimHeightCount = 32;

// Slot 10's move numbers (+0xAA).
enum Slot10Move : u8 {
    kC10Hop = 0x00,
    kC10AimedDive = 0x02,
    kC10Shot = 0x04,
    kC10Teleport = 0x06,
    kC10Dash = 0x08,
    kC10HoppingHits = 0x0A,
    kC10AimedJump = 0x0C,
    kC10CounterPose = 0x0E,
    kC10Taunt = 0x10,
    kC10TeleportBehind = 0x12,
    kC10GaugeModeActivation = 0x14,
    kC10Rush = 0x16,
};

// The attack records the slot names.
inline constexpr u8 kC10GroundThrow = 0x4B;
inline constexpr u8 kC10AirThrow = 0x4C;
inline constexpr u8 kC10AirThrowLetGo = 0x4D;
inline constexpr u8 kC10LastAttack = 0x4D;

// The opponents that change the entrance, the follower and the projectiles.
inline constexpr u8 kC10ShortEntranceRival = 0x16;
inline constexpr u8 kC10EntranceRival = 9;
inline constexpr u8 kC10FollowerType = 0x0A;
inline constexpr u8 kC10ShotType = 0x0A;
inline constexpr u8 kC10VariantShotType = 0x23;
inline constexpr u8 kC10EntranceEffectType = 0x1E;

// Row entries.
void c10CommandInput();
void c10NormalAttack();
void c10MoveDispatcher();    // commandMoveRow
void c10CpuMoveDispatcher(); // cpuCommandMoveRow: the follow-ups of moves 2 and 0x0C by chance
void c10Throw();             // both throw rows
void c10Pose08();
void c10Pose0E();
void c10AirAttackStart();
void c10CounterStartAir();
void c10CounterStartGround(); // at level 0 the air start
void c10SetupHook();
void c10CpuMoveTest();

// Steps of slot 10's block the moves share.
void moveAndTestLanding();    // flagCarry set once the new vy is negative with y below the floor
void moveAndTestLandingLow(); // the same; at a negative level y + 24 is compared
void aimAtOpponent();         // vy += (the target height + the opponent's y - own y) / 32, lift at most 144.0

// Writes slot 10's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot10Character();

} // namespace board
