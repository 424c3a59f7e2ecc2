#pragma once

#include "port/sys/types.h"

namespace board {

// The pieces of the flow's screens (A6 = the piece).
void runEffectType19(); // the next-battle screen's parts, by subtype 0 to 7

// A4 = a player record: D0 = flagResult = its place on the pre-match screens (0 left, 1 right,
// 0xFF none) by the fight state and its side; mirrored in fight state 6 without side 0's human.
void panelPositionSlot();

// A2 = a palette-cycle block of a next-battle part: its countdown from the script, the next
// palette of the script (a negative entry starts it again) copied to the script's row, brightness
// kept.
void stepPaletteCycle();
// A6 = the icon part: one icon a battle of the course so far, the earned ones (up to the part's
// shown count) by their characters, the rest kUnearnedIconTile; flagResult = 0 once every earned
// icon is shown.
void buildProgressIcons();

} // namespace board
