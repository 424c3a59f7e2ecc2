#include "game/program/base/work_ram_access.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;

namespace {

constexpr u32 kSteerStep = 0x40000; // 4 pixels a frame

} // namespace

void steerInAir() {
    s32 direction = 0;
    if (selfIsCpu()) {
        direction = read16(selfOpponent() + S28::kX) < self16(S28::kX) ? -1 : 1;
    } else {
        const u16 stick = self16(S28::kRawInput) & 3;
        direction = (stick & 2) != 0 ? -1 : stick != 0 ? 1 : 0;
    }
    setSelf32(S28::kPosX, self32(S28::kPosX) + static_cast<u32>(direction * static_cast<s32>(kSteerStep)));
}

} // namespace board
