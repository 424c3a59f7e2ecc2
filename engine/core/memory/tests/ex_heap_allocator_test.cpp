#include "engine/core/memory/ex_heap_allocator.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kExHeapTestBytes = 64 * 1024;

struct ExHeapFixture {
    ExHeapFixture() { heap.init("Ex", 0, kExHeapTestBytes, 0); }
    u8* base() const { return heap.regionBase(); }
    u8* end() const { return heap.regionBase() + heap.regionBytes(); }
    // One free block over the whole region, nothing in use.
    void expectWhole() {
        DvExHeapAllocator::FreeStatistics free = heap.freeStatistics();
        EXPECT_EQ(free.blocks, 1u);
        EXPECT_EQ(free.largest, kExHeapTestBytes - 48);
        EXPECT_EQ(heap.blockCount(), 1u);
        EXPECT_EQ(heap.bytesInUse(), 0u);
        EXPECT_EQ(heap.usedSize(), 0u);
    }
    DvExHeapAllocator heap;
};

} // namespace

TEST(ExHeapAllocator, SetUpIsOneFreeBlockOverTheRegion) {
    ExHeapFixture f;
    ASSERT_TRUE(f.heap.hasRegion());
    EXPECT_EQ(f.heap.totalSize(), kExHeapTestBytes);
    f.expectWhole();

    DvExHeapAllocator none;
    none.init("None", 9, kExHeapTestBytes, 0); // a heap type the page functions refuse
    EXPECT_FALSE(none.hasRegion());
    EXPECT_EQ(none.allocate(16, 16), nullptr);
    EXPECT_EQ(none.allocateHigh(16, 16), nullptr);
}

TEST(ExHeapAllocator, LowAndHighAllocationsCarveOppositeEnds) {
    ExHeapFixture f;
    auto* low = static_cast<u8*>(f.heap.allocateEx(100, 16, 0x1234, 0));
    auto* high = static_cast<u8*>(f.heap.allocateHighEx(96, 16, 0x5678, 0));
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low, f.base() + 48);
    EXPECT_EQ(high, f.end() - 96);
    EXPECT_EQ(f.heap.getSize(low), 100u);
    EXPECT_EQ(f.heap.getSize(high), 96u);
    EXPECT_EQ(f.heap.classIdOf(low), 0x1234u);
    EXPECT_EQ(f.heap.classIdOf(high), 0x5678u);
    EXPECT_EQ(f.heap.serialOf(low), 1u);
    EXPECT_EQ(f.heap.serialOf(high), 2u);

    // The next ones go on inwards from each end, aligned.
    auto* low2 = static_cast<u8*>(f.heap.allocate(30, 64));
    auto* high2 = static_cast<u8*>(f.heap.allocateHigh(200, 256));
    ASSERT_TRUE(low2 && high2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(low2) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(high2) % 256, 0u);
    EXPECT_GE(low2, low + 100 + 48);
    EXPECT_LT(low2, low + 100 + 48 + 64);
    EXPECT_EQ(f.heap.getSize(low2), 32u);
    EXPECT_LE(high2 + 200, high - 48);
    EXPECT_GT(high2 + 200 + 256, high - 48);
    EXPECT_EQ(f.heap.getSize(high2), static_cast<u32>(high - 48 - high2));
    EXPECT_EQ(f.heap.serialOf(high2), 4u);
    EXPECT_EQ(f.heap.blockCount(), 5u);
    EXPECT_EQ(f.heap.freeStatistics().blocks, 1u);
    for (u8* p : {low, high, low2, high2})
        std::memset(p, 0x6B, f.heap.getSize(p));
    EXPECT_EQ(f.heap.usedSize(), f.heap.bytesInUse());
    for (u8* p : {low, high, low2, high2})
        f.heap.free(p);
    f.expectWhole();
    EXPECT_GT(f.heap.maxUsedSize(), 4u * 48);
    EXPECT_EQ(f.heap.peakBytesInUse(), f.heap.maxUsedSize());
}

