#include "engine/core/classes/object.h"

#include <cassert>
#include <cstring>

namespace {

constexpr u32 kIdHashBuckets = 256;

// Chain heads of the class-id hash; a record's bucket is the low byte of its id. Constant-initialised
// so registration may run from any point of start-up.
constinit DvDTI* ClassIdHash[kIdHashBuckets] = {};

} // namespace

constinit DvDTI DvDTI::rootRecord{};

DvObject* DvDTI::newInstance() {
    return nullptr;
}

void DvDTI::construct(const char* name, DvDTI* parent, u32 instanceSize, u32 id, u32 flags, u32 category) {
    assert(name != nullptr);
    assert(mpParent == nullptr && "a record is registered once");

    mPacked = (instanceSize & 0x7FFFFFu) | ((flags & 0x7u) << 29) | (mPacked & (0x3Fu << 23));
    mName = name;
    mpNextInBucket = nullptr;
    mId = id != 0 ? id : (crc32Update(name, 0xFFFFFFFFu) & 0x7FFFFFFFu);
    setCategory(category);
    mpParent = parent ? parent : &rootRecord;

    // Only links that point at this record are written: the parent may not be constructed yet, and
    // this record may already hold children registered before it.
    if (!mpParent->mpFirstChild) {
        mpParent->mpFirstChild = this;
    } else {
        DvDTI* last = mpParent->mpFirstChild;
        while (last->mpNextSibling)
            last = last->mpNextSibling;
        last->mpNextSibling = this;
    }

    DvDTI** link = &ClassIdHash[mId & (kIdHashBuckets - 1)];
    while (*link)
        link = &(*link)->mpNextInBucket;
    *link = this;
}

DvDTI* DvDTI::findById(u32 id) {
    for (DvDTI* record = ClassIdHash[id & (kIdHashBuckets - 1)]; record; record = record->mpNextInBucket) {
        if (record->mId == id)
            return record;
    }
    return nullptr;
}

DvDTI* DvDTI::findByName(const char* name, const DvDTI* start) {
    if (!name)
        return nullptr;
    // The root record has no name.
    if (start->mName && std::strcmp(start->mName, name) == 0)
        return const_cast<DvDTI*>(start);
    return start->findDescendant(name);
}

DvDTI* DvDTI::findDescendant(const char* name) const {
    for (DvDTI* child = mpFirstChild; child; child = child->mpNextSibling) {
        if (std::strcmp(child->mName, name) == 0)
            return child;
        if (DvDTI* found = child->findDescendant(name))
            return found;
    }
    return nullptr;
}

void DvDTI::sortChildren() {
    // Selection sort: the first of equal names is taken first, so equal names keep their order.
    DvDTI* sortedHead = nullptr;
    DvDTI** sortedTail = &sortedHead;
    while (mpFirstChild) {
        DvDTI** smallestLink = &mpFirstChild;
        for (DvDTI** link = &mpFirstChild->mpNextSibling; *link; link = &(*link)->mpNextSibling) {
            if (std::strcmp((*smallestLink)->mName, (*link)->mName) > 0)
                smallestLink = link;
        }
        DvDTI* smallest = *smallestLink;
        *smallestLink = smallest->mpNextSibling;
        smallest->mpNextSibling = nullptr;
        *sortedTail = smallest;
        sortedTail = &smallest->mpNextSibling;
    }
    mpFirstChild = sortedHead;

    for (DvDTI* child = mpFirstChild; child; child = child->mpNextSibling)
        child->sortChildren();
}

void DvDTI::propagateCategory() {
    for (DvDTI* child = mpFirstChild; child; child = child->mpNextSibling) {
        child->setCategory(category());
        child->propagateCategory();
    }
}
