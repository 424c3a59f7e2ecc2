/*
 * Hands out slots from a chunked table and raises a slot's generation when it is freed, which is
 * what turns an old reference into a null one. UnitRef::set copies slot and generation, and later
 * reads compare generations without the lock. The mutex guards the free list and the two counts;
 * generations, chunk pointers and the serial counter are atomics. One acquired slot must be
 * released once.
 */
#include "engine/app/unit/unit_ref.h"

#include "engine/app/unit/unit.h"
#include "port/sys/log.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gSlotLock;
u32 gFirstFree = UnitRef::kNoSlot;
u32 gSlotsMade = 0;
u32 gSlotsLive = 0;
bool gFullLogged = false;
std::atomic<u32> gNextUnitSerial{1};

unitslots::detail::Slot* mutableSlot(u32 slot) {
    return const_cast<unitslots::detail::Slot*>(unitslots::detail::findSlot(slot));
}

u32 takeUnitSerial() {
    u32 serial = gNextUnitSerial.fetch_add(1, std::memory_order_relaxed);
    // After four billion units the counter wraps; 0 stays reserved for "none".
    while (serial == 0)
        serial = gNextUnitSerial.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

// A free slot under the lock: the free list first, then the next unmade one.
u32 takeFreeSlot() {
    // The free list is a stack threaded through nextFree: the slot freed last is reused first, its
    // generation already raised.
    if (gFirstFree != UnitRef::kNoSlot) {
        const u32 slot = gFirstFree;
        gFirstFree = mutableSlot(slot)->nextFree;
        return slot;
    }
    if (gSlotsMade == unitslots::kMaxChunks * unitslots::kChunkSize)
        return UnitRef::kNoSlot;
    // Slot 2500 is entry 452 of chunk 2. The release store below pairs with the acquire load in
    // findSlot, so a reader without the lock sees constructed slots.
    const u32 chunk = gSlotsMade >> unitslots::kChunkBits;
    std::atomic<unitslots::detail::Slot*>& entry = unitslots::detail::gChunks[chunk];
    if (entry.load(std::memory_order_relaxed) == nullptr)
        entry.store(new unitslots::detail::Slot[unitslots::kChunkSize], std::memory_order_release);
    return gSlotsMade++;
}

} // namespace

void UnitRef::set(cUnit* unit) {
    // A unit without a slot gives an empty reference, although the unit itself exists.
    if (unit == nullptr || unit->getUnitSlot() == kNoSlot) {
        reset();
        return;
    }
    mpUnit = unit;
    mSlot = unit->getUnitSlot();
    mGeneration = unitslots::generation(mSlot);
}

namespace unitslots {

namespace detail {
std::atomic<Slot*> gChunks[kMaxChunks];
} // namespace detail

Grant acquire() {
    const u32 serial = takeUnitSerial();
    std::lock_guard<std::mutex> hold(gSlotLock);
    const u32 slot = takeFreeSlot();
    if (slot == UnitRef::kNoSlot) {
        if (!gFullLogged)
            PORT_LOG_ERROR("unit", "the unit reference table is full; new units cannot be referred to");
        gFullLogged = true;
        return Grant{UnitRef::kNoSlot, serial};
    }
    ++gSlotsLive;
    return Grant{slot, serial};
}

void release(u32 slot) {
    unitslots::detail::Slot* entry = mutableSlot(slot);
    if (entry == nullptr)
        return;
    std::lock_guard<std::mutex> hold(gSlotLock);
    // Raised while the lock is held, so the slot's next owner starts with a generation that older
    // references do not match.
    entry->generation.fetch_add(1, std::memory_order_acq_rel);
    entry->nextFree = gFirstFree;
    gFirstFree = slot;
    --gSlotsLive;
}

u32 generation(u32 slot) {
    const unitslots::detail::Slot* entry = unitslots::detail::findSlot(slot);
    return entry ? entry->generation.load(std::memory_order_acquire) : 0;
}

u32 liveCount() {
    std::lock_guard<std::mutex> hold(gSlotLock);
    return gSlotsLive;
}

u32 exchangeNextSerial(u32 next) {
    return gNextUnitSerial.exchange(next == 0 ? 1 : next, std::memory_order_relaxed);
}

} // namespace unitslots
