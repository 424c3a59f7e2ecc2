#pragma once

// Checks the scalable heap's tests share.

#include "engine/core/memory/scalable_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace scalable_heap_checks {

inline u32 managerBytesSum(DvScalableAllocator& heap) {
    u32 sum = 0;
    for (u32 number = 1; number <= heap.managerCount(); ++number)
        sum += heap.managerBytesInUse(number);
    return sum;
}

// Everything freed and every cache that matters returned: one free chunk over the region.
inline void expectWholeRegionFree(DvScalableAllocator& heap) {
    DvScalableAllocator::ChunkStatistics root = heap.rootStatistics();
    EXPECT_EQ(root.chunkCount, 1u);
    EXPECT_EQ(root.totalUnits, heap.regionSize() / 16);
    EXPECT_EQ(heap.usedSize(), 0u);
    EXPECT_EQ(managerBytesSum(heap), 0u);
    for (u32 number = 1; number <= heap.managerCount(); ++number)
        EXPECT_EQ(heap.managerStatistics(number).usedBlocks, 0u) << number;
}

// Runs `body` on a thread of its own and waits until the thread has ended.
template <class Body> void onAnotherThread(Body body) {
    std::thread thread(body);
    thread.join();
}

// What the threads of allocateAndFreeOnThreads met: blocks whose pattern another hand changed, and
// requests the heap refused.
struct ThreadedUse {
    u32 corrupted = 0;
    u32 refused = 0;
};

// `threads` threads of `steps` steps each, a thread's random numbers seeded by `seed(thread)`: a
// step allocates while fewer than `mostLive` blocks are live and the draw says so (always with none
// live), else frees a random live block; every live block is filled with a pattern of its own, read
// back (every `readEvery`-th byte) as it is freed, and the threads free all they hold at the end.
// `allocate(thread, step, random, size)` makes one request and sets its size; null when refused.
template <class Seed, class AllocatesNow, class Allocate>
ThreadedUse allocateAndFreeOnThreads(DvScalableAllocator& heap, u32 threads, u32 steps, size_t mostLive,
                                     u32 readEvery, Seed seed, AllocatesNow allocatesNow, Allocate allocate) {
    std::atomic<u32> corrupted{0};
    std::atomic<u32> refused{0};
    auto worker = [&](u32 thread) {
        struct Live {
            u8* p;
            u32 size;
            u8 pattern;
        };
        std::mt19937 random(seed(thread));
        std::vector<Live> live;
        auto release = [&](size_t index) {
            const Live block = live[index];
            for (u32 i = 0; i < block.size; i += readEvery) {
                if (block.p[i] != block.pattern) {
                    ++corrupted;
                    break;
                }
            }
            heap.free(block.p);
            live[index] = live.back();
            live.pop_back();
        };
        for (u32 step = 0; step < steps; ++step) {
            if (live.size() < mostLive && (live.empty() || allocatesNow(random))) {
                u32 size = 0;
                auto* p = static_cast<u8*>(allocate(thread, step, random, size));
                if (p == nullptr) {
                    ++refused;
                    continue;
                }
                const u8 pattern = static_cast<u8>(thread * 37 + step);
                std::memset(p, pattern, size);
                live.push_back(Live{p, size, pattern});
            } else {
                release(random() % live.size());
            }
        }
        while (!live.empty())
            release(live.size() - 1);
    };
    std::vector<std::thread> running;
    for (u32 t = 0; t < threads; ++t)
        running.emplace_back(worker, t);
    for (std::thread& t : running)
        t.join();
    return {corrupted.load(), refused.load()};
}

} // namespace scalable_heap_checks
