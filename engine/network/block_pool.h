#pragma once

#include "engine/core/classes/object.h"
#include "port/sys/sync.h"

#include <atomic>
#include <memory>

class DvAllocator;

namespace nNetwork {

// Equal 1024-byte blocks carved out of one memory area, lent to the session layer's buffers. The
// free block numbers sit in a ring at the start of the memory; takes and gives each have a lock of
// their own and may run at the same time, as each moves only its own index and the ring never
// fills (the ring takes room from the blocks). Any thread.
class BlockPool : public DvObject {
    DV_DECLARE_CLASS(BlockPool)
public:
    static constexpr u32 kBlockSize = 1024;
    // Debug builds keep a bit a block while it is lent, which catches a block given back twice.
#ifdef NDEBUG
    static constexpr bool kTracksLentBlocks = false;
#else
    static constexpr bool kTracksLentBlocks = true;
#endif

    BlockPool() = default;
    ~BlockPool() override;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Lays the pool out over the caller's memory (which stays the caller's) and returns the block
    // count. A pool that has memory already is left as it is (0).
    u32 attach(void* memory, u32 size);
    // The same over `size` bytes of its own from `allocator`; 0 when the pool has memory, the
    // allocator is null or gives nothing.
    u32 create(DvAllocator* allocator, u32 size);
    // Gives owned memory back and empties the pool. Blocks still lent out become invalid: the owner
    // releases the pool only after every borrower is gone.
    void release();

    // A block (its bytes as the last user left them), or null when none is free.
    u8* take();
    // Takes a block back. Refused (false, and counted) for anything that is not the start of one of
    // the pool's blocks, and in debug builds for a block that is not lent out.
    bool give(void* block);

    bool hasMemory() const {
        return mpBlockArea != nullptr;
    }
    u32 blockCount() const {
        return mBlockCount;
    }
    // Blocks not lent out.
    u32 freeCount() const;
    u32 refusedGives() const {
        return mRefusedGives.load(std::memory_order_relaxed);
    }

private:
    u32* mpIndexRing = nullptr;
    u8* mpBlockArea = nullptr;
    u32 mMemorySize = 0;
    u32 mRingCapacity = 0;
    // Each written under its own lock, read by the other side.
    std::atomic<u32> mTakeIndex{0};
    std::atomic<u32> mGiveIndex{0};
    bool mOwnsMemory = false;
    DvAllocator* mpAllocator = nullptr;
    port::CriticalSection mTakeLock; // serialises takes
    port::CriticalSection mGiveLock; // serialises gives
    u32 mBlockCount = 0;
    std::atomic<u32> mRefusedGives{0};
    // One bit a block, set while it is lent (debug builds); atomic, as takes and gives run at once.
    std::unique_ptr<std::atomic<u32>[]> mpLentBits;
};

} // namespace nNetwork
