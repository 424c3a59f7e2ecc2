#pragma once

#include "game/program/players/player_record.h"

namespace board {

// Work-RAM globals of the hit system (A5 offsets).
struct HitGlobals {
    static constexpr s32 kCurrentHitter = -0x7470;
    static constexpr s32 kCurrentTarget = -0x746E;
    static constexpr s32 kCurrentAttacker = -0x746C;
    static constexpr s32 kCurrentDefender = -0x746A;
    static constexpr s32 kBoxIndexScratch = -0x7468;
    static constexpr s32 kDamageAmount = -0x7464;
    static constexpr s32 kCounterHitNow = -0x7456;
    static constexpr s32 kHitAbsorbed = -0x7454;
    static constexpr s32 kCounterKnockdown = -0x7452;
    static constexpr s32 kPaletteBase = -0x40C0;
    static constexpr s32 kDamageSetting = 0xA1;
    static constexpr s32 kRoundFlow107 = 0x107;
    static constexpr s32 kSlowMotionSteps = 0x11C;
    static constexpr s32 kSlowMotionDelay = 0x11D;
    static constexpr s32 kSlowMotionPeriod = 0x11E;
    static constexpr s32 kKnockOutKind = 0x12B;
    static constexpr s32 kScoringOff = 0x141;
    static constexpr s32 kWinnerSide = 0x144;
    static constexpr s32 kKnockOutIntensity = 0x148;
    static constexpr s32 kPairRecordA = 0x156;
    static constexpr s32 kPairRecordB = 0x158;
    static constexpr s32 kSavedA6 = 0x1A8; // long
    static constexpr s32 kBlockedHit = 0x1AF;
    static constexpr s32 kMiddleLayerX = 0x292;
    static constexpr s32 kObjectListSide0 = 0x6FCE; // entries downward, count at kObjectCountSide0
    static constexpr s32 kObjectListSide1 = 0x6FFE;
    static constexpr s32 kObjectCountSide0 = 0x6EBD;
    static constexpr s32 kObjectCountSide1 = 0x6EBE;
    static constexpr s32 kGaugeModePairOrder = 0xB9;
};

// The record a word of the hit globals holds (the current attacker, defender and so on).
inline BoardAddress hitGlobalRecord(s32 global) {
    return addressFromWord(read16(playerGlobal(global)));
}
inline void setHitGlobalRecord(s32 global, BoardAddress record) {
    write16(playerGlobal(global), wordFromAddress(record));
}

} // namespace board
