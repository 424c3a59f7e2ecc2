#pragma once

#include "engine/core/classes/object.h"
#include "port/sys/sync.h"

#include <cstddef>

// The numbered memory categories; names live in the category-name table.
enum MemoryCategory : u32 {
    kMemDefault = 0,
    kMemGlobal = 1,
    kMemString = 2,
    kMemArray = 3,
    kMemCollision = 4,
    kMemTemporary = 5,
    kMemDevelop = 6,
    kMemUi = 7,
    kMemCollada = 8,
    kMemUndefined = 9,
    kMemResource = 10,
    kMemSystem = 11,
    kMemUnit = 12,
    kMemArea = 13,
    kMemSound = 14,
    kMemPhysics = 15,
    kMemNetwork = 16,
    kMemAi = 17,
    kMemEffect = 18,
    kMemGui = 19,
    kMemInstancing = 20,
    kMemTestUnit = 21,
};

inline constexpr u32 kAllocatorTableSize = 64;
inline constexpr u32 kRegisteredAllocatorCapacity = 64;

// mAttr bits.
inline constexpr u16 kAllocAttrLock = 0x2;           // lock on every call
inline constexpr u16 kAllocAttrLockWhenShared = 0x4; // lock once the multi-thread flag is set
inline constexpr u16 kAllocAttrZeroFill = 0x80;      // heap, block and virtual kinds
inline constexpr u16 kAllocAttrWideHeader = 0x400;   // scalable kind: 8 extra bytes per block

// The allocator interface. Every kind registers itself in the registered-allocator list at init
// and leaves it in its destructor. Failures return null; nothing throws.
class DvAllocator : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(DvAllocator)
public:
    // Index of an allocator that is in no entry of the registered-allocator list.
    static constexpr u32 kNotRegistered = 0xFFFFFFFFu;

    // Constant-initialisable, so the static default allocator exists before any constructor runs.
    constexpr DvAllocator() = default;
    // Unregisters; table entries and the string allocator that name it go back to the static
    // default allocator.
    ~DvAllocator() override;

    void registerProperties(DvPropertyList* list) override;

    // Registers the allocator, records name (cut to 31 characters), heap type, attributes and the
    // calling thread, and clears the statistics. The base ignores `size`.
    virtual void init(const char* name, u16 heapType, u32 size, u16 attributes);
    virtual void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) = 0;
    virtual void* allocateObject(u32 size, u32 alignment, u32 classId) = 0;
    virtual void* allocate(u32 size, u32 alignment) = 0;
    // The base kinds have no high end: null.
    virtual void* allocateHighEx(u32 size, u32 alignment, u32 classId, u32 reserved);
    virtual void* allocateHighObject(u32 size, u32 alignment, u32 classId);
    virtual void* allocateHigh(u32 size, u32 alignment);
    // Ignores null. A block this allocator does not own is passed on to its owner (freeToOwner).
    virtual void free(void* p) = 0;
    // The requested size of a live block (0 for null); asked of the owner when this allocator
    // does not own the block.
    virtual u32 getSize(void* p) = 0;
    // True when `p` is a block of this allocator (or, for region kinds, lies in its region).
    // Never dereferences `p`: frees and size queries are routed by it.
    virtual bool ownsBlock(const void* p) const;

    const char* name() const { return mName; }
    u16 heapType() const { return mType; }
    u16 attributes() const { return __atomic_load_n(&mAttr, __ATOMIC_RELAXED); }
    // Start-up only (the main system adds the lock bit to shared allocators).
    void addAttributes(u16 bits) { __atomic_fetch_or(&mAttr, bits, __ATOMIC_RELAXED); }
    // Statistics, readable from any thread. A kind that keeps them per thread sums them here.
    virtual u32 usedSize() const { return __atomic_load_n(&mUsedSize, __ATOMIC_RELAXED); }
    virtual u32 maxUsedSize() const { return __atomic_load_n(&mMaxUsedSize, __ATOMIC_RELAXED); }
    u32 totalSize() const { return __atomic_load_n(&mTotalSize, __ATOMIC_RELAXED); }
    bool ownsMemory() const { return mOwnsMemory; }
    u32 ownerThread() const { return mOwnerThread; }
    u32 listIndex() const { return mListIndex; }

