#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 24 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot24Field : PlayerField {
    static constexpr u32 kPose = kByte2C4;            // byte: the pose the core chose from the held button
    static constexpr u32 kPoseTimer = kScriptTimer;   // byte: the pose's frames left
    static constexpr u32 kJumpKind = kMoveDirection;  // byte: nonzero for the jumps with the second air set
    static constexpr u32 kCancelLock = kByte0CE;      // byte: 1 while the move may not be cancelled
    static constexpr u32 kPhaseCounter = kDizzyTimer; // byte: frames of a dash phase left
    static constexpr u32 kPressWindow = kScriptTimer; // byte: frames left for the next rapid press
    static constexpr u32 kFirstHoldHit = kCharacterByte6A; // byte: 0xFF once the hold has hit
    static constexpr u32 kPressCount = kCharacterByte6B;   // byte: rapid presses of this series
    static constexpr u32 kSeriesCount = 0x6C;              // byte: series run
    static constexpr u32 kSeriesEarned = 0x6D;             // byte: five presses made: another series
    static constexpr u32 kSeriesRepeat = kBasicStarted;    // byte: 1 from the second series on
    static constexpr u32 kFractionY = kPosY;               // word: the fraction of y
    static constexpr u32 kFractionYHigh = kPosY + 1;       // byte
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep18 = 0x08;
    static constexpr u32 kStep01 = 0x10;
    static constexpr u32 kStep14 = 0x18;
    static constexpr u32 kStep25 = 0x20;
    static constexpr u32 kStep13 = 0x28;
    static constexpr u32 kStep22 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 24's constant tables in its area of the section: chars2Data(offset).
struct Slot24Data {
    static constexpr u32 kTables = chars2SlotArea(24);
    static constexpr u32 kRandomPose = kTables + 0x00;     // 16 bytes: a pose index by a random nibble
    static constexpr u32 kPoseAnimation = kTables + 0x10;  // 6 bytes by pose index - 1
    static constexpr u32 kDash02 = kTables + 0x20;         // 3 longs by strength / 2
    static constexpr u32 kSafe02 = kTables + 0x2C;         // 4 bytes by strength / 2, 3 forced
    static constexpr u32 kSecondDash02 = kTables + 0x30;   // 3 bytes
    static constexpr u32 kLaunch04 = kTables + 0x34;       // 3 rows of vx, ax, vy, ay
    static constexpr u32 kSafe04 = kTables + 0x64;         // 4 bytes
    static constexpr u32 kDash08 = kTables + 0x68;         // 3 longs
    static constexpr u32 kDashCounter08 = kTables + 0x74;  // 3 bytes
    static constexpr u32 kLaunch0A = kTables + 0x78;       // 3 rows of vx, ax, vy, ay
    static constexpr u32 kSlide0C = kTables + 0xA8;        // 3 rows of vx, ax
    static constexpr u32 kCpuPressWindow = kTables + 0xC0; // 16 bytes by the button group byte
    static constexpr u32 kRise12 = kTables + 0xD0;         // 3 rows of vy, ay
    static constexpr u32 kSafe12 = kTables + 0xE8;         // 4 bytes
    static constexpr u32 kTablesEnd = kSafe12 + 4;
    static constexpr u32 kStandIn = kTables + 0x100;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 24's move numbers (+0xAA).
enum Slot24Move : u8 {
    kS24PairGaugeMove = 0x00,
    kS24GaugeMove02 = 0x02, // any level but 1
    kS24GaugeMove04 = 0x04, // level 0
    kS24Reversal = 0x06,    // the two-group press and the computer's reversal rows
    kS24Move08 = 0x08,
    kS24Move0A = 0x0A,
    kS24RapidSeries = 0x0C,
    kS24Button15 = 0x0E, // its steps are the round intro's too
    kS24Move10 = 0x10,
    kS24FullGaugeMove = 0x12, // level 0 with the gauge exactly full, strength 4
};
inline constexpr u32 kS24MoveCount = 10;

// Row entries.
void slot24CommandInput();
void slot24StartMove6();    // at a nonzero level slot24StartMove6Alt
void slot24StartMove6Alt(); // keeps the strength, button group 2
void slot24MoveDispatch();
void slot24CpuMoveCheck();
void slot24TestFullGaugeLevel0();
void slot24RoundSetup(); // nothing at the round set-up
void slot24WinPose();
void slot24AirAttackStart();
void slot24BasicAttack();
void slot24Throw();
void slot24ThrowCpu();
void slot24RoundIntro(); // move 0x0E's steps

// Writes slot 24's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot24Character();

} // namespace board
