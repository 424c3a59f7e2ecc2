/*
 * Serves the engine's heap requests by category and returns each block to the allocator that made
 * it. A table maps categories to allocators, a locked list names the registered ones, and a hash
 * table records the owner of each live default block. Allocation goes through the category's
 * entry; a free asks a hinted allocator first, then searches the list, then tries the static
 * default allocator. That allocator is built at compile time and never destroyed, so the table has
 * a usable entry before the first constructor runs and after shutdown.
 */
#include "engine/core/memory/allocator.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"

#include "port/sys/page_memory.h"
#include "port/sys/thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

DV_DEFINE_ABSTRACT_CLASS(DvAllocator)
DV_DEFINE_CLASS(DvDefaultAllocator)

namespace {

// Keeps an object alive until the process ends: allocators are used by static destructors of
// every library, in no order we control.
template <class T> union NoDestroy {
    // The constexpr constructor lets objects of this type be constinit, and the empty destructor
    // of the union leaves `value` undestroyed.
    template <class... Args> constexpr explicit NoDestroy(Args... args) : value(args...) {}
    ~NoDestroy() {}
    T value;
};

constexpr u16 kDefaultAllocatorAttributes = 0x46;
// The page functions accept heap types 0 to 6; the type is otherwise unused there.
constexpr u16 kHighestHeapType = 6;

constinit NoDestroy<DvDefaultAllocator> gStaticDefault{"Default", u16{0}, kDefaultAllocatorAttributes, 0u};

// Guards the registered-allocator list and the page functions.
constinit port::CriticalSection gListLock;
// Slot 0 starts as the static default allocator, which is why the searches for a reusable slot
// begin at 1.
constinit std::array<DvAllocator*, kRegisteredAllocatorCapacity> gRegistered = {&gStaticDefault.value};
constinit u32 gRegisteredCount = 1;

// Filled at compile time, so a lookup made by another static constructor already finds an
// allocator. Writers keep the entries non-null.
constinit std::array<DvAllocator*, kAllocatorTableSize> gAllocatorTable = [] {
    std::array<DvAllocator*, kAllocatorTableSize> table{};
    for (DvAllocator*& entry : table)
        entry = &gStaticDefault.value;
    return table;
}();

constinit std::atomic<bool> gMultiThreadFlag{false};

// Regions handed out by allocPages, so freePages can give back the whole range.
struct PageRegion {
    // Null marks a free record.
    void* address;
    size_t bytes;
};
constinit std::array<PageRegion, 2 * kRegisteredAllocatorCapacity> gPageRegions{};

// The reserved region of releaseReservedRegion; nothing sets it.
constinit void* gReservedRegion = nullptr;
constinit size_t gReservedRegionBytes = 0;

constexpr u32 kCategoryNameLength = 64;
constinit char gCategoryNames[kAllocatorTableSize][kCategoryNameLength] = {
    "DEFAULT", "GLOBAL", "STRING", "ARRAY", "COLLISION", "TEMPORARY", "DEVELOP", "UI", "COLLADA", "UNDEFINED",
};
constinit u32 gCategoryCount = 10;

// The live blocks of every default allocator, keyed by block address, with their owner. A free
// consults it before reading the two words in front of a pointer, so a pointer that is no default
// block (one of a heap already destroyed, say) is never read. Open addressing with linear probing;
// its memory comes straight from the C heap, never through operator new. Keys are stored
// scrambled so the leak checker does not take them for references to the blocks.
class LiveBlockTable {
public:
    // No memory is taken here; the first insert makes the initial slots, and lookups before that
    // report the key as absent.
    constexpr LiveBlockTable() = default;

    // Adds a block the table does not hold yet; an existing key is not looked for. False means the
    // table could not grow and nothing was added.
    bool insert(const void* block, const DvDefaultAllocator* owner) {
        std::lock_guard<std::mutex> guard(mMutex);
        // At most half the slots are filled: 1024 slots take 512 entries, and the 513th (513 * 2 =
        // 1026) doubles the table first. The empty slots are what end every probe loop.
        if ((mCount + 1) * 2 > mCapacity && !grow())
            return false;
        place(scramble(block), owner);
        ++mCount;
        return true;
    }

