#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The head shared by every object record: players, pooled objects, large objects and the
// backdrop controller. Offsets from the record. Each family's struct derives from it, so a
// family's own fields and the head read alike (PlayerField::kPosX, EffectField::kOwner).
struct ObjectHeader {
    static constexpr u32 kActive = 0x00;             // byte: not 0 while the record is in use
    static constexpr u32 kOnScreen = 0x01;           // byte: 1 when queued for display this frame
    static constexpr u32 kObjectType = 0x02;         // byte: index into the family's type table
    static constexpr u32 kObjectSubtype = 0x03;      // byte: variant within the type
    static constexpr u32 kRoutine = 0x04;            // byte: main state; +0x04..+0x07 the state long
    static constexpr u32 kFamilyCode = 0x08;         // byte: ObjectFamily, picks the display routine
    static constexpr u32 kDisplayPriority = 0x09;    // byte, even: picks the display list
    static constexpr u32 kFacing = 0x0B;             // byte: 1 faces toward increasing x
    static constexpr u32 kPaletteMode = 0x0C;        // signed byte: how kPaletteNumber applies
    static constexpr u32 kPaletteNumber = 0x0D;      // byte: colour row
    static constexpr u32 kCoordinateFrame = 0x0E;    // byte: 0 screen; 4, 8, 12 a scroll layer
    static constexpr u32 kStageYFlag = 0x0F;         // byte: not 0 adds the stage's y offset to y
    static constexpr u32 kPosX = 0x10;               // long, 16.16
    static constexpr u32 kX = 0x12;                  // word: the integer part of kPosX
    static constexpr u32 kPosY = 0x14;               // long, 16.16; y grows upward
    static constexpr u32 kY = 0x16;                  // word: the integer part of kPosY
    static constexpr u32 kSpriteAttributeOr = 0x18;  // word: ORed into every sprite's first word
    static constexpr u32 kSpriteAttributeOr2 = 0x1A; // word: ORed into every sprite's second word
    static constexpr u32 kFramePointer = 0x1C;       // long: the current animation frame
    static constexpr u32 kRowIndex = 0x26;           // word: the row, for objects on frame 8
    static constexpr u32 kCompanion0 = 0x28;         // long
    static constexpr u32 kCompanion0B = 0x2A;        // word, in kCompanion0: the second part link
    static constexpr u32 kCompanion1 = 0x2C;         // long
    static constexpr u32 kCompanion1B = 0x2E;        // word, in kCompanion1: the fourth part link
    static constexpr u32 kFamilyFlag = 0x30;         // byte; effect objects: queue while suppressed
    static constexpr u32 kFrameTimer = 0x32;         // byte: frames left of the current frame
    static constexpr u32 kAnimationEnded = 0x33;     // byte: the frame's control byte; 0xFF once ended
    static constexpr u32 kFrameWord = 0x34;          // word, copied from the frame
    static constexpr u32 kOwner = 0x36;              // word: 16-bit address of the owning object
    static constexpr u32 kVelX = 0x40;               // long, 16.16
    static constexpr u32 kVelY = 0x44;               // long, 16.16
    static constexpr u32 kAccelX = 0x48;             // long, 16.16
    static constexpr u32 kAccelY = 0x4C;             // long, 16.16
    static constexpr u32 kPlayerSide = 0x59;         // byte: the side, 0 or 1
};

// The state byte that asks an object's manager to remove it.
inline constexpr u8 kObjectStateRemove = 6;

enum ObjectFamily : u8 {
    kFamilyPlayer = 0x00,
    kFamilyProjectile = 0x08,
    kFamilyRoundFlow = 0x0C,
    kFamilyEffect = 0x10,
    kFamilyScene = 0x14,
    kFamilyAttached = 0x18,
    kFamilyLarge = 0x1C,
    kFamilyBackdrop = 0x20,
};

