#include "engine/core/reflection/property_list.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/system/fatal.h"
#include "port/sys/sync.h"

#include <cstring>
#include <new>

DV_DEFINE_CLASS(DvPropertyList)

namespace {

constexpr u32 kFirstPageEntries = 8192;
constexpr u32 kPageEntries = 1024;

struct PropertyPage {
    DvProperty* mpEntries;
    u16 mCount; // entries handed out from the page
    u16 mCapacity;
    PropertyPage* mpNext;     // newer
    PropertyPage* mpPrevious; // older
};
static_assert(sizeof(PropertyPage) % 16 == 0, "a page's entries start right after its header");
static_assert(kFirstPageEntries <= 0xFFFF, "page counts are 16-bit");

struct PropertyPool {
    // Guards every field below.
    port::CriticalSection lock;
    PropertyPage* current = nullptr; // the newest page; null before the first allocation
    DvProperty* freeHead = nullptr;  // linked through mpOlder, most recently given back first
    u64 handedOut = 0;
    u32 pages = 0;
    PropertyPage firstPage{};
};

constinit PropertyPool gPool;
alignas(16) constinit DvProperty gFirstPageEntries[kFirstPageEntries];

bool inFirstPage(const DvProperty* entry) {
    return entry >= gFirstPageEntries && entry < gFirstPageEntries + kFirstPageEntries;
}

PropertyPage* newPage(PropertyPage* previous) {
    DvAllocator* allocator = getClassAllocator(&DvPropertyList::sDTI);
    u32 size = static_cast<u32>(sizeof(PropertyPage) + kPageEntries * sizeof(DvProperty));
    void* block = allocator->allocate(size, 16);
    if (!block)
        fatalError("Out of memory for property entries (%u bytes).", size);
    PropertyPage* page = new (block) PropertyPage{};
    DvProperty* entries = reinterpret_cast<DvProperty*>(page + 1);
    for (u32 i = 0; i < kPageEntries; ++i)
        new (entries + i) DvProperty();
    page->mpEntries = entries;
    page->mCapacity = static_cast<u16>(kPageEntries);
    page->mpPrevious = previous;
    previous->mpNext = page;
    return page;
}

// Pushes the chain that `newest` ends onto the free list, newest first. Caller holds the lock.
void giveBack(DvProperty* newest) {
    for (DvProperty* entry = newest; entry;) {
        DvProperty* older = entry->mpOlder;
        entry->mpNewer = nullptr;
        entry->mpOlder = gPool.freeHead;
        if (gPool.freeHead)
            gPool.freeHead->mpNewer = entry;
        gPool.freeHead = entry;
        entry = older;
    }
}

} // namespace

DvProperty* allocPropertyEntry() {
    port::ScopedLock guard(gPool.lock);
    ++gPool.handedOut;
    if (DvProperty* entry = gPool.freeHead) {
        gPool.freeHead = entry->mpOlder;
        if (gPool.freeHead)
            gPool.freeHead->mpNewer = nullptr;
        return entry;
    }
    if (!gPool.current) {
        gPool.firstPage =
            PropertyPage{gFirstPageEntries, 0, static_cast<u16>(kFirstPageEntries), nullptr, nullptr};
        gPool.current = &gPool.firstPage;
    }
    if (gPool.current->mCount == gPool.current->mCapacity) {
        gPool.current = newPage(gPool.current);
        ++gPool.pages;
    }
    return &gPool.current->mpEntries[gPool.current->mCount++];
}

void appendToolGroup(DvPropertyList* list, DvObject* owner, const char* name) {
    list->append(DvProperty::makeStructural(owner, PropertyType::Group, name, attributesOf(0x60019)));
}

void appendToolGroupEnd(DvPropertyList* list, DvObject* owner) {
    list->append(DvProperty::makeStructural(owner, PropertyType::GroupEnd, "", attributesOf(0x2001f)));
}

