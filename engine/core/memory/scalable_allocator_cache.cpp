// The scalable heap's thread caches and the statistics kept per thread.
//
// Each thread finds its cache of a heap in a thread-local slot indexed by the heap's list index,
// tagged with the serial number of the heap's region. Serials are never reused, so a slot left
// over from a heap that is gone (or from an earlier region of the same heap) never matches and its
// cache, freed with that region, is never touched. The registry lock orders the three events that
// could meet: a thread's first use of a heap, a thread's end, and a region's release.
#include "engine/core/memory/scalable_allocator_local.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

using namespace scalable_heap;

namespace {

struct LiveCacheHeap {
    u64 serial;
    DvScalableAllocator* heap;
};

// Guards every heap's list of caches and the statistics moved between them, the table of heaps
// with caches, and the serial counter. Taken before a manager lock, never while holding one.
constinit port::CriticalSection gCacheRegistryLock;
// Two list indexes can be live at once (a heap registered at entry 0 after destroyAllocators).
constinit LiveCacheHeap gLiveCacheHeaps[2 * kCacheSlotCount] = {};
constinit u64 gLastCacheSerial = 0;

// Set when the thread has given its caches back at its end: later calls go to the managers.
constinit thread_local bool tCachesRetired = false;

DvScalableAllocator* liveCacheHeapLocked(u64 serial) {
    if (serial == 0)
        return nullptr;
    for (const LiveCacheHeap& entry : gLiveCacheHeaps) {
        if (entry.serial == serial)
            return entry.heap;
    }
    return nullptr;
}

u32 clampedBytes(s64 bytes) {
    return bytes <= 0 ? 0u : (bytes >= s64{UINT32_MAX} ? UINT32_MAX : static_cast<u32>(bytes));
}

} // namespace

// Gives the thread's caches back when it ends. Armed by the thread's first cache; destroyed with
// the thread's other thread-local objects, after those made later, before those made earlier.
struct ScalableThreadExit {
    bool armed = false;
    ~ScalableThreadExit() {
        if (armed)
            DvScalableAllocator::retireCallingThreadCaches();
    }
};

namespace {
thread_local ScalableThreadExit tScalableThreadExit;
} // namespace

constinit thread_local scalable_heap::ThreadCacheSlot scalable_heap::tCacheSlots[kCacheSlotCount] = {};
constinit thread_local u64 scalable_heap::tPageOwnerToken = 0;

namespace {
// The last page owner token given (under the registry lock).
constinit u64 gLastPageOwnerToken = 0;
} // namespace

// ---- Lookup and lifetime ----

DvScalableAllocator::ThreadCache* DvScalableAllocator::claimThreadCache() {
    if (tCachesRetired)
        return nullptr;
    tScalableThreadExit.armed = true;
    port::ScopedLock lock(gCacheRegistryLock);
    if (tPageOwnerToken == 0)
        tPageOwnerToken = ++gLastPageOwnerToken;
    if (mCacheSerial == 0)
        return nullptr;
    ThreadCacheSlot& slot = tCacheSlots[mListIndex];
    // The slot may hold this thread's cache of another live heap with the same list index.
    if (DvScalableAllocator* other = liveCacheHeapLocked(slot.serial))
        other->retireThreadCache(*static_cast<ThreadCache*>(slot.cache));
    slot = ThreadCacheSlot{};

    ThreadCache* cache = mpCaches;
    while (cache != nullptr && cache->held)
        cache = cache->next;
    if (cache == nullptr) {
        constexpr size_t kBytes = (sizeof(ThreadCache) + 63) & ~size_t{63};
        // A line of its own: its thread writes it on every call.
        void* memory = std::aligned_alloc(64, kBytes);
        if (memory == nullptr)
            return nullptr;
        cache = new (memory) ThreadCache();
        for (u32 pageClass = 0; pageClass < kPageClassCount; ++pageClass)
            setServing(*cache, pageClass);
        // Threads that come one after another take lanes in turn.
        for (const ThreadCache* other = mpCaches; other != nullptr; other = other->next)
            ++cache->lane;
        cache->next = mpCaches;
        mpCaches = cache;
    }
    // A lane no running thread carves from, when there is one: a cache left by a thread that ended
    // keeps the lane it had, which a running thread may have now.
    if (mSmallLaneCount > 1) {
        bool taken[kMaxSmallLanes] = {};
        for (const ThreadCache* other = mpCaches; other != nullptr; other = other->next) {
            if (other->held)
                taken[other->lane % mSmallLaneCount] = true;
        }
        if (taken[cache->lane % mSmallLaneCount]) {
            for (u32 lane = 0; lane < mSmallLaneCount; ++lane) {
                if (!taken[lane]) {
                    cache->lane = lane;
                    break;
                }
            }
        }
    }
    takeOverPages(*cache);
    cache->homeManager = 0;
    cache->held = true;
    cache->othersAtRead = sumUsedLocked();
    slot = ThreadCacheSlot{mCacheSerial, cache};
    return cache;
}