// A ProjectileObject (family 8): a player's projectile in its side's pool. Bytes +0x04..+0x07 are
// the state long (routine, mode, step, second step).
struct ProjectileField : ObjectHeader {
    static constexpr u32 kSubState = 0x05;       // byte, even: routine 2's mode or routine 4's step
    static constexpr u32 kStep = 0x06;           // byte, even: the step within a mode
    static constexpr u32 kStep2 = 0x07;          // byte, even: the second step byte of some types
    static constexpr u32 kByte31 = 0x31;         // byte: cleared at set-up; no name given, the offset kept
    static constexpr u32 kFrameFlag = 0x35;      // byte, in kFrameWord: the frame's flag byte (frame byte 3)
    static constexpr u32 kLifeTimer = 0x3A;      // byte: flight frames left (types with a limited range)
    static constexpr u32 kStateTimer = 0x3B;     // byte: countdown of the current step
    static constexpr u32 kTrailSelector = 0x3C;  // byte: trail-replay types: the thrower's sideIndex
    static constexpr u32 kGaugeAttack = 0x3E;    // byte: the thrower's, copied at the spawn
    static constexpr u32 kForceStrong = 0x3F;    // byte: the thrower's, copied at the spawn
    static constexpr u32 kTrailIndex = 0x42;     // overlay: word, over kVelX: trail-replay types' ring offset
    static constexpr u32 kHitsLeft = 0x50;       // signed word: hits it may still give; below 0 it vanishes
    static constexpr u32 kAttackerSlot = 0x5A;   // byte: the thrower's; the defender keeps it as the hit's
    static constexpr u32 kAttackContact = 0x5B;  // byte: set by the hit system when its attack touched
    static constexpr u32 kBoxSetHeader = 0x60;   // long: address of the five word offsets to the box tables
    static constexpr u32 kFloorY = 0x64;         // word: the thrower's floor height (types that land)
    static constexpr u32 kOffsetIndex = 0x65;    // overlay: byte, over kFloorY: type 3's launch-offset index
    static constexpr u32 kByte68 = 0x68;         // signed byte: no name given, the offset kept
    static constexpr u32 kSpawnParameter = 0x6A; // byte: type 11's launch-offset choice (0 or 4)
    static constexpr u32 kCapturedProjectile = 0x6E; // word: 16-bit address of the object it captured
    static constexpr u32 kReflectAnimation = 0x70;   // byte: restarted when sent back; 0xFF keeps the current
    static constexpr u32 kSideCode = 0x71;           // byte: 0 for pool 0, 2 for pool 1
    static constexpr u32 kStrengthCode = 0x72;       // byte: the thrower's strength plus the variant offset
    static constexpr u32 kEnhancedFlag = 0x73;       // byte: 1 for the spawners' enhanced variants
    static constexpr u32 kPaletteToggle = 0x75;      // byte: type 2's flicker toggle
    static constexpr u32 kSavedPalette = 0x76;       // byte: type 2's paletteNumber kept at set-up
    static constexpr u32 kFrameBoxIndexTable = 0x88; // long: the table of 4-byte box-index groups
    static constexpr u32 kFrameBoxIndexEntry = 0x8C; // long: the current frame's group
    static constexpr u32 kBoxTables = 0x90;          // long: body boxes; +0x94, +0x98 more, +0x9C push
    static constexpr u32 kAttackTable = 0xA0;        // long: the AttackRecord table, the fifth box table
    static constexpr u32 kHitPassSkip = 0xA8;        // byte: not 0 keeps it out of the pass against players
    static constexpr u32 kCollisionClass = 0xBD;     // byte: row and column of the collision outcomes
    static constexpr u32 kPoolSide = 0xBF;           // byte: the pool, 0 or 1
    static constexpr u32 kFrameBoxIndices = 0xC8;    // long: the current group: body boxes, then push
    static constexpr u32 kPower = 0xCC;              // byte: damage class used instead of the attack's
    static constexpr u32 kSlowOnHit = 0xD7;          // byte: the slow-motion flag the hit system reads
    static constexpr u32 kLaunchDelay = 0xDC;        // byte: frames before the object first runs
    static constexpr u32 kPowerDelay = 0xEE;         // byte: prescaler of the power decay
    static constexpr u32 kPowerPeriod = 0xEF;        // byte: reload value of kPowerDelay
};

