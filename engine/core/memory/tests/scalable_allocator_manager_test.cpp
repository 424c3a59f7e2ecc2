// The managers' faster paths: the first-fit index against the plain walk of the free list's headers
// (two heaps on memory of the same size, one with the index and one without, run the same seeded
// requests and frees, and every request must get the block at the same place in both), and frees
// that find their manager's lock held and leave the block to the holder.
#include "engine/core/memory/scalable_allocator.h"

#include "engine/core/memory/tests/scalable_heap_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using scalable_heap_checks::expectWholeRegionFree;

// Named: the unity build puts this file beside the allocator's other tests.
namespace scalable_manager_test {

constexpr u16 kAttributes = 6;

// One heap on memory of its own, on the managers' path alone (no thread caches, hence no pages).
struct OwnMemoryHeap {
    OwnMemoryHeap(u32 bytes, u32 granularityIndex, u32 managers, bool fitIndex) : memory(new u8[bytes + 16]) {
        // Both heaps start at the same 16-byte boundary offset, so their places compare.
        u8* start = memory.get() + ((16 - (reinterpret_cast<uintptr_t>(memory.get()) & 15)) & 15);
        heap.setThreadCacheEnabled(false);
        heap.setFitIndexEnabled(fitIndex);
        heap.initOnMemory("Index", start, bytes, kAttributes, granularityIndex, managers);
        base = start;
    }
    // The place of a block in the heap's memory; -1 for null.
    s64 place(const void* p) const { return p == nullptr ? -1 : static_cast<const u8*>(p) - base; }

