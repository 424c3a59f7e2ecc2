// The scalable heap's pages of small blocks: each thread carves its blocks of up to 512 bytes from
// granule-sized pages of its own, one size a page.
//
// A page is a chunk taken from the root at a granule boundary of the region, so a block's page is
// found from its address alone, through an entry a granule (the page table). Its owner (the thread
// cache that made it) hands out and takes back its slots with plain stores; a state byte a slot,
// written by the owner, says whether the slot is out (and how much of it the request left over),
// which catches a second free. Another thread's free marks the slot's byte with one exchange (so
// two such frees of one block cannot both go through) and pushes it on the page's atomic list,
// which the owner collects when the page runs out of room. A free knows it is the owner's by the
// token the page holds of the thread that holds its cache. A cache whose thread
// ends keeps its pages for the next thread that takes the cache over; until then each free into
// them is done on the spot under the left pages' lock, and a page emptied so goes back to the root.
#include "engine/core/memory/scalable_allocator_local.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace scalable_heap;

constinit DvScalableAllocator::Page DvScalableAllocator::sNoPage{};

void DvScalableAllocator::openPages() {
    for (s64& bytes : mPageLiveShared)
        __atomic_store_n(&bytes, s64{0}, __ATOMIC_RELAXED);
    u32 granuleBytes = mGranularity * kUnitBytes;
    if (mCacheSerial == 0 || mRegionSize < kPagedMinRegionBytes || (granuleBytes & (granuleBytes - 1)) != 0)
        return;
    u32 shift = static_cast<u32>(__builtin_ctz(granuleBytes));
    if (shift < kPageMinShift || shift > kPageMaxShift)
        return;
    size_t windows = (static_cast<size_t>(mRegionEnd - mRegionBase) >> shift) + 1;
    mPageTable = static_cast<Page**>(std::malloc(windows * sizeof(Page*)));
    if (mPageTable == nullptr)
        return;
    std::fill(mPageTable, mPageTable + windows, &sNoPage);
    mPageShift = shift;
    mPagedSpan = static_cast<size_t>(mRegionEnd - mRegionBase);
    // cachedUnitsFor(size) <= kPageMaxUnits: size + extra + 31 < (kPageMaxUnits - 2) * 16.
    mPagedSizeLimit = (kPageMaxUnits - 2) * kUnitBytes - 31 - mExtraBytes;
}

// The pages went with the region's caches.
void DvScalableAllocator::dropPages() {
    std::free(mPageTable);
    mPageTable = nullptr;
    mPagedSpan = 0;
    mPageShift = 0;
    mPagedSizeLimit = 0;
}

// Under the root lock: a chunk of one granule at a granule boundary, set up for `managerNumber`
// as takeChunk sets up its chunks; 0 when the root has none. What the chunk it is cut from has
// in front and behind stays in the root.
u32 DvScalableAllocator::takePageChunk(u32 managerNumber) {
    Headers headers{mRegionBase};
    const u32 pageUnits = (1u << mPageShift) / kUnitBytes;
    auto setRootChunk = [&](u32 ref, u32 units) {
        for (u32 word = 0; word < kHeaderWordCount; ++word)
            headers.set(ref, word, 0);
        headers.set(ref, kState, withKind(withSize(0, units), kRootChunk));
        headers.set(ref, kIdentity, identityWord(0, mListIndex));
    };
    BriefLock lock(mRootLock);
    bool anyLargeEnough = mRoot.otherEnd != 0 && headers.units(mRoot.otherEnd) >= pageUnits;
    for (u32 at = anyLargeEnough ? rootWalkStart(pageUnits) : 0; at != 0;
         at = headers.get(at, kTowardOtherEnd)) {
        u32 start = at - 1; // units from the region's start
        u32 end = start + headers.units(at);
        u32 page = (start + pageUnits - 1) & ~(pageUnits - 1);
        // A piece left in front or behind needs room for its header.
        if (page != start && page - start < kHeaderUnits)
            page += pageUnits;
        if (u64{page} + pageUnits > end)
            continue;
        u32 behind = end - page - pageUnits;
        if (behind != 0 && behind < kHeaderUnits)
            continue;
        unlinkRoot(at);
        u32 chunk = page + 1;
        if (page != start) {
            headers.setUnits(at, page - start);
            setRootChunk(chunk, pageUnits);
            headers.linkAfter(at, chunk);
            insertRootBySize(at);
        } else {
            headers.setUnits(chunk, pageUnits);
        }
        if (behind != 0) {
            u32 rest = chunk + pageUnits;
            setRootChunk(rest, behind);
            headers.linkAfter(chunk, rest);
            insertRootBySize(rest);
        }
        headers.set(chunk, kState, withKind(headers.state(chunk), kManagerChunk) | kInUse);
        headers.set(chunk, kIdentity, identityWord(managerNumber, mListIndex));
        headers.set(chunk, kLiveCount, 0);
        headers.set(chunk, kOwner, 0);
        return chunk;
    }
    return 0;
}

