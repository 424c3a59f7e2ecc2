/*
 * Runs two projectile moves as small phase machines: each call plays one frame, and the phase
 * picks the routine. Both wait for a cue from the animation, take an object through one shared
 * routine, adjust it for the move, then store its address and a count in the player. The object
 * travels in gCpu.A4 and the player in gCpu.A6, so code around a pool call saves and restores
 * them. The move timer counts release frames in one move and unspent charge in the other. When no
 * object is free, the move still plays on.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"

// The file's own steps: the thrown projectile (move 8) that holds its pose while it flies, and the
// charged one (move 0x0E) or, while caught, the object thrown.
namespace board::slot27::projectiles {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;
using P = ProjectileField;

constexpr u16 kThrownType = 0x0024, kChargedType = 0x0021, kCaughtType = 0x0621;
constexpr u8 kThrownClass = 12, kChargedClass = 10;
constexpr u8 kChargedPower = 13, kCaughtPower = 14;
constexpr u8 kPowerDelay = 2, kPowerPeriod = 8;
constexpr u8 kReleaseFrames = 3;
constexpr u8 kChargeCues = 4, kCaughtCharge = 4;
constexpr u32 kProjectileAtItsEnd = 6;
constexpr u8 kFlashType = 28;

// Takes a projectile and fills the fields every column shares: A4 = it and true, or false.
bool takeProjectile(u16 type, u8 collisionClass, u8 power) {
    // Kept because the pool call may leave another address in A6, while the init routine below
    // stores A6 as the projectile's owner.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress p = gCpu.A4;
    gCpu.A6 = player;
    run(&slot27InitProjectileFromPlayer);
    write8(p + P::kActive, static_cast<u8>(read8(p + P::kActive) + 1));
    write16(p + P::kObjectType, type);
    write8(p + P::kGaugeAttack, self8(S27::kGaugeAttack));
    write8(p + P::kStrengthCode, strength());
    // Zero is the shared default. thrownRelease overwrites it after this returns; the charged and
    // caught projectiles keep it.
    write16(p + P::kHitsLeft, 0);
    write8(p + P::kCollisionClass, collisionClass);
    write8(p + P::kEnhancedFlag, 0);
    write8(p + P::kPower, power);
    write8(p + P::kPowerDelay, kPowerDelay);
    write8(p + P::kPowerPeriod, kPowerPeriod);
    // Callers pick the object up from A4, so it is put back once the init routine and the helpers
    // are done.
    gCpu.A4 = p;
    return true;
}
// The link holds a single address, so a later call replaces it, while the count adds up.
void linkAndCount(BoardAddress p) {
    setSelf16(S27::kProjectileLink, wordFromAddress(p));
    setSelf8(S27::kProjectileCount, static_cast<u8>(self8(S27::kProjectileCount) + 1));
}
// The charged projectile's columns beyond the shared ones: the floor and the charge left.
void landsWithCharge(BoardAddress p, u8 charge) {
    write16(p + P::kFloorY, self16(S27::kFloorY));
    write8(p + EffectField::kSpawnVariant, charge);
}
// Two flashes on the projectile (subtypes 2 and 4); the second only when the first was taken.
void flashesOn(BoardAddress projectile) {
    const BoardAddress player = gCpu.A6;
    for (const u8 subtype : {u8{2}, u8{4}}) {
        if (!ask(&takeEffectObject))
            return;
        const BoardAddress e = gCpu.A4;
        // The take may change A6, so the player goes back before the next round or the caller
        // needs it.
        gCpu.A6 = player;
        write8(e + EffectField::kActive, 1);
        write8(e + EffectField::kOnScreen, 0);
        write8(e + EffectField::kObjectType, kFlashType);
        write8(e + EffectField::kObjectSubtype, subtype);
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write16(e + SharedFlashField::kLinked, wordFromAddress(projectile));
    }
}

// --- move 8 ---

void thrownStart() {
    advancePhase();
    setSelf8(S27::kCancelLock, 1);
    setSelf8(S27::kHold, 0);
    // Strength comes in steps of two, so 0, 2 and 4 give 3, 4 and 5 gauge here and animations 11,
    // 12 and 13 below.
    gainGauge(strength() / 2 + 3);
    run(&addMatchScore);
    animationSet1(11 + strength() / 2u);
}
void thrownRelease() {
    if (self8(S27::kFrameCue) != 0) {
        // The phase moves on before the pool is asked, so with no object free the throw is not
        // tried again on the next frame.
        advancePhase();
        setSelf8(S27::kMoveTimer, kReleaseFrames);
        const u8 power = read8(
            chars3Data(D27::kThrownPower + checkedTableIndex(strength() / 2u, 3, "slot 27 thrown power")));
        if (takeProjectile(kThrownType, kThrownClass, power)) {
            const BoardAddress p = gCpu.A4;
            // Strength 0, 2 or 4 gives 2, 3 or 4 hits.
            write16(p + P::kHitsLeft, static_cast<u16>(strength() / 2 + 2));
            linkAndCount(p);
        }
    }
    step();
    run(&slot27ApplyFrameStep);
}
bool linkedProjectileAtItsEnd() {
    const u16 link = self16(S27::kProjectileLink);
    // The zero test comes first because a zero link names no projectile and must not be turned
    // into an address.
    return link != 0 && read32(addressFromWord(link) + P::kRoutine) == kProjectileAtItsEnd;
}
// The pose lasts until its animation ends or the projectile reaches its end, cancellable three
// frames after the release.
void thrownHold() {
    // An ended animation skips both the timer and the projectile test and goes straight to the
    // closing animation.
    if (!animationEnded()) {
        if (self8(S27::kMoveTimer) != 0) {
            // The release set 3, so the first two calls count to 2 and 1 and return. The third
            // reaches 0, drops the lock and carries on to the projectile test in the same frame.
            setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
            if (self8(S27::kMoveTimer) != 0)
                return step();
            setSelf8(S27::kCancelLock, 0);
        }
        if (!linkedProjectileAtItsEnd()) {
            run(&testOpponentState0CE);
            return step();
        }
    }
    advancePhase();
    animationSet1(0x1B);
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kThrownRows[] = {&thrownStart, &thrownRelease, &thrownHold,
                                   &slot27AnimateThenNeutralOrCancel};
constexpr RoutineTable kThrown{kThrownRows, "slot 27 move 8"};

// --- move 0x0E ---

constexpr u8 kChargedEnd = 6, kCaughtThrow = 8;

void chargedStart() {
    gainGauge(strength() / 2 + 3);
    run(&addMatchScore);
    setSelf8(S27::kCancelLock, 1);
    setSelf8(S27::kHold, 0);
    // Bit 7 of the catch state tells the two routes apart. Clear, the wind-up starts with four
    // charges; set, the phase jumps past wind-up and release to the caught throw.
    if (static_cast<s8>(self8(S27::kCatchState)) >= 0) {
        advancePhase();
        setSelf8(S27::kMoveTimer, kChargeCues);
        setSelf8(S27::kChargeButton, strength() / 2);
        return animationSet1(0x15 + strength() / 2u);
    }
    setPhase(kCaughtThrow);
    gCpu.D0 = 0x11;
    gCpu.D1 = 0x55;
    gCpu.D2 = 8;
    run(&slot27SpawnEffect28Sub8);
    animationSet1(0x1C);
}
// Each cue with the strength's button held spends a charge; released, or spent, it fires.
void chargedWindUp() {
    step();
    if (self8(S27::kFrameCue) == 0)
        return;
    // Consumed here so that the next call does not count the same cue again.
    setSelf8(S27::kFrameCue, 0);
    const u32 button = checkedTableIndex(self8(S27::kChargeButton), 3, "slot 27 charge button");
    // Strength 2 stored button 1, so bit 1 is tested. Held for two cues and let go before the
    // third, the timer goes 4, 3, 2 and the shot leaves with 2; held through all four cues it
    // leaves with 0.
    if ((self8(S27::kRawButtons) >> button & 1) != 0) {
        setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
        if (self8(S27::kMoveTimer) != 0)
            return;
    }
    advancePhase();
    animationSet1(0x2D + strength() / 2u);
}
void chargedRelease() {
    if (self8(S27::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S27::kCancelLock, 0);
        if (takeProjectile(kChargedType, kChargedClass, kChargedPower)) {
            // Kept in a local because flashesOn loads A4 with each effect it takes.
            const BoardAddress p = gCpu.A4;
            landsWithCharge(p, self8(S27::kMoveTimer));
            linkAndCount(p);
            flashesOn(p);
            run(&slot27SpawnSecondProjectile);
        }
    }
    step();
}
// The caught object thrown: the catch state 1 only once its projectile was taken.
void caughtThrow() {
    step();
    if (self8(S27::kFrameCue) == 0)
        return;
    // Set before the pool is asked, so the move finishes even when no projectile is free; the
    // catch state then stays negative and is not spent.
    setPhase(kChargedEnd);
    setSelf8(S27::kCancelLock, 0);
    if (!takeProjectile(kCaughtType, kChargedClass, kCaughtPower))
        return;
    const BoardAddress p = gCpu.A4;
    landsWithCharge(p, kCaughtCharge);
    linkAndCount(p);
    setSelf8(S27::kCatchState, 1);
    run(&slot27SpawnSecondProjectile);
}
constexpr Routine kChargedRows[] = {&chargedStart, &chargedWindUp, &chargedRelease,
                                    &slot27AnimateThenNeutralOrCancel, &caughtThrow};
constexpr RoutineTable kCharged{kChargedRows, "slot 27 move 0x0E"};

} // namespace

} // namespace board::slot27::projectiles

namespace board {

void slot27Move08() {
    dispatchMovePhase(slot27::projectiles::kThrown);
}
void slot27Move0E() {
    dispatchMovePhase(slot27::projectiles::kCharged);
}

// Expects the projectile in A4 and the player in A6, and changes neither register. takeProjectile
// fills in the type, class and power afterwards.
void slot27InitProjectileFromPlayer() {
    using S27 = Slot27Field;
    using P = ProjectileField;
    const BoardAddress p = gCpu.A4;
    write8(p + P::kAttackerSlot, self8(S27::kAttackerSlot));
    write8(p + P::kPlayerSide, self8(S27::kPlayerSide));
    write8(p + P::kCoordinateFrame, self8(S27::kCoordinateFrame));
    write8(p + P::kFacing, self8(S27::kFacing));
    write16(p + P::kPaletteMode, self16(S27::kPaletteMode));
    write16(p + P::kRowIndex, self16(S27::kRowIndex));
    write16(p + P::kX, self16(S27::kX));
    write16(p + P::kY, self16(S27::kY));
    write16(p + P::kOwner, wordFromAddress(gCpu.A6));
}

// Adds a companion during the gauge mode if the mode length is at least the companion length;
// equal values pass. It raises the count but leaves the link on the first projectile, and it has
// the charged type even after a caught throw.
void slot27SpawnSecondProjectile() {
    using namespace slot27::projectiles;
    if (self8(S27::kGaugeModeActive) == 0 || self16(S27::kModeLength) < self16(S27::kCompanionLength))
        return;
    if (!takeProjectile(kChargedType, kChargedClass, kChargedPower))
        return;
    const BoardAddress p = gCpu.A4;
    landsWithCharge(p, self8(S27::kMoveTimer));
    // The companion length doubles as the launch delay, cut to its low byte: 0x0110 is stored as
    // 0x10.
    write8(p + P::kLaunchDelay, static_cast<u8>(self16(S27::kCompanionLength)));
    setSelf8(S27::kProjectileCount, static_cast<u8>(self8(S27::kProjectileCount) + 1));
}

} // namespace board
