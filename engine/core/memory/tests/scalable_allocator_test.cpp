#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/memory/tests/scalable_heap_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr u16 kAttributes = 6;

// Units a block of `size` bytes takes: the data rounded as the heap rounds it, plus the header.
u32 blockUnits(u32 size, u32 alignment = 16, u32 extra = 4) {
    return ((size + extra + 2 * alignment - 1) & ~(alignment - 1)) / 16 + 3;
}

struct Heap {
    Heap(u32 size, u32 granularityIndex, u32 managers, u16 attributes = kAttributes) {
        heap.initEx("Test", 0, size, attributes, granularityIndex, managers);
    }
    DvScalableAllocator heap;
};

void expectOneFreeChunkOverTheRegion(DvScalableAllocator& heap) {
    DvScalableAllocator::ChunkStatistics root = heap.rootStatistics();
    EXPECT_EQ(root.chunkCount, 1u);
    EXPECT_EQ(root.totalUnits, heap.regionSize() / 16);
    EXPECT_EQ(root.largestUnits, heap.regionSize() / 16);
    EXPECT_EQ(heap.usedSize(), 0u);
    for (u32 number = 1; number <= heap.managerCount(); ++number) {
        DvScalableAllocator::ManagerStatistics manager = heap.managerStatistics(number);
        EXPECT_EQ(manager.usedBlocks + manager.freeBlocks, 0u) << number;
        EXPECT_EQ(heap.managerBytesInUse(number), 0u) << number;
    }
}

} // namespace

TEST(ScalableAllocator, SetUpNamesManagersAndRecordsTheRegion) {
    Heap h(1 << 20, 6, 8);
    ASSERT_TRUE(h.heap.hasRegion());
    EXPECT_EQ(h.heap.totalSize(), 1u << 20);
    EXPECT_EQ(h.heap.usedSize(), 0u);
    EXPECT_EQ(h.heap.granularityUnits(), 4096u);
    EXPECT_EQ(h.heap.extraBytesPerBlock(), 4u);
    EXPECT_STREQ(h.heap.managerName(1), "Manager-1");
    EXPECT_STREQ(h.heap.managerName(8), "Manager-8");
    EXPECT_STREQ(h.heap.name(), "Test");
    expectOneFreeChunkOverTheRegion(h.heap);

    DvScalableAllocator plain;
    plain.init("Plain", 2, 1 << 16, 0x406);
    EXPECT_EQ(plain.heapType(), 2);
    EXPECT_EQ(plain.managerCount(), 8u);
    EXPECT_EQ(plain.granularityUnits(), 4096u);
    EXPECT_EQ(plain.extraBytesPerBlock(), 8u);
}

