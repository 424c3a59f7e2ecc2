/*
 * Runs a player's reaction to a hit or a block, from the first frame until control returns. The
 * player is the record in A6, and the phase lies in kAction and kSubState, which move in steps of
 * two. startDamage sets up the reaction by its kind, the hit stop routines count down the freeze,
 * runDamageClass plays the movement, and endDamage clears the state and picks what comes next.
 * Called routines pass results through A0, D0 and flagResult, so these must be read before another
 * call changes them.
 */
#include "game/program/players/damage_mode.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

// Signed, because a vitality below zero marks the knock-out. Exactly zero still counts as alive in
// the tests below.
s16 damageModeVitality() {
    return static_cast<s16>(self16(F::kVitality));
}
bool damageModeOpponentInGaugeMode() {
    return read8(selfOpponent() + F::kGaugeModeActive) != 0;
}
// The next random byte; A6 and the registers the reactions keep are put back.
u8 damageModeRandom() {
    // D0 carries the result and D1 is not put back, so a caller must not keep values in either
    // across this call.
    const BoardAddress a6 = gCpu.A6, a0 = gCpu.A0;
    const u32 d2 = gCpu.D2, d3 = gCpu.D3, d6 = gCpu.D6;
    nextRandom();
    gCpu.A6 = a6;
    gCpu.A0 = a0;
    gCpu.D2 = d2;
    gCpu.D3 = d3;
    gCpu.D6 = d6;
    return lowByte(gCpu.D0);
}
u8 damageModeTable(u32 offset) {
    return read8(playersData(offset));
}
// Runs a routine of another part for A6, A6 kept.
void damageModeCall(void (*routine)()) {
    // Only A6 is put back. A0, D0 and flagResult stay as the routine left them, and several
    // callers below read their answer from there.
    const BoardAddress a6 = gCpu.A6;
    routine();
    gCpu.A6 = a6;
}

// The code is written through A0 as bothSidesAllowed leaves it, so no other call may come between
// the two lines.
void setEventCodeOfPair(u8 code) {
    damageModeCall(&bothSidesAllowed);
    write8(gCpu.A0 + F::kEventCode, code);
}

// The reaction's voice: the knock-out voice once a round when this hit knocked out.
void playReactionVoice() {
    if (damageModeVitality() < 0) {
        if (self8(F::kKoVoicePlayed) == 0) {
            setSelf8(F::kKoVoicePlayed, 0xFF);
            damageModeCall(&requestCharacterVoice);
        }
        // Leaving here keeps a knocked-out player silent on later hits, instead of falling through
        // to the random sound.
        return;
    }
    damageModeCall(&requestCharacterSoundRandom);
}

// Heights grow upwards: a player at or below the floor is set exactly on it, and one above it
// keeps its height. Both values are compared as signed.
void raiseToFloor() {
    if (static_cast<s16>(self16(F::kY)) <= static_cast<s16>(self16(F::kFloorY)))
        setSelf16(F::kY, self16(F::kFloorY));
}

// The common end of the airborne reactions. It does not start the hit stop itself; kSubState is
// already 2, so runDamageHitStop takes over on the next call. The picture depends on
// kReactionKind, which must be final by now.
void finishInAir() {
    setSelf8(F::kAirborne, 0xFF);
    raiseToFloor();
    showDamagePicture();
}

// With no freeze set, the countdown goes from 0 to -1 at once and the reaction enters
// runDamageClass in this same call. Otherwise the timer is left for the next call.
void hitStopNow() {
    if (self8(F::kHitStopTimer) == 0)
        runDamageHitStop();
}

// The flag is per effect, so a further hit of the same sort does not spawn it again while the flag
// stands. endDamage does not name it among the bytes it clears.
void startBodyEffectOnce(u32 onceFlag, void (*spawner)()) {
    if (self8(onceFlag) != 0)
        return;
    setSelf8(onceFlag, 1);
    damageModeCall(spawner);
}

