#include "engine/network/block_buffer.h"
#include "engine/network/block_pool.h"
#include "engine/network/short_copy.h"

#include "engine/core/math/random.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"

#include "engine/network/tests/net_test_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using nNetwork::BlockPool;
using nNetwork::BlockQueue;

namespace {

constexpr u32 kNetworkPoolBytes = 262144;

using net_test::pattern;

// A queue with its slot table over a pool of its own, as an owner embeds them.
template <u32 Slots> struct QueueFixture {
    explicit QueueFixture(u32 poolBytes = kNetworkPoolBytes) {
        pool.create(staticDefaultAllocator(), poolBytes);
        queue.init(&pool, Slots, slots);
    }
    bool push(const std::vector<u8>& bytes) {
        return queue.push(bytes.data(), static_cast<u32>(bytes.size()));
    }
    BlockPool pool;
    u8* slots[Slots];
    BlockQueue queue; // last: gives its blocks back before the pool goes
};

// An allocator whose memory has run out.
class ExhaustedAllocator final : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override {
        ++calls;
        return nullptr;
    }
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
    u32 calls = 0;
};

} // namespace

TEST(BlockPool, HandsOutEveryBlockOfTheNetworkPoolOnceThenNull) {
    BlockPool pool;
    EXPECT_EQ(pool.create(staticDefaultAllocator(), kNetworkPoolBytes), 255u);
    EXPECT_EQ(pool.create(staticDefaultAllocator(), kNetworkPoolBytes), 0u); // has memory already
    std::set<u8*> blocks;
    for (u32 i = 0; i < 255; ++i) {
        u8* block = pool.take();
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, static_cast<int>(i), BlockPool::kBlockSize); // each block is whole
        blocks.insert(block);
    }
    EXPECT_EQ(blocks.size(), 255u);
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_EQ(pool.freeCount(), 0u);
    for (u8* block : blocks)
        EXPECT_TRUE(pool.give(block));
    EXPECT_EQ(pool.freeCount(), 255u);
    EXPECT_EQ(pool.refusedGives(), 0u);
}

TEST(BlockPool, LaysOutCallerMemoryAndKeepsOneRingEntrySpare) {
    struct Case {
        u32 size;
        u32 blocks;
    };
    // 4 ring entries (16 bytes) leave room for 4 blocks of a nearly whole fifth kilobyte: the ring
    // would then be full and look empty, so one entry stays spare.
    const Case cases[] = {
        {kNetworkPoolBytes, 255}, {4 * 1024 + 1000, 3}, {4 * 1024, 3}, {1023, 0}, {2047, 0}};
    for (const Case& c : cases) {
        auto memory = std::unique_ptr<u8[]>(new (std::align_val_t(16)) u8[c.size]);
        BlockPool pool;
        EXPECT_EQ(pool.attach(memory.get(), c.size), c.blocks) << c.size;
        u32 taken = 0;
        while (pool.take() != nullptr)
            ++taken;
        EXPECT_EQ(taken, c.blocks) << c.size;
        pool.release();
        EXPECT_FALSE(pool.hasMemory());
        EXPECT_EQ(pool.take(), nullptr);
        ::operator delete[](memory.release(), std::align_val_t(16));
    }
}

TEST(BlockPool, RefusesAndCountsGivesOfWhatItDidNotLend) {
    BlockPool pool;
    ASSERT_EQ(pool.create(staticDefaultAllocator(), 8 * 1024), 7u);
    u8* block = pool.take();
    ASSERT_NE(block, nullptr);
    u8 outside[16];
    struct Case {
        const char* what;
        void* pointer;
    };
    const Case foreign[] = {
        {"null", nullptr},
        {"inside a block", block + 1},
        {"before the blocks", block - BlockPool::kBlockSize * 8},
        {"past the blocks", block + BlockPool::kBlockSize * 7},
        {"another object", outside},
    };
    u32 refused = 0;
    for (const Case& c : foreign) {
        EXPECT_FALSE(pool.give(c.pointer)) << c.what;
        EXPECT_EQ(pool.refusedGives(), ++refused) << c.what;
    }
    EXPECT_EQ(pool.freeCount(), 6u);
    EXPECT_TRUE(pool.give(block));
    if (BlockPool::kTracksLentBlocks) {
        EXPECT_FALSE(pool.give(block));
        EXPECT_EQ(pool.refusedGives(), ++refused);
    }
    // Every block still goes to one borrower at a time.
    std::set<u8*> lent;
    for (u8* taken = pool.take(); taken != nullptr; taken = pool.take())
        EXPECT_TRUE(lent.insert(taken).second);
    EXPECT_EQ(lent.size(), 7u);
}

