#pragma once

#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_31_pair.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 30 uses beyond the pair's; a byte that has a name keeps it.
struct Slot30Field : PairField {
    static constexpr u32 kFrameStep = kFrameWord;     // byte: the frame's x shift, or a steering cue
    static constexpr u32 kActiveLock = kByte0CE;      // byte: 1 while the move runs
    static constexpr u32 kHoverToggle = kDizzyTimer;  // word: the hover's every-second-frame toggle
    static constexpr u32 kSlideLeg = kDizzyTimer;     // word: the slide leg's frames left
    static constexpr u32 kPoseNumber = kMoveLong84;   // byte: the win pose sequence
    static constexpr u32 kPoseWait = kLoopCounter;    // word: frames the win pose waits for the partner
    static constexpr u32 kPoseChoice = kByte2C4;      // byte: 0 none, else 2 to 12 by the held button
    static constexpr u32 kDisplay = kOnScreen;        // byte: 0 hides the player
    static constexpr u32 kColourCycle = kLoopCounter; // byte: the gauge charge's colour
    static constexpr u32 kColourTimer = kLoopCounterB;
    static constexpr u32 kHealTick = kLoopCounter;     // byte: vitality every second quiet frame
    static constexpr u32 kHealEffects = kLoopCounterB; // byte: the heal effects' count, by 2
    static constexpr u32 kHeldButtons = 0x371;         // byte: the held buttons' low byte
    static constexpr u32 kHoverFlag = kHitPassSkip;    // byte: 1 from the hover's apex on
    // The command step states.
    static constexpr u32 kStep54 = 0x180;
    static constexpr u32 kStep44 = 0x190;
    static constexpr u32 kStep39 = 0x1A0;
    static constexpr u32 kStep60 = 0x1C0;
    static constexpr u32 kStep30 = 0x1D0;
    static constexpr u32 kStep36 = 0x1D8;
    static constexpr u32 kStep40 = 0x1E8;
    static constexpr u32 kStepPair = 0x300;
};

