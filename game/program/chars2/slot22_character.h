#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 22 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot22Field : PlayerField {
    static constexpr u32 kPairLockout = kAfterDizzy;           // byte: nonzero refuses the button pair's move
    static constexpr u32 kFrameByte = kFrameWord;              // byte: the frame's first byte
    static constexpr u32 kActiveLock = kByte0CE;               // byte: 1 while the move runs
    static constexpr u32 kMoveTimer = kDizzyTimer;             // byte: the take-off delay of move 4
    static constexpr u32 kStanceTimer = kDizzyTimer;           // word: the counter stance's countdown
    static constexpr u32 kFlashShown = kExclusiveRun;          // byte: 0xFF once the activation flashed
    static constexpr u32 kStartedInAir = kEffectCue;           // byte: 1 when move 6 began in the air
    static constexpr u32 kFlightDirection = kMoveDirection;    // byte: 0..63 clockwise from up
    static constexpr u32 kSteerCountdown = kByte1F1 - 1;       // byte: frames to the next re-aim
    static constexpr u32 kSteeringOff = kByte1F2;              // byte: nonzero while not steering
    static constexpr u32 kBouncesLeft = kByte1F3;              // byte
    static constexpr u32 kFloating = kHitPassSkip;             // byte: 1 from move 0x10's apex on
    static constexpr u32 kCatchStep = kMoveLong84;             // byte: the step inside move 0x0A's phase
    static constexpr u32 kCatchHeightLimit = kCharacterByte6A; // word: move 0x0A's air-catch height
    static constexpr u32 kPose = kByte2C4;                     // byte: the win pose (0 until drawn)
    // The command step states, from kCommandStates.
    static constexpr u32 kStep54 = 0x00;
    static constexpr u32 kStep60 = 0x08;
    static constexpr u32 kStep44 = 0x10;
    static constexpr u32 kStep49 = 0x18;
    static constexpr u32 kStep39 = 0x20;
    static constexpr u32 kStep56 = 0x28;
    static constexpr u32 kStep36 = 0x30;
    static constexpr u32 kStep11 = 0x38;
    static constexpr u32 kStep57 = 0x40;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 22's constant tables in its area of the section: chars2Data(offset). Slots 30 and 31 use
