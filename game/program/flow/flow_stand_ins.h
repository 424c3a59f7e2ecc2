#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for routines of the game program that are not built yet and that the flow calls. Each
// does the least that keeps the flow moving (named on each) and says what it stands in for and
// which part of the game program replaces it.

// Stands in for the credit screen's tile maps, which the flow's screens build with their tile data:
// it writes nothing.
void writeCreditScreenLayers();

} // namespace board
