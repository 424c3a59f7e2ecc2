#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/sound_requests.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot14::moves {

namespace {

using P = ProjectileField;

constexpr u32 kS14HeavierFall = 0xFFFFA000; // -0.375, added to the fall of move 4
constexpr u32 kS14HopRise = 0x00050000, kS14HopGravity = 0xFFFFB000;
constexpr u32 kS14LongJumpGravity = 0xFFFFA600;
constexpr u32 kS14GlideSpeed = 0x00050000;
constexpr u8 kS14FlashCue = 2;
constexpr u32 kS14BurstHeader = 0x060E0002; // active 2, type 14, subtype 6
constexpr u8 kS14GlideProjectileType = 0x18;
constexpr u8 kS14ProjectileClass = 10;
constexpr u32 kShotSpeedX = ObjectHeader::kVelX + 2; // word: whole pixels a frame
constexpr u32 kShotSpeedY = ObjectHeader::kVelY + 2;

u8 cue() {
    return self8(S14::kFrameCue);
}
void setCue(u8 v) {
    setSelf8(S14::kFrameCue, v);
}
u8 s14Byte(u32 table, u32 count, u32 index, const char* name) {
    return chars2::sectionByte(table, count, index, name);
}
u32 s14Long(u32 offset) {
    return read32(chars2Data(offset));
}
bool forcedStrong() {
    return self8(S14::kForceStrong) != 0;
}
// Row 0 of a table by the direction sign when it is not negative, row 1 when it is.
u32 signRow() {
    return static_cast<s8>(self8(S14::kDirectionSign)) < 0 ? 1 : 0;
}
// A world x value stored by the facing: negated while it is nonzero.
u32 byFacingStored(u32 v) {
    return self8(S14::kFacing) != 0 ? 0u - v : v;
}
void landHere() {
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kAirborne, 0);
    setSelf8(S14::kCounterHittable, 0);
}
bool reachedFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
// +0xAB while a gauge move's flash shows: 1 when +0x3F is set, else 0xFF.
void showFlash(s16 x, s16 y) {
    setSelf8(S14::kFlashShown, forcedStrong() ? 1 : 0xFF);
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
// The attack phase starts: the flash is over, the opponent's hit stop, the safe frames by strength.
void attackPhase(u32 table, const char* name) {
    setSelf8(S14::kFlashShown, 0);
    run(&setOpponentByte5F);
    setSelf8(S14::kInvulnerableTimer, s14Byte(table, 3, forcedStrong() ? 0 : strength() / 2u, name));
}
void gaugeOpening(u32 animation) {
    advancePhase();
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(animation);
}

// --- move 4, the falling attack and its hop ---

void fallStep();
void fallOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    gainGauge(2);
    setSelf32(S14::kAccelY, self32(S14::kAccelY) + kS14HeavierFall);
    run(&addMatchScore);
    fallStep();
}
void fallStep() {
    if (reachedFloor()) {
        advancePhase();
        landHere();
        return animationSet1(2);
    }
    const u16 height = static_cast<u16>(self16(S14::kY) - self16(S14::kFloorY));
    if (height <= 16)
        return animationSet1(7);
    if (height <= 32)
        return animationSet1(6);
    step();
}
void hopStart() {
    step();
    if (!animationEnded())
        return;
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    setSelf32(S14::kVelY, kS14HopRise);
    setSelf32(S14::kAccelY, kS14HopGravity);
    const u32 row = checkedTableIndex(signRow(), 2, "slot 14 move 4 hop");
    setSelf32(S14::kVelX, byFacingStored(s14Long(D14::kHop + 8 * row)));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(D14::kHop + 8 * row + 4)));
    animationSet1(read8(chars2Data(D14::kHopAnimation + row)));
}
void hopFlight() {
    if (!reachedFloor())
        return step();
    advancePhase();
    landHere();
    setSelf8(S14::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(5);
}
constexpr Routine kFallRows[] = {&fallOpening, &fallStep, &hopStart, &hopFlight, &endAnimationToNeutral};
constexpr RoutineTable kFallTable{kFallRows, "slot 14 move 4 phases"};

// --- move 6, the long jump handed to the core's jump ---

void longJumpOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    if (self8(S14::kCpuControlled) != 0)
        setSelf8(S14::kDirectionSign, self8(S14::kAiMoveVariant) & 1);
    run(&addMatchScore);
    animationSet1(8);
}
void longJumpTakeOff() {
    step();
    if (!animationEnded())
        return;
    setSelf32(S14::kRoutine, 0x02060002);
    setSelf8(S14::kAirborne, 1);
    setSelf8(S14::kCrouchPosture, 0);
    setSelf8(S14::kByte0CE, 0);
    const u32 row = checkedTableIndex(signRow(), 2, "slot 14 move 6 jump");
    const u32 at = D14::kLongJump + 12 * row;
    setSelf32(S14::kVelX, byFacingStored(s14Long(at)));
    setSelf32(S14::kVelY, s14Long(at + 4));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(at + 8)));
    setSelf32(S14::kAccelY, kS14LongJumpGravity);
    animationSet1(read8(chars2Data(D14::kLongJumpAnimation + row)));
}
constexpr Routine kLongJumpRows[] = {&longJumpOpening, &longJumpTakeOff};
constexpr RoutineTable kLongJumpTable{kLongJumpRows, "slot 14 move 6 phases"};

// --- move 8, the burst of projectiles ---

