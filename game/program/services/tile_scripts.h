#pragma once

#include "port/sys/types.h"

namespace board {

// A tile script: one word skipped, columns - 1, cells per column - 1, then per column from left to
// right and per cell from top to bottom two words: attribute, tile code.
//
// Writers: A0 = script, A2 = destination cell in the layer's map, D2.b = visibility (0 writes the
// layer's blank code). Columns run down (continuing in the block below at a block's end), then
// one column right within the map's width.
void writeLayer1Script();
void writeLayer2Script();
void writeLayer3Script();

// The families around the writers. A6 = object, A0 = frame (place, start) or offset table with
// D0 (by offset: D0.w byte offset; by index: D0.b number). Place puts the frame's script (long at
// A0 + 4) at the object's position in the layer's pending map (A5-0x40D0, -0x40CC, -0x40C8) with
// the object's visibility byte; the step places each new frame.
void placeLayer1Script();
void placeLayer2Script();
void placeLayer3Script();
void startLayer1Animation();
void startLayer2Animation();
void startLayer3Animation();
void startLayer1AnimationByOffset();
void startLayer2AnimationByOffset();
void startLayer3AnimationByOffset();
void startLayer1AnimationByIndex();
void startLayer2AnimationByIndex();
void startLayer3AnimationByIndex();
void stepLayer1Animation();
void stepLayer2Animation();
void stepLayer3Animation();

// The map offset of a position in each layer; y is the object's y word already negated as the
// place routines do (bitwise for layer 1, arithmetic for layers 2 and 3).
u32 layer1MapOffset(u16 x, u16 negatedY);
u32 layer2MapOffset(u16 x, u16 negatedY);
u32 layer3MapOffset(u16 x, u16 negatedY);

} // namespace board
