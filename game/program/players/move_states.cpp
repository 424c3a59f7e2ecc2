/*
 * Switches a player between the basic states, such as neutral, crouch, guard and form change, by
 * pairing a state value with an animation and clearing what the last move left behind. Most moves
 * end through returnToNeutral or enterPlayerState04. Both apply a pending slot toggle, then run
 * resetPlayerMoveState, then settle the combo counters. The toggle has to come first, because the
 * reset clears its flag.
 */
#include "game/program/base/setting_switches.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"

namespace board {

namespace {

using F = PlayerField;

// Bits 17 and 19, the two slots that change into each other.
constexpr u32 kSlot17And19Mask = 0x000A0000;

bool isFormChangeSlot(u8 slot) {
    return (kSlot17And19Mask >> (slot & 31)) & 1;
}

// The combo score is awarded before kComboCount is cleared; in the other order the count would
// already be gone.
void clearNeutralCounters() {
    awardComboScore();
    setSelf32(F::kLongB0, 0);
    clearSelfBytes({F::kComboCount, F::kByte5D, F::kByte23A});
}

} // namespace

// Clears the leftovers of a move in both the player's and the opponent's record. It leaves D0 at 0
// and the opponent in A4.
void resetPlayerMoveState() {
    const BoardAddress o = selfOpponent();
    gCpu.A4 = o;
    // Resolves the opponent's mark: kByte32D takes it out of collision, a mark of 3 does so too
    // and is cleared, and a mark of 1 moves on to 2.
    if (read8(o + F::kByte270) != 0) {
        if (read8(o + F::kByte32D) != 0) {
            write8(o + F::kOutOfCollision, 1);
        } else if (read8(o + F::kByte270) == 3) {
            write8(o + F::kByte270, 0);
            write8(o + F::kOutOfCollision, 1);
        }
        if (read8(o + F::kByte270) == 1)
            write8(o + F::kByte270, 2);
    }
    // This comes after the mark step and overrides it, ending with the mark cleared.
    if (read8(o + F::kByte32A) != 0) {
        write8(o + F::kOutOfCollision, 1);
        write8(o + F::kByte270, 0);
        write8(o + F::kByte32A, 0);
    }
    write8(o + F::kStunBonus, 0);
    write8(o + F::kStunBonusShare, 0);
    clearSelfBytes({F::kAirborne, F::kKnockedOut, F::kExclusiveRun, F::kTumbling, F::kProjectileContact,
                    F::kSlidMoved, F::kCancelKeepB});
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0);
    clearSelfBytes({F::kBasicStarted, F::kByte249, F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple,
                    F::kRollBackward, F::kHeldByOther, F::kChained, F::kHeavyKnockdown, F::kByte0CE});
    setSelf16(F::kContactByAttacker, 0);
    // Discards any pending toggle, so a caller that wants it must run applyPendingSlotToggle
    // beforehand.
    clearSelfBytes({F::kByte282, F::kPendingSlotToggle, F::kByte2AC, F::kHitByGaugeAttack, F::kGaugeAttack});
    setSelf16(F::kPosY, 0);
    clearSelfBytes({F::kForceStrong,     F::kTimer291,         F::kDamageMultiplier, F::kByte295,
                    F::kAiMoveCode,      F::kAiGuardMode,      F::kByte217,          F::kEscapeInput,
                    F::kOutOfCollision,  F::kHitKind,          F::kCounterHit,       F::kSequenceCounterHit,
                    F::kBlockStreak,     F::kGuardDamageTotal, F::kCameraHold,       F::kNoPush,
                    F::kDownHitMode,     F::kProjectileCancel, F::kByte2C1,          F::kByte270,
                    F::kByte32A,         F::kHitPassSkip,      F::kByte274,          F::kByte2AF,
                    F::kGuardPushActive, F::kByte23A,          F::kRecoveryLatch});
    setSelf16(F::kShakeOffset, 0);
    clearSelfBytes({F::kByte2C5, F::kByte27E, F::kPower, F::kOpponentCrouchHint, F::kByte2D9, F::kByte328,
                    F::kByte124, F::kByte32D});
    if (selfSlot() == 28)
        clearSelfBytes({F::kCharacterByte6F, F::kCharacterByte70});
    setSelf8(F::kPaletteEffect, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    // Each flag survives while gauge mode runs: the player's own mode protects kCounterHittable,
    // the opponent's protects kScoredByStrength.
    if (self8(F::kGaugeModeActive) == 0)
        setSelf8(F::kCounterHittable, 0);
    if (read8(o + F::kGaugeModeActive) == 0)
        setSelf8(F::kScoredByStrength, 0);
    gCpu.D0 = 0;
    gCpu.A4 = o;
}

// The caller passes the animation in D0, which is used first because resetPlayerMoveState zeroes
// it.
void setPlayerNeutral() {
    startPlayerAnimationSet0();
    setPlayerState(0x00000002);
    setSelf8(F::kCrouchPosture, 0);
    resetPlayerMoveState();
    clearNeutralCounters();
}

void returnToNeutral() {
    applyPendingSlotToggle();
    gCpu.D0 = 0;
    setPlayerNeutral();
}

// The crouching counterpart of returnToNeutral. The posture flag stays 1 because the reset does
// not touch it.
void enterPlayerState04() {
    applyPendingSlotToggle();
    setPlayerState(0x04000002);
    setSelf8(F::kCrouchPosture, 1);
    resetPlayerMoveState();
    clearNeutralCounters();
    startTable0Animation(1);
}

void applyPendingSlotToggle() {
    if ((self8(F::kPendingSlotToggle) & 1) == 0)
        return;
    // The request is dropped even for slots that have no second form.
    setSelf8(F::kPendingSlotToggle, 0);
    if (!isFormChangeSlot(selfSlot()))
        return;
    // XOR with 2 swaps 17 and 19. The slot is written before the tables and boxes are reloaded.
    setSelf8(F::kCharacterSlot, selfSlot() ^ 2);
    loadCharacterTables();
    reloadCharacterBoxes();
}

// Sub-state 0 swaps the slot once; later frames wait for the animation to end or for an
// interruption.
void runFormChange() {
    if (!isFormChangeSlot(selfSlot()))
        return;
    if (self8(F::kSubState) == 0) {
        setSelf8(F::kSubState, 2);
        // Without this, a pending toggle would swap the slot back when returnToNeutral runs.
        setSelf8(F::kPendingSlotToggle, 0);
        setSelf8(F::kCharacterSlot, selfSlot() ^ 2);
        loadCharacterTables();
        reloadCharacterBoxes();
        return startTable0Animation(0x30);
    }
    if (signExtendByte(self8(F::kAnimationEnded)) < 0)
        return returnToNeutral();
    // Only a human can break out, and the order gives a throw priority over an attack and an
    // attack over guarding.
    if (!selfIsCpu()) {
        testThrowInput();
        if (gCpu.D0 != 0)
            return enterThrowMode();
        anyButtonPressed();
        if (gCpu.D0 != 0)
            return startNormalAttack();
        testProximityGuard();
        if (gCpu.D0 != 0)
            return enterGuard();
    }
    // A change of side during the animation also ends the form change.
    if (self8(F::kFacing) != self8(F::kSavedFacing))
        return enterRoundEnd();
    stepPlayerAnimation();
}

// A human in slot 10 enters neutral with animation 0x30 instead of 0.
void returnToNeutralAfterSpecial() {
    if (!selfIsCpu() && selfSlot() == 10) {
        gCpu.D0 = 0x30;
        return setPlayerNeutral();
    }
    returnToNeutral();
}

// Direction bit 2 chooses the crouching guard, with its own state, posture flag and animation.
void enterGuard() {
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kByteD2, 0);
    if ((self16(F::kDirectionInput) & 4) == 0) {
        setSelf8(F::kCrouchPosture, 0);
        setPlayerState(0x000C0002);
        return startTable0Animation(0x15);
    }
    setSelf8(F::kCrouchPosture, 1);
    setPlayerState(0x040C0002);
    startTable0Animation(0x18);
}

