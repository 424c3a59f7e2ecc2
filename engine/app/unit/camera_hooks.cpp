/*
 * Publishes one process-wide hooks pointer through an atomic: a release store pairs with an
 * acquire load.
 */
#include "engine/app/unit/camera_hooks.h"

#include <atomic>

namespace {
std::atomic<CameraHooks*> gpCameraHooks{nullptr};
} // namespace

CameraHooks* cameraHooks() {
    return gpCameraHooks.load(std::memory_order_acquire);
}

void setCameraHooks(CameraHooks* hooks) {
    gpCameraHooks.store(hooks, std::memory_order_release);
}
