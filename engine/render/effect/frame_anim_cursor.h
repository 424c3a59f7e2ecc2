#pragma once

#include "port/sys/types.h"

// A pattern source as the cursor reads it: a table of 32-byte entries, each beginning with the
// byte offset of its frame table (u32) followed by its u16 frame count. `bytes` is the table and
// `size` the bytes it may be read over (the resource's body size).
struct FramePatternTable {
    const u8* bytes = nullptr;
    u32 size = 0;
};

// Plays the frames of one pattern at a fractional rate: a frame position moved by a step each time
// it is stepped, looping, reversing, holding the end or reporting it by its flags. A plain value
// embedded in the effect, scene and model records; 16 bytes.
struct FrameAnimCursor {
    static constexpr u16 kPlaying = 1u << 0;
    static constexpr u16 kLoop = 1u << 1;
    static constexpr u16 kReverse = 1u << 2;
    static constexpr u16 kReportEnd = 1u << 3;
    // The position a forward cursor holds at its end: the last frame still shows.
    static constexpr f32 kEndFraction = 0.99999f;

    u16 mFlags = 0; // only the low byte is tested; the high byte is kept as given
    u16 mPattern = 0;
    u16 mFrameCount = 0;
    u16 mLastFrame = 0;
    f32 mPosition = 0.0f; // the frame shown is its integer part
    f32 mStep = 0.0f;

    // Takes the pattern's frame count from `source` (1 without one, for an entry past the table,
    // or for a pattern of no frames) and keeps the step's remainder of a division by that count,
    // with its sign, so that one wrap a step is always enough.
    void start(const FramePatternTable* source, u32 pattern, f32 startFrame, u32 flags, f32 step);
    // Moves the position by the step (backwards when reversing); at an end it wraps once with the
    // loop flag, else holds the end and gives false when the end is to be reported. True otherwise,
    // and when the cursor is not playing (nothing moves then).
    bool step();
    // Puts the position at `frame` (a frame a track gives): with the loop flag one wrap into the
    // pattern, true; else a frame outside is held at 0 or at the end, false with the report flag.
    bool advance(f32 frame);
};
static_assert(sizeof(FrameAnimCursor) == 16);
