#pragma once

#include "port/sys/types.h"

namespace board {

// The stage's three scroll layers (blocks at A5+0x200, +0x280, +0x300) and their camera.

// Once a frame: the shake, the camera hold, each layer's routine in the stage's order, the layer
// enables. A stage number off the stage tables does nothing (a bad call).
void updateStage();
// A6 := the layer's block; the stage's routine for it, then the previous position. Layer 3 then
// shows its fixed position while layerOverride is set. A6 is kept.
void setupStageLayer1();
void setupStageLayer2();
void setupStageLayer3();
// The stage's layer-enable word and priority word (the fixed pair while layerOverride is set).
void applyStageLayerEnables();

// A6 = block: the layer's position into its scroll registers.
void latchLayer1Scroll();
void latchLayer2Scroll();
void latchLayer3Scroll();

// The camera (A6 = layer 2's block).
void updateMainLayer();
void followPlayersX();
void followPlayersY();

// Layer memory writers.
void writeBlock();               // A2 = block data (advances 64), A3 = layer address
void writeBlockScreen();         // D0.b = screen, A1 = layer address (advances 0x1000)
void writeBlockScreenList();     // A4 = list, D7 = count - 1, A1; A6 +0x01 = 0xFF
void writeTileScreenText();      // D0.b = square, A1 = layer-2 address (advances 0x400)
void writeTileScreenTextList();  // A4 = list, D7 = count - 1, A1; A6 +0x01 = 0xFF
void writeTileScreenSmall();     // D0.b = square, A1 = layer-3 address (advances 0x100)
void writeTileScreenSmallList(); // A0 = the stage's list, A1 = layer-3 memory; A6 +0x01 = 0xFF

// The starts of a layer (A6 = block, D0 = x0, D1 = y0) and the builds of its screen.
void initLayer1();
void initMainLayer();
void initLayer3();
void buildLayer1Screen();
void buildMainLayerScreen();
void buildLayer3Screen();
void buildMainLayerScreenAt(); // D0 = byte offset into the layer-2 screen list, A1 = the buffer
void loadLayerLimits1();
void loadLayerLimits2();
void loadLayerLimits3();

// Layer 1's position (A6 = its block; D0 = the new x or y before the offset), streaming a column
// or a row of blocks when it passes a 32-pixel boundary.
void setLayer1X();
void setLayer1Y();

// D0 = character, D1.b = level, D2 bit 0 = variant, D3 & 0x1F = palette row: four palettes.
void loadCharacterPalettes();
// A screen's next step: A5+0x0C += 2, the longs A5+0x10 and A5+0x14 cleared.
void advanceFlowStep();

} // namespace board
