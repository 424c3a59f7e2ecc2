#pragma once

#include "port/sys/types.h"

namespace board {

// The pieces of the flow's screens (A6 = the piece).
void runEffectType14(); // the pre-match screens' player panels, by subtype 0 to 6
void runEffectType16(); // the character select's panels, by subtype 0 to 6
void runEffectType19(); // the next-battle screen's parts, by subtype 0 to 7

// A4 = a player record: D0 = flagResult = its place on the pre-match screens (0 left, 1 right,
// 0xFF none) by the fight state and its side; mirrored in fight state 6 without side 0's human.
void panelPositionSlot();

// A4 = a player record: D0 = D1 = D3 = its place (panelPositionSlot); in fight state 6 the
// records of sides 0 and 1 take layout row D1 = place + 2, or 5 - place without side 0's human.
// D3 is the palette row, D1 the layout row.
void panelRowAndColumn();
// A6 = a panel piece, D1 = its layout row: slideToTargetX or slideToTargetY by (D1 + +0x0A) AND 2.
void panelMove();
// A4 = a player record, D0 = the option (0, 1), D1 = the step (0..3): that step's palette of the
// option into palette 0x14 + the record's side, brightness kept.
void copyPanelPalette();

// A2 = a palette-cycle block of a next-battle part: its countdown from the script, the next
// palette of the script (a negative entry starts it again) copied to the script's row, brightness
// kept.
void stepPaletteCycle();
// A6 = the icon part: one icon a battle of the course so far, the earned ones (up to the part's
// shown count) by their characters, the rest kUnearnedIconTile; flagResult = 0 once every earned
// icon is shown.
void buildProgressIcons();

} // namespace board
