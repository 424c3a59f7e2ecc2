#include "engine/geometry/collision_work_slot.h"

#include "engine/core/system/thread_work_slot.h"

#include <mutex>

u32 getCollisionThreadIndex() {
    // The main system gives its threads their slots; a value outside the private range is nobody's.
    const s32 slot = threadWorkSlot();
    if (slot >= 0 && slot < static_cast<s32>(kSharedCollisionWorkSlot))
        return static_cast<u32>(slot);
    return kSharedCollisionWorkSlot;
}

namespace {

std::mutex gSharedSlotLock;
thread_local u32 tSharedSlotDepth = 0;

} // namespace

SharedCollisionSlotGuard::SharedCollisionSlotGuard(bool shared) : mShared(shared) {
    if (mShared && tSharedSlotDepth++ == 0)
        gSharedSlotLock.lock();
}

SharedCollisionSlotGuard::~SharedCollisionSlotGuard() {
    if (mShared && --tSharedSlotDepth == 0)
        gSharedSlotLock.unlock();
}
