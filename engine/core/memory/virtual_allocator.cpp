/*
 * Manages one reserved address range as a chain of blocks and commits its 64 KB pages only as
 * blocks come to need them. Each block starts with a header inside the range, and blocks name each
 * other by reference, a unit number counted from 1, with 0 for none. Allocating searches the
 * size-class lists of free blocks, commits the pages needed, then splits off the rest. Freeing
 * merges the block with free neighbours, decommits the pages wholly inside and lists the result
 * again. Set-up must succeed first, since without a base address requests return null. Page bits,
 * lists and headers must change together, which is why allocate and free work under the lock.
 */
#include "engine/core/memory/virtual_allocator.h"

#include "engine/core/memory/region_allocator_local.h"

#include "port/sys/log.h"
#include "port/sys/page_memory.h"

#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(DvVirtualAllocator)

namespace {

// Every block, allocated or free, in address order. Free blocks are also in a size-class list.
struct VirtualBlockHeader {
    // References are 1 plus the offset in units: the block at offset 1040 has reference 1040 / 16
    // + 1 = 66. They stay valid wherever the range lies.
    u32 prevBlock;
    u32 nextBlock;
    u32 freeNext;
    u32 freePrev;
    u32 units;     // the whole block, header included
    u32 keptUnits; // allocated: spare units after the data, too few for a free block of their own
    u32 state;     // kVirtualBlockFree, or kVirtualBlockAllocated | the data's offset in units
    u32 self;      // the block's own reference, also stored in the word just before the data
};
static_assert(sizeof(VirtualBlockHeader) == DvVirtualAllocator::kHeaderBytes);
// With no alignment gap the data follows the header directly, so the word before the data is this
// very field. Moving it would let the stored reference overwrite another field.
static_assert(offsetof(VirtualBlockHeader, self) == DvVirtualAllocator::kHeaderBytes - 4);

// The upper half of a state tells free from allocated, and the lower half holds the data offset of
// an allocated block. A header merged away gets state 0, which matches neither.
constexpr u32 kVirtualBlockFree = 0x56460000u;
constexpr u32 kVirtualBlockAllocated = 0x56410000u;
constexpr u32 kVirtualStateMark = 0xFFFF0000u;

bool isAllocatedState(u32 state) {
    return (state & kVirtualStateMark) == kVirtualBlockAllocated;
}
// A remainder shorter than this stays with the block before it.
constexpr u32 kVirtualMinFreeUnits = 3;

VirtualBlockHeader& virtualBlockAt(u8* address) {
    return *reinterpret_cast<VirtualBlockHeader*>(address);
}

// The smallest i with 2^i >= units, at most 15.
u32 virtualSizeClass(u32 units) {
    // Class i holds 2^(i-1)+1 to 2^i units: 9 to 16 units give class 4. One unit or less is
    // handled apart because __builtin_clz is undefined for 0. The last class takes everything
    // above 16384 units.
    u32 cls = units <= 1 ? 0 : 32u - static_cast<u32>(__builtin_clz(units - 1));
    return cls < DvVirtualAllocator::kClassCount ? cls : DvVirtualAllocator::kClassCount - 1;
}

using namespace region_allocator;

// The free-list words of the blocks of the range at `base`.
auto virtualFreeLinks(u8* base) {
    // Gives the shared list functions the two link words of a block, found from its reference;
    // reference 1 is the header at the base itself.
    return [base](u32 ref) {
        VirtualBlockHeader& header = virtualBlockAt(base + size_t{ref - 1} * DvVirtualAllocator::kUnitBytes);
        return LinkWords{header.freeNext, header.freePrev};
    };
}

// `to` must be a power of two. The sum is made in 64 bits, so a value close to 4 GB rounds up
// without wrapping to 0.
u64 roundUp(u64 value, u64 to) {
    return (value + to - 1) & ~(to - 1);
}

} // namespace

DvVirtualAllocator::~DvVirtualAllocator() {
    releaseRange();
}

