#pragma once

#include "game/program/base/board_memory.h"

namespace board {

inline constexpr u16 kObjectListBudget = 896;

// The companion words the builder reads: four 16-bit references over the head's two companion longs.
struct DisplayObjectFields {
    static constexpr u32 kCompanion28 = 0x28; // words: 16-bit references, 0 = none
    static constexpr u32 kCompanion2A = 0x2A;
    static constexpr u32 kCompanion2C = 0x2C;
    static constexpr u32 kCompanion2E = 0x2E;
};

// Builds the object list into the bank that is not shown and hands it to the vertical blank, or
// (attract flag set) runs the attract variant. Always ends with D1 = 0 and resetDisplayLists.
void buildObjectDisplayList();
void buildAttractObjectDisplayList();

// A6 = object, D2.w = the y to use: D4 = entry x (low word) and entry y (high word). Uses D0, A3.
void computeObjectScreenPosition();
// A4 = the main object: its companions and itself with the flipping kinds.
void drawObjectWithCompanions();
void drawPlayerAttachments();
void drawLargeObjectsFirstPass();
void drawLargeObjectsSecondPass();
void drawBackdropSprites();
void copyStaticSpriteBuffer();

} // namespace board
