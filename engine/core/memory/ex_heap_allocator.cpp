/*
 * Runs a variable-size heap inside one region of pages, with first-fit search from either end. Two
 * chains run through the block headers: address order, which links free and allocated blocks
 * alike, and a second pair of words that puts a block in either the free or the allocated list.
 * carve cuts a block out of a free one, and free turns it back and merges it with free neighbours.
 * Groups record the blocks carved while they are open, so that a group's table can be given back
 * once those blocks are gone. init must succeed before carve can return a block.
 */
#include "engine/core/memory/ex_heap_allocator.h"

#include "engine/core/memory/region_allocator_local.h"

#include "port/sys/log.h"

#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(DvExHeapAllocator)

namespace {

// Twelve words in front of every block's data. Headers sit at multiples of 4.
struct ExHeapHeader {
    u32 prevLink; // allocated list, or free list for a free block
    u32 nextLink;
    // Neighbours in address order, free or allocated; free uses them to find what it can merge
    // with.
    u32 prevAddress;
    u32 nextAddress;
    u32 dataOffset; // the data's offset in the region
    u32 dataSize;   // a multiple of 4
    // Padding 12 under group tag 3 reads 0x0003800C.
    u32 flags;      // bits 0-13 padding before the header, 0x8000 always, 0x4000 free, 16-31 group tag
    // The added 1 keeps 0 free for "no entry": group 0, entry 0 is 0x10000, and group 2, entry 5
    // is 0x30005.
    u32 spare;      // 0, or the group entry holding the block: (group + 1) << 16 | entry
    u32 classId;
    u32 reserved;
    // The 64-bit serial is kept as two words because a header is only sure of 4-byte alignment.
    u32 serialLow;
    u32 serialHigh;
};
static_assert(sizeof(ExHeapHeader) == DvExHeapAllocator::kHeaderBytes);

constexpr u32 kExHeapHeaderMark = 0x8000;
constexpr u32 kExHeapFree = 0x4000;
constexpr u32 kExHeapPaddingMask = 0x3FFF;

ExHeapHeader& exHeaderAt(u8* address) {
    return *reinterpret_cast<ExHeapHeader*>(address);
}

using namespace region_allocator;

// The list words (free or allocated list) and the address-order words of the heap at `region`.
auto exListLinks(u8* region) {
    // A reference is the header's byte offset plus 1. The header at offset 0 has reference 1, and
    // 0 is left to mean "no block".
    return [region](u32 ref) {
        ExHeapHeader& header = exHeaderAt(region + (ref - 1));
        return LinkWords{header.nextLink, header.prevLink};
    };
}

auto exAddressLinks(u8* region) {
    return [region](u32 ref) {
        ExHeapHeader& header = exHeaderAt(region + (ref - 1));
        return LinkWords{header.nextAddress, header.prevAddress};
    };
}

} // namespace

DvExHeapAllocator::~DvExHeapAllocator() {
    // The group tables are blocks of this heap and free writes to their headers, so they must go
    // while the region is still mapped. A group that refuses does no harm here, since
    // releaseRegion drops the group array as well.
    releaseAllGroups();
    releaseRegion();
}

void DvExHeapAllocator::init(const char* name, u16 heapType, u32 size, u16 attributes) {
    // Needs the old mType for freePages, so it runs before the base init overwrites it. It also
    // leaves the lists empty for the new region.
    releaseRegion();
    DvAllocator::init(name, heapType, size, attributes);
    mAllocationCount = 0;
    // Rounded down to a multiple of 4: 1003 becomes 1000. The region starts as one free block with
    // reference 1, its data at offset 48 and 952 bytes long, which is both ends of the free list
    // and of the address chain.
    u32 bytes = size & ~3u;
    if (bytes < 2 * kHeaderBytes)
        return;
    auto* memory = static_cast<u8*>(allocPages(heapType, bytes));
    if (memory == nullptr)
        return;
    mpRegion = memory;
    mRegionBytes = bytes;
    __atomic_store_n(&mTotalSize, bytes, __ATOMIC_RELAXED);
    ExHeapHeader& first = exHeaderAt(memory);
    first = ExHeapHeader{};
    first.dataOffset = kHeaderBytes;
    first.dataSize = bytes - kHeaderBytes;
    first.flags = kExHeapHeaderMark | kExHeapFree;
    mLists.freeLow = mLists.freeHigh = 1;
    mLists.addressFirst = mLists.addressLast = 1;
}

