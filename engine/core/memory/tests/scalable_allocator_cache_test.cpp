// The scalable heap's thread caches: reuse, limits, second frees, blocks crossing threads, thread
// ends and heap destruction in either order, the statistics summed over threads, and the cached
// path against the plain one on the same seeded work.
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/memory/tests/scalable_heap_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <latch>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

using scalable_heap_checks::expectWholeRegionFree;
using scalable_heap_checks::managerBytesSum;
using scalable_heap_checks::onAnotherThread;

constexpr u32 kCacheHeapBytes = 1 << 20;
// A thread keeps at most 1/64 of the region (and never more than 64 KiB).
constexpr u32 kCacheHeapLimit = kCacheHeapBytes / 64;
// Blocks for requests of up to 64 KiB are cached (4,096 units of data, 8 of rounding and header).
constexpr u32 kCachedMaxUnits = 65536 / 16 + 8;

// Units of a block of `size` bytes at alignment 16 with 4 extra bytes, header included.
u32 cachedBlockUnits(u32 size) {
    return ((size + 4 + 31) & ~15u) / 16 + 3;
}
u32 cachedBlockBytes(u32 size) {
    return cachedBlockUnits(size) * 16;
}

struct CacheHeap {
    explicit CacheHeap(bool cached = true, u32 bytes = kCacheHeapBytes) {
        heap.setThreadCacheEnabled(cached);
        heap.initEx("Cached", 0, bytes, 6, 6, 8);
    }
    DvScalableAllocator heap;
};

} // namespace

TEST(ScalableThreadCache, AFreedSmallBlockServesTheNextRequestOfItsExactSize) {
    struct Case {
        const char* what;
        u32 freedSize;
        u32 nextSize;
        u32 nextAlignment;
        bool fromCache;
    };
    // 93 to 108 bytes take 11 units; 92 takes 10.
    const Case cases[] = {
        {"same size", 100, 100, 16, true},
        {"same units", 108, 93, 16, true},
        {"alignment under 16", 100, 100, 4, true},
        {"one unit less", 108, 92, 16, false},
        {"larger alignment", 100, 100, 64, false},
        {"larger block", 2000, 2000, 16, true},
        {"larger block, other units", 2000, 2020, 16, false},
        {"over 64 KiB", 70000, 70000, 16, false},
    };
    for (const Case& c : cases) {
        CacheHeap h;
        auto* first = static_cast<u8*>(h.heap.allocate(c.freedSize, 16));
        ASSERT_NE(first, nullptr) << c.what;
        h.heap.free(first);
        EXPECT_EQ(h.heap.usedSize(), 0u) << c.what;
        EXPECT_EQ(managerBytesSum(h.heap), 0u) << c.what;
        bool small = cachedBlockUnits(c.freedSize) <= kCachedMaxUnits;
        u32 cachedBefore = small ? cachedBlockBytes(c.freedSize) : 0u;
        EXPECT_EQ(h.heap.threadCacheBytes(), cachedBefore) << c.what;

        auto* next = static_cast<u8*>(h.heap.allocate(c.nextSize, c.nextAlignment));
        ASSERT_NE(next, nullptr) << c.what;
        EXPECT_EQ(h.heap.threadCacheBytes(), c.fromCache ? 0u : cachedBefore) << c.what;
        // A block still cached is nobody else's.
        if (c.fromCache || small) {
            EXPECT_EQ(next == first, c.fromCache) << c.what;
        }
        EXPECT_EQ(h.heap.getSize(next), c.nextSize) << c.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % std::max(c.nextAlignment, 16u), 0u) << c.what;
        EXPECT_GT(h.heap.managerOf(next), 0u) << c.what;
        EXPECT_EQ(h.heap.usedSize(), h.heap.managerBytesInUse(h.heap.managerOf(next))) << c.what;
        std::memset(next, 0x5A, c.nextSize);
        h.heap.free(next);
        expectWholeRegionFree(h.heap);
    }
}

TEST(ScalableThreadCache, AllocateInManagerAsksTheManagerItNames) {
    CacheHeap h;
    void* cached = h.heap.allocate(100, 16);
    u32 cachedManager = h.heap.managerOf(cached);
    h.heap.free(cached);
    ASSERT_GT(h.heap.threadCacheBytes(), 0u);
    u32 other = cachedManager == 1 ? 2 : 1;
    void* asked = h.heap.allocateInManager(100, other - 1, 16, 0, 0);
    ASSERT_NE(asked, nullptr);
    EXPECT_NE(asked, cached);
    EXPECT_EQ(h.heap.managerOf(asked), other);
    h.heap.free(asked);
    expectWholeRegionFree(h.heap);
}

