#pragma once

#include "engine/core/object.h"
#include "port/sys/sync.h"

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
inline constexpr u16 kAllocAttrLock = 0x2;          // lock on every call
inline constexpr u16 kAllocAttrLockWhenShared = 0x4; // lock once the multi-thread flag is set
inline constexpr u16 kAllocAttrZeroFill = 0x80;     // heap, block and virtual kinds
inline constexpr u16 kAllocAttrWideHeader = 0x400;  // scalable kind: 8 extra bytes per block

// The allocator interface. Every kind registers itself in the registered-allocator list at init
// and leaves it in its destructor. Failures return null; nothing throws.
class DvAllocator : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(DvAllocator)
public:
    // Constant-initialisable, so the static default allocator exists before any constructor runs.
    constexpr DvAllocator() = default;
    ~DvAllocator() override;

    void registerProperties(DvPropertyList* list) override;

    virtual void init(const char* name, u16 heapType, u32 size, u16 attributes);
    virtual void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) = 0;
    virtual void* allocateObject(u32 size, u32 alignment, u32 classId) = 0;
    virtual void* allocate(u32 size, u32 alignment) = 0;
    virtual void* allocateHighEx(u32 size, u32 alignment, u32 classId, u32 reserved);
    virtual void* allocateHighObject(u32 size, u32 alignment, u32 classId);
    virtual void* allocateHigh(u32 size, u32 alignment);
    // Ignores null.
    virtual void free(void* p) = 0;
    // The requested size of a live block handed out by this allocator.
    virtual u32 getSize(void* p) = 0;
    // True when `p` lies in memory this allocator manages. Frees are routed by it, so a block
    // always returns to the allocator that made it, whichever table entry is used to free it.
    virtual bool ownsBlock(const void* p) const;

    const char* name() const { return mName; }
    u16 heapType() const { return mType; }
    u16 attributes() const { return mAttr; }
    void addAttributes(u16 bits) { mAttr = static_cast<u16>(mAttr | bits); }
    u32 usedSize() const { return mUsedSize; }
    u32 maxUsedSize() const { return mMaxUsedSize; }
    u32 totalSize() const { return mTotalSize; }
    u32 listIndex() const { return mListIndex; }

protected:
    // The locking rule of every kind but the scalable one.
    bool needsLock() const;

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
    u32 mListIndex = 0;
};

// The C run-time heap. Each block is preceded by the raw pointer and the requested size.
class DvDefaultAllocator : public DvAllocator {
    DV_DECLARE_CLASS(DvDefaultAllocator)
public:
    DvDefaultAllocator() = default;
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override;
    void* allocateObject(u32 size, u32 alignment, u32 classId) override;
    void* allocate(u32 size, u32 alignment) override;
    void free(void* p) override;
    u32 getSize(void* p) override;
};

// 64 entries indexed by memory category; every entry starts at the static default allocator.
DvAllocator* allocatorTableEntry(u32 category);
void setAllocatorTableEntry(u32 category, DvAllocator* allocator);
DvAllocator* staticDefaultAllocator();

// The registered-allocator list (guarded by the allocator-list lock).
void registerAllocator(DvAllocator* allocator);
void unregisterAllocator(DvAllocator* allocator);
// Destroys every registered allocator but entry 0 and points table entries 1-63 back at the
// static default allocator.
void destroyAllocators();
u32 registeredAllocatorCount();
DvAllocator* registeredAllocator(u32 index);

// Frees `p` into the allocator that owns it (a registered allocator whose memory holds it, else
// the static default allocator). `hint` is tried first.
void freeToOwner(DvAllocator* hint, void* p);

// Committed read-write pages for heap types 0-6; null otherwise or when the system refuses.
void* allocPages(u16 heapType, u32 size);
void freePages(u16 heapType, void* address);
void releaseReservedRegion();

// The multi-thread flag: set once jobs run on worker threads, never cleared.
bool isMultiThreadFlagSet();
void setMultiThreadFlag();

// Memory-category names: 64 entries of at most 63 characters, and the count of named entries.
void setCategoryName(u32 index, const char* name);
const char* categoryName(u32 index);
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