// Kinds 15, 28, 29 and 18 on a living player that is not knocked down: a drop that lands on its feet.
void startDropOnFeet() {
    // The kind is rewritten to 12 before finishInAir, so the picture is that of a plain drop (24)
    // and no longer that of the original kind.
    setSelf8(F::kKnockbackRow, 0x16);
    setSelf8(F::kReactionKind, 0x0C);
    setSelf8(F::kDamageClass, 6);
    finishInAir();
}

void startKnockdownOrLaunch() {
    // Class 8 is only the default here: startDropOnFeet replaces it with 6 when the player is
    // alive, has kByte23A set and is not knocked down.
    setSelf8(F::kDamageClass, 8);
    if (damageModeVitality() >= 0 && self8(F::kByte23A) != 0 && self8(F::kKnockedOut) == 0)
        return startDropOnFeet();
    finishInAir();
}

// The special reactions, by kind (12 to 33 but the floor and bounce kinds).
void startSpecialByKind(u8 kind) {
    switch (kind) {
    case 13:
        setSelf8(F::kDamageClass, 8);
        // kKnockdownPictureTable has 16 entries, one for each of the rows 0 to 15. Higher rows
        // take the picture of the kind instead.
        if (self8(F::kKnockbackRow) < 16) {
            setSelf8(F::kAirborne, 0xFF);
            raiseToFloor();
            startPlayerAnimationByNumberInTable2(
                damageModeTable(PlayersData::kKnockdownPictureTable + self8(F::kKnockbackRow)));
            return;
        }
        return finishInAir();
    case 14:
        // These bytes are set before the choice between drop and launch, so they hold for both
        // outcomes.
        setSelf8(F::kOutOfCollision, 1);
        setSelf8(F::kStunBonus, 0x7F);
        setSelf8(F::kHeavyKnockdown, 1);
        return startKnockdownOrLaunch();
    case 15:
    case 28:
    case 29:
        // Unlike kind 18, these kinds do not need kByte23A for the drop. If this test fails, the
        // one in startKnockdownOrLaunch fails too, so the call below ends in a launch.
        if (damageModeVitality() >= 0 && self8(F::kKnockedOut) == 0)
            return startDropOnFeet();
        return startKnockdownOrLaunch();
    case 18:
        return startKnockdownOrLaunch();
    case 19:
    case 20:
    case 22:
    case 23: {
        // Kinds 19 and 20 share one palette and effect, 22 and 23 the other. They use class 0 and
        // leave kAirborne alone, and so end with hitStopNow like a ground reaction.
        const bool variant0 = kind <= 20;
        setSelf8(F::kDamageClass, 0);
        setSelf8(F::kStunBonusShare, 0);
        setSelf8(F::kPaletteEffect, variant0 ? 2 : 4);
        playReactionVoice();
        showDamagePicture();
        startBodyEffectOnce(variant0 ? F::kOnceEffectA : F::kOnceEffectB,
                            variant0 ? &spawnEffect10PairVariant0 : &spawnEffect10PairVariant2);
        damageModeCall(&requestSideSound242);
        return hitStopNow();
    }
    case 21:
    case 24: {
        // The launching counterparts of the four kinds above: same palettes, effects and once
        // flags, but class 8 and an airborne finish.
        const bool variant0 = kind == 21;
        setSelf8(F::kDamageClass, 8);
        setSelf8(F::kPaletteEffect, variant0 ? 2 : 4);
        startBodyEffectOnce(variant0 ? F::kOnceEffectA : F::kOnceEffectB,
                            variant0 ? &spawnEffect10PairVariant0 : &spawnEffect10PairVariant2);
        damageModeCall(&requestSideSound242);
        return finishInAir();
    }
    case 25:
        setSelf8(F::kDamageClass, 0x0A);
        return finishInAir();
    case 26:
    case 31:
        setSelf8(F::kDamageClass, 8);
        setSelf8(F::kOutOfCollision, 1);
        damageModeCall(&spawnEffect10Triple);
        setSelf8(F::kOnceEffectTriple, 1);
        return finishInAir();
    case 27:
        setSelf8(F::kDamageClass, 8);
        setSelf8(F::kOutOfCollision, 1);
        setSelf8(F::kPaletteEffect, 6);
        // Replaces whatever freeze the hit had set. The countdown shakes at 47 down to 0, so 48
        // calls freeze the player and the 49th moves on.
        setSelf8(F::kHitStopTimer, 48);
        return finishInAir();
    default:
        return;
    }
}

