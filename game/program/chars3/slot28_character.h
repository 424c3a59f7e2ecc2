#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 28 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot28Field : PlayerField {
    static constexpr u32 kFlagMove1C = kCharacterByte6A;  // byte: 1 from set-up; move 0x1C needs it
    static constexpr u32 kPoseVariant = kCharacterByte6B; // byte: 1 from set-up; move 0x16 and poses
    static constexpr u32 kGlideHeight = 0x6C;             // word: where move 0x0A's glide levels off
    static constexpr u32 kGlideAttackUsed = 0x6E;         // byte: the glide's strike was used
    static constexpr u32 kHoverVariant = 0x1FE;           // byte: move 0x1E: 0 the dive, 0xFF the super
    static constexpr u32 kSlamCounter = 0x1FF;            // byte: slams still to come in move 0x14
    static constexpr u32 kWallAttack = kCameraHold;       // byte: moves 0x12 and 0x1E strike from the wall
    static constexpr u32 kProtection = kInvulnerableTimer;
    static constexpr u32 kFirstCompanion = kCompanion0;   // word: the set-up hook's first object
    static constexpr u32 kSecondCompanion = kCompanion0B; // word: its second
    static constexpr u32 kEffectLink = kOwner;      // word: the effect the set-up, move 0x16 or a pose made
    static constexpr u32 kHopsLeft = kDizzyTimer;   // byte: the advance's hops still to come, less one
    static constexpr u32 kCancelLock = kByte0CE;    // byte: 1 while the move may not be cancelled
    static constexpr u32 kColourWord = 0x26;        // word: 7 while the hover hangs, else 0
    static constexpr u32 kMoveTimer = kScriptTimer; // byte: a phase's frames
    static constexpr u32 kPoseIndex = kByte2C4;     // byte: the pose the core chose, then 2k
    static constexpr u32 kPoseStep = kMoveLong84;   // byte: the win pose step, 2k, then its own
    // The command step states.
    static constexpr u32 kStep21 = 0x180;
    static constexpr u32 kStep18 = 0x188;
    static constexpr u32 kStep19 = 0x190;
    static constexpr u32 kStep11 = 0x198;
    static constexpr u32 kStep15 = 0x1A0;
    static constexpr u32 kStep13 = 0x1A8;
    static constexpr u32 kStep14 = 0x1B0;
    static constexpr u32 kStepPair = 0x300;
};

// Slot 28's constant tables in its area of the section: chars3Data(offset). Speeds are 16.16
// longs; a row by strength has three entries (strength / 2).
struct Slot28Data {
    static constexpr u32 kTables = chars3SlotArea(28);
    static constexpr u32 kBackFlipStart = kTables + 0x000; // vx, vy, ax, ay
    static constexpr u32 kBackHopStart = kTables + 0x010;  // vx, vy, ax, ay
    static constexpr u32 kAdvanceHop = kTables + 0x020;    // vx, vy, ax, ay
    static constexpr u32 kGlide = kTables + 0x030;         // 3 rows: vx, vy, ax, ay
    static constexpr u32 kGlideHeights = kTables + 0x060;  // 3 words
    static constexpr u32 kRisingTakeOff = kTables + 0x06C; // 3 rows: vx, ax, vy, ay
    // 4 rows: vx, ax, vy, ay; phase 4 writes vx, ax of its row and vy, ay of the next row, so
    // strength 4 reads the fourth.
    static constexpr u32 kFirstArc = kTables + 0x09C;
    static constexpr u32 kSecondArc = kTables + 0x0DC;        // 3 rows: vx, ax, vy, ay
    static constexpr u32 kKickProtection = kTables + 0x10C;   // 4 bytes: the fourth for index 3
    static constexpr u32 kSlamAttacks = kTables + 0x110;      // 3 rows: first, second (bytes)
    static constexpr u32 kHoverTargets = kTables + 0x118;     // 12 rows: x, y words
    static constexpr u32 kHoverChoice = kTables + 0x148;      // 32 bytes by nextRandom AND 31
    static constexpr u32 kWinPoseChoice = kTables + 0x168;    // 16 bytes by nextRandom AND 15
    static constexpr u32 kWinPoseAnimation = kTables + 0x178; // 2 rows (+0x6B clear, set) of 6 bytes
    static constexpr u32 kStandLimit = kTables + 0x184;       // 3 words: the far attack's distance
    static constexpr u32 kTablesEnd = kStandLimit + 6;
    static constexpr u32 kStandIn = kTables + 0x200;
    static constexpr u32 kEnd = kTables + kChars3SlotAreaSize;
};

