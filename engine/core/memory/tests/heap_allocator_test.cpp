/*
 * Checks DvHeapAllocator against unit arithmetic worked out here, then makes four allocator kinds
 * by name and runs one block through each. A region is counted in 16-byte units, two of them in
 * use from the start. The usual path is to set up a heap, allocate, compare sizes and counters,
 * free, and expect the starting figures back. The first region's free units, read with the region
 * count, show whether freed space has joined up again. Each test makes its own heaps, so no heap
 * state carries over.
 */
#include "engine/core/memory/heap_allocator.h"

#include "engine/core/memory/block_allocator.h"
#include "engine/core/memory/ex_heap_allocator.h"
#include "engine/core/memory/virtual_allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/core_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// 65536 bytes make 4096 units; with two in use from the start, 4094 are free.
constexpr u32 kHeapTestBytes = 64 * 1024;

// Units a request takes: (size + alignment + 47) / 16, padding and header included.
u32 heapUnitsFor(u32 size, u32 alignment) {
    // Alignments below 16 count as 16. One byte at alignment 16 gives (1 + 16 + 47) / 16 = 4
    // units, and 100 bytes at 64 give 211 / 16 = 13.
    return (size + std::max(alignment, 16u) + 47) / 16;
}

struct HeapRequest {
    u32 size;
    u32 alignment;
};

} // namespace

TEST(HeapAllocator, SetUpOneRegionWithAllFreeUnitsAndItsProperties) {
    DvHeapAllocator heap;
    heap.init("Heap", 1, kHeapTestBytes, 0);
    ASSERT_TRUE(heap.hasRegion());
    EXPECT_EQ(heap.totalSize(), kHeapTestBytes);
    EXPECT_EQ(heap.usedSize(), 0u);
    EXPECT_EQ(heap.firstRegion().usedUnits, 2u);
    EXPECT_EQ(heap.firstRegion().freeUnits, (kHeapTestBytes - 32) / 16);
    EXPECT_EQ(heap.regionCount(), 1u);

    DvPropertyList list;
    heap.registerProperties(&list);
    ASSERT_EQ(list.count(), 13u);
    const EntryShape own[] = {{"mRealSize", 0x10006}, {"mBreakNo", 0x00006}, {"CalledNo", 0x10006}};
    // The heap's own three entries follow ten others, so they sit at indices 10 to 12, in this
    // order. All read zero before the first allocation.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_STREQ(list.getAt(10 + i)->mName, own[i].name);
        EXPECT_EQ(list.getAt(10 + i)->mFlags, own[i].flags) << own[i].name;
        EXPECT_EQ(list.getAt(10 + i)->getU32(), 0u) << own[i].name;
    }

    // Too small for a region: every allocation is null.
    DvHeapAllocator tiny;
    // 40 bytes less the 32 a region keeps for itself leave 8, not even one unit.
    tiny.init("Tiny", 1, 40, 0);
    EXPECT_FALSE(tiny.hasRegion());
    EXPECT_EQ(tiny.allocate(1, 16), nullptr);
}