void startSpecialReaction() {
    startSpecialByKind(self8(F::kReactionKind));
}

// Kind 5: the head spark, moved to the character's head when made.
void spawnHeadHitEffect() {
    if (self8(F::kReactionKind) != 5)
        return;
    // The random bit is drawn before D0 to D2 are loaded, because damageModeRandom returns its
    // byte through D0. flagResult is 0 when there is no effect to place.
    const BoardAddress player = gCpu.A6;
    const u8 bit = damageModeRandom() & 1;
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.D2 = bit != 0 ? 0x11 : 0x10;
    spawnEffect5Jittered();
    gCpu.A6 = player;
    if (gCpu.flagResult == 0)
        return;
    placeAtHeadOffset();
    gCpu.A6 = player;
}

void startGroundReaction() {
    setSelf8(F::kDamageClass, 0);
    setSelf8(F::kStunBonusShare, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    playReactionVoice();
    const u8 kind = self8(F::kReactionKind);
    u32 picture = damageModeTable(PlayersData::kDamagePictureTable + kind);
    // A counter hit takes the picture after the usual one: kind 0 shows 2 instead of 1.
    if (self8(F::kCounterHit) != 0)
        picture += 1;
    startPlayerAnimationByNumberInTable2(picture);
    spawnHeadHitEffect();
    hitStopNow();
}

void startDropReaction() {
    setSelf8(F::kDamageClass, 6);
    finishInAir();
}

void startFloorReaction() {
    setSelf8(F::kDamageClass, 0x0E);
    setSelf8(F::kStunBonusShare, 0);
    setSelf8(F::kAirborne, 0);
    // A living player is marked as lying down. A knocked-out one shares the kKoVoicePlayed flag
    // with playReactionVoice, so the voice is not heard a second time.
    if (damageModeVitality() >= 0) {
        setSelf8(F::kLyingDown, 1);
    } else if (self8(F::kKoVoicePlayed) == 0) {
        setSelf8(F::kKoVoicePlayed, 0xFF);
        damageModeCall(&requestCharacterVoice);
    }
    showDamagePicture();
}

// Picture 6 only covers the hit stop. When that ends, runDamageHitStop recognises this kind (0x21)
// and shows the picture of the table, 47.
void startBounceReaction() {
    setSelf8(F::kDamageClass, 8);
    setSelf8(F::kAirborne, 0xFF);
    raiseToFloor();
    startPlayerAnimationByNumberInTable2(6);
}

// Indexed by reaction kind; startDamage passes twice the kind because the jump counts in steps of
// two. A block (0xFF) never gets here, as startDamage turns it away first.
constexpr Routine kReactionStartRows[48] = {
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 0-3
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 4-7
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 8-11
    &startDropReaction,    &startSpecialReaction, &startSpecialReaction, &startSpecialReaction, // 12-15
    &startGroundReaction,  &startGroundReaction,  &startSpecialReaction, &startSpecialReaction, // 16-19
    &startSpecialReaction, &startSpecialReaction, &startSpecialReaction, &startSpecialReaction, // 20-23
    &startSpecialReaction, &startSpecialReaction, &startSpecialReaction, &startSpecialReaction, // 24-27
    &startSpecialReaction, &startSpecialReaction, &startFloorReaction,   &startSpecialReaction, // 28-31
    &startFloorReaction,   &startBounceReaction,  &startGroundReaction,  &startGroundReaction,  // 32-35
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 36-39
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 40-43
    &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  &startGroundReaction,  // 44-47
};
constexpr RoutineTable kReactionStartTable{kReactionStartRows, "ReactionStartTable"};

// The block pictures of a computer player: crouching against a low or crouching opponent.
void showGuardPicture() {
    // Goes by the player's own posture: 18 in the air, 12 standing, 15 crouching. crushGuard uses
    // it for human and computer players alike.
    if (self8(F::kAirborne) != 0)
        return startPlayerAnimationByNumberInTable2(18);
    startPlayerAnimationByNumberInTable2(self8(F::kCrouchPosture) == 0 ? 12 : 15);
}

void startBlockReaction() {
    // Overwrites the 2 that startDamage stored, so that the next call goes to runBlockHitStop
    // rather than runDamageHitStop.
    setSelf8(F::kSubState, 4);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kBlockStreak, self8(F::kBlockStreak) + 1);
    if (self8(F::kAirborne) != 0) {
        setSelf8(F::kDamageClass, 4);
        setSelf8(F::kAirborne, 0xFF);
        setSelf8(F::kHitTestDelay, 10);
        if (self8(F::kGuardLimit) < self8(F::kGuardDamage))
            return crushGuard();
        startPlayerAnimationByNumberInTable2(18);
        return hitStopNow();
    }
    setSelf8(F::kDamageClass, 2);
    setSelf16(F::kDizzyTimer, 0);
    // The guard left before a crush, read as signed. A limit of 48 with damage 50 gives 254, which
    // is -2, and crushes; damage 48 gives 0 and still holds. From 16 down to 0 the player gets the
    // warning palette and effect.
    const u8 d = static_cast<u8>(self8(F::kGuardLimit) - self8(F::kGuardDamage));
    if (static_cast<s8>(d) < 0)
        return crushGuard();
    if (d <= 16) {
        setSelf8(F::kPaletteEffect, 0x1A);
        damageModeCall(&spawnEffect64);
    }
    adjustGuardCurve();
    if (selfIsCpu()) {
        setCpuBlockPicture();
        return hitStopNow();
    }
    startPlayerAnimationByNumberInTable2(self8(F::kCrouchPosture) == 0 ? 12 : 15);
}

