// The scalable heap's pages of small blocks (heaps of 16 MiB and more): a block freed on another
// thread goes back to the thread whose page it is and is reused there, a thread that ends with
// blocks out loses none of them, second frees change nothing on either path, and the lookup from
// an address to its page and slot against a model of what is out.
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/memory/scalable_allocator_local.h"
#include "engine/core/memory/tests/scalable_heap_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// A namespace of its own: the unity build puts this file beside the thread cache's tests.
namespace scalable_pages_test {
namespace {

using scalable_heap_checks::expectWholeRegionFree;
using scalable_heap_checks::managerBytesSum;
using scalable_heap_checks::onAnotherThread;

constexpr u32 kPagedHeapBytes = 32 << 20;

// Units of a block of `size` bytes at alignment 16 with 4 extra bytes, header included: the
// statistics count a page block as the block a manager would cut for it.
u32 blockBytes(u32 size) {
    return (((size + 4 + 31) & ~15u) / 16 + 3) * 16;
}

struct PagedHeap {
    PagedHeap() { heap.initEx("Paged", 0, kPagedHeapBytes, 6, 6, 8); }
    DvScalableAllocator heap;
};

// A thread that runs the tasks it is given, one at a time, until it is stopped: it stays alive (and
// keeps its cache) between them.
class Helper {
public:
    Helper() : mThread([this] { loop(); }) {}
    ~Helper() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    // Runs `task` on the helper and waits until it is done.
    void run(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mMutex);
        mTask = std::move(task);
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return !mTask; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mChanged.wait(lock, [&] { return mStop || mTask; });
            if (mTask) {
                mTask();
                mTask = nullptr;
                mChanged.notify_all();
                continue;
            }
            return;
        }
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::function<void()> mTask;
    bool mStop = false;
    std::thread mThread;
};

std::vector<void*> allocateMany(DvScalableAllocator& heap, u32 count, u32 size, u8 pattern) {
    std::vector<void*> blocks;
    for (u32 i = 0; i < count; ++i) {
        void* p = heap.allocate(size, 16);
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            break;
        std::memset(p, pattern, size);
        blocks.push_back(p);
    }
    return blocks;
}

bool holds(const std::vector<void*>& blocks, u32 size, u8 pattern) {
    for (void* p : blocks) {
        const auto* bytes = static_cast<const u8*>(p);
        if (std::any_of(bytes, bytes + size, [&](u8 b) { return b != pattern; }))
            return false;
    }
    return true;
}

} // namespace

// Blocks freed by a thread that lives on go back to the thread that made them: that thread gets
// them again (once its page has run out of slots never handed out), the freeing thread does not,
// and the statistics follow the frees at once.
TEST(ScalablePages, ABlockFreedOnAnotherThreadReturnsToItsOwnerAndIsReusedThere) {
    constexpr u32 kBlocks = 40;
    const u32 sizes[] = {8, 100, 500};
    for (u32 size : sizes) {
        SCOPED_TRACE(size);
        PagedHeap h;
        {
            Helper helper;
            std::vector<void*> made = allocateMany(h.heap, kBlocks, size, 0x3C);
            ASSERT_EQ(h.heap.usedSize(), kBlocks * blockBytes(size));
            ASSERT_EQ(managerBytesSum(h.heap), h.heap.usedSize());
            std::vector<void*> helperOwn;
            helper.run([&] {
                helperOwn = allocateMany(h.heap, 1, size, 0x11);
                for (void* p : made)
                    h.heap.free(p);
            });
            EXPECT_EQ(h.heap.usedSize(), blockBytes(size));
            EXPECT_EQ(managerBytesSum(h.heap), blockBytes(size));
            for (void* p : made)
                EXPECT_EQ(h.heap.managerOf(p), 0u);

            // The helper's next blocks come from its own page, not from the blocks it freed.
            std::vector<void*> helperMore;
            helper.run([&] { helperMore = allocateMany(h.heap, kBlocks, size, 0x22); });
            for (void* p : helperMore)
                EXPECT_EQ(std::count(made.begin(), made.end(), p), 0);
            // The owner gets every one of them back, within a page's worth of requests.
            std::vector<void*> again;
            u32 back = 0;
            for (u32 i = 0; i < 65536 / 16 && back < kBlocks; ++i) {
                void* p = h.heap.allocate(size, 16);
                ASSERT_NE(p, nullptr);
                back += static_cast<u32>(std::count(made.begin(), made.end(), p));
                again.push_back(p);
            }
            EXPECT_EQ(back, kBlocks);
            EXPECT_TRUE(holds(helperOwn, size, 0x11));
            EXPECT_TRUE(holds(helperMore, size, 0x22));
            for (void* p : again) {
                EXPECT_EQ(h.heap.getSize(p), size);
                h.heap.free(p);
            }
            helper.run([&] {
                for (void* p : helperOwn)
                    h.heap.free(p);
                for (void* p : helperMore)
                    h.heap.free(p);
            });
        } // the helper ends: its emptied pages go back
        expectWholeRegionFree(h.heap);
    }
}