void DvVirtualAllocator::init(const char* name, u16 heapType, u32 commitLimit, u16 attributes) {
    setUp(name, heapType, commitLimit, kDefaultReserve, nullptr, attributes);
}

// The unnamed second argument has no effect, and the heap type is fixed at 0.
void DvVirtualAllocator::initOnMemory(const char* name, u32, u32 commitLimit, u32 reservedSize,
                                      void* memory) {
    setUp(name, 0, commitLimit, reservedSize, memory, kAllocAttrLockWhenShared);
}

void DvVirtualAllocator::initReserved(const char* name, u16 heapType, u32 commitLimit, u32 reservedSize) {
    setUp(name, heapType, commitLimit, reservedSize, nullptr, kAllocAttrLockWhenShared);
}

// Drops an earlier range first, so a heap can be set up again. Each early return leaves mpBase
// null, and allocate then returns null.
void DvVirtualAllocator::setUp(const char* name, u16 heapType, u32 commitLimit, u32 reservedSize,
                               void* memory, u16 attributes) {
    releaseRange();
    DvAllocator::init(name, heapType, commitLimit, attributes);
    u64 limit = roundUp(commitLimit, kPageBytes);
    // 0xFFFF0000 is the largest multiple of a page that fits 32 bits; a limit of 0xFFFFFFFF rounds
    // to 2^32 and would otherwise be cut to 0.
    mCommitLimit = limit > 0xFFFF0000u ? 0xFFFF0000u : static_cast<u32>(limit);
    mCommitLimitPages = mCommitLimit / kPageBytes;
    __atomic_store_n(&mTotalSize, mCommitLimit, __ATOMIC_RELAXED);
    // A caller's 0x30064 bytes become 0x30000, while a reservation made here grows to 0x40000 for
    // the same size.
    u64 reserve =
        memory != nullptr ? (u64{reservedSize} & ~u64{kPageBytes - 1}) : roundUp(reservedSize, kPageBytes);
    if (reserve == 0 || reserve > 0xFFFF0000u)
        return;
    if (memory != nullptr) {
        // The caller's memory needs only the system's page alignment, which may be less than 64
        // KB. That is why allocate aligns real addresses and not offsets from the base.
        if ((reinterpret_cast<uintptr_t>(memory) & (port::pageSize() - 1)) != 0)
            return;
        mOwnsMemory = false;
    }
    u32 pages = static_cast<u32>(reserve / kPageBytes);
    // One bit per page, rounded up to whole bytes: 3 pages need 1 byte, 16 need 2. The bits live
    // outside the range, so they can be read whatever is committed.
    auto* bits = static_cast<u8*>(allocPages(0, (pages + 7) / 8));
    if (bits == nullptr)
        return;
    std::memset(bits, 0, (pages + 7) / 8);
    auto* base = static_cast<u8*>(memory ? memory : port::reservePages(reserve));
    // The first page must be committed before the first header is written into it. On failure only
    // a reservation made here is released, never the caller's memory.
    if (base == nullptr || !port::commitPages(base, kPageBytes)) {
        if (base != nullptr && memory == nullptr)
            port::releasePages(base, reserve);
        freePages(0, bits);
        return;
    }
    // The base is stored once nothing can fail any more; insertFree below needs it to find the
    // header.
    mpBase = base;
    mOwnsRange = memory == nullptr;
    mpCommitBits = bits;
    mReservedBytes = static_cast<u32>(reserve);
    setPageBit(0, true);
    mCommittedPages = 1;
    mLowestBlock = 0;
    for (ListHead& list : mFreeLists)
        list = ListHead{};
    VirtualBlockHeader& first = virtualBlockAt(base);
    first = VirtualBlockHeader{};
    // The first free block covers the whole reservation, uncommitted pages included; only its
    // header has to be readable.
    first.units = mReservedBytes / kUnitBytes;
    first.state = kVirtualBlockFree;
    first.self = 1;
    insertFree(1);
    // The headers of free blocks count as used, so an empty heap reports 32 bytes.
    __atomic_store_n(&mUsedSize, kHeaderBytes, __ATOMIC_RELAXED);
    __atomic_store_n(&mMaxUsedSize, kHeaderBytes, __ATOMIC_RELAXED);
}

