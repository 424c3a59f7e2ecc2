/*
 * Checks the object pools, each a row of records in work RAM with a stack of 16-bit references to
 * the free ones, a head word and a count byte. A take reads the reference at the head and moves
 * the head up by one word; a release moves it down again and stores the reference there. Results
 * come back in gCpu: the record in A4, the head's address in A0 and success in flagResult. The
 * tests run pools empty, return records and release onto full pools to check that head and count
 * stay in step.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

using namespace board;

namespace {

class ObjectPools : public ServicesTest {
protected:
    static BoardAddress record(ObjectPoolId id, u32 k) {
        return wram(kObjectPools[id].firstRecord) + k * kObjectPools[id].recordSize;
    }
    static u8 count(ObjectPoolId id) { return wram8(kObjectPools[id].countByte); }
    static u16 head(ObjectPoolId id) { return wram16(kObjectPools[id].headWord); }
};

// Pairs a pool with its take and release routines. The two projectile pools are not in the table
// because they share one pair of routines, which chooses the pool by side.
struct PoolRoutines {
    ObjectPoolId id;
    void (*take)();
    void (*release)();
};
constexpr PoolRoutines kRoutines[] = {
    {kRoundFlowPool, &takeRoundFlowObject, &releaseRoundFlowObject},
    {kEffectPool, &takeEffectObject, &releaseEffectObject},
    {kScenePool, &takeSceneObject, &releaseSceneObject},
    {kAttachedPool, &takeAttachedObject, &releaseAttachedObject},
    {kLargeObjectPool, &takeLargeObject, &releaseLargeObject},
};

TEST_F(ObjectPools, EffectObjectsComeFromTheTopAndRunOutAfter32) {
    completeObjectReset();
    for (u32 k = 0; k < 32; ++k) {
        // Cleared before each take, so an address left by the previous one cannot pass for a new
        // result.
        gCpu.A4 = 0;
        takeEffectObject();
        ASSERT_NE(gCpu.flagResult, 0) << k;
        // Slots are handed out from the top down: the first take gives slot 31 at 31 * 0x80 =
        // 0xF80, the last one slot 0.
        EXPECT_EQ(gCpu.A4, wram(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>((31 - k) * 0x80))) << k;
        EXPECT_EQ(gCpu.flagCarry, 0);
    }
    // A failed take must leave A4 as it was, so flagResult is the caller's only sign that no
    // record came.
    gCpu.A4 = 0x12345678;
    takeEffectObject();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.flagCarry, 0);
    EXPECT_EQ(gCpu.A4, 0x12345678u);
    EXPECT_EQ(count(kEffectPool), 0);
}

TEST_F(ObjectPools, EveryPoolStartsFullWithItsFamilyCodes) {
    completeObjectReset();
    for (u32 id = 0; id < kObjectPoolCount; ++id) {
        const ObjectPoolShape& pool = kObjectPools[id];
        EXPECT_EQ(count(static_cast<ObjectPoolId>(id)), pool.recordCount) << id;
        // The stack grows downward by one word per free record: with 32 records the head starts 64
        // bytes below the top.
        EXPECT_EQ(head(static_cast<ObjectPoolId>(id)),
                  wordFromAddress(wram(pool.stackTop)) - 2 * pool.recordCount)
            << id;
        for (u32 k = 0; k < pool.recordCount; ++k) {
            const BoardAddress r = record(static_cast<ObjectPoolId>(id), k);
            EXPECT_EQ(read8(r + board::ObjectHeader::kFamilyCode), pool.familyCode) << id << " " << k;
            // Record k's reference lies k + 1 slots below the top: the last record is taken first.
            EXPECT_EQ(read16(wram(pool.stackTop) - 2 * (k + 1)), wordFromAddress(r)) << id << " " << k;
        }
    }
    EXPECT_EQ(read8(record(kProjectilePool0, 3) + board::ProjectileField::kPoolSide), 0);
    EXPECT_EQ(read8(record(kProjectilePool1, 3) + board::ProjectileField::kPoolSide), 1);
}

TEST_F(ObjectPools, TakeReportsTheNewHead) {
    setupEffectPool();
    EXPECT_EQ(gCpu.D1, 0u);
    takeEffectObject();
    // One of the 32 references is gone, so the head lies 31 words below the top.
    const u16 newHead = static_cast<u16>(wordFromAddress(wram(kObjectPools[kEffectPool].stackTop)) - 2 * 31);
    EXPECT_EQ(head(kEffectPool), newHead);
    EXPECT_EQ(gCpu.A0, addressFromWord(newHead));
    // The success flag is the new head itself, read as a signed word. Callers can rely on it being
    // nonzero, not on a value of 1.
    EXPECT_EQ(gCpu.flagResult, static_cast<s16>(newHead));
    EXPECT_EQ(count(kEffectPool), 31);
}

TEST_F(ObjectPools, AReleasedRecordComesBackClearedOnTheNextTake) {
    completeObjectReset();
    for (const PoolRoutines& pool : kRoutines) {
        pool.take();
        const BoardAddress taken = gCpu.A4;
        // A second record is taken so that the release happens out of order. The released record
        // must still be the next one out, since the last reference pushed is the first one taken.
        pool.take();
        // Filling the record with 0xAA makes each byte show whether it was cleared or left alone.
        fillBytes(taken, kObjectPools[pool.id].recordSize, 0xAA);
        const u8 before = count(pool.id);
        gCpu.A6 = taken;
        gCpu.D0 = 0x77;
        pool.release();
        EXPECT_EQ(gCpu.D0, 0u);
        EXPECT_EQ(count(pool.id), before + 1);
        EXPECT_EQ(gCpu.A0, addressFromWord(head(pool.id)));
        pool.take();
        ASSERT_EQ(gCpu.A4, taken) << pool.id;
        EXPECT_EQ(read8(taken + board::ObjectHeader::kFamilyCode), kObjectPools[pool.id].familyCode);
        // The head's first four longs are cleared; the family code is the only byte set in them.
        EXPECT_EQ(read32(taken + board::ObjectHeader::kActive), 0u) << pool.id;
        EXPECT_EQ(read32(taken + board::ObjectHeader::kRoutine), 0u) << pool.id;
        EXPECT_EQ(read32(taken + board::ObjectHeader::kFamilyCode), kObjectPools[pool.id].familyCode)
            << pool.id;
        EXPECT_EQ(read32(taken + board::ObjectHeader::kPaletteMode), 0u) << pool.id;
        // The pools differ in what they clear beyond the first 16 bytes. Large objects keep the
        // family flag, row index and companions, attached objects keep only their companions of
        // these, and the other three pools clear them all.
        const bool clearsFlagAndRow = pool.id != kLargeObjectPool;
        const bool clearsCompanions = clearsFlagAndRow && pool.id != kAttachedPool;
        EXPECT_EQ(read8(taken + board::ObjectHeader::kFamilyFlag), clearsFlagAndRow ? 0 : 0xAA) << pool.id;
        EXPECT_EQ(read16(taken + board::ObjectHeader::kRowIndex), clearsFlagAndRow ? 0 : 0xAAAA) << pool.id;
        EXPECT_EQ(read32(taken + board::ObjectHeader::kCompanion0), clearsCompanions ? 0 : 0xAAAAAAAA)
            << pool.id;
        EXPECT_EQ(read32(taken + board::ObjectHeader::kCompanion1), clearsCompanions ? 0 : 0xAAAAAAAA)
            << pool.id;
        // The flag is cleared as a byte: the one after it and the rest of the record stay.
        EXPECT_EQ(read8(taken + board::ObjectHeader::kFamilyFlag + 1), 0xAA)
            << "the rest of the record stays";
    }
}

TEST_F(ObjectPools, ProjectilesFollowTheOwnersSide) {
    completeObjectReset();
    // The same player record serves for both sides, which shows that the side field picks the pool
    // and not the record's position.
    const BoardAddress owner = playerRecordAddress(1);
    for (const u8 side : {u8{1}, u8{0}}) {
        const ObjectPoolId id = side ? kProjectilePool1 : kProjectilePool0;
        write8(owner + board::ObjectHeader::kPlayerSide, side);
        gCpu.A6 = owner;
        takeProjectileObject();
        ASSERT_NE(gCpu.flagResult, 0);
        const BoardAddress projectile = gCpu.A4;
        EXPECT_EQ(projectile, record(id, 11));
        // The side code is twice the side: 0 or 2.
        EXPECT_EQ(read8(projectile + board::ProjectileField::kSideCode), side ? 2 : 0);
        EXPECT_EQ(count(id), 11);

        fillBytes(projectile, 0x100, 0xAA);
        // The release goes by the projectile's own pool side and no longer by its owner, so the
        // byte has to be put back after the fill. Left at 0xAA it would name neither pool.
        write8(projectile + board::ProjectileField::kPoolSide, side);
        gCpu.A6 = projectile;
        releaseProjectileObject();
        EXPECT_EQ(count(id), 12);
        EXPECT_EQ(read16(addressFromWord(head(id))), wordFromAddress(projectile));
        for (const u32 offset : {board::ProjectileField::kByte68, board::ProjectileField::kAttackContact,
                                 board::ProjectileField::kFamilyFlag, board::ProjectileField::kCollisionClass,
                                 board::ProjectileField::kSlowOnHit, board::ProjectileField::kPower,
                                 board::ProjectileField::kPowerDelay, board::ProjectileField::kPowerPeriod,
                                 board::ProjectileField::kGaugeAttack})
            EXPECT_EQ(read8(projectile + offset), 0) << std::hex << offset;
        EXPECT_EQ(read8(projectile + board::ObjectHeader::kFamilyCode), kFamilyProjectile);
        EXPECT_EQ(read8(projectile + board::ProjectileField::kPoolSide), side);
        EXPECT_EQ(read8(projectile + board::ProjectileField::kSideCode), 0xAA)
            << "the release leaves the side code";
    }
}

TEST_F(ObjectPools, AReleaseOntoAFullPoolIsIgnored) {
    completeObjectReset();
    for (u32 id = 0; id < kObjectPoolCount; ++id) {
        const ObjectPoolShape& pool = kObjectPools[id];
        const ObjectPoolId poolId = static_cast<ObjectPoolId>(id);
        // The two bytes below the stack belong to the pool below it, or to the list area.
        const BoardAddress below = addressFromWord(head(poolId)) - 2;
        const u16 belowWord = read16(below);
        const BoardAddress again = record(poolId, 0);
        // Record 0 is already free, so this is a second release of the same record. Its bytes must
        // stay at 0x5A, because an ignored release does not clear the record either.
        fillBytes(again, 16, 0x5A);
        gCpu.A6 = again;
        gCpu.D0 = 0x99;
        switch (poolId) {
        case kProjectilePool0:
        case kProjectilePool1:
            // Written after the fill, since releaseProjectileObject() reads this byte to find the
            // pool.
            write8(again + board::ProjectileField::kPoolSide, poolId == kProjectilePool1);
            releaseProjectileObject();
            break;
        default:
            for (const PoolRoutines& r : kRoutines)
                if (r.id == poolId)
                    r.release();
        }
        EXPECT_EQ(count(poolId), pool.recordCount) << id;
        EXPECT_EQ(head(poolId), wordFromAddress(wram(pool.stackTop)) - 2 * pool.recordCount) << id;
        EXPECT_EQ(read16(below), belowWord) << id;
        EXPECT_TRUE(allBytes(again, 8, 0x5A)) << id;
        // Even an ignored release sets D0 to 0 and A0 to the head, the same as a normal one, so
        // these registers do not tell the two apart.
        EXPECT_EQ(gCpu.D0, 0u);
        EXPECT_EQ(gCpu.A0, addressFromWord(head(poolId)));
    }
    // The pools still hand out each record once.
    for (u32 k = 0; k < 32; ++k) {
        takeEffectObject();
        ASSERT_NE(gCpu.flagResult, 0);
    }
    // Had a repeated release been stored, a 33rd take would succeed here and hand out a record
    // already in use.
    takeEffectObject();
    EXPECT_EQ(gCpu.flagResult, 0);
}

} // namespace
