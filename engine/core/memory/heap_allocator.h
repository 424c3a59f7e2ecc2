#pragma once

#include "engine/core/memory/allocator.h"

// One committed region cut into regions of 16-byte units. Every region has a 32-byte header at the
// start of its used part and may have free units after it; a new region is carved from the free
// units of an existing one, and a freed region is absorbed by the one before it. Free space is
// found through 17 lists by size class (floor(log2 units), 16 for 65536 units and more). Locks by
// the allocator's attributes; 0x80 clears each new block over its requested size.
class DvHeapAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvHeapAllocator)
public:
    static constexpr u32 kUnitBytes = 16;
    static constexpr u32 kHeaderBytes = 32;
    static constexpr u32 kClassCount = 17;
    // Larger alignments would not fit the header's 16-bit padding and slack.
    static constexpr u32 kMaxAlignment = 0x4000;

    DvHeapAllocator() = default;
    ~DvHeapAllocator() override;

    void registerProperties(DvPropertyList* list) override;

    // A region of `size` bytes from allocPages(heapType); without one every allocation is null.
    void init(const char* name, u16 heapType, u32 size, u16 attributes) override;
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    // `alignment` is a power of two up to kMaxAlignment (below 16 counts as 16); null otherwise
    // or when no region has room.
    void* allocate(u32 size, u32 alignment) override;
    // A pointer that is no live block of this heap is refused (and logged).
    void free(void* p) override;
    // The requested size; 0 for a pointer that is no live block of this heap.
    u32 getSize(void* p) override;
    bool ownsBlock(const void* p) const override;

    // As init, on `size` bytes of the caller's memory, which stays the caller's; null memory takes
    // the region from allocPages instead. Attributes 0x4.
    virtual void initOnMemory(const char* name, u16 heapType, u32 size, void* memory);

    // Inspection, for tools and tests.
    bool hasRegion() const { return mpRegion != nullptr; }
    struct RegionInfo {
        u32 usedUnits;
        u32 freeUnits;
    };
    // The permanent first region; zeros without a region.
    RegionInfo firstRegion() const;
    // Regions in the address chain (the first one included) and regions in the free lists.
    u32 regionCount() const;
    u32 freeListEntries() const;

    u32 mRealSize = 0;
    u32 mBreakNo = 0;

private:
    struct ListHead {
        u32 head = 0; // region references (offset / 16 + 1); 0 = none
        u32 tail = 0;
    };

    void setUpRegion(u8* memory, u32 size, bool owned);
    void releaseRegion();
    u8* header(u32 ref) const { return mpRegion + size_t{ref - 1} * kUnitBytes; }
    u32 refOf(const u8* header) const { return static_cast<u32>((header - mpRegion) / kUnitBytes) + 1; }
    u32 liveRegionOf(const void* p) const;
    void insertFree(u32 ref);
    void removeFree(u32 ref);

    u8* mpRegion = nullptr;
    u32 mRegionBytes = 0;
    bool mOwnsRegion = false;
    // The first region is still listed in the last class, where set-up put it.
    bool mFirstInLastClass = false;
    ListHead mFreeLists[kClassCount];
    // What "CalledNo" reads while there is no region.
    u32 mNoRegionWord = 0;
};