TEST(ScalableAllocator, ManagerChoice) {
    struct Case {
        u32 managers;
        std::vector<u32> sizes;
        std::vector<u32> expected;
    };
    // The spread follows (counter + ((size * 2654435840) mod 2^32 >> 30)) mod (count - 1) + 1;
    // requests under 64 bytes go to the last manager and do not move the counter.
    const std::vector<u32> sizes = {64, 64, 100, 1000, 40, 4096, 70000, 65, 1, 63};
    const Case cases[] = {
        {1, sizes, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {8, sizes, {4, 5, 7, 5, 8, 7, 1, 1, 8, 8}},
        {3, sizes, {2, 1, 1, 1, 3, 1, 2, 2, 3, 3}},
        {2, sizes, {1, 1, 1, 1, 2, 1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        Heap h(1 << 22, 6, c.managers);
        std::vector<u32> got;
        std::vector<void*> blocks;
        for (u32 size : c.sizes) {
            void* p = h.heap.allocate(size, 16);
            ASSERT_NE(p, nullptr);
            blocks.push_back(p);
            got.push_back(h.heap.managerOf(p));
        }
        EXPECT_EQ(got, c.expected) << c.managers << " managers";
        for (void* p : blocks)
            h.heap.free(p);
        expectOneFreeChunkOverTheRegion(h.heap);
    }
}

TEST(ScalableAllocator, SizeAndAlignmentTable) {
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{1, 16},     {0, 16}, {100, 16},     {100, 64},
                          {3000, 256}, {17, 4}, {70000, 4096}, {40, 32}};
    Heap h(1 << 22, 6, 8);
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        auto* p = static_cast<u8*>(h.heap.allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max(c.alignment, 16u), 0u) << c.alignment;
        EXPECT_EQ(h.heap.getSize(p), c.size);
        std::memset(p, 0x3C, c.size); // every byte handed out is usable
        blocks.push_back(p);
    }
    EXPECT_EQ(h.heap.allocate(10, 24), nullptr); // not a power of two
    for (void* p : blocks)
        h.heap.free(p);
    expectOneFreeChunkOverTheRegion(h.heap);
}

TEST(ScalableAllocator, UsedAndPeakCountWholeBlocks) {
    Heap h(1 << 20, 6, 8);
    void* a = h.heap.allocate(100, 16);
    EXPECT_EQ(h.heap.usedSize(), blockUnits(100) * 16);
    void* b = h.heap.allocate(1000, 16);
    u32 both = (blockUnits(100) + blockUnits(1000)) * 16;
    EXPECT_EQ(h.heap.usedSize(), both);
    h.heap.free(a);
    EXPECT_EQ(h.heap.usedSize(), blockUnits(1000) * 16);
    EXPECT_EQ(h.heap.maxUsedSize(), both);
    h.heap.free(b);
    EXPECT_EQ(h.heap.usedSize(), 0u);
    EXPECT_EQ(h.heap.maxUsedSize(), both);

    // 0x400 adds 8 bytes per block instead of 4: 28 bytes then need one more unit.
    Heap wide(1 << 20, 6, 8, 0x406);
    void* w = wide.heap.allocate(28, 16);
    EXPECT_EQ(wide.heap.usedSize(), blockUnits(28, 16, 8) * 16);
    EXPECT_EQ(blockUnits(28, 16, 8), blockUnits(28) + 1);
    wide.heap.free(w);
}

// Two managers, 256-unit granularity, a 1024-unit region: the big block empties the root, so a
// request chosen for manager 1 can only be served from what manager 2 keeps.
TEST(ScalableAllocator, AFailingManagerFallsBackToTheOthersAndThenToNull) {
    Heap h(16 * 1024, 1, 2);
    void* small = h.heap.allocate(32, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(h.heap.managerOf(small), 2u);
    DvScalableAllocator::ChunkStatistics root = h.heap.rootStatistics();
    EXPECT_EQ(root.chunkCount, 1u);
    EXPECT_EQ(root.totalUnits, 1024u - 256u);

    // 765 units: exactly the rest of the root with its chunk header, so nothing is left.
    ASSERT_EQ(blockUnits(12157), 765u);
    void* big = h.heap.allocate(12157, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(h.heap.managerOf(big), 1u);
    EXPECT_EQ(h.heap.rootStatistics().chunkCount, 0u);

    void* spilled = h.heap.allocate(1000, 16);
    ASSERT_NE(spilled, nullptr);
    EXPECT_EQ(h.heap.managerOf(spilled), 2u);
    void* asked = h.heap.allocateInManager(1000, 0, 16, 0, 0);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(h.heap.managerOf(asked), 2u);

    EXPECT_EQ(h.heap.allocate(5000, 16), nullptr);
    EXPECT_EQ(h.heap.allocate(1u << 20, 16), nullptr);
    EXPECT_EQ(h.heap.allocate(0xFFFFFFF0u, 16), nullptr);

    for (void* p : {small, big, spilled, asked})
        h.heap.free(p);
    expectOneFreeChunkOverTheRegion(h.heap);
    // Once everything is back, the whole region can be handed out again.
    void* again = h.heap.allocate(12157, 16);
    EXPECT_NE(again, nullptr);
    h.heap.free(again);
}

TEST(ScalableAllocator, GranularityOneSplitsAChunkWhenThreeUnitsRemain) {
    // A 16-byte request takes 6 units, its chunk 9.
    ASSERT_EQ(blockUnits(16), 6u);
    struct Case {
        u32 regionUnits;
        u32 rootChunks;
        u32 rootUnits;
    };
    const Case cases[] = {{12, 1, 3}, {11, 0, 0}, {9, 0, 0}, {40, 1, 31}};
    for (const Case& c : cases) {
        Heap h(c.regionUnits * 16, 0, 1);
        EXPECT_EQ(h.heap.granularityUnits(), 1u);
        void* p = h.heap.allocate(16, 16);
        ASSERT_NE(p, nullptr) << c.regionUnits;
        DvScalableAllocator::ChunkStatistics root = h.heap.rootStatistics();
        EXPECT_EQ(root.chunkCount, c.rootChunks) << c.regionUnits;
        EXPECT_EQ(root.totalUnits, c.rootUnits) << c.regionUnits;
        // A chunk taken whole keeps its spare units in the block (under 4 cannot stand alone).
        EXPECT_EQ(h.heap.managerStatistics(1).freeBlocks, 0u) << c.regionUnits;
        h.heap.free(p);
        expectOneFreeChunkOverTheRegion(h.heap);
    }
}

// The root hands out the smallest free chunk that fits, the newest of equal ones first, with
// the remainder going back in size order. Spacers keep the freed chunks apart; with granularity 1 a
// chunk is exactly its block, so each request's chunk is known and compared with a model of the list.
TEST(ScalableAllocator, TheRootHandsOutTheSmallestChunkThatFits) {
    // Bytes whose block fills a chunk of `units` (at granularity 1, header of the chunk included).
    auto requestFor = [](u32 units) { return 16 * (units - 6) - 35; };
    ASSERT_EQ(blockUnits(requestFor(9)) + 3, 9u);
    ASSERT_EQ(blockUnits(requestFor(70)) + 3, 70u);

    DvScalableAllocator heap;
    heap.setThreadCacheEnabled(false);
    heap.initEx("Root", 0, 64 << 10, kAttributes, 0, 1);
    const u32 holeUnits[] = {40, 9, 33, 70, 12, 32, 31, 64, 15, 20, 65, 26, 47, 90, 34};
    struct Free {
        u8* start; // the chunk's first byte
        u32 units;
    };
    std::vector<void*> spacers;
    std::vector<void*> holes;
    for (u32 units : holeUnits) {
        holes.push_back(heap.allocate(requestFor(units), 16));
        spacers.push_back(heap.allocate(16, 16));
        ASSERT_NE(holes.back(), nullptr);
        ASSERT_NE(spacers.back(), nullptr);
    }
    // The model: the root list from its smallest end, the region's rest kept apart (always largest).
    std::vector<Free> model;
    auto insertBySize = [&](Free chunk) {
        auto at =
            std::find_if(model.begin(), model.end(), [&](const Free& f) { return f.units >= chunk.units; });
        model.insert(at, chunk);
    };
    for (size_t i = 0; i < holes.size(); ++i) {
        heap.free(holes[i]);
        insertBySize({static_cast<u8*>(holes[i]) - 96, holeUnits[i]});
    }
    ASSERT_EQ(heap.rootStatistics().chunkCount, holes.size() + 1);

    const u32 wantedUnits[] = {9, 10, 33, 31, 31, 12, 60, 64, 9, 21, 26, 27, 40, 66, 90, 20, 13, 32};
    std::vector<void*> taken;
    for (u32 wanted : wantedUnits) {
        auto fit = std::find_if(model.begin(), model.end(), [&](const Free& f) { return f.units >= wanted; });
        void* p = heap.allocate(requestFor(wanted), 16);
        ASSERT_NE(p, nullptr) << wanted;
        taken.push_back(p);
        if (fit == model.end()) {
            // From the region's rest, past every hole.
            for (const Free& f : model)
                EXPECT_GT(static_cast<u8*>(p), f.start) << wanted;
            continue;
        }
        EXPECT_EQ(static_cast<u8*>(p) - 96, fit->start) << wanted;
        Free chosen = *fit;
        model.erase(fit);
        // Three units or more left over stand alone as a chunk of their own.
        if (chosen.units - wanted >= 3)
            insertBySize({chosen.start + wanted * 16, chosen.units - wanted});
        EXPECT_EQ(heap.rootStatistics().chunkCount, model.size() + 1) << wanted;
    }
    for (void* p : taken)
        heap.free(p);
    for (void* p : spacers)
        heap.free(p);
    expectOneFreeChunkOverTheRegion(heap);
}

// Inside a chunk a manager hands out the first free block from its list's one end that fits, and
// a freed block merges with its free neighbours and goes back at that end. Seeded work in one chunk,
// each request's block compared with a model of the chunk and the list; many blocks, so the list
// grows, shrinks and has blocks taken from its middle.
TEST(ScalableAllocator, AManagerHandsOutTheFirstFreeBlockThatFits) {
    DvScalableAllocator heap;
    heap.setThreadCacheEnabled(false);
    heap.initEx("FirstFit", 0, 1 << 20, kAttributes, 8, 1);
    struct Block {
        u8* header;
        u32 units;
        bool free;
        bool untouched;
    };
    std::vector<Block> chunk; // address order
    std::vector<u8*> list;    // from the one end
    auto find = [&](u8* header) {
        return std::find_if(chunk.begin(), chunk.end(), [&](const Block& b) { return b.header == header; });
    };
    auto unlist = [&](u8* header) { list.erase(std::find(list.begin(), list.end(), header)); };
    std::mt19937 random(4242);
    std::vector<void*> live;
    // The last block before the untouched rest is never freed, so the rest stays apart.
    void* guard = nullptr;
    for (u32 step = 0; step < 1500; ++step) {
        bool allocating = live.size() < 8 || (live.size() < 200 && random() % 2 == 0);
        if (!allocating) {
            size_t victim = random() % live.size();
            auto* header = static_cast<u8*>(live[victim]) - 48;
            heap.free(live[victim]);
            live.erase(live.begin() + static_cast<long>(victim));
            auto at = find(header);
            at->free = true;
            auto next = at + 1;
            if (next != chunk.end() && next->free) {
                ASSERT_FALSE(next->untouched);
                unlist(next->header);
                at->units += next->units;
                chunk.erase(next);
                at = find(header);
            }
            if (at != chunk.begin() && (at - 1)->free && !(at - 1)->untouched) {
                unlist((at - 1)->header);
                (at - 1)->units += at->units;
                at = chunk.erase(at) - 1;
            }
            list.insert(list.begin(), at->header);
            continue;
        }
        u32 size = 1 + random() % 400;
        u32 units = blockUnits(size);
        void* p = heap.allocate(size, 16);
        ASSERT_NE(p, nullptr) << step;
        auto* header = static_cast<u8*>(p) - 48;
        if (chunk.empty()) {
            // The first block starts right after the chunk's header; the rest is untouched.
            chunk.push_back({header, 8192 - 3, true, true});
            list.push_back(header);
        }
        auto fit = std::find_if(list.begin(), list.end(), [&](u8* h) { return find(h)->units >= units; });
        ASSERT_NE(fit, list.end()) << step;
        ASSERT_EQ(header, *fit) << step << " size " << size;
        auto at = find(header);
        list.erase(fit);
        at->free = false;
        if (at->units - units >= 4) {
            Block rest{header + units * 16, at->units - units, true, at->untouched};
            at->units = units;
            chunk.insert(at + 1, rest);
            if (rest.untouched)
                list.push_back(rest.header);
            else
                list.insert(list.begin(), rest.header);
        }
        at = find(header);
        at->untouched = false;
        if (guard == nullptr || (at + 1 != chunk.end() && (at + 1)->untouched)) {
            // A new last block before the rest: the earlier guard may go now.
            if (guard != nullptr)
                live.push_back(guard);
            guard = p;
        } else {
            live.push_back(p);
        }
    }
    EXPECT_EQ(heap.managerStatistics(1).freeBlocks, list.size());
    for (void* p : live)
        heap.free(p);
    heap.free(guard);
    expectOneFreeChunkOverTheRegion(heap);
}

// Managers of a large heap keep some emptied chunks back from the root. A request that needs them
// merged again still gets its block, with one manager or several, and once everything is freed the
// root holds the whole region.
TEST(ScalableAllocator, ChunksKeptBackByManagersStillServeARequestThatNeedsThem) {
    constexpr u32 kRegion = 64 << 20;
    for (u32 managers : {1u, 8u}) {
        DvScalableAllocator heap;
        heap.setThreadCacheEnabled(false);
        heap.initEx("KeptBack", 0, kRegion, kAttributes, 6, managers);
        // 40,000 bytes take a 64 KiB chunk each: most of the region in chunks, every manager a share.
        std::vector<void*> blocks;
        for (u32 i = 0; i < 900; ++i) {
            void* p = heap.allocateInManager(40000, i % managers, 16, 0, 0);
            ASSERT_NE(p, nullptr) << managers << " " << i;
            blocks.push_back(p);
        }
        for (void* p : blocks)
            heap.free(p);
        // Only the whole region, chunks kept back merged in, has room for this.
        void* large = heap.allocate(kRegion - (1 << 20), 16);
        ASSERT_NE(large, nullptr) << managers;
        EXPECT_EQ(heap.getSize(large), kRegion - (1u << 20));
        heap.free(large);
        expectOneFreeChunkOverTheRegion(heap);
        // Taken and freed again, chunks come back from the managers as they went.
        blocks.clear();
        for (u32 i = 0; i < 64; ++i)
            blocks.push_back(heap.allocateInManager(40000, i % managers, 16, 0, 0));
        for (void* p : blocks) {
            ASSERT_NE(p, nullptr) << managers;
            heap.free(p);
        }
        expectOneFreeChunkOverTheRegion(heap);
    }
}

TEST(ScalableAllocator, EverythingFreedInAnyOrderMergesBackIntoOneChunk) {
    Heap h(4 << 20, 6, 8);
    std::mt19937 random(12345);
    std::vector<void*> blocks;
    u32 peak = 0;
    for (int i = 0; i < 600; ++i) {
        u32 size = (random() % 4 == 0) ? 64 + random() % 20000 : random() % 64;
        void* p =
            (i % 5 == 0) ? h.heap.allocateInManager(size, random() % 8, 16, 0, 0) : h.heap.allocate(size, 16);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        peak = std::max(peak, h.heap.usedSize());
        // Free some as we go, so chunks fill with holes of both kinds.
        if (i % 3 == 0) {
            size_t victim = random() % blocks.size();
            h.heap.free(blocks[victim]);
            blocks.erase(blocks.begin() + static_cast<long>(victim));
        }
    }
    u32 sum = 0;
    for (u32 number = 1; number <= 8; ++number)
        sum += h.heap.managerBytesInUse(number);
    EXPECT_EQ(sum, h.heap.usedSize());
    EXPECT_EQ(h.heap.maxUsedSize(), peak);

    std::shuffle(blocks.begin(), blocks.end(), random);
    for (void* p : blocks)
        h.heap.free(p);
    expectOneFreeChunkOverTheRegion(h.heap);
}

TEST(ScalableAllocator, WithoutARegionNothingIsServed) {
    int outside = 0;
    DvScalableAllocator empty;
    empty.initEx("Empty", 0, 0, kAttributes, 6, 8);
    DvScalableAllocator badType;
    badType.initEx("BadType", 7, 1 << 16, kAttributes, 6, 8);
    DvScalableAllocator noMemory;
    noMemory.initOnMemory("NoMemory", nullptr, 1 << 16, kAttributes, 6, 8);
    DvScalableAllocator tooLarge;
    tooLarge.initEx("TooLarge", 0, 0xFFFFFFF0u, kAttributes, 6, 8);
    for (DvScalableAllocator* heap : {&empty, &badType, &noMemory, &tooLarge}) {
        EXPECT_FALSE(heap->hasRegion()) << heap->name();
        EXPECT_EQ(heap->allocate(16, 16), nullptr) << heap->name();
        EXPECT_EQ(heap->allocateInManager(16, 0, 16, 0, 0), nullptr) << heap->name();
        EXPECT_FALSE(heap->ownsBlock(&outside));
        heap->free(&outside); // nobody owns it: ignored
    }
}

TEST(ScalableAllocator, CallerMemoryIsUsedAndLeftUsableAfterwards) {
    std::vector<u8> memory(64 * 1024 + 8);
    {
        DvScalableAllocator heap;
        // Deliberately off a 16-byte boundary: the heap starts at the next one.
        heap.initOnMemory("OnMemory", memory.data() + 4, 64 * 1024, kAttributes, 0, 2);
        ASSERT_TRUE(heap.hasRegion());
        EXPECT_EQ(heap.heapType(), 0);
        EXPECT_FALSE(heap.ownsMemory());
        void* p = heap.allocate(500, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(static_cast<u8*>(p), memory.data());
        EXPECT_LT(static_cast<u8*>(p), memory.data() + memory.size());
        heap.free(p);
        expectOneFreeChunkOverTheRegion(heap);
    }
    // The memory is the caller's again, every byte of it.
    std::fill(memory.begin(), memory.end(), 0x77);
    EXPECT_EQ(memory[100], 0x77);
}

TEST(ScalableAllocator, ThreadsShareTheHeapWithoutLosingOrSharingBlocks) {
    constexpr u32 kThreads = 8;
    constexpr u32 kSteps = 3000;
    constexpr size_t kMaxLive = 48;
    Heap h(32 << 20, 6, 8);
    const scalable_heap_checks::ThreadedUse use = scalable_heap_checks::allocateAndFreeOnThreads(
        h.heap, kThreads, kSteps, kMaxLive, 1, [](u32 thread) { return thread * 7919 + 1; },
        [](std::mt19937& random) { return random() % 3 != 0; },
        [&](u32 thread, u32 step, std::mt19937& random, u32& size) {
            u32 pick = random() % 20;
            size =
                pick < 14 ? 1 + random() % 63 : (pick < 19 ? 64 + random() % 960 : 1024 + random() % 16384);
            u32 alignment = random() % 8 == 0 ? 64 : 16;
            return step % 7 == 0 ? h.heap.allocateInManager(size, thread, alignment, 0, 0)
                                 : h.heap.allocate(size, alignment);
        });

    EXPECT_EQ(use.corrupted, 0u);
    EXPECT_EQ(use.refused, 0u);
    EXPECT_GT(h.heap.maxUsedSize(), 0u);
    expectOneFreeChunkOverTheRegion(h.heap);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(ScalableAllocatorDeathTest, AddressSanitizerCatchesMisuseInsideTheHeap) {
    if (!kAddressSanitizer)
        GTEST_SKIP() << "built without AddressSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Heap h(1 << 20, 6, 8);
    auto* freed = static_cast<volatile u8*>(h.heap.allocate(64, 16));
    ASSERT_NE(freed, nullptr);
    freed[0] = 1;
    h.heap.free(const_cast<u8*>(freed));
    EXPECT_DEATH(freed[0] = 2, "use-after-poison");

    auto* live = static_cast<volatile u8*>(h.heap.allocate(40, 16));
    ASSERT_NE(live, nullptr);
    live[39] = 1;                                   // the last byte asked for is fine
    EXPECT_DEATH(live[40] = 2, "use-after-poison"); // one past it is not
    EXPECT_DEATH(live[-1] = 2, "use-after-poison"); // nor is the header
    auto* other = static_cast<u8*>(h.heap.allocate(4000, 16));
    ASSERT_NE(other, nullptr);
    volatile u8* never = other + 8000;
    EXPECT_DEATH(never[0] = 2, "use-after-poison"); // memory never handed out
    h.heap.free(const_cast<u8*>(live));
    h.heap.free(other);

    // A block freed into the thread's cache and handed out again is the caller's up to the new
    // size only (108 and 93 bytes take the same units).
    auto* first = static_cast<u8*>(h.heap.allocate(108, 16));
    h.heap.free(first);
    auto* again = static_cast<volatile u8*>(h.heap.allocate(93, 16));
    ASSERT_EQ(const_cast<u8*>(again), first);
    again[92] = 1;
    EXPECT_DEATH(again[93] = 2, "use-after-poison");
    EXPECT_DEATH(again[100] = 2, "use-after-poison");
    h.heap.free(const_cast<u8*>(again));
}