TEST(HeapAllocator, SizesAlignmentsAndUsedUnits) {
    DvHeapAllocator heap;
    heap.init("Heap", 0, kHeapTestBytes, 0);
    // Covers a zero size, which still yields a block, an alignment below 16, and one far larger
    // than its data: 40 bytes at 4096 take 261 units.
    const HeapRequest requests[] = {{1, 16}, {0, 16}, {100, 16}, {100, 64}, {3000, 256}, {17, 4}, {40, 4096}};
    std::vector<void*> blocks;
    u32 used = 0;
    for (const HeapRequest& r : requests) {
        auto* p = static_cast<u8*>(heap.allocate(r.size, r.alignment));
        ASSERT_NE(p, nullptr) << r.size << "/" << r.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max(r.alignment, 16u), 0u) << r.alignment;
        EXPECT_EQ(heap.getSize(p), r.size);
        // Filling the whole requested size would damage a neighbour's header if two blocks
        // overlapped, and the size checks after the loop would then fail.
        std::memset(p, 0x5A, r.size);
        // usedSize counts whole units with header and padding, while getSize gives back the bytes
        // asked for.
        used += heapUnitsFor(r.size, r.alignment) * 16;
        EXPECT_EQ(heap.usedSize(), used);
        blocks.push_back(p);
    }
    // Every block still reports its own size after its neighbours were written.
    for (u32 i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(heap.getSize(blocks[i]), requests[i].size) << i;
    EXPECT_EQ(heap.allocate(16, 24), nullptr);     // not a power of two
    EXPECT_EQ(heap.allocate(16, 0x8000), nullptr); // padding would not fit the header
    EXPECT_EQ(heap.allocate(kHeapTestBytes, 16), nullptr);
    // In 32 bits this size plus 16 plus 47 wraps round to 47, which would pass for a request of 2
    // units, so the heap has to refuse it rather than trust the sum.
    EXPECT_EQ(heap.allocate(0xFFFFFFF0u, 16), nullptr);
    for (void* p : blocks)
        heap.free(p);
    EXPECT_EQ(heap.firstRegion().freeUnits, (kHeapTestBytes - 32) / 16);
}

TEST(HeapAllocator, FreeingEveryBlockInAnyOrderRestoresTheFirstRegion) {
    const HeapRequest requests[] = {{24, 16}, {500, 16}, {64, 128}, {4000, 16}, {1, 16}, {300, 32}};
    std::vector<std::vector<u32>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {1, 3, 5, 0, 2, 4}, {2, 0, 4, 5, 3, 1}, {3, 5, 1, 4, 0, 2}};
    for (const std::vector<u32>& order : orders) {
        DvHeapAllocator heap;
        heap.init("Heap", 0, kHeapTestBytes, 0);
        std::vector<void*> blocks;
        for (const HeapRequest& r : requests)
            blocks.push_back(heap.allocate(r.size, r.alignment));
        for (u32 index : order) {
            ASSERT_NE(blocks[index], nullptr);
            // Read just before the free: joining up earlier neighbours must leave the header of a
            // block still live untouched.
            EXPECT_EQ(heap.getSize(blocks[index]), requests[index].size);
            heap.free(blocks[index]);
        }
        EXPECT_EQ(heap.firstRegion().freeUnits, (kHeapTestBytes - 32) / 16) << order[0];
        EXPECT_EQ(heap.regionCount(), 1u);
        // The free unit total alone could be right with the space in pieces; a single free list
        // entry shows it is one run.
        EXPECT_EQ(heap.freeListEntries(), 1u);
        EXPECT_EQ(heap.usedSize(), 0u);
    }

    // Many blocks, random sizes, freed in shuffled order with frees and allocations interleaved.
    std::mt19937 random(7);
    DvHeapAllocator heap;
    heap.init("Heap", 0, 1 << 20, 0);
    std::vector<std::pair<void*, u32>> live;
    for (int round = 0; round < 2000; ++round) {
        // About two rounds in three allocate, so the live set tends to grow and frees hit blocks
        // of mixed age.
        if (live.empty() || random() % 3 != 0) {
            u32 size = random() % 2000;
            void* p = heap.allocate(size, 16u << (random() % 4));
            // A null here is no failure: the heap may have no run long enough, and the round is
            // skipped.
            if (p != nullptr) {
                std::memset(p, 0xC3, size);
                live.emplace_back(p, size);
            }
        } else {
            size_t at = random() % live.size();
            EXPECT_EQ(heap.getSize(live[at].first), live[at].second);
            heap.free(live[at].first);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    std::shuffle(live.begin(), live.end(), random);
    for (auto& [p, size] : live) {
        EXPECT_EQ(heap.getSize(p), size);
        heap.free(p);
    }
    EXPECT_EQ(heap.firstRegion().freeUnits, ((1u << 20) - 32) / 16);
    EXPECT_EQ(heap.regionCount(), 1u);
    EXPECT_EQ(heap.usedSize(), 0u);
}

TEST(HeapAllocator, ExhaustionForeignAndSecondFreesAreRefused) {
    DvHeapAllocator heap;
    heap.init("Heap", 0, 4096, 0);
    // 254 free units: a 250-unit block and a 4-unit one fill them.
    void* big = heap.allocate(3952, 16);
    ASSERT_NE(big, nullptr);
    // (3952 + 16 + 47) / 16 is 250 units and (16 + 16 + 47) / 16 is 4, so this block takes the
    // last of the 254.
    void* rest = heap.allocate(16, 16);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.allocate(16, 16), nullptr);

    // Capturing starts after the allocation that fails, so the count covers the frees alone.
    LogCapture log;
    heap.free(big);
    // Taken after the valid free, so the later comparison shows that the three refused ones change
    // no counter.
    u32 used = heap.usedSize();
    heap.free(big);                         // second free
    heap.free(static_cast<u8*>(rest) + 16); // inside a block
    heap.free(static_cast<u8*>(big) - 32);  // the permanent first region's data
    EXPECT_EQ(log.count("refused"), 3u);
    EXPECT_EQ(heap.usedSize(), used);
    EXPECT_EQ(heap.getSize(big), 0u);
    heap.free(rest);
    EXPECT_EQ(heap.firstRegion().freeUnits, (4096u - 32) / 16);
    EXPECT_EQ(heap.regionCount(), 1u);
}