void DvExHeapAllocator::releaseRegion() {
    if (mpRegion != nullptr)
        freePages(mType, mpRegion);
    mpRegion = nullptr;
    mRegionBytes = 0;
    mLists = ListSet{};
    // The group tables lived in the region.
    mpGroups.reset();
    mGroupCount = 0;
    mActiveGroup = kNoGroup;
    mGroupEntry = 0;
    mGroupTag = 0;
}

// ---- Lists ----

// `ref` (whose address links were copied from the block it replaces) takes that block's place.
void DvExHeapAllocator::replaceInAddressChain(u32, u32 ref) {
    // The replaced block's reference is not needed: its neighbours are reached through the links
    // already copied into `ref`.
    replaceReference(mLists.addressFirst, mLists.addressLast, ref, exAddressLinks(mpRegion));
}

void DvExHeapAllocator::linkAddressAfter(u32 at, u32 ref) {
    // When `at` is the last block its nextAddress is 0, and `ref` becomes the new end of the
    // chain.
    linkReferenceBefore(mLists.addressFirst, mLists.addressLast, exHeaderAt(header(at)).nextAddress, ref,
                        exAddressLinks(mpRegion));
}

void DvExHeapAllocator::unlinkAddress(u32 ref) {
    unlinkReference(mLists.addressFirst, mLists.addressLast, ref, exAddressLinks(mpRegion));
}

// `ref` (whose links were copied from `old`) takes `old`'s place in the free list.
void DvExHeapAllocator::replaceInFreeList(u32, u32 ref) {
    replaceReference(mLists.freeLow, mLists.freeHigh, ref, exListLinks(mpRegion));
}

void DvExHeapAllocator::unlinkFree(u32 ref) {
    unlinkReference(mLists.freeLow, mLists.freeHigh, ref, exListLinks(mpRegion));
}

void DvExHeapAllocator::insertFreeByAddress(u32 ref) {
    // References grow with addresses, so comparing them keeps the free list in address order. That
    // order is what makes low allocations take the lowest fitting block and high ones the highest.
    // Ending at 0 means that `ref` goes last.
    u32 after = mLists.freeLow;
    while (after != 0 && after < ref)
        after = exHeaderAt(header(after)).nextLink;
    linkReferenceBefore(mLists.freeLow, mLists.freeHigh, after, ref, exListLinks(mpRegion));
}

// `bytes` is negative for a free. While a group is open only the list's own counters move;
// endGroup publishes the total by calling this with 0. The published maximum is compared with the
// current total, so a peak that came and went inside a group shows in mLists.peak alone.
void DvExHeapAllocator::countAllocated(s64 bytes) {
    mLists.bytesInUse = static_cast<u32>(mLists.bytesInUse + bytes);
    if (mLists.bytesInUse > mLists.peak)
        mLists.peak = mLists.bytesInUse;
    if (mActiveGroup == kNoGroup) {
        __atomic_store_n(&mUsedSize, mLists.bytesInUse, __ATOMIC_RELAXED);
        if (mLists.bytesInUse > mMaxUsedSize)
            __atomic_store_n(&mMaxUsedSize, mLists.bytesInUse, __ATOMIC_RELAXED);
    }
}

// ---- Allocation ----

void* DvExHeapAllocator::allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) {
    return carve(size, alignment, classId, reserved, false);
}

void* DvExHeapAllocator::allocateObject(u32 size, u32 alignment, u32 classId) {
    return carve(size, alignment, classId, 0, false);
}

void* DvExHeapAllocator::allocate(u32 size, u32 alignment) {
    return carve(size, alignment, 0, 0, false);
}

void* DvExHeapAllocator::allocateHighEx(u32 size, u32 alignment, u32 classId, u32 reserved) {
    return carve(size, alignment, classId, reserved, true);
}

void* DvExHeapAllocator::allocateHighObject(u32 size, u32 alignment, u32 classId) {
    return carve(size, alignment, classId, 0, true);
}

void* DvExHeapAllocator::allocateHigh(u32 size, u32 alignment) {
    return carve(size, alignment, 0, 0, true);
}

