/*
 * Spawns and runs objects that replay a player's recorded trail some frames late and strike with
 * that player's attack data. spawnShadowPair fills two pool objects from the thrower; type 23 and
 * type 34 objects then go through their own routine tables, from set-up to run, ending and
 * release. A run routine calls armShadowAttack first, then tests its end conditions, then takes at
 * most one replay step. The current object is passed in gCpu.A6, so calls that may move it are
 * wrapped in a save and restore.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using PT = ProjectileTypeField;

// Shadows of their thrower: they replay its recent frames from its trail ring and hit with its
// attacks. A6 = the object.

constexpr u8 kShadowColourCycle[8] = {4, 0, 4, 0, 4, 0, 4, 0};
// Added to the 16 or 8 frames that spawnShadowPair stored, so entry 0 gives 316 frames to the
// first shadow and 308 to the second.
constexpr u16 kShadowLifetimes[3] = {300, 420, 600};
// Compared with the low 24 bits of the long at the owner's kRoutine, so the top byte of that long
// does not matter.
constexpr u32 kShadowKeptMove = 0x100002;
constexpr u8 kShadowType = 23;

// One replay step: the next entry of the thrower's trail.
void replayStep() {
    // A6 is put back after each call, so the copy step and the caller's later self accesses work
    // on this object whatever the calls leave there.
    const BoardAddress object = gCpu.A6;
    getTrailOfEffect();
    gCpu.A6 = object;
    stepTrailCopy();
    gCpu.A6 = object;
}
void queueWithoutRangeTest() {
    const BoardAddress object = gCpu.A6;
    setVisibleAndQueue();
    gCpu.A6 = object;
}
bool ownerHeld() {
    return read8(owner() + F::kByte25C) != 0;
}
// The shared start of both set-ups: the owner's own boxes and attack records.
void beginShadowSetUp() {
    setSelf8(P::kRoutine, 2);
    setSelf8(P::kDisplayPriority, 2);
    setSelf16(P::kHitsLeft, 0xFFF);
    for (u32 field : {PT::kAttackContact, PT::kLastAttack, PT::kShadowByte5F})
        setSelf8(field, 0);
    setSelf8(P::kReflectAnimation, 0xFF);
    setSelf16(P::kSpriteAttributeOr, read16(owner() + F::kSpriteAttributeOr));
    setSelf32(P::kBoxSetHeader, read32(owner() + F::kBoxSetHeader));
    setSelf32(P::kFrameBoxIndexTable, read32(owner() + F::kFrameBoxIndexTable));
    setProjectileBoxTables();
}
// While the owner is held the shadow stands still; then its delay runs out, and from then on it
// replays one step a frame.
enum class Replay { kHeld, kWaiting, kStepped };
Replay stepAfterDelay() {
    if (ownerHeld())
        return Replay::kHeld;
    // A timer of 8 returns kWaiting for eight calls (7 down to 0); the ninth reaches 0xFF,
    // negative as a signed byte, and steps. Resetting it to 0 makes the next call step again. A
    // held owner returns before this, so the delay does not run down meanwhile.
    const u8 wait = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, wait);
    if (static_cast<s8>(wait) >= 0)
        return Replay::kWaiting;
    setSelf8(P::kStateTimer, 0);
    replayStep();
    return Replay::kStepped;
}
// Queued for display and the hit pass, without a range test, while its owner is on screen.
void queueWhenOwnerShown() {
    if (read8(owner() + F::kOnScreen) != 0)
        queueWithoutRangeTest();
}
// Ended: harmless, replaying while the owner stays in its move, then routine 6.
void runShadowAfterEnd() {
    if ((read32(owner() + F::kRoutine) & 0xFFFFFF) != kShadowKeptMove) {
        setState(6);
        return;
    }
    replayStep();
    queueWithoutRangeTest();
}

// ---- type 23: the pair ----

void setUpShadow() {
    beginShadowSetUp();
    setSelf8(PT::kColourCycle, 0);
    setSelf8(PT::kShadowByte6B, 0x20);
    // Saved before the colour cycle overwrites kPaletteNumber, because runShadow puts it back when
    // the shadow ends.
    setSelf8(PT::kShadowPalette, self8(P::kPaletteNumber));
    setSelf16(P::kPosY, 0xFF);
    setSelf16(PT::kShadowFramesLeft,
              static_cast<u16>(self16(PT::kShadowFramesLeft) + pick(kShadowLifetimes, strengthIndex())));
    replayStep();
}
void runShadow() {
    // Runs even on held and waiting frames, and before the end test, so the ending branch has to
    // overwrite both kActive and kShadowArmed.
    armShadowAttack();
    // Counts held and delay frames too. Starting from 316, the count turns negative on the 317th
    // call; with a delay of 8 and no hold that leaves 308 replay steps.
    const s16 left = static_cast<s16>(self16(PT::kShadowFramesLeft) - 1);
    setSelf16(PT::kShadowFramesLeft, static_cast<u16>(left));
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kRoundOver) != 0 ||
        read8(owner() + F::kGaugeModeActive) != 0 || left < 0) {
        setSelf8(P::kActive, 2);
        setState(4);
        setSelf8(P::kPaletteNumber, self8(PT::kShadowPalette));
        setSelf8(PT::kShadowArmed, 0);
        return;
    }
    if (stepAfterDelay() != Replay::kStepped)
        return;
    // The mask wraps the index over the eight table entries, so the palette alternates between the
    // owner's number and that number plus 4.
    const u8 cycle = static_cast<u8>((self8(PT::kColourCycle) + 1) & 7);
    setSelf8(PT::kColourCycle, cycle);
    setSelf8(P::kPaletteNumber,
             static_cast<u8>(kShadowColourCycle[cycle] + read8(owner() + F::kPaletteNumber)));
    queueWhenOwnerShown();
}
// Each shadow of a pair takes one from the count of 2 that spawnShadowPair set, so it reaches 0
// when both are gone. The owner is updated before the slot is given back.
void releaseShadow() {
    write8(owner() + F::kByte23C, read8(owner() + F::kByte23C) - 1);
    releaseProjectileSlot();
}
// Routine numbers step by two: 0 set-up, 2 run, 4 after the end, 6 release. The setState calls
// rely on this row order.
constexpr Routine kShadowRows[] = {&setUpShadow, &runShadow, &runShadowAfterEnd, &releaseShadow};
constexpr RoutineTable kShadow{kShadowRows, "type 23 routines"};

// ---- type 34: the shadow of the enhanced mode ----

void setUpModeShadow() {
    beginShadowSetUp();
    setSelf8(P::kGaugeAttack, 1);
    replayStep();
}
// Lasts as long as the owner's gauge mode, with no frame count; type 23 instead ends when that
// mode is on. While waiting it is still displayed, but while the owner is held nothing is queued.
void runModeShadow() {
    armShadowAttack();
    if (read8(owner() + F::kGaugeModeActive) == 0) {
        setSelf8(P::kActive, 2);
        setState(4);
        setSelf8(PT::kShadowArmed, 0);
        return;
    }
    const Replay replay = stepAfterDelay();
    if (replay == Replay::kWaiting)
        return displayProjectile();
    if (replay == Replay::kStepped)
        queueWhenOwnerShown();
}
constexpr Routine kModeShadowRows[] = {&setUpModeShadow, &runModeShadow, &runShadowAfterEnd,
                                       &releaseProjectileSlot};
constexpr RoutineTable kModeShadow{kModeShadowRows, "type 34 routines"};

} // namespace

void runProjectileType23() {
    jumpByRoutine<kShadow>();
}
void runProjectileType34() {
    jumpByRoutine<kModeShadow>();
}

// Decides for this frame whether the shadow can hit: kActive 1 if so, else 2. With attack 5 and
// kLastAttack 0 it is active until kAttackContact is set; the next call stores 5 as spent, and it
// stays inactive until the number changes.
void armShadowAttack() {
    setSelf8(P::kActive, 2);
    setSelf8(PT::kShadowArmed, 1);
    // A trail entry never written (the ring's first frames) holds no frame: no attack.
    const BoardAddress frame = self32(P::kFramePointer);
    if (frame == 0 || read8(frame + PT::kPlayerFrameAttack) == 0) {
        setSelf8(PT::kShadowArmed, 0xFF);
        // A frame without an attack forgets the spent number, so the same attack can hit again
        // when it next appears in the trail.
        setSelf8(PT::kLastAttack, 0);
        return;
    }
    const u8 identity = read8(self32(P::kAttackTable) + AttackRecord::kHitNumber);
    if (identity == self8(PT::kLastAttack))
        return;
    if (self8(PT::kAttackContact) == 0) {
        setSelf8(P::kActive, 1);
        return;
    }
    setSelf8(PT::kAttackContact, 0);
    setSelf8(PT::kLastAttack, identity);
}

void spawnShadowPair() {
    const BoardAddress thrower = gCpu.A6;
    setSelf8(F::kByte23C, 2);
    gCpu.D0 = self8(F::kSideIndex);
    getTrailBySide();
    gCpu.A6 = thrower;
    // Both shadows get this same trail index; only their delays of 8 and 16 frames set them apart.
    const u16 index = lowWord(gCpu.D1);
    const u32 pool = self8(F::kPlayerSide) != 0 ? kProjectilePool1 : kProjectilePool0;
    if (byteAt(kObjectPools[pool].countByte) < 2)
        return;
    BoardAddress slots[2];
    for (BoardAddress& slot : slots) {
        takeProjectileObject();
        gCpu.A6 = thrower;
        slot = gCpu.A4;
    }
    // The shadow with the shorter delay takes the higher address, in whichever order the pool
    // hands the two objects out.
    const BoardAddress first = slots[0] > slots[1] ? slots[0] : slots[1];
    const BoardAddress second = slots[0] > slots[1] ? slots[1] : slots[0];
    for (BoardAddress o : {first, second}) {
        const bool isFirst = o == first;
        write8(o + P::kActive, 1);
        write8(o + P::kObjectType, kShadowType);
        write8(o + P::kObjectSubtype, isFirst ? 0 : 1);
        write8(o + P::kCollisionClass, 10);
        write8(o + P::kEnhancedFlag, 1);
        write8(o + P::kStrengthCode, self8(F::kStrength));
        write8(o + P::kCoordinateFrame, self8(F::kCoordinateFrame));
        write8(o + P::kTrailSelector, self8(F::kSideIndex));
        write8(o + P::kAttackerSlot, self8(F::kAttackerSlot));
        write8(o + P::kPlayerSide, self8(F::kPlayerSide));
        write8(o + P::kGaugeAttack, self8(F::kGaugeAttack));
        write8(o + P::kForceStrong, self8(F::kForceStrong));
        write16(o + P::kTrailIndex, index);
        write16(o + P::kOwner, wordFromAddress(thrower));
        write16(o + P::kPaletteMode, self16(F::kPaletteMode));
        write8(o + P::kStateTimer, isFirst ? 8 : 16);
        write8(o + P::kLifeTimer, isFirst ? 0 : 1);
        write8(o + P::kPaletteNumber, static_cast<u8>(read8(o + P::kPaletteNumber) + (isFirst ? 3 : 4)));
        write16(o + PT::kShadowFramesLeft, isFirst ? 16 : 8);
        write8(o + P::kLaunchDelay, 0);
        write8(o + P::kHitPassSkip, 0);
    }
}

} // namespace board
