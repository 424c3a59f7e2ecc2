#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot01_character.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 4 uses beyond the shared ones.
struct Slot4Field : PlayerField {
    // The spin of move 4: frames left of the spin frame (the word slot 1 counts its animation
    // ends in), the spin frame 0..7, and three 8.8 words: the period, its step and its limit.
    static constexpr u32 kSpinFrameTimer = Slot1Field::kAnimationCountdown; // byte
    static constexpr u32 kSpinFrame = kByte1F1;                             // byte, 0..7
    static constexpr u32 kSpinPeriod = kSpinFrameTimer + 2;                 // word, 8.8 frames
    static constexpr u32 kSpinPeriodStep = kSpinPeriod + 2;                 // word
    static constexpr u32 kSpinPeriodLimit = kSpinPeriodStep + 2;            // word
    static constexpr u32 kSpinDuration = kSpinPeriodLimit + 2;              // word: frames at full speed
    static constexpr u32 kAnimationOffset = kMoveDirection; // byte: move 4's animation offset 0, 3, 6
    static constexpr u32 kHitRegistered = kAttackContact;   // byte: set by the hit processing
    static constexpr u32 kHitDelay = kHitPassSkip;          // byte: the hit delay of moves 4 and 0x0A
    static constexpr u32 kDiveSubPhase = kMoveLong84 + 3;   // overlay: byte: 0 the air dive runs, 2 idles
    static constexpr u32 kPoseChoice = kByte2C4;            // byte: the win pose the buttons chose, 0 none
    static constexpr u32 kCpuRequestBits = kAiOperand + 1;  // byte: bit 3 turns the air attack into move 4
    static constexpr u32 kPairCountdown = kAfterDizzy;      // byte: the pair command needs 0
    static constexpr u32 kFreezeObject = kCompanion0;       // word: the type-4 subtype-1 attached object
    static constexpr u32 kSecondObject = kCompanion0B;      // word: the type-4 subtype-0 attached object
    // The command step states, from kCommandStates.
    static constexpr u32 kStep00 = 0x00;
    static constexpr u32 kStep50 = 0x08;
    static constexpr u32 kStep21 = 0x10;
    static constexpr u32 kStep18 = 0x18;
    static constexpr u32 kStep43 = 0x20;
    static constexpr u32 kStep20 = 0x28;
    static constexpr u32 kStep13 = 0x30;
    static constexpr u32 kStep11 = 0x38;
    static constexpr u32 kStep35 = 0x40;
    static constexpr u32 kStepPunchKick = kCommandStatesB - kCommandStates;
};

// Slot 4's constant tables in its area of the characters' section: chars1Data(offset).
struct Slot4Data {
    static constexpr u32 kTables = slotArea(4);
    static constexpr u32 kStandingReach = kTables + 0x00;   // 6 words by standing frame index / 2
    static constexpr u32 kPoseChoice = kTables + 0x0C;      // 16 bytes
    static constexpr u32 kMove0EndChance = kTables + 0x1C;  // 32 longs by power level
    static constexpr u32 kMove0CpuHits = kTables + 0x9C;    // 4 bytes by button group
    static constexpr u32 kMove0PressLimit = kTables + 0xA0; // 3 words by pressed strength / 2
    static constexpr u32 kMove2Motion = kTables + 0xA8;     // 3 rows of 4 longs
    static constexpr u32 kMove4Spin = kTables + 0xD8;       // 3 rows of 4 words
    static constexpr u32 kMove4AirSpins = kTables + 0xF0;   // 3 bytes by strength / 2
    static constexpr u32 kMove4HitDelay = kTables + 0xF4;   // 3 bytes
    static constexpr u32 kMove6Speed = kTables + 0xF8;      // 3 longs
    static constexpr u32 kMove10Motion = kTables + 0x104;   // 3 rows of 4 longs
    static constexpr u32 kMove12Motion = kTables + 0x134;   // 3 rows of 4 longs
    static constexpr u32 kMove12Freeze = kTables + 0x164;   // 4 bytes
    static constexpr u32 kMove14Freeze = kTables + 0x168;   // 4 bytes
    static constexpr u32 kMove14Motion = kTables + 0x16C;   // 3 rows of 4 longs
    static constexpr u32 kMove16Freeze = kTables + 0x19C;   // 4 bytes
    static constexpr u32 kTablesEnd = kMove16Freeze + 4;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kSlotAreaSize;
};

inline constexpr u32 kC4EndChanceCount = 32;

// Slot 4's move numbers (+0xAA).
enum Slot4Move : u8 {
    kC4KickSeries = 0x00,
    kC4TwoStageDash = 0x02,
    kC4SpinningLeap = 0x04,
    kC4SteppingStrike = 0x06,
    kC4Projectile = 0x08,
    kC4RisingStrike = 0x0A,
    kC4DelayedDash = 0x0C,
    kC4GaugeRisingStrike = 0x0E,
    kC4GaugeProjectile = 0x10,
    kC4Button15 = 0x12,
    kC4CounterAir = 0x14,
    kC4CounterGround = 0x16,
    kC4GaugeModeActivation = 0x18,
};

// Row entries.
void c4CommandInput();
void c4NormalAttack();
void c4MoveDispatcher(); // both command-move rows
void c4Throw();          // both throw rows
void c4Pose08();
void c4Pose0E();
void c4AirAttackStart();
void c4CounterStartAir();    // at level 0 move 0x14, else as c4CounterStartGround
void c4CounterStartGround(); // move 0x16
void c4SetupHook();
void c4CpuMoveTest();
// The core runs it each frame it counts a slot-4 player's hit stop down: move 2 restarts its
// animation after a registered hit.
void c4FreezeHook();
// The air dive of the normal attacks (stance 4, sub-phase 0).
void c4AirDive();

// D0 = D1 = 0; clears the command step states +0x180..+0x18F, +0x198..+0x1C7 and +0x300..+0x30F
// (+0x190..+0x197 stay).
void c4ClearCommandStepStates();
// Move 4's spin frame: +0x1F0 = the period's whole frames, and the spin frame +0x1F1 of its
// animation loaded.
void c4Move4ShowSpinFrame();
void c4Move4TickHitDelay();
void c4Move10CountHits();

// Writes slot 4's tables, its stand-in data and its column (the characters' data builder calls it).
void writeSlot4Character();

} // namespace board