// Runs from the destructor and before each set-up, also when there is no range yet. The release
// needs mReservedBytes, so the fields are cleared afterwards. A caller's range is left as it is.
void DvVirtualAllocator::releaseRange() {
    if (mpBase != nullptr && mOwnsRange)
        port::releasePages(mpBase, mReservedBytes);
    if (mpCommitBits != nullptr)
        freePages(0, mpCommitBits);
    mpBase = nullptr;
    mpCommitBits = nullptr;
    mOwnsRange = false;
    mReservedBytes = 0;
    mCommittedPages = 0;
    mLowestBlock = 0;
    for (ListHead& list : mFreeLists)
        list = ListHead{};
}

bool DvVirtualAllocator::isPageCommitted(u32 page) const {
    // Pages past the range count as uncommitted. Page 9 is bit 1 of byte 1.
    if (mpCommitBits == nullptr || page >= mReservedBytes / kPageBytes)
        return false;
    return (mpCommitBits[page / 8] >> (page % 8)) & 1;
}

// Changes the bit only: callers keep mCommittedPages in step and pass pages inside the range.
void DvVirtualAllocator::setPageBit(u32 page, bool committed) {
    u8 bit = static_cast<u8>(1u << (page % 8));
    mpCommitBits[page / 8] = committed ? (mpCommitBits[page / 8] | bit) : (mpCommitBits[page / 8] & ~bit);
}

// Commits the uncommitted pages under the byte offsets [from, to); false (nothing changed) when
// that would pass the commit limit or the system refuses.
bool DvVirtualAllocator::commitRange(size_t from, size_t to) {
    u32 first = static_cast<u32>(from / kPageBytes);
    // `to` is exclusive and must be above `from`. An end at 0x20000 gives last page 1, so page 2
    // is not committed needlessly.
    u32 last = static_cast<u32>((to - 1) / kPageBytes);
    u32 missing = 0;
    for (u32 page = first; page <= last; ++page)
        missing += !isPageCommitted(page);
    if (missing == 0)
        return true;
    // Only pages not yet committed count against the limit, and the test comes before the system
    // call, so a refusal leaves nothing to undo.
    if (mCommittedPages + missing > mCommitLimitPages)
        return false;
    // Committing a page again keeps its contents.
    if (!port::commitPages(mpBase + size_t{first} * kPageBytes, size_t{last - first + 1} * kPageBytes))
        return false;
    for (u32 page = first; page <= last; ++page)
        setPageBit(page, true);
    mCommittedPages += missing;
    return true;
}

// Decommits the committed pages that lie wholly inside the byte offsets [from, to).
void DvVirtualAllocator::decommitInside(size_t from, size_t to) {
    // The start rounds up and the end down, which spares pages shared with other blocks: 1072 to
    // 301072 gives pages 1 to 3, and 32 to 100032 gives none.
    size_t firstPage = (from + kPageBytes - 1) / kPageBytes;
    size_t endPage = to / kPageBytes;
    for (size_t page = firstPage; page < endPage; ++page) {
        if (!isPageCommitted(static_cast<u32>(page)))
            continue;
        // A page the system will not decommit keeps its bit and stays in the count.
        if (!port::decommitPages(mpBase + page * kPageBytes, kPageBytes))
            continue;
        setPageBit(static_cast<u32>(page), false);
        --mCommittedPages;
    }
}

// Adds the block at the front of the list its size selects, so units must hold the final size
// before the call.
void DvVirtualAllocator::insertFree(u32 ref) {
    ListHead& list = mFreeLists[virtualSizeClass(virtualBlockAt(header(ref)).units)];
    linkReferenceBefore(list.head, list.tail, list.head, ref, virtualFreeLinks(mpBase));
}

