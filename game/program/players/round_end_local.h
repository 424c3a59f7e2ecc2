#pragma once

#include "game/program/players/players_local.h"

namespace board {

// Helpers of the intro and pose scripts (A6 = the player).

inline void advanceSubState() {
    setSelf8(PlayerField::kSubState, self8(PlayerField::kSubState) + 2);
}
// The current animation has played its last frame.
inline bool playerAnimationDone() {
    return static_cast<s8>(self8(PlayerField::kAnimationEnded)) < 0;
}
inline void faceSavedFacing() {
    setSelf8(PlayerField::kFacing, self8(PlayerField::kSavedFacing));
}
// Animation `number` of the player's table 2.
inline void startTable2Animation(u32 number) {
    gCpu.D0 = number;
    startPlayerAnimationSet2();
}

} // namespace board