    const DvDefaultAllocator* find(const void* block) const {
        std::lock_guard<std::mutex> guard(mMutex);
        size_t slot = findSlot(scramble(block));
        return slot == kAbsent ? nullptr : mSlots[slot].owner;
    }

    // Removes the entry when `owner` holds it; false otherwise.
    bool erase(const void* block, const DvDefaultAllocator* owner) {
        // The owner test and the removal share one lock, so of two threads erasing the same entry
        // just one gets true.
        std::lock_guard<std::mutex> guard(mMutex);
        size_t slot = findSlot(scramble(block));
        if (slot == kAbsent || mSlots[slot].owner != owner)
            return false;
        // Backward-shift deletion keeps every probe chain unbroken without tombstones.
        size_t mask = mCapacity - 1;
        size_t hole = slot;
        for (size_t next = (hole + 1) & mask; mSlots[next].key != 0; next = (next + 1) & mask) {
            size_t home = homeOf(mSlots[next].key);
            // An entry may move back only if its home is not past the hole. With the hole at 5 and
            // an entry at 7, home 5 gives 2 >= 2 and it moves; home 6 gives 1 >= 2 and it stays,
            // since a probe starting at 6 would never look at 5. Masking the differences keeps
            // this right across the table's end.
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                mSlots[hole] = mSlots[next];
                hole = next;
            }
        }
        mSlots[hole] = Slot{};
        --mCount;
        return true;
    }

private:
    struct Slot {
        // The scrambled address; 0 marks an empty slot.
        uintptr_t key = 0;
        const DvDefaultAllocator* owner = nullptr;
    };
    static constexpr size_t kAbsent = SIZE_MAX;
    // Must be a power of two, as `capacity - 1` serves as the index mask; doubling keeps it one.
    static constexpr size_t kInitialCapacity = 1024;

    static uintptr_t scramble(const void* block) {
        return reinterpret_cast<uintptr_t>(block) ^ static_cast<uintptr_t>(0xA5C3A5C3A5C3A5C3ull);
    }
    // Block addresses tend to share their low bits through alignment, so the slot comes from the
    // upper half of a 64-bit product, which mixes in the other bits.
    size_t homeOf(uintptr_t key) const {
        return static_cast<size_t>((static_cast<u64>(key) * 0x9E3779B97F4A7C15ull) >> 32) & (mCapacity - 1);
    }
    size_t findSlot(uintptr_t key) const {
        if (mCapacity == 0)
            return kAbsent;
        size_t mask = mCapacity - 1;
        for (size_t slot = homeOf(key);; slot = (slot + 1) & mask) {
            if (mSlots[slot].key == key)
                return slot;
            if (mSlots[slot].key == 0)
                return kAbsent;
        }
    }
    // Needs at least one empty slot or the loop would not end; insert and grow both ensure it.
    void place(uintptr_t key, const DvDefaultAllocator* owner) {
        size_t mask = mCapacity - 1;
        size_t slot = homeOf(key);
        while (mSlots[slot].key != 0)
            slot = (slot + 1) & mask;
        mSlots[slot] = Slot{key, owner};
    }
    // Doubles the table and places the entries anew, since a wider mask changes their homes. If
    // calloc fails, the old table stays in use unchanged.
    bool grow() {
        size_t capacity = mCapacity ? mCapacity * 2 : kInitialCapacity;
        auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
        if (slots == nullptr)
            return false;
        Slot* old = mSlots;
        size_t oldCapacity = mCapacity;
        // Both members must be switched before the loop, because place works on the current slots
        // and capacity.
        mSlots = slots;
        mCapacity = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].key != 0)
                place(old[i].key, old[i].owner);
        std::free(old);
        return true;
    }

    // Taken last: callers may already hold an allocator's lock or gListLock, and nothing in this
    // class takes either.
    mutable std::mutex mMutex;
    Slot* mSlots = nullptr;
    size_t mCapacity = 0;
    size_t mCount = 0;
};

constinit NoDestroy<LiveBlockTable> gLiveBlocks{};

