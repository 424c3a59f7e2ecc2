/*
 * Hands out runs of fixed-size blocks from one buffer, and later grows or frees them. A side table
 * with one entry per block describes the runs: the entry at a run's first block holds its length,
 * its held flag and its unused bytes, and stepping by the lengths from block 0 visits the runs in
 * order. The pool returns memory only after init has succeeded, and release empties it again. The
 * live table is changed only under mLock.
 */
#include "engine/collision/collision_system.h"

#include <cstring>
#include <mutex>

namespace {

// An entry keeps its spare bytes in 16 bits and a run can have one whole block spare, so a block
// may not be larger than this.
constexpr u32 kMaxBlockSize = 0xFFFFu;

} // namespace

sCollision::BlockPool::~BlockPool() {
    release();
}

bool sCollision::BlockPool::init(DvAllocator* allocator, u32 totalBytes, u32 blockSize) {
    // Comes first, so an init that fails leaves the pool empty and does not keep the old buffer.
    release();
    if (allocator == nullptr || blockSize == 0 || blockSize > kMaxBlockSize || totalBytes / blockSize == 0)
        return false;
    // Rounds down: 1000 bytes in blocks of 64 give 15 blocks, and only 960 bytes are requested.
    const u32 blocks = totalBytes / blockSize;
    auto* buffer = static_cast<u8*>(allocator->allocate(blocks * blockSize, 16));
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0, blocks * blockSize);
    auto* table =
        static_cast<RunEntry*>(allocator->allocate((blocks + 1) * static_cast<u32>(sizeof(RunEntry)), 16));
    if (table == nullptr) {
        allocator->free(buffer);
        return false;
    }
    std::memset(static_cast<void*>(table), 0, (blocks + 1) * sizeof(RunEntry));
    std::lock_guard guard(mLock);
    mpBuffer = buffer;
    mpRunTable = table;
    mpAllocator = allocator;
    mBlockSize = blockSize;
    mBlockNum = blocks;
    mBufferSize = blocks * blockSize;
    mpRunTable[0].blockNum = blocks;
    return true;
}

void sCollision::BlockPool::release() {
    std::lock_guard guard(mLock);
    if (mpAllocator != nullptr) {
        mpAllocator->free(mpBuffer);
        mpAllocator->free(mpRunTable);
    }
    mpBuffer = nullptr;
    mpRunTable = nullptr;
    mpAllocator = nullptr;
    mBufferSize = 0;
    mBlockSize = 0;
    mBlockNum = 0;
}

void* sCollision::BlockPool::allocate(u32 bytes) {
    mLockCount.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(mLock);
    if (mpRunTable == nullptr)
        return nullptr;
    // A run has at least one byte more than was asked for. With blocks of 16, 24 bytes take 2
    // blocks and leave 8 spare, 32 bytes take 3 and leave 16, and 0 bytes take 1.
    const u32 need = bytes / mBlockSize + 1;
    if (need > mBlockNum)
        return nullptr;
    for (u32 i = 0; i < mBlockNum;) {
        RunEntry& run = mpRunTable[i];
        if (run.blockNum == 0)
            break; // the tiling is broken; hand out nothing rather than loop
        if (run.inUse != 0) {
            i += run.blockNum;
            continue;
        }
        // Free runs that follow each other join the first while it is too short.
        for (u32 j = i + run.blockNum;
             run.blockNum < need && j < mBlockNum && mpRunTable[j].inUse == 0 && mpRunTable[j].blockNum != 0;
             j = i + run.blockNum)
            run.blockNum += mpRunTable[j].blockNum;
        if (run.blockNum < need) {
            i += run.blockNum;
            continue;
        }
        if (run.blockNum > need)
            mpRunTable[i + need] = {run.blockNum - need, 0, 0};
        run = {need, 1, static_cast<u16>(need * mBlockSize - bytes)};
        mLastRunIndex = i;
        return mpBuffer + static_cast<size_t>(i) * mBlockSize;
    }
    return nullptr;
}