TEST(ScalableThreadCache, KeepsNoMoreThanItsLimitAndSendsTheRestToTheManagers) {
    constexpr u32 kSize = 500;
    const u32 blockBytes = cachedBlockBytes(kSize);
    const u32 kept = kCacheHeapLimit / blockBytes;
    CacheHeap h;
    std::vector<void*> blocks;
    for (u32 i = 0; i < kept + 10; ++i)
        blocks.push_back(h.heap.allocate(kSize, 16));
    for (void* p : blocks)
        h.heap.free(p);
    EXPECT_EQ(h.heap.threadCacheBytes(), kept * blockBytes);
    EXPECT_EQ(h.heap.usedSize(), 0u);
    EXPECT_EQ(managerBytesSum(h.heap), 0u);
    expectWholeRegionFree(h.heap);
    EXPECT_EQ(h.heap.threadCacheBytes(), 0u); // the inspection took them back

    // A heap too small to spare a thread 1 KiB keeps nothing.
    CacheHeap tiny(true, 32 * 1024);
    void* p = tiny.heap.allocate(100, 16);
    tiny.heap.free(p);
    EXPECT_EQ(tiny.heap.threadCacheBytes(), 0u);
}

// Blocks of a size the thread stopped asking for go back once they would keep a steady workload
// from fitting the cache; blocks the workload keeps taking stay, also when it does not fit.
TEST(ScalableThreadCache, BlocksLeftIdleMakeRoomForTheWorkloadThatRunsNow) {
    struct Case {
        const char* name;
        u32 idleBlocks;     // freed once, of 200 bytes, before the workload starts
        u32 workloadBlocks; // of 100 bytes, taken and freed every round
    };
    const Case cases[] = {
        {"fits once the idle blocks are gone", 40, 40},
        {"fits beside them", 10, 40},
        {"larger than the cache", 0, 120},
        {"larger than the cache, idle blocks too", 40, 120},
    };
    const u32 workloadBlockBytes = cachedBlockBytes(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheHeap h;
        std::vector<void*> blocks;
        for (u32 i = 0; i < c.idleBlocks; ++i)
            blocks.push_back(h.heap.allocate(200, 16));
        for (void* p : blocks)
            h.heap.free(p);
        const u32 idleBytes = c.idleBlocks * cachedBlockBytes(200);
        ASSERT_EQ(h.heap.threadCacheBytes(), idleBytes);
        for (u32 round = 0; round < 64; ++round) {
            blocks.clear();
            for (u32 i = 0; i < c.workloadBlocks; ++i) {
                auto* p = static_cast<u8*>(h.heap.allocate(100, 16));
                ASSERT_NE(p, nullptr);
                std::memset(p, static_cast<int>(round), 100);
                blocks.push_back(p);
            }
            for (void* p : blocks)
                h.heap.free(p);
        }
        const u32 workloadBytes = c.workloadBlocks * workloadBlockBytes;
        const u32 fitting = kCacheHeapLimit / workloadBlockBytes * workloadBlockBytes;
        if (idleBytes + workloadBytes <= kCacheHeapLimit)
            EXPECT_EQ(h.heap.threadCacheBytes(), idleBytes + workloadBytes);
        else
            EXPECT_EQ(h.heap.threadCacheBytes(), std::min(workloadBytes, fitting));
        EXPECT_EQ(h.heap.usedSize(), 0u);
        expectWholeRegionFree(h.heap);
    }
}

// Larger blocks of sizes asked for once give way, in time, to the size a thread keeps asking for,
// whether they took every place or the whole bound.
TEST(ScalableThreadCache, LargerBlocksLeftIdleGiveWayToTheSizeInUse) {
    struct Case {
        const char* name;
        u32 idleCount;
        u32 idleSize;   // the first idle block's; each further one 16 bytes more
        u32 steadySize; // taken and freed every round
    };
    const Case cases[] = {
        {"every place taken", 32, 1000, 4000},
        {"the bound taken", 2, 30000, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheHeap h(true, 4 << 20); // a 64 KiB bound for each tier
        std::vector<void*> idle;
        u32 idleBytes = 0;
        for (u32 i = 0; i < c.idleCount; ++i) {
            idle.push_back(h.heap.allocate(c.idleSize + 16 * i, 16));
            idleBytes += cachedBlockBytes(c.idleSize + 16 * i);
        }
        for (void* p : idle)
            h.heap.free(p);
        ASSERT_EQ(h.heap.threadCacheBytes(), idleBytes);
        // Freed first, it finds no room.
        void* steady = h.heap.allocate(c.steadySize, 16);
        h.heap.free(steady);
        ASSERT_EQ(h.heap.threadCacheBytes(), idleBytes);
        for (u32 round = 0; round < 64; ++round) {
            auto* p = static_cast<u8*>(h.heap.allocate(c.steadySize, 16));
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(round), c.steadySize);
            h.heap.free(p);
        }
        EXPECT_EQ(h.heap.threadCacheBytes(), cachedBlockBytes(c.steadySize));
        void* again = h.heap.allocate(c.steadySize, 16);
        EXPECT_EQ(h.heap.threadCacheBytes(), 0u); // served from the cache
        h.heap.free(again);
        EXPECT_EQ(h.heap.usedSize(), 0u);
        expectWholeRegionFree(h.heap);
    }
}