void shakeInHitStop() {
    // The timer has already been lowered, so the last shaking call reads entry 0 and leaves the
    // offset at zero. Before that, timer 9 gives 2, 8 gives 0 and 7 gives 1, with the sign taken
    // from the push direction.
    s16 shake = static_cast<s16>(
        read16(playersData(PlayersData::kHitStopShakeTable + 2u * (self8(F::kHitStopTimer) & 0x7F))));
    if (self8(F::kPushDirection) == 0)
        shake = static_cast<s16>(-shake);
    setSelf16(F::kShakeOffset, static_cast<u16>(shake));
    if (self8(F::kAnimateInHitStop) != 0)
        stepPlayerAnimation();
}

// The defence of slots 31 and 12 (at gauge level 1): all three buttons with front during block stun.
void tryGuardPushCounter() {
    const u8 slot = selfSlot();
    if (!(slot == 31 || (slot == 12 && self8(F::kGaugeLevel) == 1)))
        return;
    const BoardAddress opponent = selfOpponent();
    // A crushed guard cannot push, since crushGuard loads kStunRecovery. The opponent's slide
    // counter must be 0, so the 31 written below cannot be restarted while it is still running.
    if (self8(F::kStunRecovery) != 0 || read8(opponent + F::kSlideCounter) != 0 || selfIsCpu() ||
        (self16(F::kDirectionInput) & 2) == 0 || (self8(F::kPressedHigh) & 7) != 7)
        return;
    setSelf8(F::kGuardPushActive, 1);
    write8(opponent + F::kSlideCounter, 31);
    const bool inAir = self8(F::kAirborne) != 0;
    startTable0Animation(inAir ? 50 : self8(F::kCrouchPosture) != 0 ? 49 : 48);
    gCpu.D3 = 58;
    gCpu.D4 = inAir ? 67 : 47;
    damageModeCall(&spawnEffect5Preset4F);
}

