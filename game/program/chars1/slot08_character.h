#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 8 uses beyond the shared ones.
struct Slot8Field : PlayerField {
    static constexpr u32 kPoseChoice = kByte2C4;       // byte, even: the win pose, 0 not chosen
    static constexpr u32 kPairCountdown = kAfterDizzy; // byte: the pair command needs 0
    static constexpr u32 kSecondDispatch =
        kMoveLong84;                                  // long: its low byte runs moves 6 and 8 (0 start, 2 on)
    static constexpr u32 kWallContact = kEdgeContact; // byte: bit 1 or 2, the wall touched
    static constexpr u32 kMoveActive = kByte0CE;      // byte: set while a rush runs
    static constexpr u32 kEventCopy = kPaletteEffect; // byte: move 0 keeps the frame's +0x34 here
    static constexpr u32 kRushTarget = kByte1F8;      // word: the x a rush runs to
    static constexpr u32 kPassCount = kCommandStates + 0x7C;     // byte: move 8's charges so far
    static constexpr u32 kComboStrength = kCommandStates + 0x7D; // byte: the combination check's D1
    static constexpr u32 kStepCount =
        kCommandStates + 0x7E; // byte: move 6's hit steps; the throw's first hit
    static constexpr u32 kRushTimer = kCommandStates + 0x7F; // byte: the timer after a rush
    static constexpr u32 kThrowTurnInput = kRawInput;        // word: its low bits turn a connecting throw
    static constexpr u32 kFollower = kCompanion0;            // word: the set-up hook's attached object
    static constexpr u32 kHeld = kKnockedOut;                // the opponent's: set while it is held
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep10 = 0x08;
    static constexpr u32 kStep09 = 0x10;
    static constexpr u32 kStep08 = 0x18;
    static constexpr u32 kStep07 = 0x20;
    static constexpr u32 kStep06 = 0x28;
    static constexpr u32 kStep05 = 0x30;
    static constexpr u32 kStep04 = 0x38;
    static constexpr u32 kStep03 = 0x40;
    static constexpr u32 kStep23 = 0x48;
    static constexpr u32 kStep38 = 0x50;
    static constexpr u32 kStep14 = 0x58;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 8's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot8Data {
    static constexpr u32 kTables = slotArea(8);
    static constexpr u32 kGroupAReach = kTables + 0x00;    // 3 words by strength / 2
    static constexpr u32 kGroupBReach = kTables + 0x08;    // 3 words by strength / 2
    static constexpr u32 kPoseChoice = kTables + 0x10;     // 16 bytes
    static constexpr u32 kPoseAnimations = kTables + 0x20; // 8 bytes by pose index
    static constexpr u32 kMove0Distances = kTables + 0x28; // 3 words by strength / 2
    static constexpr u32 kMove0Speeds = kTables + 0x30;    // 3 16.16 longs by strength / 2
    static constexpr u32 kMove2Distances = kTables + 0x40; // 4 words by combination code / 2
    static constexpr u32 kMove4Attacks = kTables + 0x48;   // 3 words by strength / 2
    static constexpr u32 kMove6Scripts = kTables + 0x50;  // by strength / 2, 16 bytes each: (animation, turn)
                                                          // word pairs ending with a negative animation
    static constexpr u32 kMove6Attacks = kTables + 0x80;  // 4 words a strength, by strength / 2
    static constexpr u32 kMove6Freeze = kTables + 0x98;   // 4 bytes: by strength / 2, the last for +0x3F
    static constexpr u32 kMove8Freeze = kTables + 0x9C;   // 4 bytes, the same
    static constexpr u32 kMove12Counts = kTables + 0xA0;  // 3 bytes by strength / 2
    static constexpr u32 kMove12Attacks = kTables + 0xA4; // rows of 3 words by strength / 2: throw test,
                                                          // hit, final impact
    static constexpr u32 kTablesEnd = kMove12Attacks + 3 * 6;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};
static_assert(Slot8Data::kTablesEnd <= Slot8Data::kStandIn);

inline constexpr u32 kC8PoseChoiceCount = 16;
inline constexpr u32 kC8PoseAnimationCount = 8;
inline constexpr u32 kC8Move6ScriptSize = 16;

// Slot 8's move numbers (+0xAA).
enum Slot8Move : u8 {
    kC8Rush = 0x00,
    kC8ComboRush = 0x02,
    kC8Grab = 0x04,
    kC8LeapGrab = 0x06,
    kC8Charges = 0x08,
    kC8AirCounter = 0x0A,
    kC8ButtonMove = 0x0C,
    kC8GroundCounter = 0x0E,
    kC8GaugeModeActivation = 0x10,
    kC8HitGrab = 0x12,
};

// The attack records the slot names.
inline constexpr u8 kC8GroundThrowA = 0x41;
inline constexpr u8 kC8ThrowHoldHit = 0x42;
inline constexpr u8 kC8GroundThrowB = 0x43;
inline constexpr u8 kC8GrabRelease = 0x44; // move 4's impact, and its first throw test
inline constexpr u8 kC8GrabHit = 0x47;     // + strength / 2
inline constexpr u8 kC8LeapGrabThrow = 0x4A;
inline constexpr u8 kC8AirThrow = 0x5A;
inline constexpr u8 kC8AirThrowHit = 0x5B;
inline constexpr u8 kC8GrabSecondHit = 0x5C; // + strength / 2
inline constexpr u8 kC8LastAttack = 0x5E;

// Move 0's trailing effects.
inline constexpr u8 kC8TrailEffectType = 0x2A;
inline constexpr s16 kC8TrailEffectRise = 108;
// The shared entrance's pose (set 0).
inline constexpr u8 kC8EntranceAnimation = 34;
// The set-up hook's attached object.
inline constexpr u8 kC8FollowerType = 8;

// The largest strength a button combination gives move 2.
inline constexpr u8 kC8ComboStrengthCap = 8;

// Row entries.
void c8CommandInput();
void c8NormalAttack();
void c8MoveDispatcher(); // both command-move rows
void c8Throw();          // both throw rows
void c8Pose08();
void c8Pose0E(); // the shared entrance pose
void c8AirAttackStart();
void c8CounterStartAir(); // at levels other than 0 the ground start
void c8CounterStartGround();
void c8SetupHook();
void c8CpuMoveTest();

// The computer's tests of moves 2, 6 and 8 (the others answer as the shared tests do); a yes
// clears the long +0x84.
void returnOneClear84();
void cpuTestComboFromDirection(); // the combination code +0x81 = the direction nibble +0x83
void cpuTestLevel0GaugeAbove48();
void cpuTestLevelNot1GaugeAbove48();

// Writes slot 8's constant tables into its area.
void writeSlot8Tables();
// Writes slot 8's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot8Character();

// Move 2's run, by the combination code +0x81 (0, 2, 4 or 6; a computer's comes from its
// direction nibble). Another code is bad data: a debug build stops, else code 0's and counted.
u16 c8Move2Distance(u8 code);

} // namespace board
