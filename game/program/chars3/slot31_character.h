#pragma once

#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_31_pair.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 31 uses beyond the pair's; a byte that has a name keeps it.
struct Slot31Field : PairField {
    static constexpr u32 kAirVersion = kEffectCue;       // byte: 1 when the flying strike began in the air
    static constexpr u32 kGrabHeight = kCharacterByte6A; // word: the jumping grab's catch height
    static constexpr u32 kHitFlag = kAttackContact;      // byte: 1 once the move connected
    static constexpr u32 kFrameStep = kFrameWord;        // byte: the frame word's first byte
    static constexpr u32 kLegTimer = kDizzyTimer;        // word: the slide leg's countdown
    static constexpr u32 kPoseNumber = kPartnerPhase;    // byte: the win pose chosen
    static constexpr u32 kPoseWait = kLoopCounter;       // word: the pose wait's countdown
    static constexpr u32 kPoseChoice = kByte2C4;         // byte: the win pose asked for, 2k
    static constexpr u32 kOpponentHoldKind = kCharacterByte6A; // byte of the opponent: the taunt's mark
    static constexpr u32 kOpponentHoldRecord = 0x6C;           // long of the opponent: the taunt's block
    // The command step states.
    static constexpr u32 kStep18 = 0x180;
    static constexpr u32 kStep20 = 0x188;
    static constexpr u32 kStep49 = 0x198;
    static constexpr u32 kStep11 = 0x1A0;
    static constexpr u32 kStep25 = 0x1B8;
    static constexpr u32 kStep60 = 0x1C8;
    static constexpr u32 kStep30 = 0x1D0;
    static constexpr u32 kStep40 = 0x1E8;
    static constexpr u32 kStepPair = 0x300;
    static constexpr u32 kStep14 = 0x388;
};

// Slot 31's constant tables in its area of the section: chars3Data(offset). Speeds are 16.16
// longs; a row by strength has three entries (strength / 2), a protection table four (the fourth
// read while +0x3F forces the strength).
struct Slot31Data {
    static constexpr u32 kTables = chars3SlotArea(31);
    static constexpr u32 kDashVx = kTables + 0x000;           // 3 longs
    static constexpr u32 kRiseVy = kTables + 0x00C;           // 3 longs
    static constexpr u32 kFlightTime = kTables + 0x018;       // 3 bytes (+ pad)
    static constexpr u32 kFlightVx = kTables + 0x01C;         // 3 longs
    static constexpr u32 kFlightBrake = kTables + 0x028;      // 3 longs: the landing's ax
    static constexpr u32 kGrabLeap = kTables + 0x034;         // 3 rows: vx, vy, ax, ay
    static constexpr u32 kGrabRecoveryAx = kTables + 0x064;   // 3 longs
    static constexpr u32 kGrabHeight = kTables + 0x070;       // 64 words: setting 2 bit 5 set, then clear
    static constexpr u32 kLeapProtection = kTables + 0x0F0;   // 4 bytes
    static constexpr u32 kLeapRiseVx = kTables + 0x0F4;       // 3 longs
    static constexpr u32 kLeapTakeoffVx = kTables + 0x100;    // 3 longs
    static constexpr u32 kLeapCruiseVx = kTables + 0x10C;     // 3 longs
    static constexpr u32 kLegTime = kTables + 0x118;          // 3 words (+ pad)
    static constexpr u32 kDive = kTables + 0x120;             // 3 rows: vx, ax, vy, ay
    static constexpr u32 kLiftLeap = kTables + 0x150;         // 3 rows: vx, ax, vy, ay
    static constexpr u32 kShotProtection = kTables + 0x180;   // 4 bytes
    static constexpr u32 kPunchLimit = kTables + 0x184;       // 3 words
    static constexpr u32 kKickLimit = kTables + 0x18A;        // 3 words
    static constexpr u32 kLaunchProtection = kTables + 0x190; // 4 bytes
    static constexpr u32 kLaunchTime = kTables + 0x194;       // 4 bytes
    static constexpr u32 kLaunch = kTables + 0x198;           // 3 rows: vx, ax, vy, ay
    static constexpr u32 kPoseTable = kTables + 0x1C8;        // 32 bytes: alone, then with a partner
    static constexpr u32 kTauntBlock = kTables + 0x1E8;       // 16 bytes: the block a taunt hands over
    static constexpr u32 kTablesEnd = kTauntBlock + 0x10;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

inline constexpr u32 kS31GrabHeights = 64;
inline constexpr u32 kS31PoseTableSize = 32;

// Slot 31's move numbers (+0xAA): 22 entries, every even number 0x00 to 0x2A.
enum Slot31Move : u8 {
    kS31GaugeCharge = 0x00,
    kS31PairActivation = 0x02,
    kS31RisingDashPunch = 0x04,
    kS31FlyingStrike = 0x06,
    kS31JumpingGrab = 0x0A,
    kS31GaugeLeapStrike = 0x0C,
    kS31PartnerHeal = kPairHeal,
    kS31RepeatingSlide = kPairRepeatingSlide,
    kS31AirDive = 0x12,
    kS31LiftingThrow = 0x16,
    kS31JointRush = kPairJointRush,
    kS31JointStrike = kPairJointStrike,
    kS31GaugeProjectile = 0x26,
    kS31Button15Move = 0x2A,
};
inline constexpr u32 kS31MoveCount = 22;

// Row entries.
void commandInput31();
void cpuHook31(); // D0 = 1 lets the computer start move +0xAA
void groundAttackDispatch31();
void specialMoveDispatch31();
void throwMoveDispatch();
void throwMoveDispatchCpu();
void winPoseDispatch31();
void entranceDispatch31();

// The moves (+0xAA) slot 31 runs alone.
void gaugeChargeMove31();
void pairActivationMove31();
void risingDashPunch31();
void flyingStrike();
void jumpingGrab();
void gaugeLeapStrike31();
void repeatingSlide31();
void airDive();
void liftingThrow();
void gaugeProjectileMove();
void button15Move31();
// With the partner.
void partnerHealMove31();
void jointRushMove31();
void jointStrikeMove31();

// The phases other slots' tables hold or that tests enter by name.
void startSlideLeg();      // the slide leg: +0x3A 12, 23, 39 by strength; vx 7, ax -0.046875
void repeatingSlideLoop(); // the counter's entry: a leg at each animation end
void gaugeDelayedLaunch(); // the joint strike's launch after its timer

// Writes slot 31's walking and jumping constants, its tables and its column.
void writeSlot31Tables();

} // namespace board