void enterStandUp() {
    setPlayerState(0x04020002);
    setSelf8(F::kCrouchPosture, 0);
    startTable0Animation(4);
}

void enterCrouchDown() {
    setPlayerState(0x00020002);
    setSelf8(F::kCrouchPosture, 0);
    // The move state is reset on the way down only when the setting is on; enterPlayerState04 does
    // its own reset regardless.
    testSetting3Bit6();
    if (gCpu.flagResult != 0)
        resetPlayerMoveState();
    startTable0Animation(7);
}

void setByte0DBySideAndState() {
    // Fight state 3 with side 1 reads entry 7; the mask keeps the index within 16 entries.
    const u32 i = (fightState() * 2u + self8(F::kSideIndex)) & 15;
    setSelf8(F::kPaletteNumber, read8(playersData(PlayersData::kSideByte0DTable) + i));
}

// The amount arrives in the low byte of D8. A limit of 190 raised by 20 gives 210 and is stored as
// 200.
void raiseStunLimit() {
    const u8 sum = static_cast<u8>(self8(F::kStunLimit) + lowByte(gCpu.D8));
    setSelf8(F::kStunLimit, sum > 200 ? 200 : sum);
}

// Effects 0, 2, 4 and 6 stay; others are cleared.
void keepBasicPaletteEffect() {
    const u8 effect = self8(F::kPaletteEffect);
    if (effect != 0 && effect != 2 && effect != 4 && effect != 6)
        setSelf8(F::kPaletteEffect, 0);
}