TEST(BlockPool, LendsEachBlockToOneThreadAtATimeWhileTakesAndGivesRunTogether) {
    BlockPool pool;
    ASSERT_EQ(pool.create(staticDefaultAllocator(), 16 * 1024), 15u);
    std::atomic<u32> clashes{0};
    auto borrower = [&pool, &clashes](u8 mark) {
        for (int i = 0; i < 20000; ++i) {
            u8* block = pool.take();
            if (block == nullptr)
                continue;
            std::memset(block, mark, 64);
            // A block lent to two borrowers at once would show the other's mark.
            for (int j = 0; j < 64; ++j)
                if (block[j] != mark)
                    clashes.fetch_add(1);
            pool.give(block);
        }
    };
    std::thread a(borrower, 0xA1), b(borrower, 0xB2), c(borrower, 0xC3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(clashes.load(), 0u);
    EXPECT_EQ(pool.refusedGives(), 0u);
    EXPECT_EQ(pool.freeCount(), 15u);
}

TEST(BlockPool, StaysEmptyWhenItsAllocatorGivesNothing) {
    BlockPool pool;
    EXPECT_EQ(pool.create(nullptr, kNetworkPoolBytes), 0u);
    ExhaustedAllocator exhausted;
    EXPECT_EQ(pool.create(&exhausted, kNetworkPoolBytes), 0u);
    EXPECT_EQ(exhausted.calls, 1u);
    EXPECT_FALSE(pool.hasMemory());
    EXPECT_EQ(pool.take(), nullptr);
}

TEST(BlockQueue, AcceptsPushesUntilTheLimitOfItsSlotsAndLeavesItUnchangedAfter) {
    QueueFixture<32> f;
    const std::vector<u8> message = pattern(1000, 1);
    for (u32 i = 0; i < 30; ++i) // 1004 x 30 = 30,120 < 30,720
        ASSERT_TRUE(f.push(message)) << i;
    EXPECT_FALSE(f.push(message));
    // 30,120 + 596 + 4 reaches 30,720 exactly: refused; one byte less fits.
    const u32 length = f.queue.length();
    const u32 write = f.queue.writePosition();
    EXPECT_FALSE(f.push(pattern(596, 2)));
    EXPECT_EQ(f.queue.length(), length);
    EXPECT_EQ(f.queue.writePosition(), write);
    EXPECT_EQ(f.queue.count(), 30);
    EXPECT_TRUE(f.push(pattern(595, 3)));
    EXPECT_EQ(f.queue.count(), 31);
    EXPECT_EQ(f.queue.seek(30), 595);
}

TEST(BlockQueue, SpreadsAMessageOverBlocksAndPeeksItWhole) {
    QueueFixture<32> f;
    ASSERT_TRUE(f.push(pattern(1016, 1))); // 4 + 1016: the next message starts at 1020
    ASSERT_EQ(f.queue.writePosition(), 1020u);
    const std::vector<u8> message = pattern(1500, 2);
    ASSERT_TRUE(f.push(message));

    // The length word fills the first block's last 4 bytes; the payload runs over the next two.
    u32 word;
    std::memcpy(&word, f.slots[0] + 1020, 4);
    EXPECT_EQ(word, 1500u);
    EXPECT_EQ(std::memcmp(f.slots[1], message.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(f.slots[2], message.data() + 1024, 476), 0);

    ASSERT_EQ(f.queue.seek(1), 1500);
    std::vector<u8> out(2000, 0xEE);
    u32 length = 2000;
    ASSERT_TRUE(f.queue.peek(out.data(), &length));
    EXPECT_EQ(length, 1500u);
    EXPECT_TRUE(std::equal(message.begin(), message.end(), out.begin()));
    EXPECT_EQ(out[1500], 0xEE);

    // The stream form gives the same bytes.
    std::vector<u8> streamed(1500);
    DvMemoryStream stream(streamed.data(), 1500, 2);
    ASSERT_TRUE(f.queue.streamCurrent(&stream));
    EXPECT_EQ(streamed, message);
}

TEST(BlockQueue, StoresAnEmptyMessageAsItsLengthWordAlone) {
    QueueFixture<32> f;
    ASSERT_TRUE(f.queue.push(nullptr, 0));
    ASSERT_TRUE(f.push(pattern(10, 1)));
    EXPECT_EQ(f.queue.length(), 4u + 14u);
    EXPECT_EQ(f.queue.seek(0), 0);
    u8 out[4] = {7, 7, 7, 7};
    u32 length = 4;
    ASSERT_TRUE(f.queue.peek(out, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(f.queue.seek(1), 10);
    // A null payload with a length would leave a word without its bytes: refused.
    EXPECT_FALSE(f.queue.push(nullptr, 8));
    EXPECT_EQ(f.queue.count(), 2);
}

TEST(BlockQueue, SeeksForwardsFromTheCursorAndBackwardsFromTheStart) {
    QueueFixture<32> f;
    for (u32 size : {11u, 22u, 33u, 44u})
        ASSERT_TRUE(f.push(pattern(size, size)));
    EXPECT_EQ(f.queue.seek(3), 44);
    EXPECT_EQ(f.queue.seek(1), 22);
    EXPECT_EQ(f.queue.cursorIndex(), 1);
    const std::vector<u8> second = pattern(22, 22);
    std::vector<u8> out(22);
    u32 length = 22;
    ASSERT_TRUE(f.queue.peek(out.data(), &length));
    EXPECT_EQ(out, second);
    for (s32 outside : {4, 100, -1}) {
        EXPECT_EQ(f.queue.seek(outside), -1) << outside;
        EXPECT_EQ(f.queue.cursorIndex(), -1);
        EXPECT_FALSE(f.queue.peek(out.data(), &length));
        EXPECT_FALSE(f.queue.streamCurrent(nullptr));
        EXPECT_FALSE(f.queue.overwrite(out.data(), &length));
    }
}

TEST(BlockQueue, PopsIntoASmallDestinationAndKeepsTheNextMessageIntact) {
    QueueFixture<32> f;
    const std::vector<u8> first = pattern(300, 1), next = pattern(120, 2);
    ASSERT_TRUE(f.push(first));
    ASSERT_TRUE(f.push(next));
    std::vector<u8> out(100);
    u32 length = 100;
    ASSERT_TRUE(f.queue.pop(out.data(), &length));
    EXPECT_EQ(length, 100u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), first.begin()));
    std::vector<u8> whole(200);
    length = 200;
    ASSERT_TRUE(f.queue.pop(whole.data(), &length));
    EXPECT_EQ(length, 120u);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), whole.begin()));
    EXPECT_FALSE(f.queue.pop(whole.data(), &length));
    EXPECT_FALSE(f.queue.drop());
}

