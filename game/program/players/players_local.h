#pragma once

#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

// Helpers shared by the players' own files.

// A player animation frame is 20 bytes.
inline constexpr u32 kPlayerFrameSize = 0x14;

// Animation `number` of the player's table 0 or 1.
inline void startTable0Animation(u32 number) {
    gCpu.D0 = number;
    startPlayerAnimationSet0();
}
inline void startTable1Animation(u32 number) {
    gCpu.D0 = number;
    startPlayerAnimationSet1();
}

// A check's answer: D0 = `value`, and the result flag as a test of it.
inline void answer(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}

// The fight no longer runs: time is over, the fight is inactive or a challenger interrupts.
inline bool roundHalted() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}

} // namespace board