// Takes the first free block that fits, walking up from freeLow or, for `high`, down from
// freeHigh. The header always ends where the data starts, so alignment gaps in front lie before
// the header and are recorded as padding. That lets liveBlockOf find the header from the data
// pointer alone.
void* DvExHeapAllocator::carve(u32 size, u32 alignment, u32 classId, u32 reserved, bool high) {
    alignment = checkedAlignment(alignment, 4, kMaxAlignment);
    if (alignment == 0)
        return nullptr;
    // Computed in 64 bits because rounding can pass the u32 range: 0xFFFFFFFE becomes 0x100000000
    // and is rejected against the region size, where 32 bits would wrap to 0.
    u64 wanted = (u64{size} + 3) & ~u64{3};
    RuleLock lock(*this);
    if (mpRegion == nullptr || wanted > mRegionBytes)
        return nullptr;
    u32 bytes = static_cast<u32>(wanted);
    uintptr_t base = reinterpret_cast<uintptr_t>(mpRegion);
    uintptr_t mask = ~uintptr_t{alignment - 1};
    for (u32 at = high ? mLists.freeHigh : mLists.freeLow; at != 0;) {
        ExHeapHeader& freeBlock = exHeaderAt(header(at));
        uintptr_t h = base + (at - 1);
        uintptr_t end = h + kHeaderBytes + freeBlock.dataSize;
        u32 next = high ? freeBlock.prevLink : freeBlock.nextLink;
        uintptr_t data;
        if (!high) {
            // Say the region starts at a multiple of 16 and the free block's header is at offset
            // 60. For alignment 16, 108 rounds up to 112, so the new header sits at 64 and 4 bytes
            // of padding precede it.
            data = (h + kHeaderBytes + alignment - 1) & mask;
            if (data + bytes > end) {
                at = next;
                continue;
            }
        } else {
            // The first test also ensures that `end - bytes` cannot fall below the block before it
            // is rounded down. For a free block from offset 0 to 1000, 20 bytes at alignment 16
            // land at 976 with the header at 928; the block's data size is 24, as it takes in the
            // slack up to the end.
            if (end - h < u64{kHeaderBytes} + bytes || ((end - bytes) & mask) < h + kHeaderBytes) {
                at = next;
                continue;
            }
            data = (end - bytes) & mask;
        }
        u8* blockHeader = reinterpret_cast<u8*>(data - kHeaderBytes);
        u32 ref = refOf(blockHeader);
        // Copied before anything is written, because padding smaller than a header makes the new
        // header overlap the old one.
        ExHeapHeader copy = freeBlock;
        u32 padding = 0;
        u32 dataSize = 0;
        if (!high) {
            padding = static_cast<u32>(data - kHeaderBytes - h);
            u32 remaining = static_cast<u32>(end - data - bytes);
            ExHeapHeader& block = exHeaderAt(blockHeader);
            if (remaining >= kMinSplitBytes) {
                // The rest of the free block follows the new one and keeps its place in the list.
                u8* restHeader = blockHeader + kHeaderBytes + bytes;
                u32 rest = refOf(restHeader);
                ExHeapHeader& tail = exHeaderAt(restHeader);
                tail = copy;
                tail.dataOffset = rest - 1 + kHeaderBytes;
                tail.dataSize = remaining - kHeaderBytes;
                // The order matters: the tail takes over the free-list place, the new block takes
                // over the address-chain place, and only then is the tail linked behind it. Until
                // that last step the tail's address links are just stale copies.
                replaceInFreeList(at, rest);
                block = copy;
                replaceInAddressChain(at, ref);
                linkAddressAfter(ref, rest);
                dataSize = bytes;
            } else {
                // Unlinked before the new header is written, since that write may overlap the
                // links being read. The remainder, too small to be a block, joins the data, so
                // getSize can report more than was asked for.
                unlinkFree(at);
                block = copy;
                replaceInAddressChain(at, ref);
                dataSize = static_cast<u32>(end - data);
            }
        } else {
            u32 remaining = static_cast<u32>(data - kHeaderBytes - h);
            dataSize = static_cast<u32>(end - data);
            ExHeapHeader& block = exHeaderAt(blockHeader);
            if (remaining >= kMinSplitBytes) {
                // The free block keeps its header and the low part.
                freeBlock.dataSize = remaining - kHeaderBytes;
                // The free block stays where it is in both chains, so the new block only has to be
                // linked behind it in address order.
                block = ExHeapHeader{};
                linkAddressAfter(at, ref);
            } else {
                padding = remaining;
                unlinkFree(at);
                block = copy;
                replaceInAddressChain(at, ref);
            }
        }
        ExHeapHeader& block = exHeaderAt(blockHeader);
        block.dataOffset = static_cast<u32>(data - base);
        block.dataSize = dataSize;
        block.flags = kExHeapHeaderMark | padding | (u32{mGroupTag} << 16);
        block.spare = 0;
        // Must follow the clearing of `spare`, because it stores the group entry there.
        recordInGroup(ref);
        block.classId = classId;
        block.reserved = reserved;
        // Incremented before use, so the first block has serial 1 and serialOf can return 0 for
        // "no live block".
        ++mAllocationCount;
        block.serialLow = static_cast<u32>(mAllocationCount);
        block.serialHigh = static_cast<u32>(mAllocationCount >> 32);
        block.prevLink = 0;
        block.nextLink = mLists.allocatedHead;
        if (mLists.allocatedHead != 0)
            exHeaderAt(header(mLists.allocatedHead)).prevLink = ref;
        mLists.allocatedHead = ref;
        // Counts the whole extent: 4 bytes of padding, 48 of header and 20 of data make 72. free
        // subtracts the same sum, read back from the header.
        countAllocated(s64{padding} + kHeaderBytes + dataSize);
        return reinterpret_cast<void*>(data);
    }
    return nullptr;
}