TEST(BlockQueue, OverwritesOnlyWithinTheStoredLength) {
    QueueFixture<32> f;
    ASSERT_TRUE(f.push(pattern(8, 1)));
    ASSERT_EQ(f.queue.seek(0), 8);
    const u8 replacement[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    u32 length = 9;
    EXPECT_FALSE(f.queue.overwrite(replacement, &length));
    u8 out[8];
    u32 size = 8;
    ASSERT_TRUE(f.queue.peek(out, &size));
    EXPECT_EQ(std::vector<u8>(out, out + 8), pattern(8, 1));
    length = 3;
    ASSERT_TRUE(f.queue.overwrite(replacement, &length));
    ASSERT_TRUE(f.queue.peek(out, &size));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], pattern(8, 1)[3]);
}

TEST(BlockQueue, GivesEveryBlockBackOnceEmptiedAndAskedForNoRoom) {
    QueueFixture<32> f;
    for (u32 i = 0; i < 12; ++i)
        ASSERT_TRUE(f.push(pattern(700, i)));
    EXPECT_LT(f.pool.freeCount(), f.pool.blockCount());
    while (f.queue.pop(nullptr, nullptr)) {
    }
    ASSERT_TRUE(f.queue.reserve(0));
    EXPECT_EQ(f.pool.freeCount(), f.pool.blockCount());
    EXPECT_EQ(f.queue.readPosition(), 0u);
    EXPECT_EQ(f.queue.writePosition(), 0u);
    EXPECT_EQ(f.queue.headSlot(), 0u);
    EXPECT_EQ(f.queue.tailSlot(), 0u);
    EXPECT_EQ(f.queue.heldBlocks(), 0u);

    // clear and drop reach the same end.
    for (u32 i = 0; i < 5; ++i)
        ASSERT_TRUE(f.push(pattern(900, i)));
    EXPECT_TRUE(f.queue.drop());
    EXPECT_EQ(f.queue.count(), 4);
    EXPECT_EQ(f.queue.seek(0), 900);
    f.queue.clear();
    EXPECT_EQ(f.queue.count(), 0);
    EXPECT_EQ(f.pool.freeCount(), f.pool.blockCount());
    EXPECT_EQ(f.pool.refusedGives(), 0u);
}