// Larger blocks have a bound of their own beside the small ones' and at most 32 sizes at once; a
// size whose list empties frees its place for another.
TEST(ScalableThreadCache, LargerBlocksKeepTheirOwnLimitAndAFewSizes) {
    CacheHeap h(true, 4 << 20); // a 64 KiB bound for each tier
    const u32 tierLimit = (4u << 20) / 64;
    std::vector<void*> small;
    for (u32 i = 0; i < 80; ++i)
        small.push_back(h.heap.allocate(900, 16));
    for (void* p : small)
        h.heap.free(p);
    const u32 smallKept = h.heap.threadCacheBytes();
    ASSERT_EQ(smallKept, (tierLimit / cachedBlockBytes(900)) * cachedBlockBytes(900));

    // 33 sizes of about 1.1 KiB: 32 are kept, within the larger blocks' bound.
    std::vector<void*> sized;
    for (u32 i = 0; i < 33; ++i)
        sized.push_back(h.heap.allocate(1100 + 16 * i, 16));
    for (void* p : sized)
        h.heap.free(p);
    u32 keptSizes = 0;
    for (u32 i = 0; i < 32; ++i)
        keptSizes += cachedBlockBytes(1100 + 16 * i);
    EXPECT_EQ(h.heap.threadCacheBytes(), smallKept + keptSizes);
    EXPECT_EQ(h.heap.usedSize(), 0u);
    EXPECT_EQ(managerBytesSum(h.heap), 0u);
    // The 33rd size went to its manager; the first comes back from the cache and frees its place.
    void* first = h.heap.allocate(1100, 16);
    EXPECT_EQ(first, sized[0]);
    void* last = h.heap.allocate(1100 + 16 * 32, 16);
    h.heap.free(last);
    EXPECT_EQ(h.heap.threadCacheBytes(),
              smallKept + keptSizes - cachedBlockBytes(1100) + cachedBlockBytes(1100 + 16 * 32));
    h.heap.free(first); // no place left for its size now
    EXPECT_EQ(h.heap.usedSize(), 0u);
    EXPECT_EQ(managerBytesSum(h.heap), 0u);

    expectWholeRegionFree(h.heap);

    // Blocks of 30,000 bytes: two fit the 64 KiB bound, the third goes to its manager.
    CacheHeap large(true, 4 << 20);
    std::vector<void*> big;
    for (u32 i = 0; i < 3; ++i)
        big.push_back(large.heap.allocate(30000, 16));
    for (void* p : big)
        large.heap.free(p);
    EXPECT_EQ(large.heap.threadCacheBytes(), 2 * cachedBlockBytes(30000));
    EXPECT_EQ(large.heap.usedSize(), 0u);
    EXPECT_EQ(managerBytesSum(large.heap), 0u);
    expectWholeRegionFree(large.heap);
    EXPECT_EQ(large.heap.threadCacheBytes(), 0u);
}

TEST(ScalableThreadCache, ASecondFreeOfACachedBlockIsIgnored) {
    CacheHeap h;
    void* p = h.heap.allocate(64, 16);
    h.heap.free(p);
    h.heap.free(p);
    EXPECT_EQ(h.heap.threadCacheBytes(), cachedBlockBytes(64));
    EXPECT_EQ(h.heap.usedSize(), 0u);
    // Cached once, so handed out once.
    void* a = h.heap.allocate(64, 16);
    void* b = h.heap.allocate(64, 16);
    EXPECT_EQ(a, p);
    EXPECT_NE(b, p);
    h.heap.free(a);
    h.heap.free(b);
    expectWholeRegionFree(h.heap);
}

