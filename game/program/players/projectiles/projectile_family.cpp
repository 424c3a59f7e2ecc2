/*
 * Runs the projectile slots of both sides and holds helpers for the type routines. runSlots walks
 * one side's slots, lets a waiting launch count down, decays the power and jumps to the routine of
 * the object's type, which finds its object in A6. Helpers that call other services restore A6
 * afterwards, so the type routine keeps its object. An owner holds a count of its projectiles and
 * a link to one of them, which releaseOwnedProjectile updates before giving the slot back.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_data.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;

constexpr Routine kEmpty = &releaseProjectileSlot;

// ProjectileTypeTable: 7, 8, 17-20 and 26 have no behaviour of their own: the slot is released.
constexpr Routine kProjectileTypeRows[kProjectileTypeCount] = {
    &runProjectileType0,  // 0
    &runProjectileType1,  // 1
    &runProjectileType2,  // 2
    &runProjectileType3,  // 3
    &runProjectileType4,  // 4
    &runProjectileType5,  // 5
    &runProjectileType6,  // 6
    kEmpty,               // 7
    kEmpty,               // 8
    &runProjectileType9,  // 9
    &runProjectileType10, // 10
    &runProjectileType11, // 11
    &runProjectileType12, // 12
    &runProjectileType13, // 13
    &runProjectileType14, // 14
    &runProjectileType15, // 15
    &runProjectileType16, // 16
    kEmpty,               // 17
    kEmpty,               // 18
    kEmpty,               // 19
    kEmpty,               // 20
    &runProjectileType21, // 21
    &runProjectileType22, // 22
    &runProjectileType23, // 23
    &runProjectileType24, // 24
    &runProjectileType25, // 25
    kEmpty,               // 26
    &runProjectileType27, // 27
    &runProjectileType28, // 28
    &runProjectileType29, // 29
    &runProjectileType30, // 30
    &runProjectileType31, // 31
    &runProjectileType32, // 32
    &runProjectileType33, // 33
    &runProjectileType34, // 34
    &runProjectileType35, // 35
    &runProjectileType36, // 36
};
constexpr RoutineTable kProjectileTypeTable{kProjectileTypeRows, "ProjectileTypeTable"};

void runSlots(s32 firstSlot) {
    gCpu.A6 = workRamGlobal(firstSlot);
    // The loop count lives in work RAM and is read back after each slot, so a type routine that
    // writes this byte changes how many slots run.
    const BoardAddress counter = workRamGlobal(WorkRamGlobals::kObjectLoopCounter);
    write8(counter, kProjectileSlotsPerSide);
    while (true) {
        const BoardAddress slot = gCpu.A6;
        if (read8(slot + P::kActive) != 0) {
            bool run = true;
            // A delay of 2 skips two passes, and the type first runs on the third. The owner's
            // cancel flag ends the wait early, and the type then runs in this same pass.
            if (read8(slot + P::kLaunchDelay) != 0) {
                if (hasOwner(slot) && read8(ownerOf(slot) + F::kProjectileCancel) != 0) {
                    write32(slot + P::kRoutine, 6);
                } else {
                    write8(slot + P::kLaunchDelay, read8(slot + P::kLaunchDelay) - 1);
                    run = false;
                }
            }
            if (run) {
                decayProjectilePower();
                gCpu.A6 = slot;
                gCpu.D0 = 0;
                gCpu.D7 = 0;
                const u8 type = read8(slot + P::kObjectType);
                // Rows are numbered in twos: type 9 jumps with 18.
                kProjectileTypeTable.jump(2 * type);
                // A type past the table ran nothing (the bad call is counted): the object goes.
                if (type >= kProjectileTypeCount) {
                    gCpu.A6 = slot;
                    releaseProjectileSlot();
                }
            }
        }
        // Steps from the saved address, because the type routine may leave another object in A6.
        gCpu.A6 = slot + kProjectileObjectSize;
        write8(counter, read8(counter) - 1);
        if (read8(counter) == 0)
            break;
    }
}

// The owner's bookkeeping of routine 6 (no owner: none).
void dropFromOwner() {
    if (!hasOwner(gCpu.A6))
        return;
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The link goes only with the last projectile: from 2 the count falls to 1 and the link stays,
    // from 1 it falls to 0 and the link is cleared.
    const u8 count = static_cast<u8>(read8(owner + F::kProjectileCount) - 1);
    write8(owner + F::kProjectileCount, count);
    if (count == 0)
        write16(owner + F::kProjectileLink, 0);
}

// projectileFrozenForOwner's rows, by the owner's sideIndex: the other three records.
template <u32 Own> void frozenForRecord() {
    // Answers 1 when the players are halted or another record has its exclusive run, but 0
    // whenever this record has its own. With Own 1 and only record 2 running, D0 is 1; if record 1
    // runs too, it is 0.
    bool other = false;
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        other = other || (n != Own && read8(playerRecord(n) + F::kExclusiveRun) != 0);
    const bool held = byteAt(WorkRamGlobals::kPlayersHaltedB) != 0 || other;
    const u32 answer = held && read8(playerRecord(Own) + F::kExclusiveRun) == 0 ? 1 : 0;
    gCpu.D0 = answer;
    gCpu.flagResult = static_cast<s32>(answer);
}
constexpr Routine kFrozenRows[] = {&frozenForRecord<0>, &frozenForRecord<1>, &frozenForRecord<2>,
                                   &frozenForRecord<3>};
constexpr RoutineTable kFrozenTable{kFrozenRows, "projectileFrozenForOwner"};

// Works on the object in A4. The first drop in power comes on the second counted decay call, the
// later ones eight calls apart.
void setPower(u8 power) {
    write8(gCpu.A4 + P::kPowerDelay, 2);
    write8(gCpu.A4 + P::kPowerPeriod, 8);
    write8(gCpu.A4 + P::kPower, power);
}

} // namespace

namespace projectiles {

void displayProjectile() {
    const BoardAddress object = gCpu.A6;
    testObjectScreenRange();
    gCpu.A6 = object;
}

void rerunTypeRoutine() {
    kProjectileTypeTable.jump(2 * self8(P::kObjectType));
}

// True means the type routine has already run again within this call and may have released the
// slot, so the caller must return without touching the object.
bool releasedWhenFar() {
    const BoardAddress object = gCpu.A6;
    removeObjectIfFar();
    gCpu.A6 = object;
    if (gCpu.flagResult == 0)
        return false;
    rerunTypeRoutine();
    return true;
}

BoardAddress listByCode(const BoardAddress (&lists)[3], u8 first, u8 second) {
    const u8 code = self8(P::kStrengthCode);
    return lists[code == first ? 0 : code == second ? 1 : 2];
}

// On success the new effect is in A4 for the caller to fill in further, with A6 still the owner.
// On false no field has been written, so A4 must not be used.
bool takeOwnedEffect(u8 type, u8 subtype) {
    const BoardAddress owner = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = owner;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress e = gCpu.A4;
    write8(e + ObjectHeader::kActive, read8(e + ObjectHeader::kActive) + 1);
    write8(e + ObjectHeader::kObjectType, type);
    write8(e + ObjectHeader::kObjectSubtype, subtype);
    write16(e + ObjectHeader::kOwner, wordFromAddress(owner));
    return true;
}

void copyOwnerSoundTable() {
    setSelf32(ProjectileTypeField::kSoundTable, read32(owner() + F::kFrameSoundTable));
}

void moveSound(u16 sound) {
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = sound;
    requestMoveSound();
    gCpu.A6 = object;
}

// Unlike dropFromOwner, this clears the link whatever the count, and leaves the count for the
// release to lower.
void clearOwnerLink() {
    if (hasOwner(gCpu.A6))
        write16(owner() + F::kProjectileLink, 0);
}

u8 freeEffectSlots() {
    return byteAt(kObjectPools[kEffectPool].countByte);
}

} // namespace projectiles

void runProjectilesSide0() {
    runSlots(WorkRamGlobals::kProjectileSlotsSide0);
    runProjectilesSide1();
}

void runProjectilesSide1() {
    runSlots(WorkRamGlobals::kProjectileSlotsSide1);
}

// Power 0 means no decay, and a set power stops at 1. With setPower's delays, 10 becomes 9 on the
// second call and reaches 1 on the 66th; calls while kActive is not 1 do not count.
void decayProjectilePower() {
    if (self8(P::kActive) != 1 || self8(P::kPower) == 0)
        return;
    if (self8(P::kPowerDelay) != 0) {
        setSelf8(P::kPowerDelay, self8(P::kPowerDelay) - 1);
        if (self8(P::kPowerDelay) != 0)
            return;
        setSelf8(P::kPowerDelay, self8(P::kPowerPeriod));
    }
    setSelf8(P::kPower, self8(P::kPower) - 1);
    if (self8(P::kPower) == 0)
        setSelf8(P::kPower, 1);
}

void releaseProjectileSlot() {
    releaseProjectileObject();
}

void releaseOwnedProjectile() {
    // Must come first: it reads the owner out of the object before the slot is given back.
    dropFromOwner();
    releaseProjectileObject();
}

// A4 must hold the owner's record; its side index, 0 to 3, picks the row that leaves that record
// out of the search.
void projectileFrozenForOwner() {
    kFrozenTable.jump(2 * read8(gCpu.A4 + F::kSideIndex));
}

void setProjectilePowerByStrength() {
    setPower(read8(gCpu.A6 + F::kStrength) == 4 ? 20 : 10);
}

void setProjectilePowerByLevel() {
    setPower(static_cast<u8>(9 + read8(gCpu.A6 + F::kByte1E0)));
}

} // namespace board