inline constexpr u32 kS28FirstArcRows = 4;
inline constexpr u32 kS28HoverTargetCount = 12;

// Slot 28's move numbers (+0xAA).
enum Slot28Move : u8 {
    kS28BackFlipHop = 0x00,
    kS28BackHop = 0x02,
    kS28HoppingAdvance = 0x04,
    kS28WallLeapDive = 0x06,
    kS28WallDiveGrab = 0x08,
    kS28WallLeapGlide = 0x0A,
    kS28CounterStrike = 0x0C,
    kS28CounterDash = 0x0E,
    kS28PairActivation = 0x10,
    kS28WallLeapSuper = 0x12,
    kS28WallSuperGrab = 0x14,
    kS28Button15Move = 0x16,
    kS28RisingLeap = 0x18,
    kS28GaugeLeapKick = 0x1A,
    kS28GaugeStrikeGrab = 0x1C,
    kS28HoverAmbush = 0x1E,
};
inline constexpr u32 kS28MoveCount = 16;

// The stage whose variant turns rows 2 and 5 (and the computer's moves 6 and 0x14) into 0x1E.
inline constexpr u16 kS28HoverStage = 0x38;

// Row entries.
void setupHook28(); // the two flags, the two attached companions, the first round's effect
void commandInput28();
void cpuHook28();       // D0 = 1 lets the computer start move +0xAA, which it may rewrite first
void counterStart28();  // at level 0 the counter strike 0x0C, else counterStartB28
void counterStartB28(); // the counter dash 0x0E
// The moves' phase dispatchers (+0xAA 0x00, 0x02, 0x04).
void backFlipHop();
void backHop();
void hoppingAdvance();
void wallLeapDive();           // +0xAA 0x06, also from the hover at phase 8
void wallDiveGrab();           // +0xAA 0x08, then the held opponent placed by the cue
void wallLeapGlide();          // +0xAA 0x0A
void counterStrike28();        // +0xAA 0x0C
void button15Move28();         // +0xAA 0x16
void risingLeap();             // +0xAA 0x18
void roundEndPoseDispatch28(); // by the action byte
void winPoseDispatch28();      // by the action byte, its pose by +0x84
void throwDispatch28();        // both throw rows: the air throw in the airborne stance
// The effect (type 32) move 0x16 and a win pose show, linked from the record; false when none
// is free.
bool takeSlot28Effect();
void hoverAmbush();   // +0xAA 0x1E
void counterDash28(); // +0xAA 0x0E

// The wall leaps' shared phases (moves 0x06, 0x0A, 0x12).
void startWallLeap();    // its sound and animation by the move
void leapToScreenEdge(); // on the cue's end: airborne towards a screen edge
void wallLeapFlight();   // the cling at an edge 64 up or more, or a crouched end on landing short
void clingUntilEnd();
void leapAtOpponent(); // off the wall at the opponent
void diveBounce();     // the rebound off the floor

// The dives' steering: a computer 4 pixels a frame towards the opponent, a human by the stick.
void steerInAir();
// The grabs' facing off the wall: by the stick, else towards the screen centre.
void faceFromWall28();
// A slam's landing: the screen shakes `shake` frames, on the floor, the opponent flagged down.
void slamDown28(u8 shake);
// The gauge moves (+0xAA 0x10 to 0x1C).
void pairActivationMove28();
void wallLeapSuper();
void wallSuperGrab(); // then the held opponent placed by the cue
void gaugeLeapKick();
void gaugeStrikeGrab();
// The move in progress by +0xAA (both special-move rows) and the ground attack in progress.
void specialMoveDispatch28();
void groundAttackDispatch28();

// Clears the step states of the wall leap's, the advance's and the pair's commands.
void clearCommandSteps28();

// Writes slot 28's walking and jumping constants and its tables (the section's builder calls it).
void writeSlot28Tables();

} // namespace board