// A thread ends with blocks out: their contents stay, each can still be freed, by any thread, and
// nothing of the region is lost, whether the blocks are freed while its cache waits, by the thread
// that takes its cache over, or some by another thread before the end.
TEST(ScalablePages, AThreadThatEndsWithBlocksOutLosesNothing) {
    constexpr u32 kBlocks = 600; // two pages of 100-byte blocks and more
    enum class After { FreedHere, FreedByTheNextOwner, HalfFreedBeforeTheEnd };
    struct Case {
        const char* name;
        After after;
    };
    const Case cases[] = {
        {"freed while its cache has no thread", After::FreedHere},
        {"freed by the thread that takes its cache over", After::FreedByTheNextOwner},
        {"half freed by another thread before it ends", After::HalfFreedBeforeTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedHeap h;
        std::vector<void*> made;
        {
            Helper other;
            onAnotherThread([&] {
                made = allocateMany(h.heap, kBlocks, 100, 0x5B);
                if (c.after == After::HalfFreedBeforeTheEnd) {
                    other.run([&] {
                        for (u32 i = 0; i < kBlocks; i += 2)
                            h.heap.free(made[i]);
                    });
                }
            });
        }
        if (c.after == After::HalfFreedBeforeTheEnd) {
            std::vector<void*> rest;
            for (u32 i = 1; i < kBlocks; i += 2)
                rest.push_back(made[i]);
            made = rest;
        }
        EXPECT_TRUE(holds(made, 100, 0x5B));
        EXPECT_EQ(h.heap.usedSize(), made.size() * blockBytes(100));
        EXPECT_EQ(managerBytesSum(h.heap), h.heap.usedSize());
        for (void* p : made)
            EXPECT_GT(h.heap.managerOf(p), 0u);

        if (c.after == After::FreedByTheNextOwner) {
            onAnotherThread([&] {
                // Its first request takes the cache left over, and the pages with it.
                std::vector<void*> first = allocateMany(h.heap, 1, 100, 0x01);
                for (void* p : made)
                    h.heap.free(p);
                // Slots never handed out come first; each block comes back within two pages.
                std::vector<void*> again = allocateMany(h.heap, 4 * kBlocks, 100, 0x02);
                u32 reused = 0;
                for (void* p : again)
                    reused += static_cast<u32>(std::count(made.begin(), made.end(), p));
                EXPECT_EQ(reused, kBlocks);
                for (void* p : again)
                    h.heap.free(p);
                for (void* p : first)
                    h.heap.free(p);
            });
        } else {
            for (void* p : made)
                h.heap.free(p);
        }
        EXPECT_EQ(h.heap.usedSize(), 0u);
        expectWholeRegionFree(h.heap);
    }
}

// A second free of a page block changes nothing, whichever threads free it: the block is handed
// out once more at most, and the statistics count one free.
TEST(ScalablePages, ASecondFreeChangesNothing) {
    enum class By { Owner, OtherWithCache, OtherWithoutCache };
    struct Case {
        const char* name;
        By first;
        By second;
    };
    const Case cases[] = {
        {"owner twice", By::Owner, By::Owner},
        {"owner, then another thread", By::Owner, By::OtherWithCache},
        {"another thread, then the owner", By::OtherWithCache, By::Owner},
        {"another thread twice", By::OtherWithCache, By::OtherWithCache},
        {"a thread without a cache twice", By::OtherWithoutCache, By::OtherWithoutCache},
        {"a thread without a cache, then the owner", By::OtherWithoutCache, By::Owner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedHeap h;
        {
            Helper withCache;
            Helper withoutCache;
            std::vector<void*> helperOwn;
            withCache.run([&] { helperOwn = allocateMany(h.heap, 1, 64, 0x77); });
            void* keep = h.heap.allocate(64, 16); // the page stays in use
            void* p = h.heap.allocate(64, 16);
            ASSERT_NE(p, nullptr);
            auto freeBy = [&](By by) {
                if (by == By::Owner)
                    h.heap.free(p);
                else
                    (by == By::OtherWithCache ? withCache : withoutCache).run([&] { h.heap.free(p); });
            };
            freeBy(c.first);
            freeBy(c.second);
            EXPECT_EQ(h.heap.usedSize(), 2 * blockBytes(64)); // the test's and the helper's
            EXPECT_EQ(managerBytesSum(h.heap), h.heap.usedSize());
            // More than a page of requests: the block comes back once.
            constexpr u32 kRequests = 65536 / 80 + 16;
            std::vector<void*> again = allocateMany(h.heap, kRequests, 64, 0x66);
            EXPECT_EQ(std::count(again.begin(), again.end(), p), 1);
            std::vector<void*> sorted = again;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
            EXPECT_EQ(h.heap.usedSize(), (kRequests + 2) * blockBytes(64));
            for (void* q : again)
                h.heap.free(q);
            h.heap.free(keep);
            withCache.run([&] { h.heap.free(helperOwn[0]); });
        }
        expectWholeRegionFree(h.heap);
    }
}

// A free of an address inside a live page block, or of a slot never handed out, changes nothing,
// whoever frees it: the block keeps its bytes and size, and the statistics stay.
TEST(ScalablePages, AFreeInsideABlockChangesNothingOnAnyThread) {
    enum class By { Owner, OtherWithCache, OtherWithoutCache };
    for (By by : {By::Owner, By::OtherWithCache, By::OtherWithoutCache}) {
        SCOPED_TRACE(static_cast<int>(by));
        PagedHeap h;
        Helper withCache;
        Helper withoutCache;
        std::vector<void*> helperOwn;
        withCache.run([&] { helperOwn = allocateMany(h.heap, 1, 200, 0x77); });
        std::vector<void*> blocks = allocateMany(h.heap, 2, 200, 0x5A);
        ASSERT_EQ(blocks.size(), 2u);
        auto* p = static_cast<u8*>(blocks[0]);
        const u32 used = h.heap.usedSize();
        // Inside the first block at each 16 bytes and within its first 16, and the places of slots
        // never handed out, at their start and a few bytes in.
        std::vector<u8*> probes;
        for (u32 offset : {4u, 8u, 12u})
            probes.push_back(p + offset);
        for (u32 offset = 16; offset < 200; offset += 16)
            probes.push_back(p + offset);
        const u32 slotBytes = blockBytes(200) - 64; // a slot holds the data only
        for (u32 slots = 2; slots < 6; ++slots) {
            probes.push_back(p + slots * slotBytes + (slots - 2) * 16);
            probes.push_back(p + slots * slotBytes + 8);
        }
        for (u8* probe : probes) {
            if (probe == blocks[1])
                continue;
            if (by == By::Owner)
                h.heap.free(probe);
            else
                (by == By::OtherWithCache ? withCache : withoutCache).run([&] { h.heap.free(probe); });
        }
        EXPECT_EQ(h.heap.usedSize(), used);
        EXPECT_EQ(managerBytesSum(h.heap), used);
        EXPECT_TRUE(holds(blocks, 200, 0x5A));
        EXPECT_EQ(h.heap.getSize(p), 200u);
        EXPECT_GT(h.heap.managerOf(p), 0u);
        // Nothing inside the live blocks is handed out, and no slot twice.
        std::vector<void*> more = allocateMany(h.heap, 8, 200, 0x33);
        std::vector<void*> all = more;
        all.insert(all.end(), blocks.begin(), blocks.end());
        std::sort(all.begin(), all.end());
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_GE(static_cast<u8*>(all[i]) - static_cast<u8*>(all[i - 1]), ptrdiff_t{slotBytes});
        EXPECT_TRUE(holds(blocks, 200, 0x5A));
        for (void* q : more)
            h.heap.free(q);
        for (void* q : blocks)
            h.heap.free(q);
        withCache.run([&] { h.heap.free(helperOwn[0]); });
        EXPECT_EQ(h.heap.usedSize(), 0u);
    }
}

// The lookup from an address to a block, against a model: seeded requests of every size (page
// blocks and managers' blocks, some aligned to 64), frees in any order, and at each step probes of
// addresses that are no live block: inside a block, elsewhere in a page (slots freed or never
// handed out, the page's own record), blocks freed. A live block is found with its size; a probe
// is never taken for a block, and freeing it changes nothing.
TEST(ScalablePages, AddressesAreFoundAsTheModelSays) {
    constexpr uintptr_t kPageBytes = 64 * 1024; // granularity index 6
    struct Live {
        u32 size;
        u32 alignment;
        u8 pattern;
    };
    auto bytesOf = [](const Live& block) {
        return ((block.size + 4 + 2 * block.alignment - 1) & ~(block.alignment - 1)) / 16 * 16 + 48;
    };
    // Page blocks: alignment 16 and no more than 36 units.
    auto isPageBlock = [](const Live& block) { return block.alignment == 16 && block.size <= 508; };
    for (u32 seed : {3u, 1009u, 77777u}) {
        SCOPED_TRACE(seed);
        // The caller's memory at a page boundary: the test knows where the pages lie.
        void* memory = std::aligned_alloc(kPageBytes, kPagedHeapBytes);
        ASSERT_NE(memory, nullptr);
        const auto base = reinterpret_cast<uintptr_t>(memory);
        {
            DvScalableAllocator heap;
            heap.initOnMemory("Model", memory, kPagedHeapBytes, 6, 6, 8);
            std::mt19937 random(seed);
            std::map<uintptr_t, Live> live;
            std::vector<uintptr_t> freed;
            u64 expectedUsed = 0;
            auto nearLive = [&](uintptr_t address) {
                auto after = live.upper_bound(address + 64);
                if (after == live.begin())
                    return false;
                auto before = std::prev(after);
                return address + 64 >= before->first && address < before->first + before->second.size + 64;
            };
            auto probe = [&](uintptr_t address, u32 step) {
                if (live.count(address) != 0)
                    return;
                EXPECT_EQ(heap.managerOf(reinterpret_cast<void*>(address)), 0u) << step;
                u32 usedBefore = heap.usedSize();
                heap.free(reinterpret_cast<void*>(address));
                ASSERT_EQ(heap.usedSize(), usedBefore) << step << " probe " << address - base;
            };
            for (u32 step = 0; step < 4000; ++step) {
                if (live.size() < 300 && (live.empty() || random() % 5 < 3)) {
                    u32 size = random() % 10 < 7 ? random() % 540 : 540 + random() % 5000;
                    u32 alignment = random() % 8 == 0 ? 64 : 16;
                    auto* p = static_cast<u8*>(heap.allocate(size, alignment));
                    ASSERT_NE(p, nullptr);
                    auto address = reinterpret_cast<uintptr_t>(p);
                    ASSERT_EQ(address % alignment, 0u);
                    ASSERT_EQ(live.count(address), 0u);
                    // Odd low bits: block contents never look like a header's distance word.
                    u8 pattern = static_cast<u8>(random() | 1);
                    std::memset(p, pattern, size);
                    live[address] = Live{size, alignment, pattern};
                    expectedUsed += bytesOf(live[address]);
                    std::erase(freed, address);
                } else {
                    auto it = live.begin();
                    std::advance(it, random() % live.size());
                    const auto* bytes = reinterpret_cast<const u8*>(it->first);
                    ASSERT_TRUE(std::all_of(bytes, bytes + it->second.size,
                                            [&](u8 b) { return b == it->second.pattern; }));
                    heap.free(reinterpret_cast<void*>(it->first));
                    expectedUsed -= bytesOf(it->second);
                    freed.push_back(it->first);
                    live.erase(it);
                }
                for (u32 probes = 0; probes < 3 && !live.empty(); ++probes) {
                    auto it = live.begin();
                    std::advance(it, random() % live.size());
                    const uintptr_t address = it->first;
                    switch (random() % 3) {
                    case 0:
                        // Inside the block.
                        if (it->second.size > 16)
                            probe(address + 16 * (1 + random() % ((it->second.size - 1) / 16)), step);
                        break;
                    case 1: {
                        // Elsewhere in a page block's page: a page holds nothing but its slots.
                        if (!isPageBlock(it->second))
                            break;
                        uintptr_t page = address - (address - base) % kPageBytes;
                        probe(page + 48 + 16 * (random() % ((kPageBytes - 48) / 16)), step);
                        break;
                    }
                    default:
                        if (!freed.empty()) {
                            uintptr_t gone = freed[random() % freed.size()];
                            if (!nearLive(gone))
                                probe(gone, step);
                        }
                        break;
                    }
                }
                if (step % 97 == 0) {
                    for (const auto& [address, block] : live) {
                        ASSERT_GT(heap.managerOf(reinterpret_cast<void*>(address)), 0u);
                        ASSERT_EQ(heap.getSize(reinterpret_cast<void*>(address)), block.size);
                    }
                    // A manager may hand out up to 3 units more than asked for; a page never does.
                    u32 managersBlocks =
                        static_cast<u32>(std::count_if(live.begin(), live.end(), [&](const auto& entry) {
                            return !isPageBlock(entry.second);
                        }));
                    ASSERT_GE(heap.usedSize(), expectedUsed) << step;
                    ASSERT_LE(heap.usedSize(), expectedUsed + 48 * managersBlocks) << step;
                    ASSERT_EQ(managerBytesSum(heap), heap.usedSize()) << step;
                }
            }
            for (const auto& [address, block] : live) {
                const auto* bytes = reinterpret_cast<const u8*>(address);
                EXPECT_TRUE(std::all_of(bytes, bytes + block.size, [&](u8 b) { return b == block.pattern; }));
                heap.free(reinterpret_cast<void*>(address));
            }
            expectWholeRegionFree(heap);
        }
        std::free(memory);
    }
}

// The slot lookup's one product against plain division, for every slot size of the pages and
// every offset of the largest page and a little past its slots, and for addresses in front of
// the slots (whose offsets wrap round).
TEST(ScalablePages, TheSlotOfAnOffsetIsThatOfPlainDivision) {
    using namespace scalable_heap;
    constexpr u32 kLargestPage = 1u << kPageMaxShift;
    for (u32 units = kPageMinUnits; units <= kPageMaxUnits; ++units) {
        const u32 slotBytes = pageSlotBytes(units);
        const u32 reciprocal = slotReciprocal(slotBytes);
        // A page's slots end before its granule does; a span that reaches the granule's end is the
        // hardest case.
        for (u32 span : {kLargestPage / slotBytes * slotBytes, 7 * slotBytes}) {
            u32 wrong = 0;
            for (u32 offset = 0; offset < kLargestPage + 64; ++offset) {
                const u32 expected = offset < span && offset % slotBytes == 0 ? offset / slotBytes : kNoSlot;
                wrong += slotNumberAt(offset, span, reciprocal) != expected;
            }
            EXPECT_EQ(wrong, 0u) << "slots of " << slotBytes << " bytes, span " << span;
            for (size_t before : {size_t{1}, size_t{16}, size_t{slotBytes}, size_t{1} << 32})
                EXPECT_EQ(slotNumberAt(size_t{0} - before, span, reciprocal), kNoSlot) << before;
        }
    }
}

} // namespace scalable_pages_test