void burstOpening() {
    gaugeOpening(0x3E);
}
void burstFlash() {
    step();
    if (animationEnded()) {
        advancePhase();
        setCue(0);
        attackPhase(D14::kAttackPhase8, "slot 14 move 8 attack phase");
        return animationSet1(0x3F);
    }
    if (cue() == kS14FlashCue)
        return;
    setCue(kS14FlashCue);
    showFlash(-87, 49);
}
// One projectile of the list entry `entry`; false when no object was free.
bool burstProjectile(u32 entry) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress shot = gCpu.A4;
    write32(shot + P::kActive, kS14BurstHeader);
    write8(shot + P::kAttackerSlot, self8(S14::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(S14::kPlayerSide));
    write8(shot + P::kGaugeAttack, self8(S14::kGaugeAttack));
    write8(shot + P::kCoordinateFrame, self8(S14::kCoordinateFrame));
    write8(shot + P::kFacing, self8(S14::kFacing));
    write16(shot + P::kPaletteMode, self16(S14::kPaletteMode));
    write8(shot + P::kRowIndex + 1, self8(S14::kRowIndex + 1));
    write16(shot + P::kX, self16(S14::kX));
    write16(shot + P::kY, self16(S14::kY));
    write8(shot + P::kStrengthCode, strength());
    write8(shot + P::kCollisionClass, kS14ProjectileClass);
    write8(shot + P::kEnhancedFlag, 1);
    write16(shot + P::kHitsLeft, 0);
    write16(shot + P::kOwner, wordFromAddress(player));
    const u32 row = D14::kBurstList + 6 * checkedTableIndex(entry, D14::kBurstEntries, "slot 14 move 8 list");
    write16(shot + P::kObjectType, read16(chars2Data(row)));
    write16(shot + kShotSpeedX, read16(chars2Data(row + 2)));
    write16(shot + kShotSpeedY, read16(chars2Data(row + 4)));
    setSelf16(S14::kProjectileLink, wordFromAddress(shot));
    setSelf8(S14::kProjectileCount, self8(S14::kProjectileCount) + 1);
    return true;
}
void burstFire() {
    step();
    if (animationEnded())
        return returnToNeutral();
    if (cue() == 0)
        return;
    setCue(0);
    const u32 turns = s14Byte(D14::kBurstCount, 3, strength() / 2u, "slot 14 move 8 count") + 1u;
    u32 entry = 0;
    for (u32 turn = 0; turn < turns; ++turn)
        if (burstProjectile(entry))
            ++entry;
}
constexpr Routine kBurstRows[] = {&burstOpening, &burstFlash, &burstFire};
constexpr RoutineTable kBurstTable{kBurstRows, "slot 14 move 8 phases"};

// --- move 0x0A, the backward glide with its stream of projectiles ---

void glideOpening() {
    gaugeOpening(0x2F);
}
void glideFlash() {
    step();
    if (cue() == kS14FlashCue)
        return;
    if (cue() != 0) {
        setCue(kS14FlashCue);
        return showFlash(-37, 58);
    }
    advancePhase();
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    setSelf32(S14::kVelX, byFacingStored(kS14GlideSpeed));
    setSelf32(S14::kAccelX, 0);
    attackPhase(D14::kAttackPhase0A, "slot 14 move 0x0A attack phase");
    setSelf8(S14::kShotsLeft, static_cast<u8>(strength() / 2u + 1));
    setSelf8(S14::kShotCounter, 0);
    slot14SpawnGlideProjectile();
    animationSet1(0x30);
}
void glideRun() {
    run(&moveXYWorldB);
    if (cue() == 1) {
        if (self8(S14::kShotCounter) == 2) {
            gCpu.D0 = 13;
            run(&requestMoveSound);
        }
        const u8 left = static_cast<u8>(self8(S14::kShotsLeft) - 1);
        setSelf8(S14::kShotsLeft, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            return animationSet1(0x31);
        }
        setCue(0);
        slot14SpawnGlideProjectile();
    }
    step();
}
constexpr Routine kGlideRows[] = {&glideOpening, &glideFlash, &glideRun, &endAnimationToNeutral};
constexpr RoutineTable kGlideTable{kGlideRows, "slot 14 move 0x0A phases"};

} // namespace

} // namespace board::slot14::moves

namespace board {

void slot14Move04() {
    dispatchMovePhase(slot14::moves::kFallTable);
}
void slot14Move06() {
    dispatchMovePhase(slot14::moves::kLongJumpTable);
}
void slot14Move08() {
    dispatchMovePhase(slot14::moves::kBurstTable);
}
void slot14Move0A() {
    dispatchMovePhase(slot14::moves::kGlideTable);
}

void slot14SpawnGlideProjectile() {
    using namespace slot14;
    using P = ProjectileField;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kActive, read8(shot + P::kActive) + 1);
    write8(shot + P::kObjectType, slot14::moves::kS14GlideProjectileType);
    write8(shot + P::kObjectSubtype, self8(S14::kShotCounter));
    write8(shot + P::kAttackerSlot, self8(S14::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(S14::kPlayerSide));
    write8(shot + P::kGaugeAttack, self8(S14::kGaugeAttack));
    write8(shot + P::kForceStrong, self8(S14::kForceStrong));
    write8(shot + P::kCoordinateFrame, self8(S14::kCoordinateFrame));
    write8(shot + P::kFacing, self8(S14::kFacing));
    write16(shot + P::kPaletteMode, self16(S14::kPaletteMode));
    write8(shot + P::kRowIndex + 1, self8(S14::kRowIndex + 1));
    write16(shot + P::kX, self16(S14::kX));
    write16(shot + P::kY, self16(S14::kY));
    write8(shot + P::kStrengthCode, self8(S14::kStrength));
    write8(shot + P::kCollisionClass, slot14::moves::kS14ProjectileClass);
    write8(shot + P::kEnhancedFlag, 1);
    write16(shot + P::kOwner, wordFromAddress(player));
    setSelf8(S14::kShotCounter, self8(S14::kShotCounter) + 1);
}

} // namespace board
