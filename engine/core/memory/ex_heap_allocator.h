#pragma once

#include "engine/core/memory/allocator.h"

#include <memory>

// A heap over one region that carves blocks from either end of its free space: allocateEx from
// the low end, allocateHighEx from the high end. Every block, allocated or free, has a 48-byte
// header and sits in an address-order chain; allocated blocks are also in an allocated list and
// free blocks in an address-ordered free list. Each allocation gets the next serial number and
// records the caller's class id. Locks by the allocator's attributes.
class DvExHeapAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvExHeapAllocator)
public:
    static constexpr u32 kHeaderBytes = 48;
    // A remainder of at least this many bytes becomes a free block of its own.
    static constexpr u32 kMinSplitBytes = 96;
    // The alignment padding must fit the flags word's 14 bits.
    static constexpr u32 kMaxAlignment = 0x2000;
    static constexpr u16 kNoGroup = 0xFFFF;

    DvExHeapAllocator() = default;
    ~DvExHeapAllocator() override;

    // A region of `size` bytes from allocPages(heapType), one free block over all of it. Without a
    // region (size too small, pages refused) every allocation is null.
    void init(const char* name, u16 heapType, u32 size, u16 attributes) override;
    // `alignment` is a power of two up to kMaxAlignment (below 4 counts as 4); the size is rounded
    // up to 4. Null when no free block fits.
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    void* allocate(u32 size, u32 alignment) override;
    void* allocateHighEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateHighObject(u32 size, u32 alignment, u32 classId) override;
    void* allocateHigh(u32 size, u32 alignment) override;
    // A pointer that is no live block of this heap is refused (and logged).
    void free(void* p) override;
    // The block's data size: the request rounded up to 4, or more when the block kept a remainder
    // too small to stand alone, or (high end) the bytes the alignment left after the data.
    u32 getSize(void* p) override;
    bool ownsBlock(const void* p) const override;

    // Inspection, for tools and tests.
    bool hasRegion() const { return mpRegion != nullptr; }
    u8* regionBase() const { return mpRegion; }
    u32 regionBytes() const { return mRegionBytes; }
    // Bytes the allocated blocks take (headers and padding included), and their peak.
    u32 bytesInUse() const { return mLists.bytesInUse; }
    u32 peakBytesInUse() const { return mLists.peak; }
    // The serial number and class id recorded for a live block; 0 for anything else.
    u64 serialOf(const void* p) const;
    u32 classIdOf(const void* p) const;
    struct FreeStatistics {
        u32 blocks;
        u32 bytes;   // data bytes of the free blocks
        u32 largest; // the largest free block's data bytes
    };
    FreeStatistics freeStatistics() const;
    // Blocks in the address chain.
    u32 blockCount() const;
    // The group tag recorded for a live block; 0 for anything else.
    u16 groupTagOf(const void* p) const;

    // Allocation groups. While a group is active, every block carved takes the group's tag and the
    // next entry of the group's table, which holds it until the block is freed; the counters
    // mUsedSize and mMaxUsedSize pause. Groups are set up, opened, closed and released by one thread
    // at a time; allocation and free may run beside that under the heap's locking rule.
    static constexpr u32 kMaxGroupEntries = 0x10000;
    // `count` groups (at most 0xFFFF), none holding memory. False while a group is active or one
    // still holds memory.
    bool setUpGroups(u32 count);
    u32 groupCount() const { return mGroupCount; }
    // Makes `index` the active group. A group without memory first takes a table of `entries`
    // entries (1 to kMaxGroupEntries) from this heap; one that has a table keeps it and its fill.
    // Once the table is full, further blocks of the group are tagged but held by no entry. False
    // while a group is active, for a bad index or entry count, or when the table cannot be had.
    bool beginGroup(u32 index, u32 entries, u16 tag);
    // Ends the active group; the counters take up the bytes in use again.
    void endGroup();
    u16 activeGroup() const { return mActiveGroup; }
    // False for a bad index.
    bool groupHoldsMemory(u32 index) const;
    // No entry of the group holds a block (true for a group without memory or a bad index).
    bool isGroupEmpty(u32 index) const;
    // Frees an empty group's table through this heap and clears its record, only while no group is
    // active. True when the group holds no memory afterwards; false for a bad index.
    bool releaseGroup(u32 index);
    // Releases the groups in order and stops at the first that cannot be released; true when every
    // group was.
    bool releaseAllGroups();

private:
    // Block references: header offset in the region + 1; 0 = none.
    struct ListSet {
        u32 allocatedHead = 0;
        u32 freeLow = 0;
        u32 freeHigh = 0;
        u32 addressFirst = 0;
        u32 addressLast = 0;
        u32 bytesInUse = 0;
        u32 peak = 0;
    };

    void releaseRegion();
    u8* header(u32 ref) const { return mpRegion + (ref - 1); }
    u32 refOf(const u8* header) const { return static_cast<u32>(header - mpRegion) + 1; }
    u32 liveBlockOf(const void* p) const;
    void* carve(u32 size, u32 alignment, u32 classId, u32 reserved, bool high);
    void replaceInAddressChain(u32 old, u32 ref);
    void linkAddressAfter(u32 at, u32 ref);
    void unlinkAddress(u32 ref);
    void replaceInFreeList(u32 old, u32 ref);
    void unlinkFree(u32 ref);
    void insertFreeByAddress(u32 ref);
    void countAllocated(s64 bytes);
    // The group record an allocation joins, and the entry it leaves when it is freed.
    struct GroupRecord {
        u32* entries = nullptr; // a block of this heap; an entry holds a block reference, 0 = none
        u32 entryCount = 0;
        u32 nextEntry = 0;
    };
    void recordInGroup(u32 ref);
    void forgetGroupEntry(u32 spare, u32 ref);
    bool entriesEmpty(const GroupRecord& group) const;

    u8* mpRegion = nullptr;
    u32 mRegionBytes = 0;
    ListSet mLists;
    // Group records; the tables they name live in the region.
    std::unique_ptr<GroupRecord[]> mpGroups;
    u32 mGroupCount = 0;
    u16 mActiveGroup = kNoGroup;
    u32 mGroupEntry = 0;
    u16 mGroupTag = 0;
    u64 mAllocationCount = 0;
};
