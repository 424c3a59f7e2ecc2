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

// Puts `record` into `state` from outside its move (a hit, a block, a grab, the fight's start
// cutting an intro short) and shows it: a move that hid the player (+1 = 0) shows it again only at
// its own end, which will not come now.
inline void takeOutOfMove(BoardAddress record, u32 state) {
    write32(record + PlayerField::kRoutine, state);
    write8(record + PlayerField::kOnScreen, 1);
}

// The fight no longer runs: time is over, the fight is inactive or a challenger interrupts.
inline bool roundHalted() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}

} // namespace board