TEST(ScalableThreadCache, TheUsedPeakIsKeptWithoutReadsInBetween) {
    CacheHeap h;
    void* big = h.heap.allocate(700, 16);
    void* small = h.heap.allocate(40, 16);
    h.heap.free(big);
    h.heap.free(small);
    void* again = h.heap.allocate(40, 16);
    EXPECT_EQ(h.heap.maxUsedSize(), cachedBlockBytes(700) + cachedBlockBytes(40));
    EXPECT_EQ(h.heap.usedSize(), cachedBlockBytes(40));
    h.heap.free(again);
    EXPECT_EQ(h.heap.maxUsedSize(), cachedBlockBytes(700) + cachedBlockBytes(40));

    // The plain path keeps the same figures.
    CacheHeap plain(false);
    void* p = plain.heap.allocate(700, 16);
    void* q = plain.heap.allocate(40, 16);
    plain.heap.free(p);
    plain.heap.free(q);
    EXPECT_EQ(plain.heap.threadCacheBytes(), 0u);
    EXPECT_EQ(plain.heap.maxUsedSize(), cachedBlockBytes(700) + cachedBlockBytes(40));
    EXPECT_EQ(plain.heap.usedSize(), 0u);
}

TEST(ScalableThreadCache, StatisticsAreSummedOverTheThreads) {
    constexpr u32 kThreads = 3;
    const u32 sizes[kThreads] = {100, 300, 5000};
    CacheHeap h;
    std::latch allocated(kThreads + 1);
    std::latch read(1);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            void* p = h.heap.allocate(sizes[t], 16);
            allocated.count_down();
            read.wait();
            h.heap.free(p);
        });
    }
    allocated.arrive_and_wait();
    u32 expected = 0;
    for (u32 size : sizes)
        expected += cachedBlockBytes(size);
    EXPECT_EQ(h.heap.usedSize(), expected);
    EXPECT_EQ(managerBytesSum(h.heap), expected);
    read.count_down();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(h.heap.maxUsedSize(), expected);
    expectWholeRegionFree(h.heap);
}

// Blocks made on one thread and freed on another land in the freeing thread's cache, are served
// from it, and go back to their managers when that thread ends.
TEST(ScalableThreadCache, BlocksFreedOnAnotherThreadAreReusedThereAndReturnedAtItsEnd) {
    constexpr u32 kBlocks = 20;
    CacheHeap h;
    std::vector<void*> made;
    onAnotherThread([&] {
        for (u32 i = 0; i < kBlocks; ++i)
            made.push_back(h.heap.allocate(200, 16));
    });
    EXPECT_EQ(h.heap.usedSize(), kBlocks * cachedBlockBytes(200));

    onAnotherThread([&] {
        for (void* p : made)
            h.heap.free(p);
        EXPECT_EQ(h.heap.threadCacheBytes(), kBlocks * cachedBlockBytes(200));
        EXPECT_EQ(h.heap.usedSize(), 0u);
        std::vector<void*> again;
        for (u32 i = 0; i < kBlocks; ++i)
            again.push_back(h.heap.allocate(200, 16));
        EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), made.begin()));
        for (void* p : again)
            h.heap.free(p);
    });
    // The freeing thread has ended: its cache is back with the managers.
    expectWholeRegionFree(h.heap);
}

// A thread still holding cached blocks when its heap goes: a new heap in the same storage and at
// the same list index must not hand out the old region's blocks, and the thread's end must touch
// nothing of the heap that is gone (AddressSanitizer reports it otherwise).
TEST(ScalableThreadCache, AHeapDestroyedWhileThreadsStillCacheItsBlocks) {
    alignas(DvScalableAllocator) static u8 storage[sizeof(DvScalableAllocator)];
    auto* heap = new (storage) DvScalableAllocator();
    heap->initEx("First", 0, kCacheHeapBytes, 6, 6, 8);
    u32 index = heap->listIndex();

    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    auto waitFor = [&](int wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage >= wanted; });
    };
    auto advance = [&](int to) {
        std::lock_guard<std::mutex> lock(mutex);
        stage = to;
        changed.notify_all();
    };

    // One thread caches blocks and ends before the heap goes; another caches and keeps running.
    onAnotherThread([&] { heap->free(heap->allocate(100, 16)); });
    u8* oldBlock = nullptr;
    bool newBlockInNewRegion = false;
    bool newBlockReused = true;
    std::thread runner([&] {
        oldBlock = static_cast<u8*>(heap->allocate(100, 16));
        heap->free(oldBlock);
        advance(1);
        waitFor(2);
        // The heap now in the same storage is another one.
        void* fresh = heap->allocate(100, 16);
        newBlockInNewRegion = heap->ownsBlock(fresh);
        newBlockReused = fresh == oldBlock;
        heap->free(fresh);
        advance(3);
        waitFor(4);
    });
    waitFor(1);
    heap->~DvScalableAllocator();

    heap = new (storage) DvScalableAllocator();
    heap->initEx("Second", 0, 2 * kCacheHeapBytes, 6, 6, 8);
    EXPECT_EQ(heap->listIndex(), index);
    advance(2);
    waitFor(3);
    EXPECT_TRUE(newBlockInNewRegion);
    EXPECT_FALSE(newBlockReused);
    // The runner ends while the second heap lives: its cache of it goes back.
    advance(4);
    runner.join();
    expectWholeRegionFree(*heap);
    heap->~DvScalableAllocator();
}

