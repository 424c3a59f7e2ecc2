#pragma once

#include "game/program/base/routine_table.h"

namespace board {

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
