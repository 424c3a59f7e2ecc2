/*
 * Exercises the block pool of the collision system, which hands out runs of whole blocks from one
 * buffer. Its table is indexed by block: the entry at a run's first block gives the run's length,
 * whether it is held and its spare bytes. The tests allocate, grow and free, then walk that table
 * to see that the runs still cover the buffer. Later ones release lists through a live sCollision,
 * and the last draws serial ids on two threads.
 */
#include "engine/collision/collision_system.h"
#include "engine/collision/pool_hit_record.h"
#include "engine/core/memory/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using BlockPool = sCollision::BlockPool;

constexpr u32 kBlock = sCollision::kPoolBlockSize;

struct BlockPoolTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(pool.init(allocatorTableEntry(kMemSystem), sCollision::kPoolBytes, kBlock));
    }
    // p must lie in the buffer. For the start of a run the result is also the index of its table
    // entry.
    u32 blockOf(const void* p) const {
        return static_cast<u32>((static_cast<const u8*>(p) - pool.buffer()) / kBlock);
    }
    const BlockPool::RunEntry& run(u32 block) const { return pool.runTable()[block]; }

    // The runs from entry 0 cover every block exactly, ending on the all-zero entry.
    void expectTiling() const {
        u32 at = 0;
        while (at < pool.blockNum()) {
            // A zero length would keep at from advancing, so this assertion also ends the loop.
            ASSERT_NE(run(at).blockNum, 0u) << "empty run at " << at;
            at += run(at).blockNum;
        }
        EXPECT_EQ(at, pool.blockNum());
        EXPECT_EQ(run(pool.blockNum()).blockNum, 0u);
        EXPECT_EQ(run(pool.blockNum()).inUse, 0u);
    }

    BlockPool pool;
};

TEST_F(BlockPoolTest, InitGivesOneZeroedFreeRunOfEveryBlock) {
    // 157 blocks of 832 bytes make 130624. The table holds one entry more than there are blocks,
    // number 157, which stays zero as the end mark.
    EXPECT_EQ(pool.blockNum(), 157u);
    EXPECT_EQ(pool.bufferSize(), 130624u);
    EXPECT_TRUE(std::all_of(pool.buffer(), pool.buffer() + pool.bufferSize(), [](u8 b) { return b == 0; }));
    EXPECT_EQ(run(0).blockNum, 157u);
    EXPECT_EQ(run(0).inUse, 0u);
    EXPECT_EQ(run(157).blockNum, 0u);
    EXPECT_EQ(run(157).inUse, 0u);
    EXPECT_EQ(run(157).spareBytes, 0u);
}

