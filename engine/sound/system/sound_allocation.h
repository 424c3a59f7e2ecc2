#pragma once

#include "engine/core/memory/allocator.h"

#include <new>
#include <utility>

// The native objects of the sound system come from the GLOBAL category, 16-byte aligned; null
// when it has no memory.
template <class T, class... A> T* createSoundGlobal(A&&... args) {
    void* memory = allocatorTableEntry(kMemGlobal)->allocate(sizeof(T), 16);
    return memory ? new (memory) T(std::forward<A>(args)...) : nullptr;
}

template <class T> void destroySoundGlobal(T* object) {
    if (!object)
        return;
    object->~T();
    allocatorTableEntry(kMemGlobal)->free(object);
}
