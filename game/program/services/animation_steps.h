#pragma once

#include "port/sys/types.h"

namespace board {

// An animation frame: +0 duration (byte), +1 control byte, +2 a word for the object, +4 the frame's
// data (long). Control bit 7: a jump, the long after the record is the frame to continue with;
// bit 6: the animation ends here. The long form is 20 bytes a record.
struct AnimationFrame {
    static constexpr u32 kDuration = 0;
    static constexpr u32 kControl = 1;
    static constexpr u32 kWord = 2;
    static constexpr u32 kData = 4;
    static constexpr u32 kSize = 8;
    static constexpr u32 kLongSize = 0x14;
    static constexpr u8 kJump = 0x80;
    static constexpr u8 kEnd = 0x40;
};

// A6 = object, A0 = frame: the object's +0x1C, +0x32 and +0x34 take the frame.
void startAnimation();
// A0 = a table of 16-bit offsets from its start, D0.w = byte offset into it.
void startAnimationByOffset();
// D0.b = animation number: D0.w = (D0 & 0xFF) * 2, then by offset.
void startAnimationByIndex();
// The second entry: D0.w = D0.w * 2 as it is, then by offset.
void startAnimationByIndexEntry();

// A6 = object: one frame of the animation (8-byte or 20-byte records). flagResult = the duration
// byte after its decrement; when a new frame starts, A0 = that frame.
void stepAnimation();
void stepAnimationLong();

} // namespace board