// The projectile slots: 12 a side, 256 bytes each.
inline constexpr u32 kProjectileSlotsPerSide = 12;
inline constexpr u32 kProjectileObjectSize = 0x100;

// An attached object (family 0x18), following its owner.
struct AttachedField : ObjectHeader {
    static constexpr u32 kPartNumber = 0x0A; // byte: type 31: which of its projectile's two parts (0, 1)
    static constexpr u32 kAnimation = 0x3C;  // byte: the animation number
    static constexpr u32 kGuestSlot = 0x3C;  // overlay: byte: type 34 subtype 6: its guest's character slot
    static constexpr u32 kIndicatorItemOwner = 0x38; // overlay: word: type 18: the player whose item it marks
    static constexpr u32 kIndicatorFlag = 0x40;      // overlay: long, over kVelX: type 18: its carry flag
};

// A scene object (family 0x14) of a stage.
struct SceneField : ObjectHeader {
    static constexpr u32 kSceneByte0A = 0x0A; // byte, set by some creators; no name given, the offset kept
    static constexpr u32 kSceneByte3C = 0x3C; // byte, from the stage's scene-object entry; no name given
    static constexpr u32 kSceneLong60 = 0x60; // long, set by some creators; no name given, the offset kept
};

// A round-flow object (family 0x0C): the announcers, the round's pieces, the hit counters and their
// labels. The types' own uses of these bytes are in game/program/effects/round_flow_fields.h.
struct RoundFlowField : ObjectHeader {
    static constexpr u32 kSubState = 0x05;        // byte, even
    static constexpr u32 kStep = 0x06;            // byte, even: the level below kSubState
    static constexpr u32 kVoiceDelay = 0x07;      // byte: type 0: run frames left to its voice request
    static constexpr u32 kTypeFlag = 0x31;        // byte: the type's flag or variant
    static constexpr u32 kSecondOwner = 0x38;     // word: 16-bit address (types 2, 3 and 4)
    static constexpr u32 kCountdown = 0x3A;       // word: the usual countdown (a byte in types 2 and 3)
    static constexpr u32 kCountdownByte = 0x3A;   // overlay: byte: types 2 and 3's countdown
    static constexpr u32 kSecondCountdown = 0x3B; // overlay: byte, over kCountdown's second byte
    static constexpr u32 kPieceSide = 0x3C;       // byte: the side of the player (types 3 and 4)
    static constexpr u32 kVoiceIndex = 0x3D;      // byte: type 0: index into the round-flow voice table
    static constexpr u32 kVelXWhole = 0x42;       // word, in kVelX: whole pixels a frame
    static constexpr u32 kVelYWhole = 0x46;       // word, in kVelY
    static constexpr u32 kTargetY = 0x48;         // overlay: word, over kAccelX: a target y in some pieces
    static constexpr u32 kAccelXWhole = 0x4A;     // word, in kAccelX
    static constexpr u32 kTargetX = 0x4C;         // overlay: word, over kAccelY: a target x in some pieces
    static constexpr u32 kAccelYWhole = 0x4E;     // word, in kAccelY
};

