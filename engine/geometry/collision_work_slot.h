#pragma once

#include "port/sys/types.h"

// Per-thread data of the collision code (query stacks, traversal stacks, query stamps, scratch
// shapes) has one entry per work slot: 0 the main thread, 1 to 15 the job workers, 16 to 23 the
// delayed-job workers, 40 every other thread (shared; 24 to 39 are never chosen).
inline constexpr u32 kCollisionWorkSlotCount = 41;
inline constexpr u32 kSharedCollisionWorkSlot = 40;

// The calling thread's work slot, 0 to 40; any thread, never fails.
u32 getCollisionThreadIndex();

// Every unregistered thread shares slot 40: top-level queries on it, of the trees and the grid
// alike, take turns on one lock; queries nested in the holder's callbacks pass. `shared` false
// does nothing.
class SharedCollisionSlotGuard {
public:
    explicit SharedCollisionSlotGuard(bool shared);
    ~SharedCollisionSlotGuard();
    SharedCollisionSlotGuard(const SharedCollisionSlotGuard&) = delete;
    SharedCollisionSlotGuard& operator=(const SharedCollisionSlotGuard&) = delete;

private:
    bool mShared;
};
