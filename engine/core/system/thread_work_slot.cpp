/*
 * Keeps one slot per thread, kNoThreadWorkSlot until that thread sets another.
 */
#include "engine/core/system/thread_work_slot.h"

namespace {

thread_local s32 tWorkSlot = kNoThreadWorkSlot;

} // namespace

void setThreadWorkSlot(s32 slot) {
    tWorkSlot = slot;
}

s32 threadWorkSlot() {
    return tWorkSlot;
}