void clearPlayerMotion() {
    clearSelfBytes({F::kCounterHittable, F::kSlidMoved});
    setSelf16(F::kSlideStep, 0);
    setSelf8(F::kScoredByStrength, 0);
    // With the timer at zero, selectNearestOpponent chooses again at its next call instead of
    // waiting out the old interval.
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write8(playerRecord(n) + F::kOpponentReselectTimer, 0);
    clearSelfBytes({F::kOutOfCollision, F::kInvulnerableTimer, F::kDamageMultiplier, F::kThrowInputDelay,
                    F::kByte2AC, F::kCameraHold, F::kNoPush, F::kDownHitMode, F::kByte2C0, F::kByte2C1,
                    F::kByte274, F::kByte2AF, F::kOnceEffectTriple, F::kByte2C5, F::kStunRecovery, F::kPower,
                    F::kOpponentCrouchHint, F::kByte2D9, F::kByte328});
    setSelf32(F::kVelX, 0);
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kVelY, 0);
    setSelf32(F::kAccelY, 0);
    setSelf8(F::kHitPassSkip, 0);
    const BoardAddress o = selfOpponent();
    write8(o + F::kStunBonus, 0);
    write8(o + F::kStunBonusShare, 0);
}

// For each active record whose current frame carries no attack, clears that attacker's hit flag in
// the records it can hit.
void clearHitFlagsOfIdleAttackers() {
    const bool fightState0 = fightState() == 0;
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress record = playerRecord(n);
        // The first byte is tested first, so the frame pointer of an inactive record is never
        // followed.
        if (read8(record) == 0 || read8(read32(record + F::kFramePointer) + 9) != 0)
            continue;
        // Records 0 and 2 use field 0x25A, records 1 and 3 use 0x25B. Record 1 thus clears 0x25B
        // in records 2 and 3, and in record 0 only during fight state 0.
        const u32 field = (n == 0 || n == 2) ? 0x25A : 0x25B;
        if (n < 2) {
            if (fightState0)
                write8(playerRecord(1 - n) + field, 0);
            write8(playerRecord(2) + field, 0);
            write8(playerRecord(3) + field, 0);
        } else {
            write8(playerRecord(0) + field, 0);
            write8(playerRecord(1) + field, 0);
        }
    }
}

} // namespace board