// ---- Free and queries ----

bool DvExHeapAllocator::ownsBlock(const void* p) const {
    const u8* address = static_cast<const u8*>(p);
    return mpRegion != nullptr && address > mpRegion && address < mpRegion + mRegionBytes;
}

// The allocated block whose data starts at `p`; 0 for anything else. The block's address-order
// neighbours must name it, which no stale header inside a merged free block does.
u32 DvExHeapAllocator::liveBlockOf(const void* p) const {
    const u8* data = static_cast<const u8*>(p);
    if (!ownsBlock(p) || data < mpRegion + kHeaderBytes || ((data - mpRegion) & 3) != 0)
        return 0;
    u32 ref = refOf(data - kHeaderBytes);
    const ExHeapHeader& block = exHeaderAt(header(ref));
    u32 offset = static_cast<u32>(data - mpRegion);
    // A block is live when it carries the mark without the free bit, names its own offset, ends
    // inside the region and has no more padding than there is room before it. Freeing clears the
    // mark or sets the free bit, so a second free of the same pointer is refused as long as the
    // space has not been handed out again.
    if ((block.flags & (kExHeapHeaderMark | kExHeapFree)) != kExHeapHeaderMark ||
        block.dataOffset != offset || block.dataSize > mRegionBytes - offset ||
        (block.flags & kExHeapPaddingMask) > ref - 1)
        return 0;
    u32 limit = mRegionBytes;
    if (block.prevAddress == 0
            ? mLists.addressFirst != ref
            : (block.prevAddress > limit || exHeaderAt(header(block.prevAddress)).nextAddress != ref))
        return 0;
    if (block.nextAddress == 0
            ? mLists.addressLast != ref
            : (block.nextAddress > limit || exHeaderAt(header(block.nextAddress)).prevAddress != ref))
        return 0;
    return ref;
}

