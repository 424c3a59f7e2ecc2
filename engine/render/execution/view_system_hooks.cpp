/*
 * Keeps one process-wide hooks pointer; the release store pairs with the acquire load, so readers
 * see a fully built object.
 */
#include "engine/render/execution/view_system_hooks.h"

#include <atomic>

namespace {
std::atomic<ViewSystemHooks*> gpViewSystemHooks{nullptr};
} // namespace

ViewSystemHooks* viewSystemHooks() {
    return gpViewSystemHooks.load(std::memory_order_acquire);
}

void setViewSystemHooks(ViewSystemHooks* hooks) {
    gpViewSystemHooks.store(hooks, std::memory_order_release);
}
