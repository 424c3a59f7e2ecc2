/*
 * Turns a player record number into its work RAM address; records lie kPlayerRecordSize apart and
 * the number is not range-checked.
 */
#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

constexpr BoardAddress playerRecordAddress(u32 record) {
    return workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(record * kPlayerRecordSize));
}

} // namespace board
