/*
 * Draws the storage of collision array objects from the kMemCollision allocator and hands it back
 * there on delete, passing over null.
 */
#include "engine/collision/collision_array_base.h"

#include "engine/core/memory/allocator.h"

void* CollisionArrayBase::operator new(std::size_t size) noexcept {
    return allocatorTableEntry(kMemCollision)->allocate(static_cast<u32>(size), 16);
}

void CollisionArrayBase::operator delete(void* p) {
    if (p != nullptr)
        allocatorTableEntry(kMemCollision)->free(p);
}
