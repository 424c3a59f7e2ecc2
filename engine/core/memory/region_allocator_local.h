#pragma once

// Pieces shared by the heap, block, virtual and ex-heap allocators.

#include "engine/core/memory/allocator.h"

namespace region_allocator {

// `alignment` raised to `minimum`; 0 when it is no power of two or above `maximum`.
inline u32 checkedAlignment(u32 alignment, u32 minimum, u32 maximum) {
    if (alignment < minimum)
        alignment = minimum;
    return (alignment & (alignment - 1)) != 0 || alignment > maximum ? 0 : alignment;
}

// True when free has nothing left to do here: null, or a block of another allocator (passed on).
inline bool freeElsewhere(DvAllocator& self, void* p) {
    if (p == nullptr)
        return true;
    if (self.ownsBlock(p))
        return false;
    freeToOwner(&self, p);
    return true;
}

// True when the size of `p` is not this allocator's to read; `size` then holds the answer (its
// owner's, or 0).
inline bool sizeElsewhere(DvAllocator& self, void* p, u32* size) {
    *size = 0;
    if (p == nullptr)
        return true;
    if (self.ownsBlock(p))
        return false;
    DvAllocator* owner = findBlockOwner(&self, p);
    if (owner != nullptr && owner != &self)
        *size = owner->getSize(p);
    return true;
}

// A doubly linked list of block references (0 = none) threaded through two header words;
// `links(ref)` gives those two words of a block.
struct LinkWords {
    u32& next;
    u32& prev;
};

template <class Links> void unlinkReference(u32& head, u32& tail, u32 ref, Links links) {
    LinkWords self = links(ref);
    if (self.prev != 0)
        links(self.prev).next = self.next;
    else
        head = self.next;
    if (self.next != 0)
        links(self.next).prev = self.prev;
    else
        tail = self.prev;
    self.next = self.prev = 0;
}

// `ref`, whose two words were copied from a block it replaces, takes that block's place.
template <class Links> void replaceReference(u32& head, u32& tail, u32 ref, Links links) {
    LinkWords self = links(ref);
    if (self.prev != 0)
        links(self.prev).next = ref;
    else
        head = ref;
    if (self.next != 0)
        links(self.next).prev = ref;
    else
        tail = ref;
}

// Links `ref` in front of `before` (at the tail when `before` is 0).
template <class Links> void linkReferenceBefore(u32& head, u32& tail, u32 before, u32 ref, Links links) {
    LinkWords self = links(ref);
    self.next = before;
    self.prev = before != 0 ? links(before).prev : tail;
    if (self.prev != 0)
        links(self.prev).next = ref;
    else
        head = ref;
    if (before != 0)
        links(before).prev = ref;
    else
        tail = ref;
}

} // namespace region_allocator
