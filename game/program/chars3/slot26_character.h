#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 26 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot26Field : PlayerField {
    static constexpr u32 kLockOut = kAfterDizzy;             // byte: the pair move is refused while set
    static constexpr u32 kHold = kCrouchPosture;             // byte: cleared by every move but 0 and 4
    static constexpr u32 kReversalFreeze = kHitStopTimer;    // byte: move 6's freeze of either side
    static constexpr u32 kReversalSafe = kInvulnerableTimer; // byte: move 6's safe frames
    static constexpr u32 kDash = kButtonGroup;               // byte: move 6 runs its dash while set
    static constexpr u32 kCancelLock = kByte0CE;             // byte: 1 while the move may not be cancelled
    static constexpr u32 kModeHop = kByte2D9;                // byte: move 2 started in the gauge mode
    static constexpr u32 kFrameEvent = kFrameWord;           // byte: the frame's event (+0x34)
    static constexpr u32 kStanceTimer = kDizzyTimer;         // word: the stance's frames left; the leap's
    static constexpr u32 kEffectLink = kOwner;               // word: the tag, 0 none
    static constexpr u32 kDamageOverride = kPower;           // byte: the hit's base value when not 0
    static constexpr u32 kStanceSafe = kInvulnerableTimer;   // byte: the stance's safe frames
    static constexpr u32 kRunGauge = kExclusiveRun;          // byte: 0xFF while the stance's flash runs
    static constexpr u32 kTagged = kHeavyKnockdown;          // byte: the opponent's, set by a tag
    static constexpr u32 kStageHold = kCameraHold;           // byte: a tag holds the stage camera
    static constexpr u32 kStanceJump = kPushContact;         // byte: a push contact jumps out of the stance
    static constexpr u32 kMoveTimer = kScriptTimer;          // byte: a phase's frames
    static constexpr u32 kTagTimer = kScriptTimer;           // byte: the tag's, 20 once the player leaves it
    static constexpr u32 kHitCount = kDizzyTimer;            // word: the gauge grab's hits
    static constexpr u32 kPressCount = kDizzyTimer;          // byte: move 0x16's presses
    static constexpr u32 kCarried = kByte2AF;                // byte: both players', carried off the screen
    static constexpr u32 kMashShake = kShakeOffset;          // word: both players', +1 or -1 as they mash
    static constexpr u32 kPose = kByte2C4;                   // byte: the win pose, 0 random, then 2 to 12
    static constexpr u32 kPartnerLink = 0x38;                // word: an effect's partner
    static constexpr u32 kPartnerParameter = 0x3C;           // byte: an effect's parameter
    // The command step states, from kCommandStates.
    static constexpr u32 kStep39 = 0x00;
    static constexpr u32 kStep57 = 0x08;
    static constexpr u32 kStep24 = 0x10;
    static constexpr u32 kStep43 = 0x18;
    static constexpr u32 kStep56 = 0x20;
    static constexpr u32 kStep25 = 0x28;
    static constexpr u32 kStep40 = 0x30;
    static constexpr u32 kStep22 = 0x38;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 26's constant tables in its area of the section: chars3Data(offset).