DvScalableAllocator::Page* DvScalableAllocator::newPage(ThreadCache& cache, u32 pageClass) {
    // The owner's line and the line other threads write are two.
    static_assert(sizeof(Page) == 128);
    u32 manager = cache.lane % mManagerCount + 1;
    u32 chunk = takePageChunk(manager);
    if (chunk == 0)
        return nullptr;
    u8* start = Headers{mRegionBase}.address(chunk);
    size_t index = static_cast<size_t>(start - mRegionBase) >> mPageShift;
    u8* record = mRegionBase + pageRecordOffset(index, mPageShift);
    const u32 room = static_cast<u32>(start + (size_t{1} << mPageShift) - record);
    const u32 units = pageClass + kPageMinUnits;
    const u32 slotBytes = pageSlotBytes(units);
    // The slots take what the record and the state bytes leave: one for every 16 bytes from the
    // record to the slots' end.
    auto slotsOffsetFor = [&](u32 count) {
        const u32 span = count * slotBytes;
        u32 offset = (static_cast<u32>(sizeof(Page)) + span / kUnitBytes + 15) & ~15u;
        while (offset < sizeof(Page) + (offset + span) / kUnitBytes)
            offset += kUnitBytes;
        return offset;
    };
    u32 count = (room - static_cast<u32>(sizeof(Page))) * 16 / (17 * slotBytes);
    while (slotsOffsetFor(count) + count * slotBytes > room)
        --count;
    u32 slotsOffset = slotsOffsetFor(count);
    DV_HEAP_UNPOISON(record, slotsOffset);
    std::memset(record, 0, slotsOffset);
    auto* page = new (record) Page();
    page->freshLeft = count;
    // Pages begin handing out slots at different places (by their place in the region).
    page->nextFresh = static_cast<u32>(((static_cast<u32>(index) * 2654435761u) >> 12) % count);
    page->slotCount = count;
    page->slotBytes = slotBytes;
    page->spanBytes = count * slotBytes;
    page->reciprocal = slotReciprocal(slotBytes);
    page->slotsBegin = slotsOffset;
    page->cellLimit = (slotsOffset + count * slotBytes) / kUnitBytes;
    page->outBase = static_cast<u8>(slotBytes + 1);
    page->nominalBytes = units * kUnitBytes;
    page->manager = static_cast<u16>(manager);
    page->pageClass = static_cast<u8>(pageClass);
    page->ownerToken = tPageOwnerToken;
    page->owner = &cache;
    linkPage(cache, *page, true);
    __atomic_store_n(&mPageTable[index], page, __ATOMIC_RELEASE);
    return page;
}

