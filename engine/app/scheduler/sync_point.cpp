/*
 * Lets threads hand over callbacks that run later, when a numbered point is reached, on the thread
 * that reaches it. Each point has its own fixed ring with one write and one read position; there
 * is no entry count, and an all-null entry stands for a free slot. Queueing fills the slot at the
 * write position under the system's lock, and reaching a point empties slots from the read
 * position until it meets a free one. A scope object triggers this through an atomic pointer to
 * the installed system.
 */
#include "engine/app/scheduler/sync_point.h"

#include "engine/core/reflection/property_list.h"

#include <atomic>
#include <cstring>

DV_DEFINE_CLASS(sSyncPoint)
DV_DEFINE_CLASS(sSyncPoint::syncPointElement)

u32 gSyncPointPoolSize = 0;

namespace {
std::atomic<sSyncPoint*> gpCurrent{nullptr};
}

void sSyncPoint::syncPointElement::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mCallbackWPtr", PropertyType::U32, 0, &mCallbackWPtr));
    list->append(DvProperty(this, "mCallbackRPtr", PropertyType::U32, 0, &mCallbackRPtr));
}

sSyncPoint::sSyncPoint() {
    setThreadSafe(true);
    // Integer division, so a pool of 64 gives rings of 10 and leaves 4 entries unused, and a pool
    // below 6 gives no rings.
    u32 size = gSyncPointPoolSize / kCount;
    for (syncPointElement& element : mCallbackInfo) {
        if (size == 0)
            continue;
        u32 bytes = size * static_cast<u32>(sizeof(syncPointElement::Entry));
        auto* ring = static_cast<syncPointElement::Entry*>(allocateClassObject(&sDTI, bytes, 16));
        if (ring == nullptr)
            continue;
        // Entries must start all null, because queue and reach both read that as a free slot.
        std::memset(static_cast<void*>(ring), 0, bytes);
        element.mpRing = ring;
        // Set together with the ring, so after a failed allocation the size stays 0 and queue and
        // reach turn back before touching a null ring.
        element.mSize = size;
    }
}

sSyncPoint::~sSyncPoint() {
    // Another system may have been installed since; that one must stay current.
    if (gpCurrent.load() == this)
        gpCurrent.store(nullptr);
    for (syncPointElement& element : mCallbackInfo) {
        if (element.mpRing != nullptr)
            freeClassObject(&sDTI, element.mpRing);
        element.mpRing = nullptr;
        element.mSize = 0;
    }
}

void sSyncPoint::registerProperties(DvPropertyList* list) {
    const u32 attributes = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;
    list->append(DvProperty(this, "Pool size", PropertyType::U32, attributes, &gSyncPointPoolSize));
    list->append(DvProperty(this, "mCallbackInfo", PropertyType::Class, attributes | PropertyAttribute::Array,
                            &mCallbackInfo[0], kCount));
}

bool sSyncPoint::queue(u32 number, DvObject* object, MethodCallback function, void* argument) {
    if (number >= kCount || function == nullptr)
        return false;
    cSystemLock guard(*this);
    syncPointElement& element = mCallbackInfo[number];
    if (element.mSize == 0)
        return false;
    syncPointElement::Entry& entry = element.mpRing[element.mCallbackWPtr];
    // An entry not yet run is never overwritten.
    if (entry.function != nullptr || entry.object != nullptr || entry.argument != nullptr)
        return false;
    entry = {object, reinterpret_cast<void*>(function), argument};
    element.mCallbackWPtr = (element.mCallbackWPtr + 1) % element.mSize;
    return true;
}

bool sSyncPoint::queue(u32 number, Callback function, void* argument) {
    if (function == nullptr)
        return false;
    // Stored with a null object, which is how reach knows to cast the pointer back to the
    // one-argument form.
    return queue(number, nullptr, reinterpret_cast<MethodCallback>(reinterpret_cast<void*>(function)),
                 argument);
}

void sSyncPoint::reach(u32 number) {
    if (number >= kCount)
        return;
    mCurrentNumber = number;
    syncPointElement& element = mCallbackInfo[number];
    if (element.mSize == 0)
        return;
    // The lock covers taking one entry, not running it, so a callback may itself queue. Something
    // it queues for this same number runs in this same call; a callback that requeues itself every
    // time would keep the loop going.
    for (;;) {
        syncPointElement::Entry entry;
        {
            cSystemLock guard(*this);
            syncPointElement::Entry& slot = element.mpRing[element.mCallbackRPtr];
            if (slot.object == nullptr && slot.function == nullptr && slot.argument == nullptr)
                return;
            entry = slot;
            slot = {};
            element.mCallbackRPtr = (element.mCallbackRPtr + 1) % element.mSize;
        }
        if (entry.object != nullptr) {
            // Liveness is asked now, not when queued, so the object's memory must still exist at
            // this point. The entry of a dead object is dropped.
            if (entry.function != nullptr && entry.object->isAlive())
                reinterpret_cast<MethodCallback>(entry.function)(entry.object, entry.argument);
        } else if (entry.function != nullptr) {
            reinterpret_cast<Callback>(entry.function)(entry.argument);
        }
    }
}

sSyncPoint* sSyncPoint::current() {
    return gpCurrent.load(std::memory_order_acquire);
}
void sSyncPoint::setCurrent(sSyncPoint* system) {
    // Pairs with the acquire load in current, so a thread that sees the pointer also sees the
    // constructed system.
    gpCurrent.store(system, std::memory_order_release);
}

syncPointMark::syncPointMark(u32 number) {
    mNumber = -1;
    if (sSyncPoint* system = sSyncPoint::current())
        system->reach(number);
}

syncPointMark::~syncPointMark() {
    if (mNumber != -1) {
        if (sSyncPoint* system = sSyncPoint::current())
            system->reach(static_cast<u32>(mNumber));
    }
}