// The two words in front of a default-allocator block; alignments below a word are allowed, so
// they are copied rather than dereferenced.
constexpr size_t kDefaultHeaderBytes = 2 * sizeof(uintptr_t);

// In front of the block lie first the pointer malloc returned, then the requested size; with
// 8-byte words they are at p - 16 and p - 8.
void readDefaultHeader(const void* block, void** raw, uintptr_t* size) {
    const u8* p = static_cast<const u8*>(block);
    std::memcpy(raw, p - kDefaultHeaderBytes, sizeof(*raw));
    std::memcpy(size, p - sizeof(uintptr_t), sizeof(*size));
}

void writeDefaultHeader(void* block, void* raw, uintptr_t size) {
    u8* p = static_cast<u8*>(block);
    std::memcpy(p - kDefaultHeaderBytes, &raw, sizeof(raw));
    std::memcpy(p - sizeof(uintptr_t), &size, sizeof(size));
}

// Cuts the name at 63 characters and zeroes the rest, so no tail of a longer earlier name remains
// and the entry is always terminated. A null name clears it.
void copyCategoryName(u32 index, const char* name) {
    char* entry = gCategoryNames[index];
    u32 i = 0;
    for (; name != nullptr && i < kCategoryNameLength - 1 && name[i] != 0; ++i)
        entry[i] = name[i];
    std::memset(entry + i, 0, kCategoryNameLength - i);
}

} // namespace

// ---- DvAllocator ----

DvAllocator::~DvAllocator() {
    // Comes first so that list searches stop reaching an object whose derived part is already
    // gone.
    unregisterAllocator(this);
    // Nothing may go on naming an allocator that is gone: destroyAllocators runs at shutdown
    // while static strings and the shell's argument copies are still to be freed.
    for (DvAllocator*& entry : gAllocatorTable) {
        if (entry == this)
            entry = &gStaticDefault.value;
    }
    forgetStringAllocator(this);
}

namespace {

void ignoreTotal(DvAllocator*, u32) {}

// For a default allocator this stays 0, as it raises and lowers both counters by the same amounts.
u32 availableSize(const DvAllocator* allocator) {
    return allocator->totalSize() - allocator->usedSize();
}

} // namespace

void DvAllocator::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mName", PT::CString, PA::Bookkeeping | PA::Transient, &mName));
    list->append(DvProperty(this, "mType", PT::U16, PA::Bookkeeping, &mType));
    list->append(DvProperty(this, "mAttr", PT::U16, 0, &mAttr));
    list->append(DvProperty(this, "mTotalSize", PT::U32, PA::Bookkeeping, &mTotalSize));
    list->append(DvProperty(this, "mUsedSize", PT::U32, PA::Bookkeeping, &mUsedSize));
    list->append(DvProperty(this, "mMaxUsedSize", PT::U32, PA::Bookkeeping, &mMaxUsedSize));
    // Read-only views for tools; "Total" has a setter that ignores the value.
    list->append(DvProperty(this, PT::U32, "Total", propertyGetter<PT::U32, &DvAllocator::totalSize>(),
                            propertySetter<PT::U32, &ignoreTotal>(), PA::Bookkeeping));
    list->append(DvProperty(this, PT::U32, "Used", propertyGetter<PT::U32, &DvAllocator::usedSize>(), nullptr,
                            PA::Bookkeeping));
    list->append(DvProperty(this, PT::U32, "Avail", propertyGetter<PT::U32, &availableSize>(), nullptr,
                            PA::Bookkeeping));
    list->append(
        DvProperty(this, PT::U32, "Map", propertyGetter<PT::U32, &DvAllocator::usedSize>(), nullptr));
}

// Can be called again: the list entry is kept while name, type, attributes and counters start
// over. The size argument is ignored, so the total starts at 0.
void DvAllocator::init(const char* name, u16 heapType, u32 /*size*/, u16 attributes) {
    registerAllocator(this);
    u32 length = 0;
    for (; name != nullptr && length < sizeof(mNameBuffer) - 1 && name[length] != 0; ++length)
        mNameBuffer[length] = name[length];
    std::memset(mNameBuffer + length, 0, sizeof(mNameBuffer) - length);
    // Points at the object's own copy, so the caller's string need not outlive the call.
    mName = mNameBuffer;
    mType = heapType;
    __atomic_store_n(&mAttr, attributes, __ATOMIC_RELAXED);
    mOwnerThread = port::currentThreadId();
    __atomic_store_n(&mUsedSize, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&mMaxUsedSize, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&mTotalSize, 0u, __ATOMIC_RELAXED);
    mOwnsMemory = true;
}

