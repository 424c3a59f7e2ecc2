/*
 * Moves the piece at A6 along x or y toward a target, both axes sharing one step told apart by
 * field offsets; a caller repeats the step until D0 is 1, then places the piece on the target.
 */
#include "game/program/effects/screen_slides.h"

#include "game/program/base/cpu_registers.h"
#include "game/program/base/record_access.h"

namespace board {

namespace slides {

using S = ScreenSlideField;

void slideAxis(u32 position, u32 speedField, u32 accelerationField, u32 targetField) {
    const s16 speed = static_cast<s16>(self16(speedField));
    // A speed of 0x0180 adds 0x18000 to the position, which is 1.5 pixels.
    setSelf32(position, self32(position) + static_cast<u32>(static_cast<s32>(speed) * 256));
    const s16 next = static_cast<s16>(speed + static_cast<s16>(self16(accelerationField)));
    setSelf16(speedField, static_cast<u16>(next));
    const s16 difference = static_cast<s16>(self16(position + 2) - self16(targetField));
    // The xor is negative when the signs differ: difference -3 at speed 5 is still short,
    // difference 3 at speed 5 is past. A zero speed counts as positive.
    const bool arrived = difference == 0 || (difference ^ next) >= 0;
    gCpu.D0 = arrived ? 1 : 0;
    gCpu.flagResult = gCpu.D0;
}

void putOnTarget(u32 position, u32 targetField) {
    setSelf16(position, 0);
    setSelf16(position + 2, self16(targetField));
}

} // namespace slides

void slideToTargetX() {
    using namespace slides;
    slideAxis(S::kPosX, S::kSpeedX, S::kAccelerationX, S::kTargetX);
}

void slideToTargetY() {
    using namespace slides;
    slideAxis(S::kPosY, S::kSpeedY, S::kAccelerationY, S::kTargetY);
}

void placeOnTargetX() {
    using namespace slides;
    putOnTarget(S::kPosX, S::kTargetX);
}

void placeOnTargetY() {
    using namespace slides;
    putOnTarget(S::kPosY, S::kTargetY);
}

} // namespace board