// the same records.
struct Slot22Data {
    static constexpr u32 kTables = chars2SlotArea(22);
    // Move 4 by strength / 2: 3 longs each, then 3 bytes each.
    static constexpr u32 kRiseTakeOffVx = kTables + 0x00;
    static constexpr u32 kRiseTakeOffAx = kTables + 0x0C;
    static constexpr u32 kRiseClimbVy = kTables + 0x18;
    static constexpr u32 kRiseClimbAy = kTables + 0x24;
    static constexpr u32 kRiseDescentVx = kTables + 0x30;
    static constexpr u32 kRiseDescentAx = kTables + 0x3C;
    static constexpr u32 kRiseLandingBonus = kTables + 0x48;
    static constexpr u32 kRiseDescentAnimation = kTables + 0x50;
    // The counter stance by strength / 2: bytes, then longs, then bytes.
    static constexpr u32 kStanceAnimation = kTables + 0x54;
    static constexpr u32 kStanceFirstTime = kTables + 0x58;
    static constexpr u32 kStanceSecondTime = kTables + 0x5C;
    static constexpr u32 kCounterPhase = kTables + 0x60;
    static constexpr u32 kCounterVx = kTables + 0x64;
    static constexpr u32 kCounterAx = kTables + 0x70;
    static constexpr u32 kCounterVy = kTables + 0x7C;
    static constexpr u32 kCounterAy = kTables + 0x88;
    static constexpr u32 kCounterAnimation = kTables + 0x94;
    // The apex's (vx, ax) by strength / 2.
    static constexpr u32 kApex = kTables + 0x98;
    // Move 6 by strength / 2: longs, then bytes.
    static constexpr u32 kDashVx = kTables + 0xB0;
    static constexpr u32 kDashAx = kTables + 0xBC;
    static constexpr u32 kDashAy = kTables + 0xC8;
    static constexpr u32 kSlideVx = kTables + 0xD4;
    static constexpr u32 kSlideAx = kTables + 0xE0;
    static constexpr u32 kAirDashTime = kTables + 0xEC;
    static constexpr u32 kDashGroundAnimation = kTables + 0xF0;
    static constexpr u32 kDashAirAnimation = kTables + 0xF4;
    // Move 8 by strength / 2: longs, then bytes.
    static constexpr u32 kLeapVx = kTables + 0xF8;
    static constexpr u32 kLeapVy = kTables + 0x104;
    static constexpr u32 kLeapAx = kTables + 0x110;
    static constexpr u32 kLeapAy = kTables + 0x11C;
    // Move 0x0C: rows of (vx, ax, vy, ay) by strength / 2, the stop's one row, the safe bytes.
    static constexpr u32 kRushLowDash = kTables + 0x130;
    static constexpr u32 kRushStop = kTables + 0x160;
    static constexpr u32 kRushFlatDash = kTables + 0x170;
    static constexpr u32 kRushLeap = kTables + 0x1A0;
    static constexpr u32 kRushSafe = kTables + 0x1D0;
    // Move 0x10 by strength / 2: the safe bytes, the rise's longs; the float chances (32 longs).
    static constexpr u32 kLeapSafe = kTables + 0x1D4;
    static constexpr u32 kLeapRiseVy = kTables + 0x1D8;
    static constexpr u32 kLeapRiseAy = kTables + 0x1E4;
    static constexpr u32 kFloatChances = kTables + 0x1F0;
    // Move 0x12 by strength / 2: longs, then bytes.
    static constexpr u32 kDiveVx = kTables + 0x270;
    static constexpr u32 kDiveAx = kTables + 0x27C;
    static constexpr u32 kDiveVy = kTables + 0x288;
    static constexpr u32 kDiveAy = kTables + 0x294;
    static constexpr u32 kDiveAnimation = kTables + 0x2A0;
    // The flight: 64 (x, y) word pairs clockwise from up (4096 = 16 pixels a frame), then the
    // flight animation's offset by direction (64 bytes).
    static constexpr u32 kFlightCircle = kTables + 0x2A4;
    static constexpr u32 kFlightAnimationOffset = kTables + 0x3A4;
    // Move 0x0A by strength / 2: the leap's longs, the landing slide's deceleration; the air-catch
    // height by the opponent's slot (32 words), with setting 2's bit 4 clear, then set.
    static constexpr u32 kCatchLeapVx = kTables + 0x400;
    static constexpr u32 kCatchLeapVy = kTables + 0x40C;
    static constexpr u32 kCatchLeapAx = kTables + 0x418;
    static constexpr u32 kCatchLeapAy = kTables + 0x424;
    static constexpr u32 kCatchSlideAx = kTables + 0x430;
    static constexpr u32 kCatchHeight = kTables + 0x440;
    static constexpr u32 kCatchHeightSet = kTables + 0x480;
    // The near attacks' distance limits by strength / 2 (words, group 0x0700 then 0x7000); the win
    // poses: three rows of 16 random choices, the animation by pose / 2 (words), the effect's record.
    static constexpr u32 kNearLimit = kTables + 0x4C0;
    static constexpr u32 kPoseChoice = kTables + 0x4D0;
    static constexpr u32 kPoseAnimation = kTables + 0x500;
    static constexpr u32 kPoseEffectRecord = kTables + 0x510;
    // Move 0x18's later steps by strength / 2 (longs): the take-off's ax, the dive's vx, ax, vy, the
    // dash's vx.
    static constexpr u32 kTailTakeOffAx = kTables + 0x520;
    static constexpr u32 kTailDiveVx = kTables + 0x52C;
    static constexpr u32 kTailDiveAx = kTables + 0x538;
    static constexpr u32 kTailDiveVy = kTables + 0x544;
    static constexpr u32 kTailDashVx = kTables + 0x550;
    // Slot 30's steps that slot 22's moves run, a routine handle a long; the later characters'
    // builder fills them (that library links this one, never the other way round).
    static constexpr u32 kDashLoopEndCell = kTables + 0x560;
    static constexpr u32 kRisingDashPunchStartCell = kTables + 0x564;
    static constexpr u32 kRisingDashPunchLandCell = kTables + 0x568;
    static constexpr u32 kArcLeapStartCell = kTables + 0x56C;
    static constexpr u32 kArcLeapRecoverCell = kTables + 0x570;
    static constexpr u32 kGaugeLeapStrikeStartCell = kTables + 0x574;
    static constexpr u32 kGaugeLeapStrikeFlashCell = kTables + 0x578;
    static constexpr u32 kHoverDiveStartCell = kTables + 0x57C;
    static constexpr u32 kEffect7OnFrameEndF2Cell = kTables + 0x580;
    static constexpr u32 kHoverDiveHoverCell = kTables + 0x584;
    static constexpr u32 kCellsEnd = kTables + 0x588;
    static constexpr u32 kStandIn = kTables + 0x600;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 22's move numbers (+0xAA).
enum Slot22Move : u8 {
    kS22Move00 = 0x00,       // button 15 with the gauge mode or the stock
    kS22ButtonPair = 0x02,   // the button pair
    kS22RisingStrike = 0x04, // the gauge entry on the ground enters it at its phase 0x0C
    kS22Move06 = 0x06,
    kS22Move08 = 0x08,
    kS22Move0A = 0x0A,
    kS22Move0C = 0x0C,          // a gauge move, level not 1
    kS22GaugeEntry = 0x0E,      // the gauge entry at level 0
    kS22Move10 = 0x10,          // a gauge move, level 0
    kS22AirMove = 0x12,         // level 1, in the air high enough
    kS22HomingFlight = 0x14,    // level 0 with a full gauge, always at strength 4
    kS22HomingFlightCpu = 0x16, // the computer's scripts only
    kS22CounterStance = 0x18,   // level 1
};
inline constexpr u32 kS22MoveCount = 13;
// The phases the gauge entries and the hit code enter moves at.
inline constexpr u8 kS22RisingStrikeEntryPhase = 0x0C;
inline constexpr u8 kS22CounterEntryPhase = 0x06;

// Steps of slot 22's airborne moves that the moves of slots 30 and 31 share.
// One rising frame: a contact on a cue frame rebounds; past the apex the fall's sub-state, the apex
// drift by strength and animation (12 + strength) / 2; then x by the facing, y += vy, vy += ay.
void slot22RiseToApex();
// The rebound up and back into the move's rebound sub-state (8 for move 4, 0x0E for 0x18, else
// 0x10): vx -0.75, vy 10.0, ay -0.5, animation (0x12 + strength) / 2.
void slot22AirRebound();
// The gauge rush's stop: x by the facing and the vertical step, a cue lands it; once vx turns
// negative advance and animation (0x4A + strength) / 2.
void slot22DashStop();
// Move 0x0A's landing slide: the slide step; stopped, the next step and a fresh frame; until then the
// animation steps only on frames whose cue is 0.
void slot22LandingSlide();
// Move 0x0A's fall after the ground catch's throw: landed, the next step (y is left as it is).
void slot22GrabFallLanding();
// The ground throws' steps slots 30 and 31 share: the start that tests the throw on its cue and
// faces it, the first impact on a negative cue, the leap on a cue, its landing (still while the cue
// is 2), the second impact with the throw's jump.
void slot22ThrowStart();
void slot22ThrowImpactA();
void slot22ThrowLeap();
void slot22ThrowLeapLanding();
void slot22ThrowImpactB();
// Move 0x18's later steps that slots 30 and 31 run: the start (the hold byte from D0, animation
// (strength + 30) * 2), the hop that ends once +0x3B passes below 0, the drop on a negative cue,
// the landing.
void slot22MoveTailStart();
void slot22MoveTailHop();
void slot22MoveTailDrop();
void slot22MoveTailLanding();
// Move 6's landing after its hop back: x by the facing, the fall; landed, the slide's sub-state 6
// on the floor, animation 44.
void slot22ReboundLanding();

// The homing flight's aim. D0.w, D1.w = the target's x and y: D6.b = the direction to it in 256
// steps clockwise from up.
void slot22DirectionTo();
// D6 = the 64-step direction to the opponent's y + 22.
void slot22AimAtOpponent();
// D6 = a direction 0..63: the velocity of the circle's entry (world axes); the animation by +0x3C.
void slot22SetFlightVelocity();
// After a bounce: the aim, nudged 2 steps off the exact reverse of the flight; facing by vx.
void slot22ReaimAfterBounce();
void slot22HomingFlight(); // the flight's frame

// Row entries.
void slot22Action0A(); // the normal attacks
void slot22Throw();    // the ground throws, or in stance 4 the air throws
void slot22ThrowCpu();
void slot22RoundIntro();
void slot22WinPose();
void slot22CommandInput();
void slot22EnterMove0E();     // at level 0 move 0x0E, else slot22EnterMove04At0C
void slot22EnterMove04At0C(); // move 4 at its phase 0x0C; slots 30 and 31 use it too
void slot22SpecialMove();
void slot22SpecialMoveCpu();
void slot22CpuMoveTest();
// The hit code's way into the counter stance: A1's state long 0x060E0002 and move 0x18, A6's
// +0xA9 = 1.
void slot22EnterMove18At06();
// The counter stance's take-over of a special defence frame: the core hands the row the defender in
// A6 and the hitter in A1, the hit code's entry above wants them the other way round.
void slot22CounterTakeOver();

// The computer's tests of moves 0 and 6.
void slot22TestFlagsB9BC();  // the gauge mode or the stock
void slot22TestNotFalling(); // on the ground, or the y velocity not negative

// Writes slot 22's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot22Character();

// Slot 30's steps that slot 22's moves 4, 8, 0x0C, 0x10 and 0x18 run.
struct Slot22SharedSteps {
    Routine dashLoopEnd;
    Routine risingDashPunchStart;
    Routine risingDashPunchLand;
    Routine arcLeapStart;
    Routine arcLeapRecover;
    Routine gaugeLeapStrikeStart;
    Routine gaugeLeapStrikeFlash;
    Routine hoverDiveStart;
    Routine effect7OnFrameEndF2;
    Routine hoverDiveHover;
};
// Writes the cells of slot 22's moves that hold those steps.
void writeSlot22RoutineCells(const Slot22SharedSteps& steps);

} // namespace board