// Finds the list from the block's size, so it must run before units changes. A block grown from
// 16384 to 16385 units would be looked for in class 15 while it hangs in 14.
void DvVirtualAllocator::removeFree(u32 ref) {
    ListHead& list = mFreeLists[virtualSizeClass(virtualBlockAt(header(ref)).units)];
    unlinkReference(list.head, list.tail, ref, virtualFreeLinks(mpBase));
}

// The last two arguments have no effect here.
void* DvVirtualAllocator::allocateEx(u32 size, u32 alignment, u32, u32) {
    return allocate(size, alignment);
}

void* DvVirtualAllocator::allocateObject(u32 size, u32 alignment, u32) {
    return allocate(size, alignment);
}

void* DvVirtualAllocator::allocate(u32 size, u32 alignment) {
    alignment = checkedAlignment(alignment, kUnitBytes, kMaxAlignment);
    if (alignment == 0)
        return nullptr;
    if (size == 0)
        size = 1;
    // 100 bytes at alignment 64 become 128. The 64-bit result is compared with the reservation
    // before it is narrowed to units.
    u64 dataBytes = roundUp(roundUp(size, alignment), kUnitBytes);
    u8* data = nullptr;
    {
        RuleLock lock(*this);
        if (mpBase == nullptr || dataBytes + kHeaderBytes > mReservedBytes)
            return nullptr;
        u32 dataUnits = static_cast<u32>(dataBytes / kUnitBytes);
        u32 found = 0;
        u32 need = 0;
        // Starts at the class of the smallest block that could do: 7 data units and 2 for the
        // header make 9, class 4. Blocks in that class may still be too small, and alignment may
        // ask for more, so each candidate is measured.
        for (u32 cls = virtualSizeClass(dataUnits + kHeaderBytes / kUnitBytes); cls < kClassCount && !found;
             ++cls) {
            for (u32 at = mFreeLists[cls].head; at != 0; at = virtualBlockAt(header(at)).freeNext) {
                uintptr_t h = reinterpret_cast<uintptr_t>(header(at));
                // Units from the header to the data: 2 at alignment 16, and 4 at alignment 64 when
                // the header lies on a multiple of 64. The gap depends on each candidate's
                // address.
                u32 lead = static_cast<u32>((roundUp(h + kHeaderBytes, alignment) - h) / kUnitBytes);
                if (virtualBlockAt(header(at)).units >= lead + dataUnits) {
                    found = at;
                    need = lead + dataUnits;
                    break;
                }
            }
        }
        if (found == 0)
            return nullptr;
        u8* h = header(found);
        VirtualBlockHeader& block = virtualBlockAt(h);
        size_t offset = static_cast<size_t>(h - mpBase);
        u32 rest = block.units - need;
        // Three units are a header and one unit of data, the smallest block worth listing.
        bool split = rest >= kVirtualMinFreeUnits;
        // The new free header must be committed as well.
        size_t end = offset + size_t{need} * kUnitBytes + (split ? kHeaderBytes : 0);
        // Pages are committed before any list or header changes, so a refusal leaves the heap as
        // it was.
        if (!commitRange(offset, end))
            return nullptr;
        // Must come before units is cut down, because the size selects the list.
        removeFree(found);
        if (split) {
            u32 restRef = found + need;
            VirtualBlockHeader& tail = virtualBlockAt(header(restRef));
            // This memory may hold old data, so the header is cleared before its fields are set.
            // The block that followed must then point back to the rest.
            tail = VirtualBlockHeader{};
            tail.units = rest;
            tail.state = kVirtualBlockFree;
            tail.self = restRef;
            tail.prevBlock = found;
            tail.nextBlock = block.nextBlock;
            if (block.nextBlock != 0)
                virtualBlockAt(header(block.nextBlock)).prevBlock = restRef;
            block.nextBlock = restRef;
            block.units = need;
            block.keptUnits = 0;
            insertFree(restRef);
        } else {
            // The spare units stay in the block, so blocks still adjoin without a gap; getSize
            // leaves them out.
            block.keptUnits = rest;
            // The only free header went away with this block.
            __atomic_fetch_sub(&mUsedSize, kHeaderBytes, __ATOMIC_RELAXED);
        }
        // The low half records the lead, from which liveBlockOf and lowestBlock find the data
        // again.
        block.state = kVirtualBlockAllocated | (need - dataUnits);
        block.self = found;
        // Adds the whole block with header and gap: 1000 bytes in a new heap take 1040, and the
        // used size goes from 32 to 1072. After a split the rest's header replaces the one counted
        // before.
        __atomic_fetch_add(&mUsedSize, block.units * kUnitBytes, __ATOMIC_RELAXED);
        if (mLowestBlock == 0 || found < mLowestBlock)
            mLowestBlock = found;
        data = h + size_t{need - dataUnits} * kUnitBytes;
        // Lets free and getSize get from the data to the header across an alignment gap of any
        // length.
        std::memcpy(data - 4, &found, 4);
    }
    // Runs after the lock is released, as the block already belongs to the caller. Only the
    // requested bytes are cleared, not the rounding.
    if (attributes() & kAllocAttrZeroFill)
        std::memset(data, 0, size);
    return data;
}

