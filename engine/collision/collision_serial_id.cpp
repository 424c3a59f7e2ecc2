#include "engine/collision/collision_serial_id.h"

#include <atomic>

namespace {

std::atomic<u32> gNextSerial{1};

} // namespace

u32 nextCollisionSerialId() {
    u32 id = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    // After four billion ids the counter wraps; 0 stays reserved.
    while (id == 0)
        id = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    return id;
}