// Speeds are 16.16 longs; a row by strength has three entries (strength / 2).
struct Slot26Data {
    static constexpr u32 kTables = chars3SlotArea(26);
    static constexpr u32 kMove02Start = kTables + 0x000;      // 3 rows: vx, vy
    static constexpr u32 kMove02Bounce = kTables + 0x018;     // 3 rows: vx, vy
    static constexpr u32 kMove18Start = kTables + 0x030;      // 3 rows: vx, vy
    static constexpr u32 kMove1AHop = kTables + 0x048;        // 3 longs: vx
    static constexpr u32 kMove1AReHop = kTables + 0x054;      // 3 longs: vx
    static constexpr u32 kMove20Leap = kTables + 0x060;       // 3 rows: vx, vy
    static constexpr u32 kMove1AImpact = kTables + 0x078;     // 3 bytes: the slide's impact attack
    static constexpr u32 kMove20Hold = kTables + 0x07C;       // 3 words: the hold's frames
    static constexpr u32 kMove20LeapTime = kTables + 0x082;   // 3 bytes: the leap's first frame time
    static constexpr u32 kStanceFrames = kTables + 0x086;     // 3 words: the stance's length
    static constexpr u32 kStanceSafeFrames = kTables + 0x08C; // 3 bytes
    static constexpr u32 kStrikeDamage = kTables + 0x08F;     // 3 rows (moves 0x0A, 0x0C, 0x0E) of 3 bytes
    static constexpr u32 kRidingOffsets = kTables + 0x098;    // 3 rows by the cue: dx, dy words
    // 6 rows of 3 bytes: the dive, the crossing drop, the slams of throws A and B, move 0x12's dash
    // and rising strike, its throws 0x2F and 0x30.
    static constexpr u32 kFollowUpDamage = kTables + 0x0A4;
    static constexpr u32 kPlaceAtOpponent = kTables + 0x0B8;  // 2 tables (hold clear, set) of 32: dx, dy
    static constexpr u32 kGaugeGrabHold = kTables + 0x1B8;    // 3 words: the hold's frames
    static constexpr u32 kGaugeStrikeSafe = kTables + 0x1BE;  // 3 bytes: move 0x1C's safe frames
    static constexpr u32 kGaugeStrikeSteps = kTables + 0x1C1; // 8 bytes by the event value: pixels
    static constexpr u32 kGaugeStrikeLeap = kTables + 0x1CC;  // 3 rows: vx, vy
    static constexpr u32 kHeavySteps = kTables + 0x1E4;       // 8 bytes by the event value: pixels
    static constexpr u32 kPoseChoice = kTables + 0x1EC;       // 16 bytes by nextRandom AND 15
    static constexpr u32 kTablesEnd = kPoseChoice + 16;
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

// Slot 26's move numbers (+0xAA).
enum Slot26Move : u8 {
    kS26PairMove = 0x00,
    kS26Move02 = 0x02,
    kS26Button15 = 0x04,
    kS26Reversal = 0x06,
    kS26Stance = 0x08, // level 0 or -1
    kS26StanceStrike0A = 0x0A,
    kS26StanceStrike0C = 0x0C,
    kS26StanceStrike0E = 0x0E,
    kS26TagLeap = 0x10, // the end of the stance's strikes
    kS26StanceJump = 0x12,
    kS26AirGrab = 0x14, // 32 pixels or more above the floor
    kS26GaugeGrabFinisher = 0x16,
    kS26Move18 = 0x18,
    kS26Move1A = 0x1A,
    kS26GaugeStrike = 0x1C, // level 0
    kS26GaugeGrab = 0x1E,   // level 0
    kS26Move20 = 0x20,
};
inline constexpr u32 kS26MoveCount = 17;
inline constexpr u32 kS26RidingRows = 3;
inline constexpr u32 kS26PlaceSlots = 32;

// Row entries.
void slot26CommandInput();
void slot26StartMove6();     // at level 0 move 6 standing, else slot26StartMove6Dash
void slot26StartMove6Dash(); // move 6 with its dash
void slot26CpuMoveCheck();
void slot26SetupHook();

// The moves' sub-state dispatchers (+0xAA 2, 0x18, 0x1A, 0x20).
void slot26Move02();
void slot26Move18();
void slot26Move1A();
void slot26Move20();
void slot26Move08();
void slot26Move0A();
void slot26Move0C();
void slot26Move0E();
// D1 = flagResult = 1 with D2 = the strike (0x0A, 0x0C, 0x0E) when one is wanted, else 0.
void slot26ChooseStanceStrike();
// D1 = flagResult = 1 for a human pressing a button of group 0x7000, else 0.
void slot26TestStanceJump();
void slot26TagOpponent();     // the strikes' contact: the tag on an opponent in reaction 13
void slot26EndStanceStrike(); // back to the stance, or the leap at the tag
void slot26Move10();          // the leap at the tag, the ride and the dive
void slot26Move12();          // the stance's jump: the rising grab and its follow-ups
void slot26Move1E();          // the gauge grab
void slot26Move16();          // its strength-4 finisher off the screen
// Three type-9 effects on the opponent and its stun bytes; with fewer free objects nothing is set.
void slot26StunOpponent();
// The stage held and a type-22 effect in mode 10 on the floor, linked from the record.
void slot26SpawnEffectMode10();
void slot26Move00();
void slot26Move04();
void slot26Move06();
void slot26Move14();
void slot26Move1C();
// While a cue is set a step only; else x by the speed, which slows; once it is negative advance
// without a step.
void slot26SlideUntilStopped();
void slot26StepAndPlaceOpponent();
void slot26NormalAttack(); // by the stance and the button group
void slot26CrouchAttack();
void slot26AirAttackStart(); // the jump's attack frame by the jump, the group and the strength
void slot26Throw();          // both throw rows: by the stance, standing, crouching or in the air
void slot26RoundIntro();
void slot26WinPose(); // by the pose +0x2C4; 0 picks 2, 4, 6 or 8
void slot26PickRandomPose();
// The pose effects of type 22: three linked to the middle one by address (modes 8, 6, 12), or two
// (modes 8, 6) with D6's low byte the second's parameter; nothing unless all are free.
void slot26SpawnEffectTrio();
void slot26SpawnEffectPair();
void slot26SpawnEffectMode4(); // the intro's, linked from the record

// The slot's 17 moves by +0xAA (commandMoveRow and its computer row).
void slot26MoveDispatch();

// A human's button group +0x81 by the pressed high byte: 2 with a group-0x7000 button, else 0;
// nothing pressed, or a computer, leaves it.
void slot26ReadStrikeGroup();
// The player at the opponent's x and y plus its slot's offset (dx by the facing), from the first
// table while the opponent's hold is clear, else the second.
void slot26PlaceAtOpponent();

// On a cue the held opponent dragged back at 4.0 (moves 0x12, 0x16, 0x1E and 0x20); without one a
// step with the opponent placed.
void slot26DragBackStep();

// Writes slot 26's movement tables (the section's builder calls it).
void writeSlot26Character();

} // namespace board
