#include "engine/core/reflection/property_list.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/system/fatal.h"
#include "port/sys/sync.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(DvPropertyList)

namespace {

constexpr u32 kFirstPageEntries = 8192;
constexpr u32 kPageEntries = 1024;
// A thread keeps up to this many given-back entries for itself; more go to the shared free list.
constexpr u32 kLocalKeep = 1024;
// A thread with none left takes this many at once from the shared list or the current page.
constexpr u32 kRefillBatch = 64;

struct PropertyPage {
    DvProperty* mpEntries;
    u16 mCount; // entries handed out from the page
    u16 mCapacity;
    PropertyPage* mpNext;     // newer
    PropertyPage* mpPrevious; // older
};
static_assert(sizeof(PropertyPage) % 16 == 0, "a page's entries start right after its header");
static_assert(kFirstPageEntries <= 0xFFFF, "page counts are 16-bit");

// A chain of free entries linked through mpOlder, most recently given back first.
struct FreeChain {
    DvProperty* head = nullptr;
    DvProperty* tail = nullptr;
    u32 count = 0;

    void push(DvProperty* entry) {
        entry->mpNewer = nullptr;
        entry->mpOlder = head;
        if (!head)
            tail = entry;
        head = entry;
        ++count;
    }
    DvProperty* pop() {
        DvProperty* entry = head;
        head = entry->mpOlder;
        if (!head)
            tail = nullptr;
        --count;
        return entry;
    }
    // `other`'s entries go on top of this chain's; `other` is left empty.
    void takeOnTop(FreeChain& other) {
        if (!other.head)
            return;
        other.tail->mpOlder = head;
        if (!head)
            tail = other.tail;
        head = other.head;
        count += other.count;
        other = FreeChain{};
    }
    // Moves up to `wanted` entries from the top, in their order, to `out` (empty).
    void takeFirst(FreeChain& out, u32 wanted) {
        DvProperty* last = head;
        u32 taken = 1;
        for (; taken < wanted && last->mpOlder; ++taken)
            last = last->mpOlder;
        out.head = head;
        out.tail = last;
        out.count = taken;
        head = last->mpOlder;
        last->mpOlder = nullptr;
        if (!head)
            tail = nullptr;
        count -= taken;
    }
    // Keeps the entries `keep` accepts, in their order.
    template <class Keep> void filter(Keep keep) {
        FreeChain kept;
        DvProperty* keptTail = nullptr;
        for (DvProperty* entry = head; entry;) {
            DvProperty* older = entry->mpOlder;
            if (keep(entry)) {
                entry->mpOlder = nullptr;
                if (keptTail)
                    keptTail->mpOlder = entry;
                else
                    kept.head = entry;
                keptTail = entry;
                ++kept.count;
            }
            entry = older;
        }
        kept.tail = keptTail;
        *this = kept;
    }
};

// One thread's entries, touched by its thread alone (no lock); other threads only read the count.
struct ThreadEntries {
    FreeChain free;
    // The pool's release count when the free entries were last checked: entries of pages released
    // since are dropped before any is taken.
    u32 releases = 0;
    // Set when the free entries may include some of a page after the first.
    bool mayHoldPageEntries = false;
    std::atomic<u64> handedOut{0}; // written by its thread alone
    ThreadEntries* next = nullptr; // the pool's list of threads (under the pool lock)
};

struct PropertyPool {
    // Guards every field below, and the list of threads' entries.
    port::CriticalSection lock;
    PropertyPage* current = nullptr; // the newest page; null before the first allocation
    FreeChain free;
    u64 handedOut = 0; // by threads without entries of their own, and by threads that ended
    u32 pages = 0;
    PropertyPage firstPage{};
    ThreadEntries* threads = nullptr;
    // Raised each time pages are released; read at every call of every thread, so on a line of its
    // own that the lock's traffic does not take away.
    alignas(64) std::atomic<u32> releases{0};
};

constinit PropertyPool gPool;
alignas(16) constinit DvProperty gFirstPageEntries[kFirstPageEntries];

alignas(64) constinit thread_local ThreadEntries tEntries;
constinit thread_local bool tEntriesJoined = false;
// Set at the thread's end: later calls use the pool lock alone.
constinit thread_local bool tEntriesRetired = false;

bool inFirstPage(const DvProperty* entry) {
    return entry >= gFirstPageEntries && entry < gFirstPageEntries + kFirstPageEntries;
}

// The thread's free entries, without those of pages released since it last looked. Those pages are
// gone, so their entries cannot be walked: a thread that may hold some drops all it kept (the first
// page's among them are no longer handed out, which matters only after the shutdown's release).
FreeChain& freeEntriesOf(ThreadEntries& own) {
    u32 releases = gPool.releases.load(std::memory_order_acquire);
    if (own.releases != releases) {
        if (own.mayHoldPageEntries)
            own.free = FreeChain{};
        own.mayHoldPageEntries = false;
        own.releases = releases;
    }
    return own.free;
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

// Up to `wanted` entries (at least one) for `out`: given-back ones first, else the next ones of the
// current page, in page order. Caller holds the pool lock.
void takeFromPoolLocked(FreeChain& out, u32 wanted) {
    if (gPool.free.head) {
        gPool.free.takeFirst(out, wanted);
        return;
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
    PropertyPage* page = gPool.current;
    u32 count = std::min<u32>(wanted, page->mCapacity - page->mCount);
    // Pushed last to first, so they come off in page order.
    for (u32 i = count; i-- > 0;)
        out.push(&page->mpEntries[page->mCount + i]);
    page->mCount = static_cast<u16>(page->mCount + count);
}

// Gives the calling thread's entries back to the pool at its end.
struct ThreadEntriesExit {
    bool armed = false;
    ~ThreadEntriesExit() {
        if (!armed)
            return;
        // Calls from here on (thread-local objects destroyed after this one) use the pool lock.
        tEntriesRetired = true;
        tEntriesJoined = false;
        port::ScopedLock guard(gPool.lock);
        for (ThreadEntries** link = &gPool.threads; *link; link = &(*link)->next) {
            if (*link == &tEntries) {
                *link = tEntries.next;
                break;
            }
        }
        gPool.free.takeOnTop(freeEntriesOf(tEntries));
        gPool.handedOut += tEntries.handedOut.load(std::memory_order_relaxed);
        tEntries.handedOut.store(0, std::memory_order_relaxed);
    }
};
thread_local ThreadEntriesExit tEntriesExit;

// The calling thread's first call: it joins the pool's list of threads.
[[gnu::noinline]] ThreadEntries* joinThreadEntries() {
    if (tEntriesRetired)
        return nullptr;
    tEntriesExit.armed = true;
    port::ScopedLock guard(gPool.lock);
    tEntries.releases = gPool.releases.load(std::memory_order_relaxed);
    tEntries.next = gPool.threads;
    gPool.threads = &tEntries;
    tEntriesJoined = true;
    return &tEntries;
}

// The calling thread's entries; null once the thread is ending.
[[gnu::always_inline]] inline ThreadEntries* threadEntries() {
    if (tEntriesJoined) [[likely]]
        return &tEntries;
    return joinThreadEntries();
}

} // namespace

DvProperty* allocPropertyEntry() {
    ThreadEntries* own = threadEntries();
    if (!own) {
        port::ScopedLock guard(gPool.lock);
        ++gPool.handedOut;
        FreeChain one;
        takeFromPoolLocked(one, 1);
        return one.pop();
    }
    own->handedOut.store(own->handedOut.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    FreeChain& free = freeEntriesOf(*own);
    if (!free.head) {
        port::ScopedLock guard(gPool.lock);
        own->mayHoldPageEntries |= gPool.pages > 0;
        takeFromPoolLocked(free, kRefillBatch);
    }
    return free.pop();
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
    // Given-back entries of the freed pages leave the free lists; those of the first page stay.
    gPool.free.filter(inFirstPage);
    // The calling thread sorts its own now; every other one at its next call.
    u32 releases = gPool.releases.fetch_add(1, std::memory_order_release) + 1;
    if (tEntriesJoined && !tEntriesRetired) {
        tEntries.free.filter(inFirstPage);
        tEntries.mayHoldPageEntries = false;
        tEntries.releases = releases;
    }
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
    u64 count = gPool.handedOut;
    for (const ThreadEntries* thread = gPool.threads; thread; thread = thread->next)
        count += thread->handedOut.load(std::memory_order_relaxed);
    return count;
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
    ThreadEntries* own = threadEntries();
    // Newest first, so the oldest is taken again first. Beyond what the thread keeps, entries go to
    // the shared list in one step.
    FreeChain spill;
    FreeChain& kept = own ? freeEntriesOf(*own) : spill;
    bool pageEntries = false;
    for (DvProperty* entry = mpNewest; entry;) {
        DvProperty* older = entry->mpOlder;
        if (own && kept.count == kLocalKeep)
            spill.takeOnTop(kept);
        pageEntries |= !inFirstPage(entry);
        kept.push(entry);
        entry = older;
    }
    if (own)
        own->mayHoldPageEntries |= pageEntries;
    if (spill.head) {
        port::ScopedLock guard(gPool.lock);
        gPool.free.takeOnTop(spill);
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
