#pragma once

#include "game/program/base/object_records.h"
#include "port/sys/types.h"

namespace board {

// The attached objects (family 0x18, 16 slots at A5+0x4800): extra sprite parts that follow an
// owner (a player record, or an effect object that follows a player) and show, frame by frame,
// the part the owner's animation frame asks for.

// Once per battle frame, after the effect objects: every active slot through AttachedTypeTable.
void runAttachedObjects();

// The record beyond the common head, as the types use it.
struct AttachedPart : AttachedField {
    static constexpr u32 kOwnerSlot = 0x07;    // byte: type 4: the owner's slot at creation
    static constexpr u32 kShownNumber = 0x24;  // word: types 33 to 35: the entry now shown
    static constexpr u32 kFrameFlagA = 0x34;   // byte, in kFrameWord
    static constexpr u32 kFrameFlagB = 0x35;   // byte, in kFrameWord
    static constexpr u32 kItemPlayer = 0x38;   // word: type 18: the player of the lying item
    static constexpr u32 kTimerA = 0x3A;       // byte: per-type timer or toggle
    static constexpr u32 kTimerB = 0x3B;       // byte: per-type timer or choice
    static constexpr u32 kPartShown = 0x3C;    // byte: the part now shown (0 = none)
    static constexpr u32 kTable = 0x40;        // long: the animation table chosen at set-up
    static constexpr u32 kSavedPalette = 0x43; // byte: type 10's paletteNumber at set-up
    static constexpr u32 kMeterFrame = 0x50;   // type 21: its own two-sprite frame
    static constexpr u32 kPartTable = 0x50;    // long: type 34: the sprite-part table
    static constexpr u32 kPartFloor = 0x64;    // word: type 34 subtype 6: the y it stands at
    static constexpr u32 kDropDelay = 0x6C;    // byte: types 19, 20: frames before the next drop
};

// The number of slots and the rows of AttachedTypeTable.
inline constexpr u32 kAttachedSlotCount = 16;
inline constexpr u32 kAttachedTypeCount = 36;

} // namespace board
