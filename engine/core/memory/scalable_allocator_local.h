#pragma once

// The header layout of the scalable heap and the thread cache's record, shared by
// scalable_allocator.cpp (managers and root) and scalable_allocator_cache.cpp (thread caches).

#include "engine/core/memory/scalable_allocator.h"
#include "port/sys/thread.h"

#include <atomic>
#include <cstddef>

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
    kCacheLink = 3, // spare; the next block of a thread-cache list while the block is cached
    kTowardOneEnd = 4,
    kTowardOtherEnd = 5,
    kNextInAddress = 6,
    kPrevInAddress = 7,
    kState = 8,    // bit 0 in use, bits 1-27 size in units, bits 28-29 kind, bits 30-31 kept
    kIdentity = 9, // bits 0-4 manager number (0 = root), bits 24-29 allocator list index
    kRequested = 10,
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

DV_HEAP_UNCHECKED inline void copyHeader(u8* to, const u8* from) {
    for (u32 i = 0; i < kHeaderWordCount * 4; i += 4)
        storeWord(to + i, loadWord(from + i));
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

// Units of a block for `size` bytes at `alignment` (at least 16) with `extra` bytes: the data
// rounded to the alignment, plus the header.
inline u64 blockUnitsFor(u32 size, u32 alignment, u32 extra) {
    u64 bytes = (u64{size} + extra + 2 * u64{alignment} - 1) & ~(u64{alignment} - 1);
    return bytes / DvScalableAllocator::kUnitBytes + kHeaderUnits;
}

// Holds a manager or root lock for a scope. Those locks guard short steps, so a thread that finds
// one taken spins a little before it sleeps: a sleep and wake-up cost more than the wait.
class BriefLock {
public:
    explicit BriefLock(port::CriticalSection& lock) : mLock(lock) { enterBriefly(lock); }
    ~BriefLock() { mLock.leave(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

    static void enterBriefly(port::CriticalSection& lock) {
        for (u32 attempt = 0; attempt < kSpinAttempts; ++attempt) {
            if (lock.tryEnter())
                return;
            port::cpuRelax();
        }
        lock.enter();
    }

private:
    static constexpr u32 kSpinAttempts = 100;
    port::CriticalSection& mLock;
};

// The view of one region's headers.
struct Headers {
    u8* base;

    u8* address(u32 ref) const { return base + size_t{ref - 1} * DvScalableAllocator::kUnitBytes; }
    u32 ref(const u8* header) const {
        return static_cast<u32>((header - base) / DvScalableAllocator::kUnitBytes) + 1;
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
    bool held;         // a thread has it
};
