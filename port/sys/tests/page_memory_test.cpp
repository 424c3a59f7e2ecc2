/*
 * Checks the page-level memory calls: reserving address space, committing pages for use,
 * decommitting them and releasing the range. A ReservedRange holds the reservation, so the pages
 * go back even when a failed ASSERT leaves the test early. Sizes and offsets are built from
 * port::pageSize(), so the tests do not depend on one page size.
 */
#include "port/sys/page_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Releases the range at the end of the test, whatever happened in it.
struct ReservedRange {
    // A failed reservation leaves `base` null; the tests assert on that before they touch the
    // memory, and the destructor then skips the release.
    explicit ReservedRange(size_t bytes) : bytes(bytes), base(static_cast<u8*>(port::reservePages(bytes))) {}
    ~ReservedRange() {
        if (base)
            port::releasePages(base, bytes);
    }
    size_t bytes;
    u8* base;
};

} // namespace

TEST(PageMemory, PageSizeIsAPowerOfTwo) {
    size_t page = port::pageSize();
    EXPECT_GE(page, 4096u);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143
    // is 4096.
    EXPECT_EQ(page & (page - 1), 0u);
}

TEST(PageMemory, CommittedPagesReadZeroAndKeepWrites) {
    ReservedRange range(16 * port::pageSize());
    ASSERT_NE(range.base, nullptr);
    ASSERT_TRUE(port::commitPages(range.base, range.bytes));
    // A step of 997 is shorter than the smallest accepted page, so every page is sampled, at
    // shifting offsets.
    for (size_t i = 0; i < range.bytes; i += 997)
        ASSERT_EQ(range.base[i], 0) << i;
    std::memset(range.base, 0x5A, range.bytes);
    EXPECT_EQ(range.base[range.bytes - 1], 0x5A);
}

TEST(PageMemory, DecommitDropsTheContentsAndRecommitReadsZero) {
    size_t page = port::pageSize();
    ReservedRange range(4 * page);
    ASSERT_NE(range.base, nullptr);
    ASSERT_TRUE(port::commitPages(range.base, range.bytes));
    std::memset(range.base, 0xC3, range.bytes);
    // Only the middle two pages go; the outer ones keep their data.
    ASSERT_TRUE(port::decommitPages(range.base + page, 2 * page));
    ASSERT_TRUE(port::commitPages(range.base + page, 2 * page));
    // The four reads sit on both sides of each edge: `page` and 3 * page - 1 are the first and
    // last bytes that were dropped.
    EXPECT_EQ(range.base[0], 0xC3);
    EXPECT_EQ(range.base[page], 0);
    EXPECT_EQ(range.base[3 * page - 1], 0);
    EXPECT_EQ(range.base[3 * page], 0xC3);
}

TEST(PageMemory, MisalignedAddressesAreRefused) {
    ReservedRange range(2 * port::pageSize());
    ASSERT_NE(range.base, nullptr);
    EXPECT_FALSE(port::commitPages(range.base + 16, 64));
    EXPECT_FALSE(port::decommitPages(range.base + 16, 64));
    // The refused release must leave the range reserved, because ReservedRange still releases it
    // afterwards.
    EXPECT_FALSE(port::releasePages(range.base + 16, 64));
    EXPECT_FALSE(port::commitPages(nullptr, 64));
    EXPECT_EQ(port::reservePages(0), nullptr);
}

TEST(PageMemory, AllocateCommittedGivesWritablePagesAndASizeIsRoundedToPages) {
    // 1 byte asks for a whole page: its last byte is usable.
    u8* p = static_cast<u8*>(port::allocateCommittedPages(1));
    ASSERT_NE(p, nullptr);
    p[port::pageSize() - 1] = 7;
    EXPECT_EQ(p[port::pageSize() - 1], 7);
    EXPECT_TRUE(port::releasePages(p, 1));
}

TEST(PageMemoryDeathTest, ReservedButUncommittedPagesFault) {
    // This style runs the test program anew for the death check instead of continuing in a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ReservedRange range(port::pageSize());
    ASSERT_NE(range.base, nullptr);
    EXPECT_DEATH(
        {
            volatile u8* p = range.base;
            p[0] = 1;
        },
        "");
}
