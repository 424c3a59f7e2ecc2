#pragma once

#include "port/sys/types.h"

namespace board {

// D0 = value, D4.w = n, A0 = end: D1 = D2 = D3 = D0, then 16(n + 1) longs below A0 = D0, from the
// highest down; A0 ends at the lowest long written.
void fillLongsBackward();
// The same below A1, without copying D0 into D1-D3.
void fillLongsBackwardA1();

// The tile layers (at their default places and their alternate ones) and the row-scroll table,
// each filled with its blank cell (the code in the low word, attribute 0).
void clearLayerA();
void clearLayerB();
void clearLayerC();
void clearAlternateLayerA();
void clearAlternateLayerB();
void clearAlternateLayerC();
void clearRowScrollTable(); // every row-scroll word 192

// Tasks only (they sleep). Shows an empty object list for two frames, so no sprite stays on screen
// while a screen is rebuilt; clearVideoMemory first clears the three layers and the row scroll.
void flipAndWaitTwoFrames();
void clearVideoMemory();

} // namespace board
