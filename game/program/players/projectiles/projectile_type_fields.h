#pragma once

#include "game/program/base/object_records.h"

namespace board {

// The bytes of a ProjectileObject that single types use in their own way, by type.
struct ProjectileTypeField : ProjectileField {
    // In a player's 20-byte animation frame (not the object).
    static constexpr u32 kPlayerFrameAttack = 0x09; // byte: the frame's attack (0 none)
    static constexpr u32 kPlayerFrameFlag = 0x12;   // byte: a flag of the frame that some moves read

    static constexpr u32 kSoundTable = 0xE6;     // long: the thrower's sound table, for move sounds
    static constexpr u32 kOwnerStateCopy = 0x6A; // long: types 9 and 22: the owner's state long to hold
    static constexpr u32 kSpiralAngle = 0x3C;    // byte: type 27: the direction of the next spark, 0..63
    static constexpr u32 kHoldFrames = 0x3C;     // byte: type 36: frames it holds its last picture
    static constexpr u32 kFollowedObject = 0x42; // word: type 31: 16-bit address of the object it rides

    // Type 6.
    static constexpr u32 kFollowerDelay = 0x3A; // word, in its type-57 followers: their delay

    // Type 14.
    static constexpr u32 kEndAtOnce = 0x5B;   // byte: not 0 ends it without bouncing
    static constexpr u32 kJumpOffsetX = 0x42; // word: from the spawner: x offset from the opponent
    static constexpr u32 kJumpStepY = 0x46;   // word: from the spawner: the vertical step
    static constexpr u32 kJumpStep = 0x6A;    // word: the vertical step it jumps by
    static constexpr u32 kJumpX = 0x6C;       // word: the x it jumps to

    // Type 33.
    static constexpr u32 kLobParameter = 0x0A; // byte: n, power 21 - 2n

    // Type 35.
    static constexpr u32 kRushWord = 0x6A; // word: 0x110 from the set-up

    // Type 9.
    static constexpr u32 kChargeCounter = 0x3A;    // byte: index of the slide offset
    static constexpr u32 kSendBacks = 0x4C;        // byte: straight send-backs so far
    static constexpr u32 kChargeEffectWait = 0x4D; // byte: countdown to the next charge effect
    static constexpr u32 kFlashToggle = 0x4E;      // byte
    static constexpr u32 kFlashWait = 0x4F;        // byte
    static constexpr u32 kSecondBall = 0x5E;       // byte: 1 for a second ball, placed on another record
    static constexpr u32 kPowerLevel = 0x74;       // byte: 0..7, the box size

    // Type 32.
    static constexpr u32 kKickWait = 0x3A; // byte: frames before a kicked item can be kicked again
    static constexpr u32 kDropWait = 0x3A; // word: subtype 0: the wait before it falls
    static constexpr u32 kSelf = 0x38;     // word: its own address
    static constexpr u32 kLanded = 0x5F;   // byte: 2 once it has landed

    // Types 23 and 34.
    static constexpr u32 kShadowFramesLeft = 0x6C; // word: type 23: frames left
    static constexpr u32 kColourCycle = 0x6A;      // byte: type 23: colour cycle index 0..7
    static constexpr u32 kShadowByte6B = 0x6B;     // byte: type 23: 0x20 from the set-up; no name given
    static constexpr u32 kShadowPalette = 0x74;    // byte: type 23: paletteNumber at set-up
    static constexpr u32 kLastAttack = 0x54;       // byte: identity of the last attack that touched
    static constexpr u32 kShadowArmed = 0x68;      // byte: 1 attack frame, 0xFF none, 0 ended
    static constexpr u32 kShadowByte5F = 0x5F;     // byte: cleared at set-up; no name given
};

} // namespace board