TEST(ExHeapAllocator, FreeMergesWithFreeNeighboursInEveryOrder) {
    const std::vector<std::vector<u32>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 3, 0, 4, 2},
                                                  {2, 0, 4, 1, 3}, {3, 1, 4, 2, 0}, {0, 2, 4, 1, 3}};
    for (const std::vector<u32>& order : orders) {
        ExHeapFixture f;
        std::vector<void*> blocks = {f.heap.allocate(100, 16), f.heap.allocate(2000, 32),
                                     f.heap.allocateHigh(64, 16), f.heap.allocate(500, 128),
                                     f.heap.allocateHigh(1000, 512)};
        for (void* p : blocks)
            ASSERT_NE(p, nullptr);
        for (u32 index : order)
            f.heap.free(blocks[index]);
        f.expectWhole();
    }

    // Two freed blocks with an allocated one between stay two free blocks (plus the rest).
    ExHeapFixture f;
    void* a = f.heap.allocate(100, 4);
    void* b = f.heap.allocate(100, 4);
    void* c = f.heap.allocate(100, 4);
    void* d = f.heap.allocate(100, 4);
    f.heap.free(a);
    f.heap.free(c);
    EXPECT_EQ(f.heap.freeStatistics().blocks, 3u);
    f.heap.free(b); // joins a and c
    EXPECT_EQ(f.heap.freeStatistics().blocks, 2u);
    EXPECT_EQ(f.heap.freeStatistics().bytes, kExHeapTestBytes - 48 - (100 + 48) * 4 + 3 * 100 + 2 * 48);
    // The joined space is the lowest fit for exactly its size.
    void* joined = f.heap.allocate(3 * 100 + 2 * 48, 4);
    EXPECT_EQ(joined, a);
    EXPECT_EQ(f.heap.getSize(joined), 3u * 100 + 2 * 48);
    f.heap.free(joined);
    f.heap.free(d);
    f.expectWhole();
}

TEST(ExHeapAllocator, SmallRemaindersStayWithTheBlock) {
    struct Case {
        u32 size;
        u32 expectedSize;
        u32 freeBlocks;
    };
    // The free block holds 65488 bytes: a remainder of 96 or more becomes a free block (48 of
    // them its header), less stays with the new block.
    const Case cases[] = {{65392, 65392, 1}, {65400, 65488, 0}, {65488, 65488, 0}};
    for (const Case& c : cases) {
        ExHeapFixture f;
        void* p = f.heap.allocate(c.size, 16);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(f.heap.getSize(p), c.expectedSize) << c.size;
        EXPECT_EQ(f.heap.freeStatistics().blocks, c.freeBlocks) << c.size;
        EXPECT_EQ(f.heap.allocate(c.freeBlocks ? 49 : 1, 4), nullptr) << c.size;
        f.heap.free(p);
        f.expectWhole();
    }
    ExHeapFixture f;
    EXPECT_EQ(f.heap.allocate(65489, 4), nullptr);
    EXPECT_EQ(f.heap.allocate(16, 24), nullptr);
    EXPECT_EQ(f.heap.getSize(nullptr), 0u);
}

TEST(ExHeapAllocator, ForeignAndSecondFreesAreRefused) {
    ExHeapFixture f;
    auto* a = static_cast<u8*>(f.heap.allocate(200, 16));
    auto* b = static_cast<u8*>(f.heap.allocate(200, 16));
    ASSERT_TRUE(a && b);
    LogCapture log;
    f.heap.free(a + 8);
    f.heap.free(a);
    f.heap.free(a);            // merged into the free space before b
    f.heap.free(b + 200 + 48); // the free block after b
    EXPECT_EQ(log.count("refused"), 3u);
    EXPECT_EQ(f.heap.getSize(a), 0u);
    EXPECT_EQ(f.heap.getSize(b), 200u);
    f.heap.free(b);
    f.expectWhole();
}

