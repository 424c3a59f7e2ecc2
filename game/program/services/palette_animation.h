#pragma once

#include "port/sys/types.h"

namespace board {

// A palette script: entries of three words: a signed offset into palette RAM (from BoardMemory
// 0x2C000), an index into the palette-set table, and the palette's offset inside the set (bits
// 5-15); bit 0 of the third word ends the script after its entry.
struct PaletteScriptEntry {
    static constexpr u32 kDestination = 0;
    static constexpr u32 kSetIndex = 2;
    static constexpr u32 kPaletteOffset = 4;
    static constexpr u32 kSize = 6;
    static constexpr u16 kLast = 0x0001;
    static constexpr u16 kOffsetMask = 0xFFE0;
};

// A0 = frame: copies each palette of the frame's script (long at A0 + 4) into palette RAM,
// keeping the brightness nibble of each destination palette's first colour.
void applyPaletteScript();

// The animation families that apply each new frame's script (A6 = object).
void startPaletteAnimation();         // A0 = frame
void startPaletteAnimationByOffset(); // A0 = offset table, D0.w = byte offset
void startPaletteAnimationByIndex();  // A0 = offset table, D0.b = number
void stepPaletteAnimation();

} // namespace board