// The thread ends after its heap is gone and another heap took the same list index: its end gives
// nothing to the new heap (and touches nothing of the old one).
TEST(ScalableThreadCache, AThreadThatOutlivesItsHeapLeavesTheNextHeapAlone) {
    auto* heap = new DvScalableAllocator();
    heap->initEx("Gone", 0, kCacheHeapBytes, 6, 6, 8);
    u32 index = heap->listIndex();
    std::latch cached(1);
    std::latch replaced(1);
    std::thread holder([&] {
        for (u32 size : {100u, 300u, 600u})
            heap->free(heap->allocate(size, 16));
        cached.count_down();
        replaced.wait();
    });
    cached.wait();
    delete heap;
    DvScalableAllocator next;
    next.initEx("Next", 0, kCacheHeapBytes, 6, 6, 8);
    EXPECT_EQ(next.listIndex(), index);
    replaced.count_down();
    holder.join();
    expectWholeRegionFree(next);
}

TEST(ScalableThreadCache, ASecondInitDropsTheCachesOfTheFirstRegion) {
    CacheHeap h;
    void* p = h.heap.allocate(100, 16);
    h.heap.free(p);
    ASSERT_GT(h.heap.threadCacheBytes(), 0u);
    h.heap.initEx("Again", 0, kCacheHeapBytes, 6, 6, 8);
    EXPECT_EQ(h.heap.threadCacheBytes(), 0u);
    EXPECT_EQ(h.heap.usedSize(), 0u);
    void* q = h.heap.allocate(100, 16);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(h.heap.getSize(q), 100u);
    h.heap.free(q);
    expectWholeRegionFree(h.heap);
}

// The cached path and the plain path on the same seeded work: every block is usable, aligned and
// keeps its size and contents, the used figure stays between the blocks' least and greatest sizes,
// and both heaps end with the whole region free.
TEST(ScalableThreadCache, CachedAndPlainPathsAgreeOnSeededWork) {
    struct Live {
        u8* p;
        u32 size;
        u32 alignment;
        u8 pattern;
    };
    for (u32 seed : {1u, 77u, 4242u}) {
        CacheHeap cached(true, 4 << 20);
        CacheHeap plain(false, 4 << 20);
        for (DvScalableAllocator* heap : {&cached.heap, &plain.heap}) {
            std::mt19937 random(seed);
            std::vector<Live> live;
            u64 least = 0;
            u32 corrupt = 0;
            for (u32 step = 0; step < 3000; ++step) {
                if (live.size() < 200 && (live.empty() || random() % 5 < 3)) {
                    u32 pick = random() % 10;
                    u32 size =
                        pick < 6 ? random() % 64 : (pick < 9 ? 64 + random() % 1000 : 1024 + random() % 9000);
                    u32 alignment = random() % 6 == 0 ? 64 : 16;
                    auto* p = static_cast<u8*>(heap->allocate(size, alignment));
                    ASSERT_NE(p, nullptr) << seed;
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
                    ASSERT_EQ(heap->getSize(p), size);
                    u8 pattern = static_cast<u8>(random());
                    std::memset(p, pattern, size);
                    live.push_back({p, size, alignment, pattern});
                    least += ((size + 4 + 2 * alignment - 1) & ~(alignment - 1)) / 16 * 16 + 48;
                } else {
                    size_t index = random() % live.size();
                    Live block = live[index];
                    corrupt += std::count_if(block.p, block.p + block.size,
                                             [&](u8 b) { return b != block.pattern; });
                    least -=
                        ((block.size + 4 + 2 * block.alignment - 1) & ~(block.alignment - 1)) / 16 * 16 + 48;
                    heap->free(block.p);
                    live[index] = live.back();
                    live.pop_back();
                }
                // A manager may hand out up to 3 units more than asked for (a remainder too small
                // to stand alone); never less.
                u32 used = heap->usedSize();
                ASSERT_GE(used, least) << seed << " step " << step;
                ASSERT_LE(used, least + live.size() * 48) << seed << " step " << step;
            }
            EXPECT_EQ(corrupt, 0u) << seed;
            for (const Live& block : live)
                heap->free(block.p);
            expectWholeRegionFree(*heap);
        }
    }
}

