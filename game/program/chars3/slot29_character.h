#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 29 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot29Field : PlayerField {
    static constexpr u32 kEntranceSignal = kEffectCue; // byte: the entrance effect's 1 (appear), 0xFF (done)
    static constexpr u32 kThrowDirection = 0x1FA;      // byte: 0 forward, 2 backward (turned at the end)
    static constexpr u32 kFollowUpCue = 0x1FB;         // byte: 1 when the press came on a frame byte
    static constexpr u32 kRepeatRequest = 0x1FC;       // byte: move 0x14's second press
    static constexpr u32 kDashVariant = 0x1FE;         // byte: 1 after a dash: 1 gauge, and the slide
    static constexpr u32 kFollowUp = 0x1FF;            // byte: the follow-up asked for, 0 none
    static constexpr u32 kMoveTimer = kScriptTimer;    // byte: a phase's count; the hold's hits
    static constexpr u32 kPhaseWord = kDizzyTimer;     // word: the entrance's wait; byte: a count
    static constexpr u32 kPoseIndex = kByte2C4;        // byte: the win pose, 2k
    static constexpr u32 kCancelLock = kByte0CE;
    static constexpr u32 kProtection = kInvulnerableTimer;
    // The command step states.
    static constexpr u32 kStep61 = 0x180;
    static constexpr u32 kStep54 = 0x188;
    static constexpr u32 kStep47 = 0x190;
    static constexpr u32 kStep55 = 0x198;
    static constexpr u32 kStep57 = 0x1A0;
    static constexpr u32 kStep56 = 0x1A8;
    static constexpr u32 kStep35 = 0x1B0;
    static constexpr u32 kStep59 = 0x1B8;
    static constexpr u32 kStep39 = 0x1C0;
    static constexpr u32 kStep24 = 0x1C8;
    static constexpr u32 kStepPair = 0x300;
};

// Slot 29's constant tables in its area of the section: chars3Data(offset). Speeds are 16.16
// longs; a row by strength has three entries (strength / 2).
struct Slot29Data {
    static constexpr u32 kTables = chars3SlotArea(29);
    static constexpr u32 kDash = kTables + 0x000;             // 3 rows: vx, ax
    static constexpr u32 kLeap = kTables + 0x018;             // 3 rows: vx, ax, vy, ay
    static constexpr u32 kRise = kTables + 0x048;             // 3 rows: vx, ax, vy, ay
    static constexpr u32 kDashProtection = kTables + 0x078;   // 4 bytes
    static constexpr u32 kRiseProtection = kTables + 0x07C;   // 4 bytes
    static constexpr u32 kFollowUpChoice = kTables + 0x080;   // 32 bytes by nextRandom AND 31
    static constexpr u32 kChance = kTables + 0x0A0;           // 32 longs by the computer's level
    static constexpr u32 kRandomStrength = kTables + 0x120;   // 4 bytes
    static constexpr u32 kWinPoseChoice = kTables + 0x124;    // 16 bytes by nextRandom AND 15
    static constexpr u32 kWinPoseAnimation = kTables + 0x134; // 6 bytes by +0x2C4 / 2
    static constexpr u32 kStandLimit = kTables + 0x13A;       // 3 words
    static constexpr u32 kKickLimit = kTables + 0x140;        // 3 words
    static constexpr u32 kTablesEnd = kKickLimit + 6;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

inline constexpr u32 kS29ChanceRows = 32;
inline constexpr u32 kS29PoseCount = 6;

// Slot 29's move numbers (+0xAA).
enum Slot29Move : u8 {
    kS29PairActivation = 0x00,
    kS29Dash = 0x02,
    kS29LeapingStrike = 0x04,
    kS29ForwardDownStrike = 0x06,
    kS29SlidingKick = 0x08,
    kS29CounterStance = 0x0A,
    kS29Button15Move = 0x0C,
    kS29CounterStrike = 0x0E,
    kS29GaugeDashStrike = 0x10,
    kS29GaugeRisingStrike = 0x12,
    kS29RapidDash = 0x14,
    kS29CrouchDash = 0x16,
    kS29CommandGrab = 0x18,
};
inline constexpr u32 kS29MoveCount = 13;

// Row entries.
void commandInput29();
void cpuHook29();       // D0 = 1 lets the computer start move +0xAA
void counterStart29();  // at level 0 the punch counter 0x0E, else counterStartB29
void counterStartB29(); // the kick counter 0x0E
void specialMoveDispatch29();
void groundAttackDispatch29();
void throwDispatch29();
void winPoseDispatch29();
void entranceDispatch29();
// The core's counter reaction on a stance frame that counters: the stance's counter phase.
void enterCounterPhase29();
void clearCommandSteps29();

// The dash family's shared steps.
void setDashVelocity();
void slideWithDust(); // x by vx until vx and ax meet in sign; dust every eighth frame
void followUpInput29();
void followUpDispatch29();
void rapidHitInput29();
// x by the signed frame byte +0x34 (forwards), which is then cleared.
void shiftByFrameByte();
// The thrower's +0x1FA: 2 for the backward throw.
void throwDirection29();

// The moves (+0xAA).
void pairActivationMove29();
void dashWithFollowUps();
void leapingStrike29();
void forwardDownStrike29();
void slidingKick29();
void counterStance29();
void button15Move29();
void counterStrike29();
void gaugeDashStrike();
void gaugeRisingStrike();
void rapidDash();
void crouchDash();
void commandGrab29();

// Writes slot 29's walking and jumping constants, its tables and its column.
void writeSlot29Tables();

} // namespace board
