/*
 * Hands out equal-sized blocks from one region and takes them back. setUp, reached from init and
 * initBlocks, lays out the blocks, the free stack behind them and a separate bitmap of live
 * blocks. allocate pops a block index and sets its bit; free checks the bit, clears it and pushes
 * the index back. Stack and bitmap describe the same state, so they change together under the rule
 * lock. Until setUp succeeds the free count is 0 and allocate returns null.
 */
#include "engine/core/memory/block_allocator.h"

#include "engine/core/memory/region_allocator_local.h"
#include "engine/core/reflection/property_list.h"

#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_CLASS(DvBlockAllocator)

DvBlockAllocator::~DvBlockAllocator() {
    releaseRegion();
}

void DvBlockAllocator::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    DvAllocator::registerProperties(list);
    list->append(DvProperty(this, "mBlockNum", PT::U32, PA::Bookkeeping, &mBlockNum));
    list->append(DvProperty(this, "mBlockSize", PT::U32, PA::Bookkeeping, &mBlockSize));
    list->append(DvProperty(this, "mEmptyPt", PT::U32, PA::Bookkeeping, &mEmptyPt));
}

void DvBlockAllocator::init(const char* name, u16 heapType, u32 size, u16 attributes) {
    setUp(name, heapType, size, kDefaultBlockSize, nullptr, attributes);
}

void DvBlockAllocator::initBlocks(const char* name, u16 heapType, u32 size, u32 blockSize, void* memory) {
    setUp(name, heapType, size, blockSize, memory, kAllocAttrLockWhenShared);
}

void DvBlockAllocator::setUp(const char* name, u16 heapType, u32 size, u32 blockSize, void* memory,
                             u16 attributes) {
    // Comes before DvAllocator::init because releaseRegion passes mType to freePages, and init
    // replaces that type with the new one.
    releaseRegion();
    DvAllocator::init(name, heapType, size, attributes);
    mBlockSize = blockSize;
    mBlockNum = mEmptyPt = 0;
    if (memory != nullptr)
        mOwnsMemory = false;
    if (blockSize == 0 || size < blockSize)
        return;
    // The stack is sized for the undivided region, so it has room for the blocks that remain once
    // its own bytes are taken off. With 4096 bytes and 1024-byte blocks, 4 entries take 16 bytes,
    // 4080 stay usable and 3 blocks fit; the stack then starts at offset 4080.
    u32 stackBytes = (size / blockSize) * 4;
    u32 usable = size - stackBytes;
    u32 count = usable / blockSize;
    if (count == 0)
        return;
    u8* region = static_cast<u8*>(memory);
    if (region == nullptr) {
        region = static_cast<u8*>(allocPages(heapType, size));
        if (region == nullptr)
            return;
        mOwnsRegion = true;
    }
    mLiveBitBytes = (count + 7) / 8;
    mpLiveBits = static_cast<u8*>(allocPages(0, mLiveBitBytes));
    if (mpLiveBits == nullptr) {
        if (mOwnsRegion)
            freePages(heapType, region);
        mOwnsRegion = false;
        mLiveBitBytes = 0;
        return;
    }
    std::memset(mpLiveBits, 0, mLiveBitBytes);
    // Set only after both page requests have succeeded. A failure leaves mpRegion null and
    // mBlockNum 0, which allocate and ownsBlock read as an allocator without blocks.
    mpRegion = region;
    mpStack = region + usable;
    mBlockNum = mEmptyPt = count;
    __atomic_store_n(&mTotalSize, usable, __ATOMIC_RELAXED);
    // Popped from the top: block count - 1 goes out first.
    for (u32 i = 0; i < count; ++i)
        setStackAt(i, i);
}

void DvBlockAllocator::releaseRegion() {
    if (mpRegion != nullptr && mOwnsRegion)
        freePages(mType, mpRegion);
    // The bitmap was taken with heap type 0 whatever the region's type is, so it goes back with
    // type 0.
    if (mpLiveBits != nullptr)
        freePages(0, mpLiveBits);
    mpRegion = nullptr;
    mpStack = nullptr;
    mpLiveBits = nullptr;
    mLiveBitBytes = 0;
    mOwnsRegion = false;
    mBlockNum = mEmptyPt = 0;
}

// The stack follows the blocks at whatever offset they leave: copied, not dereferenced.
u32 DvBlockAllocator::stackAt(u32 index) const {
    u32 block;
    std::memcpy(&block, mpStack + size_t{index} * 4, 4);
    return block;
}

void DvBlockAllocator::setStackAt(u32 index, u32 block) {
    std::memcpy(mpStack + size_t{index} * 4, &block, 4);
}

void* DvBlockAllocator::allocateEx(u32 size, u32 alignment, u32, u32) {
    return allocate(size, alignment);
}

void* DvBlockAllocator::allocateObject(u32 size, u32 alignment, u32) {
    return allocate(size, alignment);
}

void* DvBlockAllocator::allocate(u32 size, u32) {
    u8* block = nullptr;
    {
        RuleLock lock(*this);
        if (size > mBlockSize || mEmptyPt == 0)
            return nullptr;
        // The block freed last is handed out first. Index 10 has its live bit in byte 1, bit 2.
        u32 index = stackAt(--mEmptyPt);
        mpLiveBits[index / 8] |= static_cast<u8>(1u << (index % 8));
        block = mpRegion + size_t{index} * mBlockSize;
        __atomic_fetch_add(&mUsedSize, mBlockSize, __ATOMIC_RELAXED);
    }
    // The fill can run after the lock is released: the block is off the stack, so no other call
    // gets it. The size was checked against the block size, so the fill ends inside the block.
    if (attributes() & kAllocAttrZeroFill)
        std::memset(block, 0, size);
    return block;
}

bool DvBlockAllocator::ownsBlock(const void* p) const {
    const u8* address = static_cast<const u8*>(p);
    return mpRegion != nullptr && address >= mpRegion && address < mpRegion + size_t{mBlockNum} * mBlockSize;
}

void DvBlockAllocator::free(void* p) {
    if (p == nullptr)
        return;
    if (!ownsBlock(p)) {
        // Inside the region but past the blocks (the stack itself): nobody else owns it.
        if (mpRegion != nullptr && p >= mpRegion && p < mpStack + size_t{mBlockNum} * 4) {
            PORT_LOG_ERROR("core", "%s: free of %p refused: not a block", mName, p);
            return;
        }
        freeToOwner(this, p);
        return;
    }
    RuleLock lock(*this);
    size_t offset = static_cast<u8*>(p) - mpRegion;
    // With 1024-byte blocks, offset 2048 gives index 2 and remainder 0; offset 2500 also gives
    // index 2, but its remainder of 452 shows that it is not a block start.
    u32 index = static_cast<u32>(offset / mBlockSize);
    u8 bit = static_cast<u8>(1u << (index % 8));
    if (offset % mBlockSize != 0) {
        PORT_LOG_ERROR("core", "%s: free of %p refused: not a block start", mName, p);
        return;
    }
    if ((mpLiveBits[index / 8] & bit) == 0 || mEmptyPt >= mBlockNum) {
        PORT_LOG_ERROR("core", "%s: free of %p refused: the block is already free", mName, p);
        return;
    }
    mpLiveBits[index / 8] &= static_cast<u8>(~bit);
    setStackAt(mEmptyPt++, index);
    __atomic_fetch_sub(&mUsedSize, mBlockSize, __ATOMIC_RELAXED);
}

u32 DvBlockAllocator::getSize(void* p) {
    u32 size;
    if (region_allocator::sizeElsewhere(*this, p, &size))
        return size;
    return mBlockSize;
}
