#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 25 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot25Field : PlayerField {
    static constexpr u32 kButtonWeight = 0x1F0;      // byte: move 0x0A's weight of the strongest light button
    static constexpr u32 kPairLockout = kAfterDizzy; // byte: nonzero refuses the button pair's move
    static constexpr u32 kAttachedLink = kCompanion0; // word: the slot's attached object
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep01 = 0x08;
    static constexpr u32 kStep20 = 0x10;
    static constexpr u32 kStep18 = 0x18;
    static constexpr u32 kStep11 = 0x20;
    static constexpr u32 kStep14 = 0x28;
    static constexpr u32 kStepAll7000 = 0x30;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
    // The entrances and poses.
    static constexpr u32 kEntranceSignal = kButtonWeight; // byte: the entrance's effect sets it at its burst
    static constexpr u32 kEntranceTarget = kAccelX;       // long: variant B's landing x
    static constexpr u32 kTauntSelector = kAlternateColour;
    static constexpr u32 kPoseLink = kCompanion0B;    // word: the last pose's attached object
    static constexpr u32 kPoseCount = kDizzyTimer;    // word: a pose's or move 0x12's counter
    static constexpr u32 kMoveTimer = kScriptTimer;   // byte
    static constexpr u32 kPose = kByte2C4;            // byte: the win pose, 2 to 14
    static constexpr u32 kVolleyCredit = kDizzyTimer; // byte: pressed frames the next volley still needs
    static constexpr u32 kDiveHitsLeft = kDizzyTimer; // word: hits the volley's dive may still take
    static constexpr u32 kVolleyIndex = kByte1F1;     // byte: projectiles fired so far
    static constexpr u32 kKnockedBack = kByte2D9;     // byte: 1 once the knock-back ran
    static constexpr u32 kVelXWhole = kVelX + 2;      // word: the integer part of kVelX
    static constexpr u32 kRushButtons = kDirectionInput + 1; // byte: bits 0 to 2 pressed this frame
    static constexpr u32 kDashTimer = kDizzyTimer;           // word: move 8's frames left
    static constexpr u32 kFlightHitsLeft = kDizzyTimer;      // byte: move 0x0A's connections still allowed
    static constexpr u32 kLandingTimer = kDizzyTimer;        // word: move 0x0C's wait after landing
    static constexpr u32 kSavedFrameTimer = kByte1F2;        // byte: the charge's frame timer over the launch
};

