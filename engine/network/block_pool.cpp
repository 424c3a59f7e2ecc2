#include "engine/network/block_pool.h"

#include "engine/core/memory/allocator.h"

#include <cstdint>

namespace nNetwork {

DV_DEFINE_CLASS(BlockPool)

BlockPool::~BlockPool() {
    if (hasMemory())
        release();
}

u32 BlockPool::attach(void* memory, u32 size) {
    if (hasMemory() || memory == nullptr)
        return 0;
    const u32 ringCapacity = size / kBlockSize;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t end = start + size;
    const uintptr_t area = (start + ringCapacity * sizeof(u32) + 15) & ~static_cast<uintptr_t>(15);
    u32 blocks = area < end ? static_cast<u32>((end - area) / kBlockSize) : 0;
    // A ring as long as the block count would look empty when full: keep one entry spare. (Memory
    // whose last block is nearly whole could otherwise fit as many blocks as ring entries.)
    if (ringCapacity == 0)
        blocks = 0;
    else if (blocks > ringCapacity - 1)
        blocks = ringCapacity - 1;

    mpIndexRing = static_cast<u32*>(memory);
    mpBlockArea = reinterpret_cast<u8*>(area);
    mMemorySize = size;
    mRingCapacity = ringCapacity;
    mBlockCount = blocks;
    for (u32 i = 0; i < blocks; ++i)
        mpIndexRing[i] = i;
    mTakeIndex.store(0, std::memory_order_relaxed);
    mGiveIndex.store(blocks, std::memory_order_release);
    if (kTracksLentBlocks)
        mpLentBits.reset(new std::atomic<u32>[(blocks + 31) / 32]());
    return blocks;
}

u32 BlockPool::create(DvAllocator* allocator, u32 size) {
    if (hasMemory() || allocator == nullptr)
        return 0;
    void* memory = allocator->allocate(size, 16);
    if (memory == nullptr)
        return 0;
    const u32 blocks = attach(memory, size);
    mpAllocator = allocator;
    mOwnsMemory = true;
    return blocks;
}

void BlockPool::release() {
    if (mOwnsMemory && mpAllocator != nullptr)
        mpAllocator->free(mpIndexRing);
    mpIndexRing = nullptr;
    mpBlockArea = nullptr;
    mMemorySize = 0;
    mRingCapacity = 0;
    mTakeIndex.store(0, std::memory_order_relaxed);
    mGiveIndex.store(0, std::memory_order_relaxed);
    mOwnsMemory = false;
    mpAllocator = nullptr;
    mBlockCount = 0;
    mpLentBits.reset();
}

u8* BlockPool::take() {
    port::ScopedLock guard(mTakeLock);
    const u32 index = mTakeIndex.load(std::memory_order_relaxed);
    // Acquire: the ring entry a give stored before it moved its index is seen.
    if (mRingCapacity == 0 || index == mGiveIndex.load(std::memory_order_acquire))
        return nullptr;
    const u32 number = mpIndexRing[index];
    mTakeIndex.store((index + 1) % mRingCapacity, std::memory_order_release);
    if (kTracksLentBlocks)
        mpLentBits[number / 32].fetch_or(1u << (number % 32), std::memory_order_relaxed);
    return mpBlockArea + static_cast<size_t>(number) * kBlockSize;
}

bool BlockPool::give(void* block) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t area = reinterpret_cast<uintptr_t>(mpBlockArea);
    // Only the start of one of the pool's own blocks may come back: anything else would put a
    // wrong number into the ring and hand out memory the pool does not own.
    if (mpBlockArea == nullptr || address < area || (address - area) % kBlockSize != 0 ||
        (address - area) / kBlockSize >= mBlockCount) {
        mRefusedGives.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const u32 number = static_cast<u32>((address - area) / kBlockSize);
    if (kTracksLentBlocks) {
        const u32 bit = 1u << (number % 32);
        if ((mpLentBits[number / 32].fetch_and(~bit, std::memory_order_relaxed) & bit) == 0) {
            // Given twice: a second ring entry would let two borrowers share the block.
            mRefusedGives.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    port::ScopedLock guard(mGiveLock);
    const u32 index = mGiveIndex.load(std::memory_order_relaxed);
    mpIndexRing[index] = number;
    mGiveIndex.store((index + 1) % mRingCapacity, std::memory_order_release);
    return true;
}

u32 BlockPool::freeCount() const {
    if (mRingCapacity == 0)
        return 0;
    const u32 take = mTakeIndex.load(std::memory_order_acquire);
    const u32 give = mGiveIndex.load(std::memory_order_acquire);
    return (give + mRingCapacity - take) % mRingCapacity;
}

} // namespace nNetwork