// The manager fewest running threads keep to, the last one (which small requests share) only when
// every other has more; it becomes the cache's home.
u32 DvScalableAllocator::takeHomeManager(ThreadCache& cache) {
    port::ScopedLock lock(gCacheRegistryLock);
    u32 homes[kMaxManagers + 1] = {};
    for (const ThreadCache* other = mpCaches; other != nullptr; other = other->next) {
        if (other->held && other != &cache)
            ++homes[other->homeManager];
    }
    u32 best = mManagerCount;
    for (u32 number = mManagerCount - 1; number >= 1; --number) {
        if (homes[number] <= homes[best])
            best = number;
    }
    cache.homeManager = best;
    return best;
}

// Under the registry lock: the cache's blocks go back to their managers, its share of the
// statistics to the shared count, and the cache waits for the next thread.
void DvScalableAllocator::retireThreadCache(ThreadCache& cache) {
    returnCachedBlocks(cache);
    leavePages(cache);
    raisePeakLocked(sumUsedLocked());
    __atomic_add_fetch(&mSharedUsed, cache.used.load(std::memory_order_relaxed), __ATOMIC_RELAXED);
    cache.used.store(0, std::memory_order_relaxed);
    cache.peak.store(0, std::memory_order_relaxed);
    cache.held = false;
}

void DvScalableAllocator::retireCallingThreadCaches() {
    tCachesRetired = true;
    port::ScopedLock lock(gCacheRegistryLock);
    for (ThreadCacheSlot& slot : tCacheSlots) {
        if (DvScalableAllocator* heap = liveCacheHeapLocked(slot.serial))
            heap->retireThreadCache(*static_cast<ThreadCache*>(slot.cache));
        slot = ThreadCacheSlot{};
    }
}

void DvScalableAllocator::openThreadCaches() {
    u32 limit = mRegionSize / 64 < kCacheMaxBytes ? mRegionSize / 64 : kCacheMaxBytes;
    // A heap too small to spare one largest cached block a thread keeps no caches.
    if (!mThreadCacheEnabled || mListIndex >= kCacheSlotCount || limit < kCacheMaxUnits * kUnitBytes)
        return;
    port::ScopedLock lock(gCacheRegistryLock);
    for (LiveCacheHeap& entry : gLiveCacheHeaps) {
        if (entry.serial == 0) {
            entry = LiveCacheHeap{++gLastCacheSerial, this};
            mCacheSerial = entry.serial;
            mCacheByteLimit = limit;
            mMediumByteLimit = mRegionSize / 64 < kMediumMaxBytes ? mRegionSize / 64 : kMediumMaxBytes;
            return;
        }
    }
}

// The blocks cached in threads still running simply go with the region; their threads' slots no
// longer match any heap.
void DvScalableAllocator::dropThreadCaches() {
    port::ScopedLock lock(gCacheRegistryLock);
    for (LiveCacheHeap& entry : gLiveCacheHeaps) {
        if (mCacheSerial != 0 && entry.serial == mCacheSerial)
            entry = LiveCacheHeap{};
    }
    mCacheSerial = 0;
    mCacheByteLimit = 0;
    mMediumByteLimit = 0;
    while (mpCaches != nullptr) {
        ThreadCache* next = mpCaches->next;
        __atomic_add_fetch(&mSharedUsed, mpCaches->used.load(std::memory_order_relaxed), __ATOMIC_RELAXED);
        std::free(mpCaches);
        mpCaches = next;
    }
}

// ---- Blocks ----