void refreshBlockPicture() {
    // Only a ground block (class 2) still in hit stop is refreshed, and only on animation frames
    // with a nonzero guard code.
    if (self8(F::kDamageClass) != 2 || self8(F::kHitStopTimer) == 0 ||
        read8(self32(F::kFramePointer) + PlayerFrame::kGuardCode) == 0)
        return;
    if (selfIsCpu())
        return setCpuBlockPicture();
    setHumanBlockPicture();
}

} // namespace

void startPlayerAnimationByNumberInTable2(u32 picture) {
    gCpu.D0 = picture;
    startPlayerAnimationSet2();
}

void showDamagePicture() {
    const u8 kind = self8(F::kReactionKind);
    startPlayerAnimationByNumberInTable2(kind < 48 ? damageModeTable(PlayersData::kDamagePictureTable + kind)
                                                   : 1);
}

void runDamageStart() {
    // Sub state 0 sets up the reaction, 2 counts the hit stop of a hit and 4 that of a block.
    static constexpr Routine kRows[] = {&startDamage, &runDamageHitStop, &runBlockHitStop};
    static constexpr RoutineTable kDamageStartTable{kRows, "DamageStartTable"};
    kDamageStartTable.jump(self8(F::kSubState));
}

void runDamageMode() {
    // Action 0 starts, 2 runs the movement and 4 ends the reaction. keepOnScreen follows whichever
    // ran, so their changes of position are corrected in the same call.
    static constexpr Routine kRows[] = {&runDamageStart, &runDamageClass, &endDamage};
    static constexpr RoutineTable kDamageActionTable{kRows, "DamageActionTable"};
    kDamageActionTable.jump(self8(F::kAction));
    keepOnScreen();
}

void startDamage() {
    damageModeCall(&requestSideSound241);
    // The step to 2 has to come first. A block overwrites it with 4, and a hit without a freeze
    // may reach action 2 and sub state 0 before this routine returns; a later step would spoil
    // both.
    setSelf8(F::kSubState, self8(F::kSubState) + 2);
    // Remembers the first counter hit of the sequence until endDamage clears it, so event 0x0C is
    // raised once however many follow.
    if (self8(F::kSequenceCounterHit) == 0) {
        setSelf8(F::kSequenceCounterHit, self8(F::kCounterHit));
        if (self8(F::kSequenceCounterHit) != 0)
            setEventCodeOfPair(0x0C);
    }
    if (selfSlot() == 10 && self8(F::kByte29E) != 0) {
        setSelf8(F::kByte29E, 0);
        setSelf8(F::kPaletteEffect, 0);
    }
    if (selfSlot() == 28) {
        setSelf8(F::kCharacterByte6F, 1);
        setSelf8(F::kCharacterByte70, 1);
    }
    damageModeCall(&clearPlayerMotion);
    damageModeCall(&setByte0DBySideAndState);
    damageModeCall(&keepBasicPaletteEffect);
    // Being struck or blocking while this timer runs ends the gauge mode and costs 72 points,
    // stopping at zero: 144 becomes 72 and 50 becomes 0. In fight state 6, side 1 makes record 0
    // pay as well.
    if (self16(F::kGaugeDrainTimer) != 0) {
        setSelf16(F::kGaugeDrainTimer, 0);
        setSelf8(F::kGaugeModeActive, 0);
        auto drain = [](BoardAddress record) {
            const s16 g = static_cast<s16>(read16(record + F::kGauge) - 72);
            write16(record + F::kGauge, static_cast<u16>(g < 0 ? 0 : g));
        };
        if (fightState() == 6 && self8(F::kSideIndex) == 1)
            drain(playerRecord(0));
        drain(gCpu.A6);
    }
    // Blocks leave here, before the opponent's timed damage is cancelled and before the first hit
    // is recorded, so a block does neither.
    if (self8(F::kReactionKind) == 0xFF)
        return startBlockReaction();
    const BoardAddress opponent = selfOpponent();
    write8(opponent + F::kTimedDamageA, 0);
    write8(opponent + F::kTimedDamageB, 0);
    write8(opponent + F::kTimedDamageC, 0);
    if (byteAt(WorkRamGlobals::kFirstHitDone) == 0) {
        write8(wramAddress(WorkRamGlobals::kFirstHitDone), 0xFF);
        setEventCodeOfPair(8);
    }
    kReactionStartTable.jump(2 * static_cast<s32>(self8(F::kReactionKind)));
}