TEST(BlockQueue, KeepsAConstantNumberOfBlocksForASteadyStreamAcrossTheRingsWrap) {
    QueueFixture<4> f; // at most 2,047 bytes: the ring wraps every few messages
    u32 most = 0;
    for (u32 i = 0; i < 400; ++i) {
        const std::vector<u8> message = pattern(100 + (i * 37) % 900, i);
        ASSERT_TRUE(f.push(message)) << i;
        std::vector<u8> out(1000);
        u32 length = 1000;
        ASSERT_TRUE(f.queue.pop(out.data(), &length)) << i;
        ASSERT_EQ(length, message.size()) << i;
        ASSERT_TRUE(std::equal(message.begin(), message.end(), out.begin())) << i;
        most = std::max(most, f.pool.blockCount() - f.pool.freeCount());
        EXPECT_LE(f.queue.heldBlocks(), 3u);
    }
    EXPECT_LE(most, 3u);
    EXPECT_EQ(f.pool.refusedGives(), 0u);
}

// Seeded sizes put the length words at every offset of a block, the three that straddle two blocks
// among them, while the ring wraps; every walk reads back what was pushed, and a cursor taken on
// a message finds it again after the cursor moved on.
TEST(BlockQueue, WalksAndComesBackToMessagesWhereverTheirLengthWordsFall) {
    QueueFixture<4> f;
    std::deque<std::vector<u8>> held;
    XorShiftRandom random(0x5EEDu);
    u32 straddling = 0;
    for (u32 i = 0; i < 600; ++i) {
        const std::vector<u8> message = pattern(random.next() % 300, i);
        while (!f.push(message)) {
            ASSERT_FALSE(held.empty()) << i;
            ASSERT_TRUE(f.queue.drop());
            held.pop_front();
        }
        held.push_back(message);

        BlockQueue::Cursor middle;
        const s32 middleIndex = static_cast<s32>(held.size() / 2);
        for (s32 k = 0; k < static_cast<s32>(held.size()); ++k) {
            ASSERT_EQ(f.queue.seek(k), static_cast<s32>(held[k].size())) << i << " " << k;
            const u32 offset = f.queue.cursor().position % BlockPool::kBlockSize;
            straddling += offset > BlockPool::kBlockSize - 4 ? 1 : 0;
            if (k == middleIndex)
                middle = f.queue.cursor();
        }
        f.queue.restoreCursor(middle);
        EXPECT_EQ(f.queue.cursorIndex(), middleIndex);
        std::vector<u8> out(300, 0xEE);
        u32 length = 300;
        ASSERT_TRUE(f.queue.peek(out.data(), &length));
        ASSERT_EQ(length, held[middleIndex].size()) << i;
        EXPECT_TRUE(std::equal(held[middleIndex].begin(), held[middleIndex].end(), out.begin())) << i;
    }
    EXPECT_GT(straddling, 0u);
}