// Threads hand blocks to each other to free while they go on allocating; some end early. Nothing
// is lost, nothing is handed out twice, and once every thread has ended the region is whole.
TEST(ScalableThreadCache, ThreadsFreeingEachOthersBlocks) {
    constexpr u32 kThreads = 8;
    constexpr u32 kSteps = 4000;
    CacheHeap h(true, 16 << 20);
    struct Handed {
        u8* p;
        u32 size;
        u8 pattern;
    };
    std::mutex mutex;
    std::vector<Handed> handed;
    std::atomic<u32> corrupt{0};
    std::atomic<u32> refused{0};
    auto check = [&](const Handed& block) {
        for (u32 i = 0; i < block.size; ++i) {
            if (block.p[i] != block.pattern) {
                ++corrupt;
                return;
            }
        }
    };
    auto worker = [&](u32 thread) {
        std::mt19937 random(thread * 31 + 5);
        std::vector<Handed> mine;
        u32 steps = thread < 2 ? kSteps / 4 : kSteps; // two end early
        for (u32 step = 0; step < steps; ++step) {
            u32 action = random() % 4;
            if (action < 2 || mine.empty()) {
                u32 size = random() % 3 == 0 ? 64 + random() % 900 : 1 + random() % 63;
                auto* p = static_cast<u8*>(h.heap.allocate(size, 16));
                if (p == nullptr) {
                    ++refused;
                    continue;
                }
                u8 pattern = static_cast<u8>(thread * 41 + step);
                std::memset(p, pattern, size);
                mine.push_back({p, size, pattern});
            } else if (action == 2) {
                std::lock_guard<std::mutex> lock(mutex);
                handed.push_back(mine.back());
                mine.pop_back();
            } else {
                Handed block{};
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (handed.empty())
                        continue;
                    block = handed.back();
                    handed.pop_back();
                }
                check(block);
                h.heap.free(block.p);
            }
        }
        for (const Handed& block : mine) {
            check(block);
            h.heap.free(block.p);
        }
    };
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    // What was handed on and never taken is freed here, on a thread of its own.
    onAnotherThread([&] {
        for (const Handed& block : handed) {
            check(block);
            h.heap.free(block.p);
        }
    });
    EXPECT_EQ(corrupt.load(), 0u);
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_GT(h.heap.maxUsedSize(), 0u);
    expectWholeRegionFree(h.heap);
}

// A manager hands out a free block whole when too little of it would be left over, so a block may
// be a few units larger than its request needs. Once freed, it serves the next request of the
// size it was handed out for: a cache that listed it under its own size would fill with blocks no
// request ever asks for.
TEST(ScalableThreadCache, ABlockLargerThanItsRequestServesThatRequestAgain) {
    constexpr u32 kBlocks = 20;
    // 120 bytes take 12 units, 92 bytes 10: a free 12-unit block is handed out whole for 92.
    ASSERT_EQ(cachedBlockUnits(120), 12u);
    ASSERT_EQ(cachedBlockUnits(92), 10u);
    CacheHeap h;
    // Free 12-unit blocks between live guards in manager 1: the ones a 92-byte request finds first.
    std::vector<void*> holes;
    std::vector<void*> guards;
    for (u32 i = 0; i < kBlocks; ++i) {
        holes.push_back(h.heap.allocateInManager(120, 0, 16, 0, 0));
        guards.push_back(h.heap.allocateInManager(40, 0, 16, 0, 0));
    }
    // Freed on a thread that then ends, so they go back to the manager rather than to this cache.
    onAnotherThread([&] {
        for (void* p : holes)
            h.heap.free(p);
    });
    std::vector<void*> taken;
    for (u32 i = 0; i < kBlocks; ++i)
        taken.push_back(h.heap.allocateInManager(92, 0, 16, 0, 0));
    ASSERT_TRUE(std::is_permutation(taken.begin(), taken.end(), holes.begin()));
    const u32 guardBytes = kBlocks * cachedBlockBytes(40);
    ASSERT_EQ(h.heap.usedSize(), guardBytes + kBlocks * 12 * 16);

    for (void* p : taken)
        h.heap.free(p);
    EXPECT_EQ(h.heap.threadCacheBytes(), kBlocks * 12 * 16);
    std::vector<void*> again;
    for (u32 i = 0; i < kBlocks; ++i) {
        auto* p = static_cast<u8*>(h.heap.allocate(92, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(h.heap.getSize(p), 92u);
        std::memset(p, 0x6B, 92);
        again.push_back(p);
    }
    EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), taken.begin()));
    EXPECT_EQ(h.heap.threadCacheBytes(), 0u);
    // The statistics count the blocks as they are, whichever path served them.
    EXPECT_EQ(h.heap.usedSize(), guardBytes + kBlocks * 12 * 16);
    EXPECT_EQ(managerBytesSum(h.heap), h.heap.usedSize());
    for (void* p : again)
        h.heap.free(p);
    for (void* p : guards)
        h.heap.free(p);
    expectWholeRegionFree(h.heap);
}