// A ScrollLayerBlock: the 128-byte control block of a stage scroll layer (A5+0x200, +0x280,
// +0x300); objects of coordinate frame 4, 8 or 12 are placed relative to it.
struct ScrollLayerField {
    static constexpr u32 kLayerActive = 0x00;    // byte: not 0 while the layer is active
    static constexpr u32 kLayerDrawn = 0x01;     // byte: 0xFF once a screen build has finished
    static constexpr u32 kLayerMapSet = 0x03;    // byte: the stage's screen-set byte
    static constexpr u32 kLayerRoutine = 0x04;   // byte: 0 start, 2 update
    static constexpr u32 kLayerBaseXLong = 0x08; // long, 16.16: x at the start (its word kLayerBaseX)
    static constexpr u32 kLayerBaseYLong = 0x0C; // long, 16.16: y at the start (its word kLayerBaseY)
    static constexpr u32 kLayerBaseX = 0x0A;     // word: x at the start
    static constexpr u32 kLayerBaseY = 0x0E;     // word: y at the start
    static constexpr u32 kScrollX = 0x10;        // long, 16.16: its integer word is kShownX
    static constexpr u32 kShownX = 0x12;     // word, in kScrollX: x as last written to the scroll register
    static constexpr u32 kScrollY = 0x14;    // long, 16.16: its integer word is kShownY
    static constexpr u32 kShownY = 0x16;     // word, in kScrollY: y as last written
    static constexpr u32 kLayerXLong = 0x20; // long, 16.16: the current x (its word kLayerX)
    static constexpr u32 kLayerYLong = 0x24; // long, 16.16: the current y (its word kLayerY)
    static constexpr u32 kLayerX = 0x22;     // word: the current x
    static constexpr u32 kLayerY = 0x26;     // word: the current y
    static constexpr u32 kLayerPrevX = 0x2A; // word: x after the previous update
    static constexpr u32 kLayerPrevY = 0x2E; // word: y after the previous update
    static constexpr u32 kHalfPixel = 0x3C;  // byte: the ranking's 0/1 toggle added to its x; no name given
    static constexpr u32 kSpeedX = 0x40;     // long, 16.16: x speed (the ranking's rows)
    static constexpr u32 kSpeedY = 0x44;     // long, 16.16: y speed
    static constexpr u32 kHoldLimitLeft =
        0x44; // overlay: word, in kSpeedY: the left limit of a hold's effect
    static constexpr u32 kHoldLimitRight = 0x46;  // overlay: word, in kSpeedY: its right limit
    static constexpr u32 kAccelY = 0x4C;          // long, 16.16: y acceleration (the versus slide)
    static constexpr u32 kRegisterOffsetX = 0x58; // word: added to x when the scroll register is written
    static constexpr u32 kRegisterOffsetY = 0x5A; // word: added to y when the scroll register is written
    // The stage layers' own fields (the screens above use some of the same bytes otherwise).
    static constexpr u32 kLayerSubState = 0x05;   // byte: stage 28's falling layer
    static constexpr u32 kStreamIndexX = 0x18;    // word: screen-list index of the last streamed block
    static constexpr u32 kStreamIndexY = 0x1A;    // word
    static constexpr u32 kStreamColumn = 0x1C;    // word: block offsets inside the streamed screen
    static constexpr u32 kStreamRow = 0x1E;       // word
    static constexpr u32 kColumnParity = 0x38;    // byte
    static constexpr u32 kRowParity = 0x39;       // byte
    static constexpr u32 kRowDirection = 0x3A;    // byte: 0 y grew or stayed, 4 y fell
    static constexpr u32 kColumnDirection = 0x3B; // byte: 12 x grew or stayed, 8 x fell
    static constexpr u32 kAnimTimer = 0x3E;       // word: frames left in the animation step
    static constexpr u32 kLimitMaxY = 0x40;       // overlay: word, the largest y
    static constexpr u32 kLimitMinY = 0x42;       // word
    static constexpr u32 kLimitMinX = 0x44;       // overlay: word, the smallest x
    static constexpr u32 kLimitMaxX = 0x46;       // word
    static constexpr u32 kStreamDown = 0x48;      // words: step and mask of the index going down
    static constexpr u32 kStreamRight = 0x4C;  // overlay: words: mask and kept bits of the index going right
    static constexpr u32 kOffsetX = 0x50;      // long 16.16; its integer word is kLayerOffsetX
    static constexpr u32 kLayerOffsetX = 0x52; // word (layer 1's also picks scene type 22's palette variants)
    static constexpr u32 kOffsetY = 0x54;      // long 16.16; its integer word is kLayerOffsetY
    static constexpr u32 kLayerOffsetY = 0x56; // word
    static constexpr u32 kFallSpeed = 0x60;    // long 16.16: the falling layer's speed
    static constexpr u32 kAnimStep = 0x62;     // word: step offset of an animated layer
    static constexpr u32 kSize = 0x80;
};

} // namespace board