// pushPair and drop against their plain forms (a reserve for both, two pushes; pop): the same
// answers, bytes, positions and blocks over seeded sizes that fill the ring to its limit and wrap it.
TEST(BlockQueue, PairsAndDropsMatchTwoPushesAndPops) {
    QueueFixture<8> paired;
    QueueFixture<8> plain;
    XorShiftRandom random(0x9A12u);
    u32 refused = 0;
    for (u32 i = 0; i < 3000; ++i) {
        if (random.next() % 3 != 0) {
            const std::vector<u8> first = pattern(random.next() % 2 == 0 ? 12 : random.next() % 40, i);
            const std::vector<u8> second = pattern(random.next() % 10 == 0 ? 1500 : random.next() % 200, ~i);
            const bool pushed = paired.queue.pushPair(first.data(), static_cast<u32>(first.size()),
                                                      second.data(), static_cast<u32>(second.size()));
            const bool expected =
                plain.queue.reserveMessages(static_cast<u32>(first.size() + second.size()), 2) &&
                plain.push(first) && plain.push(second);
            ASSERT_EQ(pushed, expected) << i;
            refused += pushed ? 0 : 1;
        } else {
            u32 length = 0;
            ASSERT_EQ(paired.queue.drop(), plain.queue.pop(nullptr, &length)) << i;
        }
        ASSERT_EQ(paired.queue.count(), plain.queue.count()) << i;
        ASSERT_EQ(paired.queue.readPosition(), plain.queue.readPosition()) << i;
        ASSERT_EQ(paired.queue.writePosition(), plain.queue.writePosition()) << i;
        ASSERT_EQ(paired.queue.heldBlocks(), plain.queue.heldBlocks()) << i;
        ASSERT_EQ(paired.queue.cursorIndex(), -1) << i;
    }
    for (s32 k = 0; k < plain.queue.count(); ++k) {
        const s32 size = plain.queue.seek(k);
        ASSERT_EQ(paired.queue.seek(k), size) << k;
        std::vector<u8> x(static_cast<size_t>(size)), y(static_cast<size_t>(size));
        u32 xl = static_cast<u32>(size), yl = static_cast<u32>(size);
        ASSERT_TRUE(paired.queue.peek(x.data(), &xl));
        ASSERT_TRUE(plain.queue.peek(y.data(), &yl));
        EXPECT_EQ(x, y) << k;
    }
    EXPECT_GT(refused, 0u);
    // Down to the last message, whose payload ends at the write position.
    const std::vector<u8> record = pattern(12, 7);
    const std::vector<u8> last = pattern(30, 8);
    const auto dropBoth = [&] {
        u32 length = 0;
        ASSERT_TRUE(paired.queue.drop());
        ASSERT_TRUE(plain.queue.pop(nullptr, &length));
        ASSERT_EQ(paired.queue.readPosition(), plain.queue.readPosition());
    };
    while (!paired.queue.pushPair(record.data(), 12, last.data(), 30))
        dropBoth();
    ASSERT_TRUE(plain.queue.reserveMessages(42, 2) && plain.push(record) && plain.push(last));
    while (plain.queue.count() > 0)
        dropBoth();
    EXPECT_TRUE(paired.queue.isEmpty());
    EXPECT_FALSE(paired.queue.drop());

    // Null data with a length is refused before anything is reserved.
    const u32 held = paired.queue.heldBlocks();
    const u8 byte = 1;
    EXPECT_FALSE(paired.queue.pushPair(nullptr, 4, &byte, 1));
    EXPECT_FALSE(paired.queue.pushPair(&byte, 1, nullptr, 4));
    EXPECT_EQ(paired.queue.count(), plain.queue.count());
    EXPECT_EQ(paired.queue.heldBlocks(), held);
}

TEST(BlockQueue, FailsAPushWhenThePoolRunsDryAndKeepsItsMessages) {
    QueueFixture<32> f(4 * 1024); // 3 blocks
    const std::vector<u8> first = pattern(500, 1);
    ASSERT_TRUE(f.push(first));
    EXPECT_FALSE(f.push(pattern(3000, 2)));
    EXPECT_EQ(f.queue.count(), 1);
    EXPECT_EQ(f.queue.length(), 504u);
    EXPECT_EQ(f.pool.freeCount(), 0u); // the blocks taken stay with the queue for later writes
    EXPECT_TRUE(f.push(pattern(1500, 3)));
    std::vector<u8> out(500);
    u32 length = 500;
    ASSERT_TRUE(f.queue.pop(out.data(), &length));
    EXPECT_EQ(out, first);
    EXPECT_EQ(f.queue.seek(0), 1500);
}

