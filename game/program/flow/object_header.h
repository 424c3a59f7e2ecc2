#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The head shared by every object record: players, pooled records, large objects and the
// backdrop controller. Offsets from the record.
struct ObjectHeader {
    static constexpr u32 kActive = 0x00;             // byte, not 0 while the record is in use
    static constexpr u32 kVisible = 0x01;            // byte, 1 when queued for display this frame
    static constexpr u32 kType = 0x02;               // byte
    static constexpr u32 kSubtype = 0x03;            // byte
    static constexpr u32 kState = 0x04;              // byte, the object's routine index
    static constexpr u32 kFamily = 0x08;             // byte, ObjectFamily
    static constexpr u32 kPriority = 0x09;           // byte, even: picks the display list
    static constexpr u32 kFacing = 0x0B;             // byte
    static constexpr u32 kFrame = 0x0E;              // byte, coordinate frame 0, 4, 8 or 12
    static constexpr u32 kX = 0x10;                  // long, 16.16
    static constexpr u32 kXWhole = 0x12;             // word
    static constexpr u32 kY = 0x14;                  // long, 16.16
    static constexpr u32 kYWhole = 0x16;             // word
    static constexpr u32 kSpriteWord0Bits = 0x18;    // word
    static constexpr u32 kSpriteWord1Bits = 0x1A;    // word
    static constexpr u32 kAnimationFrame = 0x1C;     // long, address of the current frame
    static constexpr u32 kRowIndex = 0x26;           // word, for objects on frame 8
    static constexpr u32 kCompanion0 = 0x28;         // long
    static constexpr u32 kCompanion1 = 0x2C;         // long
    static constexpr u32 kFamilyFlag = 0x30;         // byte; effect objects: queue while suppressed
    static constexpr u32 kFrameDuration = 0x32;      // byte, frames left of the current frame
    static constexpr u32 kFrameControl = 0x33;       // byte, the frame's control byte; 0xFF once ended
    static constexpr u32 kFrameWord = 0x34;          // word, copied from the frame
    static constexpr u32 kSceneByte3C = 0x3C;        // byte, set from a stage's scene-object entry
    static constexpr u32 kVx = 0x40;                 // long, 16.16
    static constexpr u32 kVy = 0x44;                 // long
    static constexpr u32 kAx = 0x48;                 // long
    static constexpr u32 kAy = 0x4C;                 // long
    static constexpr u32 kPlayerSide = 0x59;         // byte, in player records: 0 or 1
    static constexpr u32 kProjectileSideCode = 0x71; // byte, 0 for pool 0, 2 for pool 1
    static constexpr u32 kProjectilePoolSide = 0xBF; // byte, 0 or 1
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

// The four player records, 1 KB each, and the fields the services use.
inline constexpr u32 kPlayerRecordCount = 4;
inline constexpr u32 kPlayerRecordSize = 0x400;
constexpr BoardAddress playerRecordAddress(u32 record) {
    return workRamGlobal(0x400 + static_cast<s32>(record * kPlayerRecordSize));
}

struct PlayerRecord {
    static constexpr u32 kCharacterSlot = 0x102;      // byte, 0-31
    static constexpr u32 kScore = 0x110;              // 4 bytes of BCD, least significant pair first
    static constexpr u32 kEventCode = 0x114;          // byte
    static constexpr u32 kInputWord = 0x11A;          // word: directions low, buttons high, start bit 15
    static constexpr u32 kPreviousInputWord = 0x11C;  // word
    static constexpr u32 kComputerControlled = 0x125; // byte
    static constexpr u32 kAlternateColour = 0x128;    // byte, 0 or 1
    static constexpr u32 kLevel = 0x132;              // signed byte
    static constexpr u32 kBasePalettes = 0x14C;       // long, five palettes in CharacterPalettes
    static constexpr u32 kPaletteDestination = 0x150; // long, where they were loaded in palette RAM
};

// A coordinate frame block (A5-0x4100, A5+0x200, A5+0x280, A5+0x300).
struct CoordinateFrameBlock {
    static constexpr u32 kXWhole = 0x12; // word
};

} // namespace board