// The bytes a block spans, header included (alignment 16: the header sits right before the data).
struct Span {
    uintptr_t begin;
    uintptr_t end;
};
Span spanOf(void* p, u32 size) {
    auto data = reinterpret_cast<uintptr_t>(p);
    return {data - DvScalableAllocator::kHeaderBytes, data + size};
}

// Pairs of blocks, one of each side, that have a cache line in common.
u32 sharedLines(const std::vector<Span>& one, const std::vector<Span>& other) {
    u32 shared = 0;
    for (const Span& a : one) {
        for (const Span& b : other) {
            uintptr_t aFirst = a.begin / 64, aLast = (a.end - 1) / 64;
            uintptr_t bFirst = b.begin / 64, bLast = (b.end - 1) / 64;
            if (aFirst <= bLast && bFirst <= aLast)
                ++shared;
        }
    }
    return shared;
}

// A large heap carves small blocks apart from large ones: a thread that has run a varied mix
// keeps small blocks that lie together, not one in a page between large blocks.
TEST(ScalableThreadCache, SmallBlocksAreCarvedApartFromLargeOnes) {
    CacheHeap h(true, 64 << 20);
    std::vector<void*> small;
    std::vector<Span> large;
    std::vector<void*> largeBlocks;
    for (u32 i = 0; i < 210; ++i) {
        small.push_back(h.heap.allocate(100, 16));
        u32 size = 4096 + (i * 7919) % 60000;
        void* p = h.heap.allocate(size, 16);
        ASSERT_NE(p, nullptr);
        largeBlocks.push_back(p);
        large.push_back(spanOf(p, size));
    }
    // Per manager, no large block lies between two of its small blocks.
    for (u32 number = 1; number <= h.heap.managerCount(); ++number) {
        uintptr_t lowest = UINTPTR_MAX;
        uintptr_t highest = 0;
        for (void* p : small) {
            if (h.heap.managerOf(p) != number)
                continue;
            lowest = std::min(lowest, spanOf(p, 100).begin);
            highest = std::max(highest, spanOf(p, 100).end);
        }
        for (const Span& block : large)
            EXPECT_FALSE(block.begin < highest && block.end > lowest) << "manager " << number;
    }
    for (void* p : small)
        h.heap.free(p);
    for (void* p : largeBlocks)
        h.heap.free(p);
    expectWholeRegionFree(h.heap);
}

