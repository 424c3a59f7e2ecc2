/*
 * Serves blocks from one region through a chain of headers in address order, each header
 * describing its used units and the free units that follow them. An allocation searches the
 * size-class lists for a header with enough free units, places a new header there and hands it all
 * that is left over; a free gives everything back to the header before it. Both relist what
 * changed, so a header is in a free list exactly while its freeUnits is not 0. Allocation, free
 * and size queries hold the allocator's lock, while the counting functions at the end take none
 * and need an idle heap.
 */
#include "engine/core/memory/heap_allocator.h"

#include "engine/core/memory/region_allocator_local.h"
#include "engine/core/reflection/property_list.h"

#include "port/sys/log.h"

#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(DvHeapAllocator)

namespace {

// One per region, at the start of its used part (after the padding). Links are region references.
struct HeapRegionHeader {
    // Neighbours in address order, 0 for none. Only the permanent first region has prevRegion 0,
    // which is how liveRegionOf tells it from a block.
    u32 prevRegion;
    u32 nextRegion;
    u32 freeNext;
    u32 freePrev;
    u32 usedUnits; // from the region's start: padding and header included
    u32 freeUnits; // after the used part
    u16 padding;   // bytes between the previous region's used part and this header
    u16 slack;     // usedUnits * 16 - requested size
    // In the first region this word is what the "CalledNo" property shows.
    u32 spare;
};
// allocate and liveRegionOf step between data and header by kHeaderBytes, so the struct must be
// exactly that long.
static_assert(sizeof(HeapRegionHeader) == DvHeapAllocator::kHeaderBytes);
static_assert(offsetof(HeapRegionHeader, spare) == 28);

HeapRegionHeader& regionAt(u8* address) {
    return *reinterpret_cast<HeapRegionHeader*>(address);
}

using namespace region_allocator;

// The free-list words of the regions of the heap at `region`.
auto heapFreeLinks(u8* region) {
    return [region](u32 ref) {
        HeapRegionHeader& header = regionAt(region + size_t{ref - 1} * DvHeapAllocator::kUnitBytes);
        return LinkWords{header.freeNext, header.freePrev};
    };
}

// floor(log2 units) for units below 65536, else 16 (units > 0).
u32 heapSizeClass(u32 units) {
    // Ten units give class 3, which spans 8 to 15 units, so a member of a request's own class may
    // still be too small for it.
    if (units >= 65536)
        return 16;
    return 31u - static_cast<u32>(__builtin_clz(units | 1));
}

} // namespace

DvHeapAllocator::~DvHeapAllocator() {
    releaseRegion();
}

void DvHeapAllocator::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    DvAllocator::registerProperties(list);
    list->append(DvProperty(this, "mRealSize", PT::U32, PA::Bookkeeping, &mRealSize));
    list->append(DvProperty(this, "mBreakNo", PT::U32, 0, &mBreakNo));
    // The address is picked at the time of the call, so the property belongs to the region present
    // then.
    u32* calledNo = mpRegion ? &regionAt(mpRegion).spare : &mNoRegionWord;
    list->append(DvProperty(this, "CalledNo", PT::U32, PA::Bookkeeping, calledNo));
}

void DvHeapAllocator::init(const char* name, u16 heapType, u32 size, u16 attributes) {
    // The old region goes first because freePages is passed mType, and the base init below
    // receives the new heap type.
    releaseRegion();
    DvAllocator::init(name, heapType, size, attributes);
    mRealSize = 0;
    mBreakNo = 0;
    __atomic_store_n(&mTotalSize, size, __ATOMIC_RELAXED);
    if (size < 2 * kHeaderBytes)
        return;
    auto* memory = static_cast<u8*>(allocPages(heapType, size));
    if (memory != nullptr)
        setUpRegion(memory, size, true);
}

void DvHeapAllocator::initOnMemory(const char* name, u16 heapType, u32 size, void* memory) {
    if (memory == nullptr) {
        init(name, heapType, size, kAllocAttrLockWhenShared);
        return;
    }
    releaseRegion();
    DvAllocator::init(name, heapType, size, kAllocAttrLockWhenShared);
    mOwnsMemory = false;
    mRealSize = 0;
    mBreakNo = 0;
    __atomic_store_n(&mTotalSize, size, __ATOMIC_RELAXED);
    // Units are counted from a 16-byte boundary.
    auto* start = static_cast<u8*>(memory);
    // Bytes up to the next 16-byte boundary: an address ending in 9 skips 7. They are lost to the
    // heap, though mTotalSize still counts them.
    u32 skip = static_cast<u32>(-reinterpret_cast<uintptr_t>(start) & (kUnitBytes - 1));
    if (size < skip + 2 * kHeaderBytes)
        return;
    setUpRegion(start + skip, size - skip, false);
}

