#pragma once

#include <cstddef>

// The base of the collision system's growable arrays. Each derived array frees its buffer in
// release() and sets its item count and capacity to 0. The family's objects live in the COLLISION
// category: a delete gives the memory to the allocator the table names at that moment.
class CollisionArrayBase {
public:
    CollisionArrayBase() = default;
    virtual ~CollisionArrayBase() = default;
    CollisionArrayBase(const CollisionArrayBase&) = delete;
    CollisionArrayBase& operator=(const CollisionArrayBase&) = delete;

    // Nothing in the base.
    virtual void release() {}

    // Null when the category's allocator is exhausted (the new-expression then yields null).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);
};