// `page` is in no list; no block of it is out.
void DvScalableAllocator::releasePage(ThreadCache&, Page& page) {
    size_t index = static_cast<size_t>(reinterpret_cast<u8*>(&page) - mRegionBase) >> mPageShift;
    u8* start = mRegionBase + (index << mPageShift);
    __atomic_store_n(&mPageTable[index], &sNoPage, __ATOMIC_RELEASE);
    DV_HEAP_POISON(start + kHeaderBytes, (size_t{1} << mPageShift) - kHeaderBytes);
    releaseChunk(Headers{mRegionBase}.ref(start));
}

void DvScalableAllocator::unlinkPage(ThreadCache& cache, Page& page) {
    Page*& head = page.full ? cache.fullPages[page.pageClass] : cache.pages[page.pageClass];
    if (page.prev != nullptr)
        page.prev->next = page.next;
    else
        head = page.next;
    if (page.next != nullptr)
        page.next->prev = page.prev;
    page.prev = nullptr;
    page.next = nullptr;
    setServing(cache, page.pageClass);
}

void DvScalableAllocator::setServing(ThreadCache& cache, u32 pageClass) {
    cache.serving[pageClass] = cache.pages[pageClass] != nullptr ? cache.pages[pageClass] : &sNoPage;
}

// Into the list its `full` flag names: in front when it is to serve next (or full), else behind
// the page in use.
void DvScalableAllocator::linkPage(ThreadCache& cache, Page& page, bool asCurrent) {
    Page*& head = page.full ? cache.fullPages[page.pageClass] : cache.pages[page.pageClass];
    if (head == nullptr || asCurrent || page.full) {
        page.next = head;
        if (head != nullptr)
            head->prev = &page;
        head = &page;
        setServing(cache, page.pageClass);
        return;
    }
    page.prev = head;
    page.next = head->next;
    if (head->next != nullptr)
        head->next->prev = &page;
    head->next = &page;
}

// The list of other threads' frees taken from the page (`head`) goes into its own free slots, on
// the owner's thread. A slot whose mark the owner's own free overwrote meanwhile (two frees of one
// block at once) is left as the owner has it. The freeing threads counted the bytes as freed from
// this page: the page now counts them too.
void DvScalableAllocator::collectRemote(ThreadCache& cache, Page& page, u32 head) {
    u32 collected = 0;
    while (head != 0) {
        u32 place = head;
        u8* data = page.at(place);
        head = loadWord(data);
        if ((page.state(place) & kSlotFreedRemotely) != 0) {
            page.setState(place, kSlotFree);
            storeWord(data, page.localFree);
            page.localFree = place;
            ++collected;
        }
    }
    page.setLiveWord(page.liveWord - collected);
    std::atomic<s64>& freed = cache.pageLive[page.manager];
    freed.store(freed.load(std::memory_order_relaxed) + s64{collected} * page.nominalBytes,
                std::memory_order_relaxed);
}

// The page in use of this size ran out of room: other threads' frees into it, then the next page
// with room, then the full pages that other threads freed into, then a new page. Null when the root
// has no page left: the managers serve the request.
void* DvScalableAllocator::allocatePagedSlow(ThreadCache& cache, u32 units, u32 size) {
    u32 pageClass = units - kPageMinUnits;
    while (Page* page = cache.pages[pageClass]) {
        if (page->remoteHead.load(std::memory_order_relaxed) != 0)
            collectRemote(cache, *page, page->remoteHead.exchange(0, std::memory_order_acquire));
        if (page->localFree != 0 || page->freshLeft != 0)
            return takePageSlot(cache, *page, size);
        unlinkPage(cache, *page);
        page->setFull(true);
        linkPage(cache, *page, true);
    }
    if (cache.remoteFreed[pageClass].exchange(false)) {
        for (Page* page = cache.fullPages[pageClass]; page != nullptr;) {
            Page* next = page->next;
            if (page->remoteHead.load(std::memory_order_relaxed) != 0)
                collectRemote(cache, *page, page->remoteHead.exchange(0, std::memory_order_acquire));
            if (page->localFree != 0) {
                unlinkPage(cache, *page);
                page->setFull(false);
                linkPage(cache, *page, false);
            }
            page = next;
        }
        if (Page* page = cache.pages[pageClass])
            return takePageSlot(cache, *page, size);
    }
    Page* page = newPage(cache, pageClass);
    return page != nullptr ? takePageSlot(cache, *page, size) : nullptr;
}

