#pragma once

#include "game/program/players/player_record.h"

namespace board {

// Work-RAM bytes of the damage mode (A5 offsets).
struct DamageGlobals {
    static constexpr s32 kFirstHitDone = 0x135;
    static constexpr s32 kGameMode = 0xAC;
    static constexpr s32 kPairRecordA = 0x156;
    static constexpr s32 kPairRecordB = 0x158;
};

} // namespace board
