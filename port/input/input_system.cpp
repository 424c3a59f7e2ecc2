#include "port/input/input_system.h"

#include <atomic>

namespace port {
namespace {

// Installed by the shell on the game thread, read by any system that polls a device.
std::atomic<InputSystem*> gInputSystem{nullptr};

} // namespace

InputSystem* inputSystem() {
    return gInputSystem.load(std::memory_order_acquire);
}

void setInputSystem(InputSystem* system) {
    gInputSystem.store(system, std::memory_order_release);
}

} // namespace port
