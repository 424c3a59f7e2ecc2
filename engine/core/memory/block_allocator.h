#pragma once

#include "engine/core/memory/allocator.h"

// Fixed-size blocks carved from one region, handed out from a stack of free blocks kept at the
// region's end (4 bytes per block). Locks by the allocator's attributes; 0x80 clears each new
// block over its requested size. Blocks sit at multiples of the block size from the region's
// start: that is their only alignment.
class DvBlockAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvBlockAllocator)
public:
    static constexpr u32 kDefaultBlockSize = 1024;

    DvBlockAllocator() = default;
    ~DvBlockAllocator() override;

    void registerProperties(DvPropertyList* list) override;

    // initBlocks with 1024-byte blocks and the given attributes.
    void init(const char* name, u16 heapType, u32 size, u16 attributes) override;
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    // Null when `size` exceeds the block size or no block is free. The alignment is not used.
    void* allocate(u32 size, u32 alignment) override;
    // Refuses (and logs) a pointer that is not the start of a block of the region, and a block that
    // is already free: the stack never runs past its room.
    void free(void* p) override;
    // The block size for a block of this allocator; 0 otherwise.
    u32 getSize(void* p) override;
    bool ownsBlock(const void* p) const override;

    // `size` bytes of `memory` (the caller's, never given back) or, for null, of allocPages, cut
    // into blocks of `blockSize` bytes. Attributes 0x4. Block size 0 leaves it without blocks.
    virtual void initBlocks(const char* name, u16 heapType, u32 size, u32 blockSize, void* memory);

    bool hasRegion() const { return mpRegion != nullptr; }

    u32 mBlockSize = 0;
    u32 mBlockNum = 0;
    u32 mEmptyPt = 0; // free blocks, also the top of the free stack

private:
    void setUp(const char* name, u16 heapType, u32 size, u32 blockSize, void* memory, u16 attributes);
    void releaseRegion();
    u32 stackAt(u32 index) const;
    void setStackAt(u32 index, u32 block);

    u8* mpRegion = nullptr;
    bool mOwnsRegion = false;
    // The free stack: block indexes, at the end of the region.
    u8* mpStack = nullptr;
    // One bit per block, set while it is handed out: a second free of a block is refused.
    u8* mpLiveBits = nullptr;
    u32 mLiveBitBytes = 0;
};