TEST(HeapAllocator, ZeroFillAndCallerMemory) {
    alignas(16) static u8 memory[8192];
    // A known nonzero fill makes it visible whether allocate clears the data.
    std::memset(memory, 0xEE, sizeof(memory));
    {
        DvHeapAllocator heap;
        heap.initOnMemory("Mine", 0, sizeof(memory), memory);
        EXPECT_FALSE(heap.ownsMemory());
        EXPECT_EQ(heap.attributes(), kAllocAttrLockWhenShared);
        auto* p = static_cast<u8*>(heap.allocate(100, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p, memory);
        EXPECT_LT(p, memory + sizeof(memory));
        EXPECT_EQ(p[0], 0xEE); // no zero-fill without 0x80
        heap.free(p);

        // Attributes can change on a live heap; the next allocation already follows them.
        heap.addAttributes(kAllocAttrZeroFill);
        p = static_cast<u8*>(heap.allocate(100, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::all_of(p, p + 100, [](u8 b) { return b == 0; }));
        heap.free(p);
    }
    // The caller's memory outlives the heap.
    memory[sizeof(memory) - 1] = 1;
    EXPECT_EQ(memory[sizeof(memory) - 1], 1);
}

// The four kinds come from the registry by name, children of DvAllocator.
TEST(AllocatorKinds, CreatableByNameThroughTheRegistry) {
    for (const char* name :
         {"DvHeapAllocator", "DvBlockAllocator", "DvVirtualAllocator", "DvExHeapAllocator"}) {
        DvDTI* record = DvDTI::findByName(name, &DvObject::sDTI);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->parent(), &DvAllocator::sDTI) << name;
        EXPECT_TRUE(record->isCreatable()) << name;
        DvObject* object = record->newInstance();
        ASSERT_NE(object, nullptr) << name;
        // The static_cast below checks nothing at run time, so the kind has to be established
        // first.
        ASSERT_TRUE(object->isKindOf(&DvAllocator::sDTI)) << name;
        auto* allocator = static_cast<DvAllocator*>(object);
        allocator->init("Made", 0, 1 << 20, 0);
        void* p = allocator->allocate(64, 16);
        ASSERT_NE(p, nullptr) << name;
        // Only a lower bound, since a kind may report more than was asked for: the ex heap rounds
        // sizes up and keeps small remainders with the block.
        EXPECT_GE(allocator->getSize(p), 64u) << name;
        EXPECT_TRUE(allocator->ownsBlock(p)) << name;
        allocator->free(p);
        delete object;
    }
}
