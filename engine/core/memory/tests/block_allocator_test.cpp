/*
 * Exercises the fixed-size block allocator through its setup, exhaustion, refused frees and zero
 * fill. The tests read mEmptyPt as the number of blocks still free: it equals mBlockNum after
 * setup, drops by one per allocation and climbs back as blocks return. Each test builds its own
 * allocator and hands its blocks back before the allocator goes out of scope, so the cases can run
 * in any order.
 */
#include "engine/core/memory/block_allocator.h"

#include "engine/core/reflection/property_list.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

TEST(BlockAllocator, BlocksFitBeforeTheirStack) {
    struct Case {
        u32 size;
        u32 blockSize;
        u32 blockNum;
    };
    // S' = S - (S / B) * 4 bytes of blocks, S' / B of them.
    const Case cases[] = {{10240, 1024, 9}, {4096, 64, 60}, {1024, 1024, 0}, {100, 24, 3}, {100, 0, 0}};
    // For 10240/1024, ten blocks would need 40 bytes of stack; the 10200 left hold only 9. With
    // 1024/1024 the single entry leaves 1020 bytes, too few for even one block. A block size of 0
    // must give 0 blocks rather than divide by zero.
    for (const Case& c : cases) {
        DvBlockAllocator blocks;
        blocks.initBlocks("Blocks", 0, c.size, c.blockSize, nullptr);
        EXPECT_EQ(blocks.mBlockNum, c.blockNum) << c.size << "/" << c.blockSize;
        EXPECT_EQ(blocks.mEmptyPt, c.blockNum);
        EXPECT_EQ(blocks.mBlockSize, c.blockSize);
        if (c.blockNum > 0) {
            EXPECT_EQ(blocks.totalSize(), c.size - (c.size / c.blockSize) * 4);
        }
    }

    DvBlockAllocator plain;
    // Plain init takes no block size, so this pins the default of 1024.
    plain.init("Plain", 0, 10240, 0x6);
    EXPECT_EQ(plain.mBlockSize, 1024u);
    EXPECT_EQ(plain.mBlockNum, 9u);
    DvPropertyList list;
    plain.registerProperties(&list);
    ASSERT_EQ(list.count(), 13u);
    EXPECT_STREQ(list.getAt(10)->mName, "mBlockNum");
    EXPECT_STREQ(list.getAt(11)->mName, "mBlockSize");
    EXPECT_STREQ(list.getAt(12)->mName, "mEmptyPt");
    // The block fields come last in the list, at indexes 10 to 12.
    for (u32 i = 10; i < 13; ++i)
        EXPECT_EQ(list.getAt(i)->mFlags, 0x10006u);
    EXPECT_EQ(list.getAt(10)->getU32(), 9u);
}

TEST(BlockAllocator, OneByteTooManyAndOneBlockTooManyGiveNull) {
    DvBlockAllocator blocks;
    blocks.initBlocks("Blocks", 0, 4096, 64, nullptr);
    EXPECT_EQ(blocks.allocate(65, 16), nullptr);
    std::set<u8*> seen;
    u8* lowest = nullptr;
    for (u32 i = 0; i < blocks.mBlockNum; ++i) {
        auto* p = static_cast<u8*>(blocks.allocate(64, 16));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(blocks.getSize(p), 64u);
        EXPECT_TRUE(seen.insert(p).second) << i;
        lowest = lowest ? std::min(lowest, p) : p;
        std::memset(p, 0x11, 64);
    }
    EXPECT_EQ(blocks.usedSize(), blocks.mBlockNum * 64);
    EXPECT_EQ(blocks.mEmptyPt, 0u);
    EXPECT_EQ(blocks.allocate(1, 16), nullptr);
    // Blocks may come out in any order, so spacing is measured from the lowest address.
    for (u8* p : seen)
        EXPECT_EQ((p - lowest) % 64, 0);
    for (u8* p : seen)
        blocks.free(p);
    EXPECT_EQ(blocks.mEmptyPt, blocks.mBlockNum);
    EXPECT_EQ(blocks.usedSize(), 0u);
}

TEST(BlockAllocator, SecondAndForeignFreesAreRefusedAndLogged) {
    DvBlockAllocator blocks;
    blocks.initBlocks("Blocks", 0, 1024, 100, nullptr);
    ASSERT_EQ(blocks.mBlockNum, 9u);
    auto* a = static_cast<u8*>(blocks.allocate(100, 16));
    auto* b = static_cast<u8*>(blocks.allocate(100, 16));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    LogCapture log;
    blocks.free(a);
    blocks.free(a);      // second free while other blocks are out
    blocks.free(b + 50); // not a block start
    EXPECT_EQ(log.count("refused"), 2u);
    // Nine blocks less two taken leaves 7, and the one accepted free makes 8.
    EXPECT_EQ(blocks.mEmptyPt, 8u);

    // Had the second free been taken, the same block would now come out twice.
    std::set<void*> out;
    // One byte still uses up a whole block, so the loop ends after the 8 free ones; b stays out
    // until its own free below.
    while (void* p = blocks.allocate(1, 16))
        EXPECT_TRUE(out.insert(p).second);
    EXPECT_EQ(out.size(), 8u);
    for (void* p : out)
        blocks.free(p);
    blocks.free(b);
    EXPECT_EQ(blocks.mEmptyPt, blocks.mBlockNum);
    // A free onto the full stack would write past it.
    blocks.free(b);
    EXPECT_EQ(blocks.mEmptyPt, blocks.mBlockNum);
    EXPECT_EQ(log.count("refused"), 3u);
    EXPECT_EQ(blocks.usedSize(), 0u);
}

TEST(BlockAllocator, ZeroFillAndCallerMemory) {
    static u8 memory[2048];
    std::memset(memory, 0x77, sizeof(memory));
    DvBlockAllocator blocks;
    blocks.initBlocks("Mine", 0, sizeof(memory), 256, memory);
    EXPECT_FALSE(blocks.ownsMemory());
    EXPECT_EQ(blocks.mBlockNum, 7u);
    auto* p = static_cast<u8*>(blocks.allocate(10, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, memory);
    EXPECT_LT(p + 256, memory + sizeof(memory));
    // The 0x77 fill shows through because zero fill is not yet on.
    EXPECT_EQ(p[0], 0x77);
    blocks.addAttributes(kAllocAttrZeroFill);
    // p is still held, so q is a different block whose bytes are still 0x77 before the allocator
    // clears the first 10.
    auto* q = static_cast<u8*>(blocks.allocate(10, 16));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(std::all_of(q, q + 10, [](u8 v) { return v == 0; }));
    EXPECT_EQ(q[10], 0x77); // only the requested bytes
    blocks.free(p);
    blocks.free(q);
}