TEST_F(BlockPoolTest, AllocateTakesOneBlockMoreThanTheBytesFill) {
    // The count is bytes / 832 + 1: 831 bytes take 1 block, 832 already take 2. An exact fit thus
    // keeps a whole spare block, 2 * 832 - 832 = 832 spare bytes.
    const struct {
        u32 bytes;
        u32 blocks;
    } cases[] = {{0, 1}, {1, 1}, {831, 1}, {832, 2}, {833, 2}, {1664, 3}};
    for (const auto& c : cases) {
        void* p = pool.allocate(c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(run(blockOf(p)).blockNum, c.blocks) << c.bytes;
        EXPECT_EQ(run(blockOf(p)).inUse, 1u);
        EXPECT_EQ(run(blockOf(p)).spareBytes, c.blocks * kBlock - c.bytes);
        pool.free(p);
    }
    EXPECT_EQ(pool.allocate(157 * kBlock), nullptr);
    expectTiling();
}

TEST_F(BlockPoolTest, FreeMergesOnlyWithAFreeRunBehind) {
    void* a = pool.allocate(1);
    void* b = pool.allocate(1);
    void* c = pool.allocate(1);
    // b is followed by the held c: unchanged.
    pool.free(b);
    EXPECT_EQ(run(1).blockNum, 1u);
    EXPECT_EQ(run(1).inUse, 0u);
    // a is followed by the free b: merged.
    pool.free(a);
    EXPECT_EQ(run(0).blockNum, 2u);
    // c is followed by the free rest of the pool.
    pool.free(c);
    // The free pair in front of c is not joined to it, so the free blocks stay two runs, 2 + 155 =
    // 157.
    EXPECT_EQ(run(2).blockNum, 155u);
    expectTiling();
}

TEST_F(BlockPoolTest, FreeOfNullTakesNoLock) {
    const u32 before = pool.lockCount();
    pool.free(nullptr);
    EXPECT_EQ(pool.lockCount(), before);
}

TEST_F(BlockPoolTest, FrontFirstFreesLeaveTwoRunsThatAScanMerges) {
    void* a = pool.allocate(1);
    void* b = pool.allocate(1);
    // 155 * 832 - 1 bytes take 154 + 1 = 155 blocks; without the - 1 the request would need 156,
    // one more than is left.
    void* rest = pool.allocate(155 * kBlock - 1); // every other block
    ASSERT_NE(rest, nullptr);
    // Each is freed while the run behind it is still held, a before b and b before rest, so
    // neither free merges anything.
    pool.free(a);
    pool.free(b);
    EXPECT_EQ(run(0).blockNum, 1u);
    EXPECT_EQ(run(1).blockNum, 1u);
    void* two = pool.allocate(kBlock); // 2 blocks: only the merged pair fits
    EXPECT_EQ(two, pool.buffer());
    EXPECT_EQ(run(0).blockNum, 2u);
    expectTiling();
}

TEST_F(BlockPoolTest, DoubleForeignAndInnerFreesAreIgnored) {
    void* a = pool.allocate(kBlock * 2); // 3 blocks
    void* b = pool.allocate(1);
    pool.free(a);
    const BlockPool::RunEntry before = run(0);
    pool.free(a);
    EXPECT_EQ(run(0).blockNum, before.blockNum);
    int foreign = 0;
    pool.free(&foreign);
    pool.free(static_cast<u8*>(b) + 4);
    pool.free(const_cast<u8*>(pool.buffer()) + kBlock);            // inside the free run
    pool.free(const_cast<u8*>(pool.buffer()) + pool.bufferSize()); // one past the storage
    EXPECT_EQ(run(blockOf(b)).inUse, 1u);
    expectTiling();
}

TEST(BlockPoolFailureTest, InitRefusesSizesItCannotServe) {
    // In turn: no allocator, a block size of 0, a block size above 0xFFFF, and a total smaller
    // than one block. 0xFFFF itself is accepted, as the pool after the loop shows.
    const struct {
        DvAllocator* allocator;
        u32 total;
        u32 block;
    } cases[] = {{nullptr, 4096, 64},
                 {allocatorTableEntry(kMemSystem), 4096, 0},
                 {allocatorTableEntry(kMemSystem), 0x20000, 0x10000},
                 {allocatorTableEntry(kMemSystem), 63, 64}};
    for (const auto& c : cases) {
        BlockPool pool;
        EXPECT_FALSE(pool.init(c.allocator, c.total, c.block)) << c.total << "/" << c.block;
        EXPECT_EQ(pool.blockNum(), 0u);
        EXPECT_EQ(pool.allocate(0), nullptr);
    }
    BlockPool largest;
    EXPECT_TRUE(largest.init(allocatorTableEntry(kMemSystem), 0xFFFF, 0xFFFF));
    EXPECT_EQ(largest.blockNum(), 1u);
}

TEST(BlockPoolFailureTest, APoolWithoutStorageHandsOutNothing) {
    BlockPool pool;
    EXPECT_FALSE(pool.init(allocatorTableEntry(kMemSystem), 100, 832));
    EXPECT_EQ(pool.allocate(1), nullptr);
    CollisionPoolBlock handle;
    EXPECT_FALSE(pool.grow(&handle, 0, 52));
    u8 byte = 0;
    handle.mpData = &byte;
    EXPECT_FALSE(pool.grow(&handle, 0, 52));
    pool.free(&byte);
}

TEST_F(BlockPoolTest, OneHandleFedRecordsGrowsInPlaceTo1264Records) {
    CollisionPoolBlock handle;
    PoolHitRecord record{};
    u32 appended = 0;
    for (;;) {
        // grow takes the bytes in use and the bytes to add; counting the record and marking the
        // overflow are left to the caller.
        if (!pool.grow(&handle, handle.mNum * 52, 52)) {
            handle.mOverflow = true;
            break;
        }
        record.mSbcIndex = static_cast<s32>(handle.mNum);
        std::memcpy(handle.mpData + handle.mNum * 52, &record, sizeof(record));
        ++handle.mNum;
        ASSERT_EQ(handle.mpData, pool.buffer()) << "moved at record " << handle.mNum;
        ++appended;
    }
    // 1264 * 52 = 65728 = 79 * 832, so the run is full to the last byte when the next record is
    // refused.
    EXPECT_EQ(appended, 1264u);
    EXPECT_TRUE(handle.mOverflow);
    EXPECT_EQ(run(0).blockNum, 79u);
    // Every record kept its place through the growth.
    for (u32 i = 0; i < handle.mNum; ++i) {
        PoolHitRecord back;
        std::memcpy(&back, handle.mpData + i * 52, sizeof(back));
        ASSERT_EQ(back.mSbcIndex, static_cast<s32>(i));
    }
    expectTiling();
}

TEST_F(BlockPoolTest, GrowMovesAListWhoseNeighbourIsHeld) {
    CollisionPoolBlock handle;
    ASSERT_TRUE(pool.grow(&handle, 0, 800));
    std::memset(handle.mpData, 0x5A, 800);
    void* blocker = pool.allocate(1);
    // 800 bytes in one block leave 32 spare, too few for 100 more, and blocker holds block 1. The
    // list moves to a new run of 900 / 832 + 1 = 2 blocks, its 800 bytes are carried over and
    // block 0 becomes free.
    ASSERT_TRUE(pool.grow(&handle, 800, 100)); // past the spare bytes, neighbour held
    EXPECT_NE(handle.mpData, pool.buffer());
    EXPECT_TRUE(std::all_of(handle.mpData, handle.mpData + 800, [](u8 b) { return b == 0x5A; }));
    // A size that does not fit 32 bits is refused, the list left where it is.
    u8* before = handle.mpData;
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a request for 16 bytes.
    EXPECT_FALSE(pool.grow(&handle, 0xFFFFFFF0u, 0x20));
    EXPECT_EQ(handle.mpData, before);
    EXPECT_FALSE(pool.grow(nullptr, 0, 1));
    EXPECT_EQ(run(0).inUse, 0u);
    pool.free(blocker);
    expectTiling();
}

// Seeded sequences of allocations, growths and frees keep the runs tiling the pool.
TEST_F(BlockPoolTest, RandomSequencesKeepTheTiling) {
    std::mt19937 random(81);
    std::vector<CollisionPoolBlock> handles(12);
    for (u32 step = 0; step < 400; ++step) {
        CollisionPoolBlock& h = handles[random() % handles.size()];
        const u32 action = random() % 3;
        if (action == 0 || h.mpData == nullptr) {
            const u32 extra = 1 + random() % 3000;
            // mNum counts bytes in this test, not records, and rises only when grow succeeds.
            const u32 used = h.mpData ? h.mNum : 0;
            if (pool.grow(&h, used, extra))
                h.mNum = used + extra;
        } else if (action == 1) {
            pool.free(h.mpData);
            h = {};
        } else {
            pool.free(h.mpData); // again and again: only the first counts
            pool.free(h.mpData);
            // Cleared at once, since a later step may give these blocks to another handle, and a
            // stale pointer would then free that handle's run.
            h = {};
        }
        expectTiling();
        // A fatal assertion in expectTiling returns only from expectTiling, so the loop has to be
        // stopped here.
        if (HasFatalFailure())
            return;
    }
    // No two held runs overlap.
    std::vector<int> owner(pool.blockNum(), -1);
    for (u32 i = 0; i < handles.size(); ++i) {
        if (handles[i].mpData == nullptr)
            continue;
        const u32 first = blockOf(handles[i].mpData);
        ASSERT_EQ(run(first).inUse, 1u);
        for (u32 b = first; b < first + run(first).blockNum; ++b) {
            ASSERT_EQ(owner[b], -1);
            owner[b] = static_cast<int>(i);
        }
    }
}

struct PoolHandleTest : ::testing::Test {
    // A handle's release() is given no pool and depends on a living sCollision; the pointer lets a
    // test destroy the system early.
    std::unique_ptr<sCollision> system{new sCollision()};
};

TEST_F(PoolHandleTest, ReleaseGivesTheRunBackAndZeroesTheCount) {
    CollisionPoolBlock handle;
    ASSERT_TRUE(system->blockPool().grow(&handle, 0, 52));
    handle.mNum = 1;
    const u8* data = handle.mpData;
    handle.release();
    EXPECT_EQ(handle.mNum, 0u);
    const auto& entry = system->blockPool().runTable()[(data - system->blockPool().buffer()) / kBlock];
    EXPECT_EQ(entry.inUse, 0u);
    // Without a run only the count changes.
    CollisionPoolBlock empty;
    empty.mNum = 3;
    system->releaseBlock(&empty);
    EXPECT_EQ(empty.mNum, 0u);
}

TEST_F(PoolHandleTest, ReleaseWithoutASystemDoesNothing) {
    CollisionPoolBlock handle;
    ASSERT_TRUE(system->blockPool().grow(&handle, 0, 52));
    handle.mNum = 1;
    system.reset();
    handle.release();
    EXPECT_EQ(handle.mNum, 1u);
}

} // namespace

#include "engine/collision/collision_serial_id.h"

#include <set>
#include <thread>

namespace {

TEST(CollisionSerialIdTest, IdsAreNonZeroAndUniqueAcrossThreads) {
    std::vector<u32> a(2000), b(2000);
    std::thread other([&] {
        for (u32& id : b)
            id = nextCollisionSerialId();
    });
    for (u32& id : a)
        id = nextCollisionSerialId();
    other.join();
    std::set<u32> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    // A repeated id would collapse in the set and leave fewer than 2000 + 2000 entries.
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(all.count(0), 0u);
}

} // namespace
