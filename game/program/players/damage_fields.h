#pragma once

#include "game/program/players/player_record.h"

namespace board {

// The throw modes' own use of two bytes of the record (kDizzyTimer and kScriptTimer elsewhere).
struct ThrowField {
    static constexpr u32 kRollSteps = 0x3A; // byte: the roll's pauses, then its cycles past the first
    static constexpr u32 kWindow = 0x3B;    // byte: the escape window; the roll's cycles left
};

} // namespace board
