#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// The fade task's own bytes in its task slot, over the slot's kParameter1 word.
struct PaletteFadeTask {
    static constexpr u32 kFramesPerStep = 0x12; // byte: frames each step lasts
    static constexpr u32 kStepIndex = 0x13;     // byte: the step routine * 2
};

inline constexpr u32 kPaletteGroupCount = 4;
inline constexpr u32 kPaletteGroupBytes = 0x400; // 32 palettes of 16 colour words
inline constexpr u32 kWhitePaletteBlockOffset = 0x42000;
inline constexpr u32 kBlackPaletteBlockOffset = 0x44000;
inline constexpr u32 kSwitchedPaletteBlockOffset = 0x4A000;

// The task in slot 8: runs FadeStepRoutines[byte +0x13 / 2] a step, sleeping byte +0x12 frames
// after each, until a step clears A5+0x181; then clears A5+0x182 and exits.
void fadeTask();

// Plain starters: nothing (flagResult not 0) while a fade runs; otherwise A5+0x182 set and the task
// created (a busy slot is left alone), D0 = 0 and flagResult 0.
void startBrightnessFadeOut();
void startBrightnessFadeIn();
void startFadeToBlackBlock();
void startFadeToWhiteBlock();
void startFadeToTargets();
// Tasks only (they sleep): wait for the fade requested before, run theirs to its end.
void fadeInPaletteRam();
void fadeOutAndSwitchPalette();

// A6 = the fade task's slot: the 19 step routines.
extern const RoutineTable kFadeStepRoutines;

} // namespace board