// Whatever path a reserve takes, it leaves the ring as its contract says: the head is the read
// block (every block read to its end went back), the blocks held are exactly those from the head
// to the tail, and they cover the room asked for. A seeded mix of small and block-sized pushes,
// pairs, pops and drops, over a pool that runs dry, tries it at every offset of a block.
TEST(BlockQueue, ReserveLeavesOnlyTheBlocksFromTheReadBlockToTheRoomAskedFor) {
    QueueFixture<16> f(12 * 1024); // 11 blocks for a ring of up to 13: the pool runs dry first
    XorShiftRandom script(0xB10Cu);
    u32 pushes = 0;
    u32 refused = 0;
    for (u32 step = 0; step < 20000; ++step) {
        const u32 roll = script.next() % 100;
        if (roll < 55) {
            const u32 size = script.next() % 100 < 85 ? script.next() % 24 : script.next() % 1400;
            const std::vector<u8> bytes = pattern(size, step);
            const bool pushed = script.next() % 2 == 0
                                    ? f.push(bytes)
                                    : f.queue.pushPair(bytes.data(), size, bytes.data(), size / 2);
            ++(pushed ? pushes : refused);
            if (pushed) {
                const u32 blockMax = f.queue.blockMax();
                const u32 head = f.queue.headSlot();
                ASSERT_EQ(head, (f.queue.readPosition() / BlockPool::kBlockSize) % blockMax) << step;
                const u32 spanned = (f.queue.tailSlot() + blockMax - head) % blockMax;
                ASSERT_EQ(f.queue.heldBlocks(), spanned) << step;
                ASSERT_EQ(f.pool.freeCount() + spanned, f.pool.blockCount()) << step;
                // The written bytes end inside the held blocks.
                const u32 written = (f.queue.writePosition() + blockMax * BlockPool::kBlockSize -
                                     head * BlockPool::kBlockSize) %
                                    (blockMax * BlockPool::kBlockSize);
                ASSERT_LE(written, spanned * BlockPool::kBlockSize) << step;
            }
        } else if (roll < 80) {
            f.queue.drop();
        } else {
            u32 length = 0;
            f.queue.pop(nullptr, &length);
        }
    }
    EXPECT_GT(pushes, 5000u);
    EXPECT_GT(refused, 100u) << "the pool or the ring never ran out";
    EXPECT_EQ(f.pool.refusedGives(), 0u);
}

// The short copy against the library's, at every length either side of its steps, from and to
// every alignment.
TEST(BlockQueueShortCopy, CopiesExactlyTheBytesOfEveryLength) {
    const std::vector<u8> source = pattern(64, 3);
    for (u32 size = 0; size <= 40; ++size)
        for (u32 from = 0; from < 8; ++from)
            for (u32 to = 0; to < 8; ++to) {
                std::vector<u8> expected(64, 0xEE);
                std::vector<u8> got(64, 0xEE);
                std::memcpy(expected.data() + to, source.data() + from, size);
                nNetwork::copyShort(got.data() + to, source.data() + from, size);
                ASSERT_EQ(got, expected) << size << " from " << from << " to " << to;
            }
}

TEST(BlockBuffer, RefusesEverythingBeforeItIsInitialised) {
    BlockQueue queue;
    EXPECT_FALSE(queue.reserve(4));
    EXPECT_FALSE(queue.push("abc", 3));
    EXPECT_EQ(queue.length(), 0u);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.consume(nullptr, 1));
    EXPECT_EQ(queue.seek(0), -1);
}

TEST(BlockBuffer, ConsumesOnlyWhatIsStored) {
    QueueFixture<8> f;
    ASSERT_TRUE(f.queue.reserve(10));
    const u8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    f.queue.writeAt(bytes, 10, f.queue.writePosition());
    // The raw buffer's write position moves only through its owner: push does it for a queue.
    EXPECT_FALSE(f.queue.consume(nullptr, 1));
    ASSERT_TRUE(f.push(std::vector<u8>(bytes, bytes + 10)));
    u8 out[14];
    EXPECT_FALSE(f.queue.consume(out, 15));
    EXPECT_TRUE(f.queue.consume(out, 14));
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[13], 9);
    EXPECT_TRUE(f.queue.isEmpty());
}

TEST(BlockQueue, RegistersItsBookkeepingProperties) {
    QueueFixture<32> f;
    ASSERT_TRUE(f.push(pattern(100, 1)));
    DvPropertyList list;
    f.queue.registerProperties(&list);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_STREQ(list.getAt(0)->mName, "mBlockMax");
    EXPECT_EQ(list.getAt(0)->getAsInteger(), 32);
    EXPECT_STREQ(list.getAt(1)->mName, "Length");
    EXPECT_TRUE(list.getAt(1)->isAccessor());
    EXPECT_EQ(list.getAt(1)->attributes(), 0x83u);
    EXPECT_EQ(list.getAt(1)->getAsInteger(), 104);
    EXPECT_STREQ(list.getAt(2)->mName, "mCount");
    EXPECT_EQ(list.getAt(2)->getAsInteger(), 1);
    EXPECT_EQ(f.queue.getDTI(), &BlockQueue::sDTI);
    EXPECT_EQ(BlockQueue::sDTI.parent(), &nNetwork::BlockBuffer::sDTI);
}
