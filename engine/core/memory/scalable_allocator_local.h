#pragma once

// The header layout of the scalable heap and the thread cache's record, shared by
// scalable_allocator.cpp (managers and root) and scalable_allocator_cache.cpp (thread caches).

#include "engine/core/memory/scalable_allocator.h"
#include "port/sys/thread.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define DV_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_HEAP_ASAN 1
#endif
#endif

#if defined(DV_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
// Header words are read and written only through the accessors below, which the sanitizer does not
// check: headers stay poisoned for every other access, and no thread has to unpoison a header that
// another thread's manager or the root may be touching at the same time.
#define DV_HEAP_UNCHECKED __attribute__((no_sanitize_address, noinline))
#define DV_HEAP_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define DV_HEAP_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define DV_HEAP_UNCHECKED
#define DV_HEAP_POISON(address, bytes) ((void)(address), (void)(bytes))
#define DV_HEAP_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

#if defined(__SANITIZE_THREAD__)
#define DV_HEAP_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DV_HEAP_TSAN 1
#endif
#endif

// Layout of the 48-byte header shared by chunks and the blocks inside them: twelve u32 words.
//
// Links (list links, address-order links, a block's chunk) are header references, not pointers:
// a reference is (header offset in the region / 16) + 1, so 0 means "none" and can never be taken
// for the header at the start of the region. Regions stay below 2 GiB, so a reference always fits.
namespace scalable_heap {

enum HeaderWord : u32 {
    kSpare0 = 0,
    kOwner = 1,     // a block's chunk; 0 for a chunk
    kLiveCount = 2, // a chunk's live blocks
    kSpare3 = 3,
    // A block in a manager's free list: its position in the list's order array.
    kOrderPosition = 3,
    kTowardOneEnd = 4,
    kTowardOtherEnd = 5,
    kNextInAddress = 6,
    kPrevInAddress = 7,
    kState = 8,    // bit 0 in use, bits 1-27 size in units, bits 28-29 kind, bits 30-31 kept
    kIdentity = 9, // bits 0-4 manager number (0 = root), bits 24-29 allocator list index
    kRequested = 10,
    // While a block is cached it has no request: the word holds the next block of its cache list,
    // on the same 16 bytes as the state the cache reads and the distance word it writes.
    kCacheLink = 10,
    kSpare11 = 11,
    // A chunk has no data, so its word 11 is free: the manager's free list that its blocks join.
    kChunkList = 11,
    kHeaderWordCount = 12,
};

constexpr u32 kHeaderUnits = 3;
constexpr u32 kInUse = 1u;
constexpr u32 kSizeMask = 0x7FFFFFFu;
constexpr u32 kKindShift = 28;
constexpr u32 kKindMask = 3u << kKindShift;
// One of the kept bits: the block is freed but held in a thread cache, so its manager still counts
// it in use. A free that finds it set is a second free and is ignored.
constexpr u32 kCached = 1u << 30;
// The other kept bit, on cached blocks only: the block already lay in its cache when the cache
// last made room, and nothing has taken it since.
constexpr u32 kIdle = 1u << 31;

// Kinds: inside a chunk 0 is the untouched remainder, 1 a block used before (live or free);
// a chunk has 1 in the root and 2 in a manager.
constexpr u32 kUntouched = 0;
constexpr u32 kUsedBefore = 1;
constexpr u32 kRootChunk = 1;
constexpr u32 kManagerChunk = 2;

// With alignment 16 the data starts right after the header.
constexpr u32 kPlainDataOffset = DvScalableAllocator::kHeaderBytes;

// Splits leave remainders of at least this many units inside a chunk, so a block taken from a free
// one may be up to 3 units larger than its request needs.
constexpr u32 kMinimumSplitUnits = 4;

// Blocks of up to this many units (header included, 1 KiB) are kept in thread caches by size.
constexpr u32 kCacheMaxUnits = 64;
// A thread keeps at most this much of them per heap, and at most 1/64 of the region.
constexpr u32 kCacheMaxBytes = 64 * 1024;
// Larger blocks, for requests of up to 64 KiB, are kept too, in a few lists of one size each.
constexpr u32 kMediumMaxUnits = 65536 / 16 + 8;
constexpr u32 kMediumSlotCount = 32;
// A thread keeps at most this much of those per heap, and at most 1/64 of the region.
constexpr u32 kMediumMaxBytes = 1024 * 1024;

// Page blocks: sizes from the smallest block (5 units) to 36 units (512 bytes a slot), one page
// class a size in units. A slot holds a block's data only: (units - 4) * 16 bytes, which is at
// least the request and its extra bytes.
constexpr u32 kPageMinUnits = 5;
constexpr u32 kPageMaxUnits = 36;
constexpr u32 kPageClassCount = kPageMaxUnits - kPageMinUnits + 1;
// Pages are used in heaps of at least this much with power-of-two granules of 16-128 KiB: a thread
// holds a page of each size it asks for, which smaller heaps cannot spare.
constexpr u32 kPagedMinRegionBytes = 16u << 20;
constexpr u32 kPageMinShift = 14;
constexpr u32 kPageMaxShift = 17;
// In a page's list of other threads' frees: the page's cache has no thread (its frees go to the
// page on the spot, under the left pages' lock).
constexpr u32 kPageLeft = 1u << 31;
// A page slot's state byte: free, or out (its slack + 1, at most 24), with this bit added while
// another thread's free of it waits for the owner.
constexpr u8 kSlotFree = 0;
constexpr u8 kSlotFreedRemotely = 0x80;
// A page's owner token while no thread holds its cache; no thread has it.
constexpr u64 kNoOwnerToken = ~u64{0};

inline u32 pageSlotBytes(u32 units) {
    return (units - 4) * DvScalableAllocator::kUnitBytes;
}

// Header words may be read by a thread that does not hold the block's manager lock (a cached
// block's link and requested size are written by its cache's thread alone, while a manager may
// update the address links of its neighbours): every word is accessed atomically.
DV_HEAP_UNCHECKED inline u32 loadWord(const u8* address) {
    return __atomic_load_n(reinterpret_cast<const u32*>(address), __ATOMIC_RELAXED);
}

DV_HEAP_UNCHECKED inline void storeWord(u8* address, u32 value) {
    __atomic_store_n(reinterpret_cast<u32*>(address), value, __ATOMIC_RELAXED);
}

// Replaces a word that still holds `expected` by `desired`; false when another thread changed it
// first.
DV_HEAP_UNCHECKED inline bool exchangeWord(u8* address, u32 expected, u32 desired) {
    return __atomic_compare_exchange_n(reinterpret_cast<u32*>(address), &expected, desired, false,
                                       __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

// Counters that one thread writes and others only read (a page's live count, a thread's share of
// the statistics). On x86-64 the change is one add to memory: a reader sees the value before or
// after it, and the writer's next change needs no load. Elsewhere, and under the thread sanitizer
// (which does not see into the add), a relaxed load and store.
#if defined(__x86_64__) && !defined(DV_HEAP_TSAN)
inline void ownerAdd(u32* word, u32 delta) {
    asm volatile("addl %1, %0" : "+m"(*word) : "ri"(delta));
}
inline void ownerSubtract(s64* word, s64 delta) {
    asm volatile("subq %1, %0" : "+m"(*word) : "re"(delta));
}
// Lowers the word by one; true when it held at most 1 as a signed number before (0 after, or the top
// bit set).
inline bool ownerDecrementToZeroOrTop(u32* word) {
    bool atMostOne;
    asm volatile("subl $1, %0" : "+m"(*word), "=@ccle"(atMostOne));
    return atMostOne;
}
#else
inline void ownerAdd(u32* word, u32 delta) {
    __atomic_store_n(word, __atomic_load_n(word, __ATOMIC_RELAXED) + delta, __ATOMIC_RELAXED);
}
inline void ownerSubtract(s64* word, s64 delta) {
    __atomic_store_n(word, __atomic_load_n(word, __ATOMIC_RELAXED) - delta, __ATOMIC_RELAXED);
}
inline bool ownerDecrementToZeroOrTop(u32* word) {
    u32 was = __atomic_load_n(word, __ATOMIC_RELAXED);
    __atomic_store_n(word, was - 1, __ATOMIC_RELAXED);
    return static_cast<s32>(was) <= 1;
}
#endif
// The same on an atomic counter of the thread cache.
static_assert(sizeof(std::atomic<s64>) == sizeof(s64) && std::atomic<s64>::is_always_lock_free);
inline void ownerSubtract(std::atomic<s64>& counter, s64 delta) {
    ownerSubtract(reinterpret_cast<s64*>(&counter), delta);
}

inline u32 unitsOf(u32 state) {
    return (state >> 1) & kSizeMask;
}
inline u32 blockKindOf(u32 state) {
    return (state & kKindMask) >> kKindShift;
}
inline u32 withSize(u32 state, u32 units) {
    return (state & ~(kSizeMask << 1)) | ((units & kSizeMask) << 1);
}
inline u32 withKind(u32 state, u32 kind) {
    return (state & ~kKindMask) | (kind << kKindShift);
}
inline u32 identityWord(u32 manager, u32 listIndex) {
    return (manager & 0x1F) | ((listIndex & 0x3F) << 24);
}

// Units of a block for `size` bytes (at most 64 KiB and a little) at alignment 16 with `extra` bytes:
// blockUnitsFor's sum, in 32 bits.
inline u32 cachedUnitsFor(u32 size, u32 extra) {
    return (size + extra + 2 * DvScalableAllocator::kUnitBytes - 1) / DvScalableAllocator::kUnitBytes +
           kHeaderUnits;
}

// Units of a block for `size` bytes at `alignment` (at least 16) with `extra` bytes: the data
// rounded to the alignment, plus the header.
inline u64 blockUnitsFor(u32 size, u32 alignment, u32 extra) {
    u64 bytes = (u64{size} + extra + 2 * u64{alignment} - 1) & ~(u64{alignment} - 1);
    return bytes / DvScalableAllocator::kUnitBytes + kHeaderUnits;
}

// Holds a manager or root lock for a scope.
class BriefLock {
public:
    explicit BriefLock(DvScalableAllocator::HeapLock& lock) : mLock(lock) { lock.enter(); }
    ~BriefLock() { mLock.leave(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

private:
    DvScalableAllocator::HeapLock& mLock;
};

// The view of one region's headers.
struct Headers {
    u8* base;

    u8* address(u32 ref) const { return base + size_t{ref - 1} * DvScalableAllocator::kUnitBytes; }
    u32 ref(const u8* header) const {
        return static_cast<u32>(static_cast<size_t>(header - base) / DvScalableAllocator::kUnitBytes) + 1;
    }
    u32 get(u32 ref, u32 word) const { return loadWord(address(ref) + word * 4); }
    void set(u32 ref, u32 word, u32 value) const { storeWord(address(ref) + word * 4, value); }

    u32 state(u32 ref) const { return get(ref, kState); }
    u32 units(u32 ref) const { return unitsOf(state(ref)); }
    u32 kind(u32 ref) const { return blockKindOf(state(ref)); }
    bool inUse(u32 ref) const { return (state(ref) & kInUse) != 0; }
    u32 manager(u32 ref) const { return get(ref, kIdentity) & 0x1F; }
    void setUnits(u32 ref, u32 units) const { set(ref, kState, withSize(state(ref), units)); }
    void setKind(u32 ref, u32 kind) const { set(ref, kState, withKind(state(ref), kind)); }
    void setInUse(u32 ref, bool inUse) const {
        set(ref, kState, inUse ? (state(ref) | kInUse) : (state(ref) & ~kInUse));
    }
    // Asks for a header's lines ahead of a write to it: the headers a step writes lie far apart,
    // and fetched together they cost about one miss instead of one each. 0 asks for nothing; a
    // prefetch never faults, so a reference past the region does no harm.
    void prefetch(u32 ref) const {
        if (ref == 0)
            return;
        const u8* header = address(ref);
        __builtin_prefetch(header, 1);
        __builtin_prefetch(header + DvScalableAllocator::kHeaderBytes - 4, 1);
    }
    // Links `added` after `ref` in address order.
    void linkAfter(u32 ref, u32 added) const {
        u32 next = get(ref, kNextInAddress);
        set(added, kNextInAddress, next);
        set(added, kPrevInAddress, ref);
        if (next != 0)
            set(next, kPrevInAddress, added);
        set(ref, kNextInAddress, added);
    }
    // `ref` takes over its address-order follower `next`.
    void absorbNext(u32 ref, u32 next) const {
        setUnits(ref, units(ref) + units(next));
        u32 after = get(next, kNextInAddress);
        set(ref, kNextInAddress, after);
        if (after != 0)
            set(after, kPrevInAddress, ref);
    }
};

} // namespace scalable_heap

class DvScalableAllocator::ManagerHold {
public:
    ManagerHold(DvScalableAllocator& heap, Manager& manager) : mHeap(heap), mManager(manager) {
        heap.enterManager(manager);
    }
    ~ManagerHold() { mHeap.leaveManager(mManager); }
    ManagerHold(const ManagerHold&) = delete;
    ManagerHold& operator=(const ManagerHold&) = delete;

private:
    DvScalableAllocator& mHeap;
    Manager& mManager;
};

// One thread's cache of one heap: freed small blocks by their exact size in units, and the
// thread's share of the heap's statistics. Written by its thread alone; the statistics fields are
// read (and the peak lowered) by any thread under the cache registry lock. Lives until its heap's
// region is released; a thread that ends gives its blocks back and leaves it for the next thread.
struct DvScalableAllocator::ThreadCache {
    // Heads of the block lists by size in units (references, linked through kCacheLink).
    u32 heads[scalable_heap::kCacheMaxUnits + 1];
    // Lists of larger blocks: the size in units of each (0 for a slot not in use) and its head.
    u32 mediumUnits[scalable_heap::kMediumSlotCount];
    u32 mediumHeads[scalable_heap::kMediumSlotCount];
    // Bytes held in all lists, and the part of them in the larger blocks' lists.
    u32 cachedBytes;
    u32 mediumBytes;
    // Bytes of small blocks sent to the managers for want of room since the cache last made room.
    u32 smallOverflowBytes;
    // The same for the larger blocks.
    u32 mediumOverflowBytes;
    // Larger blocks taken from the cache, and those it gave back unused, since it last weighed the
    // two (bytes). A thread whose sizes rarely come again stops caching larger blocks for a while
    // (`mediumPauseBytes` of frees), each pause in a row twice as long (`mediumPauseLength`).
    u32 mediumTakenBytes;
    u32 mediumIdleBytes;
    u32 mediumPauseBytes;
    u32 mediumPauseLength;
    // A request missed the cache since it last made room: only then can a block it holds have
    // waited through a round of requests (a run of frees alone marks and makes room once).
    bool missedSinceRoom;
    // Bytes of this thread's allocations less its frees (negative when it frees blocks that other
    // threads allocated), and the highest value since the statistics were last read.
    std::atomic<s64> used;
    std::atomic<s64> peak;
    // Bytes held here by manager number: still in use for the manager, free for the statistics.
    std::atomic<u32> cachedByManager[kMaxManagers + 1];
    // The other threads' shares at the last read (under the registry lock).
    s64 othersAtRead;
    ThreadCache* next; // the heap's list of caches
    u32 lane;          // the small-block lane its thread carves from (0-based)
    // The manager choice's counter, the thread's own: a shared one is a line every request writes.
    u32 choiceCounter;
    // The manager its thread's requests of 64 bytes and more go to first, once the manager chosen
    // for one of them was found busy; 0 until then.
    u32 homeManager;
    bool held; // a thread has it
    // Pages by class: those with room, the one in use first, and those found full.
    Page* pages[scalable_heap::kPageClassCount];
    // By class: the page in use, or sNoPage when there is none (a request reads it without a test).
    Page* serving[scalable_heap::kPageClassCount];
    Page* fullPages[scalable_heap::kPageClassCount];
    // By class: another thread freed into a page whose list of such frees was empty.
    std::atomic<bool> remoteFreed[scalable_heap::kPageClassCount];
    // By manager number: bytes of page blocks this thread freed into other threads' pages (their
    // pages still count them), less those this thread collected from the lists of its own pages.
    std::atomic<s64> pageLive[kMaxManagers + 1];
};

// A page of small blocks of one size, at the start of its granule-sized chunk, after the chunk's
// header; then a state byte for every 16 bytes of the page up to its slots' end, and the slots. The first
// line is written by its owner alone; other threads' frees write the second.
//
// Slots are named by their place: the distance of their first byte from the page's record, never
// 0. A free finds its slot's state from that place with a shift; places inside a slot have state
// bytes that stay kSlotFree, so a pointer into a slot is refused as a free slot would be.
struct DvScalableAllocator::Page {
    u32 localFree; // the first free slot's place, 0 for none, linked through the free slots' first words
    // Slots never handed out: how many, and the next one. Pages hand them out from different
    // places, so that the slots pages use most do not meet in the same cache sets.
    u32 freshLeft;
    u32 nextFresh;
    // Slots out, those other threads freed counted until they are collected; kPageFull added while
    // the page is in its cache's list of full pages, so one test after a free catches both.
    u32 liveWord;
    u32 slotCount;
    u32 slotBytes;
    u32 slotsBegin;   // the first slot's place
    u32 nominalBytes; // of the block a manager would cut for a slot's request
    u32 cellLimit;    // the slots' end in cells of 16 bytes: no slot lies at this cell or beyond
    u8 outBase;       // slotBytes + 1, kept in a byte: a slot's state while out is this less the request
    u8 spare[3];
    u16 manager;
    u8 pageClass;
    bool full;     // in its cache's list of full pages
    u32 spanBytes; // slotCount * slotBytes
    // The thread that holds the owner's cache (scalable_heap::tPageOwnerToken), kNoOwnerToken while
    // none does: a free that finds its own token here is the owner's.
    u64 ownerToken;
    ThreadCache* owner;
    Page* prev;
    Page* next;
    // Slots freed by other threads: the first one's place, linked through their first words;
    // kPageLeft while the page's cache has no thread.
    std::atomic<u32> remoteHead;
    u32 reciprocal; // ceil(2^32 / slotBytes): a slot's number from its offset
    u8 gap[40];

    static constexpr u32 kPageFull = 1u << 31;

    // A slot's state: kSlotFree, its bytes beyond the request + 1 while it is out, and kSlotFreedRemotely
    // added once another thread freed it (until its owner collects it). The owner's free and
    // request read and write it with plain stores; other threads' frees claim it with one exchange.
    u8* states() { return reinterpret_cast<u8*>(this + 1); }
    u8* stateAt(size_t place) { return states() + (place >> 4); }
    u8 state(size_t place) { return __atomic_load_n(stateAt(place), __ATOMIC_RELAXED); }
    void setState(size_t place, u8 state) { __atomic_store_n(stateAt(place), state, __ATOMIC_RELAXED); }
    u32 placeOf(u32 number) const { return slotsBegin + number * slotBytes; }
    u8* at(size_t place) { return reinterpret_cast<u8*>(this) + place; }
    // The place of `p`, which callers check against the slots' span through cellOf.
    size_t placeOfAddress(const void* p) const {
        return static_cast<size_t>(static_cast<const u8*>(p) - reinterpret_cast<const u8*>(this));
    }
    // The state cell of a place, or one at cellLimit or beyond when the place has no state byte of
    // its own: in front of the record the difference wraps round, and a place that is not a multiple
    // of 16 (inside a slot's first cell) rotates its low bits to the top. Cells in front of the slots
    // and inside them keep the state kSlotFree.
    static size_t cellOf(size_t place) { return std::rotr(place, 4); }
    bool hasCell(size_t cell) const { return cell < cellLimit; }
    static bool liveState(u8 state) {
        return static_cast<u8>(state - 1) < scalable_heap::kSlotFreedRemotely - 1;
    }
    // Out and not freed by another thread.
    bool isLive(size_t place) { return liveState(state(place)); }
    u32 live() const { return __atomic_load_n(&liveWord, __ATOMIC_RELAXED) & ~kPageFull; }
    // Written by the owner (or under the left pages' lock); read by the statistics.
    void setLiveWord(u32 word) { __atomic_store_n(&liveWord, word, __ATOMIC_RELAXED); }
    void setFull(bool isFull) {
        full = isFull;
        setLiveWord(isFull ? liveWord | kPageFull : liveWord & ~kPageFull);
    }
};

namespace scalable_heap {

constexpr u32 kCacheSlotCount = kRegisteredAllocatorCapacity;

// A thread's cache of the heap at one list index, tagged with the region's serial.
struct ThreadCacheSlot {
    u64 serial;
    void* cache; // DvScalableAllocator::ThreadCache
};
extern constinit thread_local ThreadCacheSlot tCacheSlots[kCacheSlotCount];
// The calling thread's token for the pages of the caches it holds: given at its first cache, never
// given to another thread; 0 until then.
extern constinit thread_local u64 tPageOwnerToken;

} // namespace scalable_heap

// The calls below are every request's first steps: kept inline, in one place for both files.
#define DV_HEAP_HOT [[gnu::always_inline]]

DV_HEAP_HOT inline DvScalableAllocator::ThreadCache* DvScalableAllocator::threadCache() {
    u32 index = mListIndex;
    if (mCacheSerial == 0 || index >= scalable_heap::kCacheSlotCount)
        return nullptr;
    const scalable_heap::ThreadCacheSlot& slot = scalable_heap::tCacheSlots[index];
    if (slot.serial == mCacheSerial) [[likely]]
        return static_cast<ThreadCache*>(slot.cache);
    return claimThreadCache();
}

DV_HEAP_HOT inline DvScalableAllocator::ThreadCache* DvScalableAllocator::knownThreadCache() const {
    u32 index = mListIndex;
    if (index >= scalable_heap::kCacheSlotCount)
        return nullptr;
    const scalable_heap::ThreadCacheSlot& slot = scalable_heap::tCacheSlots[index];
    // Without caches the serial is 0, which no slot in use holds.
    if (slot.serial != mCacheSerial || mCacheSerial == 0) [[unlikely]]
        return nullptr;
    return static_cast<ThreadCache*>(slot.cache);
}

// The header of a live block of this heap, found through the distance word in front of `p`; 0 for
// anything else. A pointer into the region that this heap did not hand out (a stale pointer of an
// earlier heap that sat at the same addresses, say) fails one of the checks and is left alone.
// These checks read only the 16 bytes in front of the data; chunkIsSound adds the block's chunk.
DV_HEAP_HOT inline u32 DvScalableAllocator::liveHeaderOf(const void* p) const {
    LiveHeader live;
    return readLiveHeader(p, live) ? live.ref : 0;
}

// liveHeaderOf, keeping the header words it read for the caller.
DV_HEAP_HOT inline bool DvScalableAllocator::readLiveHeader(const void* p, LiveHeader& live) const {
    using namespace scalable_heap;
    const u8* data = static_cast<const u8*>(p);
    if (!inRegion(p) || (reinterpret_cast<uintptr_t>(data) & 15) != 0)
        return false;
    size_t offset = static_cast<size_t>(data - mRegionBase);
    if (offset < kHeaderBytes)
        return false;
    u32 distance = loadWord(data - 4);
    if (distance < kHeaderBytes || distance > offset || (distance & 15) != 0)
        return false;
    Headers headers{mRegionBase};
    u32 block = headers.ref(data - distance);
    const u8* header = headers.address(block);
    u32 state = loadWord(header + kState * 4);
    u32 ident = loadWord(header + kIdentity * 4);
    // In use, not cached, used-before kind; a manager of this heap; this heap's list index.
    if ((state & (kInUse | kCached | kKindMask)) != (kInUse | (kUsedBefore << kKindShift)) ||
        (ident & 0x1F) - 1 >= mManagerCount || ((ident >> 24) & 0x3F) != (mListIndex & 0x3F))
        return false;
    u64 end = u64{block - 1 + unitsOf(state)} * kUnitBytes;
    u32 requested = loadWord(header + kRequested * 4);
    if (end > static_cast<u64>(mRegionEnd - mRegionBase) || offset + requested > end)
        return false;
    live = LiveHeader{block, state, ident, requested};
    return true;
}

// A block's chunk lies before it. Checked before anything follows the link (the manager's
// path); a thread cache never reads it.
inline bool DvScalableAllocator::chunkIsSound(u32 block) const {
    u32 chunk = scalable_heap::Headers{mRegionBase}.get(block, scalable_heap::kOwner);
    return chunk != 0 && chunk < block;
}

// Under no lock: the block is this thread's, and its manager counts it in use all along.
DV_HEAP_HOT inline void* DvScalableAllocator::takeCached(ThreadCache& cache, u32 units, u32 size) {
    using namespace scalable_heap;
    // Larger sizes are looked up among the cache's few lists only when it holds any.
    u32* list = units <= kCacheMaxUnits  ? &cache.heads[units]
                : cache.mediumBytes != 0 ? cachedListOf(cache, units, false)
                                         : nullptr;
    if (list == nullptr || *list == 0)
        return nullptr;
    u32 block = *list;
    Headers headers{mRegionBase};
    u8* header = headers.address(block);
    *list = loadWord(header + kCacheLink * 4);
    // The block may be a few units larger than the list's size.
    u32 state = loadWord(header + kState * 4);
    u32 bytes = unitsOf(state) * kUnitBytes;
    cache.cachedBytes -= bytes;
    if (units > kCacheMaxUnits) {
        cache.mediumBytes -= bytes;
        cache.mediumTakenBytes += bytes;
        // An emptied slot is free for another size.
        if (*list == 0)
            cache.mediumUnits[list - cache.mediumHeads] = 0;
    }
    std::atomic<u32>& byManager = cache.cachedByManager[loadWord(header + kIdentity * 4) & 0x1F];
    byManager.store(byManager.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    storeWord(header + kState * 4, state & ~(kCached | kIdle));
    storeWord(header + kRequested * 4, size);
    u8* data = header + kPlainDataOffset;
    storeWord(data - 4, kPlainDataOffset);
    s64 used = cache.used.load(std::memory_order_relaxed) + bytes;
    cache.used.store(used, std::memory_order_relaxed);
    if (used > cache.peak.load(std::memory_order_relaxed))
        cache.peak.store(used, std::memory_order_relaxed);
    DV_HEAP_UNPOISON(data, size);
    return data;
}

// A small block of a thread that has a cache, when its list has one; else whatever the other paths
// give.
DV_HEAP_HOT inline void* DvScalableAllocator::allocateCached(u32 size, u32 alignment) {
    using namespace scalable_heap;
    // Page blocks: with pages there are caches, so the list index has a slot.
    if (alignment <= kUnitBytes && size < mPagedSizeLimit) [[likely]] {
        const ThreadCacheSlot& slot = tCacheSlots[mListIndex];
        if (slot.serial == mCacheSerial) [[likely]] {
            auto* cache = static_cast<ThreadCache*>(slot.cache);
            // cachedUnitsFor(size, mExtraBytes) - kPageMinUnits, in two steps.
            Page* page = cache->serving[(size + mExtraBytes - 1) / kUnitBytes];
            // A slot freed before first: the page's first line then serves the request alone.
            if (page->localFree != 0) [[likely]]
                return takePageSlot(*cache, *page, size);
            if (page->freshLeft != 0)
                return takePageSlot(*cache, *page, size);
        }
        return allocateUncached(size, alignment);
    }
    ThreadCache* cache = knownThreadCache();
    // The size is bounded before its units are worked out in 32 bits.
    if (cache != nullptr && alignment <= kUnitBytes && size <= kCacheMaxUnits * kUnitBytes) [[likely]] {
        u32 units = cachedUnitsFor(size, mExtraBytes);
        if (units <= kCacheMaxUnits && cache->heads[units] != 0) [[likely]]
            return takeCached(*cache, units, size);
    }
    return allocateUncached(size, alignment);
}

// The record of a page: on the first cache line after its chunk's header, further on by up to 7 steps of 256
// bytes (by the page's place), so that the records of pages do not all meet in the same cache sets.
constexpr size_t kPageRecordStart = 64;
static_assert(kPageRecordStart >= DvScalableAllocator::kHeaderBytes);
inline size_t pageRecordOffset(size_t index, u32 shift) {
    return (index << shift) + kPageRecordStart + ((index & 7) << 8);
}

// The page of a granule of the region; null when it is none.
DV_HEAP_HOT inline DvScalableAllocator::Page* DvScalableAllocator::pageAt(size_t offset) const {
    Page* page = __atomic_load_n(&mPageTable[offset >> mPageShift], __ATOMIC_ACQUIRE);
    return page != &sNoPage ? page : nullptr;
}

// The slot of `page` that starts at `p`, or kNoSlot (in front of the slots, past them, or inside
// one): no block of this heap starts there.
namespace scalable_heap {
constexpr u32 kNoSlot = ~0u;
} // namespace scalable_heap
namespace scalable_heap {
// The slot that starts `fromSlots` bytes after the first, or kNoSlot, from one product: with
// `reciprocal` ceil(2^32 / slot bytes), offsets below 2^17 and slots of at most 512 bytes, the
// high word of offset * reciprocal is the slot's number, and the low word is below the
// reciprocal exactly when the offset is a whole number of slots.
static_assert(kPageMaxShift <= 17 && (kPageMaxUnits - 4) * DvScalableAllocator::kUnitBytes <= 512);
static_assert(kPageClassCount <= 256); // a page's class fits its byte
inline u32 slotReciprocal(u32 slotBytes) {
    return static_cast<u32>(((u64{1} << 32) + slotBytes - 1) / slotBytes);
}
DV_HEAP_HOT inline u32 slotNumberAt(size_t fromSlots, u32 spanBytes, u32 reciprocal) {
    if (fromSlots >= spanBytes)
        return kNoSlot;
    u64 product = u64{static_cast<u32>(fromSlots)} * reciprocal;
    return static_cast<u32>(product) < reciprocal ? static_cast<u32>(product >> 32) : kNoSlot;
}
} // namespace scalable_heap
DV_HEAP_HOT inline u32 DvScalableAllocator::slotAt(const Page& page, const void* p) {
    // In front of the slots the difference wraps round to a large one.
    size_t fromSlots = page.placeOfAddress(p) - page.slotsBegin;
    return scalable_heap::slotNumberAt(fromSlots, page.spanBytes, page.reciprocal);
}

// The page of an address in the region; null when it lies in no page. `slot` as slotAt gives it.
DV_HEAP_HOT inline DvScalableAllocator::Page* DvScalableAllocator::pageOf(const void* p, u32& slot) const {
    size_t offset = static_cast<size_t>(static_cast<const u8*>(p) - mRegionBase);
    if (offset >= mPagedSpan)
        return nullptr;
    Page* page = pageAt(offset);
    if (page != nullptr)
        slot = slotAt(*page, p);
    return page;
}

// Under no lock: the page is the calling thread's.
DV_HEAP_HOT inline void* DvScalableAllocator::takePageSlot(ThreadCache& cache, Page& page, u32 size) {
    using namespace scalable_heap;
    u32 place = page.localFree;
    u8* data;
    if (place != 0) {
        data = page.at(place);
        page.localFree = loadWord(data);
    } else {
        u32 number = page.nextFresh;
        page.nextFresh = number + 1 == page.slotCount ? 0 : number + 1;
        --page.freshLeft;
        place = page.placeOf(number);
        data = page.at(place);
    }
    page.setState(place, static_cast<u8>(page.outBase - size));
    ownerAdd(&page.liveWord, 1);
    s64 used = cache.used.load(std::memory_order_relaxed) + page.nominalBytes;
    cache.used.store(used, std::memory_order_relaxed);
    if (used > cache.peak.load(std::memory_order_relaxed))
        cache.peak.store(used, std::memory_order_relaxed);
    DV_HEAP_UNPOISON(data, size);
    return data;
}

// A block of `page`: into it on the spot when the page is the calling thread's; else handed to its
// owner. Anything else, a second free among them, changes nothing; an address of a granule that is
// no page (sNoPage) is freed through its header.
DV_HEAP_HOT inline void DvScalableAllocator::freeInPage(Page& page, void* p) {
    using namespace scalable_heap;
    size_t place = page.placeOfAddress(p);
    size_t cell = Page::cellOf(place);
    if (!page.hasCell(cell)) [[unlikely]] {
        if (&page == &sNoPage)
            freeWithHeader(p);
        return;
    }
    if (__atomic_load_n(&page.ownerToken, __ATOMIC_RELAXED) != tPageOwnerToken) [[unlikely]] {
        freeToOtherThreadsPage(page, static_cast<u32>(place), p, knownThreadCache());
        return;
    }
    // Freed already (by this thread, or by another one and not collected yet), or inside a slot.
    u8* state = page.states() + cell;
    if (!Page::liveState(__atomic_load_n(state, __ATOMIC_RELAXED))) [[unlikely]]
        return;
    __atomic_store_n(state, kSlotFree, __ATOMIC_RELAXED);
    DV_HEAP_POISON(p, page.slotBytes);
    storeWord(static_cast<u8*>(p), page.localFree);
    page.localFree = static_cast<u32>(place);
    ThreadCache& cache = *page.owner;
    ownerSubtract(cache.used, page.nominalBytes);
    // The page emptied, or it was full: its word is kPageFull or more then.
    if (ownerDecrementToZeroOrTop(&page.liveWord)) [[unlikely]]
        pageAfterFree(cache, page);
}

// The size in units of the cache list a freed block joins. A block the manager could not trim to
// its request (or rounded up the same way) is listed under the size its request needs: under its
// own, no request of that size would ever ask for it, and such blocks would fill the cache with
// blocks that serve nothing.
DV_HEAP_HOT inline u32 DvScalableAllocator::cachedListUnits(const LiveHeader& live) const {
    using namespace scalable_heap;
    u32 units = unitsOf(live.state);
    if (live.requested <= kMediumMaxUnits * kUnitBytes) {
        u32 needed = cachedUnitsFor(live.requested, mExtraBytes);
        if (needed <= units && units - needed < kMinimumSplitUnits)
            return needed;
    }
    return units;
}

// Caches a small block when there is room; true when it is cached (or was freed already). False,
// with nothing changed, for any other block and when the cache is full.
DV_HEAP_HOT inline bool DvScalableAllocator::tryCacheSmallBlock(ThreadCache& cache, const LiveHeader& live,
                                                                void* p) {
    using namespace scalable_heap;
    u32 state = live.state;
    u32 bytes = unitsOf(state) * kUnitBytes;
    u32 units = cachedListUnits(live);
    if (units > kCacheMaxUnits || cache.cachedBytes - cache.mediumBytes + bytes > mCacheByteLimit)
        return false;
    // Requests of those sizes take page blocks: such a block would wait here for nothing.
    if (mPageShift != 0 && units <= kPageMaxUnits)
        return false;
    u8* header = Headers{mRegionBase}.address(live.ref);
    // Of two frees of one block racing, one caches it and the other finds it claimed.
    if (!exchangeWord(header + kState * 4, state, state | kCached))
        return true;
    DV_HEAP_POISON(p, (live.requested + 7u) & ~7u);
    u32* list = &cache.heads[units];
    storeWord(header + kCacheLink * 4, *list);
    *list = live.ref;
    cache.cachedBytes += bytes;
    std::atomic<u32>& byManager = cache.cachedByManager[live.ident & 0x1F];
    byManager.store(byManager.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    cache.used.store(cache.used.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    return true;
}
