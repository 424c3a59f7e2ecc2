#pragma once

#include "engine/core/memory/allocator.h"
#include "port/sys/sync.h"

#include <atomic>

// The engine's working heap: one region cut into chunks, served by up to eight managers, each
// with its own lock, so threads allocating at the same time rarely wait for each other. A manager
// takes a chunk from the shared root (sorted by size, best fit) when it needs room, carves blocks
// from its chunks (first fit), and gives a chunk back to the root once all its blocks are freed.
// Any thread may allocate and free; the locking attributes are ignored (a manager lock is always
// taken, then the root lock while a chunk moves). A free that finds its manager's lock held leaves
// the block to the holder, which gives it back before it lets the lock go.
//
// Requests under 64 bytes go to the last manager; larger ones spread over the others by a count of
// the thread's requests (a shared count for callers without a thread cache) and their size. A
// thread that finds the manager so chosen busy keeps to one manager from then on, the one fewest
// running threads keep to: threads that keep meeting would each wait and fetch the lines the other
// wrote last.
//
// A manager's first-fit search reads its free list's order from an array of its own, in groups
// with a bound of their sizes, rather than walking the headers (setFitIndexEnabled(false) walks
// them, to compare); it finds the same block.
//
// In front of the managers each thread keeps a cache of the blocks it freed, sorted by exact size:
// small ones (up to 1 KiB a block, 64 KiB a heap) and larger ones (for requests up to 64 KiB, in
// up to 32 sizes, 1 MiB a heap), each tier at most 1/64 of the region. It serves its next requests
// of those sizes from it without a lock; requests it cannot serve go to the managers as above. A
// thread whose larger sizes rarely come again stops keeping larger blocks for a while. Cached blocks
// count as free in the statistics, which each thread keeps for itself and which are summed when read. A
// thread that ends gives its cached blocks back to their managers; a heap whose region is released drops
// every thread's cache of it.
//
// A manager keeps a few emptied chunks back for its next blocks that would take a chunk of that size
// (in heaps large enough to spare them); they go to the root when it runs short and whenever the
// root's statistics are read.
//
// With thread caches, a large enough heap carves the blocks of up to 1 KiB from chunks of their own,
// in lanes shared by a few threads each, so that a thread's small blocks lie close together, apart
// from large blocks and from other threads' blocks (a cache line written by two threads costs both).
// A lane whose manager cannot get a chunk borrows from the manager's other free lists.
//
// In a heap larger still, each thread carves its smallest blocks (up to 512 bytes a block) from
// pages of its own, one granule each and one size a page, found from the address through a map of
// the region rather than through a header: the owner frees into a page without an atomic, other
// threads hand a block back to its owner through the page's atomic list, and a thread that ends
// leaves its pages to the next thread that takes its cache over (each freed block of them is put
// back on the spot until then, and an emptied page goes back to the root). A page block counts
// as the block a manager would have cut for it, in the statistics and for getSize.
namespace scalable_heap {
class BriefLock;
} // namespace scalable_heap

class DvScalableAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvScalableAllocator)
public:
    static constexpr u32 kMaxManagers = 8;
    static constexpr u32 kUnitBytes = 16;
    static constexpr u32 kHeaderBytes = 48;
    static constexpr u32 kGranularityIndexCount = 9;
    // Largest region: a size in units must fit the header's 27 bits.
    static constexpr u32 kMaxRegionBytes = 0x7FFFFFFu * kUnitBytes;

    DvScalableAllocator();
    ~DvScalableAllocator() override;

    // initEx with granularity index 6 and eight managers.
    void init(const char* name, u16 heapType, u32 size, u16 attributes) override;
    // `alignment` is a power of two (at least 16 is used). Null when no manager can serve it.
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) final;
    void* allocateObject(u32 size, u32 alignment, u32 classId) final;
    void* allocate(u32 size, u32 alignment) final;
    void free(void* p) final;
    u32 getSize(void* p) override;
    // True for any address inside the region (no memory is read).
    bool ownsBlock(const void* p) const final { return inRegion(p); }
    // The sum of every thread's share. The peak is exact while one thread at a time allocates;
    // when several do, it is the highest sum seen at the moments the shares are read.
    u32 usedSize() const override;
    u32 maxUsedSize() const override;

    // Serves `size` bytes of the caller's memory, which stays the caller's (never given back);
    // records heap type 0. Null memory or size 0 leaves the heap without a region.
    virtual void initOnMemory(const char* name, void* memory, u32 size, u16 attributes, u32 granularityIndex,
                              u32 managerCount);
    // A region of `size` bytes (rounded up to 16) from allocPages(heapType); without one (size 0,
    // pages refused, or larger than kMaxRegionBytes) every allocation returns null.
    // Granularity index 0-8 and manager count 1-8 are clamped into range.
    virtual void initEx(const char* name, u16 heapType, u32 size, u16 attributes, u32 granularityIndex,
                        u32 managerCount);
    // Tries manager `managerIndex` + 1 first (a 0-based index), then managers 1 to the count.
    virtual void* allocateInManager(u32 size, u32 managerIndex, u32 alignment, u32 classId, u32 reserved);

    // Inspection, for tools and tests. Managers are numbered 1 to managerCount().
    bool hasRegion() const { return mRegionBase != nullptr; }
    u32 managerCount() const { return mManagerCount; }
    u32 granularityUnits() const { return mGranularity; }
    u32 extraBytesPerBlock() const { return mExtraBytes; }
    u32 regionSize() const { return mRegionSize; }
    const char* managerName(u32 number) const;
    // Bytes of the blocks a manager has handed out, less those held in thread caches; page blocks
    // out of the manager's pages count as the blocks the manager would have cut for them.
    u32 managerBytesInUse(u32 number) const;
    // The number of the manager that handed out the live block `p`; 0 when `p` is none.
    u32 managerOf(const void* p) const;
    // Off, every request goes straight to the managers: the plain path, kept to compare against.
    // Set before init; a re-init keeps it.
    void setThreadCacheEnabled(bool enabled) { mThreadCacheEnabled = enabled; }
    // Off, a manager's first-fit search walks its free list's headers one by one instead of the
    // list's order array and its group bounds: the plain walk, kept to compare against. It finds
    // the same block. Set before init; a re-init keeps it.
    void setFitIndexEnabled(bool enabled) { mFitIndexEnabled = enabled; }
    bool threadCacheEnabled() const { return mThreadCacheEnabled; }
    // Bytes the calling thread holds in its cache of this heap (the free slots of its pages are not
    // counted).
    u32 threadCacheBytes();

    struct ChunkStatistics {
        u32 chunkCount;
        u32 totalUnits;
        u32 largestUnits;
    };
    // The root's free chunks (under the root lock). The calling thread's cache goes back to the
    // managers first, its emptied pages and the chunks the managers kept back to the root, so a
    // thread that has freed every block sees the whole region here.
    ChunkStatistics rootStatistics();
    // A manager's chunks and free blocks (under its lock), after the calling thread's cache went
    // back. Chunks it keeps back hold no block. Blocks cached by other threads are counted as used.
    // Pages are in neither count (the calling thread's emptied pages go back to the root first).
    struct ManagerStatistics {
        u32 usedBlocks;
        u32 usedUnits;
        u32 freeBlocks;
        u32 freeUnits;
    };
    ManagerStatistics managerStatistics(u32 number);

