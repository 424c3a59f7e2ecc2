#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/players_local.h"

namespace board {

namespace {

using F = PlayerField;
using Dmg = DamageField;

// The team of each side by fight state (rows of four sides), then the same in game mode 2;
// -1 is a side that takes no part.
constexpr s8 kSidePermissionTable[32] = {
    0, 1, -1, -1, 0, -1, 1, 1, -1, 1, 0, 0, 0, 0, 1, -1, //
    0, 1, -1, -1, 0, -1, 1, 1, -1, 1, 0, 0, 1, 1, 0, -1,
};

s8 sideTeam() {
    u32 i = 2u * fightState() + (globalByte(DamageGlobals::kGameMode) == 2 ? 16 : 0);
    i = (i & ~0xFFu) | ((i + self8(F::kSideIndex)) & 0xFF);
    return i < 32 ? kSidePermissionTable[i] : -1;
}

BoardAddress pairRecord(s32 global) {
    return addressFromWord(read16(playerGlobal(global)));
}

} // namespace

void sideActionAllowed() {
    gCpu.flagResult = sideTeam();
}

void bothSidesAllowed() {
    const s8 team = sideTeam();
    gCpu.A0 = pairRecord(team != 0 ? DamageGlobals::kPairRecordA : DamageGlobals::kPairRecordB);
    gCpu.flagResult = team;
}

void pickOtherPairRecord() {
    gCpu.A0 = pairRecord(sideTeam() == 0 ? DamageGlobals::kPairRecordA : DamageGlobals::kPairRecordB);
}

void resetReactionTimer() {
    const BoardAddress r = gCpu.A4;
    if (read32(r + F::kRoutine) != 0x02020202 || static_cast<s16>(read16(r + F::kVitality)) < 0 ||
        read8(r + F::kAirborne) != 0 || read8(r + Dmg::kDamageClass) != 0 || read8(r + F::kFrameTimer) < 10)
        return;
    write8(r + 0x5B, 0);
    write8(r + F::kFrameTimer, 30);
}

void resetOpponentReactionTimers() {
    const BoardAddress a4 = gCpu.A4;
    auto reset = [](BoardAddress record) {
        gCpu.A4 = record;
        resetReactionTimer();
    };
    switch (fightState()) {
    case 0:
        reset(selfOpponent());
        break;
    case 2:
    case 4:
        reset(playerRecord(2));
        reset(playerRecord(3));
        break;
    case 6:
        reset(playerRecord(2));
        break;
    default:
        break;
    }
    gCpu.A4 = a4;
}

} // namespace board
