#pragma once

// The game program's effect objects as a test sees them: the active slots of the 32 at A5+0x3000
// with their type and kind, state, place and whether they were shown, in slot order.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_globals.h"

#include <vector>

struct EffectCensusEntry {
    board::BoardAddress object;
    u8 type;
    u8 subtype;
    u8 routine;
    s16 x;
    s16 y;
    bool shown; // queued for display in the last pass over it
};

inline std::vector<EffectCensusEntry> effectCensus() {
    std::vector<EffectCensusEntry> found;
    for (u32 n = 0; n < 32; ++n) {
        const board::BoardAddress e =
            board::workRamGlobal(board::WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(0x80 * n));
        if (board::read8(e) != 0)
            found.push_back({e, board::read8(e + 2), board::read8(e + 3), board::read8(e + 4),
                             static_cast<s16>(board::read16(e + 0x12)),
                             static_cast<s16>(board::read16(e + 0x16)), board::read8(e + 1) != 0});
    }
    return found;
}

// The active effect objects of `type`.
inline std::vector<EffectCensusEntry> effectsOfType(u8 type) {
    std::vector<EffectCensusEntry> found;
    for (const EffectCensusEntry& e : effectCensus())
        if (e.type == type)
            found.push_back(e);
    return found;
}