// Tells only whether the address lies in the range, not whether a block starts there. The base
// itself is excluded because a header occupies it.
bool DvVirtualAllocator::ownsBlock(const void* p) const {
    const u8* address = static_cast<const u8*>(p);
    return mpBase != nullptr && address > mpBase && address < mpBase + mReservedBytes;
}

// The allocated block whose data starts at `p`; 0 for anything else. Only committed memory is
// read: the word before the data lies in the block's committed pages when `p` is a block's.
u32 DvVirtualAllocator::liveBlockOf(const void* p) const {
    const u8* data = static_cast<const u8*>(p);
    if (!ownsBlock(p) || data < mpBase + kHeaderBytes || ((data - mpBase) & (kUnitBytes - 1)) != 0)
        return 0;
    // For data at the start of a page, the word before it lies in the previous page, so that page
    // is the one tested.
    if (!isPageCommitted(static_cast<u32>((data - 4 - mpBase) / kPageBytes)))
        return 0;
    u32 ref;
    std::memcpy(&ref, data - 4, 4);
    u32 limit = mReservedBytes / kUnitBytes;
    if (ref == 0 || ref > limit)
        return 0;
    const u8* h = header(ref);
    // The reference may be arbitrary data, so the header it names must end at or before `p` and
    // lie no further back than the largest alignment allows.
    if (h + kHeaderBytes > data || static_cast<size_t>(data - h) > kMaxAlignment + kHeaderBytes)
        return 0;
    if (!isPageCommitted(static_cast<u32>((h - mpBase) / kPageBytes)))
        return 0;
    const VirtualBlockHeader& block = virtualBlockAt(const_cast<u8*>(h));
    // The header must name itself, fit the range and place its data exactly at `p`. This turns
    // away addresses inside a block as well as blocks already freed.
    if (!isAllocatedState(block.state) || block.self != ref || ref + block.units > limit + 1 ||
        data != h + size_t{block.state & ~kVirtualStateMark} * kUnitBytes ||
        data >= h + size_t{block.units - block.keptUnits} * kUnitBytes)
        return 0;
    return ref;
}