private:
    struct ThreadCache;
    struct Page;
    // Stands for "no page" where a page is read without a test first: a granule of the page table
    // that is no page, a size a thread has no page of. It has no free slot and no state cell.
    static Page sNoPage;
    friend struct ScalableThreadExit;
    friend class scalable_heap::BriefLock;

    // A free list's order and sizes in an array of its own: a first-fit search reads it instead of
    // one header a step (a header another thread wrote last costs a miss each). Positions run on
    // from an origin and wrap; word 3 of each listed header holds its position. A block leaving
    // the list leaves a hole, dropped at the ends or when the array is packed. Without memory for
    // the array the search walks the headers.
    //
    // The array is cut into groups of kFitGroupSize positions, each with a bound no entry of the
    // group in the list exceeds (units): a search steps over a group whose bound is too small
    // without reading its entries. Adding raises the bound; a search that reads a whole group and
    // finds nothing large enough lowers it to what it saw.
    static constexpr u32 kFitGroupShift = 4;
    static constexpr u32 kFitGroupSize = 1u << kFitGroupShift;
    struct FitOrder {
        struct Entry {
            u32 ref; // 0 for a hole
            u32 units;
        };
        Entry* entries = nullptr;
        u32* groupBounds = nullptr; // capacity / kFitGroupSize of them, after the entries
        u32 capacity = 0;           // a power of two, or 0
        u32 first = 0;              // position of the entry at the list's one end
        u32 end = 0;                // one past the entry at its other end
        u32 holes = 0;
        bool lost = false;
    };
    // A doubly linked list through header words 4 and 5. Links are header references (below).
    struct List {
        u32 oneEnd = 0;
        u32 otherEnd = 0;
        u32 count = 0;
        u32 units = 0;
        // No entry is larger (units); lowered when a search has seen every entry.
        u32 largestBound = 0;
        // Kept for the managers' free lists only (never inserted into in the middle).
        FitOrder* order = nullptr;
    };
    // Lanes of small-block chunks in each manager.
    static constexpr u32 kMaxSmallLanes = 8;
    // Emptied chunks a manager may keep for its next blocks instead of giving them back.
    static constexpr u32 kMaxParkedChunks = 16;
    // The lock of a manager and of the root. Both guard short steps: a thread that finds one held
    // spins reading it, writing nothing to its line while the holder works, and sleeps only when
    // the wait goes on (a sleep and a wake-up cost many times the step). How long it spins follows
    // how the last waits went: longer while spinning gets the lock, shorter while it ends in a
    // sleep anyway (a lock held by a thread that lost its processor is only kept from it longer).
    class HeapLock {
    public:
        bool tryEnter() {
            u32 expected = 0;
            return mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                  std::memory_order_relaxed);
        }
        void enter() {
            if (!tryEnter())
                enterAfterWait();
        }
        // A hint only: the lock may be taken or let go right after.
        bool held() const { return mState.load(std::memory_order_relaxed) != 0; }
        // Also a full fence: a look at the manager's waiting frees after it sees every free that
        // found the lock held.
        void leave() {
            if (mState.exchange(0, std::memory_order_seq_cst) == kHeldWithSleepers)
                mState.notify_one();
        }

    private:
        static constexpr u32 kHeld = 1;
        static constexpr u32 kHeldWithSleepers = 2;
        void enterAfterWait();
        std::atomic<u32> mState{0};
        // Pauses a wait spins for before it sleeps; written by waiters only.
        std::atomic<u32> mSpinBudget{256};
    };
    // Blocks handed out, counted only: nothing walks them, and links would cost every allocation
    // and free a write to two other blocks' headers.
    struct UsedCount {
        u32 count = 0;
        u32 units = 0;
    };
    struct Manager {
        // Read only by managerName: its 64 bytes keep this manager's fields off the cache lines of
        // the one before it.
        char name[64] = {};
        // What every request and free in the manager reads or writes, together on a line or two.
        HeapLock lock;
        // Blocks freed while another thread held the lock, linked through their cache-link words
        // (the last freed first): the holder gives them back before it lets the lock go, so a free
        // never waits for the lock.
        std::atomic<u32> waitingFrees{0};
        u32 number = 0;
        u32 bytesInUse = 0;
        UsedCount used;
        u32 parkedCount = 0;
        List free;
        // The free list's order, then each lane's.
        FitOrder freeOrder[1 + kMaxSmallLanes];
        // Free blocks of the chunks that hold small blocks only, by lane.
        List smallFree[kMaxSmallLanes];
        // Emptied chunks kept back from the root, for blocks that would take a chunk of their size,
        // and their sizes (units).
        u32 parked[kMaxParkedChunks] = {};
        u32 parkedUnits[kMaxParkedChunks] = {};
    };
    // Holds a manager's lock for a scope: the frees that waited for it go in first, and those that
    // came while it was held before it is let go.
    class ManagerHold;

    u32 chooseManager(u32 size, ThreadCache* cache);
    u32 takeHomeManager(ThreadCache& cache);
    void* allocateFrom(Manager& manager, u32 size, u32 alignment, ThreadCache* cache);
    void* allocateFromManagers(u32 chosen, u32 size, u32 alignment, ThreadCache* cache);
    void returnToManager(Manager& manager, u32 block);
    void enterManager(Manager& manager);
    void leaveManager(Manager& manager);
    void returnWaitingFrees(Manager& manager);
    void freeToManager(u32 block, void* p, ThreadCache* cache);
    void countAllocation(u32 bytes, ThreadCache* cache);
    void countFree(u32 bytes, ThreadCache* cache);
    bool inRegion(const void* p) const {
        const u8* address = static_cast<const u8*>(p);
        return mRegionBase != nullptr && address > mRegionBase && address < mRegionEnd;
    }
    // `list` is 0 for the manager's general free list, or a small-block lane's number (1 and up).
    List& freeList(Manager& manager, u32 list) {
        return list == 0 ? manager.free : manager.smallFree[list - 1];
    }
    u32 listFor(u32 units, const ThreadCache* cache) const;
    u32 takeFitting(List& list, u32 units);
    u32 findInOrder(FitOrder& order, u32 units, u32& largestSeen);
    u32 takeBlock(Manager& manager, u32 units, u32 list);
    u32 takeChunk(u32 blockUnits, u32 managerNumber);
    void releaseBlock(Manager& manager, u32 block, bool mayPark = true);
    u32 takeParkedChunk(Manager& manager, u32 blockUnits);
    void releaseParkedChunks(Manager& manager);
    void releaseAllParkedChunks();
    void releaseChunk(u32 chunk);
    void insertRootBySize(u32 chunk);
    void unlinkRoot(u32 chunk);
    u32 rootWalkStart(u32 units) const;
    void indexRootInsert(u32 chunk, u32 units, bool afterEquals);
    u32 splitBlock(u32 block, u32 keepUnits);
    // The header words a free checks, read once.
    struct LiveHeader {
        u32 ref;
        u32 state;
        u32 ident;
        u32 requested;
    };
    inline u32 liveHeaderOf(const void* p) const;
    inline bool readLiveHeader(const void* p, LiveHeader& live) const;
    inline bool chunkIsSound(u32 block) const;
    void setUpRegion(u8* memory, u32 size, bool owned);
    void releaseRegion();

    // Thread caches (scalable_allocator_cache.cpp).
    inline ThreadCache* threadCache();
    // The calling thread's cache when it has one already (no claim); else null.
    inline ThreadCache* knownThreadCache() const;
    // Every request's and every free's first step: a small block from or to the calling thread's
    // cache. Whatever they leave goes to the calls below, which take every other path.
    inline void* allocateCached(u32 size, u32 alignment);
    inline u32 cachedListUnits(const LiveHeader& live) const;
    inline bool tryCacheSmallBlock(ThreadCache& cache, const LiveHeader& live, void* p);
    void* allocateUncached(u32 size, u32 alignment);
    void freeUncached(LiveHeader live, void* p, ThreadCache* known);
    void freeOutsideRegion(void* p);
    ThreadCache* claimThreadCache();
    inline void* takeCached(ThreadCache& cache, u32 units, u32 size);
    static u32* cachedListOf(ThreadCache& cache, u32 units, bool forAdding);
    bool cacheBlock(ThreadCache& cache, const LiveHeader& live, void* p);
    bool makeRoomForSmall(ThreadCache& cache, u32 bytes);
    bool makeRoomForMedium(ThreadCache& cache, u32 bytes);
    void weighMediumBlocks(ThreadCache& cache);
    void returnIdleSmallBlocks(ThreadCache& cache);
    void returnCachedBlock(ThreadCache& cache, u32 block, Manager*& locked);
    void returnCachedBlocks(ThreadCache& cache);
    void returnCallingThreadCache();
    void retireThreadCache(ThreadCache& cache);
    void openThreadCaches();
    void dropThreadCaches();
    s64 sumUsedLocked() const;
    void raisePeakLocked(s64 sum) const;
    static void retireCallingThreadCaches();

    // Pages of small blocks (scalable_allocator_pages.cpp).
    void openPages();
    void dropPages();
    inline Page* pageAt(size_t offset) const;
    inline Page* pageOf(const void* p, u32& slot) const;
    static inline u32 slotAt(const Page& page, const void* p);
    inline void* takePageSlot(ThreadCache& cache, Page& page, u32 size);
    inline void freeInPage(Page& page, void* p);
    void freeWithHeader(void* p);
    void* allocatePagedSlow(ThreadCache& cache, u32 units, u32 size);
    Page* newPage(ThreadCache& cache, u32 pageClass);
    u32 takePageChunk(u32 managerNumber);
    void releasePage(ThreadCache& cache, Page& page);
    void collectRemote(ThreadCache& cache, Page& page, u32 head);
    void pageLeftFull(ThreadCache& cache, Page& page);
    void pageEmptied(ThreadCache& cache, Page& page);
    void pageAfterFree(ThreadCache& cache, Page& page);
    void freeToOtherThreadsPage(Page& page, u32 place, void* p, ThreadCache* cache);
    enum class LeftPageFree { kFreed, kFreedAlready, kNotLeft };
    LeftPageFree freeToLeftPage(Page& page, u32 place, void* p);
    s64 pageBytesInUse(u32 number) const;
    bool returnEmptyPages(ThreadCache& cache);
    void leavePages(ThreadCache& cache);
    void takeOverPages(ThreadCache& cache);
    void unlinkPage(ThreadCache& cache, Page& page);
    void linkPage(ThreadCache& cache, Page& page, bool asCurrent);
    static void setServing(ThreadCache& cache, u32 pageClass);

    void pushOneEnd(List& list, u32 ref, u32 units);
    void pushOtherEnd(List& list, u32 ref, u32 units);
    void insertBefore(List& list, u32 before, u32 ref);
    void unlink(List& list, u32 ref);
    void orderAdd(FitOrder& order, u32 ref, u32 units, bool atOneEnd);
    void orderRemove(FitOrder& order, u32 ref);
    bool orderPack(FitOrder& order);

    // Fields every call reads are kept off the cache lines that other threads write: a line one
    // thread writes costs every thread that reads it a miss.
    struct LineGap {
        u8 bytes[64];
    };

    u8* mRegionBase = nullptr;
    u8* mRegionEnd = nullptr;
    bool mOwnsRegion = false;
    u32 mRegionSize = 0;
    u32 mRegionUnits[2] = {};
    [[maybe_unused]] LineGap mGap0;
    List mRoot;
    // Under the root lock: slot k - 1 holds the first root chunk, from the smallest end, of at
    // least k granules (0 when there is none), and its size in units. A search starts there
    // instead of walking every smaller chunk; the list and its order stay as they are.
    static constexpr u32 kRootIndexSlots = 32;
    u32 mRootFirstAtLeast[kRootIndexSlots] = {};
    u32 mRootFirstUnits[kRootIndexSlots] = {};
    Manager mManagers[kMaxManagers];
    [[maybe_unused]] LineGap mGap1;
    u32 mChoiceCounter = 0;
    [[maybe_unused]] LineGap mGap2;
    HeapLock mRootLock;
    [[maybe_unused]] LineGap mGap3;
    u32 mManagerCount = 1;
    u32 mGranularityIndex = 0;
    u32 mGranularity = 1;
    u32 mExtraBytes = 4;
    // Small-block lanes of each manager; 0 without thread caches or in a heap too small to spare them.
    u32 mSmallLaneCount = 0;
    // Emptied chunks each manager may keep (0 in heaps too small to spare them), and the largest
    // such chunk (units).
    u32 mParkLimit = 0;
    u32 mParkMaxUnits = 0;
    // Which region the thread caches belong to; 0 when there are none.
    u64 mCacheSerial = 0;
    u32 mCacheByteLimit = 0;
    u32 mMediumByteLimit = 0;
    bool mThreadCacheEnabled = true;
    bool mFitIndexEnabled = true;
    [[maybe_unused]] LineGap mGap4;

    // Pages: an entry a granule of the region, its page while that granule is one (null without
    // pages); the bytes from the region's start that pages may lie in (0 without pages), and the
    // granule's size as a shift (0 without pages).
    Page** mPageTable = nullptr;
    size_t mPagedSpan = 0;
    u32 mPageShift = 0;
    // Requests below it (and aligned to 16 at most) take page blocks; 0 without pages.
    u32 mPagedSizeLimit = 0;
    // Guards the pages of caches no thread holds, and their hand-over to the next thread.
    port::CriticalSection mLeftPagesLock;
    // Bytes of page blocks freed into pages by callers without a cache, by manager (negative).
    s64 mPageLiveShared[kMaxManagers + 1] = {};

    // Statistics of callers without a cache, and the shares of threads that ended (bytes).
    s64 mSharedUsed = 0;
    // Every cache of this heap (under the cache registry lock).
    ThreadCache* mpCaches = nullptr;
};