void releasePropertyPages() {
    port::ScopedLock guard(gPool.lock);
    if (!gPool.current)
        return;
    // Given-back entries of the freed pages leave the free list; those of the first page stay.
    DvProperty* kept = nullptr;
    for (DvProperty* entry = gPool.freeHead; entry;) {
        DvProperty* older = entry->mpOlder;
        if (inFirstPage(entry)) {
            entry->mpOlder = nullptr;
            entry->mpNewer = kept;
            if (kept)
                kept->mpOlder = entry;
            else
                gPool.freeHead = entry;
            kept = entry;
        }
        entry = older;
    }
    if (!kept)
        gPool.freeHead = nullptr;
    DvAllocator* allocator = getClassAllocator(&DvPropertyList::sDTI);
    for (PropertyPage* page = gPool.current; page != &gPool.firstPage;) {
        PropertyPage* previous = page->mpPrevious;
        freeToOwner(allocator, page);
        page = previous;
    }
    gPool.firstPage.mpNext = nullptr;
    gPool.current = &gPool.firstPage;
    gPool.pages = 0;
}

u64 propertyEntriesHandedOut() {
    port::ScopedLock guard(gPool.lock);
    return gPool.handedOut;
}

u32 propertyPageCount() {
    port::ScopedLock guard(gPool.lock);
    return gPool.pages;
}

DvPropertyList::~DvPropertyList() {
    clear();
}

DvProperty* DvPropertyList::append(const DvProperty& entry) {
    DvProperty* added = allocPropertyEntry();
    *added = entry;
    added->mpNewer = nullptr;
    added->mpOlder = mpNewest;
    if (mpNewest)
        mpNewest->mpNewer = added;
    mpNewest = added;
    return added;
}

void DvPropertyList::clear() {
    if (!mpNewest)
        return;
    {
        port::ScopedLock guard(gPool.lock);
        giveBack(mpNewest);
    }
    mpNewest = nullptr;
}

u32 DvPropertyList::count() const {
    u32 n = 0;
    for (const DvProperty* entry = mpNewest; entry; entry = entry->mpOlder)
        ++n;
    return n;
}

DvProperty* DvPropertyList::first() const {
    DvProperty* entry = mpNewest;
    while (entry && entry->mpOlder)
        entry = entry->mpOlder;
    return entry;
}

DvProperty* DvPropertyList::getAt(u32 index) const {
    DvProperty* entry = first();
    for (u32 i = 0; entry && i < index; ++i)
        entry = entry->mpNewer;
    return entry;
}

DvProperty* DvPropertyList::find(u32 type, const char* name) const {
    if (!name)
        return nullptr;
    for (DvProperty* entry = mpNewest; entry; entry = entry->mpOlder) {
        if (entry->type() == type && entry->mName && std::strcmp(entry->mName, name) == 0)
            return entry;
    }
    return nullptr;
}

DvProperty* DvPropertyList::findByName(const char* name) const {
    if (!name)
        return nullptr;
    for (DvProperty* entry = mpNewest; entry; entry = entry->mpOlder) {
        if (entry->mName && std::strcmp(entry->mName, name) == 0)
            return entry;
    }
    return nullptr;
}

DvProperty* DvPropertyList::insertCopy(const DvProperty& entry, DvProperty* position) {
    DvProperty* added = allocPropertyEntry();
    *added = entry;
    DvProperty* newer = position ? position->mpNewer : first();
    added->mpOlder = position;
    added->mpNewer = newer;
    if (position)
        position->mpNewer = added;
    if (newer)
        newer->mpOlder = added;
    else
        mpNewest = added;
    return added;
}

DvProperty* DvPropertyList::insertAll(const DvPropertyList& other, DvProperty* position) {
    if (&other == this) {
        // Copy first, so the walk does not meet the entries it inserts.
        DvPropertyList copy;
        for (const DvProperty* entry = first(); entry; entry = entry->mpNewer)
            copy.append(*entry);
        return insertAll(copy, position);
    }
    DvProperty* last = position;
    for (const DvProperty* entry = other.first(); entry; entry = entry->mpNewer)
        last = insertCopy(*entry, last);
    return last;
}