void DvVirtualAllocator::free(void* p) {
    if (freeElsewhere(*this, p))
        return;
    RuleLock lock(*this);
    u32 ref = liveBlockOf(p);
    if (ref == 0) {
        PORT_LOG_ERROR("core", "%s: free of %p refused: no block of this allocator", mName, p);
        return;
    }
    // Merging with the block before changes ref, but the test for the lowest block needs the
    // original.
    u32 freedRef = ref;
    VirtualBlockHeader* block = &virtualBlockAt(header(ref));
    __atomic_fetch_sub(&mUsedSize, block->units * kUnitBytes, __ATOMIC_RELAXED);
    block->state = kVirtualBlockFree;
    block->keptUnits = 0;
    // The freed block's header joins the free headers; each neighbour merged in takes one away.
    s32 freeHeaders = 1;
    u32 next = block->nextBlock;
    // Two free blocks never adjoin, so one look to each side is enough.
    if (next != 0 && virtualBlockAt(header(next)).state == kVirtualBlockFree) {
        VirtualBlockHeader& after = virtualBlockAt(header(next));
        removeFree(next);
        block->units += after.units;
        block->nextBlock = after.nextBlock;
        if (after.nextBlock != 0)
            virtualBlockAt(header(after.nextBlock)).prevBlock = ref;
        after.state = 0;
        --freeHeaders;
    }
    u32 prev = block->prevBlock;
    if (prev != 0 && virtualBlockAt(header(prev)).state == kVirtualBlockFree) {
        VirtualBlockHeader& before = virtualBlockAt(header(prev));
        // Taken off its list while its old size still selects the right one; the merged block is
        // listed again at the end.
        removeFree(prev);
        before.units += block->units;
        before.nextBlock = block->nextBlock;
        if (block->nextBlock != 0)
            virtualBlockAt(header(block->nextBlock)).prevBlock = prev;
        // The old header now lies inside free space, and clearing it makes a second free of the
        // same data fail the checks.
        block->state = 0;
        block->self = 0;
        block = &before;
        ref = prev;
        --freeHeaders;
    }
    // The whole block was subtracted above. The used size now gains 32 with no free neighbour,
    // stays with one, and loses 32 with two.
    __atomic_fetch_add(&mUsedSize, static_cast<u32>(freeHeaders * static_cast<s32>(kHeaderBytes)),
                       __ATOMIC_RELAXED);
    // Blocks alternate with at most one free block between them: the next allocated one follows.
    if (mLowestBlock == freedRef) {
        u32 at = block->nextBlock;
        mLowestBlock = at != 0 && isAllocatedState(virtualBlockAt(header(at)).state) ? at : 0;
    }
    // Only headers outside the merged space are read from here on: its inner pages may go.
    size_t offset = static_cast<size_t>(header(ref) - mpBase);
    // Starting past the header keeps its bytes committed, since insertFree and later merges read
    // them.
    decommitInside(offset + kHeaderBytes, offset + size_t{block->units} * kUnitBytes);
    insertFree(ref);
}

// Counts from `p` to the end of the data without spare units, so 100 bytes at alignment 64 report
// 128. An address that is no live block here gives 0.
u32 DvVirtualAllocator::getSize(void* p) {
    u32 size;
    if (sizeElsewhere(*this, p, &size))
        return size;
    RuleLock lock(*this);
    u32 ref = liveBlockOf(p);
    if (ref == 0)
        return 0;
    const u8* h = header(ref);
    const VirtualBlockHeader& block = virtualBlockAt(header(ref));
    return static_cast<u32>(h + size_t{block.units - block.keptUnits} * kUnitBytes -
                            static_cast<const u8*>(p));
}

// Returns the data address, not the header, by adding the lead kept in the state; null when
// nothing is allocated.
void* DvVirtualAllocator::lowestBlock() const {
    if (mLowestBlock == 0)
        return nullptr;
    u32 lead = virtualBlockAt(header(mLowestBlock)).state & ~kVirtualStateMark;
    return header(mLowestBlock) + size_t{lead} * kUnitBytes;
}

// Walks the class lists without taking the lock, so no other thread may allocate or free
// meanwhile. Units include the headers, so an empty heap reports its whole reservation.
DvVirtualAllocator::FreeStatistics DvVirtualAllocator::freeStatistics() const {
    FreeStatistics statistics{0, 0};
    for (const ListHead& list : mFreeLists) {
        for (u32 at = list.head; at != 0; at = virtualBlockAt(header(at)).freeNext) {
            ++statistics.blocks;
            statistics.units += virtualBlockAt(header(at)).units;
        }
    }
    return statistics;
}