// Two threads taking turns at allocating get blocks that share no cache line: each would slow the
// other down at every write to its own blocks.
TEST(ScalableThreadCache, ThreadsTakingTurnsShareNoCacheLine) {
    constexpr u32 kTurns = 64;
    const u32 sizes[] = {24, 100, 40, 200};
    CacheHeap h(true, 64 << 20);
    std::mutex mutex;
    std::condition_variable turnTaken;
    u32 turn = 0;
    std::vector<Span> spans[2];
    std::vector<void*> blocks[2];
    auto worker = [&](u32 thread) {
        for (u32 i = 0; i < kTurns; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            turnTaken.wait(lock, [&] { return turn % 2 == thread; });
            u32 size = sizes[i % 4];
            void* p = h.heap.allocate(size, 16);
            if (p != nullptr) {
                blocks[thread].push_back(p);
                spans[thread].push_back(spanOf(p, size));
            }
            ++turn;
            turnTaken.notify_all();
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    ASSERT_EQ(blocks[0].size(), kTurns);
    ASSERT_EQ(blocks[1].size(), kTurns);
    EXPECT_EQ(sharedLines(spans[0], spans[1]), 0u);
    for (auto& mine : blocks) {
        for (void* p : mine)
            h.heap.free(p);
    }
    expectWholeRegionFree(h.heap);
}

// A cache left by a thread that ended keeps its lane, which a running thread may carve from by
// now: the thread that takes the cache over moves to a lane nobody running uses.
TEST(ScalableThreadCache, AThreadTakingOverALeftCacheKeepsApartFromRunningThreads) {
    constexpr u32 kBlocks = 64;
    CacheHeap h(true, 8 << 20); // two lanes of small-block chunks
    // The test's thread takes the first lane; two threads beside it take the second and, going
    // round, the first again, and end. The next thread takes over the cache left last.
    std::vector<void*> own;
    own.push_back(h.heap.allocate(100, 16));
    std::latch bothHaveCaches(2);
    auto passing = [&] {
        h.heap.free(h.heap.allocate(100, 16));
        bothHaveCaches.arrive_and_wait();
    };
    {
        std::thread second(passing);
        std::thread third(passing);
        second.join();
        third.join();
    }
    std::vector<Span> spans[2];
    std::vector<void*> theirs;
    onAnotherThread([&] {
        for (u32 i = 0; i < kBlocks; ++i) {
            void* p = h.heap.allocate(100, 16);
            ASSERT_NE(p, nullptr);
            theirs.push_back(p);
            spans[1].push_back(spanOf(p, 100));
        }
    });
    for (u32 i = 0; i < kBlocks; ++i) {
        void* p = h.heap.allocate(100, 16);
        ASSERT_NE(p, nullptr);
        own.push_back(p);
        spans[0].push_back(spanOf(p, 100));
    }
    EXPECT_EQ(sharedLines(spans[0], spans[1]), 0u);
    for (void* p : theirs)
        h.heap.free(p);
    for (void* p : own)
        h.heap.free(p);
    expectWholeRegionFree(h.heap);
}

// Each thread counts its own manager choices: a thread's requests spread over the managers as the
// first thread's would, whatever other threads asked for before.
TEST(ScalableThreadCache, EachThreadSpreadsItsRequestsFromItsOwnCount) {
    // 64-byte alignment keeps every request away from the cache, so each one is a choice. The
    // managers follow (count + ((size * 2654435840) mod 2^32 >> 30)) mod 7 + 1 from a count of 0.
    const std::vector<u32> sizes = {64, 64, 100, 1000, 40, 4096, 70000, 65, 1, 63};
    const std::vector<u32> expected = {4, 5, 7, 5, 8, 7, 1, 1, 8, 8};
    CacheHeap h(true, 4 << 20);
    auto managersOf = [&] {
        std::vector<u32> got;
        std::vector<void*> blocks;
        for (u32 size : sizes) {
            void* p = h.heap.allocate(size, 64);
            if (p == nullptr)
                break;
            blocks.push_back(p);
            got.push_back(h.heap.managerOf(p));
        }
        for (void* p : blocks)
            h.heap.free(p);
        return got;
    };
    EXPECT_EQ(managersOf(), expected) << "first thread";
    // The first thread's cache stays held, so the next thread starts a cache and a count of its own.
    std::vector<u32> other;
    onAnotherThread([&] { other = managersOf(); });
    EXPECT_EQ(other, expected) << "second thread";
    expectWholeRegionFree(h.heap);
}

// Threads that meet in a manager each keep to one of their own from then on, one thread a manager
// while there are enough; blocks freed on another thread still go back to their own managers, and
// the statistics come out exact.
TEST(ScalableThreadCache, ThreadsThatMeetKeepToManagersOfTheirOwn) {
    constexpr u32 kThreads = 8;
    // Requests in a row from one manager: spread by the count, eight in a row never share one.
    constexpr u32 kInARow = 8;
    constexpr u32 kMostSteps = 2'000'000;
    constexpr u32 kBatch = 64;
    CacheHeap h(true, 64 << 20);
    std::atomic<u32> settled{0};
    std::vector<u32> homes(kThreads, 0);
    std::vector<std::vector<void*>> batches(kThreads);
    std::barrier meet(kThreads);
    auto worker = [&](u32 thread) {
        u32 last = 0;
        u32 run = 0;
        bool counted = false;
        // Until every thread has kept to one manager: those that did keep asking, so the others
        // still meet them. 64-byte alignment keeps the requests away from the cache.
        for (u32 step = 0; step < kMostSteps && settled.load() < kThreads; ++step) {
            void* p = h.heap.allocate(1000 + (step % 5) * 16, 64);
            if (p == nullptr) {
                // An assertion would leave the other threads at the barrier.
                ADD_FAILURE() << "thread " << thread << " refused at step " << step;
                break;
            }
            u32 manager = h.heap.managerOf(p);
            h.heap.free(p);
            run = manager == last ? run + 1 : 1;
            last = manager;
            if (run == kInARow && !counted) {
                counted = true;
                homes[thread] = manager;
                settled.fetch_add(1);
            }
        }
        meet.arrive_and_wait();
        for (u32 i = 0; i < kBatch; ++i) {
            void* p = h.heap.allocate(2000 + i * 16, 64);
            if (p == nullptr) {
                ADD_FAILURE() << "thread " << thread << " refused batch block " << i;
                continue;
            }
            if (counted) {
                EXPECT_EQ(h.heap.managerOf(p), homes[thread]) << "thread " << thread;
            }
            batches[thread].push_back(p);
        }
        meet.arrive_and_wait();
        // Into the next thread's manager, while that thread frees into the one after.
        for (void* p : batches[(thread + 1) % kThreads])
            h.heap.free(p);
    };
    std::vector<std::thread> threads;
    for (u32 thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(worker, thread);
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(settled.load(), kThreads);
    std::vector<u32> sorted = homes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));
    expectWholeRegionFree(h.heap);
}
