/*
 * Holds the installed display hooks in one atomic pointer, which the forwarding functions read on
 * each call, with a fallback for null.
 */
#include "engine/app/shell/display_hooks.h"

#include "engine/app/draw_resource.h"

#include <atomic>

namespace {
std::atomic<DisplayHooks*> gpDisplayHooks{nullptr};
} // namespace

DisplayHooks* displayHooks() {
    return gpDisplayHooks.load(std::memory_order_acquire);
}

void setDisplayHooks(DisplayHooks* hooks) {
    gpDisplayHooks.store(hooks, std::memory_order_release);
}

void clearDisplayHooks(DisplayHooks* expected) {
    // If a later renderer has replaced `expected`, the exchange fails and its hooks stay.
    gpDisplayHooks.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

u32 displayRenderFrame() {
    DisplayHooks* hooks = displayHooks();
    return hooks != nullptr ? hooks->renderFrame() : 0;
}

void displayDeferRelease(nDraw::Resource* resource) {
    if (resource == nullptr)
        return;
    // Loaded once, so the pointer tested is the one called.
    if (DisplayHooks* hooks = displayHooks())
        hooks->deferRelease(resource);
    else
        delete resource;
}
