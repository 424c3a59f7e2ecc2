/*
 * Checks a heap built on reserved address space through its page and byte counters: how much is
 * reserved, which 64 KB pages are committed, and what is left after blocks are freed. Each test
 * builds its heaps locally with small limits, so the expected pages can be worked out from 32-byte
 * headers and 16-byte units. Filling blocks in full touches the pages that the counters report as
 * committed. Where a test frees everything, one remaining free block shows that the neighbours
 * merged.
 */
#include "engine/core/memory/virtual_allocator.h"

#include "port/sys/page_memory.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The step in which the heap commits memory, and to which reserved sizes and commit limits are
// rounded.
constexpr u32 kVirtualPage = 0x10000;

} // namespace

TEST(VirtualAllocator, SetUpReservesAndCommitsTheFirstPage) {
    struct Case {
        u32 reserved;
        u32 expected;
    };
    // 0x20000 is whole pages already and stays, 0x20001 gains a page, and 1 byte becomes one page.
    const Case cases[] = {{0x20000, 0x20000}, {0x20001, 0x30000}, {1, 0x10000}};
    for (const Case& c : cases) {
        DvVirtualAllocator heap;
        heap.initReserved("Reserved", 2, 100, c.reserved);
        ASSERT_TRUE(heap.hasRange()) << c.reserved;
        EXPECT_EQ(heap.reservedBytes(), c.expected);
        EXPECT_EQ(heap.commitLimitPages(), 1u); // 100 bytes round up to one page
        EXPECT_EQ(heap.totalSize(), kVirtualPage);
        EXPECT_EQ(heap.committedPages(), 1u);
        // Only the header of the single free block counts as used.
        EXPECT_EQ(heap.usedSize(), 32u);
        EXPECT_EQ(heap.maxUsedSize(), 32u);
        EXPECT_EQ(heap.attributes(), kAllocAttrLockWhenShared);
        DvVirtualAllocator::FreeStatistics free = heap.freeStatistics();
        EXPECT_EQ(free.blocks, 1u);
        // The free block spans the whole reservation although one page is committed: 0x20000 bytes
        // make 8192 units, header included.
        EXPECT_EQ(free.units, c.expected / 16);
    }
    DvVirtualAllocator big;
    big.init("Big", 0, 0x100000, 0);
    EXPECT_EQ(big.reservedBytes(), DvVirtualAllocator::kDefaultReserve);
    EXPECT_EQ(big.commitLimitPages(), 16u);
}

TEST(VirtualAllocator, CommitLimitOfTwoPagesRefusesAThird) {
    DvVirtualAllocator heap;
    heap.init("Limited", 0, 128 * 1024, 0);
    // Header and data end below 128 KB: pages 0 and 1.
    void* first = heap.allocate(100000, 16);
    // A header, 100000 bytes and the header of the free rest end at 100064, below 131072.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap.committedPages(), 2u);
    std::memset(first, 0x42, 100000);
    // This one would end in page 2.
    EXPECT_EQ(heap.allocate(40000, 16), nullptr);
    // The refused block would have ended at 100032 + 32 + 40000 = 140064, past 131072; the failed
    // request must leave the count as it was.
    EXPECT_EQ(heap.committedPages(), 2u);
    EXPECT_FALSE(heap.isPageCommitted(2));
    // One that still fits in page 1 does.
    void* small = heap.allocate(1000, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.committedPages(), 2u);

    // This free gives back no page, because the freed space ends at 100032, inside page 1. Page 1
    // goes with the second free.
    heap.free(first);
    heap.free(small);
    // Back to one free block; page 1 lay wholly inside it.
    EXPECT_EQ(heap.committedPages(), 1u);
    EXPECT_EQ(heap.freeStatistics().blocks, 1u);
    EXPECT_EQ(heap.usedSize(), 32u);
    EXPECT_NE(heap.allocate(120000, 16), nullptr);
}

TEST(VirtualAllocator, FreeDecommitsTheWholePagesInsideTheFreeSpace) {
    DvVirtualAllocator heap;
    heap.initReserved("Pages", 0, 1 << 20, 1 << 20);
    void* a = heap.allocate(1000, 16);
    auto* b = static_cast<u8*>(heap.allocate(300000, 16));
    void* c = heap.allocate(1000, 16);
    ASSERT_TRUE(a && b && c);
    std::memset(b, 0x99, 300000);
    // a takes bytes 0 to 1040 and b 1040 to 301072, so c's data starts at 301104, in page 4.
    u32 cPage = static_cast<u32>((static_cast<u8*>(c) - heap.base()) / kVirtualPage);
    ASSERT_EQ(cPage, 4u);
    EXPECT_EQ(heap.committedPages(), 5u);
    heap.free(b);
    // Pages 1-3 held only b's data; page 0 keeps a and b's header, page 4 c.
    EXPECT_EQ(heap.committedPages(), 2u);
    for (u32 page = 0; page < 5; ++page)
        EXPECT_EQ(heap.isPageCommitted(page), page == 0 || page == 4) << page;
    // The space is handed out again, committed anew.
    auto* again = static_cast<u8*>(heap.allocate(250000, 16));
    // The space just freed is tried before the larger rest at the end of the range, so b's address
    // comes back.
    ASSERT_EQ(again, b);
    std::memset(again, 0x33, 250000);
    EXPECT_EQ(heap.committedPages(), 5u);
    EXPECT_EQ(heap.lowestBlock(), a);
    heap.free(a);
    // With a gone, the next allocated block in address order becomes the lowest.
    EXPECT_EQ(heap.lowestBlock(), again);
    heap.free(again);
    heap.free(c);
    EXPECT_EQ(heap.lowestBlock(), nullptr);
    EXPECT_EQ(heap.committedPages(), 1u);
    EXPECT_EQ(heap.freeStatistics().blocks, 1u);
}