protected:
    // The static default allocator's state, fixed at constant initialisation.
    constexpr DvAllocator(const char* name, u16 heapType, u16 attributes, u32 listIndex)
        : mType(heapType), mAttr(attributes), mListIndex(listIndex) {
        for (u32 i = 0; i < sizeof(mNameBuffer) - 1 && name[i] != 0; ++i)
            mNameBuffer[i] = name[i];
    }

    // The locking rule of every kind but the scalable one: 0x2 always, 0x4 once the multi-thread
    // flag is set.
    bool needsLock() const;

    // Holds the allocator's lock for a scope when the locking rule asks for it (decided once, so
    // the lock taken is the lock released).
    class RuleLock {
    public:
        explicit RuleLock(DvAllocator& allocator)
            : mpLock(allocator.needsLock() ? &allocator.mLock : nullptr) {
            if (mpLock)
                mpLock->enter();
        }
        ~RuleLock() {
            if (mpLock)
                mpLock->leave();
        }
        RuleLock(const RuleLock&) = delete;
        RuleLock& operator=(const RuleLock&) = delete;

    private:
        port::CriticalSection* mpLock;
    };

    u32 mUsedSize = 0;
    u32 mMaxUsedSize = 0;
    u32 mTotalSize = 0;
    bool mOwnsMemory = false;
    char mNameBuffer[32] = {};
    char* mName = mNameBuffer;
    u16 mType = 0;
    u16 mAttr = 0;
    u32 mOwnerThread = 0;
    port::CriticalSection mLock;
    u32 mListIndex = kNotRegistered;

    friend void registerAllocator(DvAllocator* allocator);
    friend void unregisterAllocator(DvAllocator* allocator);
};

// The C run-time heap. Each block is preceded by two words: the raw pointer the C heap gave, then
// the requested size.
class DvDefaultAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvDefaultAllocator)
public:
    constexpr DvDefaultAllocator() = default;
    // The static default allocator: constant-initialised, already registered at `listIndex`.
    constexpr DvDefaultAllocator(const char* name, u16 heapType, u16 attributes, u32 listIndex)
        : DvAllocator(name, heapType, attributes, listIndex) {}

    // `alignment` is a power of two (0 counts as 1); null otherwise or when the C heap refuses.
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    void* allocate(u32 size, u32 alignment) override;
    void free(void* p) override;
    u32 getSize(void* p) override;
    // Looked up in the table of live default-allocator blocks, so a foreign pointer is never read.
    bool ownsBlock(const void* p) const override;
};

// 64 entries indexed by memory category; every entry starts at the static default allocator and
// is never null nor names a destroyed allocator (setting null, or reading past entry 63, gives the
// static default allocator).
DvAllocator* allocatorTableEntry(u32 category);
void setAllocatorTableEntry(u32 category, DvAllocator* allocator);
DvAllocator* staticDefaultAllocator();

// The registered-allocator list (guarded by the allocator-list lock).
void registerAllocator(DvAllocator* allocator);
void unregisterAllocator(DvAllocator* allocator);
// Destroys every registered allocator but entry 0 (in index order, through their deleting
// destructors) and points table entries 1-63 back at the static default allocator.
void destroyAllocators();
u32 registeredAllocatorCount();
DvAllocator* registeredAllocator(u32 index);

// Frees `p` into the allocator that owns it: `hint` when it owns the block, else the registered
// allocator whose memory holds it, else the static default allocator when the block is one of its
// own. A pointer nobody owns is ignored. Null is ignored.
void freeToOwner(DvAllocator* hint, void* p);
// The allocator that owns `p` by the same search; null when nobody does.
DvAllocator* findBlockOwner(DvAllocator* hint, const void* p);

// Committed read-write pages for heap types 0-6; null otherwise or when the system refuses.
// Pages cost memory only once touched.
void* allocPages(u16 heapType, u32 size);
// Gives back a region from allocPages; other addresses and types outside 0-6 are ignored.
void freePages(u16 heapType, void* address);
// Releases the reserved region held for the process, when one is held (none is, by default).
void releaseReservedRegion();

// The multi-thread flag: set once jobs run on worker threads, never cleared.
bool isMultiThreadFlagSet();
void setMultiThreadFlag();

// Memory-category names: 64 entries of at most 63 characters, and the count of named entries.
// Start-up only. Indexes past 63 are ignored (read as "").
void setCategoryName(u32 index, const char* name);
const char* categoryName(u32 index);
// Counts above 64 are stored as 64.
void setCategoryCount(u32 count);
u32 categoryCount();
void registerMemoryCategoryNames();

// allocate(size, 16) on the GLOBAL category: the engine's operator new and delete. Only the
// program entry replaces the global operators with these; libraries and tests keep the C heap.
void* engineOperatorNew(std::size_t size);
void engineOperatorDelete(void* p);

// allocateObject on the scalable allocator class's own category with its class id, without
// construction: the game's heap set-up makes its heaps in it.
void* allocateWithClassAllocator(u32 size, u32 alignment);
