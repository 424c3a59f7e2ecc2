#pragma once

// Local to this folder: what the game-flow routines share (entry, counters, set-up,
// rounds, the in-game and attract tasks).

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/player_records.h"

#include <algorithm>
#include <initializer_list>

namespace board::gameflow {

// Ends the task in `slot`.
inline void killSlot(u32 slot) {
    gCpu.D0 = slot * TaskSlot::kSize;
    killTask();
}

// Counts the word at `offset` down by one: true once it is below zero.
inline bool countdownBelowZero(s32 offset) {
    setWordAt(offset, wordAt(offset) - 1);
    return static_cast<s16>(wordAt(offset)) < 0;
}

// Tiles, colours and task slots the game-flow routines share (their work-RAM globals are WorkRamGlobals).
inline constexpr u16 kSide0MessageBase = 0xE070;
inline constexpr u16 kSide1MessageBase = 0xE148;
inline constexpr u16 kContinueDigitTile = 0x76F5;
inline constexpr u8 kContinueTicks = 127;
inline constexpr u32 kFadeTaskSlot = 8;
inline constexpr u32 kPlayerEntryTaskSlot = 2;
inline constexpr u32 kCreditScreenTaskSlot = 4;
inline constexpr u32 kInGameTaskSlot = 5;

} // namespace board::gameflow
