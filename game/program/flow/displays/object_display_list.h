#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// Work-RAM variables of the display-list builder (offsets from A5).
struct DisplayListGlobals {
    static constexpr s32 kAttractFlag = 0x83;            // byte: the attract variant
    static constexpr s32 kFrameHold = 0x118;             // byte: no list is built while set
    static constexpr s32 kEntriesReserved = 0x11A;       // word: 896 minus the budget left
    static constexpr s32 kFightState = 0x138;            // word 0, 2, 4, 6
    static constexpr s32 kStageYOffset = 0x14E;          // word
    static constexpr s32 kLargeObjectsShown = 0x170;     // byte: large objects drawn while suppressed
    static constexpr s32 kStaticSpriteWrite = 0x71B8;    // word, 16-bit reference
    static constexpr s32 kStaticSpriteCount = 0x71BC;    // word
    static constexpr s32 kStaticSpriteReserved = 0x71C0; // word
    static constexpr s32 kStaticSprites = 0x79C4;        // 8-byte ObjectListEntry records
    static constexpr s32 kLargeObjects = 0x5000;         // 7 records of 0x200 bytes
    static constexpr s32 kBackdropController = 0x5E00;
};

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