void runDamageHitStop() {
    // The countdown is signed and ends below zero, so a timer of 1 gives one more frozen call and
    // 0 gives none.
    const s8 timer = static_cast<s8>(self8(F::kHitStopTimer) - 1);
    setSelf8(F::kHitStopTimer, static_cast<u8>(timer));
    if (timer >= 0) {
        if (damageModeOpponentInGaugeMode())
            pushDuringHitStop();
        return shakeInHitStop();
    }
    // The state is moved on before runDamageClass, which runs in the same call so that no frame is
    // lost. The timer must go back to 0, as it holds 0xFF at this point.
    setSelf8(F::kAction, 2);
    setSelf8(F::kSubState, 0);
    setSelf8(F::kHitStopTimer, 0);
    if (self8(F::kReactionKind) == 0x21)
        return showDamagePicture();
    runDamageClass();
}

void runBlockHitStop() {
    const s8 timer = static_cast<s8>(self8(F::kHitStopTimer) - 1);
    setSelf8(F::kHitStopTimer, static_cast<u8>(timer));
    if (timer >= 0) {
        // Tested on each frozen call, so the buttons may come at any moment of the block's hit
        // stop. Once it has started, the animation is stepped instead of shaken.
        tryGuardPushCounter();
        if (damageModeOpponentInGaugeMode())
            pushDuringHitStop();
        if (self8(F::kGuardPushActive) != 0)
            return stepPlayerAnimation();
        return shakeInHitStop();
    }
    setSelf8(F::kAction, 2);
    setSelf8(F::kHitStopTimer, 0);
    if (self8(F::kGuardPushActive) != 0) {
        // A push enters the movement phase at sub state 8 and waits for the next call, while an
        // ordinary block starts at 0 at once.
        setSelf8(F::kSubState, 8);
        setSelf8(F::kGuardPushActive, 0);
        return;
    }
    setSelf8(F::kSubState, 0);
    runDamageClass();
}

void pushDuringHitStop() {
    refreshBlockPicture();
    setSelf8(F::kSlidMoved, 0);
    if ((self8(F::kDizzyTimer) & 1) != 0 && self8(F::kEdgeContact) == 0 && self8(F::kAirborne) == 0)
        damageModeCall(&spawnEffect15Preset21);
    setSelf8(F::kSlidMoved, 1);
    // Moves the position itself, unlike shakeInHitStop, which sets an offset. The 3 pixel shake
    // changes sign with each timer step and cancels out over two calls: with push and shake both
    // positive, +4 and -2 leave the 2 pixels of push. A knocked-out player is pushed twice as
    // fast.
    s16 dx = self8(F::kPushDirection) != 0 ? 1 : -1;
    if (damageModeVitality() < 0)
        dx = static_cast<s16>(dx * 2);
    s16 shake = self8(F::kFacing) != 0 ? 3 : -3;
    if ((self8(F::kHitStopTimer) & 1) != 0)
        shake = static_cast<s16>(-shake);
    setSelf16(F::kX, static_cast<u16>(self16(F::kX) + dx + shake));
}

