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

} // namespace board
