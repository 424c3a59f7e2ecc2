#pragma once

#include "game/program/players/player_record.h"

namespace board {

// The PlayerRecord fields of the damage mode and its reaction classes.
struct DamageField {
    static constexpr u32 kDamageClass = 0x54;
    static constexpr u32 kReactionKind = 0x55;
    static constexpr u32 kKnockbackKind = 0x57;
    static constexpr u32 kAnimateInHitStop = 0xC5;
    static constexpr u32 kPushDirection = 0x66;
    static constexpr u32 kCharacterByte6F = 0x6F;
    static constexpr u32 kCharacterByte70 = 0x70;
    static constexpr u32 kCounterHittable = 0xA9;
    static constexpr u32 kWakeUpMove = 0xAA;
    static constexpr u32 kTumbling = 0xAD; // keepOnScreen does not push the opponent
    static constexpr u32 kShakeOffset = 0xD4;
    static constexpr u32 kOutOfHits = 0xD6;
    static constexpr u32 kDownTimer = 0xDF;
    static constexpr u32 kOpponentCrouchHint = 0xED;
    static constexpr u32 kEventCode = 0x114;
    static constexpr u32 kCpuByte201 = 0x201;
    static constexpr u32 kCpuWord202 = 0x202;
    static constexpr u32 kCpuWord206 = 0x206;
    static constexpr u32 kAiGuardMode = 0x214;
    static constexpr u32 kSpecialLatch23A = 0x23A;
    static constexpr u32 kProjectileCancel = 0x23B;
    static constexpr u32 kSlidMoved = 0x23D; // a slide step moved the player this frame
    static constexpr u32 kHitTestDelay = 0x23F;
    static constexpr u32 kGuardRecoveryDelay = 0x24B;
    static constexpr u32 kGuardDamage = 0x24D;
    static constexpr u32 kGuardDamageTotal = 0x24F;
    static constexpr u32 kOnceEffectB = 0x250; // once-flags of the reaction effects
    static constexpr u32 kOnceEffectA = 0x251;
    static constexpr u32 kOnceEffectTriple = 0x252;
    static constexpr u32 kThrowInputDelay = 0x256;
    static constexpr u32 kHeavyKnockdown = 0x258;
    static constexpr u32 kInvulnerableTimer = 0x25D;
    static constexpr u32 kHitKind = 0x25F;
    static constexpr u32 kSlideStep = 0x268; // word
    static constexpr u32 kStunBonus = 0x26A;
    static constexpr u32 kStunBonusShare = 0x26B;
    static constexpr u32 kCounterHit = 0x26C;
    static constexpr u32 kRecoveryRow = 0x26D;
    static constexpr u32 kByte270 = 0x270;
    static constexpr u32 kSequenceCounterHit = 0x273;
    static constexpr u32 kByte274 = 0x274;
    static constexpr u32 kGuardDelayCap = 0x278;
    static constexpr u32 kLyingDown = 0x279;
    static constexpr u32 kRecoveryLatch = 0x27A;
    static constexpr u32 kAfterDizzy = 0x28A;
    static constexpr u32 kTimedDamageA = 0x284;
    static constexpr u32 kTimedDamageB = 0x285;
    static constexpr u32 kTimedDamageC = 0x28F;
    static constexpr u32 kBlockStreak = 0x297;
    static constexpr u32 kGuardCrushCount = 0x299;
    static constexpr u32 kLastGuardDamage = 0x29A;
    static constexpr u32 kSlot10Byte29E = 0x29E;
    static constexpr u32 kKnockbackRow = 0x29F;
    static constexpr u32 kByte2AF = 0x2AF;
    static constexpr u32 kByte2C0 = 0x2C0;
    static constexpr u32 kByte2C1 = 0x2C1;
    static constexpr u32 kGuardPushActive = 0x2C3;
    static constexpr u32 kKnockedOut = 0x2CA;
    static constexpr u32 kStunDecayTimer = 0x2CB;
    static constexpr u32 kStunCounter = 0x2CC;
    static constexpr u32 kStunned = 0x2CE;
    static constexpr u32 kByte32A = 0x32A;
    static constexpr u32 kByte32D = 0x32D;
    static constexpr u32 kKoVoicePlayed = 0x32E;
    static constexpr u32 kDizzyTimer = 0x3A; // word; also the block's push-dust word
    static constexpr u32 kPressedHigh = 0x379;
    static constexpr u32 kReleasedHigh = 0x37B;
};

// Work-RAM bytes of the damage mode (A5 offsets).
struct DamageGlobals {
    static constexpr s32 kFirstHitDone = 0x135;
    static constexpr s32 kGameMode = 0xAC;
    static constexpr s32 kPairRecordA = 0x156;
    static constexpr s32 kPairRecordB = 0x158;
};

} // namespace board
