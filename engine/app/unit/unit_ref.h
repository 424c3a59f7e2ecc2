#pragma once

#include "engine/app/unit/unit.h"

#include <atomic>

// A checked reference to a unit. Units that follow other units (lights, shadows, winds, chains)
// would otherwise hold plain pointers and poll the life state, which reads freed memory once the
// other unit is deleted from a line the manager does not walk (a paused line, a reset, an owner's
// own delete). Every unit holds a slot in one process-wide table from its construction to its
// destruction; a reference keeps the slot and the slot's generation, and the destructor bumps the
// generation, so a reference to a deleted unit reads null. Reads are lock-free and may come from
// any thread; taking and freeing slots takes the table's lock.
class UnitRef {
public:
    UnitRef() = default;
    explicit UnitRef(cUnit* unit) { set(unit); }

    // Refers to `unit`; null (or a unit without a slot) makes an empty reference.
    void set(cUnit* unit);
    void reset() {
        mpUnit = nullptr;
        mSlot = kNoSlot;
        mGeneration = 0;
    }

    // The unit, or null once it is deleted.
    inline cUnit* get() const;
    // The unit while its life state is 1 (new) or 2 (alive), else null.
    cUnit* alive() const {
        cUnit* unit = get();
        if (unit == nullptr)
            return nullptr;
        const u32 state = unit->getBeFlag();
        return state == cUnit::kBeCreated || state == cUnit::kBeAlive ? unit : nullptr;
    }
    template <class T> T* as() const { return static_cast<T*>(get()); }

    bool empty() const { return mSlot == kNoSlot; }
    bool operator==(const UnitRef& other) const {
        return mSlot == other.mSlot && mGeneration == other.mGeneration;
    }

    static constexpr u32 kNoSlot = 0xFFFFFFFFu;

private:
    // Kept beside the slot so that a read is one look at the slot's generation; never followed
    // before the generation matches.
    cUnit* mpUnit = nullptr;
    u32 mSlot = kNoSlot;
    u32 mGeneration = 0;
};

namespace unitslots {

// Slots in chunks of 1024 that are never moved or freed, so a reader needs no lock.
inline constexpr u32 kChunkBits = 10;
inline constexpr u32 kChunkSize = 1u << kChunkBits;
inline constexpr u32 kMaxChunks = 1024;

// A slot and a serial number for a new unit. The slot is kNoSlot when the table is full
// (logged once); such a unit cannot be referred to, but works otherwise.
struct Grant {
    u32 slot;
    u32 serial;
};
Grant acquire();
// Frees the slot of a unit being destroyed: every reference to it reads null from now on.
void release(u32 slot);
// The generation a reference to the slot's current unit holds.
u32 generation(u32 slot);
// Slots held by live units.
u32 liveCount();

// The serial the next unit gets, swapped for `next` (0 counts as 1). For replaying a scene from a
// known start; the caller puts the old value back.
u32 exchangeNextSerial(u32 next);

namespace detail {
struct Slot {
    std::atomic<u32> generation{0};
    u32 nextFree = UnitRef::kNoSlot;
};
// Chunks live as long as the process: units may be destroyed during static destruction.
extern std::atomic<Slot*> gChunks[kMaxChunks];

inline const Slot* findSlot(u32 slot) {
    if ((slot >> kChunkBits) >= kMaxChunks) // kNoSlot too
        return nullptr;
    const Slot* chunk = gChunks[slot >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk[slot & (kChunkSize - 1)] : nullptr;
}
} // namespace detail

} // namespace unitslots

cUnit* UnitRef::get() const {
    const unitslots::detail::Slot* slot = unitslots::detail::findSlot(mSlot);
    if (slot == nullptr || slot->generation.load(std::memory_order_acquire) != mGeneration)
        return nullptr;
    return mpUnit;
}
