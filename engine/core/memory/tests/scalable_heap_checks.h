#pragma once

// Checks the scalable heap's tests share.

#include "engine/core/memory/scalable_allocator.h"

#include <gtest/gtest.h>

#include <thread>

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

} // namespace scalable_heap_checks