void crushGuard() {
    setSelf8(F::kGuardDamage, 0);
    setSelf8(F::kGuardRecoveryDelay, 0);
    setSelf8(F::kStunCounter, 0);
    setSelf8(F::kStunDecayTimer, 0);
    setSelf8(F::kGuardCrushCount, self8(F::kGuardCrushCount) + 1);
    const u8 crushClass = lowByte(characterRowEntry(CharacterRow::crushClassRow)) & 7;
    s8 s = static_cast<s8>(damageModeTable(PlayersData::kGuardCrushBaseTable + crushClass));
    const u8 last = self8(F::kLastGuardDamage);
    s = static_cast<s8>(
        s + (last < 16 ? static_cast<s8>(damageModeTable(PlayersData::kGuardDamageStepTable + last)) : 8));
    // This crush is already counted, so the first one against an opponent with none gives a lead
    // of 1. A lead of zero or less changes nothing.
    const s8 lead = static_cast<s8>(self8(F::kGuardCrushCount) - read8(selfOpponent() + F::kGuardCrushCount));
    // The ladder of the lead: 3 or more takes 4, then 2 and 1 the rungs below.
    if (lead >= 3)
        s = static_cast<s8>(s - 4);
    else if (lead == 2)
        s = static_cast<s8>(s - 2);
    else if (lead == 1)
        s = static_cast<s8>(s - 1);
    s = static_cast<s8>(s + static_cast<s8>(damageModeTable(PlayersData::kGuardCrushRandomTable +
                                                            (damageModeRandom() & 31))));
    // A higher sum means a longer stun and a larger cut. Base 4, last damage 2 (step 1), a lead of
    // 2 (-2) and a draw of 0 give 3: cut 8, time 66. Base 8, last damage 10 (step 5) and a lead of
    // 1 give 12: cut 20, time 84.
    const u8 sum = static_cast<u8>(s);
    u8 cut = 4, time = 60;
    if (sum >= 8)
        cut = 20, time = 84;
    else if (sum == 7)
        cut = 16, time = 78;
    else if (sum >= 4)
        cut = 12, time = 72;
    else if (sum == 3)
        cut = 8, time = 66;
    setSelf8(F::kStunRecovery, time);
    // Each crush lowers the limit for later blocks, but not below 16: a limit of 24 with a cut of
    // 20 ends at 16, not 4.
    const s8 limit = static_cast<s8>(self8(F::kGuardLimit) - cut);
    setSelf8(F::kGuardLimit, static_cast<u8>(limit < 16 ? 16 : limit));
    showGuardPicture();
}

void adjustGuardCurve() {
    const u8 curveClass = lowByte(characterRowEntry(CharacterRow::curveClassRow)) & 3;
    // Class, total guard damage and a random step are added, held to -8 to 8, then moved onto the
    // current row. Class 3 (-2), a total of 20 (-4) and a draw of +4 give -2, so row 5 becomes 3.
    // Lower rows recover faster, and the final limits keep the row inside the 16 of the table.
    s32 a = static_cast<s8>(damageModeTable(PlayersData::kGuardCurveBaseTable + curveClass));
    const u8 total = self8(F::kGuardDamageTotal);
    a += total < 32 ? static_cast<s8>(damageModeTable(PlayersData::kGuardTotalStepTable + total)) : -8;
    a += static_cast<s8>(damageModeTable(PlayersData::kGuardCurveRandomTable + (damageModeRandom() & 31)));
    a = a < -8 ? -8 : a > 8 ? 8 : a;
    s32 row = static_cast<s32>(self8(F::kRecoveryRow)) + a;
    setSelf8(F::kRecoveryRow, static_cast<u8>(row < 0 ? 0 : row > 15 ? 15 : row));
}

