#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// RowScrollControl at A5+0x380 (offsets from it) and the other variables the tables use.
struct RowScrollControl {
    static constexpr u32 kBuffer = 0x00;      // long, the buffer written this frame
    static constexpr u32 kState = 0x04;       // byte: 0 set-up, 2 running
    static constexpr u32 kPhase = 0x08;       // long 16.16; whole part +0x0A
    static constexpr u32 kSlope = 0x0C;       // long 16.16 a line
    static constexpr u32 kLayerX = 0x10;      // long, copy of A5+0x2A0
    static constexpr u32 kLayerXWhole = 0x12; // word
    static constexpr u32 kLayerY = 0x14;      // long, copy of A5+0x2A4
    static constexpr u32 kLayerYWhole = 0x16; // word
    static constexpr u32 kLower = 0x18;       // long 16.16; whole part +0x1A
    static constexpr u32 kLowerWhole = 0x1A;  // word, added to every background layer's x
    static constexpr u32 kUpper = 0x1C;       // long 16.16; whole part +0x1E
    static constexpr u32 kStartOffset = 0x20; // word 0x7B0
};

inline constexpr u32 kRowScrollBufferCount = 4;
inline constexpr u32 kRowScrollBufferSize = 0x800;
inline constexpr u16 kRowScrollStartOffset = 0x7B0;
// A buffer's byte offset of the 256 lines a profile fills.
inline constexpr u16 kRowScrollProfileOffset = 0x600;
// Stage 3's profile writes its 136 downward lines no lower than this; the lines from
// kRowScrollProfileOffset up to it keep what they held.
inline constexpr u16 kRowScrollStage3Floor = 0x6A0;
inline constexpr u16 kRowScrollNeutral = 192;

// Writes this frame's table into the next buffer and hands it to the vertical blank; nothing
// while the frame is held.
void updateRowScroll();

// A4 = RowScrollControl, A3 = the buffer: one row a stage index (32).
extern const RoutineTable kRowScrollProfiles;

} // namespace board
