#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

constexpr BoardAddress playerRecordAddress(u32 record) {
    return workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(record * kPlayerRecordSize));
}

// A coordinate frame block (A5-0x4100, A5+0x200, A5+0x280, A5+0x300).
struct CoordinateFrameBlock {
    static constexpr u32 kXWhole = 0x12; // word
};

} // namespace board