void DvHeapAllocator::setUpRegion(u8* memory, u32 size, bool owned) {
    mpRegion = memory;
    mRegionBytes = size & ~(kUnitBytes - 1);
    mOwnsRegion = owned;
    for (ListHead& list : mFreeLists)
        list = ListHead{};
    HeapRegionHeader& first = regionAt(memory);
    first = HeapRegionHeader{};
    first.usedUnits = kHeaderBytes / kUnitBytes;
    // With 1000 bytes, 2 units are used and 968 >> 4 = 60 are free, which together make the 992
    // bytes of mRegionBytes. The callers guarantee at least two headers' worth.
    first.freeUnits = (size - kHeaderBytes) >> 4;
    // The whole free space starts in the last class, whatever its size.
    if (first.freeUnits > 0) {
        ListHead& last = mFreeLists[kClassCount - 1];
        last.head = last.tail = 1;
        mFirstInLastClass = true;
    }
}

void DvHeapAllocator::releaseRegion() {
    if (mpRegion != nullptr && mOwnsRegion)
        freePages(mType, mpRegion);
    mpRegion = nullptr;
    mRegionBytes = 0;
    mOwnsRegion = false;
    mFirstInLastClass = false;
    for (ListHead& list : mFreeLists)
        list = ListHead{};
}

// Small classes push at the front; the others stay in descending address order, so the walk from
// the tail finds the lowest fitting region first.
void DvHeapAllocator::insertFree(u32 ref) {
    HeapRegionHeader& region = regionAt(header(ref));
    ListHead& list = mFreeLists[heapSizeClass(region.freeUnits)];
    u32 before = list.head;
    // Class 5 starts at 32 units, or 512 bytes. In a list of references 90 and 40, a new 60 stops
    // the walk at 40 and is linked in front of it. freeUnits must be final before the call, since
    // it selects the list.
    if (heapSizeClass(region.freeUnits) >= 5) {
        while (before != 0 && before > ref)
            before = regionAt(header(before)).freeNext;
    }
    linkReferenceBefore(list.head, list.tail, before, ref, heapFreeLinks(mpRegion));
}

void DvHeapAllocator::removeFree(u32 ref) {
    // Its free units are those it was listed with; only the first region starts elsewhere.
    u32 cls = heapSizeClass(regionAt(header(ref)).freeUnits);
    // Set-up listed the first region in the last class regardless of its size. Once it has been
    // taken out, insertFree files it by size like the others, so the exception applies once per
    // set-up.
    if (ref == 1 && mFirstInLastClass) {
        cls = kClassCount - 1;
        mFirstInLastClass = false;
    }
    unlinkReference(mFreeLists[cls].head, mFreeLists[cls].tail, ref, heapFreeLinks(mpRegion));
}

void* DvHeapAllocator::allocateEx(u32 size, u32 alignment, u32, u32) {
    return allocate(size, alignment);
}

void* DvHeapAllocator::allocateObject(u32 size, u32 alignment, u32) {
    return allocate(size, alignment);
}

void* DvHeapAllocator::allocate(u32 size, u32 alignment) {
    alignment = checkedAlignment(alignment, kUnitBytes, kMaxAlignment);
    if (alignment == 0)
        return nullptr;
    // Room for the header, the worst padding (alignment - 16) and the data, with at least 16 bytes
    // to spare, so even a zero-size block has an address inside the region. 100 bytes at alignment
    // 16 take 163 >> 4 = 10 units. The sum is 64-bit so that a huge size cannot wrap.
    u64 wanted = (u64{size} + alignment + 47) >> 4;
    u8* data = nullptr;
    {
        RuleLock lock(*this);
        if (mpRegion == nullptr || wanted > mRegionBytes / kUnitBytes)
            return nullptr;
        u32 n = static_cast<u32>(wanted);
        u32 found = 0;
        for (u32 cls = heapSizeClass(n); cls < kClassCount && found == 0; ++cls) {
            for (u32 at = mFreeLists[cls].tail; at != 0; at = regionAt(header(at)).freePrev) {
                // Needed in the request's own class, and in the last one, where the first region
                // may be listed with fewer units than its class implies.
                if (regionAt(header(at)).freeUnits >= n) {
                    found = at;
                    break;
                }
            }
        }
        if (found == 0)
            return nullptr;
        u8* fHeader = header(found);
        HeapRegionHeader& f = regionAt(fHeader);
        // usedUnits counts from before the padding, so the padding is taken off to reach the first
        // free byte.
        u8* start = fHeader - f.padding + size_t{f.usedUnits} * kUnitBytes;
        // Aligns the data, not the header, which sits directly below it. With start 0x1040 and
        // alignment 0x100 the data lands at 0x1100 and the header at 0x10E0, leaving 0xA0 bytes of
        // padding.
        u8* nHeader =
            reinterpret_cast<u8*>(((reinterpret_cast<uintptr_t>(start) + kHeaderBytes + alignment - 1) &
                                   ~uintptr_t{alignment - 1}) -
                                  kHeaderBytes);
        u32 ref = refOf(nHeader);
        HeapRegionHeader& region = regionAt(nHeader);
        region = HeapRegionHeader{};
        region.padding = static_cast<u16>(nHeader - start);
        region.usedUnits = n;
        region.freeUnits = f.freeUnits - n;
        region.slack = static_cast<u16>(n * kUnitBytes - size);
        region.prevRegion = found;
        region.nextRegion = f.nextRegion;
        if (f.nextRegion != 0)
            regionAt(header(f.nextRegion)).prevRegion = ref;
        f.nextRegion = ref;
        // Must come before freeUnits is cleared, because removeFree derives the list from that
        // count.
        removeFree(found);
        f.freeUnits = 0;
        if (region.freeUnits > 0)
            insertFree(ref);
        __atomic_fetch_add(&mUsedSize, n * kUnitBytes, __ATOMIC_RELAXED);
        data = nHeader + kHeaderBytes;
    }
    // Runs after the lock is released: the block already belongs to this caller, so a long clear
    // holds up no other thread.
    if (attributes() & kAllocAttrZeroFill)
        std::memset(data, 0, size);
    return data;
}