// Gives mBlockNum for a pointer outside the buffer, inside a run or at a free run, which the
// callers treat as not held. The caller must hold mLock.
u32 sCollision::BlockPool::heldRunOf(const void* p) const {
    if (mpBuffer == nullptr || p < mpBuffer || p >= mpBuffer + mBufferSize)
        return mBlockNum;
    const size_t offset = static_cast<const u8*>(p) - mpBuffer;
    if (offset % mBlockSize != 0)
        return mBlockNum;
    const u32 index = static_cast<u32>(offset / mBlockSize);
    // Only run starts carry meaningful entries: follow the tiling to see that this is one.
    u32 at = 0;
    while (at < index && mpRunTable[at].blockNum != 0)
        at += mpRunTable[at].blockNum;
    return at == index && mpRunTable[index].inUse == 1 ? index : mBlockNum;
}

// Joins only the run behind. A free run in front stays separate until allocate walks over it and
// joins the two.
void sCollision::BlockPool::freeRun(u32 index) {
    RunEntry& run = mpRunTable[index];
    run.inUse = 0;
    const u32 next = index + run.blockNum;
    if (next < mBlockNum && mpRunTable[next].inUse != 1)
        run.blockNum += mpRunTable[next].blockNum;
}

void sCollision::BlockPool::free(void* p) {
    if (p == nullptr)
        return;
    mLockCount.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(mLock);
    const u32 index = heldRunOf(p);
    if (index < mBlockNum)
        freeRun(index);
}

// On failure the handle keeps its old data and place. On success mpData may have moved, so
// pointers into the old block must be fetched again.
bool sCollision::BlockPool::grow(CollisionPoolBlock* handle, u32 used, u32 extra) {
    if (handle == nullptr || used > 0xFFFFFFFFu - extra)
        return false;
    const u32 total = used + extra;
    if (handle->mpData == nullptr) {
        handle->mpData = static_cast<u8*>(allocate(total));
        return handle->mpData != nullptr;
    }
    mLockCount.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(mLock);
    const u32 index = heldRunOf(handle->mpData);
    if (index >= mBlockNum)
        return false;
    if (mpRunTable[index].spareBytes >= extra) {
        mpRunTable[index].spareBytes = static_cast<u16>(mpRunTable[index].spareBytes - extra);
        return true;
    }
    // allocate locks mLock again while it is held here, so the mutex must allow its owner to
    // relock it.
    u8* fresh = static_cast<u8*>(allocate(total));
    if (fresh == nullptr)
        return false;
    RunEntry& run = mpRunTable[index];
    // With blocks of 16, a run of 2 at index 3 growing to 44 bytes needs 3 blocks. If the new run
    // is 5 to 7, the old one becomes 3 to 5 with 4 bytes spare, and 6 and 7 become free again.
    if (mLastRunIndex == index + run.blockNum) {
        // The new run lies right behind: keep the place and give back what is not needed.
        const u32 end = mLastRunIndex + mpRunTable[mLastRunIndex].blockNum;
        const u32 blocks = total / mBlockSize + 1;
        run.blockNum = blocks;
        run.spareBytes = static_cast<u16>(blocks * mBlockSize - total);
        const u32 rest = index + blocks;
        if (rest < end) {
            mpRunTable[rest] = {end - rest, 0, 0};
            if (end < mBlockNum && mpRunTable[end].inUse == 0)
                mpRunTable[rest].blockNum += mpRunTable[end].blockNum;
        }
        return true;
    }
    const u32 held = run.blockNum * mBlockSize;
    // The copy stops at the old run's end, even if the caller claims more used bytes than it
    // holds.
    std::memcpy(fresh, handle->mpData, used < held ? used : held);
    freeRun(index);
    handle->mpData = fresh;
    return true;
}

void sCollision::releaseBlock(CollisionPoolBlock* handle) {
    if (handle == nullptr)
        return;
    if (handle->mpData != nullptr) {
        mBlockPool.free(handle->mpData);
        handle->mpData = nullptr;
    }
    handle->mNum = 0;
    handle->mFillStamp = 0;
}

void CollisionPoolBlock::release() {
    if (sCollision::spInstance != nullptr)
        sCollision::spInstance->releaseBlock(this);
}