    std::unique_ptr<u8[]> memory;
    u8* base = nullptr;
    DvScalableAllocator heap;
};

struct Case {
    const char* name;
    u32 regionBytes;
    u32 granularityIndex;
    u32 managers;
    u32 leastSize;
    u32 mostSize;
    u32 mostLive;    // frees only once this many blocks are live
    u32 freePercent; // a step frees a live block this often (when there is one)
    u32 steps;
    u32 seed;
    bool refusals; // the region is too small for the work: some requests get null
};

// Runs the case on both heaps; every request's place, manager and size must agree, and both end
// with the whole region free again.
void expectSamePlaces(const Case& c) {
    SCOPED_TRACE(c.name);
    OwnMemoryHeap indexed(c.regionBytes, c.granularityIndex, c.managers, true);
    OwnMemoryHeap walked(c.regionBytes, c.granularityIndex, c.managers, false);
    ASSERT_TRUE(indexed.heap.hasRegion());
    ASSERT_TRUE(walked.heap.hasRegion());
    std::mt19937 random(c.seed);
    struct Live {
        void* indexed;
        void* walked;
        u32 size;
    };
    std::vector<Live> live;
    u32 refused = 0;
    for (u32 step = 0; step < c.steps; ++step) {
        bool freeOne = !live.empty() && (live.size() >= c.mostLive || random() % 100 < c.freePercent);
        if (freeOne) {
            size_t at = random() % live.size();
            indexed.heap.free(live[at].indexed);
            walked.heap.free(live[at].walked);
            live[at] = live.back();
            live.pop_back();
            continue;
        }
        u32 size = c.leastSize + random() % (c.mostSize - c.leastSize + 1);
        u32 alignment = random() % 8 == 0 ? 64 : 16;
        void* a = indexed.heap.allocate(size, alignment);
        void* b = walked.heap.allocate(size, alignment);
        ASSERT_EQ(indexed.place(a), walked.place(b)) << "step " << step << " size " << size;
        if (a == nullptr) {
            ++refused;
            continue;
        }
        ASSERT_EQ(indexed.heap.managerOf(a), walked.heap.managerOf(b)) << "step " << step;
        ASSERT_EQ(indexed.heap.getSize(a), size);
        std::memset(a, static_cast<int>(step), size);
        live.push_back(Live{a, b, size});
    }
    for (u32 number = 1; number <= c.managers; ++number) {
        DvScalableAllocator::ManagerStatistics x = indexed.heap.managerStatistics(number);
        DvScalableAllocator::ManagerStatistics y = walked.heap.managerStatistics(number);
        EXPECT_EQ(x.usedBlocks, y.usedBlocks) << number;
        EXPECT_EQ(x.usedUnits, y.usedUnits) << number;
        EXPECT_EQ(x.freeBlocks, y.freeBlocks) << number;
        EXPECT_EQ(x.freeUnits, y.freeUnits) << number;
    }
    EXPECT_EQ(indexed.heap.usedSize(), walked.heap.usedSize());
    EXPECT_EQ(indexed.heap.maxUsedSize(), walked.heap.maxUsedSize());
    // In any order, so that blocks merge both ways and chunks go back to the root.
    std::shuffle(live.begin(), live.end(), random);
    for (const Live& block : live) {
        indexed.heap.free(block.indexed);
        walked.heap.free(block.walked);
    }
    expectWholeRegionFree(indexed.heap);
    expectWholeRegionFree(walked.heap);
    if (c.refusals)
        EXPECT_GT(refused, 0u);
    else
        EXPECT_EQ(refused, 0u);
}

// Long free lists in a few large chunks (many groups of the order, wrapping round and packed), small
// chunks that empty and go back to the root all the time, several managers, and a heap so small
// that requests are refused, so that the fallback to the other managers is compared too.
TEST(ScalableFitIndex, FindsTheBlockThePlainWalkFinds) {
    const Case cases[] = {
        {"long lists in large chunks", 4 << 20, 8, 1, 16, 3000, 600, 45, 20000, 11, false},
        {"small chunks returned to the root", 2 << 20, 1, 2, 16, 9000, 120, 50, 20000, 12, false},
        {"several managers, middle sizes", 16 << 20, 6, 8, 64, 65536, 200, 50, 12000, 13, false},
        {"granularity one", 1 << 20, 0, 3, 8, 2000, 300, 48, 15000, 14, false},
        {"a heap too small for the work", 256 << 10, 2, 4, 100, 20000, 64, 40, 8000, 15, true},
    };
    for (const Case& c : cases)
        expectSamePlaces(c);
}

// A list whose blocks mostly fit no request, with the one that fits a hundred entries from its
// one end: the search steps over the groups whose bound is too small and stops at that block; freed
// again, it merges with what its split left, and the merged block serves a request neither part
// could, ahead of the untouched rest of the chunk at the list's other end.
TEST(ScalableFitIndex, SkipsGroupsTooSmallAndStopsAtTheFirstFit) {
    OwnMemoryHeap indexed(1 << 20, 8, 1, true);
    OwnMemoryHeap walked(1 << 20, 8, 1, false);
    for (OwnMemoryHeap* h : {&indexed, &walked}) {
        SCOPED_TRACE(h == &indexed ? "indexed" : "walked");
        std::vector<void*> small;
        for (u32 i = 0; i < 200; ++i)
            small.push_back(h->heap.allocate(100, 16));
        void* large = h->heap.allocate(4000, 16);
        void* guard = h->heap.allocate(100, 16);
        h->heap.free(large);
        // A hundred holes of 11 units, each between two live blocks, ahead of the large block.
        for (u32 i = 0; i < 200; i += 2)
            h->heap.free(small[i]);
        ASSERT_EQ(h->heap.managerStatistics(1).freeBlocks, 102u); // and the untouched rest
        void* first = h->heap.allocate(3000, 16);
        EXPECT_EQ(h->place(first), h->place(large));
        h->heap.free(first);
        void* merged = h->heap.allocate(3800, 16);
        EXPECT_EQ(h->place(merged), h->place(large));
        h->heap.free(merged);
        h->heap.free(guard);
        for (u32 i = 1; i < 200; i += 2)
            h->heap.free(small[i]);
        expectWholeRegionFree(h->heap);
    }
}

// Every thread allocates from one manager (two managers: every request of 64 bytes or more goes to
// the first) and frees there, so frees keep finding the lock held and leave their blocks to the
// holder. No block is handed out twice (each keeps its pattern until freed), and once the threads
// have ended no freed block is left waiting: the region is whole again.
TEST(ScalableWaitingFrees, FreesThatFindTheLockHeldAreNeverLost) {
    constexpr u32 kThreads = 8;
    constexpr u32 kSteps = 4000;
    constexpr size_t kMostLive = 24;
    DvScalableAllocator heap;
    heap.setThreadCacheEnabled(false);
    heap.initEx("Waiting", 0, 32 << 20, kAttributes, 2, 2);
    const scalable_heap_checks::ThreadedUse use = scalable_heap_checks::allocateAndFreeOnThreads(
        heap, kThreads, kSteps, kMostLive, 61, [](u32 thread) { return thread * 104729 + 3; },
        [](std::mt19937& random) { return random() % 2 == 0; },
        [&](u32, u32, std::mt19937& random, u32& size) {
            size = 4096 + random() % 61441;
            return heap.allocate(size, 16);
        });
    EXPECT_EQ(use.corrupted, 0u);
    EXPECT_EQ(use.refused, 0u);
    EXPECT_EQ(heap.managerBytesInUse(1), 0u);
    EXPECT_EQ(heap.managerStatistics(1).usedBlocks, 0u);
    expectWholeRegionFree(heap);
}

} // namespace scalable_manager_test
