/*
 * Moves a fractional frame position through a pattern whose length start reads once from a byte
 * table. From then on step and advance work on the cursor's own fields, so the table is not read
 * again. step shifts the position by the stored step, while advance replaces it outright and tests
 * neither the playing nor the reverse flag. Each wraps by one pattern length at most.
 */
#include "engine/render/effect/frame_anim_cursor.h"

#include <cstring>

namespace {

constexpr u32 kPatternEntryBytes = 32;
constexpr u32 kFrameCountOffset = 4;

u16 patternFrameCount(const FramePatternTable* source, u32 pattern) {
    if (source == nullptr || source->bytes == nullptr)
        return 1;
    const u64 at = u64{pattern} * kPatternEntryBytes + kFrameCountOffset;
    // The sum is 64-bit, so a large pattern index cannot wrap round and pass. Pattern 2 has its
    // count at byte 68, so the table needs at least 70 bytes.
    if (at + sizeof(u16) > source->size)
        return 1;
    u16 count = 0;
    // Copied bytewise because the table need not be aligned for a u16.
    std::memcpy(&count, source->bytes + at, sizeof count);
    // A pattern of no frames would divide the step by zero and hold frame 65535.
    return count != 0 ? count : 1;
}

} // namespace

void FrameAnimCursor::start(const FramePatternTable* source, u32 pattern, f32 startFrame, u32 flags,
                            f32 step) {
    mFlags = static_cast<u16>(flags);
    mPattern = static_cast<u16>(pattern);
    mFrameCount = patternFrameCount(source, mPattern);
    mLastFrame = static_cast<u16>(mFrameCount - 1);
    mPosition = startFrame;
    const f32 count = static_cast<f32>(mFrameCount);
    const f32 quotient = step / count;
    // The whole turns truncated toward zero; a step past the 32-bit range keeps nothing of them.
    const f64 turns = quotient > -2147483648.0f && quotient < 2147483648.0f ? static_cast<s32>(quotient) : 0;
    // With 4 frames a step of 10 makes 2 whole turns and keeps 2; a step of -10 keeps -2.
    mStep = static_cast<f32>(static_cast<f64>(step) - static_cast<f64>(count) * turns);
}

bool FrameAnimCursor::step() {
    const u8 flags = static_cast<u8>(mFlags);
    if ((flags & kPlaying) == 0)
        return true;
    const f32 count = static_cast<f32>(mFrameCount);
    if ((flags & kReverse) != 0) {
        mPosition -= mStep;
        if (mPosition >= 0.0f)
            return true;
        if ((flags & kLoop) != 0) {
            // With 4 frames, -0.5 becomes 3.5.
            mPosition = count + mPosition;
            return true;
        }
        mPosition = 0.0f;
        return (flags & kReportEnd) == 0;
    }
    mPosition += mStep;
    if (mPosition < count)
        return true;
    if ((flags & kLoop) != 0) {
        mPosition = mPosition - count;
        return true;
    }
    mPosition = static_cast<f32>(mLastFrame) + kEndFraction;
    return (flags & kReportEnd) == 0;
}

bool FrameAnimCursor::advance(f32 frame) {
    const u8 flags = static_cast<u8>(mFlags);
    const f32 count = static_cast<f32>(mFrameCount);
    mPosition = frame;
    if ((flags & kLoop) != 0) {
        if (frame < 0.0f)
            mPosition = frame + count;
        else if (frame >= count)
            mPosition = frame - count;
        return true;
    }
    // A NaN fails both comparisons, so it counts as outside.
    const bool inside = frame >= 0.0f && frame < count;
    if (!(frame >= 0.0f)) // a NaN frame shows the first
        mPosition = 0.0f;
    else if (frame >= count)
        mPosition = static_cast<f32>(mLastFrame) + kEndFraction;
    return inside || (flags & kReportEnd) == 0;
}