void DvExHeapAllocator::free(void* p) {
    if (freeElsewhere(*this, p))
        return;
    RuleLock lock(*this);
    u32 ref = liveBlockOf(p);
    if (ref == 0) {
        PORT_LOG_ERROR("core", "%s: free of %p refused: no block of this heap", mName, p);
        return;
    }
    // A copy, because the header is wiped below while its size, padding and address links are
    // still needed.
    ExHeapHeader old = exHeaderAt(header(ref));
    forgetGroupEntry(old.spare, ref);
    // The allocated list has no tail of its own.
    u32 noTail = 0;
    unlinkReference(mLists.allocatedHead, noTail, ref, exListLinks(mpRegion));
    u32 padding = old.flags & kExHeapPaddingMask;
    countAllocated(-(s64{padding} + kHeaderBytes + old.dataSize));

    // The block becomes a free block over its whole extent, its header moved to the extent's start.
    std::memset(header(ref), 0, kHeaderBytes);
    u32 freed = ref - padding;
    ExHeapHeader& block = exHeaderAt(header(freed));
    // Written only after the old header is cleared: with less than 48 bytes of padding the two
    // overlap, and clearing later would damage this one. A block with reference 65, padding 4 and
    // 20 data bytes becomes a free block with reference 61 and 24 data bytes.
    block = ExHeapHeader{};
    block.prevAddress = old.prevAddress;
    block.nextAddress = old.nextAddress;
    block.dataOffset = freed - 1 + kHeaderBytes;
    block.dataSize = old.dataSize + padding;
    block.flags = kExHeapHeaderMark | kExHeapFree;
    replaceInAddressChain(ref, freed);

    u32 next = block.nextAddress;
    bool nextFree = next != 0 && (exHeaderAt(header(next)).flags & kExHeapFree) != 0;
    u32 prev = block.prevAddress;
    bool prevFree = prev != 0 && (exHeaderAt(header(prev)).flags & kExHeapFree) != 0;
    // The freed block absorbs its free successor, header included, and inherits its place in the
    // free list, so no search is needed. 24 bytes followed by a free block of 820 give 24 + 48 +
    // 820 = 892.
    if (nextFree) {
        ExHeapHeader& after = exHeaderAt(header(next));
        block.dataSize += kHeaderBytes + after.dataSize;
        block.prevLink = after.prevLink;
        block.nextLink = after.nextLink;
        unlinkAddress(next);
        replaceInFreeList(next, freed);
        std::memset(header(next), 0, kHeaderBytes);
    }
    // The predecessor is already in the free list and just grows. If the successor was merged
    // first, the freed block holds that one's list place and must leave it, or the list would name
    // a header that is about to be wiped.
    if (prevFree) {
        ExHeapHeader& before = exHeaderAt(header(prev));
        before.dataSize += kHeaderBytes + block.dataSize;
        if (nextFree)
            unlinkFree(freed);
        unlinkAddress(freed);
        // With neither neighbour free, the block needs a place of its own. Between them the three
        // cases ensure that no two free blocks are ever adjacent.
        std::memset(header(freed), 0, kHeaderBytes);
    } else if (!nextFree) {
        insertFreeByAddress(freed);
    }
}

u32 DvExHeapAllocator::getSize(void* p) {
    u32 size;
    if (sizeElsewhere(*this, p, &size))
        return size;
    RuleLock lock(*this);
    u32 ref = liveBlockOf(p);
    return ref ? exHeaderAt(header(ref)).dataSize : 0;
}

u64 DvExHeapAllocator::serialOf(const void* p) const {
    u32 ref = liveBlockOf(p);
    if (ref == 0)
        return 0;
    const ExHeapHeader& block = exHeaderAt(header(ref));
    return (u64{block.serialHigh} << 32) | block.serialLow;
}

// 0 can also mean a live block made by allocate or allocateHigh, which pass no class id.
u32 DvExHeapAllocator::classIdOf(const void* p) const {
    u32 ref = liveBlockOf(p);
    return ref ? exHeaderAt(header(ref)).classId : 0;
}

DvExHeapAllocator::FreeStatistics DvExHeapAllocator::freeStatistics() const {
    FreeStatistics statistics{0, 0, 0};
    for (u32 at = mLists.freeLow; at != 0; at = exHeaderAt(header(at)).nextLink) {
        // Data bytes only, without headers: a fresh region of 1000 bytes has one free block, with
        // 952 as both total and largest.
        u32 bytes = exHeaderAt(header(at)).dataSize;
        ++statistics.blocks;
        statistics.bytes += bytes;
        if (bytes > statistics.largest)
            statistics.largest = bytes;
    }
    return statistics;
}

u16 DvExHeapAllocator::groupTagOf(const void* p) const {
    u32 ref = liveBlockOf(p);
    return ref ? static_cast<u16>(exHeaderAt(header(ref)).flags >> 16) : 0;
}

// Counts free blocks as well as allocated ones, so a fresh region gives 1.
u32 DvExHeapAllocator::blockCount() const {
    u32 count = 0;
    for (u32 at = mLists.addressFirst; at != 0; at = exHeaderAt(header(at)).nextAddress)
        ++count;
    return count;
}

// ---- Groups ----

// Called under the lock with the new block's header written.
void DvExHeapAllocator::recordInGroup(u32 ref) {
    if (mActiveGroup == kNoGroup)
        return;
    GroupRecord& group = mpGroups[mActiveGroup];
    // Once the table is full, blocks are still carved and tagged but get no entry, so entriesEmpty
    // does not take them into account. Entries are not reused after a free; the index only moves
    // forward until the group is released.
    if (mGroupEntry >= group.entryCount)
        return;
    group.entries[mGroupEntry] = ref;
    exHeaderAt(header(ref)).spare = ((u32{mActiveGroup} + 1) << 16) | mGroupEntry;
    ++mGroupEntry;
}

