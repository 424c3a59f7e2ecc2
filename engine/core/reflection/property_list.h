#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property.h"

// The entries of one object's reflected properties, oldest (first registered) to newest. A list is
// built by DvObject::registerProperties, walked, and destroyed, which gives its entries back to the
// property pool. One thread uses a list at a time.
class DvPropertyList : public DvObject {
    DV_DECLARE_CLASS(DvPropertyList)
public:
    DvPropertyList() = default;
    ~DvPropertyList() override;
    DvPropertyList(const DvPropertyList&) = delete;
    DvPropertyList& operator=(const DvPropertyList&) = delete;

    // A pool entry holding a copy of `entry`, linked as the newest.
    DvProperty* append(const DvProperty& entry);
    // Gives every entry back to the pool; the list is then empty.
    void clear();

    u32 count() const;
    bool empty() const { return mpNewest == nullptr; }
    // The oldest entry (the first registered); null when empty.
    DvProperty* first() const;
    DvProperty* newest() const { return mpNewest; }
    // The index-th entry from the oldest; null when `index` is not below the count.
    DvProperty* getAt(u32 index) const;
    // Newest first, so a derived class's entry hides a base class's entry of the same name (and type).
    // Names compare byte-wise; null when there is none.
    DvProperty* find(u32 type, const char* name) const;
    DvProperty* find(PropertyType type, const char* name) const { return find(static_cast<u32>(type), name); }
    DvProperty* findByName(const char* name) const;
    // A copy of `entry` linked right after `position` (before the oldest when `position` is null).
    DvProperty* insertCopy(const DvProperty& entry, DvProperty* position);
    // Copies of `other`'s entries, oldest first, each after the one inserted before it (the first after
    // `position`); the last inserted, or `position` when `other` is empty.
    DvProperty* insertAll(const DvPropertyList& other, DvProperty* position);

private:
    DvProperty* mpNewest = nullptr;
};

// A group heading and its end as the systems' tool pages show them (attributes 0x60019 and 0x2001f).
void appendToolGroup(DvPropertyList* list, DvObject* owner, const char* name);
void appendToolGroupEnd(DvPropertyList* list, DvObject* owner);

// The process's pool of property entries. The first 8192 entries need no allocation; further ones come
// in pages of 1024 from DvPropertyList's class allocator. Any thread: each thread keeps the entries it
// gave back (up to 1024) and takes them again without a lock; the pool's lock is taken only to move
// entries in batches between a thread and the shared free list or the current page.

// An entry taken from the pool; its contents are whatever they were (callers fill every field). An
// allocation failure of a new page is fatal.
DvProperty* allocPropertyEntry();
// Frees every page but the first. Called once, at shutdown, when no list holds entries of those pages
// and no other thread is taking entries; each thread drops the freed pages' entries it kept at its
// next call.
void releasePropertyPages();

// Statistics: entries handed out since start (never decreases); pages allocated and not released.
u64 propertyEntriesHandedOut();
u32 propertyPageCount();
