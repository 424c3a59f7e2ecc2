#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for routines of the game program that are not built yet and that the flow calls. Each
// does the least that keeps the flow moving (named on each) and says what it stands in for and
// which part of the game program replaces it.

// Stands in for the title pieces the presentation's title scene waits on (to be built with the
// presentation, here in the flow): 120 frames into its waiting sub-state they raise the flags it
// waits on (variant 2: A5+0x15 = 15; variant 4: the word A5+0x14 = 0x3F00, or 0xFF07 with A5+0x89
// set); in variant 4's last wait A5+0x15 = 1.
void raiseTitleFlagsStandIn(u32 variant);

// These stand in for effects that game/program/effects has not built yet: they do nothing but
// what the flow waits for.
void spawnWinnerEffects();
void dispatchEffect13Routine(); // D0 = routine index
void dispatchEffect38Routine(); // D0 & 15 = routine index

// Stands in for the credit screen's tile maps, which the flow's screens build with their tile data:
// it writes nothing.
void writeCreditScreenLayers();

} // namespace board
