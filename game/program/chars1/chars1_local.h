#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"

namespace board {

// Helpers of this library's own files.

// A test's answer: D0 = flagResult = `yes`, flagCarry = 0.
inline void answerTest(bool yes) {
    gCpu.D0 = yes ? 1 : 0;
    gCpu.flagResult = yes ? 1 : 0;
    gCpu.flagCarry = 0;
}

// The animation has ended (+0x33 negative).
inline bool animationEnded() {
    return static_cast<s8>(self8(PlayerField::kAnimationEnded)) < 0;
}

// phase += 2 (the phase byte +7).
inline void advancePhase() {
    setSelf8(PlayerField::kSubState, self8(PlayerField::kSubState) + 2);
}
// pose phase += 2 (the action byte +6, which poses dispatch as their phase).
inline void advancePosePhase() {
    setSelf8(PlayerField::kAction, self8(PlayerField::kAction) + 2);
}

inline s8 selfLevel() {
    return static_cast<s8>(self8(PlayerField::kGaugeLevel));
}

} // namespace board