// The owner freed into a page it had found full: it has room again.
[[gnu::noinline]] void DvScalableAllocator::pageLeftFull(ThreadCache& cache, Page& page) {
    unlinkPage(cache, page);
    page.setFull(false);
    linkPage(cache, page, false);
}

// The owner freed the last block out of a page other than the one in use: it goes back.
[[gnu::noinline]] void DvScalableAllocator::pageEmptied(ThreadCache& cache, Page& page) {
    unlinkPage(cache, page);
    releasePage(cache, page);
}

// The owner's free left `page` empty or found it full.
[[gnu::noinline]] void DvScalableAllocator::pageAfterFree(ThreadCache& cache, Page& page) {
    if (page.full)
        pageLeftFull(cache, page);
    else if (page.live() == 0 && cache.pages[page.pageClass] != &page)
        pageEmptied(cache, page);
}

// A block of a page the calling thread does not own (or any page, for a thread without a cache).
[[gnu::noinline]] void DvScalableAllocator::freeToOtherThreadsPage(Page& page, u32 place, void* p,
                                                                   ThreadCache* cache) {
    // Freed already, and taken back by its owner or not, or inside a slot: of two frees, one
    // claims the slot.
    u8* state = page.stateAt(place);
    u8 was = __atomic_load_n(state, __ATOMIC_RELAXED);
    do {
        if (static_cast<u8>(was - 1) >= kSlotFreedRemotely - 1)
            return;
    } while (!__atomic_compare_exchange_n(state, &was, static_cast<u8>(was | kSlotFreedRemotely), true,
                                          __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
    // Read now: the page may go back to the root below.
    const u32 usedBytes = page.nominalBytes;
    u32 bytes = usedBytes;
    u32 manager = page.manager;
    std::atomic<bool>& ownerToLook = page.owner->remoteFreed[page.pageClass];
    DV_HEAP_POISON(p, page.slotBytes);
    u32 head = page.remoteHead.load(std::memory_order_relaxed);
    for (;;) {
        if ((head & kPageLeft) != 0) {
            LeftPageFree done = freeToLeftPage(page, place, p);
            if (done == LeftPageFree::kFreedAlready)
                return;
            if (done == LeftPageFree::kFreed) {
                // Counted by the page itself.
                bytes = 0;
                break;
            }
            head = page.remoteHead.load(std::memory_order_relaxed);
            continue;
        }
        storeWord(static_cast<u8*>(p), head);
        if (page.remoteHead.compare_exchange_weak(head, place, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
            // The owner may take the block and give the page back at once: the page is not read
            // from here on.
            if (head == 0)
                ownerToLook.store(true);
            break;
        }
    }
    if (cache != nullptr) {
        std::atomic<s64>& freed = cache->pageLive[manager];
        freed.store(freed.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
        cache->used.store(cache->used.load(std::memory_order_relaxed) - usedBytes, std::memory_order_relaxed);
    } else {
        __atomic_sub_fetch(&mPageLiveShared[manager], s64{bytes}, __ATOMIC_RELAXED);
        __atomic_sub_fetch(&mSharedUsed, s64{usedBytes}, __ATOMIC_RELAXED);
    }
}

// A free into a page whose cache has no thread, done on the spot; kNotLeft when a thread took the
// cache over meanwhile (the free then goes on the page's list).
DvScalableAllocator::LeftPageFree DvScalableAllocator::freeToLeftPage(Page& page, u32 place, void* p) {
    port::ScopedLock lock(mLeftPagesLock);
    if ((page.remoteHead.load(std::memory_order_relaxed) & kPageLeft) == 0)
        return LeftPageFree::kNotLeft;
    // The caller claimed the slot; a free of the page's last owner may have overwritten the claim
    // (two frees of one block at once).
    if ((page.state(place) & kSlotFreedRemotely) == 0)
        return LeftPageFree::kFreedAlready;
    page.setState(place, kSlotFree);
    storeWord(static_cast<u8*>(p), page.localFree);
    page.localFree = place;
    ThreadCache& owner = *page.owner;
    page.setLiveWord(page.liveWord - 1);
    if (page.live() == 0) {
        unlinkPage(owner, page);
        releasePage(owner, page);
    } else if (page.full) {
        pageLeftFull(owner, page);
    }
    return LeftPageFree::kFreed;
}

// On the owner's thread: every page with no block out goes back. True when one did.
bool DvScalableAllocator::returnEmptyPages(ThreadCache& cache) {
    if (mPageShift == 0)
        return false;
    bool returned = false;
    for (u32 pageClass = 0; pageClass < kPageClassCount; ++pageClass) {
        for (Page* list : {cache.pages[pageClass], cache.fullPages[pageClass]}) {
            for (Page* page = list; page != nullptr;) {
                Page* next = page->next;
                if (page->remoteHead.load(std::memory_order_relaxed) != 0)
                    collectRemote(cache, *page, page->remoteHead.exchange(0, std::memory_order_acquire));
                if (page->live() == 0) {
                    unlinkPage(cache, *page);
                    releasePage(cache, *page);
                    returned = true;
                }
                page = next;
            }
        }
    }
    return returned;
}

// The cache's thread ends: its pages stay with the cache, marked left, those emptied go back.
void DvScalableAllocator::leavePages(ThreadCache& cache) {
    if (mPageShift == 0)
        return;
    port::ScopedLock lock(mLeftPagesLock);
    for (u32 pageClass = 0; pageClass < kPageClassCount; ++pageClass) {
        for (Page* list : {cache.pages[pageClass], cache.fullPages[pageClass]}) {
            for (Page* page = list; page != nullptr;) {
                Page* next = page->next;
                __atomic_store_n(&page->ownerToken, kNoOwnerToken, __ATOMIC_RELAXED);
                collectRemote(cache, *page, page->remoteHead.exchange(kPageLeft, std::memory_order_acq_rel));
                if (page->live() == 0) {
                    unlinkPage(cache, *page);
                    releasePage(cache, *page);
                } else if (page->full && page->localFree != 0) {
                    pageLeftFull(cache, *page);
                }
                page = next;
            }
        }
    }
}

// A thread takes the cache over, and with it the pages left in it.
void DvScalableAllocator::takeOverPages(ThreadCache& cache) {
    if (mPageShift == 0)
        return;
    port::ScopedLock lock(mLeftPagesLock);
    for (u32 pageClass = 0; pageClass < kPageClassCount; ++pageClass) {
        for (Page* list : {cache.pages[pageClass], cache.fullPages[pageClass]}) {
            for (Page* page = list; page != nullptr; page = page->next) {
                __atomic_store_n(&page->ownerToken, tPageOwnerToken, __ATOMIC_RELAXED);
                page->remoteHead.store(0, std::memory_order_relaxed);
            }
        }
    }
}

// Bytes of the page blocks of manager `number` out, by the pages' counts (read while their owners
// may be changing them).
s64 DvScalableAllocator::pageBytesInUse(u32 number) const {
    if (mPageShift == 0)
        return 0;
    s64 bytes = 0;
    size_t windows = (static_cast<size_t>(mRegionEnd - mRegionBase) >> mPageShift) + 1;
    for (size_t index = 0; index < windows; ++index) {
        const Page* page = pageAt(index << mPageShift);
        if (page != nullptr && page->manager == number)
            bytes += s64{page->live()} * page->nominalBytes;
    }
    return bytes;
}
