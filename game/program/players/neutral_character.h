#pragma once

#include "game/program/base/board_address.h"

namespace board {

// The neutral character: plain data and moves that fill all 32 character columns until a
// character's own code replaces its column. Its animations are 3 frames of 2; its basic attacks
// have one start-up frame, one active frame with attack 1 and a last frame; it walks and jumps
// with the usual speeds. Its throw is a plain one: attack 1 grabs, the opponent is held 40 pixels
// in front, and the impact lands when the hold is over unless the opponent escapes first.

// Where its blocks lie (section offsets).
struct NeutralCharacter {
    static constexpr u32 kBoxSetList = 0x4000; // three longs by gauge mode
    static constexpr u32 kBoxSet = 0x4010;     // five offsets, then the box tables
    static constexpr u32 kFrameBoxIndexTable = 0x4100;
    static constexpr u32 kFrameAttributeTable = 0x4110;
    static constexpr u32 kFrameSoundTable = 0x4120;
    static constexpr u32 kCancelWindows = 0x4130;
    static constexpr u32 kAnimationTableBlock = 0x4160; // three variants of four longs
    static constexpr u32 kAnimationTable0 = 0x4200;
    static constexpr u32 kAnimationTable1 = 0x4300;
    static constexpr u32 kAnimationTable2 = 0x4400;
    static constexpr u32 kAttackAnimations = 0x4500; // table 3
    static constexpr u32 kBlankSprite = 0x47F0;      // the picture of every frame: draws nothing
    static constexpr u32 kThrowHoldBlock = 0x4800;   // its ThrowHoldTable block: one entry
    static constexpr u32 kRollAnimation = 0x4850;    // a loop of three frames
    static constexpr u32 kCarriedItems = 0x4900;     // slot 28's CarriedItemBlock
    static constexpr u32 kEnd = 0x4910;
    // Every animation's own frames, each showing the figure of its pose, and their pictures.
    static constexpr u32 kPictureFrames = 0x4910;
    static constexpr u32 kPictureFramesEnd = 0x6000;
};

// Frames a throw holds the opponent before the impact. Longer than the escape window even when
// the held player struggles on every frame of it (at most 5 frames off a frame).
inline constexpr u16 kNeutralThrowHoldFrames = 40;

// Its frames' timing.
inline constexpr u8 kNeutralFrameDuration = 2;
inline constexpr u8 kNeutralStartupDuration = 4;
inline constexpr u8 kNeutralActiveDuration = 3;
inline constexpr u8 kNeutralRecoveryDuration = 6;

// Its moves (rows of CharacterTables), A6 = the player. Its one special: D, DF, F + punch with no
// projectile of its own in play throws a type-1 fireball at the punch's strength.
void neutralCommandInput();
void neutralSpecialMove(); // both special rows: the throw, then neutral once the animation ends
void neutralNormalAttack();
void neutralAirAttack();
void neutralReturnToNeutral(); // counter rows
void neutralThrow();           // both throw rows
void neutralPose();            // victory pose: 60 frames, then the side's pose is done
void neutralIntro();
void neutralMoveTest();    // D0 = flagResult = 1 while it has no projectile in play, else 0
void neutralLandingMove(); // D0 = 0: no landing move

// Writes its blocks and fills every column of every row (the data builder calls it).
void writeNeutralCharacter();

} // namespace board