TEST(VirtualAllocator, AlignmentsAboveSixteenPlaceTheData) {
    struct Case {
        u32 size;
        u32 alignment;
        u32 dataBytes; // the size rounded up to the alignment and to 16
    };
    // Size 0 counts as 1 and takes 16 bytes. 100 bytes at alignment 8 still round to a multiple of
    // 16, which is 112.
    const Case cases[] = {{100, 64, 128},    {1, 16, 16},      {0, 16, 16}, {100, 8, 112},
                          {3000, 256, 3072}, {10, 4096, 4096}, {64, 64, 64}};
    DvVirtualAllocator heap;
    heap.initReserved("Aligned", 0, 1 << 20, 1 << 20);
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        auto* p = static_cast<u8*>(heap.allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max(c.alignment, 16u), 0u) << c.alignment;
        EXPECT_EQ(heap.getSize(p), c.dataBytes) << c.size << "/" << c.alignment;
        std::memset(p, 0xA1, c.dataBytes);
        blocks.push_back(p);
    }
    // 48 is no power of two and 0x20000 is above the largest alignment accepted.
    EXPECT_EQ(heap.allocate(16, 48), nullptr);
    EXPECT_EQ(heap.allocate(16, 0x20000), nullptr);
    // Free finds every header through the word before the data, in any order.
    std::reverse(blocks.begin() + 2, blocks.end());
    for (void* p : blocks)
        heap.free(p);
    EXPECT_EQ(heap.freeStatistics().blocks, 1u);
    EXPECT_EQ(heap.freeStatistics().units, (1u << 20) / 16);
    EXPECT_EQ(heap.usedSize(), 32u);
}

TEST(VirtualAllocator, ForeignAndSecondFreesAreRefused) {
    DvVirtualAllocator heap;
    heap.initReserved("Frees", 0, 1 << 20, 1 << 20);
    auto* a = static_cast<u8*>(heap.allocate(200, 64));
    auto* b = static_cast<u8*>(heap.allocate(200, 16));
    ASSERT_TRUE(a && b);
    LogCapture log;
    // Sixteen bytes into a's data, the address no longer matches the data offset kept in a's
    // header.
    heap.free(a + 16);
    heap.free(heap.base() + 5 * kVirtualPage); // uncommitted: never read
    heap.free(a);
    u32 used = heap.usedSize();
    // a's header is marked free by now, so this free must not lower the used size again.
    heap.free(a);
    EXPECT_EQ(log.count("refused"), 3u);
    EXPECT_EQ(heap.usedSize(), used);
    EXPECT_EQ(heap.getSize(a), 0u);
    EXPECT_EQ(heap.getSize(b), 208u);
    heap.free(b);
    EXPECT_EQ(heap.freeStatistics().blocks, 1u);
}

TEST(VirtualAllocator, CallerRangeIsUsedAndKept) {
    // One page more than the heap is told about, so the write at the end lands in a page it never
    // managed.
    const size_t bytes = 4 * kVirtualPage;
    void* range = port::reservePages(bytes);
    ASSERT_NE(range, nullptr);
    {
        DvVirtualAllocator heap;
        // Rounded down: the last partial page is not the allocator's to touch.
        heap.initOnMemory("Caller", 77, 1 << 20, 3 * kVirtualPage + 100, range);
        ASSERT_TRUE(heap.hasRange());
        EXPECT_FALSE(heap.ownsMemory());
        // The 77 is ignored: a heap on the caller's memory has type 0.
        EXPECT_EQ(heap.heapType(), 0);
        EXPECT_EQ(heap.reservedBytes(), 3 * kVirtualPage);
        auto* p = static_cast<u8*>(heap.allocate(2 * kVirtualPage, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p, range);
        EXPECT_LT(p, static_cast<u8*>(range) + 3 * kVirtualPage);
        // The first block takes 131104 of the 196608 bytes. The 65504 left cannot hold 65536 and a
        // header, although the commit limit of 16 pages is far off.
        EXPECT_EQ(heap.allocate(kVirtualPage, 16), nullptr);
        heap.free(p);
    }
    // Still reserved after the allocator went: it can be committed and written.
    ASSERT_TRUE(port::commitPages(range, bytes));
    static_cast<u8*>(range)[bytes - 1] = 1;
    EXPECT_TRUE(port::releasePages(range, bytes));
}