TEST(ExHeapAllocator, GroupsHoldTheirBlocksUntilFreed) {
    ExHeapFixture f;
    ASSERT_TRUE(f.heap.setUpGroups(2));
    void* outside = f.heap.allocate(64, 16);
    ASSERT_TRUE(f.heap.beginGroup(0, 4, 0x0001)); // a table, no block
    f.heap.endGroup();
    ASSERT_TRUE(f.heap.beginGroup(1, 4, 0x00A5));
    EXPECT_EQ(f.heap.activeGroup(), 1u);
    const u32 usedAtBegin = f.heap.usedSize(); // the table, carved before the group opened
    void* a = f.heap.allocate(100, 16);
    void* b = f.heap.allocateHigh(200, 16);
    ASSERT_TRUE(outside && a && b);
    EXPECT_EQ(f.heap.groupTagOf(a), 0x00A5u);
    EXPECT_EQ(f.heap.groupTagOf(b), 0x00A5u);
    EXPECT_EQ(f.heap.groupTagOf(outside), 0u);
    // The counters pause while the group is open and take up the bytes in use when it closes.
    EXPECT_EQ(f.heap.usedSize(), usedAtBegin);
    EXPECT_GT(f.heap.bytesInUse(), usedAtBegin);
    EXPECT_FALSE(f.heap.releaseGroup(0)); // empty, but no release while a group is active
    f.heap.endGroup();
    EXPECT_EQ(f.heap.usedSize(), f.heap.bytesInUse());

    EXPECT_TRUE(f.heap.releaseGroup(0));
    EXPECT_TRUE(f.heap.releaseGroup(0)); // holds no memory any more
    EXPECT_FALSE(f.heap.isGroupEmpty(1));
    EXPECT_FALSE(f.heap.releaseGroup(1));
    f.heap.free(a);
    f.heap.free(outside); // no entry of the group is touched
    EXPECT_FALSE(f.heap.releaseGroup(1));
    f.heap.free(b);
    EXPECT_TRUE(f.heap.isGroupEmpty(1));
    EXPECT_TRUE(f.heap.groupHoldsMemory(1));
    EXPECT_TRUE(f.heap.releaseGroup(1));
    EXPECT_FALSE(f.heap.groupHoldsMemory(1));
    f.expectWhole(); // the table went back to the heap
    EXPECT_FALSE(f.heap.releaseGroup(2));
}

TEST(ExHeapAllocator, ReleaseAllGroupsStopsAtTheFirstThatCannotGo) {
    ExHeapFixture f;
    ASSERT_TRUE(f.heap.setUpGroups(3));
    void* held = nullptr;
    for (u32 group = 0; group < 3; ++group) {
        ASSERT_TRUE(f.heap.beginGroup(group, 8, static_cast<u16>(group + 1)));
        void* p = f.heap.allocate(32, 4);
        ASSERT_NE(p, nullptr);
        f.heap.endGroup();
        if (group == 1)
            held = p;
        else
            f.heap.free(p);
    }
    EXPECT_FALSE(f.heap.setUpGroups(1)); // groups still hold memory
    EXPECT_FALSE(f.heap.releaseAllGroups());
    EXPECT_FALSE(f.heap.groupHoldsMemory(0));
    EXPECT_TRUE(f.heap.groupHoldsMemory(1));
    EXPECT_TRUE(f.heap.groupHoldsMemory(2)); // after the one that could not go
    f.heap.free(held);
    EXPECT_TRUE(f.heap.releaseAllGroups());
    for (u32 group = 0; group < 3; ++group)
        EXPECT_FALSE(f.heap.groupHoldsMemory(group)) << group;
    f.expectWhole();
    EXPECT_TRUE(f.heap.setUpGroups(1));
}