// The list that holds blocks of `units`; null when there is none (and, `forAdding`, no slot free
// for one).
u32* DvScalableAllocator::cachedListOf(ThreadCache& cache, u32 units, bool forAdding) {
    if (units <= kCacheMaxUnits)
        return &cache.heads[units];
    // Every slot compared without a branch (a slot holds one size, so at most one matches).
    static_assert(kMediumSlotCount <= 32);
    u32 matching = 0;
    u32 unused = 0;
    for (u32 slot = 0; slot < kMediumSlotCount; ++slot) {
        matching |= u32{cache.mediumUnits[slot] == units} << slot;
        unused |= u32{cache.mediumUnits[slot] == 0} << slot;
    }
    if (matching != 0)
        return &cache.mediumHeads[std::countr_zero(matching)];
    if (!forAdding || unused == 0)
        return nullptr;
    u32 slot = static_cast<u32>(std::countr_zero(unused));
    cache.mediumUnits[slot] = units;
    return &cache.mediumHeads[slot];
}

// False when the block does not fit the cache; true when it is cached (or was freed already).
bool DvScalableAllocator::cacheBlock(ThreadCache& cache, const LiveHeader& live, void* p) {
    using namespace scalable_heap;
    if (tryCacheSmallBlock(cache, live, p))
        return true;
    u32 state = live.state;
    u32 bytes = unitsOf(state) * kUnitBytes;
    u32 units = cachedListUnits(live);
    if (units <= kCacheMaxUnits)
        return makeRoomForSmall(cache, bytes) && tryCacheSmallBlock(cache, live, p);
    if (units > kMediumMaxUnits)
        return false;
    if (cache.mediumPauseBytes != 0) {
        cache.mediumPauseBytes -= bytes < cache.mediumPauseBytes ? bytes : cache.mediumPauseBytes;
        return false;
    }
    u32* list = cache.mediumBytes + bytes <= mMediumByteLimit ? cachedListOf(cache, units, true) : nullptr;
    if (list == nullptr) {
        if (!makeRoomForMedium(cache, bytes) || cache.mediumBytes + bytes > mMediumByteLimit)
            return false;
        list = cachedListOf(cache, units, true);
        if (list == nullptr)
            return false;
    }
    Headers headers{mRegionBase};
    u8* header = headers.address(live.ref);
    // Of two frees of one block racing, one caches it and the other finds it claimed.
    if (!exchangeWord(header + kState * 4, state, state | kCached)) {
        if (*list == 0)
            cache.mediumUnits[list - cache.mediumHeads] = 0;
        return true;
    }
    DV_HEAP_POISON(p, (live.requested + 7u) & ~7u);
    storeWord(header + kCacheLink * 4, *list);
    *list = live.ref;
    cache.cachedBytes += bytes;
    cache.mediumBytes += bytes;
    std::atomic<u32>& byManager = cache.cachedByManager[live.ident & 0x1F];
    byManager.store(byManager.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    cache.used.store(cache.used.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    return true;
}

// `block` has left its cache's list and goes back to its manager. `locked` is the manager whose lock
// the caller holds (null for none): consecutive blocks of one manager go back under one hold.
void DvScalableAllocator::returnCachedBlock(ThreadCache& cache, u32 block, Manager*& locked) {
    Headers headers{mRegionBase};
    u32 number = headers.manager(block);
    Manager& manager = mManagers[number - 1];
    if (&manager != locked) {
        if (locked != nullptr)
            leaveManager(*locked);
        enterManager(manager);
        locked = &manager;
    }
    u32 bytes = headers.units(block) * kUnitBytes;
    std::atomic<u32>& byManager = cache.cachedByManager[number];
    byManager.store(byManager.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    cache.cachedBytes -= bytes;
    // Blocks are cached without a look at their chunk: one that names none is no block of ours.
    if (chunkIsSound(block))
        returnToManager(manager, block);
}

// On the cache's own thread, or under the registry lock at the thread's end.
void DvScalableAllocator::returnCachedBlocks(ThreadCache& cache) {
    Headers headers{mRegionBase};
    Manager* locked = nullptr;
    auto returnList = [&](u32& head) {
        while (head != 0) {
            u32 block = head;
            head = headers.get(block, kCacheLink);
            returnCachedBlock(cache, block, locked);
        }
    };
    for (u32& head : cache.heads)
        returnList(head);
    for (u32 slot = 0; slot < kMediumSlotCount; ++slot) {
        returnList(cache.mediumHeads[slot]);
        cache.mediumUnits[slot] = 0;
    }
    if (locked != nullptr)
        leaveManager(*locked);
    cache.cachedBytes = 0;
    cache.mediumBytes = 0;
    cache.smallOverflowBytes = 0;
    cache.mediumOverflowBytes = 0;
}

// A small block found no room. Once the blocks sent away so add up to the cache's limit, the
// cache gives back the small blocks that no request has taken since it last did this: blocks of
// sizes the thread no longer asks for would otherwise keep the room, and every round of a steady
// workload that fits the cache would still send some of its blocks to the managers. Rare, so a
// walk over the cache costs little; true when `bytes` more now fit.
bool DvScalableAllocator::makeRoomForSmall(ThreadCache& cache, u32 bytes) {
    cache.smallOverflowBytes += bytes;
    if (cache.smallOverflowBytes < mCacheByteLimit || !cache.missedSinceRoom)
        return false;
    cache.smallOverflowBytes = 0;
    cache.missedSinceRoom = false;
    returnIdleSmallBlocks(cache);
    return cache.cachedBytes - cache.mediumBytes + bytes <= mCacheByteLimit;
}

// The same for the larger blocks, whose few sizes would otherwise stay taken by sizes the thread
// asked for once (a thread that ran a mix of ever-changing sizes would keep no larger block again).
bool DvScalableAllocator::makeRoomForMedium(ThreadCache& cache, u32 bytes) {
    cache.mediumOverflowBytes += bytes;
    if (cache.mediumOverflowBytes < mMediumByteLimit || !cache.missedSinceRoom)
        return false;
    cache.mediumOverflowBytes = 0;
    cache.missedSinceRoom = false;
    Headers headers{mRegionBase};
    Manager* locked = nullptr;
    for (u32 slot = 0; slot < kMediumSlotCount; ++slot) {
        u32& head = cache.mediumHeads[slot];
        u32 kept = 0; // the last block kept in this list
        for (u32 block = head; block != 0;) {
            u32 next = headers.get(block, kCacheLink);
            u32 state = headers.state(block);
            if ((state & kIdle) != 0) {
                if (kept == 0)
                    head = next;
                else
                    headers.set(kept, kCacheLink, next);
                cache.mediumBytes -= unitsOf(state) * kUnitBytes;
                cache.mediumIdleBytes += unitsOf(state) * kUnitBytes;
                returnCachedBlock(cache, block, locked);
            } else {
                headers.set(block, kState, state | kIdle);
                kept = block;
            }
            block = next;
        }
        if (head == 0)
            cache.mediumUnits[slot] = 0;
    }
    if (locked != nullptr)
        leaveManager(*locked);
    weighMediumBlocks(cache);
    return true;
}

// Once the larger blocks given back unused add up to a few times the cache's bound: when fewer
// than a quarter as many were taken, the thread's sizes rarely come again, and each such block
// would only wait here, kept from merging with its neighbours, until it goes back. The cache then
// keeps none for a while and tries again; a workload that takes them again ends the pauses.
void DvScalableAllocator::weighMediumBlocks(ThreadCache& cache) {
    constexpr u32 kWeighedBounds = 4;
    constexpr u32 kFirstPauseBounds = 16;
    constexpr u32 kLongestPauseBounds = 256;
    if (cache.mediumIdleBytes / kWeighedBounds < mMediumByteLimit)
        return;
    bool rarelyTaken = cache.mediumTakenBytes < cache.mediumIdleBytes / 4;
    cache.mediumIdleBytes = 0;
    cache.mediumTakenBytes = 0;
    if (!rarelyTaken) {
        cache.mediumPauseLength = 0;
        return;
    }
    cache.mediumPauseLength = cache.mediumPauseLength == 0
                                  ? kFirstPauseBounds
                                  : std::min(2 * cache.mediumPauseLength, kLongestPauseBounds);
    cache.mediumPauseBytes =
        static_cast<u32>(std::min<u64>(u64{cache.mediumPauseLength} * mMediumByteLimit, UINT32_MAX));
    // What it holds would rarely be taken either.
    Headers headers{mRegionBase};
    Manager* locked = nullptr;
    for (u32 slot = 0; slot < kMediumSlotCount; ++slot) {
        for (u32& head = cache.mediumHeads[slot]; head != 0;) {
            u32 block = head;
            head = headers.get(block, kCacheLink);
            cache.mediumBytes -= headers.units(block) * kUnitBytes;
            returnCachedBlock(cache, block, locked);
        }
        cache.mediumUnits[slot] = 0;
    }
    if (locked != nullptr)
        leaveManager(*locked);
}

// Blocks marked idle go back to their managers; the others are marked, for the next time.
void DvScalableAllocator::returnIdleSmallBlocks(ThreadCache& cache) {
    Headers headers{mRegionBase};
    Manager* locked = nullptr;
    for (u32& head : cache.heads) {
        u32 kept = 0; // the last block kept in this list
        for (u32 block = head; block != 0;) {
            u32 next = headers.get(block, kCacheLink);
            u32 state = headers.state(block);
            if ((state & kIdle) != 0) {
                if (kept == 0)
                    head = next;
                else
                    headers.set(kept, kCacheLink, next);
                returnCachedBlock(cache, block, locked);
            } else {
                headers.set(block, kState, state | kIdle);
                kept = block;
            }
            block = next;
        }
    }
    if (locked != nullptr)
        leaveManager(*locked);
}

void DvScalableAllocator::returnCallingThreadCache() {
    if (mCacheSerial == 0 || mListIndex >= kCacheSlotCount)
        return;
    const ThreadCacheSlot& slot = tCacheSlots[mListIndex];
    if (slot.serial == mCacheSerial) {
        returnCachedBlocks(*static_cast<ThreadCache*>(slot.cache));
        returnEmptyPages(*static_cast<ThreadCache*>(slot.cache));
    }
}

u32 DvScalableAllocator::threadCacheBytes() {
    if (mCacheSerial == 0 || mListIndex >= kCacheSlotCount)
        return 0;
    const ThreadCacheSlot& slot = tCacheSlots[mListIndex];
    return slot.serial == mCacheSerial ? static_cast<ThreadCache*>(slot.cache)->cachedBytes : 0;
}

// ---- Statistics ----

s64 DvScalableAllocator::sumUsedLocked() const {
    s64 sum = __atomic_load_n(&mSharedUsed, __ATOMIC_RELAXED);
    for (const ThreadCache* cache = mpCaches; cache != nullptr; cache = cache->next)
        sum += cache->used.load(std::memory_order_relaxed);
    return sum;
}

// A thread's highest share since the last read, together with the least of the other threads'
// shares then and now, is a sum the heap has held whenever the others did not dip and rise again in
// between (exact when only that thread moved). The peaks start again from here.
void DvScalableAllocator::raisePeakLocked(s64 sum) const {
    s64 best = sum;
    for (ThreadCache* cache = mpCaches; cache != nullptr; cache = cache->next) {
        s64 used = cache->used.load(std::memory_order_relaxed);
        s64 peak = cache->peak.load(std::memory_order_relaxed);
        s64 others = sum - used;
        if (peak > used) {
            s64 reached = (others < cache->othersAtRead ? others : cache->othersAtRead) + peak;
            if (reached > best)
                best = reached;
            cache->peak.store(used, std::memory_order_relaxed);
        }
        cache->othersAtRead = others;
    }
    u32* maxUsed = const_cast<u32*>(&mMaxUsedSize);
    u32 shown = clampedBytes(best);
    u32 recorded = __atomic_load_n(maxUsed, __ATOMIC_RELAXED);
    while (recorded < shown && !__atomic_compare_exchange_n(maxUsed, &recorded, shown, true, __ATOMIC_RELAXED,
                                                            __ATOMIC_RELAXED)) {
    }
}

u32 DvScalableAllocator::usedSize() const {
    port::ScopedLock lock(gCacheRegistryLock);
    s64 sum = sumUsedLocked();
    raisePeakLocked(sum);
    u32 shown = clampedBytes(sum);
    // The reflected field shows the last sum read.
    __atomic_store_n(const_cast<u32*>(&mUsedSize), shown, __ATOMIC_RELAXED);
    return shown;
}

u32 DvScalableAllocator::maxUsedSize() const {
    port::ScopedLock lock(gCacheRegistryLock);
    raisePeakLocked(sumUsedLocked());
    return __atomic_load_n(&mMaxUsedSize, __ATOMIC_RELAXED);
}

u32 DvScalableAllocator::managerBytesInUse(u32 number) const {
    if (number < 1 || number > kMaxManagers)
        return 0;
    s64 bytes = __atomic_load_n(&mManagers[number - 1].bytesInUse, __ATOMIC_RELAXED);
    bytes += pageBytesInUse(number) + __atomic_load_n(&mPageLiveShared[number], __ATOMIC_RELAXED);
    port::ScopedLock lock(gCacheRegistryLock);
    for (const ThreadCache* cache = mpCaches; cache != nullptr; cache = cache->next) {
        bytes -= cache->cachedByManager[number].load(std::memory_order_relaxed);
        bytes += cache->pageLive[number].load(std::memory_order_relaxed);
    }
    return clampedBytes(bytes);
}
