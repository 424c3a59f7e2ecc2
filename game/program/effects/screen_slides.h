#pragma once

#include "game/program/effects/effect_object.h"

namespace board {

// The glide of the screens' pieces: a speed and an acceleration word in 1/256 pixel a frame
// toward a target word, on x and on y.
struct ScreenSlideField : EffectField {
    static constexpr u32 kStartX = 0x40;        // overlay: word, over kVelX: where the piece goes back to
    static constexpr u32 kSpeedX = 0x42;        // overlay: word, over kVelX: 1/256 pixel a frame
    static constexpr u32 kStartY = 0x44;        // overlay: word, over kVelY
    static constexpr u32 kSpeedY = 0x46;        // overlay: word, over kVelY: 1/256 pixel a frame
    static constexpr u32 kTargetX = 0x48;       // overlay: word, over kAccelX
    static constexpr u32 kAccelerationX = 0x4A; // overlay: word, over kAccelX: added to kSpeedX each frame
    static constexpr u32 kTargetY = 0x4C;       // overlay: word, over kAccelY
    static constexpr u32 kAccelerationY = 0x4E; // overlay: word, over kAccelY: added to kSpeedY each frame
};

// A6 = the piece: x += speed x 256, then speed += acceleration. D0 = flagResult = 1 when the new
// whole x is the target or past it in the speed's direction, else 0. x is not clamped: an arrived
// piece's caller puts it on the target.
void slideToTargetX();
void slideToTargetY(); // the same on y

// A6 = the piece: on its x (y) target with no fraction.
void placeOnTargetX();
void placeOnTargetY();

} // namespace board