TEST(ExHeapAllocator, GroupTableKeepsItsFillAcrossOpeningsAndStopsWhenFull) {
    ExHeapFixture f;
    ASSERT_TRUE(f.heap.setUpGroups(1));
    ASSERT_TRUE(f.heap.beginGroup(0, 2, 7));
    void* a = f.heap.allocate(16, 4);
    f.heap.endGroup();
    ASSERT_TRUE(f.heap.beginGroup(0, 99, 7)); // keeps its table of two
    void* b = f.heap.allocate(16, 4);
    void* extra = f.heap.allocate(16, 4); // the table is full: tagged, held by no entry
    f.heap.endGroup();
    ASSERT_TRUE(a && b && extra);
    EXPECT_EQ(f.heap.groupTagOf(extra), 7u);
    f.heap.free(a);
    f.heap.free(b);
    EXPECT_TRUE(f.heap.releaseGroup(0));
    f.heap.free(extra); // its group's table is gone; nothing of it is written
    f.expectWhole();
}

// A table of n entries is a block of n words, carved when the group first opens; its first
// entry holds the group's first block.
TEST(ExHeapAllocator, AGroupTableIsABlockOfItsEntriesFromTheFirst) {
    ExHeapFixture plain, grouped;
    ASSERT_NE(plain.heap.allocate(64 * 4, 4), nullptr);
    ASSERT_TRUE(grouped.heap.setUpGroups(1));
    ASSERT_TRUE(grouped.heap.beginGroup(0, 64, 3));
    grouped.heap.endGroup();
    EXPECT_EQ(grouped.heap.bytesInUse(), plain.heap.bytesInUse());

    ExHeapFixture f;
    ASSERT_TRUE(f.heap.setUpGroups(1));
    ASSERT_TRUE(f.heap.beginGroup(0, 1, 3));
    void* only = f.heap.allocate(16, 4);
    f.heap.endGroup();
    ASSERT_NE(only, nullptr);
    EXPECT_FALSE(f.heap.isGroupEmpty(0)); // held by the one entry
    EXPECT_FALSE(f.heap.releaseGroup(0));
    f.heap.free(only);
    EXPECT_TRUE(f.heap.releaseGroup(0));

    // The largest table a group may have fits a heap large enough for it.
    DvExHeapAllocator big;
    big.init("Big", 0, 512 * 1024, 0);
    ASSERT_TRUE(big.setUpGroups(1));
    EXPECT_TRUE(big.beginGroup(0, DvExHeapAllocator::kMaxGroupEntries, 1));
    big.endGroup();
    EXPECT_TRUE(big.releaseAllGroups());
}

TEST(ExHeapAllocator, GroupArgumentsAreChecked) {
    ExHeapFixture f;
    EXPECT_FALSE(f.heap.beginGroup(0, 4, 1)); // no groups set up
    EXPECT_FALSE(f.heap.setUpGroups(0x10000));
    ASSERT_TRUE(f.heap.setUpGroups(2));
    EXPECT_FALSE(f.heap.beginGroup(2, 4, 1));
    EXPECT_FALSE(f.heap.beginGroup(0, 0, 1));
    EXPECT_FALSE(f.heap.beginGroup(0, DvExHeapAllocator::kMaxGroupEntries + 1, 1));
    EXPECT_FALSE(f.heap.beginGroup(0, kExHeapTestBytes / 4, 1)); // the table does not fit
    EXPECT_FALSE(f.heap.groupHoldsMemory(0));
    EXPECT_FALSE(f.heap.groupHoldsMemory(2)); // past the last group
    ASSERT_TRUE(f.heap.beginGroup(0, 4, 1));
    EXPECT_FALSE(f.heap.beginGroup(1, 4, 1)); // one group at a time
    EXPECT_FALSE(f.heap.setUpGroups(4));
    f.heap.endGroup();
    EXPECT_EQ(f.heap.activeGroup(), DvExHeapAllocator::kNoGroup);
    EXPECT_TRUE(f.heap.releaseAllGroups());
    f.expectWhole();
}
