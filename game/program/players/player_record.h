#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"

namespace board {

// Work-RAM globals of the player core (A5 offsets).
struct PlayerGlobals {
    static constexpr s32 kRoundPhase = 0x0C;
    static constexpr s32 kPlayersDoneMask = 0x10B;
    static constexpr s32 kWinnerSides = 0x10C;
    static constexpr s32 kTimeOver = 0x10D;
    static constexpr s32 kRoundNotInPlay = 0x10E;
    static constexpr s32 kRoundOver = 0x8A;
    static constexpr s32 kPlayersHalted = 0x8B;
    static constexpr s32 kStageNumber = 0x100;
    static constexpr s32 kFightState = 0x138;
    static constexpr s32 kPlayersHaltedB = 0x15C;
    static constexpr s32 kNoMatchupVariant = 0x15D;
    static constexpr s32 kPlayerOrderIndex = -0x6124;
    static constexpr s32 kPlayerOrder = -0x6120;
    static constexpr s32 kInputHistorySide0 = -0x6118;
    static constexpr s32 kInputHistoryOther = -0x5F18;
    static constexpr s32 kReachTableSide0 = -0x5D18;
    static constexpr s32 kReachTableSide1 = -0x5CB8;
    static constexpr s32 kProjectileSlotsSide0 = 0x1400;
    static constexpr s32 kProjectileSlotsSide1 = 0x2000;
};

inline BoardAddress playerRecord(u32 index) {
    return workRamGlobal(kPlayerRecordBase + static_cast<s32>(index * kPlayerRecordSize));
}
inline BoardAddress playerGlobal(s32 offset) {
    return workRamGlobal(offset);
}

// The state long as one value: routine + 0x100 mode + 0x10000 action + 0x1000000 sub-state.
inline void setPlayerState(u32 state) {
    setSelf32(PlayerField::kRoutine, state);
}
inline u16 playerStateWord() {
    return self16(PlayerField::kRoutine);
}
inline BoardAddress opponentOf(BoardAddress record) {
    return addressFromWord(read16(record + PlayerField::kOpponent));
}
inline BoardAddress selfOpponent() {
    return opponentOf(gCpu.A6);
}
inline bool selfIsCpu() {
    return self8(PlayerField::kCpuControlled) != 0;
}
inline u8 selfSlot() {
    return self8(PlayerField::kCharacterSlot);
}
inline u16 fightState() {
    return read16(playerGlobal(PlayerGlobals::kFightState));
}
inline u8 globalByte(s32 offset) {
    return read8(playerGlobal(offset));
}

} // namespace board