// Slot 30's constant tables in its area of the section: chars3Data(offset). Speeds are 16.16
// longs; a row by strength has three entries (strength / 2); a byte table by strength index has a
// fourth entry, read when +0x3F is set.
struct Slot30Data {
    static constexpr u32 kTables = chars3SlotArea(30);
    static constexpr u32 kPunchLimit = kTables + 0x000;       // 3 words: the far punch's distance
    static constexpr u32 kKickLimit = kTables + 0x006;        // 3 words
    static constexpr u32 kDashVx = kTables + 0x00C;           // 3 longs
    static constexpr u32 kRiseVy = kTables + 0x018;           // 3 longs
    static constexpr u32 kArcLeap = kTables + 0x024;          // 3 rows: vx, vy, ax, ay
    static constexpr u32 kLeapRise = kTables + 0x054;         // 3 rows: vx, ax, vy, ay
    static constexpr u32 kLeapTakeOffVx = kTables + 0x084;    // 3 longs
    static constexpr u32 kLeapCruise = kTables + 0x090;       // 3 rows: vx, ax, vy, ay
    static constexpr u32 kForwardLeap = kTables + 0x0C0;      // 3 rows: vx, ax, vy, ay
    static constexpr u32 kHoverVy = kTables + 0x0F0;          // 3 longs
    static constexpr u32 kStrikeLaunch = kTables + 0x0FC;     // 3 rows: vx, ax, vy, ay
    static constexpr u32 kSlideLeg = kTables + 0x12C;         // 3 words
    static constexpr u32 kLeapProtection = kTables + 0x134;   // 4 bytes
    static constexpr u32 kHoverProtection = kTables + 0x138;  // 4 bytes
    static constexpr u32 kRushProtection = kTables + 0x13C;   // 4 bytes
    static constexpr u32 kStrikeProtection = kTables + 0x140; // 4 bytes
    static constexpr u32 kStrikeHits = kTables + 0x144;       // 4 bytes: the joint strike's hit budget
    static constexpr u32 kPoseTable = kTables + 0x148;        // 32 bytes
    static constexpr u32 kHurryMask = kTables + 0x168;        // 32 longs by the computer's level
    static constexpr u32 kTauntBlock = kTables + 0x1E8;       // 16 bytes the taunted opponent reads
    static constexpr u32 kTablesEnd = kTauntBlock + 16;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

inline constexpr u32 kS30HurryRows = 32;
inline constexpr u32 kS30PoseRows = 32;

// Slot 30's move numbers (+0xAA); the table has an entry for every even number to 0x2A.
enum Slot30Move : u8 {
    kS30GaugeCharge = 0x00,
    kS30PairActivation = 0x02,
    kS30RisingDashPunch = 0x04,
    kS30ArcLeap = 0x08,
    kS30GaugeLeapStrike = 0x0C,
    kS30Heal = kPairHeal,
    kS30RepeatingSlide = kPairRepeatingSlide,
    kS30ForwardLeap = 0x18,
    kS30JointRush = kPairJointRush,
    kS30HoverDive = 0x1E,
    kS30JointStrike = kPairJointStrike,
    kS30Button15Move = 0x2A,
};
inline constexpr u32 kS30MoveRows = 22;

// Row entries.
void commandInput30();
void cpuHook30();
void specialMoveDispatch30();
void groundAttackDispatch30();
void throwDispatch30();
void throwDispatchCpu30();
void winPoseDispatch30();
void entranceDispatch30();

// The moves (+0xAA).
void gaugeChargeMove();
void pairActivationMove30();
void risingDashPunch();
void arcLeap();
void gaugeLeapStrike();
void repeatingSlide();
void forwardLeap();
void hoverDive();
void button15Move30();
void partnerHealMove30();
void jointRushMove30();
void jointStrikeMove30();

// Phases slot 31's tables hold too.
void gaugeChargeStart();
void gaugeChargeLoop();
void activationFlash();
void hitBounce();
void dashLoopEnd();
void arcLeapStart();
void arcLeapFlight();
void arcLeapRecover();
void repeatingSlideBrake();
void slideUntilAnimationEnd();
void forwardLeapGlide();
void landAndRecover18();
void effect7OnFrameEndF2();
void hoverDiveStart();
void hoverDiveAscend();
void hoverDiveHover();
void hoverDiveLand();
void button15MoveStart();
// The rising dash punch's start and landing, the gauge leap strike's start and flash.
void risingDashPunchStart();
void risingDashPunchLand();
void gaugeLeapStrikeStart();
void gaugeLeapStrikeFlash();
// A slide leg: +0x3A by strength, vx 7 and ax -0.046875 by facing, animation 0x58.
void startSlideLeg30();

// The joint moves' phases and steering steps slot 31's tables hold too (A4 = the partner in a
// steering step).
void jointRushStart();
void rushWindup();
void jointRushFinish();
void jointSteerStart();
void partnerCrossOver();
void partnerLaunch63();
void jointRushSteerLaunch();
void partnerFallAndLand();
void jointStrikeStart();
void jointStrikeFlash();
void jointStrikeRise();
void jointStrikeFlight();
void jointStrikeLandPose();
void jointStrikeWait();
void jointStrikeFallBack();
void jointSteerToss();
void partnerAnimStep6C();
void jointSteerWait();
void jointSteerFollow();
// The partner's arc (world axes) and the landing test by its frame's foot byte; flagCarry set
// (negative) when it landed.
void movePartnerAndTestFloor();

// The throws' and poses' steps slot 31's tables hold too. The ground throw's hold, its two hits,
// its drop and the air throw's end are slot 22's steps (chars2_shared.h): throwHoldPosition,
// throwHitOnFrame5C, throwFinalHit5D, throwDropToFloor, endAtAnimationEnd.
void airThrowStart();
void holdThenNextPhase();
void holdThenNextPhaseB();
void airThrowDescend();
void airThrowLand();
void airThrowImpact();
void landAndEnd();
void airThrowSlam();
void throwImpactAtFrame58();
void throwLandVoice();
// The win pose's wait for the round flag is the core's waitForTimer11C.
void poseStart();
void posePick();
void poseTurn();
void poseFacePartner();
void posePartnerStart();
void poseHoldThenNext();

// Writes slot 30's walking and jumping constants, its tables, its stand-in data and its column.
void writeSlot30Tables();

} // namespace board