void* DvAllocator::allocateHighEx(u32, u32, u32, u32) {
    return nullptr;
}
void* DvAllocator::allocateHighObject(u32, u32, u32) {
    return nullptr;
}
void* DvAllocator::allocateHigh(u32, u32) {
    return nullptr;
}

// An allocator that keeps this version is passed over by findBlockOwner, so its blocks are not
// found by address.
bool DvAllocator::ownsBlock(const void*) const {
    return false;
}

bool DvAllocator::needsLock() const {
    u16 attributes = this->attributes();
    // This attribute decides alone. The other one counts only once setMultiThreadFlag has run, and
    // nothing clears that flag again.
    if (attributes & kAllocAttrLock)
        return true;
    return (attributes & kAllocAttrLockWhenShared) && isMultiThreadFlagSet();
}

// ---- DvDefaultAllocator ----

void* DvDefaultAllocator::allocateEx(u32 size, u32 alignment, u32, u32) {
    if (alignment == 0)
        alignment = 1;
    // The rounding mask below works only for powers of two; other alignments are refused.
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    RuleLock lock(*this);
    void* raw = std::malloc(size_t{size} + alignment + kDefaultHeaderBytes);
    if (raw == nullptr)
        return nullptr;
    // Rounding down after adding alignment and header leaves room for both words and never passes
    // the end. With raw 0x1000, alignment 64 and a 16-byte header, 0x1050 becomes 0x1040, and the
    // header starts at 0x1030.
    uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + alignment + kDefaultHeaderBytes) &
                        ~(static_cast<uintptr_t>(alignment) - 1);
    void* block = reinterpret_cast<void*>(address);
    writeDefaultHeader(block, raw, size);
    // An unrecorded block could never be freed through this class, so a failed insert gives the
    // memory back and fails the allocation. The header is written before, so a block that can be
    // found can also be read.
    if (!gLiveBlocks.value.insert(block, this)) {
        std::free(raw);
        return nullptr;
    }
    __atomic_fetch_add(&mUsedSize, size, __ATOMIC_RELAXED);
    __atomic_fetch_add(&mTotalSize, size, __ATOMIC_RELAXED);
    return block;
}

void* DvDefaultAllocator::allocateObject(u32 size, u32 alignment, u32 classId) {
    return allocateEx(size, alignment, classId, 0);
}

void* DvDefaultAllocator::allocate(u32 size, u32 alignment) {
    return allocateEx(size, alignment, 0, 0);
}

// Accepts blocks of other allocators and passes them to their owner; null and pointers nobody
// claims are ignored.
void DvDefaultAllocator::free(void* p) {
    if (p == nullptr)
        return;
    if (!ownsBlock(p)) {
        freeToOwner(nullptr, p);
        return;
    }
    RuleLock lock(*this);
    // A second free racing this one finds the entry gone and does nothing.
    if (!gLiveBlocks.value.erase(p, this))
        return;
    void* raw;
    uintptr_t size;
    readDefaultHeader(p, &raw, &size);
    __atomic_fetch_sub(&mUsedSize, static_cast<u32>(size), __ATOMIC_RELAXED);
    __atomic_fetch_sub(&mTotalSize, static_cast<u32>(size), __ATOMIC_RELAXED);
    // Must follow the erase: once released, the address may be handed out by malloc again and
    // inserted by another thread while the old entry was still there.
    std::free(raw);
}

// Gives the size asked for, without header or padding; 0 for null or a block without an owner.
u32 DvDefaultAllocator::getSize(void* p) {
    if (p == nullptr)
        return 0;
    if (!ownsBlock(p)) {
        DvAllocator* owner = findBlockOwner(nullptr, p);
        return owner ? owner->getSize(p) : 0;
    }
    void* raw;
    uintptr_t size;
    readDefaultHeader(p, &raw, &size);
    return static_cast<u32>(size);
}

