#pragma once

#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 15 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot15Field : PlayerField {
    static constexpr u32 kAirTeleportUsed = 0x1F6;    // byte: the teleport was used in this jump
    static constexpr u32 kChargeCounter = 0x1F7;      // byte: frames the held light attack may still charge
    static constexpr u32 kHoldHitDone = 0x1F8;        // byte: 0xFF once the grab's hold has hit
    static constexpr u32 kCloseVersion = 0x1F9;       // byte: 0xFF the close attack, 0 the far one
    static constexpr u32 kTeleportVariant = 0x1FA;    // byte: 0 or 4, + 2 for the farther offset
    static constexpr u32 kLastFrameAction = 0x1FB;    // byte: the frame cue last tracked
    static constexpr u32 kTargetX = 0x1FC;            // long: where a teleport or the vanishing jump ends
    static constexpr u32 kTargetXWhole = 0x1FE;       // word: its integer part
    static constexpr u32 kMoveCounter = kDizzyTimer;  // overlay: byte: a move's own count
    static constexpr u32 kEndFacing = kMoveDirection; // byte: the facing the teleport ends with
    static constexpr u32 kCancelLock = kByte0CE;      // byte: 1 while the move may not be cancelled
    static constexpr u32 kFlashShown = kExclusiveRun; // byte: the gauge move's flash is up
    static constexpr u32 kGaugeFinisher = kOpponentCrouchHint; // byte: move 0x1A is running
    static constexpr u32 kShotMoveRunning = kByte274;          // byte: move 0x0E is running
    static constexpr u32 kTeleportAtEdge = kPushOrderSwap;     // byte: the teleport ended against the edge
    static constexpr u32 kFrameEffect = kPaletteEffect;        // byte: the value the frame cue asks for
    static constexpr u32 kHeldAttackButtons = kDirectionInput + 1; // byte: bit 0 the light punch still held
    static constexpr u32 kPoseIndex = kByte2C4;        // byte: the pose the core chose, then its index
    static constexpr u32 kShotSpawned = kBasicStarted; // byte: move 6's projectile is out
    // The command step states, from kCommandStates.
    static constexpr u32 kStep42 = 0x00;
    static constexpr u32 kStep41 = 0x08;
    static constexpr u32 kStep61 = 0x10;
    static constexpr u32 kStep44 = 0x18;
    static constexpr u32 kStep43 = 0x20;
    static constexpr u32 kStep52 = 0x28;
    static constexpr u32 kStep35 = 0x30;
    static constexpr u32 kStep39 = 0x38;
    static constexpr u32 kStep32 = 0x40;
    static constexpr u32 kStep34 = 0x48;
    static constexpr u32 kStep46 = 0x50;
    static constexpr u32 kStep45 = 0x58;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 15's constant tables in its area of the section: chars2Data(offset).
struct Slot15Data {
    static constexpr u32 kTables = chars2SlotArea(15);
    static constexpr u32 kTeleportOffsets = kTables + 0x00; // 4 words by variant / 2
    static constexpr u32 kCountdown0E = kTables + 0x08;     // 4 bytes by strength / 2, 3 forced
    static constexpr u32 kCountdown10 = kTables + 0x0C;     // 4 bytes
    static constexpr u32 kCountdown18 = kTables + 0x10;     // 4 bytes
    static constexpr u32 kCountdown1A = kTables + 0x14;     // 4 bytes
    static constexpr u32 kHoldHits = kTables + 0x18;        // 4 bytes
    static constexpr u32 kFinalHits = kTables + 0x1C;       // 3 words by strength / 2
    static constexpr u32 kReach = kTables + 0x24;           // 6 rows of 3 words by strength / 2
    static constexpr u32 kDiveVelocity = kTables + 0x48;    // 3 pairs of longs (x, y)
    static constexpr u32 kSlideSpeed = kTables + 0x60;      // 3 longs
    static constexpr u32 kChainMasks = kTables + 0x6C;      // 12 words
    static constexpr u32 kPoseAnimation = kTables + 0x84;   // 6 bytes by pose index
    static constexpr u32 kPoseNextStep = kTables + 0x8A;    // 6 bytes
    static constexpr u32 kRandomPose = kTables + 0x90;      // 16 bytes
    static constexpr u32 kTablesEnd = kRandomPose + 16;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// The rows of the reach table.
enum Slot15Reach : u8 {
    kS15ReachStandLight = 0,
    kS15ReachStandHeavy = 1,
    kS15ReachCrouchLight = 2,
    kS15ReachCrouchHeavy = 3,
    kS15ReachAirLight = 4,
    kS15ReachAirHeavy = 5,
};

// Slot 15's move numbers (+0xAA).
enum Slot15Move : u8 {
    kS15Teleport = 0x00,
    kS15Projectile = 0x02,
    kS15RisingProjectile = 0x04,
    kS15HeavyProjectile = 0x06,
    kS15GaugeModeActivation = 0x08,
    kS15Reversal = 0x0A,
    kS15VanishingJump = 0x0C,
    kS15GaugeProjectile = 0x0E,
    kS15LeapingGrab = 0x10,
    kS15DashReversal = 0x12,
    kS15GroundButton15 = 0x14,
    kS15Hover = 0x16,
    kS15GaugeShot = 0x18,
    kS15GaugeShotB = 0x1A,
};

// Row entries.
void slot15CommandInput();
void slot15StartMove0AOr12(); // at level 0 move 0x0A, else slot15StartMove12
void slot15StartMove12();
void slot15CpuMoveCheck();
void slot15MoveDispatch(); // both special-move rows
void slot15SetupHook();
void slot15NormalAttack();
void slot15AirAttackStart();
void slot15Throw();
void slot15ThrowCpu();
void slot15WinPose();
void slot15RoundIntro();
// The air throw's hit step, which slot 7's throw table holds too: on the cue phase += 2 and the
// throw impact of attack 94; a step.
void slot15ThrowHitStep();

// The slot's own steps.
void slot15TrackFrameAction();
void slot15TeleportVelocity();
void slot15PredictLandingX();
void slot15ClearCommandSteps();
void slot15MoveAlongFacing(); // y += vy, vy += ay; x += vx (negated at facing 1), vx += ax
void slot15FallToFloor();     // y += vy, vy += ay, x likewise (world axes); stops on the floor

// The step limit of slot15PredictLandingX: a copy that never comes down stops there.
inline constexpr u32 kS15LandingPredictionSteps = 4096;

// Writes slot 15's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot15Character();

} // namespace board
