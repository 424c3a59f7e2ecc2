#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/routine_table.h"

namespace board {

// ObjectListEntry: four host-order words of the board's object list.
struct ObjectListEntry {
    u16 position;   // bits 0-9 x, bits 13-15 priority
    u16 line;       // bits 0-9 y, bits 13-14 graphics bank
    u16 tile;       // top-left tile code; 0 draws nothing
    u16 attributes; // bits 0-4 palette, 5 flip x, 6 flip y, 8-11 width - 1, 12-15 height - 1
};
static_assert(sizeof(ObjectListEntry) == 8);

inline constexpr u16 kObjectListEndWord = 0x8000; // words 0 and 1 of the end of the list
inline constexpr u16 kFlipXBit = 0x20;
inline constexpr u16 kFlipYBit = 0x40;

// The clip limits of the kinds, in object-list space.
inline constexpr s16 kSpriteParkX = 448;
inline constexpr s16 kSpriteParkY = 240;

// The scale and angle bytes of an object record that the kinds read (offsets from A6).
struct SpriteObjectFields {
    static constexpr u32 kScaleX = 0x21;          // signed byte, sixteenths
    static constexpr u32 kScaleY = 0x23;          // signed byte
    static constexpr u32 kAngle = 0x25;           // byte, 256 = a full turn
};

// A kind routine: A0 = the word after the kind word, A2 = the next free entry, D7.w = the entries
// that may still be reserved, D4 = position (x low word, y high word), A6 = the object (A4 = the
// sprite record for the backdrop kinds). Returns A2 past what it wrote and D7 less its
// reservation; a frame that does not fit the budget writes nothing. No frame writes more entries
// than it reserved. Changes D0-D3, D5, D6, A0, A1 (the strip also A3).
extern const RoutineTable kPlainSpriteKinds;       // lists 2-9, and 16, 17 outside attract
extern const RoutineTable kFlippingSpriteKinds;    // objects with companions, players
extern const RoutineTable kLargeObjectSpriteKinds; // LargeObject records
extern const RoutineTable kBackdropSpriteKinds;    // the backdrop controller's sprite records
extern const RoutineTable kAttachmentSpriteKinds;  // the players' attachment sprites

// D0.w = kind word, A0 past it: the jump through one of the tables above.
inline void drawSpriteFrameKind(const RoutineTable& kinds) {
    kinds.jump(static_cast<s16>(gCpu.D0));
}

// A0 = a SpriteFrame: reads its kind word and draws it through `kinds`.
void drawSpriteFrame(const RoutineTable& kinds);

} // namespace board