// Reads just the table and never the memory at `p`, so any pointer value may be asked about.
bool DvDefaultAllocator::ownsBlock(const void* p) const {
    return p != nullptr && gLiveBlocks.value.find(p) == this;
}

// ---- Table, list and routing ----

DvAllocator* getClassAllocator(const DvDTI* dti) {
    // The category is used unchecked and must be below kAllocatorTableSize; allocatorTableEntry is
    // the checked form.
    return gAllocatorTable[dti->category()];
}

DvAllocator* allocatorTableEntry(u32 category) {
    return category < kAllocatorTableSize ? gAllocatorTable[category] : &gStaticDefault.value;
}

void setAllocatorTableEntry(u32 category, DvAllocator* allocator) {
    if (category < kAllocatorTableSize)
        gAllocatorTable[category] = allocator ? allocator : &gStaticDefault.value;
}

DvAllocator* staticDefaultAllocator() {
    return &gStaticDefault.value;
}

// Reuses a cleared slot before extending the list; entries never move, so each mListIndex stays
// valid. When the list is full the allocator gets kNotRegistered, and findBlockOwner then reaches
// it only as the hint.
void registerAllocator(DvAllocator* allocator) {
    port::ScopedLock lock(gListLock);
    for (u32 i = 0; i < gRegisteredCount; ++i) {
        if (gRegistered[i] == allocator)
            return; // a second init keeps its entry
    }
    for (u32 i = 1; i < gRegisteredCount; ++i) {
        if (gRegistered[i] == nullptr) {
            gRegistered[i] = allocator;
            allocator->mListIndex = i;
            return;
        }
    }
    if (gRegisteredCount < kRegisteredAllocatorCapacity) {
        gRegistered[gRegisteredCount] = allocator;
        allocator->mListIndex = gRegisteredCount++;
        return;
    }
    allocator->mListIndex = DvAllocator::kNotRegistered;
}

// Leaves a null gap and does not lower the count.
void unregisterAllocator(DvAllocator* allocator) {
    port::ScopedLock lock(gListLock);
    for (u32 i = 1; i < gRegisteredCount; ++i) {
        if (gRegistered[i] == allocator)
            gRegistered[i] = nullptr;
    }
    // Entry 0 is never cleared through the list, but an allocator that took it after
    // destroyAllocators must not stay there once it is gone: frees search the list. The static
    // default allocator, which holds it otherwise, is never destroyed.
    if (gRegistered[0] == allocator)
        gRegistered[0] = nullptr;
    allocator->mListIndex = DvAllocator::kNotRegistered;
}

// Deletes every registered allocator but the static default, so those must have been created with
// new. Category 0 keeps its table entry unless its allocator is among the deleted ones.
void destroyAllocators() {
    std::array<DvAllocator*, kRegisteredAllocatorCapacity> doomed{};
    u32 doomedCount = 0;
    {
        port::ScopedLock lock(gListLock);
        // Never null: code that allocates after shutdown keeps working on the C heap.
        for (u32 category = 1; category < kAllocatorTableSize; ++category)
            gAllocatorTable[category] = &gStaticDefault.value;
        for (u32 i = 1; i < gRegisteredCount; ++i) {
            if (gRegistered[i] != nullptr && gRegistered[i] != &gStaticDefault.value)
                doomed[doomedCount++] = gRegistered[i];
        }
    }
    // Outside the lock: each destructor unregisters itself.
    for (u32 i = 0; i < doomedCount; ++i)
        delete doomed[i];
    port::ScopedLock lock(gListLock);
    // With the list now empty, frees of static default blocks depend on the fallback in
    // findBlockOwner.
    gRegisteredCount = 0;
}

u32 registeredAllocatorCount() {
    port::ScopedLock lock(gListLock);
    return gRegisteredCount;
}

// Can be null for an index below the count, where an allocator was unregistered; loops over the
// list must test for it.
DvAllocator* registeredAllocator(u32 index) {
    port::ScopedLock lock(gListLock);
    return index < gRegisteredCount ? gRegistered[index] : nullptr;
}

