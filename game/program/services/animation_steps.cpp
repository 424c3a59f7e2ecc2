/*
 * Steps an object's animation by counting down the current frame's duration and, at zero,
 * following that frame's control byte to the next record, a jump target or the end. The start
 * routines differ in how they find a frame, and all finish in startAnimation.
 */
#include "game/program/services/animation_steps.h"

#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

namespace board {

void startAnimation() {
    write32(gCpu.A6 + ObjectHeader::kFramePointer, gCpu.A0);
    // This word carries both the duration and the control byte, so the object's byte after the
    // timer takes the control bits.
    write16(gCpu.A6 + ObjectHeader::kFrameTimer, read16(gCpu.A0 + AnimationFrame::kDuration));
    write16(gCpu.A6 + ObjectHeader::kFrameWord, read16(gCpu.A0 + AnimationFrame::kWord));
}

void startAnimationByOffset() {
    services::selectFromOffsetTable();
    startAnimation();
}

void startAnimationByIndex() {
    services::animationNumberToOffset();
    startAnimationByOffset();
}

void startAnimationByIndexEntry() {
    setLowWord(gCpu.D0, lowWord(gCpu.D0) * 2);
    startAnimationByOffset();
}

bool services::advanceAnimation(u32 frameSize) {
    const u8 duration = static_cast<u8>(read8(gCpu.A6 + ObjectHeader::kFrameTimer) - 1);
    write8(gCpu.A6 + ObjectHeader::kFrameTimer, duration);
    testByteFlags(duration);
    if (duration != 0) {
        return false;
    }
    gCpu.A0 = read32(gCpu.A6 + ObjectHeader::kFramePointer);
    const u8 control = read8(gCpu.A0 + AnimationFrame::kControl);
    // The jump bit is tested first, so a record with both bits set jumps instead of ending.
    if (control & AnimationFrame::kJump) {
        gCpu.A0 = read32(gCpu.A0 + frameSize);
    } else if (control & AnimationFrame::kEnd) {
        write8(gCpu.A6 + ObjectHeader::kAnimationEnded, 0xFF);
        return false;
    } else {
        gCpu.A0 += frameSize;
    }
    startAnimation();
    return true;
}

void stepAnimation() {
    services::advanceAnimation(AnimationFrame::kSize);
}

void stepAnimationLong() {
    services::advanceAnimation(AnimationFrame::kLongSize);
}

} // namespace board
