/*
 * Decides what becomes of a region window's messages: a close is refused, and a composition turns
 * the keyboard flag off at its start and puts it back at its end. One state word, shared by the
 * region windows, holds whether a composition is active and what the flag was.
 */
#include "port/window/region_window.h"

#include <atomic>

namespace port {
namespace {

// The pointer is kept, not a copy, so the installed struct must outlive its use here.
std::atomic<const RegionKeyboardFlag*> gRegionKeyboardFlag{nullptr};
// Bits kRegionComposing and kRegionRemembered; only the window thread changes them.
std::atomic<u32> gRegionState{0};

} // namespace

void setRegionKeyboardFlag(const RegionKeyboardFlag* flag) {
    gRegionKeyboardFlag.store(flag, std::memory_order_release);
}

u32 regionCompositionState() {
    return gRegionState.load(std::memory_order_acquire);
}

void resetRegionCompositionState() {
    gRegionState.store(0, std::memory_order_release);
}

bool regionWindowProcedure(bool hasRegionProperty, RegionMessage message) {
    switch (message) {
    case RegionMessage::Close:
        return false;
    case RegionMessage::CompositionStart: {
        const RegionKeyboardFlag* flag = gRegionKeyboardFlag.load(std::memory_order_acquire);
        const u32 state = gRegionState.load(std::memory_order_acquire);
        // A second start keeps the flag remembered by the first: the keyboard is already off.
        if (!hasRegionProperty || flag == nullptr || (state & kRegionComposing) != 0)
            return true;
        const bool enabled = flag->get();
        // The state becomes 3 when the keyboard was on and 1 when it was off. The flag must be
        // read before it is cleared below, or the old value would be lost.
        gRegionState.store(kRegionComposing | (enabled ? kRegionRemembered : 0u), std::memory_order_release);
        flag->set(false);
        return true;
    }
    case RegionMessage::CompositionEnd: {
        const RegionKeyboardFlag* flag = gRegionKeyboardFlag.load(std::memory_order_acquire);
        const u32 state = gRegionState.load(std::memory_order_acquire);
        if (!hasRegionProperty || flag == nullptr || (state & kRegionComposing) == 0)
            return true;
        flag->set((state & kRegionRemembered) != 0);
        // The remembered bit stays, so 3 becomes 2; the next start overwrites the whole word.
        gRegionState.store(state & ~kRegionComposing, std::memory_order_release);
        return true;
    }
    case RegionMessage::Activate:
    default:
        return true;
    }
}

} // namespace port