// Slot 25's constant tables in its area of the section: chars3Data(offset).
struct Slot25Data {
    static constexpr u32 kTables = chars3SlotArea(25);
    static constexpr u32 kNearLimit = kTables + 0x000;       // 2 rows (+0x81 0, nonzero) of 3 words
    static constexpr u32 kEntranceStart = kTables + 0x00C;   // 2 words by facing
    static constexpr u32 kEntranceSide = kTables + 0x010;    // 2 words by side index
    static constexpr u32 kLandingOffsets = kTables + 0x014;  // 16 words by random AND 0x1E
    static constexpr u32 kPoseChoice = kTables + 0x034;      // 16 bytes by random AND 15
    static constexpr u32 kPoseAnimation = kTables + 0x044;   // 7 bytes by pose / 2 - 1 (12 unused)
    static constexpr u32 kLastPoseVariant = kTables + 0x04C; // 16 bytes by random AND 15
    static constexpr u32 kEntranceRecord = kTables + 0x05C;  // long: variant E's palette base
    // Move 0x0E's launch by level (0 or above, negative) and strength: vx, ax, vy, ay.
    static constexpr u32 kDiveLaunch = kTables + 0x060;
    static constexpr u32 kReversalLaunch = kTables + 0x0C0; // move 0x16's: vx, ax, vy, ay
    static constexpr u32 kVolleyCount = kTables + 0x0D0;    // 4 bytes by strength / 2, 3 with +0x3F
    static constexpr u32 kFirstCredit = kTables + 0x0D4;    // 4 bytes, the same index
    static constexpr u32 kCredit = kTables + 0x0D8;         // 24 bytes by strength x 4 + count
    static constexpr u32 kDiveAllowance = kTables + 0x0F0;  // 3 words: hits the volley's dive takes
    static constexpr u32 kEndChance = kTables + 0x0F8;      // 32 longs by +0x127, for testRandomBit
    static constexpr u32 kRushCount = kTables + 0x178;      // 16 bytes by +0x81: a computer's rush frames
    static constexpr u32 kRushMinimum = kTables + 0x188;    // 3 words by button: the refresh's timer limit
    static constexpr u32 kDashSpeed = kTables + 0x190;      // 3 longs by strength / 2
    static constexpr u32 kDashTime = kTables + 0x19C;       // 3 words by strength / 2
    static constexpr u32 kChargeHop = kTables + 0x1A4;      // move 0x0A, 3 rows: vx, ax, vy, ay
    static constexpr u32 kChargeSafe = kTables + 0x1D4;     // 4 bytes: +0x25D by strength / 2, 3 with +0x3F
    static constexpr u32 kLaunchSpeed = kTables + 0x1D8;    // 3 rows (charge left 60+, 30+, less) of 3 longs
    static constexpr u32 kFlightHits = kTables + 0x1FC;     // 3 bytes: connections the flight survives
    static constexpr u32 kBackHop = kTables + 0x200;        // move 0x0C: vx, ax, vy, ay
    static constexpr u32 kLeap = kTables + 0x210;           // 3 rows: vx, ax, vy, ay
    static constexpr u32 kRebound = kTables + 0x240;        // vx, ax, vy, ay
    static constexpr u32 kLandingWait = kTables + 0x250;    // 3 words
    static constexpr u32 kTablesEnd = kLandingWait + 6;
    // The stand-in data, until the character's own arrives.
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

// Slot 25's move numbers (+0xAA).
enum Slot25Move : u8 {
    kS25Move00 = 0x00, // all three heavy buttons
    kS25Move02 = 0x02, // the same with the stick's bit 0
    kS25Move04 = 0x04, // the button pair
    kS25Move06 = 0x06,
    kS25Move08 = 0x08,
    kS25Move0A = 0x0A, // a gauge move, level not 1
    kS25Move0C = 0x0C,
    kS25Move0E = 0x0E,
    kS25Move10 = 0x10, // a gauge move, level 0
    kS25Move12 = 0x12, // button 15
    kS25Move14 = 0x14, // the computer's gauge reversal at levels other than 0
    kS25Move16 = 0x16, // the computer's gauge reversal at level 0
};
inline constexpr u32 kS25MoveCount = 12;

// Row entries.
void slot25CommandInput();
void slot25CpuMoveTest();
void slot25SpecialMove(); // human and computer alike, by +0xAA
void slot25AirAttackStart();
void slot25RoundSetup(); // an attached type-25 object linked from the record
// The gauge reversals: at level 0 move 0x16 at strength 4, else slot25EnterMove14.
void slot25EnterMove16();
void slot25EnterMove14();  // move 0x14, the strength kept
void slot25TestMove0Or2(); // the gauge mode runs, or +0x23E is 0

// Row entries of the normal attacks, the entrance and the win poses.
void slot25Action0A();
void slot25RoundIntro();
void slot25WinPose();
void slot25Throw(); // both throw rows
// The moves by their number.
void slot25Move00();
void slot25Move02();
void slot25Move04();
void slot25Move12();
void slot25Move14();
void slot25Move06();
void slot25Move08();
void slot25Move0A();
void slot25Move0C();
void slot25Move0E();
void slot25Move10();
void slot25Move16();
// x velocity -2.0, y velocity 10.0 falling by 0.5, both fractions cleared.
void slot25KnockBack();
// Clears the step states of the slot's command recognisers.
void slot25ClearRecognisers();

// Writes slot 25's walking and jumping tables (the section's builder calls it).
void writeSlot25Character();

} // namespace board