void setCpuBlockPicture() {
    // Standing is the default and is replaced when the opponent calls for a low block. The
    // opponent's crouch posture counts only on the ground, while the hint counts in the air too.
    setSelf8(F::kCrouchPosture, 0);
    startPlayerAnimationByNumberInTable2(12);
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + F::kOpponentCrouchHint) != 0 ||
        (read8(opponent + F::kAirborne) == 0 && read8(opponent + F::kCrouchPosture) != 0)) {
        setSelf8(F::kCrouchPosture, 1);
        startPlayerAnimationByNumberInTable2(15);
    }
}

void cpuBlockOrCounter() {
    // The counter needs a gauge of exactly 144; anything less gives the plain block.
    if (self16(F::kGauge) == 144 && damageModeVitality() >= 0 && self8(F::kGaugeLevel) != 0xFF &&
        self8(F::kAiGuardMode) != 0)
        return startSuperCounter();
    setCpuBlockPicture();
}

void setHumanBlockPicture() {
    const u16 directions = self16(F::kDirectionInput);
    // With bit 0 off, the running animation continues and the posture stays as it was. Bit 2 is
    // looked at only when bit 0 is set.
    if ((directions & 1) == 0)
        return stepPlayerAnimation();
    setSelf8(F::kCrouchPosture, 0);
    u32 picture = 12;
    if ((directions & 4) != 0) {
        setSelf8(F::kCrouchPosture, 1);
        picture = 15;
    }
    startPlayerAnimationByNumberInTable2(picture);
}

void endDamage() {
    // The score and the hit test delay come before the clearing below, which wipes kComboCount and
    // kSequenceCounterHit; the delay still reads the latter.
    damageModeCall(&awardComboScore);
    setSelf8(F::kHitTestDelay, self8(F::kSequenceCounterHit) != 0 ? 2 : 5);
    clearSelfBytes({F::kComboCount, F::kHitStopTimer, F::kHitKind, F::kByte270, F::kByte32A,
                    F::kOutOfCollision, F::kCounterHit, F::kSequenceCounterHit, F::kByte23A,
                    F::kProjectileCancel});
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kPaletteEffect, 0);
    if (selfIsCpu())
        return endDamageForCpu();
    // From here the order sets the priority: a throw wins over a normal attack, that over
    // guarding, then crouching, and neutral is what remains.
    setSelf8(F::kThrowInputDelay, 2);
    damageModeCall(&testThrowInput);
    if (gCpu.flagResult != 0) {
        setPlayerState(0x00000402);
        setSelf8(F::kFacing, self8(F::kSavedFacing));
        return;
    }
    damageModeCall(&anyButtonPressed);
    if (gCpu.flagResult != 0)
        return startNormalAttack();
    damageModeCall(&testProximityGuard);
    if (gCpu.flagResult != 0)
        return enterGuard();
    if ((self16(F::kDirectionInput) & 4) != 0)
        return enterPlayerState04();
    returnToNeutral();
}

void endDamageForCpu() {
    setSelf8(F::kAiActivityRunning, 0);
    setSelf16(F::kAiActivityPhase, 0);
    setSelf8(F::kProjectileCancel, 0);
    setSelf8(F::kOutOfCollision, 0);
    // The top state runs first but does not end the routine: the threat test still follows and may
    // put the player on guard.
    if (self16(F::kAiTopState) != 0)
        damageModeCall(&runCpuTopState);
    damageModeCall(&cpuSeesThreat);
    // The answer arrives in D0, which damageModeCall leaves untouched. A threat comes before a
    // held crouch, and the pending slot toggle is applied only on the way to neutral.
    if (gCpu.D0 != 0)
        return startCpuGuard();
    if (self8(F::kCrouchPosture) != 0)
        return enterPlayerState04();
    damageModeCall(&applyPendingSlotToggle);
    gCpu.D0 = 0;
    setPlayerNeutral();
}

} // namespace board
