#pragma once

// What the winds share to advance their phases: the wrap at 2 pi and the main system's clock.

#include "engine/app/shell/main_system.h"
#include "port/sys/types.h"

#include <cmath>

namespace windphase {

// 2 pi as a single-precision value; phases are kept below it in magnitude.
inline constexpr f32 kTwoPi = 6.2831855f;

// `sum` wrapped by fmod (keeping its sign), formed in extended precision and stored as f32, so a
// phase advanced over hours does not lose its small steps.
inline f32 wrap(long double sum) {
    return static_cast<f32>(std::fmod(sum, static_cast<long double>(kTwoPi)));
}

// The main system's frame rate; 60 without one (or with a rate that would divide by zero).
inline f32 framesPerSecond() {
    const sMain* main = sMain::spInstance;
    return main != nullptr && main->mFps > 0.0f ? main->mFps : 60.0f;
}

// This frame's length in seconds.
inline f32 frameSeconds() {
    return mainServices().getDeltaTime() / framesPerSecond();
}

} // namespace windphase