// Called under the lock with the freed block's old header.
void DvExHeapAllocator::forgetGroupEntry(u32 spare, u32 ref) {
    if (spare == 0)
        return;
    u32 index = (spare >> 16) - 1;
    u32 entry = spare & 0xFFFF;
    if (index >= mGroupCount)
        return;
    GroupRecord& group = mpGroups[index];
    // Cleared only when the entry still names this block, so an entry that holds something else is
    // left as it is.
    if (group.entries != nullptr && entry < group.entryCount && group.entries[entry] == ref)
        group.entries[entry] = 0;
}

bool DvExHeapAllocator::entriesEmpty(const GroupRecord& group) const {
    for (u32 i = 0; i < group.entryCount; ++i)
        if (group.entries[i] != 0)
            return false;
    return true;
}

bool DvExHeapAllocator::setUpGroups(u32 count) {
    // Group indexes stay below kNoGroup, which marks "no group open". The array is replaced only
    // when no group is open and none has a table, because the array holds the only pointers to
    // those tables.
    if (count > kNoGroup)
        return false;
    RuleLock lock(*this);
    if (mActiveGroup != kNoGroup)
        return false;
    for (u32 i = 0; i < mGroupCount; ++i)
        if (mpGroups[i].entries != nullptr)
            return false;
    mpGroups = count ? std::make_unique<GroupRecord[]>(count) : nullptr;
    mGroupCount = count;
    return true;
}

// Opens one group for the whole heap: blocks carved by any caller until endGroup are recorded in
// it. A group that still has its table resumes at the next unused entry, and `entries` is then
// ignored.
bool DvExHeapAllocator::beginGroup(u32 index, u32 entries, u16 tag) {
    if (mActiveGroup != kNoGroup || index >= mGroupCount)
        return false;
    GroupRecord& group = mpGroups[index];
    if (group.entries == nullptr) {
        if (entries == 0 || entries > kMaxGroupEntries)
            return false;
        // The table is carved before the group opens, so it belongs to no group.
        auto* table = static_cast<u32*>(allocate(entries * 4, 4));
        if (table == nullptr)
            return false;
        std::memset(table, 0, entries * 4);
        RuleLock lock(*this);
        group.entries = table;
        group.entryCount = entries;
        group.nextEntry = 0;
    }
    RuleLock lock(*this);
    mActiveGroup = static_cast<u16>(index);
    mGroupEntry = group.nextEntry;
    mGroupTag = tag;
    return true;
}

void DvExHeapAllocator::endGroup() {
    RuleLock lock(*this);
    if (mActiveGroup == kNoGroup)
        return;
    mpGroups[mActiveGroup].nextEntry = mGroupEntry;
    // Closed before countAllocated runs, which publishes the usage only when no group is open.
    mActiveGroup = kNoGroup;
    mGroupEntry = 0;
    mGroupTag = 0;
    countAllocated(0);
}

bool DvExHeapAllocator::groupHoldsMemory(u32 index) const {
    return index < mGroupCount && mpGroups[index].entries != nullptr;
}

bool DvExHeapAllocator::isGroupEmpty(u32 index) const {
    // An unknown index and a group without a table both count as empty.
    return index >= mGroupCount || mpGroups[index].entries == nullptr || entriesEmpty(mpGroups[index]);
}

bool DvExHeapAllocator::releaseGroup(u32 index) {
    u32* table = nullptr;
    {
        RuleLock lock(*this);
        if (index >= mGroupCount)
            return false;
        GroupRecord& group = mpGroups[index];
        if (group.entries == nullptr)
            return true;
        if (mActiveGroup != kNoGroup || !entriesEmpty(group))
            return false;
        // The table is detached from the group under the lock and freed after it is released,
        // since free takes the lock itself. The reset also sends the next beginGroup back to entry
        // 0 with a new table.
        table = group.entries;
        group = GroupRecord{};
    }
    free(table);
    return true;
}

bool DvExHeapAllocator::releaseAllGroups() {
    // Stops at the first group that refuses; the groups before it stay released.
    for (u32 i = 0; i < mGroupCount; ++i)
        if (!releaseGroup(i))
            return false;
    return true;
}
