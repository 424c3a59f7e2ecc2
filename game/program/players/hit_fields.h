#pragma once

#include "game/program/players/player_record.h"

namespace board {

// The fields of PlayerRecord and of the pooled objects that the hit system reads and writes.
struct HitField {
    static constexpr u32 kFamilyCode = 0x08; // 0 for players, nonzero for pooled objects
    static constexpr u32 kGaugeAttack = 0x3E;
    static constexpr u32 kMoveByte3F = 0x3F;
    static constexpr u32 kVertSpeed = 0x46; // word of velY
    static constexpr u32 kWord52 = 0x52;
    static constexpr u32 kReactionKind = 0x55;
    static constexpr u32 kKnockbackKind = 0x57;
    static constexpr u32 kAttackContact = 0x5B;
    static constexpr u32 kPushDirection = 0x66;
    static constexpr u32 kHitStopByOwner = 0x68;
    static constexpr u32 kCharacterByte6A = 0x6A;
    static constexpr u32 kProjectileLink = 0xA4;
    static constexpr u32 kHitPassSkip = 0xA8;
    static constexpr u32 kFinishKind = 0xB4;
    static constexpr u32 kCollisionClass = 0xBD;
    static constexpr u32 kCounterGroupByte = 0xC7; // signed: the frame's extra group byte
    static constexpr u32 kFrameBoxIndices = 0xC8;  // body boxes 0-2, then the push box +0xCB
    static constexpr u32 kPushBoxIndex = 0xCB;
    static constexpr u32 kPower = 0xCC;
    static constexpr u32 kOutOfCollision = 0xD6;
    static constexpr u32 kSlowOnHit = 0xD7;
    static constexpr u32 kHitByAttack = 0xD8;
    static constexpr u32 kDownHitMode = 0xDD;
    static constexpr u32 kNoPush = 0xDE;
    static constexpr u32 kDownTimer = 0xDF;
    static constexpr u32 kHitByObject = 0xE0;
    static constexpr u32 kBoxesHit = 0xEA;
    static constexpr u32 kObjectOwner = 0x36;
    static constexpr u32 kHitsLeft = 0x50;
    static constexpr u32 kCapturedProjectile = 0x6E;
    static constexpr u32 kStrengthCode = 0x72;
    static constexpr u32 kScore = 0x110;
    static constexpr u32 kBestCombo = 0x115;
    static constexpr u32 kLargeKnockOut = 0x122;
    static constexpr u32 kProjectileCount = 0x238;
    static constexpr u32 kProjectileContact = 0x239;
    static constexpr u32 kReactionByte23A = 0x23A;
    static constexpr u32 kProjectileCancel = 0x23B;
    static constexpr u32 kGuardRecoveryDelay = 0x24B;
    static constexpr u32 kGuardDamage = 0x24D;
    static constexpr u32 kGuardDamageTotal = 0x24F;
    static constexpr u32 kByte258 = 0x258;
    static constexpr u32 kLastHitNumber = 0x25A; // + attacker slot
    static constexpr u32 kInvulnerableTimer = 0x25D;
    static constexpr u32 kHitKind = 0x25F;
    static constexpr u32 kStunBonus = 0x26A;
    static constexpr u32 kStunBonusShare = 0x26B;
    static constexpr u32 kCounterHit = 0x26C;
    static constexpr u32 kGuardCrushBits = 0x26E;
    static constexpr u32 kByte270 = 0x270;
    static constexpr u32 kBlockTimer = 0x278;
    static constexpr u32 kLyingDown = 0x279;
    static constexpr u32 kByte27E = 0x27E;
    static constexpr u32 kByte27F = 0x27F;
    static constexpr u32 kHitByGaugeAttack = 0x28D;
    static constexpr u32 kCancelWindow = 0x28E;
    static constexpr u32 kDamageMultiplier = 0x294;
    static constexpr u32 kBlockStreak = 0x297;
    static constexpr u32 kPushContact = 0x298;
    static constexpr u32 kLastGuardDamage = 0x29A;
    static constexpr u32 kPushOrderSwap = 0x29D;
    static constexpr u32 kKnockbackRow = 0x29F;
    static constexpr u32 kKoTimersStarted = 0x2A4;
    static constexpr u32 kObjectHitThisFrame = 0x2A5;
    static constexpr u32 kKnockedOut = 0x2CA;
    static constexpr u32 kStunDecayTimer = 0x2CB;
    static constexpr u32 kStunCounter = 0x2CC;
    static constexpr u32 kStunned = 0x2CE;
    static constexpr u32 kStunnedB = 0x2CF;
    static constexpr u32 kAttackBoxCentreX = 0x2DA;
    static constexpr u32 kHurtBoxCentreX = 0x2DC;
    static constexpr u32 kAttackBoxCentreY = 0x2DE;
    static constexpr u32 kHurtBoxCentreY = 0x2E0;
    static constexpr u32 kBodyBoxDistance = 0x2E2; // three words
    static constexpr u32 kBodyBoxCentres = 0x2E8;  // three groups of four words
    static constexpr u32 kComboDisplay = 0x329;
};

// An AttackRecord: 32 bytes, its HitBox first.
struct AttackRecord {
    static constexpr u32 kDamageClass = 0x08;
    static constexpr u32 kKnockbackKind = 0x09;
    static constexpr u32 kReactionParameter = 0x0A;
    static constexpr u32 kPushDirectionMode = 0x0B;
    static constexpr u32 kStun = 0x0C;
    static constexpr u32 kReactionKind = 0x0D;
    static constexpr u32 kHitNumber = 0x0E;
    static constexpr u32 kSparkParameter = 0x0F;
    static constexpr u32 kHitStop = 0x10;
    static constexpr u32 kGaugeGain = 0x11;
    static constexpr u32 kChip = 0x12;
    static constexpr u32 kAttackKind = 0x13;
    static constexpr u32 kSparkKind = 0x14;
    static constexpr u32 kGuardBreak = 0x15;
    static constexpr u32 kFinishKind = 0x16;
    static constexpr u32 kKnockOutEffect = 0x17;
    static constexpr u32 kRandomRow = 0x18;
    static constexpr u32 kPriority = 0x19;
    static constexpr u32 kGuardValue = 0x1A;
    static constexpr u32 kStunBonus = 0x1B;
    static constexpr u32 kFallParameter = 0x1C;
    static constexpr u32 kComboRow = 0x1D;
    static constexpr u32 kSize = 0x20;
};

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
