#pragma once

#include "engine/core/memory/allocator.h"

// A reserved address range whose 64 KB pages are committed as blocks come to need them, up to a
// commit limit, and decommitted once a free leaves whole pages unused. Blocks are kept in address
// order with a 32-byte header; free blocks are found first-fit through lists by size class. The
// word just before a block's data names its header, wherever the alignment put the data. Locks by
// the allocator's attributes; 0x80 clears each new block over its requested size.
class DvVirtualAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvVirtualAllocator)
public:
    static constexpr u32 kPageBytes = 0x10000;
    static constexpr u32 kUnitBytes = 16;
    static constexpr u32 kHeaderBytes = 32;
    static constexpr u32 kDefaultReserve = 0x20000000;
    static constexpr u32 kClassCount = 16;
    static constexpr u32 kMaxAlignment = kPageBytes;

    DvVirtualAllocator() = default;
    ~DvVirtualAllocator() override;

    // A 512 MB reservation; `commitLimit` bytes (rounded up to 64 KB) may be committed in it.
    void init(const char* name, u16 heapType, u32 commitLimit, u16 attributes) override;
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    // `alignment` is a power of two up to 64 KB (below 16 counts as 16); size 0 counts as 1. Null
    // when no free block fits, the commit limit would be passed or the system refuses pages.
    void* allocate(u32 size, u32 alignment) override;
    // A pointer that is no live block of this allocator is refused (and logged).
    void free(void* p) override;
    // The block's data bytes: the size rounded up to the alignment and to 16.
    u32 getSize(void* p) override;
    bool ownsBlock(const void* p) const override;

    // On the caller's range `memory` (page-aligned, reserved or committed; never released by this
    // allocator) of `reservedSize` bytes, rounded down to 64 KB so no page past it is touched; null
    // reserves a range of its own (rounded up). The second word is not used. Type 0, attributes 0x4.
    virtual void initOnMemory(const char* name, u32 unused, u32 commitLimit, u32 reservedSize, void* memory);
    // A reservation of `reservedSize` bytes (rounded up to 64 KB). Attributes 0x4.
    virtual void initReserved(const char* name, u16 heapType, u32 commitLimit, u32 reservedSize);

    // Inspection, for tools and tests.
    bool hasRange() const { return mpBase != nullptr; }
    u8* base() const { return mpBase; }
    u32 reservedBytes() const { return mReservedBytes; }
    u32 commitLimitPages() const { return mCommitLimitPages; }
    u32 committedPages() const { return mCommittedPages; }
    bool isPageCommitted(u32 page) const;
    // The lowest allocated block's data; null when none is allocated.
    void* lowestBlock() const;
    // Free blocks and the units they hold.
    struct FreeStatistics {
        u32 blocks;
        u32 units;
    };
    FreeStatistics freeStatistics() const;

private:
    struct ListHead {
        u32 head = 0; // block references (offset / 16 + 1); 0 = none
        u32 tail = 0;
    };

    void setUp(const char* name, u16 heapType, u32 commitLimit, u32 reservedSize, void* memory,
               u16 attributes);
    void releaseRange();
    u8* header(u32 ref) const { return mpBase + size_t{ref - 1} * kUnitBytes; }
    u32 refOf(const u8* header) const { return static_cast<u32>((header - mpBase) / kUnitBytes) + 1; }
    u32 liveBlockOf(const void* p) const;
    bool commitRange(size_t from, size_t to);
    void decommitInside(size_t from, size_t to);
    void insertFree(u32 ref);
    void removeFree(u32 ref);
    void setPageBit(u32 page, bool committed);

    u8* mpBase = nullptr;
    u32 mLowestBlock = 0;
    ListHead mFreeLists[kClassCount];
    u8* mpCommitBits = nullptr;
    u32 mCommitLimit = 0;
    u32 mReservedBytes = 0;
    u32 mCommitLimitPages = 0;
    u32 mCommittedPages = 0;
    bool mOwnsRange = false;
};