// A range test only; liveRegionOf decides whether the address is a live block.
bool DvHeapAllocator::ownsBlock(const void* p) const {
    const u8* address = static_cast<const u8*>(p);
    return mpRegion != nullptr && address > mpRegion && address < mpRegion + mRegionBytes;
}

// The region whose data starts at `p`, when it is a live region of the chain; 0 otherwise. Its
// neighbour must name it, which a freed (absorbed) region or a stray address does not satisfy.
u32 DvHeapAllocator::liveRegionOf(const void* p) const {
    const u8* data = static_cast<const u8*>(p);
    if (!ownsBlock(p) || data < mpRegion + 2 * kHeaderBytes || ((data - mpRegion) & (kUnitBytes - 1)) != 0)
        return 0;
    u32 ref = refOf(data - kHeaderBytes);
    const HeapRegionHeader& region = regionAt(header(ref));
    u32 limit = mRegionBytes / kUnitBytes;
    // The links are range-checked before they are followed, so arbitrary bytes in front of a stray
    // pointer cannot lead a read out of the region.
    if (region.prevRegion == 0 || region.prevRegion >= ref || region.nextRegion > limit)
        return 0;
    if (regionAt(header(region.prevRegion)).nextRegion != ref)
        return 0;
    if (region.nextRegion != 0 &&
        (region.nextRegion <= ref || regionAt(header(region.nextRegion)).prevRegion != ref))
        return 0;
    return ref;
}

void DvHeapAllocator::free(void* p) {
    if (freeElsewhere(*this, p))
        return;
    RuleLock lock(*this);
    u32 ref = liveRegionOf(p);
    if (ref == 0) {
        PORT_LOG_ERROR("core", "%s: free of %p refused: no block of this heap", mName, p);
        return;
    }
    HeapRegionHeader& region = regionAt(header(ref));
    u32 prevRef = region.prevRegion;
    HeapRegionHeader& prev = regionAt(header(prevRef));
    if (region.freeUnits > 0)
        removeFree(ref);
    // The previous region has free units of its own only if a region between the two was freed
    // earlier. Both must leave their lists before the counts change.
    if (prev.freeUnits > 0)
        removeFree(prevRef);
    // The used units include header and padding, so nothing is lost: 10 used and 50 free units add
    // 60 to the previous region.
    prev.freeUnits += region.usedUnits + region.freeUnits;
    prev.nextRegion = region.nextRegion;
    if (region.nextRegion != 0)
        regionAt(header(region.nextRegion)).prevRegion = prevRef;
    __atomic_fetch_sub(&mUsedSize, region.usedUnits * kUnitBytes, __ATOMIC_RELAXED);
    // With prevRegion 0, a second free of the same pointer is refused as long as this header has
    // not been overwritten.
    region.prevRegion = region.nextRegion = 0;
    insertFree(prevRef);
}

u32 DvHeapAllocator::getSize(void* p) {
    u32 size;
    if (sizeElsewhere(*this, p, &size))
        return size;
    RuleLock lock(*this);
    u32 ref = liveRegionOf(p);
    if (ref == 0)
        return 0;
    const HeapRegionHeader& region = regionAt(header(ref));
    // Gives back the requested size: 10 units less a slack of 60 is 100 bytes.
    return region.usedUnits * kUnitBytes - region.slack;
}

DvHeapAllocator::RegionInfo DvHeapAllocator::firstRegion() const {
    if (mpRegion == nullptr)
        return RegionInfo{0, 0};
    const HeapRegionHeader& first = regionAt(mpRegion);
    return RegionInfo{first.usedUnits, first.freeUnits};
}

u32 DvHeapAllocator::regionCount() const {
    u32 count = 0;
    for (u32 at = mpRegion ? 1 : 0; at != 0; at = regionAt(header(at)).nextRegion)
        ++count;
    return count;
}

u32 DvHeapAllocator::freeListEntries() const {
    u32 count = 0;
    for (const ListHead& list : mFreeLists) {
        for (u32 at = list.head; at != 0; at = regionAt(header(at)).freeNext)
            ++count;
    }
    return count;
}
