/*
 * Hands out and takes back fixed-size object records in work RAM, with the registers in gCpu
 * carrying arguments and results. A pool's free records sit on a stack of 16-bit references: setup
 * fills the stack, a take pops it and a release pushes onto it. A pool has to be set up first,
 * since takes and releases go by its head word and count byte. The public functions only pick a
 * row of kObjectPools and, for a release, how much of the record to clear.
 */
#include "game/program/services/object_pools.h"

#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

void take(ObjectPoolId id) {
    const ObjectPoolShape& pool = kObjectPools[id];
    const u8 count = read8(wramAddress(pool.countByte));
    if (count == 0) {
        gCpu.flagResult = 0;
        gCpu.flagCarry = 0;
        return;
    }
    write8(wramAddress(pool.countByte), static_cast<u8>(count - 1));
    const u16 head = read16(wramAddress(pool.headWord));
    // Two reads: the head word names a stack slot, and the slot names the record. The popped slot
    // keeps its old value, as only the head moves, by 2 bytes.
    gCpu.A4 = addressFromWord(read16(addressFromWord(head)));
    const u16 newHead = static_cast<u16>(head + 2);
    write16(wramAddress(pool.headWord), newHead);
    gCpu.A0 = addressFromWord(newHead);
    testWordFlags(newHead);
}

// The stack holds exactly one reference per record, so a push below its last slot would land in
// the neighbouring pool's stack: a release then finds no room and is dropped.
bool hasRoom(const ObjectPoolShape& pool) {
    const u16 top = wordFromAddress(wramAddress(pool.stackTop));
    // Pool 0 as offsets from A5: top 0x6EE8 less 2 * 12 gives bottom 0x6ED0. With all 12 free the
    // head is at 0x6ED0, so the next slot 0x6ECE fails; with none free the head is at 0x6EE8 and
    // slot 0x6EE6 passes.
    const u16 bottom = static_cast<u16>(top - 2 * pool.recordCount);
    const u16 newHead = static_cast<u16>(read16(wramAddress(pool.headWord)) - 2);
    return newHead >= bottom && newHead < top;
}

// Puts A6 back on top of the pool.
void pushFree(const ObjectPoolShape& pool) {
    const u16 newHead = static_cast<u16>(read16(wramAddress(pool.headWord)) - 2);
    write16(wramAddress(pool.headWord), newHead);
    write16(addressFromWord(newHead), wordFromAddress(gCpu.A6));
    write8(wramAddress(pool.countByte), static_cast<u8>(read8(wramAddress(pool.countByte)) + 1));
    gCpu.A0 = addressFromWord(newHead);
}

void clearHeadLongs() {
    for (u32 offset = 0; offset < 0x10; offset += 4) {
        write32(gCpu.A6 + offset, 0);
    }
}

void clearAttachedFields() {
    clearHeadLongs();
    write8(gCpu.A6 + ObjectHeader::kFamilyFlag, 0);
    write16(gCpu.A6 + ObjectHeader::kRowIndex, 0);
}

void clearCommonFields() {
    clearAttachedFields();
    write32(gCpu.A6 + ObjectHeader::kCompanion0, 0);
    write32(gCpu.A6 + ObjectHeader::kCompanion1, 0);
}

void clearProjectileFields() {
    clearCommonFields();
    static constexpr u32 kProjectileBytes[] = {
        ProjectileField::kByte68,      ProjectileField::kAttackContact, ProjectileField::kCollisionClass,
        ProjectileField::kSlowOnHit,   ProjectileField::kPower,         ProjectileField::kPowerDelay,
        ProjectileField::kPowerPeriod, ProjectileField::kGaugeAttack};
    for (const u32 offset : kProjectileBytes) {
        write8(gCpu.A6 + offset, 0);
    }
}

void release(const ObjectPoolShape& pool, void (*clearFields)()) {
    gCpu.D0 = 0;
    if (!hasRoom(pool)) {
        gCpu.A0 = addressFromWord(read16(wramAddress(pool.headWord)));
        return;
    }
    clearFields();
    // Written after the clear, so that the clear cannot overwrite the code.
    write8(gCpu.A6 + ObjectHeader::kFamilyCode, pool.familyCode);
    pushFree(pool);
}

// Pushes the records in address order, so the last one ends on top and is taken first: pool 0
// hands out 0x1F00 (0x1400 + 11 * 0x100) before 0x1E00. A negative side means the family gets no
// side byte.
void setupPool(ObjectPoolId id, s32 side) {
    const ObjectPoolShape& pool = kObjectPools[id];
    gCpu.A0 = wramAddress(pool.stackTop);
    gCpu.A6 = wramAddress(pool.firstRecord);
    gCpu.D1 = 0;
    write8(wramAddress(pool.countByte), static_cast<u8>(pool.recordCount));
    for (u32 record = 0; record < pool.recordCount; ++record) {
        services::fillLongsForward(gCpu.A6, pool.recordSize / 4, gCpu.D1);
        write8(gCpu.A6 + ObjectHeader::kFamilyCode, pool.familyCode);
        if (side >= 0) {
            write8(gCpu.A6 + ProjectileField::kPoolSide, static_cast<u8>(side));
        }
        gCpu.A0 -= 2;
        write16(gCpu.A0, wordFromAddress(gCpu.A6));
        gCpu.A6 += pool.recordSize;
    }
    write16(wramAddress(pool.headWord), wordFromAddress(gCpu.A0));
}

} // namespace

void takeProjectileObject() {
    const bool side1 = read8(gCpu.A6 + ObjectHeader::kPlayerSide) != 0;
    take(side1 ? kProjectilePool1 : kProjectilePool0);
    // On an empty pool A4 still holds whatever the caller had there, so nothing may be written
    // through it.
    if (gCpu.flagResult != 0) {
        write8(gCpu.A4 + ProjectileField::kSideCode, side1 ? 2 : 0);
    }
}

void takeRoundFlowObject() {
    take(kRoundFlowPool);
}

void takeEffectObject() {
    take(kEffectPool);
}

void takeSceneObject() {
    take(kScenePool);
}

void takeAttachedObject() {
    take(kAttachedPool);
}

void takeLargeObject() {
    take(kLargeObjectPool);
}

void releaseProjectileObject() {
    // A6 is the record here, not the player, so the pool comes from the byte setupPool stamped in
    // the record.
    const bool side1 = read8(gCpu.A6 + ProjectileField::kPoolSide) != 0;
    release(kObjectPools[side1 ? kProjectilePool1 : kProjectilePool0], &clearProjectileFields);
}

void releaseRoundFlowObject() {
    release(kObjectPools[kRoundFlowPool], &clearCommonFields);
}

void releaseEffectObject() {
    release(kObjectPools[kEffectPool], &clearCommonFields);
}

void releaseSceneObject() {
    release(kObjectPools[kScenePool], &clearCommonFields);
}

void releaseAttachedObject() {
    release(kObjectPools[kAttachedPool], &clearAttachedFields);
}

void releaseLargeObject() {
    release(kObjectPools[kLargeObjectPool], &clearHeadLongs);
}

void setupProjectilePools() {
    setupPool(kProjectilePool0, 0);
    setupPool(kProjectilePool1, 1);
}

void setupRoundFlowPool() {
    setupPool(kRoundFlowPool, -1);
}

void setupEffectPool() {
    setupPool(kEffectPool, -1);
}

void setupScenePool() {
    setupPool(kScenePool, -1);
}

void setupAttachedPool() {
    setupPool(kAttachedPool, -1);
}

void setupLargeObjectPool() {
    setupPool(kLargeObjectPool, -1);
}

} // namespace board