DvAllocator* findBlockOwner(DvAllocator* hint, const void* p) {
    if (p == nullptr)
        return nullptr;
    // Asked without the list lock, so the usual case stays cheap and the hint need not be
    // registered.
    if (hint != nullptr && hint->ownsBlock(p))
        return hint;
    {
        port::ScopedLock lock(gListLock);
        for (u32 i = 0; i < gRegisteredCount; ++i) {
            DvAllocator* candidate = gRegistered[i];
            // Runs with gListLock held, so an ownsBlock override must not wait for a lock whose
            // holder may be calling the list functions.
            if (candidate != nullptr && candidate != hint && candidate->ownsBlock(p))
                return candidate;
        }
    }
    DvAllocator* fallback = &gStaticDefault.value;
    return fallback != hint && fallback->ownsBlock(p) ? fallback : nullptr;
}

void freeToOwner(DvAllocator* hint, void* p) {
    if (DvAllocator* owner = findBlockOwner(hint, p))
        owner->free(p);
}

// ---- Pages ----

void* allocPages(u16 heapType, u32 size) {
    if (heapType > kHighestHeapType || size == 0)
        return nullptr;
    port::ScopedLock lock(gListLock);
    for (PageRegion& region : gPageRegions) {
        if (region.address == nullptr) {
            void* address = port::allocateCommittedPages(size);
            // The record is found before pages are requested, so no region goes out untracked;
            // when the request fails, the record stays free.
            if (address != nullptr)
                region = PageRegion{address, size};
            return address;
        }
    }
    return nullptr;
}

void freePages(u16 heapType, void* address) {
    if (heapType > kHighestHeapType || address == nullptr)
        return;
    port::ScopedLock lock(gListLock);
    for (PageRegion& region : gPageRegions) {
        // Only the exact start address matches; one inside a region is ignored.
        if (region.address == address) {
            port::releasePages(region.address, region.bytes);
            region = PageRegion{};
            return;
        }
    }
}

void releaseReservedRegion() {
    port::ScopedLock lock(gListLock);
    if (gReservedRegion != nullptr) {
        port::releasePages(gReservedRegion, gReservedRegionBytes);
        gReservedRegion = nullptr;
        gReservedRegionBytes = 0;
    }
}

// ---- Multi-thread flag ----

bool isMultiThreadFlagSet() {
    return gMultiThreadFlag.load(std::memory_order_acquire);
}

void setMultiThreadFlag() {
    gMultiThreadFlag.store(true, std::memory_order_release);
}

// ---- Category names ----

void setCategoryName(u32 index, const char* name) {
    if (index < kAllocatorTableSize)
        copyCategoryName(index, name);
}

const char* categoryName(u32 index) {
    return index < kAllocatorTableSize ? gCategoryNames[index] : "";
}

void setCategoryCount(u32 count) {
    // Clamped so that the count can serve as a bound for indices into the name table.
    gCategoryCount = count < kAllocatorTableSize ? count : kAllocatorTableSize;
}

u32 categoryCount() {
    return gCategoryCount;
}

void registerMemoryCategoryNames() {
    static constexpr const char* kNames[] = {"RESOURCE", "SYSTEM", "UNIT",   "AREA", "SOUND",     "PHYSICS",
                                             "NETWORK",  "AI",     "EFFECT", "GUI",  "INSTANCING"};
    u32 index = kMemResource;
    // Names fill consecutive entries from kMemResource, so their order must follow the kMem
    // constants.
    for (const char* name : kNames)
        copyCategoryName(index++, name);
    setCategoryCount(kMemInstancing + 1);
}

// ---- Engine operator new/delete ----

void* engineOperatorNew(std::size_t size) {
    // Checked before the cast, which would otherwise turn a request of 2^32 + 16 bytes into one of
    // 16. The caller gets null, not an exception.
    if (size > UINT32_MAX)
        return nullptr;
    return allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(size), 16);
}

void engineOperatorDelete(void* p) {
    // The table entry may have changed since the block was allocated, so it is only a hint and the
    // search finds the real owner.
    freeToOwner(allocatorTableEntry(kMemGlobal), p);
}
