#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// Player record fields of the palette effects (offsets from the record).
struct PaletteEffectFields {
    static constexpr u32 kSide = 0x101;           // byte
    static constexpr u32 kCharacterSlot = 0x102;  // byte: the row of the effect tables
    static constexpr u32 kAlternate = 0x128;      // byte, 0 or 1
    static constexpr u32 kLevel = 0x132;          // signed byte
    static constexpr u32 kBasePalettes = 0x14C;   // long: B0 .. B4
    static constexpr u32 kPalettes = 0x150;       // long: P0 .. P4 in palette RAM
    static constexpr u32 kLayout = 0x271;         // byte: 0, 2, 4, 6 or 8
    static constexpr u32 kEffect = 0x2A0;         // byte: twice the effect number
    static constexpr u32 kPreviousEffect = 0x2A1; // byte
    // The player logic's palette flash: while +0x2AD is not 0, the effect +0x2AE is used
    // instead of +0x2A0.
    static constexpr u32 kPaletteFlashTimer = 0x2AD;  // byte
    static constexpr u32 kPaletteFlashEffect = 0x2AE; // byte
};

// A6 = the player record. The player update's last step, every pass: dispatches the effect (or
// the override's) through PaletteEffectRoutines, then the previous effect = +0x2A0.
void runPlayerPaletteEffect();

// The primitives; each leaves A0 and A1 just past what it read and wrote.
void copySinglePaletteKeepBrightness(); // A0 = source, A1 = destination
void fillSinglePalette();               // D0 = the long, A1 = destination
void brightenSinglePalette();           // A0 = source, A1 = destination
void copyOwnEffectPalette();            // A6, D0.b = palette index, D1.w = destination palette
void copyEffectPaletteOfRow();          // D2 = row, D0.b, D1.w as above
void copyCharacterPaletteOfRow();       // D2 = row, D0.b, D1.w as above
void selectExtraPalette();              // A6, D0.b = palette index: A0 = that palette

extern const RoutineTable kPaletteEffectRoutines;     // 50 rows by the effect number
extern const RoutineTable kAlternatingLayoutRoutines; // 5 rows by the layout / 2
extern const RoutineTable kExtraLayoutRoutines;       // 5 rows by the layout / 2

} // namespace board
