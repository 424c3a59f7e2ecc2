/*
 * Runs the per-frame logic of throwing, being thrown, rolling out of a fall and taking damage over
 * time, for the player record in A6. The thrown mode and the roll each pick a routine from a small
 * table by a state byte in the record, and those routines move the byte on. Timed damage is
 * separate: it counts down in its own three bytes and may end in a dizzy fall or a knock-out.
 * Calls that may change A6 go through keepingA6, since the accessors that follow need the record
 * there. Both the escape window and the roll count in the same kWindow byte.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

using T = ThrowField;

constexpr u16 kSharedGaugeCost = 72;
constexpr u8 kThrowEscapeWindow = 8;
constexpr u8 kLastPeriodFrames = 24;

// Calls `routine` and puts A6 back.
void keepingA6(Routine routine) {
    const BoardAddress a6 = gCpu.A6;
    routine();
    gCpu.A6 = a6;
}

void lowerGaugeBy72(BoardAddress record) {
    // The subtraction is done in 32 bits so that a gauge below 72 goes negative and is held at 0
    // instead of wrapping: 50 gives 0 and 100 gives 28.
    const s32 g = static_cast<s16>(read16(record + F::kGauge)) - kSharedGaugeCost;
    write16(record + F::kGauge, static_cast<u16>(g < 0 ? 0 : g));
}

// Two or three buttons of one group newly pressed this frame.
bool escapeButtons(u8 pressedHigh) {
    // The mask drops bits 3 and 7, so those two neither help nor spoil an escape. The eight values
    // are every way of having two or three bits in one half and none in the other.
    switch (pressedHigh & 0x77) {
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x30:
    case 0x50:
    case 0x60:
    case 0x70:
        return true;
    default:
        return false;
    }
}

// The answer goes out both in D0 and as the flags. It is 1 just when a knock-out effect was
// started.
void answerTimedDamage(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}

void clearTimedDamage() {
    // A zero in kTimedDamageB is what makes tickDamageOverTime return early, so this stops the
    // damage.
    clearSelfBytes({F::kTimedDamageA, F::kTimedDamageB, F::kTimedDamageC});
}

// The last tick has passed: the player falls dizzy.
void endTimedDamage(BoardAddress opponent) {
    clearTimedDamage();
    setPlayerState(0x00000202);
    setSelf8(F::kReactionKind, 13);
    setSelf8(F::kKnockedOut, 1);
    setSelf8(F::kStunned, 1);
    setSelf8(F::kStunDecayTimer, 0);
    setSelf8(F::kStunCounter, 0);
    // The player falls the way the opponent is facing.
    setSelf8(F::kPushDirection, read8(opponent + F::kFacing));
    setSelf8(F::kKnockbackKind, 0);
    gCpu.A4 = opponent;
    keepingA6(&requestSideSound203ByA4);
    answerTimedDamage(0);
}

// A tick took the last of the vitality.
void knockOutByTimedDamage(BoardAddress opponent) {
    setPlayerState(0x00000202);
    setSelf8(F::kReactionKind, 13);
    setSelf8(F::kKnockedOut, 1);
    const u8 value = self8(F::kTimedDamageValue);
    // With bit 1 of the side index set, both records of the first pair get the finish kind;
    // otherwise the opponent alone gets it.
    if ((self8(F::kSideIndex) & 2) != 0) {
        write8(playerRecord(0) + F::kFinishKind, value);
        write8(playerRecord(1) + F::kFinishKind, value);
    } else {
        write8(opponent + F::kFinishKind, value);
    }
    // A player knocked out while holding the opponent must let go. The opponent is sent into a
    // fall of its own, pushed against its facing, and both holding bytes are cleared.
    if (self8(F::kHoldingOpponent) != 0) {
        write32(opponent + F::kRoutine, 0x00020202);
        write8(opponent + F::kKnockbackKind, 0);
        write8(opponent + F::kDamageClass, 4);
        write8(opponent + F::kReactionKind, 15);
        setSelf8(F::kHoldingOpponent, 0);
        write8(opponent + F::kHoldingOpponent, 0);
        write8(opponent + F::kCameraExcluded, 0);
        write8(opponent + F::kPushDirection, read8(opponent + F::kFacing) ^ 1);
        write8(opponent + F::kByte23A, 0);
        setSelf8(F::kKnockedOut, 1);
    }
    write8(opponent + F::kPaidStrength, static_cast<u8>(value * 2 - 20));
    clearTimedDamage();
    // D0 is cleared before the call because it is read as the answer right after it; 0 means no
    // effect is to be started.
    gCpu.D0 = 0;
    keepingA6(&testKnockOut);
    if (gCpu.D0 == 0)
        return answerTimedDamage(0);
    // The kind must be in the global before the effect is spawned, as it ends up as the effect's
    // subtype.
    write8(wramAddress(WorkRamGlobals::kKnockOutKind), read8(opponent + F::kLargeKnockOut) != 0 ? 8 : 0);
    const BoardAddress a6 = gCpu.A6;
    // The effect is spawned for the opponent, so A6 points to that record during the call and is
    // put back before the answer is given.
    gCpu.A6 = opponent;
    spawnKnockOutEffect();
    gCpu.A6 = a6;
    answerTimedDamage(gCpu.flagResult != 0 ? 1 : 0);
}

// --- the thrown mode ---

void runThrowEscapeWindow() {
    if (static_cast<s16>(self16(F::kVitality)) < 0 || self8(T::kWindow) == 0)
        return;
    // The count drops before any test, so a window of 8 gives eight tests and the last one sees
    // `left` at 0.
    const u8 left = static_cast<u8>(self8(T::kWindow) - 1);
    setSelf8(T::kWindow, left);
    bool escape = false;
    if (selfIsCpu()) {
        // A computer player gets a single random draw, on the window's last frame. Drawing on
        // other frames would change both its odds and the random sequence.
        if (left == 0) {
            gCpu.A1 = playersData(PlayersData::kThrowEscapeBitTable);
            keepingA6(&testRandomBit);
            escape = gCpu.flagResult != 0;
        }
    } else {
        escape = (self16(F::kDirectionInput) & 3) != 0 && escapeButtons(self8(F::kPressedHigh));
    }
    if (!escape)
        return;
    // This only records the escape; the state long stays as it is here and the window keeps
    // counting.
    setSelf8(F::kKnockedOut, 0);
    setSelf8(F::kEscapeInput, 1);
}

void startThrown() {
    // Moving to sub-state 2 makes this routine run once per throw; later frames go straight to the
    // escape window.
    setSelf8(F::kSubState, self8(F::kSubState) + 2);
    keepingA6(&requestSideSound241);
    clearSelfBytes(
        {F::kOutOfCollision, F::kInvulnerableTimer, F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple});
    if (self8(F::kByte25C) == 0)
        setSelf8(F::kPaletteEffect, 0);
    if (self8(F::kGaugeDrainTimer) != 0) {
        clearSelfBytes({F::kGaugeDrainTimer, F::kGaugeModeActive});
        // In fight state 6, side 1 also pays from record 0's gauge, in addition to its own.
        if (fightState() == 6 && self8(F::kSideIndex) == 1)
            lowerGaugeBy72(playerRecord(0));
        lowerGaugeBy72(gCpu.A6);
    }
    // The global is set on the first throw that finds it 0, so the event code 8 is written once
    // until something clears it. bothSidesAllowed leaves the record to write to in A0.
    if (byteAt(WorkRamGlobals::kFirstHitDone) == 0) {
        write8(wramAddress(WorkRamGlobals::kFirstHitDone), 0xFF);
        keepingA6(&bothSidesAllowed);
        write8(gCpu.A0 + F::kEventCode, 8);
    }
    setSelf8(T::kWindow, kThrowEscapeWindow);
    // The first test happens on this same frame, so the window stands at 7 when the frame ends.
    runThrowEscapeWindow();
}

// --- the recovery roll ---

void clearForRoll() {
    setSelf16(F::kPosY, 0);
    clearSelfBytes({F::kAirborne, F::kCounterHittable, F::kComboCount, F::kByte5D, F::kOnceEffectB,
                    F::kOnceEffectA, F::kOnceEffectTriple});
    setSelf32(F::kLongB0, 0);
    clearSelfBytes({F::kHitStopTimer, F::kByte282});
    setSelf16(F::kContactByAttacker, 0);
    clearSelfBytes({F::kCounterHit, F::kSequenceCounterHit, F::kCameraHold, F::kByte2C0, F::kOutOfCollision,
                    F::kByte270, F::kByte32A, F::kByte274, F::kByte2AF, F::kByte23A, F::kProjectileCancel});
}

void fallToRoll() {
    moveAirborneAndTestFloor();
    // Touching the floor counts as a landing only while moving down; otherwise the fall simply
    // continues.
    if (!(gCpu.flagCarry != 0 && static_cast<s32>(self32(F::kVelY)) < 0))
        return stepPlayerAnimation();
    setSelf8(F::kAction, 4);
    setSelf8(F::kHitTestDelay, 5);
    setSelf16(F::kY, self16(F::kFloorY));
    // The facing is restored before the roll speed is worked out below, which depends on its sign.
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    // This comes before clearForRoll, which sets the combo count to 0.
    keepingA6(&awardComboScore);
    clearForRoll();
    // From here kWindow counts roll cycles, at most four, and kRollSteps counts the twelve frames
    // of pause.
    setSelf8(T::kWindow, 4);
    setSelf8(T::kRollSteps, 12);
    setSelf8(F::kPaletteEffect, 0);
    setByte0DBySideAndState();
    keepingA6(&requestVoice230);
    u32 v = read32(playersData(PlayersData::kRollSpeedTable) + 4u * (selfSlot() & 31));
    // The table holds speeds for facing 0, so another facing turns the sign and a backward roll
    // turns it again. A stored -4 becomes 4 when facing 1, and -4 once more when rolling backward.
    if (self8(F::kFacing) != 0)
        v = 0u - v;
    u32 animation = kRollForwardAnimation;
    if (self8(F::kRollBackward) != 0) {
        v = 0u - v;
        animation = kRollBackwardAnimation;
    }
    setSelf32(F::kVelX, v);
    startTable0Animation(animation);
}

void rollPause() {
    const u8 was = self8(T::kRollSteps);
    setSelf8(T::kRollSteps, was - 1);
    if (was == 1) {
        setSelf8(F::kAction, 2);
        // After the pause this byte changes meaning: the 1 keeps the roll going through its first
        // cycle whatever the stick shows, so the shortest roll is two cycles.
        setSelf8(T::kRollSteps, 1);
    }
    stepPlayerAnimation();
}

void rollStep() {
    // The sign bit together with a timer of 1 marks the last frame of an animation cycle.
    if (static_cast<s8>(self8(F::kAnimationEnded)) < 0 && self8(F::kFrameTimer) == 1) {
        if (self8(T::kRollSteps) != 0)
            setSelf8(T::kRollSteps, self8(T::kRollSteps) - 1);
        const u8 was = self8(T::kWindow);
        setSelf8(T::kWindow, was - 1);
        if (was == 1) {
            clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kTumbling});
            setSelf8(F::kFacing, self8(F::kSavedFacing));
            // Returning here skips the movement, so the frame that stands the player up does not
            // shift it.
            return enterPlayerState04();
        }
    }
    // Forward alone keeps the roll going; anything else ends it with the current cycle.
    if ((self16(F::kDirectionInput) & 0x0F) != 2 && self8(T::kRollSteps) == 0)
        setSelf8(T::kWindow, 1);
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    stepPlayerAnimation();
}

} // namespace

void runThrowMode() {
    callCharacterRow(selfIsCpu() ? CharacterRow::throwRoutineRowCpu : CharacterRow::throwRoutineRowHuman);
    // Once the opponent is no longer held, the thrower is kept on screen by itself.
    if (self8(F::kHoldingOpponent) == 0)
        keepOnScreen();
}

// State bytes go up in twos: 0 selects the first row and 2 the second.
constexpr Routine kThrownRows[] = {&startThrown, &runThrowEscapeWindow};
constexpr RoutineTable kThrownTable{kThrownRows, "thrown mode sub-states"};

void runThrownMode() {
    kThrownTable.jump(self8(F::kSubState));
    keepPairOnScreen();
}

// The order in time is not the row order: action 0 falls, 4 pauses and 2 rolls.
constexpr Routine kRecoveryRows[] = {&fallToRoll, &rollStep, &rollPause};
constexpr RoutineTable kRecoveryTable{kRecoveryRows, "recovery roll actions"};

void runRecoveryMode() {
    kRecoveryTable.jump(self8(F::kAction));
    keepOnScreen();
}

void tickDamageOverTime() {
    if (roundHalted() || self8(F::kOnScreen) == 0 || playerStateWord() == 0x0602 ||
        playerStateWord() == 0x0402 || self8(F::kExclusiveRun) != 0 || self8(F::kTimedDamageB) == 0)
        return;
    const BoardAddress opponent = selfOpponent();
    const u8 next = static_cast<u8>(self8(F::kTimedDamageB) - 1);
    setSelf8(F::kTimedDamageB, next);
    if (next != 0) {
        // With no ticks left, the final period is cut short 24 frames in. From 60 that is when the
        // countdown reaches 36. A period of 24 frames or less never gets that far and ends at its
        // tick below.
        const u8 elapsed = static_cast<u8>(self8(F::kTimedDamageC) - next);
        if (self8(F::kTimedDamageA) == 0 && elapsed >= kLastPeriodFrames)
            return endTimedDamage(opponent);
        return answerTimedDamage(0);
    }
    const u16 d = self16(F::kTimedDamagePerTick);
    setSelf8(F::kLastTickDamage, d & 0xFF);
    // Vitality stops at -1, the knocked-out value every reader expects.
    const s32 v = static_cast<s16>(self16(F::kVitality)) - static_cast<s32>(static_cast<s16>(d));
    setSelf16(F::kVitality, static_cast<u16>(v < -1 ? -1 : v));
    // Exactly 0 survives, so a tick of 10 from 10 leaves the player standing until the next one.
    if (v < 0)
        return knockOutByTimedDamage(opponent);
    // The count is taken as signed so that a tick with none left gives -1 and ends the damage. A
    // result of 0 still reloads the countdown for one last period.
    const s8 ticks = static_cast<s8>(self8(F::kTimedDamageA) - 1);
    setSelf8(F::kTimedDamageA, static_cast<u8>(ticks));
    if (ticks < 0)
        return endTimedDamage(opponent);
    setSelf8(F::kTimedDamageB, self8(F::kTimedDamageC));
    answerTimedDamage(0);
}

void writeThrowTables() {
    // The roll's speed as stored for facing 0: six pixels a frame, slower for the heavy slots.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        s32 pixels = -6;
        if (slot == 6)
            pixels = -5;
        else if (slot == 8 || slot == 16)
            pixels = -4;
        else if (slot == 21)
            pixels = -3;
        // One pixel is 65536 in 16.16, so slot 6 stores -5 as 0xFFFB0000. Entries are four bytes
        // apart, as fallToRoll reads them.
        writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kRollSpeedTable + 4 * slot,
                           static_cast<u32>(pixels * 65536));
    }
}

} // namespace board
